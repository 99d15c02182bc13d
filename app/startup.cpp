#include "app/startup.h"

#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/gl/gl_driver.h"
#include "blockpuzzle/platform/graphics.h"
#include "game/loop.h"
#include "platform/gl/awake_clock.h"

namespace bp {

void StartModules() {
  static bool started = false;
  if (started) return;
  started = true;
  UseAwakeClock();
  StartDataStreams();
  InitGLGraphicsModule();
  InitGL2DModule();
}

void StartProgram(Int deal) {
  // The driver is named only once the modules have run: the 2D module makes it.
  StartGame(
      StartModules, [] { return Ref<TGraphicsDriver>(OpenGL2DDriver()); }, GraphicsBackBuffer,
      deal);
  EnterLoop();
}

void RunNativeLoop() {
  for (;;) RunPass();
}

void RunGame() {
  StartProgram();
  RunNativeLoop();
}

}  // namespace bp
