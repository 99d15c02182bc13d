// Clock, random numbers, math and process exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/object.h"

namespace bp {

// ---- clock ----

// Milliseconds since the system started (in the browser: since the page loaded), in 1 ms steps,
// 32 bits wide and wrapping. Arithmetic on readings goes through uint32_t. Only the time the
// program could run is counted: not the time the machine slept, nor the time a page was hidden
// (on Windows: from Windows 10 on, in a program that started the window layer's clock).
BP_API Int ClockMs();

// The clock seam: tests install a scripted source; an empty function restores the system clock.
using ClockSource = std::function<uint32_t()>;
BP_API void SetClockSource(ClockSource source);

// ---- random numbers ----

// A uniform double in [lo, hi) from the platform's own generator. The generator is never seeded
// from outside: every run of the program sees the same sequence.
BP_API Double RandomRange(Double lo, Double hi);
// The next raw 64-bit value of the generator.
BP_API uint64_t RandomBits();
// Puts the generator back into its start state (the state every process begins with).
BP_API void ResetRandom();

// ---- math ----

// Sine of an angle in degrees.
BP_API Double SinDeg(Double degrees);

// ---- the stack ----

// Bytes of the calling thread's stack left below the caller's frame, as the system tells the
// thread's limits (on Linux pthread_getattr_np, on Windows GetCurrentThreadStackLimits, in the
// browser Emscripten's stack); SIZE_MAX when the system cannot tell. A call costs a comparison
// once the thread's limits are known (they are asked once per thread).
BP_API size_t StackLeft() noexcept;

// ---- exit ----

// Closes the graphics and ends the process with status 0.
[[noreturn]] BP_API void EndProgram();

// The exit seam: `EndProgram` hands its status to this handler instead of exiting when one is
// installed (a test throws from it). An empty function restores the real exit.
using ExitHandler = std::function<void(int status)>;
BP_API void SetExitHandler(ExitHandler handler);

}  // namespace bp
