// Windows' clock of the time the program could run: the unbiased interrupt time. The performance
// counter (the core's reading) keeps counting while the machine sleeps or hibernates, so a laptop
// opened after a night would make the game run every missed step before its next frame.
//
// QueryUnbiasedInterruptTimePrecise exists from Windows 10 on and is looked up when the clock is
// installed, so the program still starts where it is missing. The plain QueryUnbiasedInterruptTime
// is no substitute: it moves only at the timer interrupt, in steps of up to 16 ms.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <initializer_list>

#include "platform/gl/awake_clock.h"
#include "platform/system_clock.h"

namespace bp {

namespace {

UnbiasedTimeQuery g_testQuery = nullptr;
UnbiasedTimeQuery g_query = nullptr;  // the one the installed clock reads

UnbiasedTimeQuery SystemQuery() {
  for (const wchar_t* dll : {L"kernel32.dll", L"kernelbase.dll"}) {
    if (const HMODULE module = GetModuleHandleW(dll)) {
      if (const FARPROC f = GetProcAddress(module, "QueryUnbiasedInterruptTimePrecise")) {
        return reinterpret_cast<UnbiasedTimeQuery>(reinterpret_cast<void (*)()>(f));
      }
    }
  }
  return nullptr;
}

uint64_t UnbiasedMs() {
  unsigned long long time = 0;
  g_query(&time);
  return time / 10'000u;
}

}  // namespace

void SetUnbiasedTimeQuery(UnbiasedTimeQuery query) { g_testQuery = query; }

void UseAwakeClock() {
  g_query = g_testQuery ? g_testQuery : SystemQuery();
  SetSystemClock(g_query ? UnbiasedMs : nullptr);
}

}  // namespace bp
