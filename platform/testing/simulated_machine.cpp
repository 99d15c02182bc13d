/*
 * Answers clock_gettime from two nanosecond counters, reached through a file-wide pointer because
 * the hook is a plain function pointer with no room for an object.
 */
#include "platform/testing/simulated_machine.h"

#include <cerrno>

#include "platform/system_clock.h"

namespace bp::testing {

namespace {
SimulatedMachine* g_machine = nullptr;
// The wall clock's reading at boot: 2026-01-01 00:00 UTC.
constexpr uint64_t kBootWallNs = 1'767'225'600ull * 1'000'000'000u;
}  // namespace

SimulatedMachine::SimulatedMachine(uint64_t runningMs, uint64_t suspendedMs)
    : _runningNs(runningMs * 1'000'000u), _suspendedNs(suspendedMs * 1'000'000u) {
  // Set before the hook goes in and cleared after it comes out, so `GetTime` finds a machine
  // whenever the core calls it.
  g_machine = this;
  SetClockGetTime(GetTime);
}

SimulatedMachine::~SimulatedMachine() {
  SetClockGetTime(nullptr);
  g_machine = nullptr;
}

int SimulatedMachine::GetTime(clockid_t clock, timespec* ts) {
  SimulatedMachine& m = *g_machine;
  uint64_t ns = 0;
  if (clock == CLOCK_MONOTONIC) {
    ns = m._runningNs;
#ifdef CLOCK_BOOTTIME
  } else if (clock == CLOCK_BOOTTIME) {
    ns = m._runningNs + m._suspendedNs;
#endif
  } else if (clock == CLOCK_REALTIME) {
    ns = kBootWallNs + m._runningNs + m._suspendedNs;
  } else {
    errno = EINVAL;
    return -1;
  }
  // 1500 ms of running time becomes 1 s and 500,000,000 ns.
  ts->tv_sec = static_cast<time_t>(ns / 1'000'000'000u);
  ts->tv_nsec = static_cast<long>(ns % 1'000'000'000u);
  return 0;
}

}  // namespace bp::testing
