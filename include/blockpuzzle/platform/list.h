// `TList`: a doubly linked list of objects, and `TLink`, one element's link. A list is a data
// object (it travels through data streams, see its serializer).
//
// Links are objects of their own: `AddLast` hands the new link back, and `TLink::Remove` takes
// that element out in constant time. Removing any link while an enumeration runs is safe: the
// enumeration skips removed links and goes on with the rest.
//
// Lifetimes: the list owns its links; a link or an enumeration may outlive its list. When a list
// dies, every link still in it is removed first, so a surviving link reads as removed (its value
// kept) and a surviving enumeration ends at its next step.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/export.h"

namespace bp {

class TList;

class BP_API TLink final : public Object {
 public:
  ~TLink() override;

  // Takes the element out of its list. Removing a link that was already removed does nothing.
  // The link keeps its value; an enumeration parked on it moves on to the live successor.
  void Remove();

  const ObjectRef& Value() const noexcept { return _value; }
  // The next and previous links in the list, or Null at the ends and for a removed link.
  Ref<TLink> NextLink() const;
  Ref<TLink> PrevLink() const;
  bool Removed() const noexcept { return _list == nullptr; }

 private:
  friend class TList;
  // The chain runs from the list's first link to its last: Null after the last. A removed link
  // keeps its successor of the time, so an enumeration parked on it can find its way forward.
  ObjectRef _value;
  Ref<TLink> _succ;        // strong: the list owns its links through this chain
  TLink* _pred = nullptr;  // weak back pointer, Null for the first link and once removed
  TList* _list = nullptr;  // Null once removed
};

class BP_API TList : public TData {
 public:
  TList();
  ~TList() override;

  static Ref<TList> Create() { return New<TList>(); }

  // Appends `value` (Null allowed) and returns its new link.
  Ref<TLink> AddLast(const ObjectRef& value);
  Ref<TLink> AddFirst(const ObjectRef& value);
  Int Count() const noexcept { return _count; }
  bool IsEmpty() const noexcept { return _count == 0; }
  // Value of the first / last element, Null when empty.
  ObjectRef First() const;
  ObjectRef Last() const;
  Ref<TLink> FirstLink() const;
  Ref<TLink> LastLink() const;
  // Removes every element.
  void Clear();

  Ref<TDataType> DataType() const override;

  // First-to-last enumeration of the values, Null elements included.
  class Enumerator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ObjectRef;
    using difference_type = std::ptrdiff_t;
    using pointer = const ObjectRef*;
    using reference = const ObjectRef&;

    Enumerator() = default;
    const ObjectRef& operator*() const { return _value; }
    Enumerator& operator++();
    bool operator==(const Enumerator& o) const { return _done == o._done; }
    bool operator!=(const Enumerator& o) const { return !(*this == o); }

   private:
    friend class TList;
    explicit Enumerator(Ref<TLink> first);
    void Load();
    // The link after the current value, held so that removal cannot free it; it holds nothing
    // of the list, which may die first (its links are then removed, and the enumeration ends).
    Ref<TLink> _next;
    ObjectRef _value;
    bool _done = true;
  };
  Enumerator begin() const;
  Enumerator end() const { return Enumerator(); }

  // Calls f(const ObjectRef& value) for each element, first to last, visiting exactly what an
  // enumeration would (removed links skipped, the next link chosen before f runs), but without a
  // handle on each value: the current link, which keeps its value, is held instead. For walks
  // over many objects, whose counts it then leaves untouched. Like an enumeration it holds
  // nothing of the list, so f may drop the last handle on it (the walk then ends).
  template <typename F>
  void ForEachValue(F&& f) const {
    Ref<TLink> next = _first;
    for (;;) {
      while (next && next->Removed()) next = next->_succ;
      if (!next) return;
      const Ref<TLink> at = std::move(next);
      next = at->_succ;
      f(at->_value);
    }
  }

  // Calls f(Object* value) for each element, first to last, taking no handle on anything: the
  // cheapest walk, for lists walked very often.
  // REQUIRES: f adds no element to this list, removes none, and drops no handle that keeps one
  // of its values alive.
  template <typename F>
  void WalkValues(F&& f) const {
    for (const TLink* l = _first.get(); l; l = l->_succ.get()) f(l->_value.get());
  }

  // The list serializer, set once by the list module's start-up. Null before it.
  static void SetDataType(Ref<TDataType> type);

 private:
  friend class TLink;
  // The ends of the chain live in the list object itself: a list costs one allocation, and each
  // element one more for its link.
  Ref<TLink> _first;
  TLink* _last = nullptr;
  Int _count = 0;
};

}  // namespace bp
