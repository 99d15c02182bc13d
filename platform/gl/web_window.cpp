// The window system in the browser: the page's 800 x 600 canvas with a WebGL 1 context, and the
// page's mouse and keyboard events turned into the platform's input state. Built with Emscripten
// on its own html5 interface (emscripten/html5.h); the page (web/index.html) holds the canvas.
//
// The browser shows the canvas when control goes back to it, not when the program presents; and
// it hands events to the program only then. So:
//   - Events are queued as they arrive and handed to the input state by `PumpSystemMessages`,
//     inside the input queries, as on the desktop.
//   - Presenting does nothing itself: the canvas is shown when the frame callback returns. The
//     window says so (`PresentsOnReturn`), and the 2D batch holds back the clear that follows a
//     present until the next frame draws, so the game's frame (draw, Flip, Cls) shows what it
//     drew, not black. (An offscreen back buffer copied onto the canvas at each present does the
//     same at a sixth of the frame rate in software WebGL; see the README.) The canvas keeps the
//     last frame shown when the program ends.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <string>
#include <vector>

#include "platform/gl/gl_functions.h"
#include "platform/gl/key_translation.h"
#include "platform/gl/window_system.h"
#include "platform/input.h"

namespace bp {

namespace {

constexpr const char* kCanvas = "#canvas";

// ---- events ----

struct PageEvent {
  enum Kind { kMove, kButton, kKey, kClose } kind;
  Int a;  // x, button or key
  Int b;  // y
};

std::vector<PageEvent> g_pending;  // events since the last pump, oldest first
bool g_open = false;               // a window is open: events are listened to
unsigned g_buttonsHeld = 0;        // buttons pressed on the canvas and not yet released
Int g_width = 0, g_height = 0;

// Where the canvas's top-left corner is in the page's viewport, in CSS pixels. The canvas is
// shown at its own size (1 CSS pixel per canvas pixel), so a client position minus this corner
// is a canvas pixel.
EM_JS(void, bp_canvas_origin, (int* x, int* y), {
  var canvas = document.querySelector('#canvas');
  var r = canvas ? canvas.getBoundingClientRect() : {left : 0, top : 0};
  HEAP32[x >> 2] = Math.floor(r.left);
  HEAP32[y >> 2] = Math.floor(r.top);
});

Int ButtonOf(unsigned short domButton) {
  switch (domButton) {
    case 0:
      return kMouseLeft;
    case 1:
      return kMouseMiddle;
    case 2:
      return kMouseRight;
    default:
      return 0;
  }
}

// Moves are listened to on the whole window: inside the canvas they are reported, and outside it
// only while a button pressed on the canvas is held, as a desktop window captures the pointer.
EM_BOOL OnMouseMove(int, const EmscriptenMouseEvent* e, void*) {
  int left = 0, top = 0;
  bp_canvas_origin(&left, &top);
  const Int x = e->clientX - left, y = e->clientY - top;
  const bool inside = x >= 0 && y >= 0 && x < g_width && y < g_height;
  if (inside || g_buttonsHeld) g_pending.push_back({PageEvent::kMove, x, y});
  return EM_FALSE;
}

EM_BOOL OnMouseDown(int, const EmscriptenMouseEvent* e, void*) {
  const Int b = ButtonOf(e->button);
  if (b == 0) return EM_FALSE;
  g_buttonsHeld |= 1u << b;
  // The press's own position first: a click without a move before it hits where it was made.
  g_pending.push_back({PageEvent::kMove, e->targetX, e->targetY});
  g_pending.push_back({PageEvent::kButton, b, 0});
  return EM_TRUE;  // no text selection or focus change on the canvas
}

EM_BOOL OnMouseUp(int, const EmscriptenMouseEvent* e, void*) {
  if (const Int b = ButtonOf(e->button)) g_buttonsHeld &= ~(1u << b);
  return EM_FALSE;
}

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
  const Int key = KeyFromWeb(e->key, e->code);
  if (key == 0) return EM_FALSE;  // the browser keeps the keys the game has no code for
  if (!e->repeat) g_pending.push_back({PageEvent::kKey, key, 0});  // held keys repeat
  return EM_TRUE;  // Space, Tab, Backspace: no scrolling, focus moves or going back
}

// The page going away (closed, reloaded, left) is the browser's close request. The page is not
// kept: no question is put to the user, and the request waits for the next input query.
const char* OnBeforeUnload(int, const void*, void*) {
  g_pending.push_back({PageEvent::kClose, 0, 0});
  return nullptr;
}

void Listen(bool on) {
  const auto w = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_mousemove_callback(w, nullptr, EM_TRUE, on ? OnMouseMove : nullptr);
  emscripten_set_mouseup_callback(w, nullptr, EM_TRUE, on ? OnMouseUp : nullptr);
  emscripten_set_mousedown_callback(kCanvas, nullptr, EM_TRUE, on ? OnMouseDown : nullptr);
  emscripten_set_keydown_callback(w, nullptr, EM_TRUE, on ? OnKeyDown : nullptr);
  emscripten_set_beforeunload_callback(nullptr, on ? OnBeforeUnload : nullptr);
}

// ---- the window ----

class WebWindow final : public SystemWindow {
 public:
  explicit WebWindow(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context) : _context(context) {}
  // The context stays: destroying it would blank the canvas, which keeps the last frame shown
  // when the program ends. Events stop.
  ~WebWindow() override {
    Listen(false);
    g_open = false;
    g_pending.clear();
    g_buttonsHeld = 0;
  }

  bool MakeCurrent() override {
    if (emscripten_webgl_get_current_context() == _context) return true;
    return emscripten_webgl_make_context_current(_context) == EMSCRIPTEN_RESULT_SUCCESS;
  }
  // The browser paces nothing here: the page shows a frame when the program yields.
  void SetSwapInterval(int) override {}
  // The browser shows the canvas when the frame callback returns.
  void SwapBuffers() override {}
  bool PresentsOnReturn() const override { return true; }
  // WebGL's calls are linked into the program, not looked up in a driver.
  GLProc ProcAddress(const char* name) override { return LinkedGLFunction(name); }
  uint64_t NativeId() const override { return 0; }

 private:
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE _context;
};

String Reason(const char* what, EMSCRIPTEN_RESULT r) {
  return FromUtf8(std::string(what) + " (error " + std::to_string(r) + ")");
}

}  // namespace

std::unique_ptr<SystemWindow> OpenSystemWindow(Int width, Int height, bool /*fullscreen*/,
                                               String& error) {
  // A page has one canvas, and a page cannot take the whole screen unasked: a full-screen
  // request opens the window at its size on the page.
  if (g_open) {
    error = u"the page's canvas is in use by another window";
    return nullptr;
  }
  if (const EMSCRIPTEN_RESULT r = emscripten_set_canvas_element_size(kCanvas, width, height);
      r != EMSCRIPTEN_RESULT_SUCCESS) {
    error = Reason("the page has no canvas", r);
    return nullptr;
  }
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.alpha = EM_FALSE;
  attrs.depth = EM_FALSE;
  attrs.stencil = EM_FALSE;
  attrs.antialias = EM_FALSE;
  attrs.premultipliedAlpha = EM_FALSE;
  attrs.preserveDrawingBuffer = EM_FALSE;
  attrs.majorVersion = 1;
  attrs.minorVersion = 0;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(kCanvas, &attrs);
  if (context <= 0) {
    error = u"WebGL 1 is not available in this browser";
    return nullptr;
  }
  if (const EMSCRIPTEN_RESULT r = emscripten_webgl_make_context_current(context);
      r != EMSCRIPTEN_RESULT_SUCCESS) {
    emscripten_webgl_destroy_context(context);
    error = Reason("the WebGL context cannot be made current", r);
    return nullptr;
  }
  g_width = width;
  g_height = height;
  g_open = true;
  Listen(true);
  return std::make_unique<WebWindow>(context);
}

void PumpSystemMessages() {
  if (!g_open) return;
  for (const PageEvent& e : g_pending) {
    switch (e.kind) {
      case PageEvent::kMove:
        PostPointerMove(e.a, e.b);
        break;
      case PageEvent::kButton:
        PostMouseDown(e.a);
        break;
      case PageEvent::kKey:
        PostKeyDown(e.a);
        break;
      case PageEvent::kClose:
        PostCloseRequest();
        break;
    }
  }
  g_pending.clear();
}

}  // namespace bp
