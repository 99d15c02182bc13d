// Frames per second through the OpenGL 2D driver, on the X display of the environment (run it
// under scripts/with-xvfb).
//
//   frame_bench game SECONDS|turns    the real game: its start-up, then its loop passes
//   frame_bench empty SECONDS|turns   the same driver and window drawing nothing: Cls and Flip
//                                     only, the floor of the machine
//
// After half a second of warm-up it counts the frames presented in SECONDS of wall time and
// prints one JSON object on standard output; with "turns" it runs when told, taking turns with
// other programs (bench/frame_timer.h). The game sees the pointer parked over the board, so
// its frames carry the hover highlight as well as the grid, the blocks and the panel.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "bench/frame_timer.h"
#include "blockpuzzle/platform/gl/gl_driver.h"
#include "blockpuzzle/platform/graphics.h"
#include "blockpuzzle/platform/input.h"
#include "blockpuzzle/platform/raise.h"
#include "game/loop.h"

namespace {

template <typename F>
int Measure(const char* figure, const char* how, F&& frame) {
  return bench::MeasureFrames(how, frame, [figure](const bench::FrameCount& c) {
    std::printf("{\"figure\": \"%s\", \"frames\": %ld, \"seconds\": %.3f, \"fps\": %.1f}\n", figure,
                c.frames, c.seconds, c.Fps());
  });
}

int Run(const std::string& mode, const char* how) {
  if (mode == "game") {
    bp::StartProgram();
    bp::PostPointerMove(100, 100);
    return Measure("fps_game", how, [] { bp::RunPass(); });
  }
  if (mode == "empty") {
    bp::StartModules();
    bp::ChooseGraphicsDriver(bp::OpenGL2DDriver(), bp::GraphicsBackBuffer);
    if (!bp::OpenGraphics(800, 600, 0, 0, 0)) {
      std::fprintf(stderr, "frame_bench: no window: %s\n",
                   bp::ToUtf8(bp::OpenGL2DDriver()->LastError()).c_str());
      return 1;
    }
    return Measure("fps_empty", how, [] {
      bp::Cls();
      bp::Flip(-1);
    });
  }
  std::fprintf(stderr, "usage: frame_bench game|empty SECONDS|turns\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* how = argc > 2 ? argv[2] : "3";
  return bp::RunMain([&] { return Run(mode, how); });
}
