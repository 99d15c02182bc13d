#include "game/loop.h"

#include <cstdint>

#include "blockpuzzle/platform/input.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/system.h"
#include "game/blocks.h"
#include "game/keyboard.h"
#include "game/overlay.h"
#include "game/selection.h"
#include "game/state.h"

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

void StartGame(const ModuleStartup& startModules, const DriverSource& driver, Int defaultFlags,
               Int deal) {
  startModules();
  const Ref<TGraphicsDriver> chosen = driver();
  ChooseGraphicsDriver(chosen, defaultFlags);
  // The context becomes the current one; the game keeps no reference of its own.
  if (!OpenGraphics(800, 600, 0, 0, 0)) {
    String why = chosen ? chosen->LastError() : String(u"no graphics driver");
    if (why.empty()) why = u"the graphics driver gave no reason";
    throw Raised(u"Unable to open the 800x600 window: " + why);
  }
  FillBoard(deal);
}

namespace {
// One value of a sequence of its own per deal (splitmix64): the deal's turn of each colour.
uint64_t DealBits(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

void FillBoard(Int deal) {
  EntityList = TList::Create();
  uint64_t dealState = static_cast<uint32_t>(deal);
  for (Int i = 0; i <= 12; ++i) {
    for (Int j = 0; j <= 12; ++j) {
      // Drawn for every attempt, the refused ones too, so the board is the generator's alone.
      Int colour = static_cast<Int>(RandomRange(1.0, 9.0));
      // Another deal turns each colour by an amount of its own: still uniform over 1..8.
      if (deal != 0) colour = 1 + static_cast<Int>((colour - 1 + DealBits(dealState) % 8) % 8);
      TBlock::Create(i, j, colour);
    }
  }
}

void EnterLoop() { SimTime = static_cast<Int>(static_cast<uint32_t>(ClockMs()) - kStepMs); }

void RunPass() {
  Int elapsed = Since(ClockMs(), SimTime);
  while (elapsed == 0) elapsed = Since(ClockMs(), SimTime);
  Int steps = elapsed / kStepMs;
  if (steps > kMaxCatchUpSteps) {
    // The lead beyond the bound is dropped in whole steps, so the steps keep their phase.
    SimTime = static_cast<Int>(static_cast<uint32_t>(SimTime) +
                               static_cast<uint32_t>(steps - kMaxCatchUpSteps) * kStepMs);
    steps = kMaxCatchUpSteps;
  }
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
  // The keyboard's cursor, while it leads, is the hovered cell, and its keys are the click.
  const Int keyClicks = UpdateKeyboard(px, py, clicks);
  if (KeyboardCursor == 1) {
    HoverX = CursorX;
    HoverY = CursorY;
    PointerOnBoard = 1;
  }
  UpdateSelection(clicks != 0 ? clicks : keyClicks);
  AnnounceKeyboardStep();
  UpdateMs = Since(ClockMs(), start);
  if (KeyPresses(kKeyEscape) != 0) EndProgram();
}

void DrawFrame() {
  const Int start = ClockMs();
  DrawGrid();
  RenderAll();
  DrawHoverHighlight();
  DrawKeyboardCursor();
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
  ResetKeyboard();
  ResetFrameCounter();
}

}  // namespace bp
