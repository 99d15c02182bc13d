// Keyboard play through the loop's update step: the cursor, Enter and Space as clicks, the hand
// back to the pointer, what is drawn and what is announced.
#include "game/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blockpuzzle/platform/announce.h"
#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}

class KeyboardTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Heard().clear();
    SetAnnouncer([](const std::string& text) { Heard().push_back(text); });
    StartAndEnterLoop();
    PassAfter(0);
    Heard().clear();
  }
  void TearDown() override {
    SetAnnouncer(nullptr);
    GameTest::TearDown();
  }
  // The keys, pressed in one step, then the step.
  void Keys(std::initializer_list<Int> keys) {
    for (Int k : keys) input.PressKey(k);
    PassAfter(16);
  }
  static Int ColourAt(Int x, Int y) { return TBlock::GetBlock(x, y)->color; }
  static std::string Colour(Int x, Int y) {
    static const char* kNames[] = {"",        "red",  "green",  "blue",    "yellow",
                                   "magenta", "cyan", "orange", "sky blue"};
    return kNames[ColourAt(x, y)];
  }
};

TEST_F(KeyboardTest, ArrowsMoveTheCursorAsTheHoverAndStopAtTheEdges) {
  struct Case {
    std::vector<Int> keys;  // one step each
    Int column, row;
  };
  const Case cases[] = {
      {{kKeyRight}, 1, 11},  // from the top-left cell, where the cursor starts
      {{kKeyDown, kKeyDown, kKeyRight}, 1, 9},
      {{kKeyUp, kKeyLeft, kKeyLeft}, 0, 11},  // the top-left corner holds
      {{kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown,
        kKeyDown, kKeyDown, kKeyDown, kKeyDown},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keys.size() << " key steps");
    ResetKeyboard();
    for (Int k : c.keys) Keys({k});
    EXPECT_EQ(KeyboardCursor, 1);
    EXPECT_EQ(HoverX, c.column);
    EXPECT_EQ(HoverY, c.row);
    EXPECT_EQ(PointerOnBoard, 1);
  }
  // Several presses in one step all count.
  ResetKeyboard();
  input.PressKey(kKeyRight, 15);
  input.PressKey(kKeyDown, 3);
  PassAfter(16);
  EXPECT_EQ(HoverX, 11);
  EXPECT_EQ(HoverY, 8);
}

// The same cases as the clicks' (selection_test): Enter and Space are the click on the cursor's
// cell, and the selection rules are the mouse's.
TEST_F(KeyboardTest, EnterAndSpaceSelectClearAndSwapAsAClickDoes) {
  const Point cell = CellCentre(4, 7);
  input.MovePointer(cell.x, cell.y);
  PassAfter(16);
  Keys({kKeyEnter});  // the cursor starts on the hovered cell and selects it
  EXPECT_EQ(KeyboardCursor, 1);
  EXPECT_EQ(SelectedX, 4);
  EXPECT_EQ(SelectedY, 7);
  Keys({kKeySpace});  // the selected cell again: cleared
  EXPECT_EQ(SelectedX, -1);
  Keys({kKeySpace, kKeyEnter});  // two presses are one click, as two clicks in a step are
  EXPECT_EQ(SelectedX, 4);
  Keys({kKeyRight, kKeyUp});  // diagonal: moved
  Keys({kKeyEnter});
  EXPECT_EQ(SelectedX, 5);
  EXPECT_EQ(SelectedY, 8);
  Keys({kKeyDown});
  Keys({kKeyEnter});  // a side-by-side neighbour: the swap
  EXPECT_EQ(Replacing, 1);
  EXPECT_EQ(SwapFirst->x, 5);
  EXPECT_EQ(SwapFirst->y, 8);
  EXPECT_EQ(SwapSecond->x, 5);
  EXPECT_EQ(SwapSecond->y, 7);
  EXPECT_EQ(SelectedX, -1);
  Keys({kKeyUp});  // the cursor moves during the swap; its keys select nothing
  Keys({kKeyEnter});
  EXPECT_EQ(SelectedX, -1);
  EXPECT_EQ(HoverY, 8);
  for (int i = 0; i < 40; ++i) PassAfter(16);
  EXPECT_EQ(Replacing, 0);
  EXPECT_EQ(SwapFirst->rx, 0.0f);
}

TEST_F(KeyboardTest, APointerMoveOrClickTakesTheBoardBackAndDropsTheStepsKeys) {
  Keys({kKeyRight});
  ASSERT_EQ(KeyboardCursor, 1);
  PassAfter(16);  // the pointer lying still does not take it back
  EXPECT_EQ(KeyboardCursor, 1);
  EXPECT_EQ(HoverX, 1);

  const Point off{700, 500};
  input.MovePointer(off.x, off.y);
  PassAfter(16);
  EXPECT_EQ(KeyboardCursor, 0);
  EXPECT_EQ(PointerOnBoard, 0);
  EXPECT_EQ(HoverX, 0);

  // A click and Enter in one step: the click, on the pointer's cell.
  Keys({kKeyLeft});
  const Point cell = CellCentre(9, 2);
  input.ClickAt(cell.x, cell.y);
  Keys({kKeyEnter, kKeyRight});
  EXPECT_EQ(KeyboardCursor, 0);
  EXPECT_EQ(SelectedX, 9);
  EXPECT_EQ(SelectedY, 2);
  EXPECT_EQ(CursorX, 0) << "the keys of a click's step moved the cursor";

  // Back on the keyboard, the cursor starts on the pointer's cell.
  Keys({kKeyUp});
  EXPECT_EQ(HoverX, 9);
  EXPECT_EQ(HoverY, 3);
}

TEST_F(KeyboardTest, TheCursorIsDrawnOnlyOnceAKeyIsUsed) {
  const Point cell = CellCentre(2, 2);
  input.MovePointer(cell.x, cell.y);
  PassAfter(16);
  const std::vector<DrawCall> pointerFrame = driver->LastFrame();
  const auto rects = [](const std::vector<DrawCall>& frame) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : frame)
      if (c.kind == CallKind::DrawRect) out.push_back(c);
    return out;
  };
  ASSERT_EQ(rects(pointerFrame).size(), 145u) << "blocks and the highlight, nothing more";

  Keys({kKeyRight});
  const std::vector<DrawCall> frame = driver->LastFrame();
  const auto keyRects = rects(frame);
  ASSERT_EQ(keyRects.size(), 149u);
  // The highlight on the cursor's cell (3, 2), then the ring in the gap around it, solid white.
  const Float left = 32 + 34 * 3, top = 32 + 34 * 9;
  EXPECT_EQ(keyRects[144].a, left);
  EXPECT_EQ(keyRects[144].b, top);
  struct Box {
    Float x, y, w, h;
  };
  const Box ring[] = {{left - 2, top - 2, 36, 2},
                      {left - 2, top + 32, 36, 2},
                      {left - 2, top, 2, 32},
                      {left + 32, top, 2, 32}};
  for (size_t i = 0; i < 4; ++i) {
    const DrawCall& r = keyRects[145 + i];
    EXPECT_EQ(r.a, ring[i].x);
    EXPECT_EQ(r.b, ring[i].y);
    EXPECT_EQ(r.c, ring[i].w);
    EXPECT_EQ(r.d, ring[i].h);
    EXPECT_EQ(r.state.blend, BlendSolid);
    EXPECT_EQ(r.state.red + r.state.green + r.state.blue, 3 * 255);
  }
  // The panel is drawn in the highlight's state still.
  for (const DrawCall& c : frame) {
    if (c.kind != CallKind::DrawText) continue;
    EXPECT_EQ(c.state.blend, BlendAdditive);
    EXPECT_EQ(c.state.alpha255, 127);
  }
}

TEST_F(KeyboardTest, TheCellAndTheSelectionAreAnnouncedOnceAStepAndOnlyForKeys) {
  const Point cell = CellCentre(4, 7);
  input.ClickAt(cell.x, cell.y);  // mouse play says nothing
  PassAfter(16);
  input.MovePointer(700, 500);
  PassAfter(16);
  EXPECT_TRUE(Heard().empty());

  Keys({kKeyLeft, kKeyDown});  // from the top-left cell: one notice for the step
  Keys({kKeyLeft});            // at the edge: nothing moves, nothing is said
  Keys({kKeyEnter});
  Keys({kKeyRight});
  Keys({kKeyLeft});
  Keys({kKeySpace});
  Keys({kKeyEnter});
  Keys({kKeyDown});
  Keys({kKeyEnter});
  PassAfter(16);  // a step without keys says nothing
  const std::vector<std::string> expected = {
      "Column 1, row 11: " + Colour(0, 10),
      "Selected column 1, row 11: " + Colour(0, 10),
      "Column 2, row 11: " + Colour(1, 10),
      "Column 1, row 11: " + Colour(0, 10) + ", selected",
      "Selection cleared",
      "Selected column 1, row 11: " + Colour(0, 10),
      "Column 1, row 10: " + Colour(0, 9),
      "Swapping column 1, row 11: " + Colour(0, 10) + " with column 1, row 10: " + Colour(0, 9),
  };
  EXPECT_EQ(Heard(), expected);
}

TEST_F(KeyboardTest, AnnouncingWithoutASinkDoesNothingAndTheSinkGetsUtf8) {
  SetAnnouncer(nullptr);
  Keys({kKeyRight});
  Announce(u"nobody hears this");
  EXPECT_TRUE(Heard().empty());
  SetAnnouncer([](const std::string& text) { Heard().push_back(text); });
  Announce(u"Gr\u00fcn \u2192");
  Announce(u"");
  EXPECT_EQ(Heard(), std::vector<std::string>{"Gr\xc3\xbcn \xe2\x86\x92"});
}

TEST_F(KeyboardTest, EscapeStillEndsTheGameWithStatusZeroWhileTheCursorLeads) {
  Keys({kKeyRight});
  input.PressKey(kKeyEscape);
  try {
    PassAfter(16);
    FAIL() << "Escape did not end the program";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 0);
  }
}

}  // namespace
}  // namespace bp::testing
