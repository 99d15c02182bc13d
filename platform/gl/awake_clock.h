// The clock of the time the program could run, on the systems where the core cannot read it
// (platform/system_clock.h says why `ClockMs` needs one):
//   - Windows: the unbiased interrupt time (QueryUnbiasedInterruptTimePrecise, Windows 10 and
//     later), which counts from system start and leaves out sleep and hibernation. Where the
//     system lacks it (older Windows, Wine 8) the core's performance counter stays.
//   - The browser: the page's clock (performance.now) less the time the page was hidden
//     (document.visibilityState) with nothing of the program running; it never stands still
//     while the program reads it. A jump of the page's clock while the page is visible (a long
//     stall, a debugger) counts: the game catches it up as any stall.
//   - Linux: nothing to install; the core's monotonic clock already stops in suspend.
#pragma once

namespace bp {

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
// Makes this system's clock the one `ClockMs` reads. Call it once, at the program's start, before
// anything keeps a reading: the new clock may have another origin.
void UseAwakeClock();
#else
inline void UseAwakeClock() {}
#endif

#if defined(_WIN32)
// The Windows query the clock reads, in QueryUnbiasedInterruptTimePrecise's form (100-ns units);
// a test installs a simulated system's before `UseAwakeClock`. nullptr restores the system's.
using UnbiasedTimeQuery = void(__stdcall*)(unsigned long long* time);
void SetUnbiasedTimeQuery(UnbiasedTimeQuery query);
#endif

}  // namespace bp
