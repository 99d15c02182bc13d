// `TMap`: an ordered map from object keys to object values, held in a B-tree.
//
// Key order (`CompareKeys`): keys whose `Compare` is the default address order
// (`ComparesByIdentity`) order by address; every other key orders by its own `Compare` (strings
// by text, boxed ids by value). Null is a key like any other and sorts first. When identity keys
// and keys of another kind meet in one map, the identity keys sort before the others, so that a
// map with mixed keys still has one consistent order. Keys that do not compare by identity must
// order consistently among themselves (texts with texts, ids with ids).
//
// The tree keeps up to 31 entries per node with the keys in one contiguous array, so a lookup
// touches about log16(n) nodes. While every key in the map compares by identity, lookups and
// inserts of an identity key compare raw addresses: one virtual call per operation (to learn the
// probe's kind), none per comparison, and a search of a node without branches on the outcome
// (a shuffled workload would mispredict half of them). This is the case of a data stream's
// object map, which holds one entry per object written, its ids inline (FindOrInsertId). Lookups
// by address remember the leaf they ended in, so that keys met in address order skip the descent.
//
// The map holds a strong reference to every key and value it contains.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/object.h"

namespace bp {

// Order of two keys as `TMap` sees it: <0, 0 or >0. Either may be null.
Int CompareKeys(const Object* a, const Object* b);

class TMap final : public Object {
 public:
  TMap() = default;
  ~TMap() override;
  static Ref<TMap> Create() { return New<TMap>(); }

  // Enters `value` under `key`. Under a key equal to one already present the value is replaced
  // and the key already present is kept.
  void Insert(const ObjectRef& key, const ObjectRef& value);
  // The value under a key equal to `key`, or Null.
  ObjectRef ValueForKey(const ObjectRef& key) const;
  // The value under `key`, or nullptr; no handle is made. For hot paths that only look.
  Object* Find(const Object* key) const;
  bool Contains(const ObjectRef& key) const;

  // Find and insert in one descent, for object tables whose values are ids. When an entry equal
  // to `key` is there, sets `id` to the id of its value and returns true. Otherwise calls
  // `make(ctx)` for the id of a new entry under `key` and returns false; the id is held inline in
  // the entry, so no value object is allocated. A `TDataId` is made for it only when the value is
  // asked for as an object (Find, ValueForKey, ForEach), and then kept. When `make` raises,
  // nothing is entered.
  // REQUIRES: every value under a key this finds is a TDataId or such an inline id; `make` does
  // not change this map.
  using IdMaker = Int (*)(void* ctx);
  bool FindOrInsertId(const ObjectRef& key, Int& id, IdMaker make, void* ctx);
  template <typename F>
  bool FindOrInsertId(const ObjectRef& key, Int& id, F&& make) {
    using Fn = std::remove_reference_t<F>;
    return FindOrInsertId(
        key, id, [](void* ctx) -> Int { return (*static_cast<Fn*>(ctx))(); },
        const_cast<void*>(static_cast<const void*>(std::addressof(make))));
  }
  // The same for a map whose keys all compare by identity, found by the key's address alone: the
  // key object is not read unless `make` reads it, so looking up an object already entered costs
  // no access to its memory. `make` may return 0 to enter nothing (for a key that must not go in
  // by address, one that does not compare by identity); then `id` is 0 and the result false.
  // REQUIRES: IdentityOnly(); `make` does not change this map.
  bool FindOrInsertIdByAddress(Object* key, Int& id, IdMaker make, void* ctx);
  template <typename F>
  bool FindOrInsertIdByAddress(Object* key, Int& id, F&& make) {
    using Fn = std::remove_reference_t<F>;
    return FindOrInsertIdByAddress(
        key, id, [](void* ctx) -> Int { return (*static_cast<Fn*>(ctx))(); },
        const_cast<void*>(static_cast<const void*>(std::addressof(make))));
  }
  // True while every key compares by identity (an empty map included).
  bool IdentityOnly() const noexcept { return _identityOnly; }

  // Removes the entry under a key equal to `key`; true when there was one.
  bool Remove(const ObjectRef& key);
  void Clear();
  Int Count() const noexcept { return _count; }

  // Visits the entries in key order as f(const ObjectRef& key, const ObjectRef& value).
  // The map must not be changed while the visit runs.
  using EntryVisitor = void (*)(void* ctx, const ObjectRef& key, const ObjectRef& value);
  void ForEachEntry(EntryVisitor visit, void* ctx) const;
  template <typename F>
  void ForEach(F&& f) const {
    using Fn = std::remove_reference_t<F>;
    ForEachEntry(
        [](void* ctx, const ObjectRef& k, const ObjectRef& v) { (*static_cast<Fn*>(ctx))(k, v); },
        const_cast<void*>(static_cast<const void*>(std::addressof(f))));
  }

  // Aborts with a message when the tree is malformed: entries out of order, a node too full or
  // (below the root) too empty, leaves at different depths, a count that disagrees, or the
  // identity fast path enabled over a key that does not compare by identity. For tests.
  void CheckInvariants() const;

  // Height of the tree: 0 when empty, 1 for a single leaf. For tests and measurements.
  Int Height() const;

  struct Node;
  // The leaf that the last lookup by address ended in, with the open interval of addresses that
  // belong in it: a run of nearby keys (objects met in the order they were made) then searches
  // that leaf alone. `leaf` is Null whenever the tree's shape may have changed since.
  struct Finger {
    Node* leaf = nullptr;
    uintptr_t lo = 0;  // every key in the leaf lies above lo and below hi
    uintptr_t hi = 0;
  };

 private:
  Node* _root = nullptr;
  Int _count = 0;
  // True while every key in the map is Null or compares by identity: lookups may then compare
  // raw addresses.
  bool _identityOnly = true;
  Finger _finger;
};

}  // namespace bp
