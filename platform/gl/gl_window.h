// `TGLGraphics`: an SDL window with its OpenGL context, the graphics context of both GL drivers.
// A context opened for 2D drawing also owns the batch that the OpenGL 2D driver draws through.
//
// SDL's video subsystem starts with the first window and stops when the last one closes, so no
// system library runs before a window is asked for. Windows are resources: never copied; `Close`
// (or the last reference going away) destroys the window and its GL context.
#pragma once

#include <memory>

#include "platform/graphics.h"

struct SDL_Window;

namespace bp {

class GLBatch;

struct GLSettings {
  Int width = 0, height = 0, depth = 0, hertz = 0, flags = 0;
};

class TGLGraphics final : public TGraphics {
 public:
  // Opens a fixed-size window whose client area is `s.width` x `s.height` (fullscreen when
  // `s.depth` is non-zero), with a double-buffered GL context that is made current, and with a
  // 2D batch when `with2D`. Null when SDL, the window system or GL refuse; `error` then holds
  // SDL's reason. Registers the SDL message pump with the platform's input.
  static Ref<TGLGraphics> Open(Ref<TGraphicsDriver> driver, const GLSettings& s, bool with2D,
                               String& error);
  ~TGLGraphics() override;

  Ref<TGraphicsDriver> Driver() const override { return _driver; }
  void GetSettings(Int& width, Int& height, Int& depth, Int& hertz, Int& flags) const override;
  void Close() override;

  bool IsOpen() const noexcept { return _window != nullptr; }
  // Makes this window's GL context the current one; false when closed or refused.
  bool MakeCurrent();
  // Sends pending 2D drawing, then shows the back buffer. `sync` > 0 waits for the display,
  // anything else presents at once.
  void Present(Int sync);
  // The 2D batch; null for a context opened without 2D, or once closed.
  GLBatch* Batch() const noexcept { return _batch.get(); }
  SDL_Window* Window() const noexcept { return _window; }

 private:
  TGLGraphics(Ref<TGraphicsDriver> driver, const GLSettings& s);
  void SetSwapInterval(int interval);

  Ref<TGraphicsDriver> _driver;
  GLSettings _settings;
  SDL_Window* _window = nullptr;
  void* _context = nullptr;  // SDL_GLContext
  std::unique_ptr<GLBatch> _batch;
  int _swapInterval = -2;  // last interval asked for; -2 before the first request
};

// Drains SDL's event queue into the platform's input state (pointer, button and key presses).
// Does nothing while no window is open.
void PumpSDLEvents();

}  // namespace bp
