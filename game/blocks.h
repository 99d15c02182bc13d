// The game's objects and the board they sit on: entities, blocks, the one list that owns them all
// (`EntityList`), and the two passes over it (`UpdateAll` once per update step, `RenderAll` once
// per frame).
//
// Board: 12 x 12 cells, (column, row) with column 0 at the left and row 0 at the bottom. A resting
// block at (x, y) is a 32 x 32 square with its top-left corner at (32 + 34x, 406 - 34y): a 34-px
// pitch, 2 px between neighbours.
#pragma once

#include "blockpuzzle/platform/list.h"

namespace bp {

class TEntity : public Object {
 public:
  // Takes the entity out of its list through `link`; does nothing while `link` is Null.
  // Returns 0.
  virtual Int remove();
  // Appends the entity to `list` and keeps the new link in `link`. Returns 0.
  virtual Int AddLast(const Ref<TList>& list);

  Ref<TLink> link;  // Null until AddLast has run
};

class TBlock : public TEntity {
 public:
  // One settling (gravity) step of this block; writes only this block. Returns 0.
  virtual Int Update();
  // Draws the block in its colour; the selected block pulses. Returns 0.
  virtual Int Render();

  // A new block at (x, y) appended to `EntityList`, or Null (and nothing added) when `x` is not
  // 0..11, `y` is below 0, the cell is taken or `EntityList` does not exist yet. A `y` above 11
  // is placed in row 11.
  static Ref<TBlock> Create(Int x, Int y, Int color);
  // The first block in `EntityList` at (x, y), or Null. No bounds test.
  static Ref<TBlock> GetBlock(Int x, Int y);

  Int x = 0;      // column, 0..11 from the left
  Int y = 0;      // row, 0..11 from the bottom
  Float ny = 0;   // rows sunk below row y toward y - 1 while falling
  Float cy = 0;   // fall speed, rows per update step
  Float rx = 0;   // swap displacement in cells, positive = right
  Float ry = 0;   // swap displacement in cells, positive = up
  Int Stay = 0;   // 1 while resting on the block directly below
  Int color = 0;  // 1..8 on the board; any other value draws in the colour left current
};

// Every block of the game, in creation order: the order of every pass and lookup. Null before
// start-up creates it.
extern Ref<TList> EntityList;
// Empties EntityList and sets it to Null, releasing every entity in it (their `link` is cleared).
// Runs by itself at the end of the process.
void ReleaseEntityList();

// Calls Update on every block of EntityList, in order.
void UpdateAll();
// Full alpha and alpha blending, then Render on every block of EntityList, in order.
void RenderAll();

// Sets the colour of block colour `color` (1..8); returns false, setting nothing, for any other.
bool SetBlockColor(Int color);

}  // namespace bp
