// Clock, random numbers, SinDeg and EndProgram.
#include "blockpuzzle/platform/system.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/system_clock.h"
#include "platform/testing/simulated_machine.h"

namespace bp {
namespace {

TEST(Clock, ScriptedReadingsWrapAt32Bits) {
  uint32_t now = 0xFFFFFFF0u;
  SetClockSource([&] { return now; });
  const Int before = ClockMs();
  EXPECT_EQ(before, -16);
  now += 20;  // past the wrap
  const Int after = ClockMs();
  EXPECT_EQ(after, 4);
  EXPECT_EQ(static_cast<uint32_t>(after) - static_cast<uint32_t>(before), 20u);
  SetClockSource(nullptr);
}

TEST(Clock, TheSystemClockAdvancesInMilliseconds) {
  SetClockSource(nullptr);
  const uint32_t start = static_cast<uint32_t>(ClockMs());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  uint32_t later = start;
  while (later == start && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    later = static_cast<uint32_t>(ClockMs());
  }
  ASSERT_NE(later, start) << "the clock did not move in 10 s";
  // Waiting about 50 ms moves it by about 50 (generous bounds for a loaded machine).
  const auto t0 = std::chrono::steady_clock::now();
  const uint32_t c0 = static_cast<uint32_t>(ClockMs());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint32_t c1 = static_cast<uint32_t>(ClockMs());
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_GE(c1 - c0, 49u);
  EXPECT_LE(c1 - c0, static_cast<uint32_t>(waited) + 2);
}

// The time a machine spends suspended is not counted: the boot-time and wall clocks that count
// it are simulated beside the monotonic one, so a reading of either would show here.
TEST(Clock, CountsTheTimeTheMachineRanNotTheTimeItWasSuspended) {
  SetClockSource(nullptr);
  SetSystemClock(nullptr);
  constexpr uint64_t kHour = 3'600'000;
  const struct {
    const char* name;
    uint64_t startMs, runBefore, suspended, runAfter;
  } cases[] = {
      {"a night suspended", kHour, 5, 8 * kHour, 11},
      {"a second suspended", 250, 0, 1'000, 16},
      {"no suspend", 7'000, 16, 0, 32},
      {"the reading wraps while the machine is suspended", (uint64_t{1} << 32) - 3, 2, kHour, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SimulatedMachine machine(c.startMs, 12 * kHour);  // suspended before, too
    const uint32_t before = static_cast<uint32_t>(ClockMs());
    EXPECT_EQ(before, static_cast<uint32_t>(c.startMs));
    machine.Run(c.runBefore);
    machine.Suspend(c.suspended);
    machine.Run(c.runAfter);
    EXPECT_EQ(static_cast<uint32_t>(ClockMs()) - before, c.runBefore + c.runAfter);
  }
}

// The real system's monotonic clock is the one read (on a machine that was never suspended the
// boot-time clock reads the same; the simulated machine above tells them apart).
TEST(Clock, ReadsTheSystemsMonotonicClock) {
  SetClockSource(nullptr);
  SetSystemClock(nullptr);
  const auto monotonicMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  };
  const uint32_t m0 = monotonicMs();
  const uint32_t c = static_cast<uint32_t>(ClockMs());
  const uint32_t m1 = monotonicMs();
  EXPECT_LE(c - m0, m1 - m0) << "clock " << c << " outside the monotonic clock's [" << m0 << ", "
                             << m1 << "]";
}

TEST(Random, TheSameSequenceEveryRunInsideTheRange) {
  ResetRandom();
  std::vector<Double> first;
  for (int i = 0; i < 1000; ++i) first.push_back(RandomRange(0, 8));
  ResetRandom();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(RandomRange(0, 8), first[i]) << i;

  const struct {
    Double lo, hi;
  } ranges[] = {{0, 1}, {-5, -2}, {3, 3.0000000000000004}, {-1e300, 1e300}, {10, 11}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(::testing::Message() << "[" << r.lo << ", " << r.hi << ")");
    for (int i = 0; i < 20000; ++i) {
      const Double v = RandomRange(r.lo, r.hi);
      ASSERT_TRUE(v >= r.lo && v < r.hi) << v;
    }
  }
  EXPECT_EQ(RandomRange(2, 2), 2);
}

TEST(Random, EveryIntegerBucketIsHitEvenly) {
  // What the board does with it: Int(RandomRange(0, 8)) picks one of eight colours.
  ResetRandom();
  int counts[8] = {};
  const int n = 80000;
  for (int i = 0; i < n; ++i) ++counts[static_cast<int>(RandomRange(0, 8))];
  for (int c : counts) EXPECT_NEAR(c, n / 8, n / 8 / 10);  // the sequence is fixed: no flakes
}

TEST(Math, SinDegTakesDegrees) {
  const struct {
    Double deg, sin;
  } cases[] = {{0, 0},    {30, 0.5}, {90, 1},     {180, 0},         {270, -1},
               {-90, -1}, {450, 1},  {-330, 0.5}, {3600090.0, 1.0}, {45, std::sqrt(0.5)}};
  for (const auto& c : cases) EXPECT_NEAR(SinDeg(c.deg), c.sin, 1e-12) << c.deg;
}

TEST(EndProgram, ExitsWithStatusZeroThroughTheSeam) {
  struct Exited {
    int status;
  };
  SetExitHandler([](int status) { throw Exited{status}; });
  try {
    EndProgram();
    ADD_FAILURE() << "EndProgram returned";
  } catch (const Exited& e) {
    EXPECT_EQ(e.status, 0);
  }
  SetExitHandler(nullptr);
#if GTEST_HAS_DEATH_TEST  // a child process: none in the browser build
  EXPECT_EXIT(EndProgram(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace bp
