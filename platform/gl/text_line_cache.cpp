/*
 * Matches lines to slots by text and stamps each hit with the frame number, while misses collect
 * in a list that `Presented` compares with the previous frame's.
 */
#include "platform/gl/text_line_cache.h"

#include <algorithm>

namespace bp {

int TextLineCache::Find(const String& codes) {
  for (int s = 0; s < kSlots; ++s) {
    Slot& slot = _slots[s];
    // An empty slot's text is empty too, so without the `used` test an empty `codes` would match
    // it.
    if (slot.used != 0 && slot.text == codes) {
      slot.used = _frame;
      return s;
    }
  }
  if (!codes.empty() && codes.size() <= static_cast<size_t>(kCells) &&
      _candidates.size() < static_cast<size_t>(kSlots) &&
      std::find(_candidates.begin(), _candidates.end(), codes) == _candidates.end()) {
    _candidates.push_back(codes);
  }
  return -1;
}

void TextLineCache::Presented(const std::function<bool(int slot, const String& line)>& render) {
  for (const String& line : _candidates) {
    if (std::find(_candidatesBefore.begin(), _candidatesBefore.end(), line) ==
        _candidatesBefore.end()) {
      continue;
    }
    // The slot used longest ago, but none that the presented frame used.
    int victim = -1;
    for (int s = 0; s < kSlots; ++s) {
      if (_slots[s].used == _frame) continue;
      // Empty slots (0) go first; ties take the lowest index.
      if (victim < 0 || _slots[s].used < _slots[victim].used) victim = s;
    }
    if (victim < 0 || !render(victim, line)) break;
    _slots[victim].text = line;
    // The stamp also stops later candidates in this loop from taking the slot.
    _slots[victim].used = _frame;  // kept through the next frame
  }
  _candidatesBefore.swap(_candidates);
  _candidates.clear();
  ++_frame;
}

}  // namespace bp
