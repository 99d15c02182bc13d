#include "blockpuzzle/platform/list.h"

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
  TList* list = _list;
  if (!list) return;
  Ref<TLink> self(this);  // keep alive while unlinking: the predecessor's _succ owned us
  if (_succ) {
    _succ->_pred = _pred;
  } else {
    list->_last = _pred;
  }
  if (_pred) {
    _pred->_succ = _succ;  // drops the list's reference to this link
  } else {
    list->_first = _succ;
  }
  _pred = nullptr;
  _list = nullptr;
  --list->_count;
  // _succ stays, so an enumeration parked here can find its way forward.
}

TLink::~TLink() {
  // A removed link holds its successor of the time, which may be removed too, and so on: a run
  // of removed links that only this one holds is released one at a time, not recursively.
  Ref<TLink> next = std::move(_succ);
  while (next && next->RefCount() == 1) {
    Ref<TLink> after = std::move(next->_succ);
    next = std::move(after);  // frees the former successor, whose own successor is now Null
  }
}

Ref<TLink> TLink::NextLink() const { return _list ? _succ : nullptr; }

Ref<TLink> TLink::PrevLink() const { return _list ? Ref<TLink>(_pred) : nullptr; }

TList::TList() = default;

TList::~TList() { Clear(); }

Ref<TLink> TList::AddLast(const ObjectRef& value) {
  Ref<TLink> link = New<TLink>();
  link->_value = value;
  link->_list = this;
  link->_pred = _last;
  if (_last) {
    _last->_succ = link;
  } else {
    _first = link;
  }
  _last = link.get();
  ++_count;
  return link;
}

Ref<TLink> TList::AddFirst(const ObjectRef& value) {
  Ref<TLink> link = New<TLink>();
  link->_value = value;
  link->_list = this;
  link->_succ = std::move(_first);
  if (link->_succ) {
    link->_succ->_pred = link.get();
  } else {
    _last = link.get();
  }
  _first = link;
  ++_count;
  return link;
}

ObjectRef TList::First() const { return _first ? _first->_value : nullptr; }

ObjectRef TList::Last() const { return _last ? _last->_value : nullptr; }

Ref<TLink> TList::FirstLink() const { return _first; }

Ref<TLink> TList::LastLink() const { return Ref<TLink>(_last); }

void TList::Clear() {
  // Unlink one at a time from the front, the list whole between steps: releasing a link may run
  // a value's destructor, which may remove other links of this list. Iterative, as dropping a
  // long chain recursively would overflow the stack.
  while (_first) {
    Ref<TLink> first = _first;
    first->Remove();
    first->_succ = nullptr;  // a removed link must not keep the rest of the chain alive
  }
}

Ref<TDataType> TList::DataType() const { return ListDataType(); }

void TList::SetDataType(Ref<TDataType> type) { ListDataType() = std::move(type); }

TList::Enumerator::Enumerator(Ref<TLink> first) : _next(std::move(first)), _done(false) { Load(); }

void TList::Enumerator::Load() {
  // Skip links removed since the enumeration parked on them.
  while (_next && _next->Removed()) _next = _next->_succ;
  if (!_next) {
    _done = true;
    _value = nullptr;
    return;
  }
  _value = _next->_value;
  _next = _next->_succ;
}

TList::Enumerator& TList::Enumerator::operator++() {
  Load();
  return *this;
}

TList::Enumerator TList::begin() const { return Enumerator(_first); }

namespace testing {

namespace {
[[noreturn]] void InvariantFailed(const char* what) {
  std::fprintf(stderr, "TList invariant violated: %s\n", what);
  std::abort();
}
}  // namespace

// Through the list's public operations alone: a broken chain shows as a count that disagrees or
// a back pointer that names another link, a link of another list as a walk that does not end at
// this list's last link.
void CheckInvariants(const TList& list) {
  const Int count = list.Count();
  Int n = 0;
  Ref<TLink> prev;
  for (Ref<TLink> l = list.FirstLink(); l; l = l->NextLink()) {
    if (l->Removed()) InvariantFailed("a removed link in the chain");
    if (l->PrevLink() != prev) InvariantFailed("back pointer does not match");
    prev = l;
    if (++n > count) InvariantFailed("more links than Count");
  }
  if (list.LastLink() != prev) InvariantFailed("the walk does not end at the last link");
  if (n != count) InvariantFailed("fewer links than Count");
  Int enumerated = 0;
  for (const ObjectRef& value : list) {
    (void)value;
    if (++enumerated > count) InvariantFailed("the enumeration gives more values than Count");
  }
  if (enumerated != count) InvariantFailed("the enumeration gives fewer values than Count");
}

}  // namespace testing

}  // namespace bp
