// The page's clock of the time the program could run: the page's own clock (performance.now,
// from the page's load) less the time the page was hidden with nothing of the program running.
// A hidden page gets no frames; without this the first frame after the page comes back would run
// every step of the absence (after an hour, some 225,000 steps and seconds of a frozen page).
//
// A time hidden starts when document.visibilityState turns "hidden" (or at the start, for a page
// opened in a background tab). It ends when the page is visible again, as its event says or as
// a reading finds, so that a frame the browser runs before telling the page does not count the
// absence either. It also ends at a reading while the page is hidden: the program runs then, and
// a clock that stood still would hold a loop waiting for it to move forever. Such a reading
// starts the time hidden again once the program's task is over (a microtask).
#include <emscripten/emscripten.h>

#include <cstdint>

#include "platform/gl/awake_clock.h"
#include "platform/system_clock.h"

namespace bp {

namespace {

// Outside a page (under node) there is no document: nothing is hidden.
EM_JS(void, bp_awake_clock_start, (), {
  var clock = {away : 0, hiddenSince : null, resumePending : false};
  var hidden = function() {
    return !!globalThis.document && globalThis.document.visibilityState == "hidden";
  };
  var end = function(now) {
    if (clock.hiddenSince != null) clock.away += now - clock.hiddenSince;
    clock.hiddenSince = null;
  };
  clock.noteVisibility = function() {
    var now = performance.now();
    if (!hidden()) {
      end(now);
    } else if (clock.hiddenSince == null) {
      clock.hiddenSince = now;
    }
  };
  clock.taskEnded = function() {
    clock.resumePending = false;
    clock.noteVisibility();
  };
  clock.read = function() {
    var now = performance.now();
    end(now);
    if (hidden() && !clock.resumePending) {
      clock.resumePending = true;
      queueMicrotask(clock.taskEnded);
    }
    return now - clock.away;
  };
  if (globalThis.document) {
    globalThis.document.addEventListener("visibilitychange", clock.noteVisibility);
  }
  Module["bpAwakeClock"] = clock;
  clock.noteVisibility();
});

EM_JS(double, bp_awake_clock_ms, (), { return Module["bpAwakeClock"].read(); });

uint64_t AwakeMs() {
  const double ms = bp_awake_clock_ms();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

}  // namespace

void UseAwakeClock() {
  bp_awake_clock_start();
  SetSystemClock(AwakeMs);
}

}  // namespace bp
