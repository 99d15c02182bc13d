// The window system on Linux: SDL2 windows with an OpenGL context, and SDL's event queue turned
// into the platform's input state.
//
// SDL's video subsystem starts with the first window and stops when the last one closes, so no
// system library runs before a window is asked for.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <link.h>

#include <string_view>

#include "platform/gl/key_translation.h"
#include "platform/gl/window_system.h"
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

class SDLWindow final : public SystemWindow {
 public:
  SDLWindow(SDL_Window* window, SDL_GLContext context) : _window(window), _context(context) {
    ++g_openWindows;
  }
  ~SDLWindow() override {
    SDL_GL_DeleteContext(_context);
    SDL_DestroyWindow(_window);
    --g_openWindows;
    StopVideoIfUnused();
  }

  bool MakeCurrent() override {
    if (SDL_GL_GetCurrentContext() == _context) return true;
    return SDL_GL_MakeCurrent(_window, _context) == 0;
  }
  // llvmpipe under Xvfb refuses 0 (-1) and presents unthrottled anyway.
  void SetSwapInterval(int interval) override { (void)SDL_GL_SetSwapInterval(interval); }
  void SwapBuffers() override { SDL_GL_SwapWindow(_window); }
  // GLX hands out an entry for any name starting with "gl", so a null here is rare: the batch
  // also checks the context's version.
  GLProc ProcAddress(const char* name) override {
    return reinterpret_cast<GLProc>(SDL_GL_GetProcAddress(name));
  }
  uint64_t NativeId() const override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(_window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<uint64_t>(info.info.x11.window);
  }

 private:
  SDL_Window* _window;
  SDL_GLContext _context;
};

// ---- events ----

Int ButtonOf(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return kMouseLeft;
    case SDL_BUTTON_RIGHT:
      return kMouseRight;
    case SDL_BUTTON_MIDDLE:
      return kMouseMiddle;
    default:
      return 0;
  }
}

void Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      PostPointerMove(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (const Int b = ButtonOf(e.button.button)) PostMouseDown(b);
      break;
    case SDL_KEYDOWN:
      // Held keys repeat; only real presses count.
      if (!e.key.repeat) {
        if (const Int key = KeyFromSdl(e.key.keysym.sym)) PostKeyDown(key);
      }
      break;
    case SDL_WINDOWEVENT:
      // The close box (or a window manager's Alt+F4): reported, never acted on here.
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) PostCloseRequest();
      break;
    default:  // SDL_QUIT included: SDL sends it after the last window's close request, counted
              // above
      break;
  }
}
}  // namespace

std::unique_ptr<SystemWindow> OpenSystemWindow(Int width, Int height, bool fullscreen,
                                               String& error) {
  if (!StartVideo(error)) return nullptr;

  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 windowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;  // not resizable
  if (fullscreen) windowFlags |= SDL_WINDOW_FULLSCREEN;

  SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                        height, windowFlags);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    error = FromUtf8(SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    StopVideoIfUnused();
    return nullptr;
  }
  auto w = std::make_unique<SDLWindow>(window, context);
  PinLoadedGLDrivers();
  w->MakeCurrent();
  return w;
}

void PumpSystemMessages() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_PumpEvents();
  SDL_Event events[64];
  int n;
  while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
    for (int i = 0; i < n; ++i) Handle(events[i]);
  }
}

}  // namespace bp
