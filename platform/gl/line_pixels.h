// Which pixels a 1-pixel line covers, as a few axis-aligned runs, so that the 2D driver can draw
// a line as filled quads with both end pixels exact. (GL_LINES misses or doubles end pixels
// depending on the direction.) No GL here.
#pragma once

#include <cstdint>

namespace bp {

// A run of pixels: the half-open box [x0, x1) x [y0, y1).
struct PixelRun {
  int32_t x0, y0, x1, y1;
};

// Calls `emit(PixelRun)` for the pixels of the line from pixel (floor x1, floor y1) to pixel
// (floor x2, floor y2): the whole column or row for an axis-aligned line, Bresenham's pixels
// otherwise, merged into runs along the major axis. The end pixel is left out when `lastPixel`
// is false (so a line of one pixel draws nothing then). NaN coordinates draw nothing; a line
// reaching beyond +-32768 is first clipped to that range.
template <typename Emit>
void ForEachLineRun(double x1, double y1, double x2, double y2, bool lastPixel, Emit&& emit);

// ---- implementation ----

namespace line_detail {
constexpr double kLimit = 32768.0;
// Clips the segment to [-kLimit, kLimit]^2 (Liang-Barsky); false when nothing is left.
bool ClipToLimit(double& x1, double& y1, double& x2, double& y2);
int32_t FloorToInt(double v);
}  // namespace line_detail

template <typename Emit>
void ForEachLineRun(double x1, double y1, double x2, double y2, bool lastPixel, Emit&& emit) {
  using namespace line_detail;
  if (!(x1 == x1 && y1 == y1 && x2 == x2 && y2 == y2)) return;  // NaN
  if (!ClipToLimit(x1, y1, x2, y2)) return;
  int32_t ax = FloorToInt(x1), ay = FloorToInt(y1);
  const int32_t bx = FloorToInt(x2), by = FloorToInt(y2);
  const int32_t dx = bx > ax ? bx - ax : ax - bx;
  const int32_t dy = by > ay ? by - ay : ay - by;
  const int32_t sx = bx >= ax ? 1 : -1, sy = by >= ay ? 1 : -1;
  int32_t steps = (dx > dy ? dx : dy) + (lastPixel ? 1 : 0);  // pixels to draw
  if (steps <= 0) return;

  if (dx == 0 || dy == 0) {  // axis-aligned: one run
    const int32_t ex = ax + sx * (dx == 0 ? 0 : steps - 1);
    const int32_t ey = ay + sy * (dy == 0 ? 0 : steps - 1);
    emit(PixelRun{ax < ex ? ax : ex, ay < ey ? ay : ey, (ax > ex ? ax : ex) + 1,
                  (ay > ey ? ay : ey) + 1});
    return;
  }

  const bool xMajor = dx >= dy;
  int32_t err = dx - dy;
  int32_t runX = ax, runY = ay;  // start pixel of the current run
  for (;;) {
    const int32_t px = ax, py = ay;
    if (--steps == 0) {
      emit(PixelRun{runX < px ? runX : px, runY < py ? runY : py, (runX > px ? runX : px) + 1,
                    (runY > py ? runY : py) + 1});
      return;
    }
    const int32_t e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      ax += sx;
    }
    if (e2 < dx) {
      err += dx;
      ay += sy;
    }
    // The next pixel leaves the current run when it changes the minor coordinate.
    if (xMajor ? ay != py : ax != px) {
      emit(PixelRun{runX < px ? runX : px, runY < py ? runY : py, (runX > px ? runX : px) + 1,
                    (runY > py ? runY : py) + 1});
      runX = ax;
      runY = ay;
    }
  }
}

}  // namespace bp
