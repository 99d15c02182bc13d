// Where in a step and a frame each clock reading and each input query falls. These are the
// details that a reordering of the loop would silently change.
#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

using OrderingTest = GameTest;

TEST_F(OrderingTest, StepTimeIsTheReadingTakenAfterUpdateAll) {
  StartAndEnterLoop();
  PassAfter(0);
  const uint32_t s = clock.Now() + 16;
  clock.Queue({s, s, s + 3});  // the pass's reading, the step's start, then StepTime
  RunPass();
  EXPECT_EQ(StepTime, static_cast<Int>(s + 3));
}

TEST_F(OrderingTest, TimingFiguresSpanExactlyTheirOwnWork) {
  StartAndEnterLoop();
  PassAfter(0);
  // One ms per reading: the step reads start, StepTime and its end (UpdateMs = 2); the frame
  // reads its start and then RenderMs's end, with no reading between (RenderMs = 1, nothing is
  // selected, so no block reads the clock for its pulse).
  clock.AdvancePerRead(1);
  PassAfter(16);
  clock.AdvancePerRead(0);
  EXPECT_EQ(UpdateMs, 2);
  EXPECT_EQ(RenderMs, 1);
}

TEST_F(OrderingTest, AClosingFrameStartsTheNextWindowFromAFreshReading) {
  clock.Set(kStart);
  clock.AdvancePerRead(1);
  CountFrame();
  clock.AdvancePerRead(0);
  EXPECT_EQ(FrameWindowStart, static_cast<Int>(kStart + 1));
  EXPECT_EQ(FrameCount, 0);
}

TEST_F(OrderingTest, TheFirstFrameClosesTheEmptyWindowAlsoAtReadingsAbove2To31) {
  clock.Set(0x80000010u);
  CountFrame();
  EXPECT_EQ(FrameCount, 0);
  EXPECT_EQ(FramesPerSecond, 0);
  EXPECT_EQ(FrameWindowStart, static_cast<Int>(0x80000010u));
}

TEST_F(OrderingTest, EscapeInTheFirstOfSeveralStepsEndsBeforeTheOthersRun) {
  StartAndEnterLoop();
  PassAfter(0);
  const Int before = SimTime;
  input.PressKey(kKeyEscape);
  try {
    PassAfter(48);
    FAIL() << "Escape did not end the program";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(SimTime, before + 16);
}

TEST_F(OrderingTest, DuringASwapThePanelShowsTheRawHoverOffTheBoard) {
  StartAndEnterLoop();
  PassAfter(0);
  Point p = CellCentre(4, 7);
  input.ClickAt(p.x, p.y);
  PassAfter(16);
  p = CellCentre(5, 7);
  input.ClickAt(p.x, p.y);
  PassAfter(16);
  input.MovePointer(-40, 500);
  PassAfter(16);
  String first;
  for (const auto& c : driver->LastFrame()) {
    if (c.kind == CallKind::DrawText) {
      first = c.text;
      break;
    }
  }
  EXPECT_EQ(first, u"Released Block: -1,-1");
  EXPECT_EQ(HoverX, -2);
}

TEST_F(OrderingTest, AClickOffTheBoardIsUsedUpNotCarriedToTheNextStep) {
  StartAndEnterLoop();
  PassAfter(0);
  input.MovePointer(600, 500);
  input.Click();
  PassAfter(16);
  const Point p = CellCentre(4, 7);
  input.MovePointer(p.x, p.y);
  PassAfter(16);
  EXPECT_EQ(SelectedX, -1);
  EXPECT_EQ(SelectedY, -1);
}

}  // namespace
}  // namespace bp::testing
