/*
 * Runs the module start-ups once per process, in a fixed order.
 */
#include "datastream/startup.h"

#include "datastream/serializers.h"
#include "platform/gl/gl_driver.h"

namespace bp {

void StartModules() {
  static bool started = false;
  if (started) return;
  // Set before the start-ups run, so a nested call returns at once.
  started = true;
  InitDataStreamModule();
  InitListModule();
  InitBankModule();
  InitPixmapModule();
  InitImageModule();
  InitGLGraphicsModule();
  InitGL2DModule();
}

}  // namespace bp
