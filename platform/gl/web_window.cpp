// The window system in the browser: the page's 800 x 600 canvas with a WebGL 1 context, and the
// page's pointer, touch and keyboard events turned into the platform's input state. The page may
// show the canvas at any size (web/index.html scales it to the screen); positions are mapped
// through the canvas's box into canvas pixels here, so the game sees its 800 x 600 window. Built
// with Emscripten on its own html5 interface (emscripten/html5.h); the page (web/index.html) holds
// the canvas.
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

Int ButtonOf(int domButton) {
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

// The page's pointer as the window's: `x`, `y` are canvas pixels, already mapped through the
// canvas's box on the page (the page may show the canvas at any size).
enum PointerKind { kPointerMove = 0, kPointerDown = 1, kPointerUp = 2 };

// Moves inside the canvas are reported, and outside it only while a button pressed on it is held,
// as a desktop window captures the pointer. A press reports its own position first: a click or a
// tap without a move before it hits where it was made.
void OnPagePointer(int kind, int x, int y, int domButton) {
  if (!g_open) return;
  switch (kind) {
    case kPointerMove: {
      const bool inside = x >= 0 && y >= 0 && x < g_width && y < g_height;
      if (inside || g_buttonsHeld) g_pending.push_back({PageEvent::kMove, x, y});
      break;
    }
    case kPointerDown:
      if (const Int b = ButtonOf(domButton)) {
        g_buttonsHeld |= 1u << b;
        g_pending.push_back({PageEvent::kMove, x, y});
        g_pending.push_back({PageEvent::kButton, b, 0});
      }
      break;
    case kPointerUp:
      if (const Int b = ButtonOf(domButton)) g_buttonsHeld &= ~(1u << b);
      break;
  }
}

// The page's pointer, mouse and touch listeners (`on`: added; else removed). A position is mapped
// through the canvas's box: (client position - the box's corner) * canvas pixels / box size, so
// a press lands on the canvas pixel under it at any scale of the page.
//
// Mice, pens and touches come as pointer events; a touch comes as touch events too, which press
// where the browser sent no pointer event for it (a tap is one press either way). The canvas's
// touch events are the game's (preventDefault: no scrolling, zooming, emulated mouse
// events or menu), and only those: the rest of the page keeps its gestures. A press focuses the
// canvas, where the keys are listened to.
// clang-format off
EM_JS(void, bp_page_listen, (int on), {
  var canvas = document.querySelector('#canvas');
  if (!canvas) return;
  var old = Module['bpPointerListeners'];
  if (old) {
    old.forEach(function(l) { l[0].removeEventListener(l[1], l[2], l[3]); });
    Module['bpPointerListeners'] = null;
  }
  if (!on) return;
  var at = function(clientX, clientY) {
    var r = canvas.getBoundingClientRect();
    var w = r.width > 0 ? r.width : canvas.width, h = r.height > 0 ? r.height : canvas.height;
    return [ Math.floor((clientX - r.left) * canvas.width / w),
             Math.floor((clientY - r.top) * canvas.height / h) ];
  };
  var send = function(kind, clientX, clientY, button) {
    var p = at(clientX, clientY);
    _bp_page_pointer(kind, p[0], p[1], button);
  };
  var focus = function() {
    if (document.activeElement != canvas) canvas.focus({preventScroll: true});
  };
  // A touch comes as a pointer event and then as touch events where the browser has both:
  // the press of the pointer event stands for the touch's, which is not counted again.
  var touchPressedAt = -1e9;
  var touching = null;  // the identifier of the touch that presses, while it is down
  var find = function(list, id) {
    for (var i = 0; i < list.length; i++) {
      if (list[i].identifier == id) return list[i];
    }
    return null;
  };
  var listeners = [
    [
      window, 'pointermove',
      function(e) {
        send(0, e.clientX, e.clientY, -1);
      }
    ],
    [
      canvas, 'pointerdown',
      function(e) {
        e.preventDefault();  // no text selection; the canvas takes the focus below
        focus();
        if (e.pointerType == 'touch') {
          if (!e.isPrimary) return;  // a second finger presses nothing
          touchPressedAt = e.timeStamp;
        }
        send(1, e.clientX, e.clientY, e.button);
      }
    ],
    [
      window, 'pointerup',
      function(e) {
        if (e.pointerType != 'touch' || e.isPrimary) send(2, e.clientX, e.clientY, e.button);
      }
    ],
    [
      canvas, 'touchstart',
      function(e) {
        e.preventDefault();
        focus();
        if (touching != null) return;  // a second finger presses nothing
        var t = e.changedTouches[0];
        touching = t.identifier;
        if (e.timeStamp - touchPressedAt > 300) send(1, t.clientX, t.clientY, 0);
      }
    ],
    [
      canvas, 'touchmove',
      function(e) {
        e.preventDefault();
        var t = find(e.changedTouches, touching);
        if (t) send(0, t.clientX, t.clientY, -1);
      }
    ],
    [
      canvas, 'touchend',
      function(e) {
        e.preventDefault();
        var t = find(e.changedTouches, touching);
        if (!t) return;
        touching = null;
        send(2, t.clientX, t.clientY, 0);
      }
    ],
    [
      canvas, 'touchcancel',
      function(e) {
        if (find(e.changedTouches, touching)) {
          touching = null;
          send(2, 0, 0, 0);
        }
      }
    ],
    [ canvas, 'contextmenu', function(e) { e.preventDefault(); } ],
  ];
  listeners.forEach(function(l) {
    l.push(l[1].indexOf('touch') == 0 ? {passive : false} : false);
    l[0].addEventListener(l[1], l[2], l[3]);
  });
  Module['bpPointerListeners'] = listeners;
});
// clang-format on

// Keys are the canvas's: heard only while it has the focus. The browser keeps what the game does
// not count, and also, though counted, Tab (it moves the focus on) and every combination with
// Ctrl, Alt or Meta (find, reload, bookmark, ...: not counted either).
EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
  if (e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
  const Int key = KeyFromWeb(e->key, e->code);
  if (key == 0) return EM_FALSE;
  if (!e->repeat) g_pending.push_back({PageEvent::kKey, key, 0});  // held keys repeat
  return key == kKeyTab ? EM_FALSE : EM_TRUE;  // Space, Backspace, arrows: no scrolling or back
}

// The page going away (closed, reloaded, left) is the browser's close request. The page is not
// kept: no question is put to the user, and the request waits for the next input query.
const char* OnBeforeUnload(int, const void*, void*) {
  g_pending.push_back({PageEvent::kClose, 0, 0});
  return nullptr;
}

void Listen(bool on) {
  bp_page_listen(on ? 1 : 0);
  emscripten_set_keydown_callback(kCanvas, nullptr, EM_FALSE, on ? OnKeyDown : nullptr);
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

// The page's listeners (bp_page_listen) call in here.
extern "C" EMSCRIPTEN_KEEPALIVE void bp_page_pointer(int kind, int x, int y, int domButton) {
  bp::OnPagePointer(kind, x, y, domButton);
}
