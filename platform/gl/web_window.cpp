// The window system in the browser: the page's 800 x 600 canvas with a WebGL 1 context, and the
// page's pointer, touch and keyboard events turned into the platform's input state. The page may
// show the frame at any size and in pieces (web/index.html scales it to the screen, and on an
// upright screen shows the board over the panel); positions are mapped into canvas pixels here,
// so the game sees its 800 x 600 window. Built with Emscripten on its own html5 interface
// (emscripten/html5.h); the page (web/index.html) holds the canvas.
//
// What the page may give the window on `Module` (a page without them gets the canvas alone):
//   - bpInput: the element that stands for the window: its pointer, touch and key events are
//     the game's, and a press gives it the focus (the canvas otherwise).
//   - bpFramePoint(clientX, clientY): the canvas pixel [x, y, inside] under a point of the page,
//     through the page's arrangement (the canvas's box otherwise).
//   - bpPresent(): called at each present while the canvas holds the frame, for a page that
//     shows a copy of it.
//
// The browser shows the canvas when control goes back to it, not when the program presents; and
// it hands events to the program only then. So:
//   - Events are queued as they arrive and handed to the input state by `PumpSystemMessages`,
//     inside the input queries, as on the desktop.
//   - Presenting shows nothing itself (it only lets the page copy the frame, bpPresent): the
//     canvas is shown when the frame callback returns. The window says so (`PresentsOnReturn`),
//     and the 2D batch holds back the clear that follows a present until the next frame draws,
//     so the game's frame (draw, Flip, Cls) shows what it drew, not black. (An offscreen back
//     buffer copied onto the canvas at each present does the same at a sixth of the frame rate
//     in software WebGL.) The canvas keeps the last frame shown when the program ends.
//   - A press is read, with the pointer, by the step that takes it: a leave that came after it
//     waits until the browser's task that handed the press over has ended.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstddef>
#include <string>
#include <vector>

#include "blockpuzzle/platform/input.h"
#include "platform/gl/gl_functions.h"
#include "platform/gl/key_translation.h"
#include "platform/gl/window_system.h"

namespace bp {

namespace {

constexpr const char* kCanvas = "#canvas";

// ---- events ----

struct PageEvent {
  enum Kind { kMove, kButton, kKey, kClose, kLeave } kind;
  Int a;  // x, button or key
  Int b;  // y
};

std::vector<PageEvent> g_pending;  // events since the last pump, oldest first
bool g_open = false;               // a window is open: events are listened to
unsigned g_buttonsHeld = 0;        // buttons pressed on the canvas and not yet released
// A press was handed to the input state in this task of the browser (the game's pass): the
// step that reads it reads the pointer too, so a leave that came after it waits for the next.
bool g_pressHandedOver = false;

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
enum PointerKind { kPointerMove = 0, kPointerDown = 1, kPointerUp = 2, kPointerLeave = 3 };

// Where the window reports a pointer that has left it (the mouse off the game, a touch lifted):
// outside the window, so off the board, and no cell stays lit.
constexpr Int kAwayX = -1, kAwayY = -1;

// Moves inside the window are reported, and outside it only while a button pressed on it is held,
// as a desktop window captures the pointer. A press reports its own position first: a click or a
// tap without a move before it hits where it was made. A leave without a button held reports the
// pointer away.
void OnPagePointer(int kind, int x, int y, int domButton, int inside) {
  if (!g_open) return;
  switch (kind) {
    case kPointerMove: {
      if (inside || g_buttonsHeld) g_pending.push_back({PageEvent::kMove, x, y});
      break;
    }
    case kPointerLeave:
      if (!g_buttonsHeld) g_pending.push_back({PageEvent::kLeave, kAwayX, kAwayY});
      break;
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
// through the page's arrangement (bpFramePoint), or through the canvas's box: (client position -
// the box's corner) * canvas pixels / box size, so a press lands on the canvas pixel under it at
// any scale of the page.
//
// Mice, pens and touches come as pointer events; a touch comes as touch events too, which press
// where the browser sent no pointer event for it (a tap is one press either way). The window's
// touch events are the game's (preventDefault: no scrolling, zooming, emulated mouse
// events or menu), and only those: the rest of the page keeps its gestures. A press focuses the
// window's element, where the keys are listened to; nothing else takes the focus. The mouse
// leaving the element and a touch ending report the pointer away.
// clang-format off
EM_JS(void, bp_page_listen, (int on), {
  var canvas = document.querySelector('#canvas');
  if (!canvas) return;
  var input = Module['bpInput'] || canvas;
  var old = Module['bpPointerListeners'];
  if (old) {
    old.forEach(function(l) { l[0].removeEventListener(l[1], l[2], l[3]); });
    Module['bpPointerListeners'] = null;
  }
  if (!on) return;
  var at = Module['bpFramePoint'] || function(clientX, clientY) {
    var r = canvas.getBoundingClientRect();
    var w = r.width > 0 ? r.width : canvas.width, h = r.height > 0 ? r.height : canvas.height;
    var x = Math.floor((clientX - r.left) * canvas.width / w);
    var y = Math.floor((clientY - r.top) * canvas.height / h);
    return [ x, y, x >= 0 && y >= 0 && x < canvas.width && y < canvas.height ? 1 : 0 ];
  };
  var send = function(kind, clientX, clientY, button) {
    var p = at(clientX, clientY);
    _bp_page_pointer(kind, p[0], p[1], button, p[2] ? 1 : 0);
  };
  var away = function() { _bp_page_pointer(3, 0, 0, -1, 0); };
  var focus = function() {
    if (document.activeElement != input) input.focus({preventScroll: true});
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
      input, 'pointerdown',
      function(e) {
        e.preventDefault();  // no text selection; the element takes the focus below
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
      input, 'pointerleave',
      function(e) {
        if (e.pointerType != 'touch') away();
      }
    ],
    [
      input, 'touchstart',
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
      input, 'touchmove',
      function(e) {
        e.preventDefault();
        var t = find(e.changedTouches, touching);
        if (t) send(0, t.clientX, t.clientY, -1);
      }
    ],
    [
      input, 'touchend',
      function(e) {
        e.preventDefault();
        var t = find(e.changedTouches, touching);
        if (!t) return;
        touching = null;
        send(2, t.clientX, t.clientY, 0);
        away();
      }
    ],
    [
      input, 'touchcancel',
      function(e) {
        if (find(e.changedTouches, touching)) {
          touching = null;
          send(2, 0, 0, 0);
          away();
        }
      }
    ],
    [ input, 'contextmenu', function(e) { e.preventDefault(); } ],
  ];
  listeners.forEach(function(l) {
    l.push(l[1].indexOf('touch') == 0 ? {passive : false} : false);
    l[0].addEventListener(l[1], l[2], l[3]);
  });
  Module['bpPointerListeners'] = listeners;
});
// clang-format on

// The keys the game plays with: Escape, and the arrows, Enter and Space of keyboard play. Only
// these are taken from the browser (no scrolling with Space or the arrows while the game has the
// focus); every other key, though counted, stays the page's (Page Down, Backspace, letters...).
bool GamePlaysWith(Int key) {
  switch (key) {
    case kKeyEscape:
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown:
    case kKeyEnter:
    case kKeySpace:
      return true;
    default:
      return false;
  }
}

// Keys are the window element's: heard only while it has the focus, which it has only once the
// player gave it (a click, a tap, Tab). Combinations with Ctrl, Alt or Meta (find, reload,
// bookmark, ...) are neither counted nor taken.
EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
  if (e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
  const Int key = KeyFromWeb(e->key, e->code);
  if (key == 0) return EM_FALSE;
  if (!e->repeat) g_pending.push_back({PageEvent::kKey, key, 0});  // held keys repeat
  return GamePlaysWith(key) ? EM_TRUE : EM_FALSE;
}

// The selector of the element whose keys are the game's: the page's window element when it
// gives one an id, else the canvas.
// clang-format off
EM_JS(int, bp_page_input_selector, (char* out, int size), {
  var input = Module['bpInput'];
  var selector = input && input.id ? '#' + input.id : '#canvas';
  stringToUTF8(selector, out, size);
  return 0;
});
// After the current task of the browser (the frame's pass) is over.
EM_JS(void, bp_page_after_task, (), {
  queueMicrotask(function() { _bp_page_task_over(); });
});
// The page's frame, while the canvas holds it.
EM_JS(void, bp_page_present, (), {
  if (Module['bpPresent']) Module['bpPresent']();
});
// clang-format on

// The page going away (closed, reloaded, left) is the browser's close request. The page is not
// kept: no question is put to the user, and the request waits for the next input query.
const char* OnBeforeUnload(int, const void*, void*) {
  g_pending.push_back({PageEvent::kClose, 0, 0});
  return nullptr;
}

void Listen(bool on) {
  static char keyTarget[64] = "#canvas";
  if (on) bp_page_input_selector(keyTarget, sizeof keyTarget);
  bp_page_listen(on ? 1 : 0);
  emscripten_set_keydown_callback(keyTarget, nullptr, EM_FALSE, on ? OnKeyDown : nullptr);
  emscripten_set_beforeunload_callback(nullptr, on ? OnBeforeUnload : nullptr);
}

void OnTaskOver() { g_pressHandedOver = false; }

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
    g_pressHandedOver = false;
  }

  bool MakeCurrent() override {
    if (emscripten_webgl_get_current_context() == _context) return true;
    return emscripten_webgl_make_context_current(_context) == EMSCRIPTEN_RESULT_SUCCESS;
  }
  // The browser paces nothing here: the page shows a frame when the program yields.
  void SetSwapInterval(int) override {}
  // The browser shows the canvas when the frame callback returns; a page that shows a copy of
  // it takes the copy now.
  void SwapBuffers() override { bp_page_present(); }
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
  g_open = true;
  Listen(true);
  return std::make_unique<WebWindow>(context);
}

void PumpSystemMessages() {
  if (!g_open) return;
  size_t handed = 0;
  for (; handed < g_pending.size(); ++handed) {
    const PageEvent& e = g_pending[handed];
    if (e.kind == PageEvent::kLeave && g_pressHandedOver) break;  // it and the rest wait
    switch (e.kind) {
      case PageEvent::kMove:
      case PageEvent::kLeave:
        PostPointerMove(e.a, e.b);
        break;
      case PageEvent::kButton:
        PostMouseDown(e.a);
        if (!g_pressHandedOver) bp_page_after_task();
        g_pressHandedOver = true;
        break;
      case PageEvent::kKey:
        PostKeyDown(e.a);
        break;
      case PageEvent::kClose:
        PostCloseRequest();
        break;
    }
  }
  g_pending.erase(g_pending.begin(), g_pending.begin() + static_cast<std::ptrdiff_t>(handed));
}

}  // namespace bp

// The page's listeners (bp_page_listen) call in here.
extern "C" EMSCRIPTEN_KEEPALIVE void bp_page_pointer(int kind, int x, int y, int domButton,
                                                     int inside) {
  bp::OnPagePointer(kind, x, y, domButton, inside);
}
extern "C" EMSCRIPTEN_KEEPALIVE void bp_page_task_over() { bp::OnTaskOver(); }
