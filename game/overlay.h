// Everything drawn besides the blocks: the double grid lines (before the blocks), the hover
// highlight (after them), the six-line status panel right of the board, and the frame counter
// behind its "FPS: " figure.
#pragma once

#include "blockpuzzle/platform/object.h"

namespace bp {

extern Int FrameCount;        // frames counted in the current one-second window
extern Int FrameWindowStart;  // ClockMs reading at which the current window began
extern Int FramesPerSecond;   // count of the last completed window

// Additive white at half alpha, then a pair of 1-px lines at 34i + 30 and 34i + 31 (i = 0..12)
// on each axis, spanning 31..439: grey lines filling the 2-px gaps between blocks.
void DrawGrid();
// The same drawing state again; then, with the pointer on the board, the hovered cell's square.
void DrawHoverHighlight();
// While the keyboard's cursor leads (keyboard.h): a white ring in the gap around its cell, then
// the drawing state DrawHoverHighlight left. Otherwise nothing at all, so the frame is as before.
void DrawKeyboardCursor();
// Counts this frame, or closes the window when more than 1000 ms have passed since it began (the
// closing frame is counted in neither window).
void CountFrame();
// The six panel texts at x = 450, in the drawing state DrawHoverHighlight left.
void DrawStatusPanel();

// The frame counter's start values (all 0).
void ResetFrameCounter();

}  // namespace bp
