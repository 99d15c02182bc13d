#include "platform/list.h"

#include <cstdio>
#include <cstdlib>

#include "platform/testing/container_checks.h"

namespace bp {

namespace {
Ref<TDataType>& ListDataType() {
  static Ref<TDataType>* type = new Ref<TDataType>();
  return *type;
}

}  // namespace

void TLink::Remove() {
  if (!_list || this == _list->_head.get()) return;  // the sentinel stays
  TList* list = _list;
  Ref<TLink> self(this);  // keep alive while unlinking: the predecessor's _succ owned us
  _succ->_pred = _pred;
  _pred->_succ = _succ;  // may drop the list's reference to this link
  _list = nullptr;
  --list->_count;
  // _succ and _pred stay, so an enumeration parked here can find its way forward.
}

Ref<TLink> TLink::NextLink() const {
  if (!_list || _succ.get() == _list->_head.get()) return nullptr;
  return _succ;
}

Ref<TLink> TLink::PrevLink() const {
  if (!_list || _pred == _list->_head.get()) return nullptr;
  return Ref<TLink>(_pred);
}

TList::TList() : _head(New<TLink>()) {
  _head->_list = this;
  _head->_succ = _head;  // the ring through the sentinel; broken again by the destructor
  _head->_pred = _head.get();
}

TList::~TList() {
  Clear();
  _head->_succ = nullptr;
  _head->_list = nullptr;
}

Ref<TLink> TList::InsertAfter(TLink* pred, const ObjectRef& value) {
  auto link = New<TLink>();
  link->_value = value;
  link->_list = this;
  link->_succ = pred->_succ;
  link->_pred = pred;
  pred->_succ->_pred = link.get();
  pred->_succ = link;
  ++_count;
  return link;
}

Ref<TLink> TList::AddLast(const ObjectRef& value) { return InsertAfter(_head->_pred, value); }

Ref<TLink> TList::AddFirst(const ObjectRef& value) { return InsertAfter(_head.get(), value); }

ObjectRef TList::First() const { return _count ? _head->_succ->_value : nullptr; }

ObjectRef TList::Last() const { return _count ? _head->_pred->_value : nullptr; }

Ref<TLink> TList::FirstLink() const { return _count ? _head->_succ : nullptr; }

Ref<TLink> TList::LastLink() const { return _count ? Ref<TLink>(_head->_pred) : nullptr; }

void TList::Clear() {
  // Unlink iteratively from the front: dropping a long chain recursively would overflow the stack.
  while (_head->_succ.get() != _head.get()) {
    Ref<TLink> first = _head->_succ;
    first->Remove();
    first->_succ = nullptr;  // a removed link must not keep the rest of the chain alive
  }
}

Ref<TDataType> TList::DataType() const { return ListDataType(); }

void TList::SetDataType(Ref<TDataType> type) { ListDataType() = std::move(type); }

TList::Enumerator::Enumerator(Ref<TLink> head, Ref<TLink> at)
    : _head(std::move(head)), _next(std::move(at)), _done(false) {
  Load();
}

void TList::Enumerator::Load() {
  // Skip links removed since the enumeration parked on them.
  while (_next && _next != _head && _next->Removed()) _next = _next->_succ;
  if (!_next || _next == _head) {
    _done = true;
    _value = nullptr;
    _next = nullptr;
    _head = nullptr;
    return;
  }
  _value = _next->_value;
  _next = _next->_succ;
}

TList::Enumerator& TList::Enumerator::operator++() {
  Load();
  return *this;
}

TList::Enumerator TList::begin() const { return Enumerator(_head, _head->_succ); }

namespace testing {

namespace {
[[noreturn]] void InvariantFailed(const char* what) {
  std::fprintf(stderr, "TList invariant violated: %s\n", what);
  std::abort();
}
}  // namespace

// Through the list's public operations alone: a broken ring shows as a count that disagrees, a
// link of another list as a walk that does not end at this list's sentinel.
void CheckInvariants(const TList& list) {
  const Int count = list.Count();
  Int n = 0;
  Ref<TLink> prev;
  for (Ref<TLink> l = list.FirstLink(); l; l = l->NextLink()) {
    if (l->Removed()) InvariantFailed("a removed link in the ring");
    if (l->PrevLink() != prev) InvariantFailed("back pointer does not match");
    prev = l;
    if (++n > count) InvariantFailed("more links than Count");
  }
  if (list.LastLink() != prev) InvariantFailed("sentinel's back pointer is not the last link");
  if (n != count) InvariantFailed("fewer links than Count");
  Int ring = 0;
  for (const ObjectRef& value : list) {
    (void)value;
    if (++ring > count) InvariantFailed("more links in the ring than Count");
  }
  if (ring != count) InvariantFailed("fewer links in the ring than Count");
}

}  // namespace testing

}  // namespace bp
