// Windows' clock of the time the program could run (platform/gl/awake_clock.h), under Wine: the
// unbiased interrupt time where Windows has its precise form, else the core's performance
// counter.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <time.h>
#include <windows.h>

#include <cstdint>
#include <initializer_list>

#include "blockpuzzle/platform/system.h"
#include "platform/gl/awake_clock.h"
#include "platform/system_clock.h"

namespace bp {
namespace {

// A simulated Windows: its unbiased interrupt time stands still while the machine sleeps (its
// interrupt time and performance counter would go on).
unsigned long long g_unbiased = 0;  // 100-ns units
void __stdcall SimulatedQuery(unsigned long long* time) { *time = g_unbiased; }

class WindowsAwakeClock : public ::testing::Test {
 protected:
  void SetUp() override { SetClockSource(nullptr); }
  void TearDown() override {
    SetUnbiasedTimeQuery(nullptr);
    SetSystemClock(nullptr);
  }
};

TEST_F(WindowsAwakeClock, ReadsTheUnbiasedInterruptTimeInWholeMilliseconds) {
  SetUnbiasedTimeQuery(SimulatedQuery);
  UseAwakeClock();
  constexpr unsigned long long kMs = 10'000;
  const struct {
    unsigned long long unbiased;
    uint32_t ms;
  } cases[] = {
      {0, 0},
      {kMs - 1, 0},
      {kMs, 1},
      {123'456 * kMs + 9'999, 123'456},
      {((1ull << 32) + 5) * kMs, 5},  // wrapping at 32 bits
  };
  for (const auto& c : cases) {
    g_unbiased = c.unbiased;
    EXPECT_EQ(static_cast<uint32_t>(ClockMs()), c.ms) << c.unbiased;
  }
}

// The system's own: the clock read is the system's precise unbiased interrupt time where it has
// one (Windows 10 and later) and the performance counter (the C runtime's monotonic clock) where
// not (older Windows, Wine 8).
TEST_F(WindowsAwakeClock, ReadsTheSystemsClock) {
  UseAwakeClock();
  UnbiasedTimeQuery precise = nullptr;
  for (const wchar_t* dll : {L"kernel32.dll", L"kernelbase.dll"}) {
    if (const HMODULE module = GetModuleHandleW(dll); module && !precise) {
      precise = reinterpret_cast<UnbiasedTimeQuery>(reinterpret_cast<void (*)()>(
          GetProcAddress(module, "QueryUnbiasedInterruptTimePrecise")));
    }
  }
  const auto systemMs = [precise]() -> uint32_t {
    if (precise) {
      unsigned long long t = 0;
      precise(&t);
      return static_cast<uint32_t>(t / 10'000);
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u);
  };
  const uint32_t s0 = systemMs();
  const uint32_t c = static_cast<uint32_t>(ClockMs());
  const uint32_t s1 = systemMs();
  EXPECT_LE(c - s0, s1 - s0) << (precise ? "unbiased interrupt time " : "performance counter ")
                             << "[" << s0 << ", " << s1 << "], clock " << c;
}

}  // namespace
}  // namespace bp
