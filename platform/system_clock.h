// The system clock behind `ClockMs` (platform/system.h), for the window layer and for tests.
//
// `ClockMs` counts only the time the program could run: the machine awake and, in the browser,
// the page visible. A loop that runs every step the clock allows would otherwise, after a night
// of sleep or an hour in a hidden tab, spend seconds to minutes catching up before its next
// frame.
//
// The core reads the system's monotonic clock (clock_gettime's CLOCK_MONOTONIC): on Linux it
// stops while the machine is suspended; in the browser it is the page's clock; on Windows it is
// the runtime's performance counter, which keeps counting across sleep. Where the core cannot
// tell the time the program could run from the rest (Windows' unbiased interrupt time, the
// page's visibility), the window layer installs a reading of its own at the program's start
// (platform/gl/awake_clock.h).
#pragma once

#include <time.h>

#include <cstdint>

namespace bp {

// A reading in milliseconds from a fixed origin; `ClockMs` keeps its low 32 bits. Called from
// the thread that reads the clock.
using SystemClockReading = uint64_t (*)();
// Makes `reading` the system clock of `ClockMs` (a scripted `ClockSource` still comes first);
// nullptr restores the core's own. Installed once at start-up: a clock with another origin
// moves the readings.
void SetSystemClock(SystemClockReading reading);

// The clock_gettime through which the core's own reading reads the system, so that a test can
// put a simulated system behind it; nullptr restores the C library's.
using ClockGetTime = int (*)(clockid_t, timespec*);
void SetClockGetTime(ClockGetTime getTime);

}  // namespace bp
