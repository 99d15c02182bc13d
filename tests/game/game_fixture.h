// The game under the recording driver, a scripted clock and scripted input, with every piece of
// game state reset around each test and EndProgram's exit turned into an exception.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "blockpuzzle/platform/graphics.h"
#include "blockpuzzle/platform/system.h"
#include "game/blocks.h"
#include "game/loop.h"
#include "game/overlay.h"
#include "game/selection.h"
#include "game/state.h"
#include "platform/testing/recording_driver.h"
#include "platform/testing/scripted_clock.h"
#include "platform/testing/scripted_input.h"

namespace bp::testing {

// Thrown by the exit seam in place of ending the process.
struct ProgramEnded {
  int status;
};

// The screen point at the centre of board cell (column, row), row 0 at the bottom.
struct Point {
  Int x, y;
};
constexpr Point CellCentre(Int column, Int row) { return {48 + 34 * column, 422 - 34 * row}; }

class GameTest : public ::testing::Test {
 protected:
  // Far from 0, as the real clock (ms since boot) is, and a multiple of 16 for round numbers.
  static constexpr uint32_t kStart = 5'000'000;

  void SetUp() override {
    ResetGame();
    ResetRandom();
    CloseGraphics();
    driver->Clear();
    driver->FailWith(String());
    SetExitHandler([](int status) { throw ProgramEnded{status}; });
  }

  void TearDown() override {
    SetExitHandler(nullptr);
    CloseGraphics();
    ResetGame();
  }

  // Start-up with the recording driver and the game's default flags. The game needs no module
  // of the program's: the recording driver is there from the start.
  void StartWithRecorder() {
    StartGame(
        NoModules, [] { return Ref<TGraphicsDriver>(RecordingDriver()); }, GraphicsBackBuffer);
  }
  static void NoModules() {}
  // Start-up and the loop's entry; the first pass then runs one step.
  void StartAndEnterLoop() {
    StartWithRecorder();
    EnterLoop();
  }
  // A window to draw into and an empty EntityList, without the board.
  void OpenEmptyBoard() {
    ChooseGraphicsDriver(RecordingDriver(), 0);
    OpenGraphics(800, 600, 0, 0, 0);
    EntityList = TList::Create();
  }

  // One pass with the clock moved on by `ms` first.
  void PassAfter(uint32_t ms) {
    clock.Advance(ms);
    RunPass();
  }
  // One update step with the clock at `ms` for all of its readings.
  void StepAt(uint32_t ms) {
    clock.Set(ms);
    UpdateStep();
  }

  // The blocks of EntityList in list order.
  static std::vector<Ref<TBlock>> Blocks() {
    std::vector<Ref<TBlock>> out;
    for (const ObjectRef& e : *EntityList)
      if (auto b = e.As<TBlock>()) out.push_back(b);
    return out;
  }

  ScriptedClock clock{kStart};
  ScriptedInput input;
  const Ref<TRecordingDriver>& driver = RecordingDriver();
};

}  // namespace bp::testing
