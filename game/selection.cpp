#include "game/selection.h"

#include <cstdint>
#include <cstdlib>

#include "game/state.h"

namespace bp {

Int SelectedX = -1;
Int SelectedY = -1;
Int Replacing = 0;
Int SwapState = 0;
Int SwapStart = 0;
Int SwapDuration = 500;
Ref<TBlock> SwapFirst;
Ref<TBlock> SwapSecond;

namespace {

// Each block moves along the axis on which the cells differ, toward the other's cell, by t cells.
// t and the products are doubles; each result is stored as a float.
void WriteOffsets(Double t) {
  TBlock* a = SwapFirst.get();
  TBlock* b = SwapSecond.get();
  if (!a || !b) return;  // a swap with an empty cell moves nothing
  a->rx = static_cast<Float>(static_cast<Double>(b->x - a->x) * t);
  b->rx = static_cast<Float>(static_cast<Double>(a->x - b->x) * t);
  a->ry = static_cast<Float>(static_cast<Double>(b->y - a->y) * t);
  b->ry = static_cast<Float>(static_cast<Double>(a->y - b->y) * t);
}

void AdvanceSwap() {
  // Elapsed time through uint32_t, so a wrap of the clock between the two readings is harmless.
  const Int e =
      static_cast<Int>(static_cast<uint32_t>(StepTime) - static_cast<uint32_t>(SwapStart));
  const Float h = static_cast<Float>(SwapDuration) * 0.5f;
  switch (SwapState) {
    case 1:
      WriteOffsets(static_cast<Double>(e) / h);
      if (static_cast<Double>(e) > h) SwapState = 2;
      break;
    case 2:
      SwapState = 3;
      break;
    case 3:
      // 1 - (StepTime - (SwapStart + H)) / H, written with E: the same exact doubles, without
      // the wrap of the raw readings.
      WriteOffsets(1.0 - (static_cast<Double>(e) - h) / h);
      if (e > SwapDuration) {
        for (TBlock* block : {SwapFirst.get(), SwapSecond.get()}) {
          if (block) block->rx = block->ry = 0.0f;
        }
        Replacing = 0;
      }
      break;
    default:
      break;
  }
}

void HandleClick() {
  if (SelectedX == HoverX && SelectedY == HoverY) {
    SelectedX = SelectedY = -1;
  } else if (std::abs(SelectedX - HoverX) + std::abs(SelectedY - HoverY) == 1) {
    Replacing = 1;
    SwapState = 1;
    SwapStart = StepTime;
    SwapFirst = TBlock::GetBlock(SelectedX, SelectedY);
    SwapSecond = TBlock::GetBlock(HoverX, HoverY);
    SelectedX = SelectedY = -1;
  } else {
    SelectedX = HoverX;
    SelectedY = HoverY;
  }
}

}  // namespace

void UpdateSelection(Int clicks) {
  if (Replacing == 1) {
    AdvanceSwap();
  } else if (PointerOnBoard == 0) {
    HoverX = HoverY = 0;
  } else if (clicks != 0) {
    HandleClick();
  }
}

void ResetSelection() {
  SelectedX = SelectedY = -1;
  Replacing = 0;
  SwapState = 0;
  SwapStart = 0;
  SwapDuration = 500;
  SwapFirst = nullptr;
  SwapSecond = nullptr;
}

}  // namespace bp
