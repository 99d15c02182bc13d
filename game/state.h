// The game state that more than one part of the game reads. Each value is written only by the
// part that owns it and defined in that part's file; the others only read it. Everything here is
// a 32-bit signed integer with its start value in brackets.
//
// State read by one part alone stays in that part's header: SimTime (loop.h); SwapStart,
// SwapDuration, SwapFirst, SwapSecond (selection.h); the frame counter (overlay.h).
#pragma once

#include "platform/object.h"

namespace bp {

// ---- Owned by the loop (loop.cpp), written in every update step or frame ---------------------

extern Int StepTime;  // ClockMs right after UpdateAll in the current step: the swap's clock [0]
extern Int HoverX;    // column under the pointer at the last step [0]
extern Int HoverY;    // row under the pointer at the last step, 0 at the bottom [0]
extern Int PointerOnBoard;  // 1 if the pointer was inside the board square at the last step [0]
extern Int UpdateMs;        // ms taken by the last update step [0]
extern Int RenderMs;        // ms taken by grid, blocks and highlight in the last frame [0]

// ---- Owned by selection and swap (selection.cpp) ---------------------------------------------

extern Int SelectedX;  // selected column, -1 = nothing selected [-1]; the selected block pulses
extern Int SelectedY;  // selected row, -1 = nothing selected [-1]
extern Int Replacing;  // 1 while a swap runs [0]
// Swap phase: 0 before the first swap; 1 sliding out; 2 the held step; 3 sliding back, and it
// stays 3 after the swap has ended [0].
extern Int SwapState;

}  // namespace bp
