// Keyboard play: the arrow keys move a cursor over the board, and Enter or Space act on its cell
// as a click does (select, clear, swap: selection.h). The cursor takes the board over from the
// pointer at the first of those keys, and gives it back when the pointer moves or clicks. While
// the cursor leads, the hovered cell is the cursor's (the loop writes it) and a ring is drawn
// around it (overlay.h); until a key is used nothing of it shows.
//
// What the keys do is told through Announce (platform/announce.h), one notice a step at most:
// the cell the cursor moved to with its block's colour, or what Enter or Space did.
#pragma once

#include "game/state.h"

namespace bp {

// One step of the keyboard, in the update step after the hovered cell of the pointer is known
// and before the selection step: reads the arrow keys, Enter and Space (their presses are taken
// in every step) and moves the cursor. `pointerX`, `pointerY` and `clicks` are what the step read
// of the pointer: a move of it or a click hands the board back to the pointer, and the keys of
// such a step are dropped. Returns the presses of Enter and Space that act as a click on the
// cursor's cell; 0 while the pointer leads.
Int UpdateKeyboard(Int pointerX, Int pointerY, Int clicks);

// Announces what the keys of this step did. Called after the selection step of the same step.
void AnnounceKeyboardStep();

// The start values: the pointer leads, the cursor on the top-left cell.
void ResetKeyboard();

}  // namespace bp
