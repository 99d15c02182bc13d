// Looking into an open GL context from tools and tests, without their including SDL, GL or
// Windows headers.
#pragma once

#include <cstdint>
#include <vector>

#include "blockpuzzle/platform/graphics.h"

namespace bp {

// The back buffer's pixels in the box at (x, y), w x h frame pixels, as RGB bytes, rows from the
// top (on a scaled window, each frame pixel as the centre of its block shows it). Pending 2D
// drawing is drawn first. Empty when `g` is not an open GL context or the box does not lie inside
// the frame.
std::vector<uint8_t> ReadBackBuffer(TGraphics& g, Int x, Int y, Int w, Int h);

// The window system's id of an open GL context's window: the X11 window id under SDL on X11, the
// HWND on Windows; 0 when there is none (closed, or a window system without ids).
uint64_t NativeWindowId(TGraphics& g);

}  // namespace bp
