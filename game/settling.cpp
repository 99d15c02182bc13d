// Gravity: a block above the bottom row with no block directly below it falls, accelerating, one
// row at a time, until it rests on another block or on the bottom row.
//
// All sums on `ny` and `cy` are 32-bit float sums, rounded as they are stored; the fall timing
// (first drop at the 6th step, then the 9th, the 11th, ...) depends on it.
#include "game/blocks.h"

namespace bp {

namespace {
constexpr Float kGravity = 0.05f;  // added to the fall speed in every unsupported step
}

Int TBlock::Update() {
  if (y <= 0) {
    y = 0;
    cy = 0.0f;  // `Stay` keeps whatever it was
  } else {
    cy += kGravity;
    // The whole list is walked, without stopping at the first block below: there is no index of
    // cells, and every block below counts alike.
    if (EntityList) {  // without a board nothing holds the block
      // A raw walk: nothing is removed while it runs (this writes only this block), and the
      // whole board is visited for every block of every step.
      EntityList->WalkValues([&](Object* value) {
        const TBlock* q = FastCast<TBlock>(value);
        if (!q || q == this) return;
        if (q->x == x && q->y == y - 1) {  // directly below; y > 0 here, so y - 1 cannot wrap
          ny = 0.0f;
          cy = 0.0f;
          Stay = 1;
          // A landing block passes none of its speed on to the block below: its own speed has
          // just become 0, so half of it is nothing.
        }
      });
    }
    if (cy != 0.0f) Stay = 0;
  }
  ny += cy;
  if (ny > 1.0f) {
    // At most one row per step; what lies beyond the row is dropped, the speed is kept.
    y -= 1;
    ny = 0.0f;
  }
  return 0;
}

}  // namespace bp
