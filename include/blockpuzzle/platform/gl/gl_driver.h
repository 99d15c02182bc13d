// The OpenGL graphics drivers, on whichever window system the build has (SDL2 on Linux, Win32 +
// WGL on Windows; platform/gl/window_system.h).
//
// `TGLGraphicsDriver` opens windows with an OpenGL context and presents them (no 2D drawing);
// `OpenGL2DDriver` does the same and draws the platform's 2D verbs into them with OpenGL. Both are
// serializers of graphics contexts like every graphics driver. Constructing them starts nothing:
// the window system starts with the first window and stops when the last one closes.
//
// Windows are fixed-size (not resizable) and have no title; their close box stays open and only
// reports a close request (`CloseRequests`, platform/input.h). Presenting (`Flip`) with sync -1
// or 0 swaps at once.
#pragma once

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/graphics.h"

namespace bp {

// Construct the drivers (once each; a second call does nothing). No window is opened.
BP_API void InitGLGraphicsModule();
BP_API void InitGL2DModule();

// The GL graphics driver and the OpenGL 2D driver; Null before their module start-up.
BP_API Ref<TGraphicsDriver> GLGraphicsDriver();
BP_API Ref<T2DDriver> OpenGL2DDriver();

}  // namespace bp
