// `TMap`: an ordered map from object keys to values.
//
// Key order (`CompareKeys`): keys whose `Compare` is the default address order
// (`ComparesByIdentity`) order by address; every other key orders by its own `Compare` (strings
// by text, boxed Ints by value). Null is a key like any other and sorts first. When identity keys
// and keys of another kind meet in one map, the identity keys sort before the others, so that a
// map with mixed keys still has one consistent order. Keys that do not compare by identity must
// order consistently among themselves (texts with texts, boxed Ints with boxed Ints).
//
// A value is an object (Null allowed) or an Int. An Int value is held in its entry without an
// object of its own; asked for as an object (ValueForKey, ForEach, FindOrInsert) it is given as a
// new `TDataId`, the platform's boxed Int, holding it. Asked for as an Int (FindOrInsertInt), a
// `TDataId` value gives the Int it holds.
//
// Lookups, insertions and removals take time logarithmic in Count(). The map holds a strong
// reference to every key and value object it contains.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/object.h"

namespace bp {

struct TMapNode;  // a node of the tree behind `TMap`, private to map.cpp

// Order of two keys as `TMap` sees it: <0, 0 or >0. Either may be null.
BP_API Int CompareKeys(const Object* a, const Object* b);

class BP_API TMap final : public Object {
 public:
  TMap() = default;
  ~TMap() override;
  static Ref<TMap> Create() { return New<TMap>(); }

  // Enters `value` under `key`. Under a key equal to one already present the value is replaced
  // and the key already present is kept.
  void Insert(const ObjectRef& key, const ObjectRef& value);
  // The value under a key equal to `key`, or Null.
  ObjectRef ValueForKey(const ObjectRef& key) const;
  bool Contains(const ObjectRef& key) const;

  // Find or insert, in one search of the map. When an entry under a key equal to `key` is
  // there, sets `value` to its value and returns true; the map is left as it was. Otherwise
  // calls `make()`, which returns the value for a new entry under `key` or std::nullopt to enter
  // nothing; a value made is entered and set in `value`. Returns false in both cases. When
  // `make` raises, nothing is entered.
  // REQUIRES: `make` does not change this map.
  //
  // `make` runs only for a key that is not there yet, so it is the place for work that only a new
  // entry needs. In a map whose keys all compare by identity, a key that is there is found
  // without any access to the key object itself.
  template <typename Make>  // std::optional<ObjectRef> make()
  bool FindOrInsert(const ObjectRef& key, ObjectRef& value, Make&& make) {
    return FindOrInsertWith(key, value, &CallMaker<ObjectRef, Make>, Context(make));
  }
  // The same with an Int value. An entry whose value is an object other than a `TDataId` gives 0.
  template <typename Make>  // std::optional<Int> make()
  bool FindOrInsertInt(const ObjectRef& key, Int& value, Make&& make) {
    return FindOrInsertIntWith(key, value, &CallMaker<Int, Make>, Context(make));
  }

  // Removes the entry under a key equal to `key`; true when there was one.
  bool Remove(const ObjectRef& key);
  void Clear();
  Int Count() const noexcept { return _count; }

  // Visits the entries in key order as f(const ObjectRef& key, const ObjectRef& value).
  // The map must not be changed while the visit runs.
  template <typename F>
  void ForEach(F&& f) const {
    using Fn = std::remove_reference_t<F>;
    ForEachEntry(
        [](void* ctx, const ObjectRef& k, const ObjectRef& v) { (*static_cast<Fn*>(ctx))(k, v); },
        Context(f));
  }

 private:
  friend struct TMapNode;  // the tree's own code, in map.cpp

  // The leaf that the last search by address ended in, and the addresses that belong in it.
  struct Finger {
    TMapNode* leaf = nullptr;
    uintptr_t lo = 0;
    uintptr_t hi = 0;
  };

  template <typename F>
  static void* Context(F& f) {
    return const_cast<void*>(static_cast<const void*>(std::addressof(f)));
  }
  // `make` for the find-or-inserts: true and `out` set for a value to enter, false for none.
  template <typename V, typename Make>
  static bool CallMaker(void* ctx, V& out) {
    std::optional<V> made = (*static_cast<std::remove_reference_t<Make>*>(ctx))();
    if (!made) return false;
    out = std::move(*made);
    return true;
  }
  bool FindOrInsertWith(const ObjectRef& key, ObjectRef& value, bool (*make)(void*, ObjectRef&),
                        void* ctx);
  bool FindOrInsertIntWith(const ObjectRef& key, Int& value, bool (*make)(void*, Int&), void* ctx);
  template <typename V>
  bool FindOrInsertAny(const ObjectRef& key, V& value, bool (*make)(void*, V&), void* ctx);

  using EntryVisitor = void (*)(void* ctx, const ObjectRef& key, const ObjectRef& value);
  void ForEachEntry(EntryVisitor visit, void* ctx) const;

  TMapNode* _root = nullptr;
  Int _count = 0;
  // True while every key is Null or compares by identity (see map.cpp).
  bool _identityOnly = true;
  Finger _finger;
};

}  // namespace bp
