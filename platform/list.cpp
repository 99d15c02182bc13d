#include "platform/list.h"

#include <cstdio>
#include <cstdlib>

namespace bp {

namespace {
Ref<TDataType>& ListDataType() {
  static Ref<TDataType>* type = new Ref<TDataType>();
  return *type;
}

[[noreturn]] void InvariantFailed(const char* what) {
  std::fprintf(stderr, "TList invariant violated: %s\n", what);
  std::abort();
}
}  // namespace

void TLink::Remove() {
  if (!_list || this == _list->Head()) return;  // the sentinel stays
  TList* list = _list;
  Ref<TLink> self(this);  // keep alive while unlinking: the predecessor's _succ owned us
  _succ->_pred = _pred;
  _pred->_succ = _succ;  // may drop the list's reference to this link
  _list = nullptr;
  --list->_count;
  // _succ and _pred stay, so an enumeration parked here can find its way forward.
}

Ref<TLink> TLink::NextLink() const {
  if (!_list || _succ.get() == _list->Head()) return nullptr;
  return _succ;
}

Ref<TLink> TLink::PrevLink() const {
  if (!_list || _pred == _list->Head()) return nullptr;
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

void TList::CheckInvariants() const {
  if (!_head || _head->_list != this) InvariantFailed("sentinel missing or not this list's");
  Int n = 0;
  const TLink* prev = _head.get();
  for (const TLink* l = _head->_succ.get(); l != _head.get(); l = l->_succ.get()) {
    if (!l) InvariantFailed("ring broken by a null successor");
    if (l->_pred != prev) InvariantFailed("back pointer does not match");
    if (l->_list != this) InvariantFailed("link does not belong to this list");
    prev = l;
    if (++n > _count) InvariantFailed("more links than Count");
  }
  if (_head->_pred != prev) InvariantFailed("sentinel's back pointer is not the last link");
  if (n != _count) InvariantFailed("fewer links than Count");
}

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

}  // namespace bp
