/*
 * Opens a window with its GL context, optionally with a 2D batch, and presents its frames. Opening
 * runs in a fixed order: window, current context, entry points, batch. A failure after the window
 * exists drops the half-built object, whose destructor closes it. Once closed, the null window
 * makes the public calls do nothing or return fallback values.
 */
#include "platform/gl/gl_window.h"

#include "blockpuzzle/platform/input.h"
#include "platform/gl/gl_batch.h"
#include "platform/gl/gl_functions.h"
#include "platform/gl/window_system.h"

namespace bp {

Ref<TGLGraphics> TGLGraphics::Open(Ref<TGraphicsDriver> driver, const OpenedSettings& s,
                                   bool with2D, String& error) {
  error.clear();
  if (s.width <= 0 || s.height <= 0) {
    error = String(u"Invalid window size ") + s.width + String(u" x ") + s.height;
    return nullptr;
  }
  std::unique_ptr<SystemWindow> window = OpenSystemWindow(s.width, s.height, s.depth != 0, error);
  if (!window) return nullptr;

  Ref<TGLGraphics> g(new TGLGraphics(std::move(driver), s));
  g->_window = std::move(window);
  g->MakeCurrent();
  g->SetSwapInterval(0);
  if (with2D) {
    // The entries after GL 1.1 belong to the context, so they are looked up once it is current.
    GLFunctions gl;
    SystemWindow& w = *g->_window;
    if (!LoadGLFunctions([&w](const char* name) { return w.ProcAddress(name); }, gl, error)) {
      return nullptr;  // closes the window
    }
    g->_batch = GLBatch::Create(*g, s.width, s.height, gl, error);
    if (!g->_batch) return nullptr;
  }
  // Reached only on success, so a failed open leaves the registered pump as it was.
  SetMessagePump(&PumpSystemMessages);
  return g;
}

TGLGraphics::TGLGraphics(Ref<TGraphicsDriver> driver, const OpenedSettings& s)
    : TOpenedGraphics(std::move(driver), s) {}

TGLGraphics::~TGLGraphics() { Close(); }

void TGLGraphics::Close() {
  if (!_window) return;
  // The batch goes before the window because its GL objects live in the window's context.
  _batch.reset();  // its texture goes with the GL context
  _window.reset();
}

bool TGLGraphics::MakeCurrent() { return _window && _window->MakeCurrent(); }

FrameView TGLGraphics::View() const {
  const OpenedSettings& s = Settings();
  if (!_window) return {0, 0, s.width, s.height, s.width, s.height};
  return _window->View(s.width, s.height);
}

uint64_t TGLGraphics::NativeId() const { return _window ? _window->NativeId() : 0; }

void TGLGraphics::SetSwapInterval(int interval) {
  // The field starts at -2, so the 0 requested while opening gets through; presenting with sync 1
  // each frame then reaches the window once. Needs an open window, which Present ensures through
  // MakeCurrent.
  if (interval == _swapInterval) return;
  _swapInterval = interval;
  _window->SetSwapInterval(interval);
}

void TGLGraphics::Present(Int sync) {
  if (!MakeCurrent()) return;
  if (_batch) _batch->Flush();
  SetSwapInterval(sync > 0 ? 1 : 0);
  _window->SwapBuffers();
  if (_batch) {
    _batch->Presented();
    if (_window->PresentsOnReturn()) _batch->HoldNextClear();
  }
}

}  // namespace bp
