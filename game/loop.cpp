#include "game/loop.h"

#include <cstdint>

#include "game/blocks.h"
#include "game/overlay.h"
#include "game/selection.h"
#include "game/state.h"
#include "platform/input.h"
#include "platform/raise.h"
#include "platform/system.h"

namespace bp {

Int SimTime = 0;
Int StepTime = 0;
Int HoverX = 0;
Int HoverY = 0;
Int PointerOnBoard = 0;
Int UpdateMs = 0;
Int RenderMs = 0;

namespace {
// Clock differences go through uint32_t: the clock wraps, and signed overflow is not arithmetic.
Int Since(Int later, Int earlier) {
  return static_cast<Int>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
}  // namespace

void StartGame(const ModuleStartup& startModules, const DriverSource& driver, Int defaultFlags) {
  startModules();
  const Ref<TGraphicsDriver> chosen = driver();
  ChooseGraphicsDriver(chosen, defaultFlags);
  // The context becomes the current one; the game keeps no reference of its own.
  if (!OpenGraphics(800, 600, 0, 0, 0)) {
    String why = chosen ? chosen->LastError() : String(u"no graphics driver");
    if (why.empty()) why = u"the graphics driver gave no reason";
    throw Raised(u"Unable to open the 800x600 window: " + why);
  }
  FillBoard();
}

void FillBoard() {
  EntityList = TList::Create();
  for (Int i = 0; i <= 12; ++i) {
    for (Int j = 0; j <= 12; ++j) {
      // Drawn for every attempt, the refused ones too, so the board is the generator's alone.
      const Int colour = static_cast<Int>(RandomRange(1.0, 9.0));
      TBlock::Create(i, j, colour);
    }
  }
}

void EnterLoop() { SimTime = static_cast<Int>(static_cast<uint32_t>(ClockMs()) - kStepMs); }

void RunPass() {
  Int elapsed = Since(ClockMs(), SimTime);
  while (elapsed == 0) elapsed = Since(ClockMs(), SimTime);
  const Int steps = elapsed / kStepMs;
  for (Int k = 0; k < steps; ++k) UpdateStep();
  DrawFrame();
}

void UpdateStep() {
  SimTime = static_cast<Int>(static_cast<uint32_t>(SimTime) + kStepMs);
  const Int start = ClockMs();
  UpdateAll();
  StepTime = ClockMs();
  const Int px = PointerX();
  const Int py = PointerY();
  const Int clicks = MouseClicks(kMouseLeft);
  // Truncating division: x = 0..31 also gives column 0, which PointerOnBoard then rules out.
  HoverX = (px - 32) / 34;
  HoverY = 12 - (py - 32) / 34 - 1;
  PointerOnBoard = (31 < px && px < 439 && 31 < py && py < 439) ? 1 : 0;
  UpdateSelection(clicks);
  UpdateMs = Since(ClockMs(), start);
  if (KeyPresses(kKeyEscape) != 0) EndProgram();
}

void DrawFrame() {
  const Int start = ClockMs();
  DrawGrid();
  RenderAll();
  DrawHoverHighlight();
  RenderMs = Since(ClockMs(), start);
  CountFrame();
  DrawStatusPanel();
  Flip(-1);
  Cls();
}

void ResetGame() {
  ReleaseEntityList();
  SimTime = StepTime = 0;
  HoverX = HoverY = 0;
  PointerOnBoard = 0;
  UpdateMs = RenderMs = 0;
  ResetSelection();
  ResetFrameCounter();
}

}  // namespace bp
