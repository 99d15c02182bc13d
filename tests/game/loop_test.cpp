// The game loop: start-up and the board fill, fixed steps per pass, the pointer, Escape.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "blockpuzzle/platform/raise.h"
#include "tests/game/game_fixture.h"

namespace bp::testing {
namespace {

using LoopTest = GameTest;

std::vector<Int> BoardColours() {
  std::vector<Int> colours;
  for (const ObjectRef& e : *EntityList) colours.push_back(e.As<TBlock>()->color);
  return colours;
}

TEST_F(LoopTest, StartUpOpensTheWindowAndFillsTheBoardColumnMajorFrom169Draws) {
  StartWithRecorder();
  const auto& opened = driver->LastOpened();
  EXPECT_EQ(opened.width, 800);
  EXPECT_EQ(opened.height, 600);
  EXPECT_EQ(opened.depth, 0);
  EXPECT_EQ(opened.hertz, 0);
  EXPECT_EQ(opened.flags, GraphicsBackBuffer);  // the driver's default flags
  EXPECT_TRUE(CurrentGraphics());

  const auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 144u);
  ASSERT_EQ(EntityList->Count(), 144);
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i]->x, static_cast<Int>(i / 12));
    EXPECT_EQ(blocks[i]->y, static_cast<Int>(i % 12));
  }

  // Replay the generator: one draw per attempt, refused attempts included.
  ResetRandom();
  size_t next = 0;
  for (Int i = 0; i <= 12; ++i) {
    for (Int j = 0; j <= 12; ++j) {
      const Int colour = static_cast<Int>(RandomRange(1.0, 9.0));
      ASSERT_GE(colour, 1);
      ASSERT_LE(colour, 8);
      if (i < 12 && j < 12) {
        EXPECT_EQ(blocks[next++]->color, colour) << "cell " << i << "," << j;
      }
    }
  }
}

// The program's modules run first, the driver it chose is asked for only then (a module makes
// it), and the window opens before the board is made.
TEST_F(LoopTest, StartUpRunsTheProgramsModulesBeforeAskingForItsDriver) {
  std::string order;
  StartGame([&] { order += EntityList ? "modules after the board;" : "modules;"; },
            [&] {
              order += CurrentGraphics() ? "driver after the window;" : "driver;";
              return Ref<TGraphicsDriver>(RecordingDriver());
            },
            GraphicsBackBuffer);
  EXPECT_EQ(order, "modules;driver;");
  EXPECT_EQ(driver->LastOpened().flags, GraphicsBackBuffer);
  EXPECT_EQ(EntityList->Count(), 144);
}

TEST_F(LoopTest, TwoStartUpsDrawTheSameBoard) {
  StartAndEnterLoop();
  PassAfter(1);
  const std::vector<Int> first = BoardColours();
  const auto firstFrame = driver->CallsOf(CallKind::DrawRect);
  std::set<Int> distinct(first.begin(), first.end());
  EXPECT_EQ(distinct.size(), 8u) << "a board of 144 blocks shows all eight colours";

  CloseGraphics();
  ResetGame();
  ResetRandom();
  driver->Clear();
  StartAndEnterLoop();
  PassAfter(1);
  EXPECT_EQ(BoardColours(), first);
  const auto secondFrame = driver->CallsOf(CallKind::DrawRect);
  ASSERT_EQ(secondFrame.size(), firstFrame.size());
  for (size_t i = 0; i < firstFrame.size(); ++i) {
    EXPECT_EQ(secondFrame[i].a, firstFrame[i].a);
    EXPECT_EQ(secondFrame[i].b, firstFrame[i].b);
    EXPECT_EQ(secondFrame[i].state.red, firstFrame[i].state.red);
    EXPECT_EQ(secondFrame[i].state.green, firstFrame[i].state.green);
    EXPECT_EQ(secondFrame[i].state.blue, firstFrame[i].state.blue);
  }
}

// Deal 0 is the board above; another deal gives another board, the same on every start, and
// every deal leaves the generator where deal 0 does.
TEST_F(LoopTest, EachDealHasItsOwnBoardAndDealZeroIsTheGamesOwn) {
  auto dealt = [&](Int deal) {
    CloseGraphics();
    ResetGame();
    ResetRandom();
    StartGame(
        NoModules, [] { return Ref<TGraphicsDriver>(RecordingDriver()); }, GraphicsBackBuffer,
        deal);
    EXPECT_EQ(EntityList->Count(), 144);
    return std::make_pair(BoardColours(), RandomBits());
  };
  StartWithRecorder();
  const std::vector<Int> own = BoardColours();
  const uint64_t after = RandomBits();
  EXPECT_EQ(dealt(0), std::make_pair(own, after));
  std::set<std::vector<Int>> boards{own};
  for (Int deal : {1, 2, 3, -1, 0x7FFFFFFF}) {
    SCOPED_TRACE(::testing::Message() << "deal " << deal);
    const auto [colours, next] = dealt(deal);
    EXPECT_EQ(next, after);
    EXPECT_EQ(dealt(deal).first, colours) << "a deal is the same board every time";
    EXPECT_TRUE(boards.insert(colours).second) << "the deal repeats another's board";
    size_t same = 0;
    for (size_t i = 0; i < colours.size(); ++i) same += colours[i] == own[i] ? 1 : 0;
    EXPECT_LT(same, 40u) << "a new board, not the old one with a few blocks changed";
    std::set<Int> distinct(colours.begin(), colours.end());
    EXPECT_EQ(distinct.size(), 8u);
    EXPECT_GE(*distinct.begin(), 1);
    EXPECT_LE(*distinct.rbegin(), 8);
  }
}

TEST_F(LoopTest, NoWindowRaisesWhyAndMakesNoBoard) {
  driver->FailWith(u"no display");
  try {
    StartWithRecorder();
    FAIL() << "start-up went on without a window";
  } catch (const Raised& r) {
    EXPECT_NE(r.Text().find(u"no display"), String::npos) << r.what();
  }
  EXPECT_FALSE(EntityList);
  EXPECT_FALSE(CurrentGraphics());

  try {
    StartGame(
        NoModules, [] { return Ref<TGraphicsDriver>(); }, GraphicsBackBuffer);
    FAIL() << "start-up went on without a driver";
  } catch (const Raised& r) {
    EXPECT_FALSE(r.Text().empty());
  }
}

// A block off the board that counts the update steps it takes part in: UpdateAll runs once in
// every step.
struct StepCounter : TBlock {
  Int Update() override {
    ++steps;
    return TBlock::Update();
  }
  Int steps = 0;
};

// Up to 250 ms of lead a pass runs every due step; beyond it, 15 steps (240 ms), and the rest of
// the lead is dropped in whole steps, so SimTime still ends where the clock is and the next
// ordinary pass runs its one step. The start of the clock is set near the wrap for some cases.
TEST_F(LoopTest, StepsPerPassFollowTheClockUpToTheCatchUpBoundAndEveryPassDrawsOneFrame) {
  struct Case {
    uint32_t start;
    uint32_t elapsed;
    Int steps;
  };
  constexpr uint32_t kNearWrap = 0xFFFFFF00u;
  for (Case c : {Case{kStart, 15, 0}, Case{kStart, 16, 1}, Case{kStart, 31, 1}, Case{kStart, 48, 3},
                 Case{kStart, 16 * 15 + 15, 15},              // 255 ms: all of it
                 Case{kStart, 16 * 16, 15},                   // 256 ms: one dropped
                 Case{kStart, 16 * 250 + 5, 15},              // a stall of four seconds
                 Case{kStart, 10 * 60 * 1000 + 7, 15},        // a jump of 10 min
                 Case{kStart, 60 * 60 * 1000 + 9, 15},        // a jump of 1 h
                 Case{kNearWrap, 48, 3},                      // across the wrap
                 Case{kNearWrap, 60 * 60 * 1000 + 9, 15}}) {  // 1 h across the wrap
    SCOPED_TRACE(::testing::Message() << c.elapsed << " ms elapsed from " << c.start);
    ResetGame();
    CloseGraphics();
    clock.Set(c.start);
    StartWithRecorder();
    auto counter = New<StepCounter>();
    counter->x = 20;
    counter->AddLast(EntityList);
    EnterLoop();
    PassAfter(0);  // the first pass: SimTime starts 16 ms behind
    const Int simTime = SimTime;
    ASSERT_EQ(simTime, static_cast<Int>(clock.Now()));
    driver->Clear();
    counter->steps = 0;
    PassAfter(c.elapsed);
    EXPECT_EQ(counter->steps, c.steps) << "steps run in the pass";
    EXPECT_EQ(static_cast<uint32_t>(SimTime) - static_cast<uint32_t>(simTime), c.elapsed / 16 * 16)
        << "SimTime keeps the phase of its steps and ends within a step of the clock";
    EXPECT_EQ(driver->CallsOf(CallKind::Flip).size(), 1u);
    EXPECT_EQ(driver->CallsOf(CallKind::Cls).size(), 1u);

    counter->steps = 0;
    PassAfter(16);
    EXPECT_EQ(counter->steps, 1) << "the next ordinary pass carries nothing of the jump";
  }
}

// Input waiting through a jump is taken by the first step of the pass after it, as in any pass.
TEST_F(LoopTest, AClickMadeBeforeAClockJumpIsTakenByThePassAfterIt) {
  StartAndEnterLoop();
  PassAfter(0);
  const Point cell = CellCentre(3, 9);
  input.MovePointer(cell.x, cell.y);
  input.Click();
  PassAfter(60 * 60 * 1000);
  EXPECT_EQ(SelectedX, 3);
  EXPECT_EQ(SelectedY, 9);
}

TEST_F(LoopTest, APassWithoutStepsLeavesInputForTheNextStepAndTheFirstStepTakesItAll) {
  StartAndEnterLoop();
  PassAfter(0);
  const Point cell = CellCentre(4, 7);
  input.MovePointer(cell.x, cell.y);
  input.Click(2);  // two presses count as one click: a select, not a select and a clear
  PassAfter(15);
  EXPECT_EQ(HoverX, 0);
  EXPECT_EQ(SelectedX, -1);
  PassAfter(1 + 32);  // three steps in this pass
  EXPECT_EQ(HoverX, 4);
  EXPECT_EQ(HoverY, 7);
  EXPECT_EQ(SelectedX, 4);
  EXPECT_EQ(SelectedY, 7);
}

TEST_F(LoopTest, APassWaitsWhileTheClockStillReadsSimTime) {
  StartAndEnterLoop();
  PassAfter(0);
  const uint32_t at = clock.Now();
  clock.Queue({at, at, at, at + 16});
  const uint64_t reads = clock.Reads();
  RunPass();
  EXPECT_GE(clock.Reads() - reads, 4u);
  EXPECT_EQ(SimTime, static_cast<Int>(at + 16));
}

TEST_F(LoopTest, StepsCountAcrossAWrapOfTheClock) {
  clock.Set(0xFFFFFFF0u);
  StartAndEnterLoop();
  PassAfter(0);
  EXPECT_EQ(SimTime, static_cast<Int>(0xFFFFFFF0u));
  PassAfter(48);  // the clock now reads 32
  EXPECT_EQ(SimTime, 32);
}

TEST_F(LoopTest, HoveredCellAndPointerOnBoardAtTheBoardsEdges) {
  struct Case {
    Int px, py;
    Int column, row, onBoard;
  };
  const Case cases[] = {
      {32, 32, 0, 11, 1},   {438, 438, 11, 0, 1}, {438, 32, 11, 11, 1}, {32, 438, 0, 0, 1},
      {100, 100, 2, 9, 1},  {65, 65, 0, 11, 1},   {66, 66, 1, 10, 1},   {31, 200, 0, 0, 0},
      {439, 200, 0, 0, 0},  {200, 31, 0, 0, 0},   {200, 439, 0, 0, 0},  {0, 0, 0, 0, 0},
      {-500, 900, 0, 0, 0},
  };
  StartAndEnterLoop();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pointer at (" << c.px << ", " << c.py << ")");
    input.MovePointer(c.px, c.py);
    PassAfter(16);
    EXPECT_EQ(HoverX, c.column);
    EXPECT_EQ(HoverY, c.row);
    EXPECT_EQ(PointerOnBoard, c.onBoard);
  }
}

TEST_F(LoopTest, EscapeEndsTheProgramWithStatusZeroInsideTheStepBeforeTheFrame) {
  StartAndEnterLoop();
  PassAfter(0);
  input.PressKey(kKeyEscape);
  PassAfter(15);  // no step, no end yet
  driver->Clear();
  try {
    PassAfter(1);
    FAIL() << "Escape did not end the program";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_TRUE(driver->CallsOf(CallKind::Flip).empty()) << "a frame was drawn after Escape";
  EXPECT_EQ(driver->CallsOf(CallKind::Close).size(), 1u) << "the window was not closed";
  EXPECT_EQ(SimTime, static_cast<Int>(clock.Now()));
}

// The game ignores close requests: it goes on drawing, and leaves them for the program to read.
TEST_F(LoopTest, ACloseRequestIsLeftToTheProgram) {
  StartAndEnterLoop();
  PassAfter(0);
  PostCloseRequest();
  driver->Clear();
  PassAfter(16);
  PassAfter(16);
  EXPECT_EQ(driver->CallsOf(CallKind::Flip).size(), 2u);
  EXPECT_EQ(driver->CallsOf(CallKind::Close).size(), 0u);
  EXPECT_EQ(CloseRequests(), 1) << "the game took the request";
}

TEST_F(LoopTest, FrameDrawsGridBlocksHighlightThenPanelThenFlipsAndClears) {
  StartAndEnterLoop();
  const Point cell = CellCentre(0, 0);
  input.MovePointer(cell.x, cell.y);
  PassAfter(0);
  PassAfter(16);
  std::string kinds;
  for (const DrawCall& c : driver->LastFrame()) {
    const char k = c.kind == CallKind::DrawLine   ? 'L'
                   : c.kind == CallKind::DrawRect ? 'R'
                   : c.kind == CallKind::DrawText ? 'T'
                   : c.kind == CallKind::Cls      ? 'C'
                                                  : 0;
    if (k && (kinds.empty() || kinds.back() != k)) kinds += k;
  }
  // The previous frame's Cls opens this one; grid, blocks and highlight, panel.
  EXPECT_EQ(kinds, "CLRT");
  const auto calls = driver->Calls();
  EXPECT_EQ(calls.back().kind, CallKind::Cls);
  EXPECT_EQ(calls[calls.size() - 2].kind, CallKind::Flip);
  EXPECT_EQ(calls[calls.size() - 2].n, -1);
  const auto rects = driver->CallsOf(CallKind::DrawRect);
  EXPECT_EQ(rects.size(), 2u * 145u);  // two frames of 144 blocks and the highlight
}

}  // namespace
}  // namespace bp::testing
