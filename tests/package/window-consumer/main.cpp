// Links the installed window layer and starts its drivers after the data streams, without opening
// a window: the drivers are serializers, so the graphics tag resolves to the 2D driver afterwards.
#include <cstdio>

#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/gl/gl_driver.h"

int main() {
  bp::StartDataStreams();
  bp::InitGLGraphicsModule();
  bp::InitGL2DModule();
  const bool found = bp::FindDataType(u"QVN.Graphics.TGraphics") == bp::OpenGL2DDriver();
  std::printf("window-consumer: %s\n",
              found ? "ok" : "the graphics tag does not find the 2D driver");
  return found ? 0 : 1;
}
