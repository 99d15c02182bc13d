// Selection and the swap animation, driven through the loop's update step.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

class SelectionTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartAndEnterLoop();
    now = kStart;
  }
  // One update step at `now + ms` with a click on (column, row).
  void ClickCell(Int column, Int row, uint32_t ms = 16) {
    const Point p = CellCentre(column, row);
    input.ClickAt(p.x, p.y);
    StepAt(now += ms);
  }
  // A fresh game, up to the loop's entry, with the clock at `base`.
  void RestartAt(uint32_t base) {
    CloseGraphics();
    ResetGame();
    ResetRandom();
    driver->Clear();
    clock.Set(base);
    StartAndEnterLoop();
    now = base;
  }
  // One update step at `now + ms` with no click.
  void Step(uint32_t ms = 16) { StepAt(now += ms); }

  uint32_t now = 0;
};

TEST_F(SelectionTest, ClicksSelectClearMoveOrBeginASwap) {
  struct Case {
    Int column, row;
    bool swaps;
    Int selectedX, selectedY;  // after the click
  };
  const Case cases[] = {
      {4, 7, false, -1, -1},  // the selected cell: cleared
      {5, 8, false, 5, 8},    // diagonal: moved
      {6, 7, false, 6, 7},    // two cells away: moved
      {0, 0, false, 0, 0},   {5, 7, true, -1, -1}, {3, 7, true, -1, -1},
      {4, 8, true, -1, -1},  {4, 6, true, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "(4, 7) selected, click on (" << c.column << ", " << c.row << ")");
    ResetSelection();
    // Offsets no step of the game writes outside a swap: a write in the click's step, even of
    // t = 0, shows.
    for (const auto& b : Blocks()) b->rx = b->ry = 0.25f;
    ClickCell(4, 7);
    ASSERT_EQ(SelectedX, 4);
    ASSERT_EQ(SelectedY, 7);
    ClickCell(c.column, c.row);
    EXPECT_EQ(SelectedX, c.selectedX);
    EXPECT_EQ(SelectedY, c.selectedY);
    EXPECT_EQ(Replacing, c.swaps ? 1 : 0);
    EXPECT_EQ(SwapState, c.swaps ? 1 : 0);
    if (c.swaps) {
      EXPECT_EQ(SwapStart, static_cast<Int>(now));
      EXPECT_EQ(SwapFirst, TBlock::GetBlock(4, 7));
      EXPECT_EQ(SwapSecond, TBlock::GetBlock(c.column, c.row));
      for (const auto& block : {SwapFirst, SwapSecond}) {
        EXPECT_EQ(block->rx, 0.25f) << "offsets written in the step that began the swap";
        EXPECT_EQ(block->ry, 0.25f) << "offsets written in the step that began the swap";
      }
    }
  }
}

TEST_F(SelectionTest, NothingSelectedAClickSelectsAndNeverSwaps) {
  ClickCell(4, 7);
  EXPECT_EQ(SelectedX, 4);
  EXPECT_EQ(SelectedY, 7);
  ClickCell(4, 7);
  EXPECT_EQ(SelectedX, -1);
  ClickCell(0, 0);  // (-1, -1) is no neighbour of (0, 0)
  EXPECT_EQ(Replacing, 0);
  EXPECT_EQ(SelectedX, 0);
  EXPECT_EQ(SelectedY, 0);
}

TEST_F(SelectionTest, SwapOffsetsFollowTheStepClockThroughTheThreePhases) {
  // Readings as large as the real clock's: a float holds every whole ms only below 2^24, and a
  // reading near 2^31 is a float to the nearest 128 ms. From 2^31 - 256 the swap also runs across
  // the point where the reading, as an Int, turns negative; from 2^32 - 256 across the wrap.
  for (uint32_t base : {uint32_t{kStart}, (uint32_t{1} << 31) - 256, 0xFFFFFFFFu - 255}) {
    SCOPED_TRACE(::testing::Message() << "clock from " << base);
    RestartAt(base);
    ClickCell(4, 7);
    ClickCell(5, 7, 0);
    const uint32_t t0 = now;
    Ref<TBlock> a = TBlock::GetBlock(4, 7);
    Ref<TBlock> b = TBlock::GetBlock(5, 7);
    struct Case {
      uint32_t e;
      double t;  // offset of a along x; b moves the other way
      Int state, replacing;
    };
    const Case cases[] = {
        {125, 0.5, 1, 1},   {250, 1.0, 1, 1}, {256, 1.024, 2, 1},
        {272, 1.024, 3, 1},  // the held step moves nothing
        {288, 0.848, 3, 1}, {500, 0.0, 3, 1}, {501, 0.0, 3, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "E = " << c.e);
      StepAt(t0 + c.e);
      EXPECT_FLOAT_EQ(a->rx, static_cast<Float>(c.t));
      EXPECT_FLOAT_EQ(b->rx, static_cast<Float>(-c.t));
      EXPECT_EQ(a->ry, 0.0f);
      EXPECT_EQ(b->ry, 0.0f);
      EXPECT_EQ(SwapState, c.state);
      EXPECT_EQ(Replacing, c.replacing);
    }
    // Both blocks keep their cells and colours: the board is as it was.
    EXPECT_EQ(TBlock::GetBlock(4, 7), a);
    EXPECT_EQ(TBlock::GetBlock(5, 7), b);
    EXPECT_EQ(SelectedX, -1);
  }
}

TEST_F(SelectionTest, VerticalSwapMovesAlongYAndEndsWithEveryOffsetZero) {
  ClickCell(4, 7);
  ClickCell(4, 8, 0);
  const uint32_t t0 = now;
  Ref<TBlock> a = TBlock::GetBlock(4, 7);
  Ref<TBlock> b = TBlock::GetBlock(4, 8);
  StepAt(t0 + 125);
  EXPECT_EQ(a->ry, 0.5f);  // up, toward (4, 8)
  EXPECT_EQ(b->ry, -0.5f);
  EXPECT_EQ(a->rx, 0.0f);
  // With steps 16 ms apart the last phase-3 step writes a t below 0 and then clears it.
  for (uint32_t e = 141; e <= 525; e += 16) StepAt(t0 + e);
  EXPECT_EQ(Replacing, 0);
  for (const auto& block : {a, b}) {
    EXPECT_EQ(block->rx, 0.0f);
    EXPECT_EQ(block->ry, 0.0f);
    EXPECT_FALSE(std::signbit(block->rx) || std::signbit(block->ry));
  }
}

TEST_F(SelectionTest, HeldPhaseLastsOneStepEvenWhenStepsShareAClockReading) {
  ClickCell(4, 7);
  ClickCell(3, 7, 0);
  const uint32_t t0 = now;
  Ref<TBlock> a = TBlock::GetBlock(4, 7);
  StepAt(t0 + 256);
  EXPECT_EQ(SwapState, 2);
  UpdateStep();  // same reading
  EXPECT_EQ(SwapState, 3);
  EXPECT_FLOAT_EQ(a->rx, -1.024f);
  UpdateStep();
  EXPECT_FLOAT_EQ(a->rx, -0.976f);
}

TEST_F(SelectionTest, ClicksDuringASwapDoNothingAndTheSelectionStaysEmpty) {
  ClickCell(4, 7);
  ClickCell(5, 7, 0);
  const uint32_t t0 = now;
  for (uint32_t e = 16; e <= 512; e += 16) {
    const Point p = CellCentre(static_cast<Int>(e / 16) % 12, 3);
    input.ClickAt(p.x, p.y);
    StepAt(t0 + e);
    EXPECT_EQ(SelectedX, -1) << "E = " << e;
  }
  EXPECT_EQ(Replacing, 0);
  EXPECT_EQ(SelectedX, -1);
  now = t0 + 512;
  ClickCell(2, 2);
  EXPECT_EQ(SelectedX, 2);
}

TEST_F(SelectionTest, OffTheBoardHoverReadsZeroUnlessASwapRuns) {
  input.MovePointer(600, 500);
  input.Click();
  Step();
  EXPECT_EQ(HoverX, 0);
  EXPECT_EQ(HoverY, 0);
  EXPECT_EQ(SelectedX, -1) << "a click off the board selected a cell";

  ClickCell(4, 7);
  ClickCell(5, 7, 0);
  input.MovePointer(600, 500);
  Step();
  EXPECT_EQ(HoverX, (600 - 32) / 34);
  EXPECT_EQ(HoverY, 12 - (500 - 32) / 34 - 1);
}

}  // namespace
}  // namespace bp::testing
