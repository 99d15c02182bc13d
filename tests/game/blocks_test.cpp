// Blocks and the board: making and finding blocks, and where and how a block is drawn.
#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

// Starts each test from an empty board, so the counts and list positions the tests check come from
// their own blocks.
class BlockTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    OpenEmptyBoard();
  }
  // Draws `block` alone and returns its DrawRect call.
  DrawCall RenderOne(TBlock& block) {
    // Drops the calls recorded so far, so the count below covers this block alone.
    driver->Clear();
    block.Render();
    auto rects = driver->CallsOf(CallKind::DrawRect);
    // ASSERT_EQ returns without a value and cannot be used in a function that returns a DrawCall,
    // so an empty result falls back to a default one instead of indexing nothing.
    EXPECT_EQ(rects.size(), 1u);
    return rects.empty() ? DrawCall{} : rects[0];
  }
};

// The cases run in order on one board, and later ones depend on blocks made earlier. (3, 12) lands
// in row 11, so (3, 40), clamped to the same row, and (3, 11) are then refused as taken. Only rows
// above the board are clamped; a negative row or a column outside 0 to 11 is refused.
TEST_F(BlockTest, CreateRefusesCellsOffTheBoardAndTakenCellsAndClampsRowsAbove) {
  struct Case {
    Int x, y;
    bool made;
    Int row;  // where it lands when made
  };
  const Case cases[] = {
      {12, 0, false, 0}, {-1, 0, false, 0},
      {3, -1, false, 0}, {3, 12, true, 11},  // above the board: the top row
      {3, 40, false, 0},                     // clamped onto the block just made
      {3, 11, false, 0}, {0, 0, true, 0},
      {0, 0, false, 0},  {11, 11, true, 11},
  };
  Int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Create(" << c.x << ", " << c.y << ")");
    Ref<TBlock> b = TBlock::Create(c.x, c.y, 1);
    ASSERT_EQ(static_cast<bool>(b), c.made);
    if (c.made) {
      ++count;
      EXPECT_EQ(b->x, c.x);
      EXPECT_EQ(b->y, c.row);
      EXPECT_EQ(b->link->Value(), Ref<Object>(b));
      EXPECT_EQ(EntityList->Last(), Ref<Object>(b));
    }
    // Checked after refusals too, so a refused Create must leave nothing behind in the list.
    EXPECT_EQ(EntityList->Count(), count);
  }
}

TEST_F(BlockTest, NewBlockStartsAtRestAndGetBlockFindsTheFirstInListOrder) {
  Ref<TBlock> b = TBlock::Create(4, 7, 5);
  EXPECT_EQ(b->ny, 0.0f);
  EXPECT_EQ(b->cy, 0.0f);
  EXPECT_EQ(b->rx, 0.0f);
  EXPECT_EQ(b->ry, 0.0f);
  EXPECT_EQ(b->Stay, 0);
  EXPECT_EQ(b->color, 5);

  EXPECT_EQ(TBlock::GetBlock(4, 7), b);
  EXPECT_EQ(TBlock::GetBlock(-1, -1), nullptr);
  // The same numbers swapped, which would match if the column and row were mixed up.
  EXPECT_EQ(TBlock::GetBlock(7, 4), nullptr);

  // Two blocks can share a cell only through a change of y (settling); the first one wins.
  Ref<TBlock> later = TBlock::Create(4, 8, 2);
  // Moved here by hand because Create would refuse the taken cell (4, 7).
  later->y = 7;
  EXPECT_EQ(TBlock::GetBlock(4, 7), b);
}

TEST_F(BlockTest, PassesSkipElementsThatAreNotBlocks) {
  // Both odd elements stand before the block, so a pass has to get past them to reach it.
  EntityList->AddLast(TString::Create(u"not a block"));
  EntityList->AddLast(nullptr);
  Ref<TBlock> b = TBlock::Create(2, 3, 1);
  ASSERT_TRUE(b);
  EXPECT_EQ(TBlock::GetBlock(2, 3), b);
  UpdateAll();
  EXPECT_EQ(b->cy, 0.05f);  // updated once, unsupported
  driver->Clear();
  RenderAll();
  EXPECT_EQ(driver->CallsOf(CallKind::DrawRect).size(), 1u);
}

// The expected figures follow left = 32 + 34 * x + 32 * rx and top = 406 - 34 * y - 32 * ry + 32 *
// ny. For (4, 7) with rx 0.5 and ry -0.5, left is 32 + 136 + 16 = 184 and top is 406 - 238 + 16 =
// 184.
TEST_F(BlockTest, DrawnWith34PxPitchButOffsetsMove32PxPerCell) {
  struct Case {
    Int x, y;
    Float rx, ry, ny;
    Float left, top;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 32, 406},         {11, 11, 0, 0, 0, 406, 32},
      {11, 0, 0, 0, 0, 406, 406},       {5, 0, -1, 0, 0, 170, 406},  // 2 px right of column 4's 168
      {5, 0, 1, 0, 0, 234, 406},                                     // 2 px short of column 6's 236
      {4, 7, 0, 0, 0, 168, 168},        {4, 7, 0, 1, 0, 168, 136},   // ry counts upward
      {4, 7, 0, 0, 0.5f, 168, 184},                                  // sinking moves down
      {4, 7, 0.5f, -0.5f, 0, 184, 184},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block (" << c.x << ", " << c.y << ") rx " << c.rx
                                      << " ry " << c.ry << " ny " << c.ny);
    TBlock block;
    block.x = c.x;
    block.y = c.y;
    block.rx = c.rx;
    block.ry = c.ry;
    block.ny = c.ny;
    block.color = 1;
    DrawCall r = RenderOne(block);
    EXPECT_EQ(r.a, c.left);
    EXPECT_EQ(r.b, c.top);
    EXPECT_EQ(r.c, 32.0f);
    EXPECT_EQ(r.d, 32.0f);
  }
}

TEST_F(BlockTest, ColourTableAndOutOfRangeColourKeepsThePreviousColour) {
  struct Rgb {
    Int r, g, b;
  };
  // The empty entry at index 0 lets a colour number index the table directly; the loop starts at 1
  // and does not read it.
  const Rgb table[9] = {{},
                        {255, 0, 0},
                        {0, 255, 0},
                        {0, 0, 255},
                        {255, 255, 0},
                        {255, 0, 255},
                        {0, 255, 255},
                        {255, 148, 0},
                        {0, 148, 255}};
  TBlock block;
  for (Int color = 1; color <= 8; ++color) {
    block.color = color;
    DrawCall r = RenderOne(block);
    EXPECT_EQ(r.state.red, table[color].r) << "colour " << color;
    EXPECT_EQ(r.state.green, table[color].g) << "colour " << color;
    EXPECT_EQ(r.state.blue, table[color].b) << "colour " << color;
  }
  for (Int color : {0, 9, -1}) {
    SetColor(12, 34, 56);
    block.color = color;
    DrawCall r = RenderOne(block);
    EXPECT_EQ(r.state.red, 12) << "colour " << color;
    EXPECT_EQ(r.state.green, 34) << "colour " << color;
    EXPECT_EQ(r.state.blue, 56) << "colour " << color;
    // Equal state alone could also come from setting the same colour again, so this asks that no
    // colour call was made. The SetColor above is not counted, as RenderOne clears the record
    // before it draws.
    for (const DrawCall& c : driver->CallsOf(CallKind::State)) EXPECT_NE(c.what, "color");
  }
}

TEST_F(BlockTest, SelectedBlockPulsesWithA720MsPeriodOthersDrawOpaque) {
  Ref<TBlock> selected = TBlock::Create(4, 7, 1);
  Ref<TBlock> other = TBlock::Create(4, 8, 2);
  SelectedX = 4;
  SelectedY = 7;
  struct Case {
    uint32_t ms;
    Float alpha;
  };
  // A large reading too: every millisecond of it must count. The odd readings fall where the
  // sine is steepest, so the half degree of an odd millisecond moves alpha by about 0.002.
  for (uint32_t base : {0u, 720u * 2'000'000u}) {
    // The expected alpha is 0.75 + 0.25 * sin(ms / 2 degrees): 180 ms gives sin 90 and 1.0, 540 ms
    // gives sin 270 and 0.5. The large base, 1440000000, is a whole number of periods, so the same
    // values must come out; a 32-bit float that size moves in steps of 128 and would lose the
    // single milliseconds.
    for (Case c : {Case{0, 0.75f}, Case{180, 1.0f}, Case{540, 0.5f}, Case{360, 0.75f},
                   Case{1, 0.7521816f}, Case{361, 0.7478184f}}) {
      SCOPED_TRACE(::testing::Message() << "clock " << base + c.ms);
      clock.Set(base + c.ms);
      driver->Clear();
      RenderAll();
      auto rects = driver->CallsOf(CallKind::DrawRect);
      ASSERT_EQ(rects.size(), 2u);
      // The selected block was created first, so its rectangle comes first.
      EXPECT_NEAR(rects[0].state.alpha, c.alpha, 1e-6);
      EXPECT_EQ(rects[1].state.alpha, 1.0f);
      EXPECT_EQ(rects[1].state.alpha255, 255);
    }
  }
}

TEST_F(BlockTest, RenderAllSetsFullAlphaAndAlphaBlendBeforeTheBlocks) {
  TBlock::Create(0, 0, 1);
  // Blend and alpha start at values RenderAll must change, and are set before Clear so that the
  // recorded calls are its own.
  SetBlend(BlendAdditive);
  SetAlpha(0.25f);
  driver->Clear();
  RenderAll();
  const auto& calls = driver->Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].what, "alpha");
  EXPECT_EQ(calls[1].what, "blend");
  EXPECT_EQ(calls[1].state.blend, BlendAlpha);
  // The last call is checked rather than the third, which leaves room for other state calls, such
  // as the colour, before the rectangle.
  EXPECT_EQ(calls.back().kind, CallKind::DrawRect);
  EXPECT_EQ(calls.back().state.blend, BlendAlpha);
  EXPECT_EQ(calls.back().state.alpha, 1.0f);
}

}  // namespace
}  // namespace bp::testing
