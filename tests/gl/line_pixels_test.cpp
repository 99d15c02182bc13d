// Which pixels a 1-pixel line covers, in all eight directions, without a window.
#include "platform/gl/line_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace bp {
namespace {

using Pixel = std::pair<int, int>;

// The set keeps each pixel once, so overlaps counts the insertions that met a pixel already there.
struct Covered {
  std::set<Pixel> pixels;
  int overlaps = 0;  // pixels covered by more than one run
  int runs = 0;
};

// Expands the runs into single pixels. Both upper bounds are exclusive: a run with x0 = 10, x1 =
// 13, y0 = 3, y1 = 4 is the pixels (10, 3), (11, 3) and (12, 3).
Covered Cover(double x1, double y1, double x2, double y2, bool lastPixel) {
  Covered c;
  ForEachLineRun(x1, y1, x2, y2, lastPixel, [&](const PixelRun& r) {
    ++c.runs;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x)
        if (!c.pixels.insert({x, y}).second) ++c.overlaps;
  });
  return c;
}

TEST(LinePixelsTest, EveryDirectionHasBothEndsOnePixelPerStepAndNoOverlap) {
  // The first eight offsets lie one in each octant; the others are diagonals, axis-parallel lines
  // and a short line with slope one half.
  const int ends[][2] = {{7, 3},  {3, 7}, {-3, 7}, {-7, 3}, {-7, -3}, {-3, -7}, {3, -7},
                         {7, -3}, {5, 5}, {-5, 5}, {9, 0},  {0, -9},  {1, 1},   {2, 1}};
  for (const auto& e : ends) {
    const int x1 = 100, y1 = 50, x2 = x1 + e[0], y2 = y1 + e[1];
    SCOPED_TRACE(::testing::Message() << "to (" << e[0] << ", " << e[1] << ")");
    const Covered c = Cover(x1, y1, x2, y2, true);
    // The longer axis advances one pixel per step: (7, 3) takes 7 steps, so 8 pixels with the last
    // one and 7 without it.
    const int steps = std::max(std::abs(e[0]), std::abs(e[1]));
    EXPECT_EQ(c.overlaps, 0);
    EXPECT_EQ(c.pixels.size(), static_cast<size_t>(steps + 1));
    EXPECT_TRUE(c.pixels.count({x1, y1}));
    EXPECT_TRUE(c.pixels.count({x2, y2}));
    const Covered open = Cover(x1, y1, x2, y2, false);
    EXPECT_EQ(open.pixels.size(), static_cast<size_t>(steps));
    EXPECT_FALSE(open.pixels.count({x2, y2}));
  }
}

TEST(LinePixelsTest, ShallowLinesMergeIntoRowRuns) {
  const Covered c = Cover(0, 0, 99, 1, true);  // two rows of 50
  // One run per pixel would cover the same pixels in 100 runs.
  EXPECT_EQ(c.runs, 2);
  EXPECT_EQ(c.pixels.size(), 100u);
}

TEST(LinePixelsTest, FractionalCoordinatesUseTheirPixel) {
  EXPECT_EQ(Cover(10.7, 3.2, 12.9, 3.99, true).pixels,
            (std::set<Pixel>{{10, 3}, {11, 3}, {12, 3}}));
  // Coordinates round down, not toward zero, which would give (0, 0) here.
  EXPECT_EQ(Cover(-0.5, -0.5, -0.5, -0.5, true).pixels, (std::set<Pixel>{{-1, -1}}));
}

TEST(LinePixelsTest, DegenerateInputDrawsNothingOrStaysBounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Cover(nan, 0, 10, 10, true).runs, 0);
  EXPECT_EQ(Cover(0, 0, inf, 10, true).runs, 0);
  EXPECT_EQ(Cover(3, 3, 3, 3, false).runs, 0);
  // A line far beyond any window is clipped before its pixels are walked.
  const Covered far = Cover(-1e12, 0.5, 1e12, 0.5, true);
  EXPECT_EQ(far.runs, 1);
  EXPECT_TRUE(far.pixels.count({0, 0}));
  // Cover stores each pixel, so walking the unclipped 2e12 pixels would exhaust memory.
  EXPECT_LE(far.pixels.size(), 65537u);
  EXPECT_EQ(Cover(1e9, 1e9, 2e9, 2e9, true).runs, 0);  // wholly outside
}

}  // namespace
}  // namespace bp
