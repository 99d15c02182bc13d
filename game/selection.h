// Selection and the swap animation, driven by the left mouse button.
//
// A click on a board cell selects it; a click on the selected cell clears the selection; a click
// on a cell sharing a side with the selected one plays a 500-ms swap: the two blocks slide toward
// each other's cell, hold for one update step and slide back. Their cells never change. While a
// swap runs every click is ignored.
#pragma once

#include "game/blocks.h"
#include "game/state.h"

namespace bp {

// The selection and the swap's flag and phase (SelectedX, SelectedY, Replacing, SwapState) are
// read by the blocks and the panel too, and declared in game/state.h; defined here, in
// selection.cpp.
extern Int SwapStart;           // StepTime of the step in which the running or last swap began
extern Int SwapDuration;        // 500 ms
extern Ref<TBlock> SwapFirst;   // block of the cell selected when the swap began
extern Ref<TBlock> SwapSecond;  // block of the cell whose click began the swap

// One update step of selection and swap. `clicks` is the count of left-button presses read in
// this step (any non-zero count is one click). Reads HoverX, HoverY, PointerOnBoard and StepTime;
// sets HoverX and HoverY to 0 when the pointer is off the board and no swap runs.
void UpdateSelection(Int clicks);

// The start values: nothing selected, no swap.
void ResetSelection();

}  // namespace bp
