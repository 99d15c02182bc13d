// The built-in 8 x 16 bitmap font, generated at build time from the packaged console font
// Lat15-VGA16 (see fontgen.cpp). Nothing here is typed in by hand.
#pragma once

#include <cstdint>

namespace bp {

constexpr int kFontCellWidth = 8;
constexpr int kFontCellHeight = 16;

// Glyph bits by character code 0..127: 16 rows, top row first; in each row byte the most
// significant bit is the leftmost pixel. Codes 32..126 hold the glyph of that character.
extern const uint8_t kFont8x16[128][16];

}  // namespace bp
