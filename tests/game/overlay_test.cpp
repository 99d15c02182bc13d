// The grid, the hover highlight, the status panel and the frame counter, as drawn.
#include <gtest/gtest.h>

#include <set>

#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

class OverlayTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartAndEnterLoop();
    PassAfter(0);
  }
  // The six texts of the last frame, as drawn.
  std::vector<DrawCall> PanelTexts() {
    std::vector<DrawCall> texts;
    for (const DrawCall& c : driver->LastFrame())
      if (c.kind == CallKind::DrawText) texts.push_back(c);
    return texts;
  }
  String PanelLine(size_t i) {
    auto texts = PanelTexts();
    return i < texts.size() ? texts[i].text : u"(missing)";
  }
  static void ExpectOverlayState(const DrawState& s) {
    EXPECT_EQ(s.blend, BlendAdditive);
    EXPECT_EQ(s.alpha, 0.5f);
    EXPECT_EQ(s.alpha255, 127);
    EXPECT_EQ(s.red, 255);
    EXPECT_EQ(s.green, 255);
    EXPECT_EQ(s.blue, 255);
  }
};

TEST_F(OverlayTest, GridIsPairsOfLinesFillingTheGapsBetweenBlocks) {
  driver->Clear();
  DrawGrid();
  const auto lines = driver->CallsOf(CallKind::DrawLine);
  ASSERT_EQ(lines.size(), 52u);
  std::set<Float> verticals, horizontals;
  for (size_t k = 0; k < lines.size(); ++k) {
    const DrawCall& l = lines[k];
    SCOPED_TRACE(::testing::Message() << "line " << k);
    ExpectOverlayState(l.state);
    EXPECT_EQ(l.n, 1);
    const bool vertical = k < 26;
    const Float at = static_cast<Float>(34 * (k % 26 / 2)) + (k % 2 == 0 ? 31 : 30);
    if (vertical) {
      EXPECT_EQ(l.a, at);
      EXPECT_EQ(l.c, at);
      EXPECT_EQ(l.b, 31);
      EXPECT_EQ(l.d, 439);
      verticals.insert(at);
    } else {
      EXPECT_EQ(l.b, at);
      EXPECT_EQ(l.d, at);
      EXPECT_EQ(l.a, 31);
      EXPECT_EQ(l.c, 439);
      horizontals.insert(at);
    }
  }
  EXPECT_EQ(*verticals.begin(), 30);
  EXPECT_EQ(*std::next(verticals.begin()), 31);
  EXPECT_EQ(*verticals.rbegin(), 439);
  EXPECT_EQ(*std::next(verticals.rbegin()), 438);
  EXPECT_EQ(verticals, horizontals);
  // Each gap between resting blocks is covered: column x's block ends at 32 + 34x + 31.
  for (Int x = 0; x < 11; ++x) {
    EXPECT_TRUE(verticals.count(static_cast<Float>(32 + 34 * x + 32)));
    EXPECT_TRUE(verticals.count(static_cast<Float>(32 + 34 * x + 33)));
  }
}

TEST_F(OverlayTest, HoverHighlightCoversTheHoveredBlockOnlyOnTheBoard) {
  struct Case {
    Int px, py;
    bool drawn;
    Float left, top;
  };
  for (Case c :
       {Case{100, 100, true, 100, 100}, Case{32, 438, true, 32, 406}, Case{438, 32, true, 406, 32},
        Case{439, 100, false, 0, 0}, Case{100, 20, false, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "pointer at (" << c.px << ", " << c.py << ")");
    input.MovePointer(c.px, c.py);
    PassAfter(16);
    driver->Clear();
    DrawHoverHighlight();
    const auto& calls = driver->Calls();
    ASSERT_EQ(calls.size(), c.drawn ? 4u : 3u) << "blend, alpha, colour, then the square";
    EXPECT_EQ(calls[0].what, "blend");
    EXPECT_EQ(calls[1].what, "alpha");
    EXPECT_EQ(calls[2].what, "color");
    if (c.drawn) {
      EXPECT_EQ(calls[3].kind, CallKind::DrawRect);
      EXPECT_EQ(calls[3].a, c.left);
      EXPECT_EQ(calls[3].b, c.top);
      EXPECT_EQ(calls[3].c, 32);
      EXPECT_EQ(calls[3].d, 32);
      ExpectOverlayState(calls[3].state);
    }
  }
}

TEST_F(OverlayTest, PanelDrawsSixExactTextsInTheOverlayState) {
  input.MovePointer(100, 100);
  PassAfter(16);
  const auto texts = PanelTexts();
  ASSERT_EQ(texts.size(), 6u);
  // The scripted clock stands still: the step and the frame took 0 ms.
  const String expected[6] = {u"Released Block: 3,10",
                              u"Selected Block: 0,0",
                              u"Replacing?: 0,0",
                              u"Update: 0",
                              u"Render: 0",
                              u"FPS: 0"};
  const Float ys[6] = {35, 50, 65, 300, 315, 340};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ToUtf8(texts[i].text), ToUtf8(expected[i]));
    EXPECT_EQ(texts[i].a, 450);
    EXPECT_EQ(texts[i].b, ys[i]);
    ExpectOverlayState(texts[i].state);
  }
}

TEST_F(OverlayTest, PanelFollowsHoverSelectionAndSwapPhases) {
  const Point cell = CellCentre(4, 7);
  input.ClickAt(cell.x, cell.y);
  PassAfter(16);
  EXPECT_EQ(ToUtf8(PanelLine(0)), "Released Block: 5,8");
  EXPECT_EQ(ToUtf8(PanelLine(1)), "Selected Block: 5,8");
  const Point next = CellCentre(5, 7);
  input.ClickAt(next.x, next.y);
  PassAfter(16);
  EXPECT_EQ(ToUtf8(PanelLine(1)), "Selected Block: 0,0");
  EXPECT_EQ(ToUtf8(PanelLine(2)), "Replacing?: 1,1");
  PassAfter(16 * 17);  // E = 272: phase 2 and then 3 in this pass
  EXPECT_EQ(ToUtf8(PanelLine(2)), "Replacing?: 1,3");
  input.MovePointer(600, 300);
  PassAfter(16 * 15);  // E = 512: ended
  EXPECT_EQ(ToUtf8(PanelLine(2)), "Replacing?: 0,3");
  EXPECT_EQ(ToUtf8(PanelLine(0)), "Released Block: 1,1");
}

TEST_F(OverlayTest, TimingLinesShowTheLastStepAndTheDrawingOfTheFrame) {
  clock.AdvancePerRead(1);
  PassAfter(16);
  // A step reads the clock at its start, after UpdateAll and once before measuring; a frame
  // reads at its start, once per pulsing block (none), and at the end.
  EXPECT_GT(UpdateMs, 0);
  EXPECT_GT(RenderMs, 0);
  EXPECT_EQ(ToUtf8(PanelLine(3)), "Update: 2");  // start, StepTime, end
  EXPECT_EQ(ToUtf8(PanelLine(4)), "Render: 1");  // start, end
  clock.AdvancePerRead(0);
  const Int update = UpdateMs;
  PassAfter(5);  // no step: the figure stays
  EXPECT_EQ(UpdateMs, update);
}

TEST_F(OverlayTest, FramesTenMsApartSettleAt100PerSecond) {
  EXPECT_EQ(ToUtf8(PanelLine(5)), "FPS: 0");  // the first frame closes an empty window
  // The frames 10 ms, ..., 1000 ms after it are counted; the 101st, at 1010 ms, closes the window
  // and already shows the new figure: the frame is counted before the panel is drawn.
  for (int frame = 1; frame <= 350; ++frame) {
    PassAfter(10);
    ASSERT_EQ(ToUtf8(PanelLine(5)), frame < 101 ? "FPS: 0" : "FPS: 100") << "frame " << frame;
  }
  EXPECT_EQ(FramesPerSecond, 100);
  EXPECT_EQ(ToUtf8(PanelLine(5)), "FPS: 100");
}

TEST_F(OverlayTest, FrameCounterClosesAWindowOnlyAfterMoreThan1000Ms) {
  ResetFrameCounter();
  clock.Set(kStart);
  CountFrame();  // closes the empty window at start
  EXPECT_EQ(FrameWindowStart, static_cast<Int>(kStart));
  for (uint32_t t = 10; t <= 1000; t += 10) {
    clock.Set(kStart + t);
    CountFrame();
  }
  EXPECT_EQ(FrameCount, 100);
  EXPECT_EQ(FramesPerSecond, 0);
  clock.Set(kStart + 1001);
  CountFrame();
  EXPECT_EQ(FramesPerSecond, 100);
  EXPECT_EQ(FrameCount, 0);
  EXPECT_EQ(FrameWindowStart, static_cast<Int>(kStart + 1001));
}

}  // namespace
}  // namespace bp::testing
