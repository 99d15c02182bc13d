// Settling: the gravity step of a block, in 32-bit float arithmetic.
#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

// Steps blocks under gravity and compares their state with exact float values. The cases show the
// rule: an unsupported block adds 0.05 to cy, then cy to ny, and once ny passes a whole row it
// drops one row and ny restarts at 0. A block underneath or the bottom row stops the fall.
// UpdateAll steps the whole list, while Update steps one block, so tests pick whether neighbours
// move too.
class SettlingTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    EntityList = TList::Create();
  }
};

TEST_F(SettlingTest, BlockInAnEmptyColumnAcceleratesRowByRowAndRestsOnRowZero) {
  Ref<TBlock> b = TBlock::Create(3, 5, 1);
  // Step numbers (counted from 1) at which the block has dropped to row 4, 3, 2, 1, 0.
  const int dropsAt[] = {6, 9, 11, 13, 15};
  // Speed outlives a drop, so the gaps shrink. From rest ny runs 0.05, 0.15, 0.3, 0.5, 0.75, 1.05,
  // dropping on step 6; cy is then 0.3, so ny runs 0.35, 0.75, 1.2 and the next drop is on step 9.
  int next = 0;
  for (int step = 1; step <= 40; ++step) {
    const Int before = b->y;
    UpdateAll();
    if (b->y != before) {
      // Must abort rather than just report, since a sixth drop would read past the end of dropsAt.
      ASSERT_LT(next, 5) << "dropped too often, at step " << step;
      EXPECT_EQ(step, dropsAt[next]) << "drop to row " << b->y;
      EXPECT_EQ(b->y, before - 1) << "more than one row in a step";
      EXPECT_EQ(b->ny, 0.0f);
      ++next;
    }
  }
  EXPECT_EQ(next, 5);
  EXPECT_EQ(b->y, 0);
  EXPECT_EQ(b->ny, 0.0f);
  EXPECT_EQ(b->cy, 0.0f);
  EXPECT_EQ(b->Stay, 0);  // rows 0 never touch Stay
}

TEST_F(SettlingTest, OneStepFromAGivenState) {
  struct Case {
    const char* what;
    Int y;
    Float ny, cy;
    Int stay;
    bool blockBelow;
    Int y2;
    Float ny2, cy2;
    Int stay2;
  };
  const Case cases[] = {
      {"sinking past a whole row drops one, the rest is lost", 4, 0.96f, 0.05f, 0, false, 3, 0.0f,
       0.1f, 0},
      {"unsupported from rest", 4, 0.0f, 0.0f, 1, false, 4, 0.05f, 0.05f, 0},
      {"held by the block below", 4, 0.5f, 0.3f, 0, true, 4, 0.0f, 0.0f, 1},
      {"bottom row keeps Stay 0", 0, 0.0f, 0.7f, 0, false, 0, 0.0f, 0.0f, 0},
      {"bottom row keeps Stay 1", 0, 0.0f, 0.7f, 1, false, 0, 0.0f, 0.0f, 1},
      {"bottom row keeps what it had sunk", 0, 0.25f, 0.7f, 1, false, 0, 0.25f, 0.0f, 1},
      {"below the board counts as the bottom row", -2, 0.0f, 0.3f, 0, false, 0, 0.0f, 0.0f, 0},
      {"fast fall still drops one row only", 6, 0.5f, 3.0f, 0, false, 5, 0.0f, 3.05f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntityList = TList::Create();
    if (c.blockBelow) TBlock::Create(2, c.y - 1, 1);
    TBlock::Create(7, c.y - 1, 1);  // another column holds nothing
    Ref<TBlock> b = New<TBlock>();
    b->x = 2;
    b->y = c.y;
    b->ny = c.ny;
    b->cy = c.cy;
    b->Stay = c.stay;
    b->AddLast(EntityList);
    // Only this block is stepped, so the block below cannot move away before it is looked at.
    b->Update();
    EXPECT_EQ(b->y, c.y2);
    EXPECT_EQ(b->ny, c.ny2);
    EXPECT_EQ(b->cy, c.cy2);
    EXPECT_EQ(b->Stay, c.stay2);
    ReleaseEntityList();
  }
}

TEST_F(SettlingTest, UpperBlockSeesAGapInTheSameStepOnlyWhenItComesLaterInTheList) {
  // A lower block about to drop from row 2 and an upper block resting on it at row 3.
  for (bool upperFirst : {false, true}) {
    SCOPED_TRACE(upperFirst ? "upper block first in the list" : "lower block first");
    ResetGame();
    EntityList = TList::Create();
    Ref<TBlock> upper, lower;
    if (upperFirst) upper = TBlock::Create(0, 3, 1);
    lower = TBlock::Create(0, 2, 1);
    if (!upperFirst) upper = TBlock::Create(0, 3, 1);
    // With these values the first step gives cy 0.1 and ny 1.06, enough for the lower block to
    // drop at once.
    lower->ny = 0.96f;
    lower->cy = 0.05f;
    UpdateAll();
    ASSERT_EQ(lower->y, 1);
    EXPECT_EQ(upper->y, 3);
    // Going first, the upper block still finds row 2 occupied and is held; going second, it finds
    // the row empty and starts to sink.
    EXPECT_EQ(upper->cy, upperFirst ? 0.0f : 0.05f);
    EXPECT_EQ(upper->Stay, upperFirst ? 1 : 0);
    UpdateAll();
    EXPECT_EQ(upper->cy, upperFirst ? 0.05f : 0.1f);
  }
}

TEST_F(SettlingTest, FullBoardNeverMovesWhateverThePlayerDoes) {
  StartAndEnterLoop();
  std::vector<std::pair<Int, Int>> cells;
  for (const auto& b : Blocks()) cells.emplace_back(b->x, b->y);
  ASSERT_EQ(cells.size(), 144u);
  for (int pass = 0; pass < 200; ++pass) {
    const Point p = CellCentre(pass % 12, (pass / 12) % 12);
    // 12 is a multiple of 3, so the clicks land only where the first cell argument is 0, 3, 6 or
    // 9.
    if (pass % 3 == 0) input.ClickAt(p.x, p.y);
    PassAfter(16);
  }
  size_t i = 0;
  for (const auto& b : Blocks()) {
    EXPECT_EQ(std::make_pair(b->x, b->y), cells[i++]);
    EXPECT_EQ(b->ny, 0.0f);
    EXPECT_EQ(b->cy, 0.0f);
    EXPECT_EQ(b->Stay, b->y > 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace bp::testing
