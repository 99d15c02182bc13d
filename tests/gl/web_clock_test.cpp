// The page's clock of the time the program could run (platform/gl/awake_clock.h), under node with
// a simulated page: its clock (performance.now) scripted, and a document whose visibility the
// test changes, telling the page at once or only later.
#include <emscripten/emscripten.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/gl/awake_clock.h"
#include "platform/system.h"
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
EM_JS(void, page_close, (), {
  delete globalThis.document;
  performance.now = globalThis.bpTestRealNow;
});

// One thing that happens to the page, and the clock's reading afterwards (from its first).
struct Event {
  enum Kind { kWait, kHide, kShow, kShowUntold, kTell } kind;
  double ms;         // for kWait
  uint32_t clockMs;  // ClockMs after the event, less its first reading
};
constexpr double kHour = 3'600'000;

TEST(PageClock, CountsOnlyTheTimeThePageIsVisible) {
  const struct {
    const char* name;
    bool openedHidden;
    std::initializer_list<Event> events;
  } cases[] = {
      {"hidden 20 s",
       false,
       {{Event::kWait, 100, 100},
        {Event::kHide, 0, 100},
        {Event::kWait, 20'000, 100},
        {Event::kShow, 0, 100},
        {Event::kWait, 16, 116}}},
      {"hidden an hour, then a night",
       false,
       {{Event::kHide, 0, 0},
        {Event::kWait, kHour, 0},
        {Event::kShow, 0, 0},
        {Event::kWait, 17, 17},
        {Event::kHide, 0, 17},
        {Event::kWait, 10 * kHour, 17},
        {Event::kShow, 0, 17},
        {Event::kWait, 0.5, 17},
        {Event::kWait, 0.5, 18}}},
      {"a stall while visible counts", false, {{Event::kWait, 5'000, 5'000}}},
      {"opened hidden, in a background tab",
       true,
       {{Event::kWait, 60'000, 0}, {Event::kShow, 0, 0}, {Event::kWait, 20, 20}}},
      {"a frame before the page is told it is visible",
       false,
       {{Event::kHide, 0, 0},
        {Event::kWait, 20'000, 0},
        {Event::kShowUntold, 0, 0},
        {Event::kWait, 16, 16},
        {Event::kTell, 0, 16},
        {Event::kWait, 16, 32}}},
  };
  SetClockSource(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page_open(1'234.25, c.openedHidden);
    UseAwakeClock();
    const uint32_t first = static_cast<uint32_t>(ClockMs());
    EXPECT_EQ(first, 1'234u);
    int k = 0;
    for (const Event& e : c.events) {
      switch (e.kind) {
        case Event::kWait:
          page_wait(e.ms);
          break;
        case Event::kHide:
        case Event::kShow:
          page_visibility(e.kind == Event::kHide, 1);
          break;
        case Event::kShowUntold:
          page_visibility(0, 0);
          break;
        case Event::kTell:
          page_tell();
          break;
      }
      EXPECT_EQ(static_cast<uint32_t>(ClockMs()) - first, e.clockMs) << "after event " << k;
      ++k;
    }
    SetSystemClock(nullptr);
    page_close();
  }
}

}  // namespace
}  // namespace bp
