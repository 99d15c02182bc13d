// The GL drivers' windows: settings, failure without a display, presenting, closing and the
// graphics payload, in a private Xvfb.
#include "blockpuzzle/platform/gl/gl_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/graphics.h"
#include "platform/gl/gl_inspect.h"
#include "tests/gl/xvfb_server.h"

namespace bp {
namespace {

const bool kXvfb = testing::UseXvfbForAllTests();

class GLDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGLGraphicsModule();
    InitGL2DModule();
  }
  void TearDown() override { CloseGraphics(); }
};

TEST_F(GLDriverTest, ModulesMakeOneDriverEachThatSerializesContexts) {
  const Ref<TGraphicsDriver> gl = GLGraphicsDriver();
  const Ref<T2DDriver> gl2d = OpenGL2DDriver();
  ASSERT_TRUE(gl);
  ASSERT_TRUE(gl2d);
  InitGLGraphicsModule();
  InitGL2DModule();
  EXPECT_EQ(GLGraphicsDriver(), gl);
  EXPECT_EQ(OpenGL2DDriver(), gl2d);
  EXPECT_FALSE(gl.Is<T2DDriver>());
  EXPECT_EQ(FindDataType(u"QVN.Graphics.TGraphics"), gl2d);  // the newer of the two
  EXPECT_EQ(gl2d->Succ(), gl);
}

TEST_F(GLDriverTest, OpensAWindowWithTheSettingsItWasAskedFor) {
  ChooseGraphicsDriver(OpenGL2DDriver(), GraphicsBackBuffer);
  const Ref<TGraphics> g = OpenGraphics(800, 600, 0, 0, 0);
  ASSERT_TRUE(g) << ToUtf8(OpenGL2DDriver()->LastError());
  EXPECT_EQ(CurrentGraphics(), g);
  EXPECT_EQ(g->Driver(), OpenGL2DDriver());
  EXPECT_EQ(g->DataType(), OpenGL2DDriver());
  Int w = -1, h = -1, d = -1, hz = -1, flags = -1;
  g->GetSettings(w, h, d, hz, flags);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(hz, 0);
  EXPECT_EQ(flags, GraphicsBackBuffer);  // the driver's default flags are added
  EXPECT_NE(NativeWindowId(*g), 0u);
  Cls();
  Flip(-1);
  Flip(0);
  Flip(-1);
}

TEST_F(GLDriverTest, ClosingReleasesTheWindowAndDrawingIntoItDoesNothing) {
  ChooseGraphicsDriver(OpenGL2DDriver(), GraphicsBackBuffer);
  Ref<TGraphics> g = OpenGraphics(320, 200, 0, 0, 0);
  ASSERT_TRUE(g);
  CloseGraphics();
  EXPECT_FALSE(CurrentGraphics());
  EXPECT_EQ(NativeWindowId(*g), 0u);
  EXPECT_TRUE(ReadBackBuffer(*g, 0, 0, 1, 1).empty());
  auto* driver = OpenGL2DDriver().get();
  driver->Cls(*g);
  driver->DrawRect(*g, 0, 0, 10, 10);
  driver->DrawText(*g, u"x", 0, 0);
  driver->Flip(*g, -1);
  g->Close();  // a second close does nothing
  // Video stopped with the last window; the next window starts it again.
  g = OpenGraphics(320, 200, 0, 0, 0);
  ASSERT_TRUE(g) << ToUtf8(OpenGL2DDriver()->LastError());
  SetColor(0, 255, 0);
  DrawRect(0, 0, 1, 1);
  const std::vector<uint8_t> px = ReadBackBuffer(*g, 0, 0, 1, 1);
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 255, 0}));
}

TEST_F(GLDriverTest, TheGLGraphicsDriverOpensWindowsWithout2D) {
  ChooseGraphicsDriver(GLGraphicsDriver(), GraphicsBackBuffer);
  const Ref<TGraphics> g = OpenGraphics(640, 480, 0, 0, 0);
  ASSERT_TRUE(g) << ToUtf8(GLGraphicsDriver()->LastError());
  EXPECT_EQ(g->Driver(), GLGraphicsDriver());
  Cls();  // the 2D verbs pass a context without 2D by
  DrawRect(0, 0, 10, 10);
  Flip(-1);
}

TEST_F(GLDriverTest, WithoutADisplayOpeningFailsWithSDLsReason) {
  const std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  ChooseGraphicsDriver(OpenGL2DDriver(), GraphicsBackBuffer);
  const Ref<TGraphics> g = OpenGraphics(800, 600, 0, 0, 0);
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_FALSE(g);
  EXPECT_FALSE(CurrentGraphics());
  EXPECT_FALSE(OpenGL2DDriver()->LastError().empty());
  // The failure left nothing behind: with the display back, a window opens.
  EXPECT_TRUE(OpenGraphics(800, 600, 0, 0, 0)) << ToUtf8(OpenGL2DDriver()->LastError());
}

TEST_F(GLDriverTest, AnUnusableSizeFailsWithAReason) {
  ChooseGraphicsDriver(OpenGL2DDriver(), GraphicsBackBuffer);
  EXPECT_FALSE(OpenGraphics(0, 600, 0, 0, 0));
  EXPECT_FALSE(OpenGL2DDriver()->LastError().empty());
  EXPECT_FALSE(OpenGL2DDriver()->GraphicsModes(-1, 600, 0, 0));
  EXPECT_TRUE(OpenGL2DDriver()->GraphicsModes(800, 600, 0, 0));
}

TEST_F(GLDriverTest, ReadingAGraphicsPayloadOpensAWindowThroughOpenGraphics) {
  ChooseGraphicsDriver(OpenGL2DDriver(), GraphicsBackBuffer);
  const Ref<TBank> bank = TBank::Create(0);
  const Ref<TStream> out = CreateBankStream(bank);
  for (Int v : {800, 600, 0, 0}) out->WriteInt(v);
  const Ref<TStream> in = CreateBankStream(bank);

  // Any driver on the chain reads alike; this one is not the current driver.
  const ObjectRef read = GLGraphicsDriver()->ReadObject(*in);
  const Ref<TGraphics> g = read.As<TGraphics>();
  ASSERT_TRUE(g) << ToUtf8(OpenGL2DDriver()->LastError());
  EXPECT_EQ(CurrentGraphics(), g);
  EXPECT_EQ(g->Driver(), OpenGL2DDriver());
  Int w = 0, h = 0, d = -1, hz = -1, flags = 0;
  g->GetSettings(w, h, d, hz, flags);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(hz, 0);
  EXPECT_EQ(flags, GraphicsBackBuffer);  // flags 0 from the payload plus the default flags

  // And the context writes the same four Ints back.
  const Ref<TBank> again = TBank::Create(0);
  OpenGL2DDriver()->WriteObject(g, *CreateBankStream(again));
  ASSERT_EQ(again->Size(), 16);
  const Ref<TStream> check = CreateBankStream(again);
  for (Int v : {800, 600, 0, 0}) EXPECT_EQ(check->ReadInt(), v);
}

}  // namespace
}  // namespace bp
