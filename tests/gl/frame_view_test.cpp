// Where the frame sits in a larger window, the pointer's way back into frame pixels, and the
// whole scale a desktop's DPI asks for.
#include "platform/gl/frame_view.h"

#include <gtest/gtest.h>

namespace bp {
namespace {

TEST(FrameViewTest, TheFrameFillsTheDrawableAsFarAsItsShapeAllowsCentred) {
  struct Case {
    Int dw, dh;
    FrameView view;
  };
  const Case cases[] = {
      {800, 600, {0, 0, 800, 600, 800, 600}},          // the frame's own size
      {1600, 1200, {0, 0, 1600, 1200, 1600, 1200}},    // a whole multiple: filled
      {1920, 1080, {240, 0, 1440, 1080, 1920, 1080}},  // wide: bars left and right
      {2560, 1440, {320, 0, 1920, 1440, 2560, 1440}},  // 2.4 pixels per frame pixel
      {1080, 1920, {0, 555, 1080, 810, 1080, 1920}},   // upright: bars above and below
      {801, 600, {0, 0, 800, 600, 801, 600}},          // the odd pixel left over
      {1366, 768, {171, 0, 1024, 768, 1366, 768}},
      {0, 0, {0, 0, 800, 600, 800, 600}},  // no drawable (yet): the frame's size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dw << " x " << c.dh);
    const FrameView v = FitFrame(800, 600, c.dw, c.dh);
    EXPECT_EQ(v.x, c.view.x);
    EXPECT_EQ(v.y, c.view.y);
    EXPECT_EQ(v.width, c.view.width);
    EXPECT_EQ(v.height, c.view.height);
    EXPECT_EQ(v.drawableWidth, c.view.drawableWidth);
    EXPECT_EQ(v.drawableHeight, c.view.drawableHeight);
  }
}

TEST(FrameViewTest, WindowPixelsMapBackIntoFramePixelsRoundingDown) {
  const FrameView twice = FitFrame(800, 600, 1600, 1200);
  const FrameView full = FitFrame(800, 600, 2560, 1440);  // 2.4 per pixel from x = 320
  struct Case {
    const FrameView* view;
    Int x, y, fx, fy;
  };
  const Case cases[] = {
      {&twice, 0, 0, 0, 0},
      {&twice, 1, 1, 0, 0},
      {&twice, 2, 3, 1, 1},
      {&twice, 1599, 1199, 799, 599},
      {&twice, 1600, 1200, 800, 600},
      {&twice, -1, -2, -1, -1},  // left of and above the window: outside, not column 0
      {&full, 320, 0, 0, 0},
      {&full, 319, 0, -1, 0},
      {&full, 2239, 1439, 799, 599},
      {&full, 2240, 720, 800, 300},
      {&full, 320 + 96, 96, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ") in a view of "
                                      << c.view->width << " at " << c.view->x);
    const FramePoint p = WindowToFrame(*c.view, 800, 600, c.x, c.y);
    EXPECT_EQ(p.x, c.fx);
    EXPECT_EQ(p.y, c.fy);
  }
}

TEST(FrameViewTest, TheDesktopScaleIsTheNearestWholeScaleThatTheScreenHolds) {
  struct Case {
    double dpi;
    Int aw, ah, bw, bh;
    Int scale;
  };
  const Case cases[] = {
      {96, 3840, 2160, 0, 0, 1},    {120, 3840, 2160, 0, 0, 1},  // 125 %: rounds down
      {144, 3840, 2160, 0, 0, 2},   {168, 3840, 2160, 0, 0, 2},  // 150 % and 175 %: 2
      {192, 3840, 2160, 0, 0, 2},   {288, 3840, 2160, 0, 0, 3},
      {0, 3840, 2160, 0, 0, 1},     {-5, 3840, 2160, 0, 0, 1},  // not known
      {192, 1920, 1040, 16, 39, 1},  // 200 % on a 1080p laptop: 1200 rows do not fit
      {192, 2560, 1400, 16, 39, 2}, {192, 1600, 1200, 0, 0, 2},    // just fits
      {192, 1600, 1200, 2, 0, 1},   {288, 2560, 1600, 16, 39, 2},  // 3 does not fit, 2 does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dpi << " dpi on " << c.aw << " x " << c.ah);
    EXPECT_EQ(DesktopScale(c.dpi, 800, 600, c.aw, c.ah, c.bw, c.bh), c.scale);
  }
}

}  // namespace
}  // namespace bp
