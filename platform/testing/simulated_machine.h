// A machine's clocks for tests of the system clock, behind the core's clock_gettime seam
// (platform/system_clock.h), as Linux keeps them: time running moves every clock; time suspended
// moves only the clocks that count suspend (CLOCK_BOOTTIME, and the wall clock CLOCK_REALTIME),
// not CLOCK_MONOTONIC.
//
// Installed for the lifetime of the object (one at a time); the destructor restores the C
// library's clock_gettime. The system clock itself must be the core's own: a scripted clock
// (`SetClockSource`) or a window layer's (`SetSystemClock`) comes before it.
#pragma once

#include <time.h>

#include <cstdint>

namespace bp::testing {

class SimulatedMachine {
 public:
  // A machine that has been running for `runningMs` and suspended for `suspendedMs` since boot.
  explicit SimulatedMachine(uint64_t runningMs, uint64_t suspendedMs = 0);
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  void Run(uint64_t ms) { _runningNs += ms * 1'000'000u; }
  void Suspend(uint64_t ms) { _suspendedNs += ms * 1'000'000u; }

 private:
  static int GetTime(clockid_t clock, timespec* ts);

  uint64_t _runningNs;
  uint64_t _suspendedNs;
};

}  // namespace bp::testing
