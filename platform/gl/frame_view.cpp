/*
 * Computes how a fixed-size frame maps to window pixels, keeping no state. FitFrame makes the view
 * box, WindowToFrame inverts it for a position, and both round through MulDivFloor. DesktopScale
 * separately picks a whole scale.
 */
#include "platform/gl/frame_view.h"

#include <cmath>
#include <cstdint>

namespace bp {

namespace {
// a * b / c rounded down, without overflow for window sizes (products in 64 bits).
Int MulDivFloor(Int a, Int b, Int c) {
  const int64_t p = static_cast<int64_t>(a) * b;
  int64_t q = p / c;
  // Division truncates toward zero, so an inexact negative quotient steps down: -1 * 640 / 1280
  // gives -1, not 0, keeping bar pixels outside the frame.
  if ((p % c != 0) && ((p < 0) != (c < 0))) --q;
  return static_cast<Int>(q);
}
}  // namespace

FrameView FitFrame(Int frameWidth, Int frameHeight, Int drawableWidth, Int drawableHeight) {
  if (drawableWidth <= 0 || drawableHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
    return {0, 0, frameWidth, frameHeight, frameWidth, frameHeight};
  }
  FrameView v;
  v.drawableWidth = drawableWidth;
  v.drawableHeight = drawableHeight;
  // Wider than the frame's shape: the height is filled; otherwise the width.
  if (static_cast<int64_t>(drawableWidth) * frameHeight >
      static_cast<int64_t>(drawableHeight) * frameWidth) {
    v.height = drawableHeight;
    // A 640 x 480 frame in 1920 x 1080 gets width 1440, then x = 240.
    v.width = MulDivFloor(drawableHeight, frameWidth, frameHeight);
  } else {
    v.width = drawableWidth;
    v.height = MulDivFloor(drawableWidth, frameHeight, frameWidth);
  }
  v.x = (drawableWidth - v.width) / 2;
  v.y = (drawableHeight - v.height) / 2;
  return v;
}

FramePoint WindowToFrame(const FrameView& view, Int frameWidth, Int frameHeight, Int x, Int y) {
  // FitFrame can floor a side to 0 in a very thin drawable; it would be a divisor below.
  if (view.width <= 0 || view.height <= 0) return {x, y};
  return {MulDivFloor(x - view.x, frameWidth, view.width),
          MulDivFloor(y - view.y, frameHeight, view.height)};
}

Int DesktopScale(double dpi, Int frameWidth, Int frameHeight, Int availableWidth,
                 Int availableHeight, Int borderWidth, Int borderHeight) {
  if (!(dpi > 0) || frameWidth <= 0 || frameHeight <= 0) return 1;
  const double asked = std::floor(dpi / 96.0 + 0.5);
  // Capped before the cast, as a huge double would not fit an Int.
  Int scale = asked > 64 ? 64 : static_cast<Int>(asked);
  while (scale > 1 && (frameWidth * scale + borderWidth > availableWidth ||
                       frameHeight * scale + borderHeight > availableHeight)) {
    --scale;
  }
  // A dpi below 48 rounds to 0.
  return scale < 1 ? 1 : scale;
}

}  // namespace bp
