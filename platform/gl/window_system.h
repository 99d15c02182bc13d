// The window-system seam: what the GL graphics context needs of the system it runs on. One file
// per window system implements it (sdl_window.cpp: SDL2 on Linux; win32_window.cpp: Win32 + WGL
// on Windows; web_window.cpp: the page's canvas and WebGL 1 in the browser) and the build links
// exactly one. Nothing above this header knows which one runs: the GL driver, the 2D batch, the
// font and the game see only `SystemWindow`.
#pragma once

#include <cstdint>
#include <memory>

#include "blockpuzzle/platform/object.h"
#include "platform/gl/frame_view.h"

namespace bp {

// A GL entry point as window systems hand them out, to be cast to its real type.
using GLProc = void (*)();

// A window with its double-buffered OpenGL context. A resource: never copied; destroying it
// destroys the context and the window (and stops the window system when it was the last one).
class SystemWindow {
 public:
  SystemWindow() = default;
  SystemWindow(const SystemWindow&) = delete;
  SystemWindow& operator=(const SystemWindow&) = delete;
  virtual ~SystemWindow() = default;

  // Makes the window's GL context the current one of this thread; false when the system refuses.
  virtual bool MakeCurrent() = 0;
  // 0: presenting swaps at once; 1: it waits for the display's vertical blank. A refusal is not
  // an error (some drivers present unthrottled whatever is asked).
  virtual void SetSwapInterval(int interval) = 0;
  // Shows the back buffer. REQUIRES: the window's context is current.
  virtual void SwapBuffers() = 0;
  // True when a presented frame reaches the screen only once the program hands control back to
  // the system, not at SwapBuffers: a browser shows its canvas when the frame callback returns,
  // so a clear right after presenting would be what it shows. The 2D batch then holds such a
  // clear back until the next frame draws.
  virtual bool PresentsOnReturn() const { return false; }
  // The GL entry point `name` ("glCreateShader") of the window's context; null when the driver
  // lacks it. REQUIRES: the window's context is current (WGL's entries belong to the context).
  virtual GLProc ProcAddress(const char* name) = 0;
  // Where the frame, of `frameWidth` x `frameHeight` pixels as opened, is shown in the window's
  // drawable now (frame_view.h): the whole drawable while it is the frame's size, a whole multiple
  // of it on a scaled desktop, the largest centred box of its shape in full screen.
  virtual FrameView View(Int frameWidth, Int frameHeight) const {
    return {0, 0, frameWidth, frameHeight, frameWidth, frameHeight};
  }
  // The window system's own id of the window (the X11 window id under SDL on X11, the HWND on
  // Windows); 0 when the system has none to give.
  virtual uint64_t NativeId() const = 0;
};

// Opens a window that cannot be resized, without a title, whose close box only reports a close
// request (the window stays), for a frame of `width` x `height` pixels (the whole screen in that
// mode when `fullscreen`; a browser page, which cannot take the screen unasked, opens it at its
// size on the page), and a double-buffered GL context with 8-bit red, green and blue. The client
// area is the frame's size, or a whole multiple of it where the desktop is scaled (a desktop
// window: the scale its DPI asks for, as far as the screen holds it); F11 and Alt+Enter then
// toggle a desktop window's full screen, where the frame fills the screen as far as its shape
// allows (`View`). Pointer positions are reported in frame pixels. The context is made current.
// Null when the window system or GL refuse; `error` then holds the system's reason. REQUIRES:
// width > 0 and height > 0.
std::unique_ptr<SystemWindow> OpenSystemWindow(Int width, Int height, bool fullscreen,
                                               String& error);

// Handles the window system's pending messages: pointer moves, button and key presses (keys
// translated into the platform's codes, key_translation.h) and close requests go into the
// platform's input state (platform/input.h). Does nothing while no window is open. The input
// queries call it (through `SetMessagePump`) and nothing else does.
void PumpSystemMessages();

}  // namespace bp
