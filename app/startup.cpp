#include "app/startup.h"

#include "datastream/module_startup.h"
#include "platform/gl/gl_driver.h"

namespace bp {

void StartModules() {
  static bool started = false;
  if (started) return;
  started = true;
  StartDataStreams();
  InitGLGraphicsModule();
  InitGL2DModule();
}

}  // namespace bp
