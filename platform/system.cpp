#include "blockpuzzle/platform/system.h"

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "blockpuzzle/platform/graphics.h"
#include "platform/system_clock.h"

namespace bp {

namespace {
ClockSource& Clock() {
  static ClockSource source;
  return source;
}

SystemClockReading g_systemClock = nullptr;  // the window layer's, when it installed one
ClockGetTime g_getTime = nullptr;            // a test's simulated system

// On Linux the monotonic clock counts the time the machine is awake (CLOCK_BOOTTIME would count
// suspend too, and the browser refuses it). In the browser it is the page's clock; on Windows the
// runtime's performance counter, far finer than 1 ms (the plain tick count moves in 10 to 16 ms
// steps), which counts sleep too: the window layer's clocks mend those two.
uint64_t MonotonicMs() {
  timespec ts{};
  (g_getTime ? g_getTime : ::clock_gettime)(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t SystemClockMs() {
  return static_cast<uint32_t>(g_systemClock ? g_systemClock() : MonotonicMs());
}

// xoshiro256** with a fixed start state: fast, 2^256 - 1 period, and the same on every run.
constexpr uint64_t kStartState[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull,
                                     0x94D049BB133111EBull, 0x2545F4914F6CDD1Dull};
uint64_t g_state[4] = {kStartState[0], kStartState[1], kStartState[2], kStartState[3]};

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

ExitHandler& ExitHook() {
  static ExitHandler handler;
  return handler;
}
}  // namespace

Int ClockMs() {
  const ClockSource& c = Clock();
  return static_cast<Int>(c ? c() : SystemClockMs());
}

void SetClockSource(ClockSource source) { Clock() = std::move(source); }

void SetSystemClock(SystemClockReading reading) { g_systemClock = reading; }
void SetClockGetTime(ClockGetTime getTime) { g_getTime = getTime; }

uint64_t RandomBits() {
  const uint64_t result = Rotl(g_state[1] * 5, 7) * 9;
  const uint64_t t = g_state[1] << 17;
  g_state[2] ^= g_state[0];
  g_state[3] ^= g_state[1];
  g_state[1] ^= g_state[2];
  g_state[0] ^= g_state[3];
  g_state[2] ^= t;
  g_state[3] = Rotl(g_state[3], 45);
  return result;
}

void ResetRandom() {
  for (int i = 0; i < 4; ++i) g_state[i] = kStartState[i];
}

Double RandomRange(Double lo, Double hi) {
  const Double u = static_cast<Double>(RandomBits() >> 11) * 0x1.0p-53;  // [0, 1)
  const Double r = lo + (hi - lo) * u;
  // Rounding can land on hi itself when the span is wide; the range is half-open.
  return (r >= hi && hi > lo) ? std::nextafter(hi, lo) : r;
}

// The angle is reduced to one turn first (fmod is exact), so large angles keep their precision.
Double SinDeg(Double degrees) {
  return std::sin(std::fmod(degrees, 360.0) * (std::numbers::pi / 180.0));
}

void SetExitHandler(ExitHandler handler) { ExitHook() = std::move(handler); }

void EndProgram() {
  CloseGraphics();
  if (const ExitHandler& h = ExitHook()) h(0);
  std::exit(0);
}

}  // namespace bp
