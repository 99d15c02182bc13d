#include "platform/map.h"

#include <cstdio>
#include <cstdlib>

namespace bp {

Int CompareKeys(const Object* a, const Object* b) {
  if (a->ComparesByIdentity() && (!b || b->ComparesByIdentity())) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return a->Compare(b);
}

bool TMap::KeyLess::operator()(const ObjectRef& a, const ObjectRef& b) const noexcept {
  return CompareKeys(a.get(), b.get()) < 0;
}

void TMap::Insert(const ObjectRef& key, const ObjectRef& value) {
  auto [it, inserted] = _entries.try_emplace(key, value);
  if (!inserted) it->second = value;
}

Object* TMap::Find(const Object* key) const {
  // A handle for the lookup only; the count goes up and down again.
  auto it = _entries.find(ObjectRef(const_cast<Object*>(key)));
  return it == _entries.end() ? nullptr : it->second.get();
}

ObjectRef TMap::ValueForKey(const ObjectRef& key) const {
  if (!key) return nullptr;
  auto it = _entries.find(key);
  return it == _entries.end() ? nullptr : it->second;
}

bool TMap::Contains(const ObjectRef& key) const {
  return key && _entries.find(key) != _entries.end();
}

bool TMap::Remove(const ObjectRef& key) { return key && _entries.erase(key) > 0; }

void TMap::Clear() { _entries.clear(); }

void TMap::CheckInvariants() const {
  const Object* prev = nullptr;
  for (const auto& [k, v] : _entries) {
    if (!k) {
      std::fprintf(stderr, "TMap invariant violated: null key\n");
      std::abort();
    }
    if (prev && CompareKeys(prev, k.get()) >= 0) {
      std::fprintf(stderr, "TMap invariant violated: keys out of order\n");
      std::abort();
    }
    prev = k.get();
  }
}

}  // namespace bp
