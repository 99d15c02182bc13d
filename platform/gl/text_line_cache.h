// Steady lines of text for the 2D batch: which lines a frame draws as one quad each from a line
// rendered once into the font texture, instead of one quad per glyph. Under a software rasterizer
// every quad has a fixed cost of its own: the status panel's six lines drawn as six quads instead
// of about a hundred take some 6 % off the work of the game's frame under llvmpipe.
//
// A line earns a slot by being drawn glyph by glyph in two frames in a row; the slot used longest
// ago makes room, never one that the frame just presented drew from. Text that changes every frame
// never takes one, and a frame that draws from every slot keeps them all.
//
// Bookkeeping only: the batch owns the texture, paints a line's glyphs into a slot's texels and
// decides which lines may be drawn from a slot at all (whole-pixel positions).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "blockpuzzle/platform/object.h"

namespace bp {

class TextLineCache {
 public:
  static constexpr int kSlots = 16;  // lines held at once
  static constexpr int kCells = 96;  // glyphs in the longest line a slot holds

  // The slot that holds `codes`, which then counts as used by this frame; -1 when none does. The
  // caller then draws the line glyph by glyph, and a line of 1..kCells codes becomes a candidate
  // for a slot (each line once per frame, at most kSlots of them).
  int Find(const String& codes);

  // The frame was presented. Each candidate of this frame that was one of the frame before too
  // gets a slot: `render(slot, line)` puts the line's pixels into that slot and returns true, or
  // returns false when it cannot, which leaves the slot as it was and admits no more lines this
  // time. A slot returned by `Find` afterwards holds what `render` last put into it.
  void Presented(const std::function<bool(int slot, const String& line)>& render);

 private:
  friend class TextLineCachePeer;

  struct Slot {
    String text;
    uint64_t used = 0;  // the frame that last drew from it; 0 for an empty slot
  };
  Slot _slots[kSlots];
  uint64_t _frame = 1;                    // frames presented, plus one
  std::vector<String> _candidates;        // lines drawn glyph by glyph in this frame
  std::vector<String> _candidatesBefore;  // and in the frame before
};

}  // namespace bp
