// The window system on Windows: a Win32 window with a WGL context, and the thread's window
// messages turned into the platform's input state.
//
// Messages are handled only when the platform asks (`PumpSystemMessages`, from the input
// queries), as on every window system: the window procedure below runs inside that pump, or
// inside the window calls of this file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <windowsx.h>

#include <string>

#include "blockpuzzle/platform/input.h"
#include "platform/gl/key_translation.h"
#include "platform/gl/window_system.h"

namespace bp {

namespace {

constexpr wchar_t kClassName[] = L"blockpuzzle";
int g_openWindows = 0;  // messages are pumped while this is above 0

// The system's text for `code` (GetLastError), after the name of the call that failed. Some
// failures leave no code (Wine without an X display refuses windows so).
String SystemReason(const char16_t* call, DWORD code) {
  String text = call;
  if (code == ERROR_SUCCESS) return text + u" failed, and the system gave no reason";
  wchar_t* message = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  String reason(message, message + n);  // wchar_t is a UTF-16 unit on Windows
  if (message) LocalFree(message);
  while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r' ||
                             reason.back() == u' ' || reason.back() == u'.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = u"error " + FromUtf8(std::to_string(code));
  return text + u": " + reason;
}

// While any button is held the pointer is captured, so moves outside the client area still
// arrive (with coordinates outside it); the last release lets go.
void CaptureWhileHeld(HWND window, WPARAM buttons) {
  if (buttons & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) {
    if (GetCapture() != window) SetCapture(window);
  } else if (GetCapture() == window) {
    ReleaseCapture();
  }
}

// What the window procedure knows of a window of this file: the frame's size, for mapping the
// pointer, and the place it had before full screen. Kept in the window's GWLP_USERDATA.
struct FrameWindow {
  Int frameWidth = 0, frameHeight = 0;
  bool fullscreen = false;  // the toggle's full screen (not a display mode)
  LONG_PTR windowedStyle = 0;
  RECT windowedRect{};
};

FrameWindow* FrameOf(HWND window) {
  return reinterpret_cast<FrameWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

FrameView ViewOf(HWND window, const FrameWindow& f) {
  RECT client{};
  GetClientRect(window, &client);
  return FitFrame(f.frameWidth, f.frameHeight, client.right - client.left,
                  client.bottom - client.top);
}

// Into full screen and back: a borderless window over the whole of its monitor, which the frame
// fills as far as its shape allows (ViewOf).
void ToggleFullscreen(HWND window, FrameWindow& f) {
  constexpr UINT kFlags = SWP_FRAMECHANGED | SWP_NOOWNERZORDER;
  if (f.fullscreen) {
    SetWindowLongPtrW(window, GWL_STYLE, f.windowedStyle);
    const RECT& r = f.windowedRect;
    SetWindowPos(window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, kFlags);
    f.fullscreen = false;
    return;
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  f.windowedStyle = GetWindowLongPtrW(window, GWL_STYLE);
  GetWindowRect(window, &f.windowedRect);
  SetWindowLongPtrW(window, GWL_STYLE,
                    (f.windowedStyle & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
  const RECT& r = monitor.rcMonitor;
  SetWindowPos(window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, kFlags);
  f.fullscreen = true;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      if (const FrameWindow* f = FrameOf(window)) {
        const FramePoint p = WindowToFrame(ViewOf(window, *f), f->frameWidth, f->frameHeight,
                                           GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        PostPointerMove(p.x, p.y);
      } else {
        PostPointerMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      PostMouseDown(message == WM_LBUTTONDOWN   ? kMouseLeft
                    : message == WM_RBUTTONDOWN ? kMouseRight
                                                : kMouseMiddle);
      CaptureWhileHeld(window, wParam);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      CaptureWhileHeld(window, wParam);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // F11 and Alt+Enter (bit 29: Alt is down) belong to the window: full screen, and no key
      // of the game's; a held key toggles once.
      if (wParam == VK_F11 ||
          (message == WM_SYSKEYDOWN && wParam == VK_RETURN && (lParam & (1L << 29)) != 0)) {
        FrameWindow* f = FrameOf(window);
        if (f && (lParam & (1L << 30)) == 0) ToggleFullscreen(window, *f);
        return 0;
      }
      // Bit 30: the key was already down, an auto-repeat. Bit 24: an extended key.
      if ((lParam & (1L << 30)) == 0) {
        const bool extended = (lParam & (1L << 24)) != 0;
        if (const Int key = KeyFromWin32(static_cast<uint32_t>(wParam), extended)) PostKeyDown(key);
      }
      if (message == WM_KEYDOWN) return 0;
      break;  // Alt+F4 and the like still reach the system (and end at WM_CLOSE)
    case WM_SYSCOMMAND:
      // Alt or F10 alone would enter the window menu's modal loop, which stops the game until
      // the menu is left: there is no menu to reach.
      if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_CLOSE:  // the close box (and Alt+F4): reported, never acted on here
      PostCloseRequest();
      return 0;
    case WM_ERASEBKGND:  // GL draws every pixel
      return 1;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterWindowClass(String& error) {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // CS_OWNDC: a GL context needs a device context of its own. No CS_DBLCLKS: a second press
  // in quick succession is a press like the first, not a double-click message.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc)) {
    error = SystemReason(u"RegisterClassExW", GetLastError());
    return false;
  }
  registered = true;
  return true;
}

class Win32Window final : public SystemWindow {
 public:
  Win32Window(HWND window, HDC dc, HGLRC context, bool fullscreen, Int frameWidth, Int frameHeight)
      : _window(window), _dc(dc), _context(context), _fullscreen(fullscreen) {
    ++g_openWindows;
    _frame.frameWidth = frameWidth;
    _frame.frameHeight = frameHeight;
    // The display mode's full screen is the frame's size already: no toggle there.
    if (!fullscreen) SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&_frame));
    // WGL_EXT_swap_control, where the driver offers it; its entry belongs to the context.
    wglMakeCurrent(_dc, _context);
    // Through a function type without parameters: the entry's real type is the extension's.
    _swapInterval = reinterpret_cast<SwapIntervalProc>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglSwapIntervalEXT")));
  }
  ~Win32Window() override {
    SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
    if (wglGetCurrentContext() == _context) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(_context);
    ReleaseDC(_window, _dc);
    DestroyWindow(_window);
    if (_fullscreen) ChangeDisplaySettingsW(nullptr, 0);
    --g_openWindows;
  }

  bool MakeCurrent() override {
    if (wglGetCurrentContext() == _context) return true;
    return wglMakeCurrent(_dc, _context) != FALSE;
  }
  void SetSwapInterval(int interval) override {
    if (_swapInterval && MakeCurrent()) (void)_swapInterval(interval);
  }
  void SwapBuffers() override { ::SwapBuffers(_dc); }
  GLProc ProcAddress(const char* name) override {
    if (!MakeCurrent()) return nullptr;
    const PROC proc = wglGetProcAddress(name);
    // Some drivers answer a missing entry with 1, 2, 3 or -1 instead of null.
    const auto bits = reinterpret_cast<intptr_t>(proc);
    if (bits == 0 || bits == 1 || bits == 2 || bits == 3 || bits == -1) return nullptr;
    return reinterpret_cast<GLProc>(proc);
  }
  FrameView View(Int frameWidth, Int frameHeight) const override {
    FrameWindow f = _frame;
    f.frameWidth = frameWidth;
    f.frameHeight = frameHeight;
    return ViewOf(_window, f);
  }
  uint64_t NativeId() const override {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(_window));
  }

 private:
  using SwapIntervalProc = BOOL(WINAPI*)(int);

  HWND _window;
  HDC _dc;
  HGLRC _context;
  bool _fullscreen;
  FrameWindow _frame;
  SwapIntervalProc _swapInterval = nullptr;
};

// A double-buffered RGB pixel format with 8 bits per channel on `dc`.
bool SetDoubleBufferedFormat(HDC dc, String& error) {
  PIXELFORMATDESCRIPTOR want{};
  want.nSize = sizeof want;
  want.nVersion = 1;
  want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  want.iPixelType = PFD_TYPE_RGBA;
  want.cColorBits = 24;
  want.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &want);
  if (format == 0) {
    error = SystemReason(u"ChoosePixelFormat", GetLastError());
    return false;
  }
  PIXELFORMATDESCRIPTOR got{};
  DescribePixelFormat(dc, format, sizeof got, &got);
  if (!(got.dwFlags & PFD_DOUBLEBUFFER) || got.cRedBits < 8 || got.cGreenBits < 8 ||
      got.cBlueBits < 8) {
    error = u"ChoosePixelFormat: no double-buffered pixel format with 8 bits per colour";
    return false;
  }
  if (!SetPixelFormat(dc, format, &got)) {
    error = SystemReason(u"SetPixelFormat", GetLastError());
    return false;
  }
  return true;
}

// The desktop's DPI (96 is 100 %), as a DPI-aware program sees it; 0 when the system does not say.
double DesktopDpi() {
  HDC screen = GetDC(nullptr);
  if (!screen) return 0;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// Switches the primary display to `width` x `height`.
bool EnterFullscreen(Int width, Int height, String& error) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  const LONG r = ChangeDisplaySettingsW(&mode, CDS_FULLSCREEN);
  if (r != DISP_CHANGE_SUCCESSFUL) {
    error = u"ChangeDisplaySettingsW: the display cannot show " +
            String(FromUtf8(std::to_string(width) + " x " + std::to_string(height)));
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<SystemWindow> OpenSystemWindow(Int width, Int height, bool fullscreen,
                                               String& error) {
  static bool dpiAware = false;
  if (!dpiAware) {
    // Client pixels are screen pixels: without this a scaled desktop would stretch the frame
    // smoothly. The window scales it itself, by whole pixels (DesktopScale).
    SetProcessDPIAware();
    dpiAware = true;
  }
  if (!RegisterWindowClass(error)) return nullptr;

  // A caption with the close and minimize boxes; no sizing border, no maximize box.
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  int x = 0, y = 0;
  RECT outer{0, 0, width, height};
  if (fullscreen) {
    if (!EnterFullscreen(width, height, error)) return nullptr;
    style = WS_POPUP;
  } else {
    RECT border{0, 0, 0, 0};
    if (!AdjustWindowRectEx(&border, style, FALSE, 0)) {
      error = SystemReason(u"AdjustWindowRectEx", GetLastError());
      return nullptr;
    }
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const Int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    // The whole number of pixels per frame pixel the desktop's DPI asks for, as far as the work
    // area holds the window.
    const Int scale = DesktopScale(DesktopDpi(), width, height, workWidth, workHeight,
                                   border.right - border.left, border.bottom - border.top);
    const Int clientWidth = width * scale, clientHeight = height * scale;
    outer = {border.left, border.top, clientWidth + border.right, clientHeight + border.bottom};
    // Centred in the primary screen's work area, as SDL centres it.
    x = work.left + (workWidth - clientWidth) / 2 + outer.left;
    y = work.top + (workHeight - clientHeight) / 2 + outer.top;
  }

  HWND window = CreateWindowExW(0, kClassName, L"", style | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, x, y,
                                outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    error = SystemReason(u"CreateWindowExW", GetLastError());
    if (fullscreen) ChangeDisplaySettingsW(nullptr, 0);
    return nullptr;
  }
  HDC dc = GetDC(window);
  HGLRC context = nullptr;
  if (dc && SetDoubleBufferedFormat(dc, error)) {
    context = wglCreateContext(dc);
    if (!context) error = SystemReason(u"wglCreateContext", GetLastError());
  } else if (!dc) {
    error = SystemReason(u"GetDC", GetLastError());
  }
  if (!context) {
    if (dc) ReleaseDC(window, dc);
    DestroyWindow(window);
    if (fullscreen) ChangeDisplaySettingsW(nullptr, 0);
    return nullptr;
  }
  auto w = std::make_unique<Win32Window>(window, dc, context, fullscreen, width, height);
  ShowWindow(window, SW_SHOW);
  if (!w->MakeCurrent()) {
    error = SystemReason(u"wglMakeCurrent", GetLastError());
    return nullptr;
  }
  return w;
}

void PumpSystemMessages() {
  if (g_openWindows == 0) return;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);  // no TranslateMessage: the platform counts keys, not characters
  }
}

}  // namespace bp
