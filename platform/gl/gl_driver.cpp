// Placeholder until the SDL2 + OpenGL drivers land.
#include "platform/gl/gl_driver.h"

namespace bp {

void InitGLGraphicsModule() {}
void InitGL2DModule() {}
Ref<TGraphicsDriver> GLGraphicsDriver() { return nullptr; }
Ref<T2DDriver> OpenGL2DDriver() { return nullptr; }

}  // namespace bp
