/*
 * Answers clock readings from the object's own state: queued values come first, each also becoming
 * the current time, and once the queue is empty a reading returns the current time and then
 * advances it.
 */
#include "platform/testing/scripted_clock.h"

#include "blockpuzzle/platform/system.h"

namespace bp::testing {

ScriptedClock::ScriptedClock(uint32_t start) : _now(start) {
  // The callback holds `this`, so the destructor has to take it out before the object is gone.
  SetClockSource([this] { return Read(); });
}

ScriptedClock::~ScriptedClock() { SetClockSource(nullptr); }

void ScriptedClock::Queue(std::initializer_list<uint32_t> readings) {
  _queued.insert(_queued.end(), readings.begin(), readings.end());
}

uint32_t ScriptedClock::Read() {
  ++_reads;
  if (!_queued.empty()) {
    _now = _queued.front();
    _queued.pop_front();
    return _now;
  }
  const uint32_t reading = _now;
  _now += _perRead;
  return reading;
}

}  // namespace bp::testing
