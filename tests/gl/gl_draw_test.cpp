// Pixel-exact drawing of the OpenGL 2D driver in a real X server (a private Xvfb, llvmpipe).
// Built twice: on the desktop GL context the window system gives (also run with Mesa's version
// override at OpenGL 2.0), and (BP_GL_TEST_ES2) on an OpenGL ES 2.0 context, which has none of
// desktop GL's fixed-function state, as WebGL 1 has not.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "blockpuzzle/platform/gl/gl_driver.h"
#include "blockpuzzle/platform/graphics.h"
#include "platform/gl/font8x16.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_batch.h"
#include "platform/gl/gl_inspect.h"
#include "platform/gl/gl_window.h"
#include "tests/gl/text_line_cache_peer.h"
#include "tests/gl/xvfb_server.h"

namespace bp {
namespace {

const bool kXvfb = testing::UseXvfbForAllTests();

constexpr int kW = 800, kH = 600;

using Pixel = std::pair<int, int>;  // (x, y)

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The whole back buffer, read once.
class Frame {
 public:
  explicit Frame(TGraphics& g) : _rgb(ReadBackBuffer(g, 0, 0, kW, kH)) {}
  bool Valid() const { return _rgb.size() == size_t{kW} * kH * 3; }
  Rgb At(int x, int y) const {
    const uint8_t* p = &_rgb[(static_cast<size_t>(y) * kW + x) * 3];
    return {p[0], p[1], p[2]};
  }
  // Every pixel that is not black.
  std::set<Pixel> Lit() const {
    std::set<Pixel> lit;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (!(At(x, y) == Rgb{0, 0, 0})) lit.insert({x, y});
    return lit;
  }

 private:
  std::vector<uint8_t> _rgb;
};

std::set<Pixel> Box(int x, int y, int w, int h) {
  std::set<Pixel> s;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) s.insert({i, j});
  return s;
}

class GLDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGLGraphicsModule();
    InitGL2DModule();
    ChooseGraphicsDriver(OpenGL2DDriver(), GraphicsBackBuffer);
#ifdef BP_GL_TEST_ES2
    // The window layer starts video only when it is not running, and stops it with the window:
    // the context attributes set here hold for this test's window alone.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
#endif
    g = OpenGraphics(kW, kH, 0, 0, 0);
    ASSERT_TRUE(g) << "no window: " << ToUtf8(OpenGL2DDriver()->LastError());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_TRUE(version);
#ifdef BP_GL_TEST_ES2
    ASSERT_EQ(std::string(version).rfind("OpenGL ES ", 0), 0u) << version;
#else
    // Run with Mesa's version override, the context offers just the version asked for.
    if (const char* asked = std::getenv("MESA_GL_VERSION_OVERRIDE")) {
      ASSERT_EQ(std::string(version).rfind(asked, 0), 0u) << version;
    }
#endif
    SetBlend(BlendSolid);
    SetAlpha(1.0f);
    SetColor(255, 255, 255);
    Cls();
  }
  void TearDown() override {
    // Every call the batch made exists in this context and took its arguments.
    if (g) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    CloseGraphics();
  }

  Frame Read() {
    Frame f(*g);
    EXPECT_TRUE(f.Valid());
    return f;
  }

  Ref<TGraphics> g;
};

TEST_F(GLDrawTest, AxisAlignedLinesCoverBothEndsAndNothingMore) {
  struct Case {
    int x1, y1, x2, y2;
    std::set<Pixel> pixels;
  } cases[] = {
      {10, 20, 30, 20, Box(10, 20, 21, 1)},    // horizontal, left to right
      {30, 40, 10, 40, Box(10, 40, 21, 1)},    // right to left
      {50, 10, 50, 60, Box(50, 10, 1, 51)},    // vertical, downward
      {60, 60, 60, 10, Box(60, 10, 1, 51)},    // upward
      {5, 5, 5, 5, Box(5, 5, 1, 1)},           // one pixel
      {0, 0, 799, 0, Box(0, 0, 800, 1)},       // the whole top row
      {799, 0, 799, 599, Box(799, 0, 1, 600)}  // the whole right column
  };
  for (const Case& c : cases) {
    Cls();
    DrawLine(c.x1, c.y1, c.x2, c.y2, 1);
    EXPECT_EQ(Read().Lit(), c.pixels)
        << "line (" << c.x1 << ", " << c.y1 << ") - (" << c.x2 << ", " << c.y2 << ")";
  }
}

TEST_F(GLDrawTest, DiagonalLinesAreConnectedWithBothEndsAndNothingMore) {
  struct Case {
    int x1, y1, x2, y2;
  } cases[] = {{100, 100, 140, 120}, {140, 120, 100, 100}, {200, 50, 210, 150},
               {300, 300, 250, 320}, {400, 400, 430, 370}, {500, 100, 540, 140}};
  for (const Case& c : cases) {
    Cls();
    DrawLine(c.x1, c.y1, c.x2, c.y2, 1);
    const std::set<Pixel> lit = Read().Lit();
    const int dx = std::abs(c.x2 - c.x1), dy = std::abs(c.y2 - c.y1);
    SCOPED_TRACE(::testing::Message()
                 << "line (" << c.x1 << ", " << c.y1 << ") - (" << c.x2 << ", " << c.y2 << ")");
    EXPECT_EQ(lit.size(), static_cast<size_t>(std::max(dx, dy) + 1));
    EXPECT_TRUE(lit.count({c.x1, c.y1})) << "start pixel missing";
    EXPECT_TRUE(lit.count({c.x2, c.y2})) << "end pixel missing";
    // One pixel per step along the major axis, each touching the one before, inside the box.
    std::set<int> majors;
    for (const Pixel& p : lit) {
      EXPECT_GE(p.first, std::min(c.x1, c.x2));
      EXPECT_LE(p.first, std::max(c.x1, c.x2));
      EXPECT_GE(p.second, std::min(c.y1, c.y2));
      EXPECT_LE(p.second, std::max(c.y1, c.y2));
      majors.insert(dx >= dy ? p.first : p.second);
      bool touches = lit.size() == 1;
      for (int ox = -1; ox <= 1; ++ox)
        for (int oy = -1; oy <= 1; ++oy)
          if ((ox || oy) && lit.count({p.first + ox, p.second + oy})) touches = true;
      EXPECT_TRUE(touches) << "isolated pixel " << p.first << ", " << p.second;
    }
    EXPECT_EQ(majors.size(), lit.size());
  }
}

TEST_F(GLDrawTest, LineWithoutLastPixelLeavesTheEndOut) {
  DrawLine(10, 10, 20, 10, 0);
  DrawLine(30, 30, 40, 35, 0);
  const std::set<Pixel> lit = Read().Lit();
  EXPECT_FALSE(lit.count({20, 10}));
  EXPECT_FALSE(lit.count({40, 35}));
  EXPECT_EQ(lit.size(), 20u);
}

TEST_F(GLDrawTest, RectanglesFillExactlyTheirPixels) {
  struct Case {
    float x, y, w, h;
    std::set<Pixel> pixels;
  } cases[] = {{13, 17, 40, 25, Box(13, 17, 40, 25)},
               {0, 0, 1, 1, Box(0, 0, 1, 1)},
               {790, 590, 10, 10, Box(790, 590, 10, 10)},
               {-5, -5, 10, 8, Box(0, 0, 5, 3)}};  // clipped at the window's corner
  for (const Case& c : cases) {
    Cls();
    DrawRect(c.x, c.y, c.w, c.h);
    EXPECT_EQ(Read().Lit(), c.pixels)
        << "rect " << c.x << ", " << c.y << ", " << c.w << " x " << c.h;
  }
}

// Each blend mode over a known destination: the destination painted solid first, then the source
// drawn over the probe pixel (5, 5) with the case's blend, alpha and colour. Alpha is stored as
// trunc(a * 255), so a half alpha weighs the source by 127/255.
TEST_F(GLDrawTest, BlendModesMixSourceAndDestinationAsTheyShould) {
  constexpr double a = 127.0 / 255.0;
  struct Case {
    const char* what;
    Rgb destination;
    Int blend;
    float alpha;
    Rgb source;
    bool crossingLines;  // the source as two 1-px lines crossing at the probe, not a rectangle
    double r, g, b, tolerance;
  };
  // clang-format off
  const Case cases[] = {
      // what                    destination     blend          alpha  source           lines  expected r, g, b                   tolerance
      {"solid ignores alpha",    {0, 0, 0},      BlendSolid,    0.25f, {10, 20, 30},    false, 10,                20,      30,            0},
      {"alpha over black",       {0, 0, 0},      BlendAlpha,    0.5f,  {200, 100, 40},  false, 200 * a,           100 * a, 40 * a,        1},
      {"alpha over blue",        {0, 0, 255},    BlendAlpha,    0.5f,  {255, 0, 0},     false, 255 * a,           0,       255 * (1 - a), 1},
      {"additive half white",    {0, 0, 0},      BlendAdditive, 0.5f,  {255, 255, 255}, false, 127,               127,     127,           0},
      {"additive lines crossing",{0, 0, 0},      BlendAdditive, 0.5f,  {255, 255, 255}, true,  254,               254,     254,           0},
      {"shade multiplies",       {200, 100, 50}, BlendShade,    1.0f,  {128, 255, 0},   false, 200 * 128 / 255.0, 100,     0,             1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SetBlend(BlendSolid);
    SetAlpha(1.0f);
    Cls();
    SetColor(c.destination.r, c.destination.g, c.destination.b);
    DrawRect(0, 0, 11, 11);
    SetBlend(c.blend);
    SetAlpha(c.alpha);
    SetColor(c.source.r, c.source.g, c.source.b);
    if (c.crossingLines) {
      DrawLine(5, 0, 5, 10, 1);
      DrawLine(0, 5, 10, 5, 1);
    } else {
      DrawRect(4, 4, 3, 3);
    }
    const Frame f = Read();
    const Rgb got = f.At(5, 5);
    EXPECT_LE(std::abs(got.r - c.r), c.tolerance) << c.what << ": " << got;
    EXPECT_LE(std::abs(got.g - c.g), c.tolerance) << c.what << ": " << got;
    EXPECT_LE(std::abs(got.b - c.b), c.tolerance) << c.what << ": " << got;
    EXPECT_EQ(f.At(8, 8), c.destination) << c.what << ": the source reached past its pixels";
  }
}

// The pixels the font says are set for `text` drawn at (x, y), skipping codes outside 32..127.
std::set<Pixel> GlyphPixels(const String& text, int x, int y) {
  std::set<Pixel> s;
  int cell = 0;
  for (char16_t ch : text) {
    if (ch < 32 || ch > 127) continue;
    for (int row = 0; row < 16; ++row)
      for (int col = 0; col < 8; ++col)
        if (kFont8x16[ch][row] & (0x80 >> col)) s.insert({x + cell * 8 + col, y + row});
    ++cell;
  }
  return s;
}

TEST_F(GLDrawTest, TextCellsFollowTheFontBits) {
  struct Case {
    String text;
    int x, y;
  } cases[] = {{u"Hi! 42", 100, 200},
               {u"A\x01\x80\u00e9"
                u"B",
                10, 10},  // skipped codes take no cell
               {u"~}|{", 0, 584}};
  for (const Case& c : cases) {
    Cls();
    DrawString(c.text, c.x, c.y);
    const std::set<Pixel> expected = GlyphPixels(c.text, c.x, c.y);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Read().Lit(), expected) << "text \"" << ToUtf8(c.text) << "\"";
  }
}

TEST_F(GLDrawTest, CodesOutside32To127DrawNothing) {
  DrawString(u"\x01\x1f\x80\u00e9\u4e2d", 10, 10);
  EXPECT_TRUE(Read().Lit().empty());
}

TEST_F(GLDrawTest, TextLeavesTheBackgroundBetweenGlyphStrokes) {
  SetColor(255, 0, 0);
  DrawRect(0, 0, 8, 16);
  SetColor(0, 255, 0);
  DrawString(u"X", 0, 0);
  const Frame f = Read();
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 8; ++col) {
      const bool set = kFont8x16['X'][row] & (0x80 >> col);
      EXPECT_EQ(f.At(col, row), set ? (Rgb{0, 255, 0}) : (Rgb{255, 0, 0}))
          << "pixel " << col << ", " << row;
    }
}

TEST_F(GLDrawTest, TextAndRectanglesInterleaveInOneFrame) {
  DrawString(u"#", 0, 0);
  DrawRect(20, 0, 3, 3);
  DrawString(u"#", 40, 0);
  SetBlend(BlendAdditive);
  DrawRect(60, 0, 3, 3);
  std::set<Pixel> expected = GlyphPixels(u"#", 0, 0);
  expected.merge(GlyphPixels(u"#", 40, 0));
  expected.merge(Box(20, 0, 3, 3));
  expected.merge(Box(60, 0, 3, 3));
  EXPECT_EQ(Read().Lit(), expected);
}

TEST_F(GLDrawTest, ClsClearsToBlack) {
  DrawRect(0, 0, 800, 600);
  Cls();
  EXPECT_TRUE(Read().Lit().empty());
}

// A window that shows a frame only when the program returns to the system (the browser's) has
// the clear after a present held back: the next frame still starts on black, with nothing of the
// one before, and a clear with nothing drawn after it still clears.
TEST_F(GLDrawTest, AHeldClearStillClearsBeforeTheNextFrame) {
  GLBatch* batch = static_cast<TGLGraphics&>(*g).Batch();
  ASSERT_TRUE(batch);
  DrawRect(0, 0, 800, 600);
  batch->HoldNextClear();
  Cls();
  DrawRect(10, 20, 3, 4);
  EXPECT_EQ(Read().Lit(), Box(10, 20, 3, 4));
  batch->HoldNextClear();
  Cls();
  EXPECT_TRUE(Read().Lit().empty());
}

TEST_F(GLDrawTest, ABatchLargerThanOneFlushDrawsEveryQuad) {
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) DrawRect(x, y, 1, 1);  // 30000 quads, 120000 vertices
  EXPECT_EQ(Read().Lit(), Box(0, 0, 200, 150));
}

TEST_F(GLDrawTest, BlendChangesKeepDrawingOrder) {
  SetBlend(BlendAdditive);
  SetAlpha(0.5f);
  DrawRect(0, 0, 1, 1);
  SetBlend(BlendSolid);
  SetColor(0, 0, 200);
  DrawRect(0, 0, 1, 1);  // covers the additive pixel
  SetBlend(BlendAdditive);
  SetColor(255, 255, 255);
  DrawRect(0, 0, 1, 1);
  EXPECT_EQ(Read().At(0, 0), (Rgb{127, 127, 255}));
}

// Rectangles that continue one another along a whole edge are drawn as one quad; under additive
// blending any pixel drawn twice would show 254 instead of 127. Rectangles that overlap, or do not
// share a whole edge, or differ in colour stay separate.
TEST_F(GLDrawTest, TouchingRectanglesDrawEachPixelOnce) {
  SetBlend(BlendAdditive);
  SetAlpha(0.5f);
  DrawLine(21, 10, 21, 20, 1);  // a double line drawn right column first, as the grid draws it
  DrawLine(20, 10, 20, 20, 1);
  DrawRect(40, 10, 5, 5);  // a column of two squares, top one second
  DrawRect(40, 5, 5, 5);
  DrawRect(60, 10, 4, 4);  // overlapping by one column
  DrawRect(63, 10, 4, 4);
  DrawRect(80, 10, 4, 4);  // touching along part of an edge only
  DrawRect(84, 12, 4, 4);
  const Frame f = Read();
  std::set<Pixel> want127 = Box(20, 10, 2, 11);
  for (const auto& box : {Box(40, 5, 5, 10), Box(60, 10, 3, 4), Box(64, 10, 3, 4),
                          Box(80, 10, 4, 4), Box(84, 12, 4, 4)})
    want127.insert(box.begin(), box.end());
  EXPECT_EQ(f.Lit(), [&] {
    std::set<Pixel> all = want127;
    const auto twice = Box(63, 10, 1, 4);
    all.insert(twice.begin(), twice.end());
    return all;
  }());
  for (const auto& [x, y] : want127) ASSERT_EQ(f.At(x, y), (Rgb{127, 127, 127})) << x << "," << y;
  EXPECT_EQ(f.At(63, 11), (Rgb{254, 254, 254}));
}

// Alpha blending at full alpha draws the source exactly, and a translucent quad drawn after
// full-alpha ones still blends over them, in order.
TEST_F(GLDrawTest, FullAlphaBlendsLikeSolidAndKeepsOrderWithTranslucentQuads) {
  SetColor(0, 0, 200);
  DrawRect(0, 0, 2, 1);
  SetBlend(BlendAlpha);
  SetAlpha(1.0f);
  SetColor(255, 0, 0);
  DrawRect(0, 0, 1, 1);  // over blue: red exactly
  SetAlpha(0.5f);
  SetColor(0, 255, 0);
  DrawRect(0, 0, 2, 1);  // half green over red and over blue
  SetAlpha(1.0f);
  SetColor(10, 20, 30);
  DrawRect(1, 0, 1, 1);  // and full alpha over that again
  const Frame f = Read();
  const Rgb mixed = f.At(0, 0);  // 255 x a and 255 x (1 - a), a = 127/255, each within 1
  EXPECT_LE(std::abs(mixed.r - 128), 1) << mixed;
  EXPECT_LE(std::abs(mixed.g - 127), 1) << mixed;
  EXPECT_EQ(mixed.b, 0) << mixed;
  EXPECT_EQ(f.At(1, 0), (Rgb{10, 20, 30}));
}

// Lines of text that stay the same from frame to frame are drawn from rendered lines after two
// frames; the pixels never change: frame after frame the same as the glyph-by-glyph first frame.
// A line that changes every frame, one at a fractional position and one too long for a line slot
// stay glyph by glyph beside them.
TEST_F(GLDrawTest, SteadyTextDrawsTheSamePixelsFromRenderedLines) {
  const std::string longLine(120, 'W');
  Frame first = Read();
  for (int frame = 0; frame < 5; ++frame) {
    Cls();
    SetBlend(BlendAdditive);
    SetAlpha(0.5f);
    SetColor(255, 255, 255);
    DrawString(u"Released Block: 5,9", 450, 35);
    DrawString(u"FPS: 1234", 450, 340);
    DrawString(u"FPS: 1234", 600, 500);  // the same line twice in a frame takes one slot
    SetBlend(BlendSolid);
    SetColor(40, 200, 90);
    DrawString(u"A\x01B~ \x7F|", 3, 200);  // 1 takes no cell; a space draws nothing
    DrawRect(3, 204, 4, 4);                // over the line just drawn, in order
    DrawString(String(u"tick ") + frame, 3, 250);
    DrawString(u"half", 10.5f, 300);
    DrawString(FromUtf8(longLine), 0, 400);
    const Frame f = Read();
    if (frame == 0) {
      first = f;
      ASSERT_GT(f.Lit().size(), 100u);
    } else {
      // Every pixel the same, but those of the one line that changes.
      for (int y = 0; y < kH; ++y) {
        if (y >= 250 && y < 266) continue;
        for (int x = 0; x < kW; ++x) {
          ASSERT_EQ(f.At(x, y), first.At(x, y)) << x << "," << y << " in frame " << frame;
        }
      }
    }
    Flip(-1);
  }
  // The three steady lines that fit were drawn from the cache; the others never entered it.
  EXPECT_EQ(TextLineCachePeer::HeldLines(*g), 3);
}

}  // namespace
}  // namespace bp
