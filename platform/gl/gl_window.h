// `TGLGraphics`: a window of the window system (platform/gl/window_system.h) with its OpenGL
// context, the graphics context of both GL drivers. A context opened for 2D drawing also owns the
// batch that the OpenGL 2D driver draws through.
//
// Windows are resources: never copied; `Close` (or the last reference going away) destroys the
// window and its GL context.
#pragma once

#include <cstdint>
#include <memory>

#include "blockpuzzle/platform/graphics.h"
#include "platform/gl/frame_view.h"

namespace bp {

class GLBatch;
class SystemWindow;

class TGLGraphics final : public TOpenedGraphics {
 public:
  // Opens a fixed-size window whose client area is `s.width` x `s.height` (fullscreen when
  // `s.depth` is non-zero), with a double-buffered GL context that is made current, and with a
  // 2D batch when `with2D`. Null when the window system or GL refuse, or (with `with2D`) when the
  // context cannot run the batch: an OpenGL before 2.0 or OpenGL ES 2.0, a missing entry point, a
  // refused shader; `error` then holds the reason. Registers the window system's message pump
  // with the platform's input.
  static Ref<TGLGraphics> Open(Ref<TGraphicsDriver> driver, const OpenedSettings& s, bool with2D,
                               String& error);
  ~TGLGraphics() override;

  void Close() override;

  // Makes this window's GL context the current one; false when closed or refused.
  bool MakeCurrent();
  // Sends pending 2D drawing, then shows the back buffer. `sync` > 0 waits for the display,
  // anything else presents at once.
  void Present(Int sync);
  // The 2D batch; null for a context opened without 2D, or once closed.
  GLBatch* Batch() const noexcept { return _batch.get(); }
  // Where the frame is shown in the window's drawable now (see `SystemWindow::View`); the
  // frame's own size once closed.
  FrameView View() const;
  // The window system's id of the window (see `SystemWindow::NativeId`); 0 once closed.
  uint64_t NativeId() const;

 private:
  TGLGraphics(Ref<TGraphicsDriver> driver, const OpenedSettings& s);
  void SetSwapInterval(int interval);

  std::unique_ptr<SystemWindow> _window;
  std::unique_ptr<GLBatch> _batch;
  int _swapInterval = -2;  // last interval asked for; -2 before the first request
};

}  // namespace bp
