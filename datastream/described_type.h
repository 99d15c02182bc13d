// The serializer a description makes (datastream/described.h): one engine for every described
// type, driven by its list of fields. Internal to the data streams and their tools.
#pragma once

#include <cstddef>
#include <vector>

#include "datastream/described.h"
#include "datastream/payload_description.h"
#include "platform/data.h"

namespace bp {

// The description of the payloads under `tag` when a described type has it, else nullptr.
const PayloadDescription* FindDescribedPayload(const String& tag);

}  // namespace bp
