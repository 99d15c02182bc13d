// A clock for tests: `ClockMs` reads a value the test sets, instead of the system clock.
//
// Installed for the lifetime of the object (one at a time); the destructor restores the system
// clock. Readings can also be scripted ahead (`Queue`) or made to advance on every read, for code
// that waits for the clock to move.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>

namespace bp::testing {

class ScriptedClock {
 public:
  explicit ScriptedClock(uint32_t start = 0);
  ~ScriptedClock();
  ScriptedClock(const ScriptedClock&) = delete;
  ScriptedClock& operator=(const ScriptedClock&) = delete;

  void Set(uint32_t ms) { _now = ms; }
  void Advance(uint32_t ms) { _now += ms; }  // wraps like the real clock
  uint32_t Now() const noexcept { return _now; }

  // After each reading the clock moves on by `ms` (0: it stands still).
  void AdvancePerRead(uint32_t ms) { _perRead = ms; }
  // The next readings return these values first, in order; each one also sets the clock.
  void Queue(std::initializer_list<uint32_t> readings);

  // How many times `ClockMs` read this clock.
  uint64_t Reads() const noexcept { return _reads; }

 private:
  uint32_t Read();

  uint32_t _now;
  uint32_t _perRead = 0;
  std::deque<uint32_t> _queued;
  uint64_t _reads = 0;
};

}  // namespace bp::testing
