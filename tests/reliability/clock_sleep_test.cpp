// The game across a suspend of the machine, on the system clock with the machine's clocks
// simulated behind it: the first pass after waking runs the steps of the time the machine ran,
// and none of the time it was suspended, so its frame comes as fast as any other.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/simulated_machine.h"
#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

using ClockSleepTest = GameTest;

TEST_F(ClockSleepTest, TheFirstPassAfterWakingRunsOnlyTheStepsOfTimeRunning) {
  constexpr uint64_t kHour = 3'600'000;
  for (const uint64_t suspended : {uint64_t{20'000}, kHour, 10 * kHour}) {
    SCOPED_TRACE(std::to_string(suspended) + " ms suspended");
    CloseGraphics();
    ResetGame();
    SetClockSource(nullptr);  // the system clock, not the fixture's scripted one
    SimulatedMachine machine(kStart);
    StartAndEnterLoop();
    RunPass();
    machine.Run(40);
    RunPass();
    const uint32_t before = static_cast<uint32_t>(SimTime);

    machine.Run(10);
    machine.Suspend(suspended);
    machine.Run(30);
    driver->Clear();
    RunPass();

    // 8 ms left over before, 40 since: three steps, and the one frame of any pass.
    EXPECT_EQ(static_cast<uint32_t>(SimTime) - before, 48u);
    EXPECT_EQ(static_cast<uint32_t>(StepTime), kStart + 80);
    EXPECT_EQ(driver->CallsOf(CallKind::Flip).size(), 1u);
  }
}

}  // namespace
}  // namespace bp::testing
