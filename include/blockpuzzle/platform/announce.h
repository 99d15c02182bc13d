// Short spoken or shown notices for players who cannot see the frame: the cell a keyboard
// cursor moved to, a selection made. The program decides where they go (a browser page's live
// region, say) by installing a sink; without one, announcing does nothing.
#pragma once

#include <string>

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/object.h"

namespace bp {

// Where announcements go: handed the text as UTF-8. Null (the start value) for nowhere.
using AnnounceSink = void (*)(const std::string& utf8);
BP_API void SetAnnouncer(AnnounceSink sink);

// Hands `text` to the sink, if one is installed; does nothing otherwise, nor for an empty text.
BP_API void Announce(const String& text);

}  // namespace bp
