// The game near the 32-bit wrap of its millisecond clock. The same scripted session (passes of
// uneven length, a stall, clicks that select, swap and pulse) is played once with the clock far
// from any wrap and once with the wrap falling inside it; every pass must then leave the same
// state and draw the same frame, timed relative to the start. A stall of several seconds across
// the wrap runs all the missed steps in one pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

constexpr uint64_t kWrap = uint64_t{1} << 32;
constexpr uint32_t kSessionMs = 12'000;
constexpr uint32_t kStallAt = 3'000;
constexpr uint32_t kStallMs = 6'000;

// Input of the session: at `at` ms from its start the pointer goes to (x, y), with a left click
// there when `click` is set.
struct Action {
  uint32_t at;
  Point to;
  bool click;
};
const Action kActions[] = {
    {0, CellCentre(2, 2), false},   {300, CellCentre(2, 2), true},    // selected: it pulses
    {1100, CellCentre(3, 2), true},                                   // a swap, 1100..1600
    {2000, CellCentre(6, 6), true}, {2400, {700, 300}, false},        // off the board
    {2900, CellCentre(6, 7), true},                                   // a swap into the stall
    {9500, CellCentre(6, 7), true}, {10500, CellCentre(6, 7), true},  // select, clear
};

// What one pass left behind, with every clock value relative to the session's start.
struct PassTrace {
  std::string state;            // the game state
  std::vector<DrawCall> calls;  // the frame as the recording driver saw it
};

std::string Hex(Float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%a", static_cast<double>(f));
  return buf;
}

std::string Describe(const DrawCall& c) {
  return std::to_string(static_cast<int>(c.kind)) + " (" + Hex(c.a) + " " + Hex(c.b) + " " +
         Hex(c.c) + " " + Hex(c.d) + ") " + std::to_string(c.n) + " '" + ToUtf8(c.text) + "' rgb " +
         std::to_string(c.state.red) + "," + std::to_string(c.state.green) + "," +
         std::to_string(c.state.blue) + " alpha " + Hex(c.state.alpha) + " blend " +
         std::to_string(c.state.blend);
}

// "" when the pass near the wrap left what the pass far from it left; else the first difference.
// Alpha is compared within float rounding when `pulse` is set, and not at all otherwise.
std::string Difference(const PassTrace& got, const PassTrace& want, bool pulse) {
  auto both = [](const std::string& g, const std::string& w) {
    return "near the wrap: " + g + "\nfar from it:   " + w;
  };
  if (got.state != want.state) return both(got.state, want.state);
  if (got.calls.size() != want.calls.size()) {
    return both(std::to_string(got.calls.size()) + " calls", std::to_string(want.calls.size()));
  }
  for (size_t i = 0; i < got.calls.size(); ++i) {
    const DrawCall& g = got.calls[i];
    const DrawCall& w = want.calls[i];
    const bool same = g.kind == w.kind && g.a == w.a && g.b == w.b && g.c == w.c && g.d == w.d &&
                      g.n == w.n && g.text == w.text && g.state.red == w.state.red &&
                      g.state.green == w.state.green && g.state.blue == w.state.blue &&
                      g.state.blend == w.state.blend &&
                      (!pulse || std::fabs(g.state.alpha - w.state.alpha) <= 1e-5f);
    if (!same) return "call " + std::to_string(i) + ": " + both(Describe(g), Describe(w));
  }
  return "";
}

class ClockWrapTest : public GameTest {
 protected:
  // A fresh game with the clock at `base`, up to the loop's entry.
  void Restart(uint32_t base) {
    CloseGraphics();
    ResetGame();
    ResetRandom();
    driver->Clear();
    clock.Set(base);
    clock.AdvancePerRead(0);
    StartAndEnterLoop();
  }

  std::vector<PassTrace> PlaySession(uint32_t base) {
    Restart(base);
    std::vector<PassTrace> traces;
    uint32_t lcg = 12345;
    uint32_t t = 0;
    size_t next = 0;
    bool stalled = false;
    while (t < kSessionMs) {
      for (; next < std::size(kActions) && kActions[next].at <= t; ++next) {
        if (kActions[next].click) {
          input.ClickAt(kActions[next].to.x, kActions[next].to.y);
        } else {
          input.MovePointer(kActions[next].to.x, kActions[next].to.y);
        }
      }
      lcg = lcg * 1103515245u + 12345u;
      uint32_t delta = 1 + (lcg >> 16) % 33;
      if (t >= kStallAt && !stalled) {
        delta = kStallMs;
        stalled = true;
      }
      driver->Clear();
      PassAfter(delta);
      t += delta;
      traces.push_back(Trace(base));
    }
    return traces;
  }

  PassTrace Trace(uint32_t base) const {
    auto rel = [base](Int reading) {
      return std::to_string(static_cast<uint32_t>(reading) - base);
    };
    PassTrace p;
    std::string& s = p.state;
    s = "sim " + rel(SimTime) + " step " + rel(StepTime) + " hover " + std::to_string(HoverX) +
        "," + std::to_string(HoverY) + "/" + std::to_string(PointerOnBoard) + " selected " +
        std::to_string(SelectedX) + "," + std::to_string(SelectedY) + " swap " +
        std::to_string(Replacing) + "," + std::to_string(SwapState) + " update " +
        std::to_string(UpdateMs) + " render " + std::to_string(RenderMs) + " frames " +
        std::to_string(FrameCount) + " fps " + std::to_string(FramesPerSecond) + " window " +
        rel(FrameWindowStart);
    if (SwapState != 0) s += " swap start " + rel(SwapStart);
    for (const auto& block : {SwapFirst, SwapSecond}) {
      if (block) s += " offsets " + Hex(block->rx) + "," + Hex(block->ry);
    }
    p.calls = driver->Calls();
    return p;
  }
};

// The pulse is a sine of the signed reading with a period of 720 ms: a reference start congruent
// to `base` modulo 720 shows the same phase at the same moment of the session.
uint32_t OrdinaryStartLike(uint32_t base) {
  constexpr int64_t kFar = 5'000'000;
  const int64_t signedReading = static_cast<int32_t>(base);
  return static_cast<uint32_t>(kFar + ((signedReading - kFar) % 720 + 720) % 720);
}

TEST_F(ClockWrapTest, ASessionAcrossTheWrapPlaysAsOneFarFromIt) {
  struct Case {
    const char* name;
    uint32_t base;
    bool comparePulse;  // false where the reading changes sign: 720 does not divide 2^32
  };
  const Case cases[] = {
      {"wrap while a block pulses", static_cast<uint32_t>(kWrap - 700), true},
      {"wrap during a swap", static_cast<uint32_t>(kWrap - 1420), true},
      {"wrap inside a stall", static_cast<uint32_t>(kWrap - 5020), true},
      {"wrap late in the session", static_cast<uint32_t>(kWrap - 10060), true},
      {"reading turns negative during a swap", (uint32_t{1} << 31) - 1420, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PassTrace> ordinary = PlaySession(OrdinaryStartLike(c.base));
    const std::vector<PassTrace> wrapped = PlaySession(c.base);
    ASSERT_EQ(wrapped.size(), ordinary.size());

    Int windows = 0;
    for (size_t k = 0; k < ordinary.size(); ++k) {
      ASSERT_EQ(Difference(wrapped[k], ordinary[k], c.comparePulse), "") << "pass " << k;
      if (ordinary[k].state.find(" frames 0 ") != std::string::npos) ++windows;
    }
    // The session is long enough to say something: frame windows closed, swaps ran and ended.
    EXPECT_GE(windows, 5);
    EXPECT_EQ(SwapState, 3);
    EXPECT_EQ(Replacing, 0);
  }
}

TEST_F(ClockWrapTest, AStallAcrossTheWrapRunsEveryMissedStepInOnePass) {
  for (uint32_t stall : {3'000u, 6'000u, 20'000u}) {
    SCOPED_TRACE(std::to_string(stall) + " ms stall");
    Restart(static_cast<uint32_t>(kWrap - stall / 2));
    PassAfter(0);
    input.ClickAt(CellCentre(4, 7).x, CellCentre(4, 7).y);
    PassAfter(16);
    input.ClickAt(CellCentre(5, 7).x, CellCentre(5, 7).y);
    PassAfter(16);
    PassAfter(16);
    ASSERT_EQ(Replacing, 1) << "no swap running before the stall";
    input.ClickAt(CellCentre(9, 9).x, CellCentre(9, 9).y);  // made during the stall

    const uint32_t before = static_cast<uint32_t>(SimTime);
    driver->Clear();
    clock.Advance(stall);
    const uint32_t now = clock.Now();
    RunPass();

    const uint32_t ran = static_cast<uint32_t>(SimTime) - before;
    EXPECT_EQ(ran, (now - before) / 16 * 16) << "steps missing from the pass";
    EXPECT_LT(now - static_cast<uint32_t>(SimTime), 16u);
    EXPECT_EQ(driver->CallsOf(CallKind::Flip).size(), 1u);
    EXPECT_EQ(driver->CallsOf(CallKind::Cls).size(), 1u);
    EXPECT_EQ(StepTime, static_cast<Int>(now));
    // The swap saw the whole stall in its first step of the pass, and ended two steps later.
    EXPECT_EQ(Replacing, 0);
    EXPECT_EQ(SwapState, 3);
    for (const auto& block : {SwapFirst, SwapSecond}) {
      ASSERT_TRUE(block);
      EXPECT_EQ(block->rx, 0.0f);
      EXPECT_EQ(block->ry, 0.0f);
    }
    const auto rects = driver->CallsOf(CallKind::DrawRect);
    ASSERT_GE(rects.size(), 144u);
    for (Int x : {4, 5}) {
      const DrawCall& r = rects[static_cast<size_t>(x * 12 + 7)];
      EXPECT_EQ(r.a, static_cast<Float>(32 + 34 * x));
      EXPECT_EQ(r.b, static_cast<Float>(406 - 34 * 7));
    }
    // The click of the stall went to the pass's first step, which the swap ignored; the
    // following steps had none.
    PassAfter(16);
    EXPECT_EQ(SelectedX, -1);
    EXPECT_EQ(SelectedY, -1);
  }
}

}  // namespace
}  // namespace bp::testing
