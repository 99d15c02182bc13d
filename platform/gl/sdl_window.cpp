// The window system on Linux: SDL2 windows with an OpenGL context, and SDL's event queue turned
// into the platform's input state.
//
// SDL's video subsystem starts with the first window and stops when the last one closes, so no
// system library runs before a window is asked for.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "blockpuzzle/platform/input.h"
#include "platform/gl/key_translation.h"
#include "platform/gl/window_system.h"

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

// Xlib's calls for reading the resource database, looked up in the libX11 that SDL loads itself
// on X11 (so the window layer adds no library to link).
struct XlibResources {
  decltype(&XOpenDisplay) openDisplay = nullptr;
  decltype(&XCloseDisplay) closeDisplay = nullptr;
  decltype(&XResourceManagerString) managerString = nullptr;
  decltype(&XrmInitialize) initialize = nullptr;
  decltype(&XrmGetStringDatabase) stringDatabase = nullptr;
  decltype(&XrmGetResource) getResource = nullptr;
  decltype(&XrmDestroyDatabase) destroyDatabase = nullptr;

  bool Load() {
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return false;
    const auto find = [lib](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(lib, name));
      return entry != nullptr;
    };
    // The library stays loaded: SDL holds it too while video runs.
    return find(openDisplay, "XOpenDisplay") && find(closeDisplay, "XCloseDisplay") &&
           find(managerString, "XResourceManagerString") && find(initialize, "XrmInitialize") &&
           find(stringDatabase, "XrmGetStringDatabase") && find(getResource, "XrmGetResource") &&
           find(destroyDatabase, "XrmDestroyDatabase");
  }
};

// X11's Xft.dpi resource, which desktops set when they scale (96 is 100 %); 0 when unset.
double XftDpi() {
  static XlibResources x;
  static const bool loaded = x.Load();
  if (!loaded) return 0;
  Display* display = x.openDisplay(nullptr);
  if (!display) return 0;
  double dpi = 0;
  if (const char* resources = x.managerString(display)) {
    x.initialize();
    if (XrmDatabase db = x.stringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value{};
      if (x.getResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        dpi = std::strtod(value.addr, nullptr);
      }
      x.destroyDatabase(db);
    }
  }
  x.closeDisplay(display);
  return dpi;
}

// The desktop's scale as dots per inch: Xft.dpi on X11, SDL's display DPI on other window
// systems. 0 when nothing says.
double DesktopDpi() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) return XftDpi();
  float ddpi = 0;
  return SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 ? ddpi : 0;
}

class SDLWindow final : public SystemWindow {
 public:
  SDLWindow(SDL_Window* window, SDL_GLContext context, Int frameWidth, Int frameHeight)
      : _window(window), _context(context), _frameWidth(frameWidth), _frameHeight(frameHeight) {
    ++g_openWindows;
    SDL_SetWindowData(_window, kDataName, this);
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
  FrameView View(Int frameWidth, Int frameHeight) const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_window, &w, &h);
    return FitFrame(frameWidth, frameHeight, w, h);
  }
  uint64_t NativeId() const override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(_window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<uint64_t>(info.info.x11.window);
  }

  // The window of an event, as this file made it; null for any other.
  static SDLWindow* Of(Uint32 windowId) {
    SDL_Window* w = SDL_GetWindowFromID(windowId);
    return w ? static_cast<SDLWindow*>(SDL_GetWindowData(w, kDataName)) : nullptr;
  }
  // A window position in frame pixels.
  FramePoint ToFrame(Int x, Int y) const {
    return WindowToFrame(View(_frameWidth, _frameHeight), _frameWidth, _frameHeight, x, y);
  }
  // Into full screen and back: a borderless window over the whole of its display, which the
  // frame fills as far as its shape allows. Done by hand rather than through SDL's desktop full
  // screen, which leaves the window as it was, while SDL counts it the screen's size, where no
  // window manager acts on the request.
  void ToggleFullscreen() {
    // A window opened in a display mode's full screen is the frame's size already: no toggle.
    if ((SDL_GetWindowFlags(_window) & SDL_WINDOW_FULLSCREEN) != 0) return;
    if (_fullscreen) {
      SDL_SetWindowBordered(_window, SDL_TRUE);
      SDL_SetWindowSize(_window, _windowed.w, _windowed.h);
      SDL_SetWindowPosition(_window, _windowed.x, _windowed.y);
      _fullscreen = false;
      return;
    }
    SDL_Rect screen{};
    const int display = SDL_GetWindowDisplayIndex(_window);
    if (display < 0 || SDL_GetDisplayBounds(display, &screen) != 0) return;
    SDL_GetWindowPosition(_window, &_windowed.x, &_windowed.y);
    SDL_GetWindowSize(_window, &_windowed.w, &_windowed.h);
    SDL_SetWindowBordered(_window, SDL_FALSE);
    SDL_SetWindowPosition(_window, screen.x, screen.y);
    SDL_SetWindowSize(_window, screen.w, screen.h);
    _fullscreen = true;
  }

 private:
  static constexpr const char* kDataName = "blockpuzzle";
  SDL_Window* _window;
  SDL_GLContext _context;
  Int _frameWidth, _frameHeight;
  bool _fullscreen = false;
  SDL_Rect _windowed{};  // the window's place and size before full screen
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
      if (const SDLWindow* w = SDLWindow::Of(e.motion.windowID)) {
        const FramePoint p = w->ToFrame(e.motion.x, e.motion.y);
        PostPointerMove(p.x, p.y);
      } else {
        PostPointerMove(e.motion.x, e.motion.y);
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (const Int b = ButtonOf(e.button.button)) PostMouseDown(b);
      break;
    case SDL_KEYDOWN:
      // Held keys repeat; only real presses count.
      if (!e.key.repeat) {
        // F11 and Alt+Enter belong to the window: full screen, and no key of the game's.
        const SDL_Keycode sym = e.key.keysym.sym;
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        if (sym == SDLK_F11 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER))) {
          if (SDLWindow* w = SDLWindow::Of(e.key.windowID)) w->ToggleFullscreen();
        } else if (const Int key = KeyFromSdl(sym)) {
          PostKeyDown(key);
        }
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
  // On a scaled desktop, a whole number of window pixels per frame pixel, as far as the screen
  // holds the window (its usable part, less a title bar's worth).
  Int scale = 1;
  if (!fullscreen) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      scale = DesktopScale(DesktopDpi(), width, height, usable.w, usable.h, 0, 32);
    }
  }

  SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width * scale, height * scale, windowFlags);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    error = FromUtf8(SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    StopVideoIfUnused();
    return nullptr;
  }
  auto w = std::make_unique<SDLWindow>(window, context, width, height);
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
