// gl_window_probe: opens the game's 800 x 600 window through the OpenGL 2D driver and reports on
// standard output, one line each, what the platform's input queries see:
//   window ID        the X11 window id (decimal), once the first frame is shown
//   pointer X Y      PointerX/PointerY changed
//   clicks N         total of MouseClicks(1) so far
//   key CODE N       total of KeyPresses(CODE) so far, for every platform key code (Escape: 27)
//   closes N         total of CloseRequests() so far
//   bye              Q was pressed; the probe ends through EndProgram (status 0)
// The frame is black with a red 30 x 40 rectangle at (10, 20). Gives up after 120 s (status 3).
#include <unistd.h>

#include <cstdio>

#include "blockpuzzle/platform/gl/gl_driver.h"
#include "blockpuzzle/platform/graphics.h"
#include "blockpuzzle/platform/input.h"
#include "blockpuzzle/platform/system.h"
#include "platform/gl/gl_inspect.h"

namespace {

void DrawFrame() {
  bp::Cls();
  bp::SetBlend(bp::BlendSolid);
  bp::SetColor(255, 0, 0);
  bp::DrawRect(10, 20, 30, 40);
  bp::Flip(-1);
}

}  // namespace

int main() {
  bp::InitGLGraphicsModule();
  bp::InitGL2DModule();
  bp::ChooseGraphicsDriver(bp::OpenGL2DDriver(), bp::GraphicsBackBuffer);
  const bp::Ref<bp::TGraphics> g = bp::OpenGraphics(800, 600, 0, 0, 0);
  if (!g) {
    std::printf("error %s\n", bp::ToUtf8(bp::OpenGL2DDriver()->LastError()).c_str());
    return 2;
  }
  DrawFrame();
  std::printf("window %llu\n", static_cast<unsigned long long>(bp::NativeWindowId(*g)));
  std::fflush(stdout);

  int x = 0, y = 0, clicks = 0, closes = 0;
  int keys[bp::kKeyCodeLimit] = {};
  const uint32_t start = static_cast<uint32_t>(bp::ClockMs());
  while (static_cast<uint32_t>(bp::ClockMs()) - start < 120000u) {
    const int nx = bp::PointerX(), ny = bp::PointerY();
    if (nx != x || ny != y) {
      x = nx;
      y = ny;
      std::printf("pointer %d %d\n", x, y);
    }
    if (const int n = bp::MouseClicks(bp::kMouseLeft)) std::printf("clicks %d\n", clicks += n);
    if (const int n = bp::CloseRequests()) std::printf("closes %d\n", closes += n);
    // Every code, not only the platform's keys: a key translated into a stray code shows too.
    for (int key = 0; key < bp::kKeyCodeLimit; ++key) {
      if (const int n = bp::KeyPresses(key)) std::printf("key %d %d\n", key, keys[key] += n);
    }
    if (keys[bp::kKeyQ] > 0) {
      std::printf("bye\n");
      std::fflush(stdout);
      bp::EndProgram();
    }
    std::fflush(stdout);
    DrawFrame();
    usleep(5000);
  }
  return 3;
}
