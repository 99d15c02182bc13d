// The page's clock of the time the program could run: the page's own clock (performance.now,
// from the page's load) less the time the page was hidden. A hidden page gets no frames; without
// this the first frame after the page comes back would run every step of the absence (after an
// hour, some 225,000 steps and seconds of a frozen page).
//
// The time hidden is noted when document.visibilityState changes, and again at each reading, so
// that a frame the browser runs before telling the page it is visible again does not count the
// absence either. While the page is hidden the clock stands still.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "platform/gl/awake_clock.h"
#include "platform/system_clock.h"

namespace bp {

namespace {

// Starts counting the time hidden from now (a page opened hidden, in a background tab, counts
// from its first reading). Outside a page (under node) there is no document: nothing is hidden.
EM_JS(void, bp_awake_clock_start, (), {
  var clock = {away : 0, hiddenSince : null};
  clock.note = function() {
    var now = performance.now();
    var doc = globalThis.document;
    var hidden = !!doc && doc.visibilityState == "hidden";
    if (hidden && clock.hiddenSince == null) {
      clock.hiddenSince = now;
    } else if (!hidden && clock.hiddenSince != null) {
      clock.away += now - clock.hiddenSince;
      clock.hiddenSince = null;
    }
    return now;
  };
  if (globalThis.document) globalThis.document.addEventListener("visibilitychange", clock.note);
  Module["bpAwakeClock"] = clock;
  clock.note();
});

EM_JS(double, bp_awake_clock_ms, (), {
  var clock = Module["bpAwakeClock"];
  var now = clock.note();
  return (clock.hiddenSince == null ? now : clock.hiddenSince) - clock.away;
});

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
