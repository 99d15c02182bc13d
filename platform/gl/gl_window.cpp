#include "platform/gl/gl_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <string_view>

#include "platform/gl/gl_batch.h"
#include "platform/input.h"

namespace bp {

namespace {
int g_openWindows = 0;  // SDL video runs while this is above 0

// Mesa loads its GL driver (a "*_dri.so") with the first context on a display and unloads it when
// SDL closes the display as video stops. Keeping the loaded driver mapped for the life of the
// process spares reloading it (tens of megabytes) for the next window, and keeps the state the
// driver never frees reachable and named instead of unmapped.
void PinLoadedGLDrivers() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        if (path.find("/dri/") != std::string_view::npos && path.ends_with("_dri.so")) {
          // RTLD_NOLOAD: only marks the already loaded library as never to be unloaded.
          (void)dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

bool StartVideo(String& error) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // SDL would turn SIGINT and SIGTERM into quit events, which the window ignores; without its
  // handlers Ctrl-C and kill end the process as usual.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // While a button is held the pointer is captured, so moves outside the window still arrive.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
  // Only a window system will do: without a display SDL would fall back to its offscreen
  // driver, whose invisible window takes no input and could never be closed. An SDL_VIDEODRIVER
  // set in the environment still takes precedence over this hint.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = FromUtf8(SDL_GetError());
    return false;
  }
  return true;
}

void StopVideoIfUnused() {
  if (g_openWindows == 0 && SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
}  // namespace

Ref<TGLGraphics> TGLGraphics::Open(Ref<TGraphicsDriver> driver, const GLSettings& s, bool with2D,
                                   String& error) {
  error.clear();
  if (s.width <= 0 || s.height <= 0) {
    error = String(u"Invalid window size ") + s.width + String(u" x ") + s.height;
    return nullptr;
  }
  if (!StartVideo(error)) return nullptr;

  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 windowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;  // not resizable
  if (s.depth != 0) windowFlags |= SDL_WINDOW_FULLSCREEN;

  Ref<TGLGraphics> g(new TGLGraphics(std::move(driver), s));
  g->_window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.width,
                                s.height, windowFlags);
  if (g->_window) g->_context = SDL_GL_CreateContext(g->_window);
  if (!g->_context) {
    error = FromUtf8(SDL_GetError());
    if (g->_window) SDL_DestroyWindow(g->_window);
    g->_window = nullptr;
    StopVideoIfUnused();
    return nullptr;
  }
  ++g_openWindows;
  PinLoadedGLDrivers();
  g->MakeCurrent();
  g->SetSwapInterval(0);
  if (with2D) g->_batch = std::make_unique<GLBatch>(*g, s.width, s.height);
  SetMessagePump(&PumpSDLEvents);
  return g;
}

TGLGraphics::TGLGraphics(Ref<TGraphicsDriver> driver, const GLSettings& s)
    : _driver(std::move(driver)), _settings(s) {}

TGLGraphics::~TGLGraphics() { Close(); }

void TGLGraphics::GetSettings(Int& width, Int& height, Int& depth, Int& hertz, Int& flags) const {
  width = _settings.width;
  height = _settings.height;
  depth = _settings.depth;
  hertz = _settings.hertz;
  flags = _settings.flags;
}

void TGLGraphics::Close() {
  if (!_window) return;
  _batch.reset();  // its texture goes with the GL context
  SDL_GL_DeleteContext(_context);
  SDL_DestroyWindow(_window);
  _context = nullptr;
  _window = nullptr;
  --g_openWindows;
  StopVideoIfUnused();
}

bool TGLGraphics::MakeCurrent() {
  if (!_window) return false;
  if (SDL_GL_GetCurrentContext() == _context) return true;
  return SDL_GL_MakeCurrent(_window, _context) == 0;
}

void TGLGraphics::SetSwapInterval(int interval) {
  if (interval == _swapInterval) return;
  _swapInterval = interval;
  // A refusal is not an error: llvmpipe under Xvfb refuses 0 (-1) and presents unthrottled
  // anyway, and a display that cannot wait simply does not.
  (void)SDL_GL_SetSwapInterval(interval);
}

void TGLGraphics::Present(Int sync) {
  if (!MakeCurrent()) return;
  if (_batch) _batch->Flush();
  SetSwapInterval(sync > 0 ? 1 : 0);
  SDL_GL_SwapWindow(_window);
  if (_batch) _batch->Presented();
}

}  // namespace bp
