// The system's OpenGL header, with the enumerations of GL versions after 1.1 that the window layer
// uses. Windows' <GL/gl.h> stops at GL 1.1 and needs <windows.h> first (without its min and max
// macros, which would break std::min and std::max); Mesa's already includes <GL/glext.h>.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <GL/gl.h>
#include <GL/glext.h>
