#include "game/overlay.h"

#include <array>
#include <cstdint>

#include "blockpuzzle/platform/graphics.h"
#include "blockpuzzle/platform/system.h"
#include "game/state.h"

namespace bp {

Int FrameCount = 0;
Int FrameWindowStart = 0;
Int FramesPerSecond = 0;

namespace {
void SetOverlayState() {
  SetBlend(BlendAdditive);
  SetAlpha(0.5f);
  SetColor(255, 255, 255);
}
}  // namespace

void DrawGrid() {
  SetOverlayState();
  for (Int i = 0; i <= 12; ++i) {
    const Float at = static_cast<Float>(34 * i);
    // For i = 1 the pair falls on x = 65 and 64, between a block covering 32..63 and the next
    // starting at 66.
    DrawLine(at + 31, 31, at + 31, 439, 1);
    DrawLine(at + 30, 31, at + 30, 439, 1);
  }
  for (Int i = 0; i <= 12; ++i) {
    const Float at = static_cast<Float>(34 * i);
    DrawLine(31, at + 31, 439, at + 31, 1);
    DrawLine(31, at + 30, 439, at + 30, 1);
  }
}

void DrawHoverHighlight() {
  SetOverlayState();
  if (PointerOnBoard == 1) {
    // Rows count up from the bottom but screen y grows downward, hence the flip: row 0 gives 11 *
    // 34 + 32 = 406.
    DrawRect(static_cast<Float>(HoverX * 34 + 32), static_cast<Float>((12 - HoverY - 1) * 34 + 32),
             32, 32);
  }
}

void DrawKeyboardCursor() {
  if (KeyboardCursor != 1) return;
  const Float left = static_cast<Float>(CursorX * 34 + 32);
  const Float top = static_cast<Float>((12 - CursorY - 1) * 34 + 32);
  SetBlend(BlendSolid);
  SetAlpha(1.0f);
  SetColor(255, 255, 255);
  // Over the grid's two lines on each side of the cell: the gap the cell shares with its
  // neighbours.
  DrawRect(left - 2, top - 2, 36, 2);
  DrawRect(left - 2, top + 32, 36, 2);
  DrawRect(left - 2, top, 2, 32);
  DrawRect(left + 32, top, 2, 32);
  SetOverlayState();
}

void CountFrame() {
  const Int now = ClockMs();
  // Unsigned: the time since the window began counts forward across the wrap, and a first window
  // "begun" at 0 closes at once whatever the first reading (also one at or above 2^31).
  if (static_cast<uint32_t>(now) - static_cast<uint32_t>(FrameWindowStart) > 1000u) {
    FramesPerSecond = FrameCount;
    FrameCount = 0;
    FrameWindowStart = ClockMs();
  } else {
    FrameCount += 1;
  }
}

namespace {
struct PanelLine {
  Float y;
  String text;
};

// Cells are shown counting from 1, so an empty selection of -1, -1 reads "0,0".
std::array<PanelLine, 6> StatusPanelLines() {
  return {{
      {35, String(u"Released Block: ") + (HoverX + 1) + u"," + (HoverY + 1)},
      {50, String(u"Selected Block: ") + (SelectedX + 1) + u"," + (SelectedY + 1)},
      {65, String(u"Replacing?: ") + Replacing + u"," + SwapState},
      {300, String(u"Update: ") + UpdateMs},
      {315, String(u"Render: ") + RenderMs},
      {340, String(u"FPS: ") + FramesPerSecond},
  }};
}
}  // namespace

void DrawStatusPanel() {
  for (const PanelLine& line : StatusPanelLines()) DrawString(line.text, 450, line.y);
}

void ResetFrameCounter() { FrameCount = FrameWindowStart = FramesPerSecond = 0; }

}  // namespace bp
