/*
 * Numeric helpers for line drawing: one cuts a segment to the coordinate limit, the other turns
 * the resulting ends into pixel numbers.
 */
#include "platform/gl/line_pixels.h"

#include <cmath>

namespace bp::line_detail {

bool ClipToLimit(double& x1, double& y1, double& x2, double& y2) {
  const auto inside = [](double v) { return v >= -kLimit && v <= kLimit; };
  if (inside(x1) && inside(y1) && inside(x2) && inside(y2)) return true;
  // Infinite coordinates give no direction to clip along.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
    return false;
  }
  const double dx = x2 - x1, dy = y2 - y1;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 + kLimit, kLimit - x1, y1 + kLimit, kLimit - y1};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge: there is no crossing to compute, and a negative q means the whole
    // line lies outside.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  // From x -40000 to 40000, t0 is 0.0904 and t1 0.9096, giving -32768 and 32768.
  const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
  const double nx2 = x1 + t1 * dx, ny2 = y1 + t1 * dy;
  x1 = nx1;
  y1 = ny1;
  x2 = nx2;
  y2 = ny2;
  return true;
}

int32_t FloorToInt(double v) {
  // Floor, not truncation, so -0.5 lands in pixel -1 rather than 0.
  const double f = std::floor(v);
  if (f <= -kLimit) return static_cast<int32_t>(-kLimit);
  if (f >= kLimit) return static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(f);
}

}  // namespace bp::line_detail
