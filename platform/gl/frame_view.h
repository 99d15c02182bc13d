// Where the game's frame, of a fixed size in its own pixels, sits in a window that may be larger:
// on a scaled desktop the window shows each frame pixel as a whole N x N block of window pixels,
// and in full screen the frame fills the screen as far as its shape allows, centred between
// black bars. The window systems share these rules; the GL batch draws the frame into the view,
// and the pointer's window position is mapped back into frame pixels.
#pragma once

#include "blockpuzzle/platform/object.h"

namespace bp {

// A box of window pixels, from the window's top-left corner, inside a drawable of
// drawableWidth x drawableHeight window pixels.
struct FrameView {
  Int x = 0, y = 0, width = 0, height = 0;
  Int drawableWidth = 0, drawableHeight = 0;
  bool operator==(const FrameView&) const = default;
};

// The largest box of the frame's shape (frameWidth : frameHeight) that fits in the drawable,
// centred: a drawable of a whole multiple of the frame is filled exactly. A drawable that has no
// pixel gets the frame's own size at 0, 0.
FrameView FitFrame(Int frameWidth, Int frameHeight, Int drawableWidth, Int drawableHeight);

// The frame pixel under window pixel (x, y): rounded down, so a pixel of the bars and one past the
// view lie outside 0..frameWidth-1 (and 0..frameHeight-1), as a pointer off the window does.
struct FramePoint {
  Int x, y;
};
FramePoint WindowToFrame(const FrameView& view, Int frameWidth, Int frameHeight, Int x, Int y);

// The whole number of window pixels per frame pixel that a desktop at `dpi` dots per inch asks
// for: dpi / 96 rounded to the nearest, halves up (144, 150 %, gives 2), at least 1, and no more
// than lets a window of frame x scale plus `borderWidth` x `borderHeight` of its frame fit in the
// available `availableWidth` x `availableHeight` of the screen. A dpi of 0 or less (unknown) is 1.
Int DesktopScale(double dpi, Int frameWidth, Int frameHeight, Int availableWidth,
                 Int availableHeight, Int borderWidth = 0, Int borderHeight = 0);

}  // namespace bp
