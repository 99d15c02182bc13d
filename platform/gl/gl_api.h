// The system's OpenGL header, with the enumerations of GL versions after 1.1 that the window layer
// uses (Mesa's <GL/gl.h> brings <GL/glext.h> itself; Windows' stops at GL 1.1).
//
// Windows' <GL/gl.h> wants the two calling-convention macros of <windows.h>. They are given here
// instead, as GLFW does, so that the GL code above the window system never sees <windows.h> and
// its macros (DrawState, min, max, ...).
#pragma once

#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#endif
#if defined(_WIN32) && !defined(WINGDIAPI)
#define WINGDIAPI __declspec(dllimport)
#endif

#include <GL/gl.h>
#include <GL/glext.h>
