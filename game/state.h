// The game state that more than one part of the game reads. Each value is written only by the
// part that owns it and defined in that part's file; the others only read it. All are 32-bit
// signed integers starting at 0, except the selection, which starts at -1, -1 (nothing selected),
// and the keyboard's cursor row, which starts at 11.
//
// State read by one part alone stays in that part's header: SimTime (loop.h); SwapStart,
// SwapDuration, SwapFirst, SwapSecond (selection.h); the frame counter (overlay.h).
#pragma once

#include "blockpuzzle/platform/object.h"

namespace bp {

// ---- Owned by the loop (loop.cpp), written in every update step or frame ---------------------

extern Int StepTime;  // ClockMs right after UpdateAll in the current step: the swap's clock
// The hovered cell: under the pointer, or the keyboard's cursor while it leads (keyboard.h).
extern Int HoverX;          // column hovered at the last step
extern Int HoverY;          // row hovered at the last step, 0 at the bottom
extern Int PointerOnBoard;  // 1 if the pointer was inside the board square (or the cursor led)
extern Int UpdateMs;        // ms taken by the last update step
extern Int RenderMs;        // ms taken by grid, blocks and highlight in the last frame

// ---- Owned by selection and swap (selection.cpp) ---------------------------------------------

extern Int SelectedX;  // selected column, -1 = nothing selected; the selected block pulses
extern Int SelectedY;  // selected row, -1 = nothing selected
extern Int Replacing;  // 1 while a swap runs
// Swap phase: 0 before the first swap; 1 sliding out; 2 the held step; 3 sliding back, and it
// stays 3 after the swap has ended.
extern Int SwapState;

// ---- Owned by keyboard play (keyboard.cpp) ---------------------------------------------------

extern Int
    KeyboardCursor;  // 1 while the keyboard's cursor leads the board, 0 while the pointer does
extern Int CursorX;  // the cursor's column, 0..11
extern Int CursorY;  // the cursor's row, 0..11 from the bottom; it starts at 11 (the top)

}  // namespace bp
