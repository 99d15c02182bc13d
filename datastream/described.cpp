#include "datastream/described.h"

#include "datastream/described_type.h"

namespace bp {

const PayloadDescription* FindDescribedPayload(const String&) { return nullptr; }

}  // namespace bp
