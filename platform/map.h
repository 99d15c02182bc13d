// `TMap`: an ordered map from object keys to object values.
//
// Keys are ordered by their `Compare`: plain objects by address, strings by text, boxed ids by
// value. Keys whose `Compare` is the default address order (`ComparesByIdentity`) are compared
// without a virtual call. `Insert` replaces the value under an equal key.
#pragma once

#include <cstddef>
#include <map>

#include "platform/object.h"

namespace bp {

class TMap final : public Object {
 public:
  TMap() = default;
  static Ref<TMap> Create() { return New<TMap>(); }

  // Enters `value` under `key` (non-Null), replacing the value of an equal key.
  void Insert(const ObjectRef& key, const ObjectRef& value);
  // The value under a key equal to `key`, or Null.
  ObjectRef ValueForKey(const ObjectRef& key) const;
  // The value under `key`, or nullptr; no handle is made. For hot paths that only look.
  Object* Find(const Object* key) const;
  bool Contains(const ObjectRef& key) const;
  // Removes the entry under a key equal to `key`; true when there was one.
  bool Remove(const ObjectRef& key);
  void Clear();
  Int Count() const noexcept { return static_cast<Int>(_entries.size()); }

  // Visits the entries in key order.
  template <typename F>
  void ForEach(F&& f) const {
    for (const auto& [k, v] : _entries) f(k, v);
  }

  // Aborts with a message when the keys are not in strictly increasing order. For tests.
  void CheckInvariants() const;

 private:
  struct KeyLess {
    bool operator()(const ObjectRef& a, const ObjectRef& b) const noexcept;
  };
  std::map<ObjectRef, ObjectRef, KeyLess> _entries;
};

// Order of two keys as `TMap` sees it: <0, 0 or >0.
Int CompareKeys(const Object* a, const Object* b);

}  // namespace bp
