// The page's clock of the time the program could run (platform/gl/awake_clock.h), under node with
// a simulated page: its clock (performance.now) scripted, a document whose visibility the test
// changes, telling the page at once or only later, and the ends of the program's tasks.
#include <emscripten/emscripten.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "blockpuzzle/platform/system.h"
#include "platform/gl/awake_clock.h"
#include "platform/system_clock.h"

namespace bp {
namespace {

// The simulated page. The real clock comes back at page_close.
EM_JS(void, page_open, (double now, int hidden), {
  globalThis.bpTestNow = now;
  globalThis.bpTestRealNow = globalThis.bpTestRealNow || performance.now;
  performance.now = function() { return globalThis.bpTestNow; };
  var doc = {};
  doc.visibilityState = hidden ? "hidden" : "visible";
  doc.listeners = [];
  doc.addEventListener = function(type, listener) { doc.listeners.push(listener); };
  globalThis.document = doc;
});
EM_JS(void, page_wait, (double ms), { globalThis.bpTestNow += ms; });
// The page's visibility changes; the page hears of it (visibilitychange) now when `tell`.
EM_JS(void, page_visibility, (int hidden, int tell), {
  document.visibilityState = hidden ? "hidden" : "visible";
  if (tell) document.listeners.forEach(function(listener) { listener(); });
});
EM_JS(void, page_tell, (), { document.listeners.forEach(function(listener) { listener(); }); });
// The end of the program's task, where the page runs the clock's microtask.
EM_JS(void, page_task_end, (), { Module["bpAwakeClock"].taskEnded(); });
EM_JS(void, page_close, (), {
  delete globalThis.document;
  performance.now = globalThis.bpTestRealNow;
});

// One thing that happens to the page. A frame reads the clock and ends its task; a reading
// alone is one inside a frame.
struct Event {
  enum Kind { kWait, kHide, kShow, kShowUntold, kTell, kRead, kTaskEnd, kFrame } kind;
  double ms;         // kWait: how long
  uint32_t clockMs;  // kRead, kFrame: ClockMs less its first reading
};
constexpr double kHour = 3'600'000;

TEST(PageClock, CountsTheTimeThePageIsVisibleOrTheProgramRuns) {
  using E = Event;
  const struct {
    const char* name;
    bool openedHidden;
    std::initializer_list<Event> events;
  } cases[] = {
      {"hidden 20 s",
       false,
       {{E::kWait, 100, 0},
        {E::kFrame, 0, 100},
        {E::kHide, 0, 0},
        {E::kWait, 20'000, 0},
        {E::kShow, 0, 0},
        {E::kFrame, 0, 100},
        {E::kWait, 16, 0},
        {E::kFrame, 0, 116}}},
      {"hidden an hour, then a night",
       false,
       {{E::kHide, 0, 0},
        {E::kWait, kHour, 0},
        {E::kShow, 0, 0},
        {E::kWait, 17, 0},
        {E::kFrame, 0, 17},
        {E::kHide, 0, 0},
        {E::kWait, 10 * kHour, 0},
        {E::kShow, 0, 0},
        {E::kWait, 0.5, 0},
        {E::kFrame, 0, 17},
        {E::kWait, 0.5, 0},
        {E::kFrame, 0, 18}}},
      {"a stall while visible counts", false, {{E::kWait, 5'000, 0}, {E::kFrame, 0, 5'000}}},
      {"opened hidden, in a background tab",
       true,
       {{E::kWait, 60'000, 0}, {E::kShow, 0, 0}, {E::kWait, 20, 0}, {E::kFrame, 0, 20}}},
      {"a frame before the page is told it is visible",
       false,
       {{E::kHide, 0, 0},
        {E::kWait, 20'000, 0},
        {E::kShowUntold, 0, 0},
        {E::kFrame, 0, 0},
        {E::kWait, 16, 0},
        {E::kTell, 0, 0},
        {E::kFrame, 0, 16}}},
      {"a frame while hidden: its own time counts, not the time around it",
       false,
       {{E::kHide, 0, 0},
        {E::kWait, 1'000, 0},
        {E::kRead, 0, 0},
        {E::kWait, 5, 0},
        {E::kRead, 0, 5},
        {E::kTaskEnd, 0, 0},
        {E::kWait, 1'000, 0},
        {E::kShow, 0, 0},
        {E::kWait, 3, 0},
        {E::kFrame, 0, 8}}},
  };
  SetClockSource(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page_open(1'234.25, c.openedHidden);
    UseAwakeClock();
    const uint32_t first = static_cast<uint32_t>(ClockMs());  // the program's start-up
    EXPECT_EQ(first, 1'234u);
    page_task_end();
    int k = 0;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case E::kWait:
          page_wait(e.ms);
          break;
        case E::kHide:
        case E::kShow:
          page_visibility(e.kind == E::kHide, 1);
          break;
        case E::kShowUntold:
          page_visibility(0, 0);
          break;
        case E::kTell:
          page_tell();
          break;
        case E::kRead:
        case E::kFrame:
          EXPECT_EQ(static_cast<uint32_t>(ClockMs()) - first, e.clockMs) << "event " << k;
          if (e.kind == E::kFrame) page_task_end();
          break;
        case E::kTaskEnd:
          page_task_end();
          break;
      }
      ++k;
    }
    SetSystemClock(nullptr);
    page_close();
  }
}

}  // namespace
}  // namespace bp
