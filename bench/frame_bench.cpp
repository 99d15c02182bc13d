// Frames per second through the OpenGL 2D driver, on the X display of the environment (run it
// under scripts/with-xvfb).
//
//   frame_bench game SECONDS    the real game: its start-up, then its loop passes
//   frame_bench empty SECONDS   the same driver and window drawing nothing: Cls and Flip only,
//                               the floor of the machine
//
// After half a second of warm-up it counts the frames presented in SECONDS of wall time and
// prints one JSON object on standard output. The game sees the pointer parked over the board, so
// its frames carry the hover highlight as well as the grid, the blocks and the panel.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "bench/frame_timer.h"
#include "game/loop.h"
#include "platform/gl/gl_driver.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/raise.h"

namespace {

template <typename F>
void Measure(const char* figure, double seconds, F&& frame) {
  const bench::FrameCount c = bench::CountFrames(seconds, frame);
  std::printf("{\"figure\": \"%s\", \"frames\": %ld, \"seconds\": %.3f, \"fps\": %.1f}\n", figure,
              c.frames, c.seconds, c.Fps());
}

int Run(const std::string& mode, double seconds) {
  if (mode == "game") {
    bp::StartProgram();
    bp::PostPointerMove(100, 100);
    Measure("fps_game", seconds, [] { bp::RunPass(); });
    return 0;
  }
  if (mode == "empty") {
    bp::StartModules();
    bp::ChooseGraphicsDriver(bp::OpenGL2DDriver(), bp::GraphicsBackBuffer);
    if (!bp::OpenGraphics(800, 600, 0, 0, 0)) {
      std::fprintf(stderr, "frame_bench: no window: %s\n",
                   bp::ToUtf8(bp::OpenGL2DDriver()->LastError()).c_str());
      return 1;
    }
    Measure("fps_empty", seconds, [] {
      bp::Cls();
      bp::Flip(-1);
    });
    return 0;
  }
  std::fprintf(stderr, "usage: frame_bench game|empty SECONDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  return bp::RunMain([&] { return Run(mode, seconds); });
}
