// The system's OpenGL header, with the enumerations of GL versions after 1.1 that the window layer
// uses (Mesa's <GL/gl.h> brings <GL/glext.h> itself; Windows' stops at GL 1.1). In the browser
// the header is OpenGL ES 2.0's, whose calls WebGL 1 implements.
//
// Windows' <GL/gl.h> wants the two calling-convention macros of <windows.h>. They are given here
// instead, as GLFW does, so that the GL code above the window system never sees <windows.h> and
// its macros (DrawState, min, max, ...).
#pragma once

#if defined(__EMSCRIPTEN__)

#include <GLES2/gl2.h>
#define BP_GL_APIENTRY GL_APIENTRY

#else

#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#endif
#if defined(_WIN32) && !defined(WINGDIAPI)
#define WINGDIAPI __declspec(dllimport)
#endif

#include <GL/gl.h>
#include <GL/glext.h>
// The calling convention of GL entry points (stdcall on 32-bit Windows, the default elsewhere).
#define BP_GL_APIENTRY APIENTRY

#endif
