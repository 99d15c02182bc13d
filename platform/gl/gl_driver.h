// The SDL2 + OpenGL graphics drivers.
#pragma once

#include "platform/graphics.h"

namespace bp {

// Construct the drivers (once each; a second call does nothing). No window is opened.
void InitGLGraphicsModule();
void InitGL2DModule();

// The GL graphics driver and the OpenGL 2D driver; Null before their module start-up.
Ref<TGraphicsDriver> GLGraphicsDriver();
Ref<T2DDriver> OpenGL2DDriver();

}  // namespace bp
