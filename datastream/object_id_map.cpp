/*
 * Rebuilds and empties the table of the object map. Entries move between tables together with the
 * reference they hold, so a reference is released only when its entry is dropped.
 */
#include "datastream/object_id_map.h"

namespace bp {

void ObjectIdMap::Reserve(size_t slots) {
  std::unique_ptr<Slot[]> old = std::move(_slots);
  // Taken before _mask changes. Without a table _mask is 0, which would otherwise count as one
  // slot.
  const size_t oldSlots = old ? _mask + 1 : 0;
  _slots = std::make_unique<Slot[]>(slots);  // value-initialised: every slot empty, id 0
  _mask = slots - 1;
  for (size_t i = 0; i < oldSlots; ++i) {
    if (!old[i].key) continue;
    size_t j = Hash(old[i].key) & _mask;
    while (_slots[j].key) j = (j + 1) & _mask;
    _slots[j] = old[i];
  }
}

void ObjectIdMap::RemoveAbove(Int id) {
  if (!_slots) return;
  // Rebuilt from the entries that stay: removing in place would have to mend every probe run.
  const size_t slots = _mask + 1;
  std::unique_ptr<Slot[]> old = std::move(_slots);
  // The size stays the same, so the table is no fuller than before and every probe still meets an
  // empty slot.
  _slots = std::make_unique<Slot[]>(slots);
  _count = 0;
  for (size_t i = 0; i < slots; ++i) {
    const Slot& entry = old[i];
    if (!entry.key) continue;
    // With ids 4, 5 and 6, RemoveAbove(5) keeps 4 and 5.
    if (entry.id > id) {
      entry.key->Release();
      continue;
    }
    size_t j = Hash(entry.key) & _mask;
    while (_slots[j].key) j = (j + 1) & _mask;
    _slots[j] = entry;
    ++_count;
  }
}

void ObjectIdMap::Clear() noexcept {
  if (!_slots) return;
  for (size_t i = 0; i <= _mask; ++i) {
    if (_slots[i].key) _slots[i].key->Release();
  }
  _slots.reset();
  _mask = 0;
  _count = 0;
}

}  // namespace bp
