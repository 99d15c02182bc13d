// The writer's object map: a data object, by identity, to the object id it was written under.
// An open-addressing hash on the object's address (linear probing, at most half full), so that a
// lookup in any order costs one probe of one cache line as a rule, where an ordered map walks a
// tree, and a lookup in the order the objects were made walks the table in order. The map keeps a
// strong reference to every object it holds. Internal to the data streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "blockpuzzle/platform/object.h"

namespace bp {

class ObjectIdMap {
 public:
  struct Slot {
    const Object* key;  // nullptr: empty
    Int id;
  };

  ObjectIdMap() = default;
  ObjectIdMap(const ObjectIdMap&) = delete;
  ObjectIdMap& operator=(const ObjectIdMap&) = delete;
  ~ObjectIdMap() { Clear(); }

  // The slot that holds `key`, or the empty slot where it would go (valid until the next Fill or
  // Remove). REQUIRES: key != nullptr.
  Slot& Probe(const Object* key) noexcept {
    if (!_slots) Reserve(kFirstSlots);
    size_t i = Hash(key) & _mask;
    for (;;) {
      Slot& slot = _slots[i];
      if (slot.key == key || slot.key == nullptr) return slot;
      i = (i + 1) & _mask;
    }
  }

  // Enters `key` under `id` in the empty slot that Probe gave for it, holding a reference.
  void Fill(Slot& slot, const Object* key, Int id) {
    key->Retain();
    slot.key = key;
    slot.id = id;
    if (++_count * 2 > _mask + 1) Reserve(2 * (_mask + 1));
  }

  // The id of `key`, 0 when it is not in the map.
  Int Find(const Object* key) noexcept {
    if (!key || !_slots) return 0;
    return Probe(key).id;
  }

  // Removes every entry whose id is above `id` (the objects of a record that was taken back),
  // letting go of their references. Walks the whole table: for the rare undo, not for every write.
  void RemoveAbove(Int id);

  size_t Count() const noexcept { return _count; }
  void Clear() noexcept;

 private:
  // 16 KiB: a graph of some hundred objects never grows the table (measured: growing from 256
  // slots cost a graph of 500 nested lists 5% of its write).
  static constexpr size_t kFirstSlots = 1024;

  static size_t Hash(const Object* key) noexcept {
    // Objects are at least 16-byte aligned. Objects made one after another lie side by side in
    // memory, and their slots then do too, in the same order: a graph written in the order it
    // was made walks the table from start to end, which the processor reads ahead. The high bits
    // added in keep the heap's distant regions from landing on one another.
    const auto bits = reinterpret_cast<uintptr_t>(key) >> 4;
    return static_cast<size_t>(bits + (bits >> 24));
  }

  // Moves every entry into a table of `slots` slots (a power of two).
  void Reserve(size_t slots);

  std::unique_ptr<Slot[]> _slots;
  size_t _mask = 0;
  size_t _count = 0;
};

}  // namespace bp
