/*
 * Turns key presses into cursor moves and a click count, then puts the outcome into words.
 * UpdateKeyboard saves the selection as it stood in the shared KeyboardStep record, the selection
 * step runs on the returned count, and AnnounceKeyboardStep compares the saved values with the
 * current ones. The two calls must therefore enclose the selection step, or no change would show.
 */
#include "game/keyboard.h"

#include <algorithm>

#include "blockpuzzle/platform/announce.h"
#include "blockpuzzle/platform/input.h"
#include "game/blocks.h"
#include "game/selection.h"

namespace bp {

Int KeyboardCursor = 0;
Int CursorX = 0;
Int CursorY = 11;

namespace {

struct KeyboardStep {
  Int lastPointerX = 0, lastPointerY = 0;  // the pointer as the last step read it
  bool moved = false;                      // the cursor appeared or changed cell in this step
  bool acted = false;                      // Enter or Space acted on the cursor's cell
  Int selectedX = -1, selectedY = -1, replacing = 0;  // the selection before the step
};

KeyboardStep& Step() {
  static KeyboardStep step;
  return step;
}

const char16_t* ColourName(Int color) {
  static constexpr const char16_t* kNames[8] = {u"red",     u"green", u"blue",   u"yellow",
                                                u"magenta", u"cyan",  u"orange", u"sky blue"};
  // A missing block arrives here as colour 0, so it reads as "empty", as does any value outside
  // 1..8.
  return color >= 1 && color <= 8 ? kNames[color - 1] : u"empty";
}

// "column 3, row 5": numbered from 1, as the panel numbers them.
String CellName(Int x, Int y) { return String(u"column ") + (x + 1) + u", row " + (y + 1); }

// "column 3, row 5: red"
String CellWithColour(Int x, Int y) {
  const Ref<TBlock> block = TBlock::GetBlock(x, y);
  return CellName(x, y) + u": " + ColourName(block ? block->color : 0);
}

String Capitalised(String text) {
  if (!text.empty() && text[0] >= u'a' && text[0] <= u'z') text[0] -= u'a' - u'A';
  return text;
}

}  // namespace

Int UpdateKeyboard(Int pointerX, Int pointerY, Int clicks) {
  KeyboardStep& s = Step();
  // All keys are read before the early returns, so no press is left over to act in a later step.
  const Int right = KeyPresses(kKeyRight);
  const Int left = KeyPresses(kKeyLeft);
  const Int up = KeyPresses(kKeyUp);
  const Int down = KeyPresses(kKeyDown);
  const Int select = KeyPresses(kKeyEnter) + KeyPresses(kKeySpace);
  const bool pointerActed = clicks != 0 || pointerX != s.lastPointerX || pointerY != s.lastPointerY;
  s.lastPointerX = pointerX;
  s.lastPointerY = pointerY;
  s.moved = s.acted = false;
  s.selectedX = SelectedX;
  s.selectedY = SelectedY;
  s.replacing = Replacing;
  if (pointerActed) {
    KeyboardCursor = 0;
    return 0;
  }
  if (right + left + up + down + select == 0) return 0;
  const Int fromX = CursorX, fromY = CursorY;
  if (KeyboardCursor == 0) {
    KeyboardCursor = 1;
    s.moved = true;
    // The cursor starts where the pointer hovers; off the board, where it was last.
    if (PointerOnBoard == 1) {
      CursorX = HoverX;
      CursorY = HoverY;
    }
  }
  // Opposite presses cancel before the clamp: from column 10, three rights and one left give 12,
  // held to 11. The key that wakes the cursor also moves it.
  CursorX = std::clamp(CursorX + right - left, Int{0}, Int{11});
  CursorY = std::clamp(CursorY + up - down, Int{0}, Int{11});
  if (CursorX != fromX || CursorY != fromY) s.moved = true;
  s.acted = select != 0;
  return select;
}

void AnnounceKeyboardStep() {
  const KeyboardStep& s = Step();
  // Tested first, so a swap that also changes the selection is told as a swap. The saved 0 limits
  // this to the step in which Replacing turns 1.
  if (s.acted && Replacing == 1 && s.replacing == 0) {
    const TBlock* a = SwapFirst.get();
    const TBlock* b = SwapSecond.get();
    if (a && b) {
      Announce(u"Swapping " + CellWithColour(a->x, a->y) + u" with " + CellWithColour(b->x, b->y));
      return;
    }
  }
  // An action outranks a move in the same step; one that changed nothing falls through to the
  // move.
  if (s.acted && (SelectedX != s.selectedX || SelectedY != s.selectedY)) {
    if (SelectedX == -1) {
      Announce(u"Selection cleared");
    } else {
      Announce(u"Selected " + CellWithColour(SelectedX, SelectedY));
    }
    return;
  }
  if (s.moved) {
    String text = Capitalised(CellWithColour(CursorX, CursorY));
    if (CursorX == SelectedX && CursorY == SelectedY) text += u", selected";
    Announce(text);
  }
}

void ResetKeyboard() {
  KeyboardCursor = 0;
  CursorX = 0;
  CursorY = 11;
  // The remembered pointer returns to (0, 0), so a pointer anywhere else counts as moved in the
  // next step.
  Step() = KeyboardStep{};
}

}  // namespace bp
