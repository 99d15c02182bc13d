// The B-tree behind `TMap`.
//
// Nodes hold up to kMaxKeys entries and stay at least half full below the root. Inserts split full
// nodes on the way down and removals top up thin nodes on the way down (borrowing from a sibling
// or merging with one), so neither ever walks back up. Keys sit in one contiguous array per node,
// so a lookup touches about log16(n) nodes.
//
// Values. An entry's value is one word: a retained object, or an Int shifted up by one with the
// lowest bit set (objects are at least 8-byte aligned, so that bit never belongs to an object's
// address). A map of Ints therefore allocates nothing per entry. An Int value is boxed into a new
// `TDataId` each time it is asked for as an object; the stored word never changes on a lookup.
//
// Identity keys. While every key is Null or compares by identity (`_identityOnly`), the order of
// the map is the order of the keys' addresses, and a key is in the map only as the very same
// object. Lookups then compare raw addresses: no virtual call, and no access to the probe's
// memory at all; a find-or-insert reads the key (one virtual call to learn its kind) only when it
// is not there. The search inside a node is then a binary search whose halving step is a
// conditional move, so a shuffled workload does not mispredict half of its comparisons, and the
// lines of the next node are all fetched at once before it is searched. The first key of another
// kind ends this mode until the map is empty again.
//
// The finger. A find-or-insert by address remembers the leaf it ended in, with the open interval
// of addresses that belong there; the next one inside that interval searches that leaf alone.
// Objects met in the order they were made (a list walked front to back) then skip the descent.
// Any other change to the tree may move entries between leaves, so it drops the finger.
#include "blockpuzzle/platform/map.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blockpuzzle/platform/data.h"
#include "platform/testing/container_checks.h"

namespace bp {

namespace {
constexpr int kMinKeys = 15;                // a node below the root never holds fewer
constexpr int kMaxKeys = 2 * kMinKeys + 1;  // splitting a full node leaves two minimal ones
}  // namespace

struct TMapNode {
  static Int Height(const TMap& map);
  static void Check(const TMap& map);

  int16_t n = 0;  // entries in use
  bool leaf = true;
  Object* keys[kMaxKeys];  // owned (retained) references, in key order
  Object* vals[kMaxKeys];  // value words: retained objects or tagged Ints
};

namespace {

using Node = TMapNode;

struct Inner : Node {
  Inner() { leaf = false; }
  Node* kids[kMaxKeys + 1];  // kids[i] holds the keys between keys[i-1] and keys[i]
};

Inner* AsInner(Node* x) { return static_cast<Inner*>(x); }
const Inner* AsInner(const Node* x) { return static_cast<const Inner*>(x); }

void RetainRef(Object* o) {
  if (o) o->Retain();
}
void ReleaseRef(Object* o) {
  if (o) o->Release();
}

// ---- value words ----

// A value word is an object's address, or an Int shifted left by one with the low bit set
// (objects are aligned, so their addresses have it clear). A 64-bit word holds every Int so; a
// 32-bit word (wasm32, 32-bit ARM) only those of 31 bits, and a wider Int is held as a boxed
// `TDataId` object instead, which reads back as the same Int.
constexpr bool kWordHoldsEveryInt = sizeof(uintptr_t) * 8 > 32;

bool IsIntWord(const Object* w) { return (reinterpret_cast<uintptr_t>(w) & 1) != 0; }
bool FitsWord(Int v) {
  if constexpr (kWordHoldsEveryInt) return true;
  return v >= -(Int{1} << 30) && v < (Int{1} << 30);
}
Int WordInt(const Object* w) {
  const auto word = reinterpret_cast<uintptr_t>(w);
  if constexpr (kWordHoldsEveryInt) return static_cast<Int>(static_cast<uint32_t>(word >> 1));
  // An arithmetic shift brings the sign back (-1 -> ...1111'1111 -> -1).
  return static_cast<Int>(static_cast<intptr_t>(word) >> 1);
}

void ReleaseValue(Object* w) {
  if (!IsIntWord(w)) ReleaseRef(w);
}

// The value of a word as an object: an Int is boxed afresh.
ObjectRef ValueObject(Object* w) {
  if (IsIntWord(w)) return TDataId::Create(WordInt(w));
  return ObjectRef(w);
}

// The value of a word as an Int: a boxed Int gives its Int, any other object 0.
Int ValueInt(const Object* w) {
  if (IsIntWord(w)) return WordInt(w);
  const TDataId* boxed = FastCast<const TDataId>(w);
  return boxed ? boxed->id : 0;
}

// Both kinds of value that a find-or-insert hands over, to and from words.
Object* MakeWord(const ObjectRef& v) {
  RetainRef(v.get());
  return v.get();
}
Object* MakeWord(Int v) {
  if (!FitsWord(v)) return MakeWord(ObjectRef(TDataId::Create(v)));
  return reinterpret_cast<Object*>(static_cast<uintptr_t>(static_cast<uint32_t>(v)) << 1 | 1);
}
void ReadWord(Object* w, ObjectRef& out) { out = ValueObject(w); }
void ReadWord(Object* w, Int& out) { out = ValueInt(w); }

void FreeNode(Node* x) {
  if (x->leaf) {
    delete x;
  } else {
    delete AsInner(x);
  }
}

// Frees a detached subtree and drops its references.
void DestroyTree(Node* x) {
  if (!x->leaf) {
    for (int i = 0; i <= x->n; ++i) DestroyTree(AsInner(x)->kids[i]);
  }
  for (int i = 0; i < x->n; ++i) {
    ReleaseRef(x->keys[i]);
    ReleaseValue(x->vals[i]);
  }
  FreeNode(x);
}

// ---- probes: how a key being looked for compares with a stored one ----

// A probe for a map whose keys all compare by identity: raw addresses, no virtual call.
struct IdentityProbe {
  uintptr_t p;
  int Cmp(const Object* stored) const {
    const auto s = reinterpret_cast<uintptr_t>(stored);
    return p < s ? -1 : (p > s ? 1 : 0);
  }
};

// A probe for any map: the full key order, with the probe's kind worked out once.
struct GenericProbe {
  const Object* p;
  bool identity;
  int Cmp(const Object* stored) const {
    if (p == stored) return 0;
    if (!p) return -1;
    if (!stored) return 1;
    const bool si = stored->ComparesByIdentity();
    if (identity && si) {
      return reinterpret_cast<uintptr_t>(p) < reinterpret_cast<uintptr_t>(stored) ? -1 : 1;
    }
    if (identity != si) return identity ? -1 : 1;
    return p->Compare(stored);
  }
};

// Runs `f` with the fastest probe that gives the right order for `key` in this map.
template <typename F>
decltype(auto) WithProbe(const Object* key, bool identityOnly, F&& f) {
  const bool identity = !key || key->ComparesByIdentity();
  if (identity && identityOnly) return f(IdentityProbe{reinterpret_cast<uintptr_t>(key)});
  return f(GenericProbe{key, identity});
}

// The first index whose key is not before the probe; `eq` tells whether it equals it.
template <typename Probe>
int Search(const Node* x, const Probe& probe, bool& eq) {
  int lo = 0, hi = x->n;
  while (lo < hi) {
    const int mid = (lo + hi) >> 1;
    const int c = probe.Cmp(x->keys[mid]);
    if (c > 0) {
      lo = mid + 1;
    } else if (c < 0) {
      hi = mid;
    } else {
      eq = true;
      return mid;
    }
  }
  eq = false;
  return lo;
}

// The same for raw addresses, without a branch on any comparison: a binary search whose halving
// step is a conditional move, five steps for a full node, so nothing mispredicts however the keys
// come. (Counting the keys below the probe needs no chain of steps but reads all 31; measured on
// the object-map benchmark it is slower, in order and shuffled.)
int Search(const Node* x, const IdentityProbe& probe, bool& eq) {
  const int n = x->n;
  const uintptr_t p = probe.p;
  const auto* keys = reinterpret_cast<const uintptr_t*>(x->keys);
  if (n == 0) {
    eq = false;
    return 0;
  }
  const uintptr_t* base = keys;
  int len = n;
  while (len > 1) {
    const int half = len >> 1;
    base = base[half] < p ? base + half : base;
    len -= half;
  }
  const int i = static_cast<int>(base - keys) + (*base < p);
  eq = i < n && keys[i] == p;
  return i;
}

// Starts fetching every line of a node about to be searched, all at once: the search reads the
// header and keys, and then a value or a child, which would otherwise each wait for the one before.
// The extent of an inner node is fetched without knowing the kind; past a (smaller) leaf the lines
// are only fetched, never read.
void Prefetch(const Node* x) {
  static_assert(sizeof(Inner) <= 12 * 64);
  const char* bytes = reinterpret_cast<const char*>(x);
  for (size_t b = 0; b < sizeof(Inner); b += 64) __builtin_prefetch(bytes + b);
}

// ---- node surgery ----

// Objects met in the order they were made go in at the end of a node: then nothing moves, and the
// test keeps the calls out of the way of a caller's own copies.
void InsertEntry(Node* x, int i, Object* key, Object* val) {
  const int tail = x->n - i;
  if (tail > 0) {
    std::memmove(x->keys + i + 1, x->keys + i, tail * sizeof(Object*));
    std::memmove(x->vals + i + 1, x->vals + i, tail * sizeof(Object*));
  }
  x->keys[i] = key;
  x->vals[i] = val;
  ++x->n;
}

void EraseEntry(Node* x, int i) {
  const int tail = x->n - i - 1;
  std::memmove(x->keys + i, x->keys + i + 1, tail * sizeof(Object*));
  std::memmove(x->vals + i, x->vals + i + 1, tail * sizeof(Object*));
  --x->n;
}

// Splits the full child kids[i] of `x` (not full) around its median, which moves up into x.
void SplitChild(Inner* x, int i) {
  Node* y = x->kids[i];
  Node* z = y->leaf ? new Node() : new Inner();
  z->n = kMinKeys;
  std::memcpy(z->keys, y->keys + kMinKeys + 1, kMinKeys * sizeof(Object*));
  std::memcpy(z->vals, y->vals + kMinKeys + 1, kMinKeys * sizeof(Object*));
  if (!y->leaf) {
    std::memcpy(AsInner(z)->kids, AsInner(y)->kids + kMinKeys + 1, (kMinKeys + 1) * sizeof(Node*));
  }
  y->n = kMinKeys;
  std::memmove(x->kids + i + 2, x->kids + i + 1, (x->n - i) * sizeof(Node*));
  x->kids[i + 1] = z;
  InsertEntry(x, i, y->keys[kMinKeys], y->vals[kMinKeys]);
}

// Where a key belongs for an insertion: the node and index of an equal key (`eq`), or else the leaf
// slot where it goes. Full nodes on the way down are split first, so the insertion needs no second
// pass; that changes the tree's shape, never its entries.
struct Slot {
  Node* node;
  int index;
  bool eq;
};

// The leaf a descent reached and the open interval of addresses that belong in it; `leaf` is
// Null when the descent stopped above the leaves.
struct Reach {
  Node* leaf = nullptr;
  uintptr_t lo = 0;
  uintptr_t hi = 0;
};

template <typename Probe>
Slot DescendForInsert(Node*& root, const Probe& probe, Reach* reach = nullptr) {
  if (!root) root = new Node();
  if (root->n == kMaxKeys) {
    Inner* top = new Inner();
    top->kids[0] = root;
    SplitChild(top, 0);
    root = top;
  }
  Node* x = root;
  uintptr_t lo = 0, hi = UINTPTR_MAX;  // the open interval of addresses that belong under x
  for (;;) {
    bool eq;
    int i = Search(x, probe, eq);
    if (x->leaf) {
      if (reach) *reach = {x, lo, hi};
      return {x, i, eq};
    }
    if (eq) return {x, i, eq};
    Inner* in = AsInner(x);
    Prefetch(in->kids[i]);
    if (in->kids[i]->n == kMaxKeys) {
      SplitChild(in, i);
      const int c = probe.Cmp(in->keys[i]);
      if (c == 0) return {in, i, true};
      if (c > 0) ++i;
    }
    if (i > 0) lo = reinterpret_cast<uintptr_t>(in->keys[i - 1]);
    if (i < in->n) hi = reinterpret_cast<uintptr_t>(in->keys[i]);
    x = in->kids[i];
  }
}

// Joins kids[i], entry i and kids[i+1] of `x` into kids[i]; both children are minimal.
void MergeChildren(Inner* x, int i) {
  Node* y = x->kids[i];
  Node* z = x->kids[i + 1];
  y->keys[y->n] = x->keys[i];
  y->vals[y->n] = x->vals[i];
  std::memcpy(y->keys + y->n + 1, z->keys, z->n * sizeof(Object*));
  std::memcpy(y->vals + y->n + 1, z->vals, z->n * sizeof(Object*));
  if (!y->leaf) {
    std::memcpy(AsInner(y)->kids + y->n + 1, AsInner(z)->kids, (z->n + 1) * sizeof(Node*));
  }
  y->n = static_cast<int16_t>(y->n + 1 + z->n);
  EraseEntry(x, i);
  std::memmove(x->kids + i + 1, x->kids + i + 2, (x->n - i) * sizeof(Node*));
  FreeNode(z);
}

// Moves entry i of `x` down to the front of kids[i+1] and the last entry of kids[i] up.
void BorrowFromLeft(Inner* x, int i) {
  Node* left = x->kids[i];
  Node* c = x->kids[i + 1];
  InsertEntry(c, 0, x->keys[i], x->vals[i]);
  if (!c->leaf) {
    Inner* ci = AsInner(c);
    std::memmove(ci->kids + 1, ci->kids, c->n * sizeof(Node*));
    ci->kids[0] = AsInner(left)->kids[left->n];
  }
  x->keys[i] = left->keys[left->n - 1];
  x->vals[i] = left->vals[left->n - 1];
  --left->n;
}

// Moves entry i of `x` down to the end of kids[i] and the first entry of kids[i+1] up.
void BorrowFromRight(Inner* x, int i) {
  Node* c = x->kids[i];
  Node* right = x->kids[i + 1];
  c->keys[c->n] = x->keys[i];
  c->vals[c->n] = x->vals[i];
  if (!c->leaf) AsInner(c)->kids[c->n + 1] = AsInner(right)->kids[0];
  ++c->n;
  x->keys[i] = right->keys[0];
  x->vals[i] = right->vals[0];
  if (!right->leaf) {
    Inner* ri = AsInner(right);
    std::memmove(ri->kids, ri->kids + 1, right->n * sizeof(Node*));
  }
  EraseEntry(right, 0);
}

// What a removal takes out of a subtree.
enum class Pick { kKey, kFirst, kLast };

// Takes the picked entry out of the subtree at `x` and hands its references to the caller.
// REQUIRES: x is the root or holds more than kMinKeys entries.
template <typename Probe>
bool Take(Node* x, Pick pick, const Probe& probe, Object*& key, Object*& val) {
  for (;;) {
    int i;
    bool eq;
    if (pick == Pick::kKey) {
      i = Search(x, probe, eq);
    } else {
      eq = x->leaf;  // the first or last entry lies in the leftmost or rightmost leaf
      i = pick == Pick::kFirst ? 0 : (x->leaf ? x->n - 1 : x->n);
    }
    if (x->leaf) {
      if (!eq || x->n == 0) return false;
      key = x->keys[i];
      val = x->vals[i];
      EraseEntry(x, i);
      return true;
    }
    Inner* in = AsInner(x);
    if (eq) {  // the key sits in this inner node: replace it by a neighbour from below
      Node* y = in->kids[i];
      Node* z = in->kids[i + 1];
      if (y->n > kMinKeys || z->n > kMinKeys) {
        key = in->keys[i];
        val = in->vals[i];
        const Pick from = y->n > kMinKeys ? Pick::kLast : Pick::kFirst;
        Take(from == Pick::kLast ? y : z, from, probe, in->keys[i], in->vals[i]);
        return true;
      }
      MergeChildren(in, i);  // the key moves down into the merged child
      x = y;
      continue;
    }
    if (in->kids[i]->n == kMinKeys) {  // top up the child before going down into it
      if (i > 0 && in->kids[i - 1]->n > kMinKeys) {
        BorrowFromLeft(in, i - 1);
      } else if (i < in->n && in->kids[i + 1]->n > kMinKeys) {
        BorrowFromRight(in, i);
      } else if (i < in->n) {
        MergeChildren(in, i);
      } else {
        MergeChildren(in, i - 1);
        --i;
      }
    }
    x = in->kids[i];
  }
}

[[noreturn]] void InvariantFailed(const char* what) {
  std::fprintf(stderr, "TMap invariant violated: %s\n", what);
  std::abort();
}

struct CheckState {
  bool identityOnly;
  const Object* prev = nullptr;
  bool havePrev = false;
  int64_t entries = 0;
};

// Checks the subtree at `x` and returns its height.
int CheckNode(const Node* x, bool isRoot, CheckState& st) {
  if (x->n > kMaxKeys) InvariantFailed("node overfull");
  if (!isRoot && x->n < kMinKeys) InvariantFailed("node below the minimum fill");
  if (!x->leaf && x->n == 0) InvariantFailed("inner node without entries");
  int height = -1;
  for (int i = 0; i <= x->n; ++i) {
    if (!x->leaf) {
      const Node* kid = AsInner(x)->kids[i];
      if (!kid) InvariantFailed("missing child");
      const int h = CheckNode(kid, false, st);
      if (height >= 0 && h != height) InvariantFailed("leaves at different depths");
      height = h;
    }
    if (i == x->n) break;
    const Object* k = x->keys[i];
    if (st.identityOnly && k && !k->ComparesByIdentity()) {
      InvariantFailed("identity fast path over a key that does not compare by identity");
    }
    if (st.havePrev && CompareKeys(st.prev, k) >= 0) InvariantFailed("keys out of order");
    if (k && k->RefCount() < 1) InvariantFailed("key without a reference");
    st.prev = k;
    st.havePrev = true;
    ++st.entries;
  }
  return (x->leaf ? 0 : height) + 1;
}

using Visitor = void (*)(void* ctx, const ObjectRef& key, const ObjectRef& value);

void VisitNode(const Node* x, Visitor visit, void* ctx) {
  for (int i = 0; i < x->n; ++i) {
    if (!x->leaf) VisitNode(AsInner(x)->kids[i], visit, ctx);
    const ObjectRef k(x->keys[i]);
    const ObjectRef v = ValueObject(x->vals[i]);
    visit(ctx, k, v);
  }
  if (!x->leaf) VisitNode(AsInner(x)->kids[x->n], visit, ctx);
}

// The value word under a key found by `probe`, or nullptr with `found` false.
template <typename Probe>
Object* Lookup(const Node* x, const Probe& probe, bool& found) {
  found = false;
  if (!x) return nullptr;
  for (;;) {
    bool eq;
    const int i = Search(x, probe, eq);
    if (eq) {
      found = true;
      return x->vals[i];
    }
    if (x->leaf) return nullptr;
    x = AsInner(x)->kids[i];
    Prefetch(x);
  }
}

}  // namespace

Int CompareKeys(const Object* a, const Object* b) {
  return GenericProbe{a, !a || a->ComparesByIdentity()}.Cmp(b);
}

TMap::~TMap() { Clear(); }

void TMap::Insert(const ObjectRef& keyRef, const ObjectRef& valueRef) {
  _finger.leaf = nullptr;
  Object* key = keyRef.get();
  Object* value = valueRef.get();
  WithProbe(key, _identityOnly, [&](const auto& probe) {
    const Slot at = DescendForInsert(_root, probe);
    RetainRef(value);
    if (at.eq) {
      Object* old = at.node->vals[at.index];
      at.node->vals[at.index] = value;
      ReleaseValue(old);  // last: releasing may run any destructor
      return;
    }
    RetainRef(key);
    InsertEntry(at.node, at.index, key, value);
    ++_count;
  });
  if (key && !key->ComparesByIdentity()) _identityOnly = false;
}

// In a map of identity keys only, a key of any kind is there only as the very same object, so
// the search by address answers for every key without reading it; only an entry to be made needs
// the key's kind, to know whether its place is by address. The two searches end in tails of their
// own: folded into one, the data stream writer's graph benchmarks ran about 10 % slower.
template <typename V>
bool TMap::FindOrInsertAny(const ObjectRef& keyRef, V& value, bool (*make)(void*, V&), void* ctx) {
  Object* const key = keyRef.get();
  Slot at{};
  if (_identityOnly) {
    const IdentityProbe probe{reinterpret_cast<uintptr_t>(key)};
    bool descend = true;
    // Inside the finger's interval the key is in its leaf or belongs there; a full leaf is left
    // to the descent, which splits it.
    if (_finger.leaf && probe.p > _finger.lo && probe.p < _finger.hi) {
      at.node = _finger.leaf;
      at.index = Search(at.node, probe, at.eq);
      descend = !at.eq && at.node->n == kMaxKeys;
    }
    if (descend) {
      Reach reach;
      at = DescendForInsert(_root, probe, &reach);
      _finger = {reach.leaf, reach.lo, reach.hi};
    }
    if (at.eq) {
      ReadWord(at.node->vals[at.index], value);
      return true;
    }
    V made;
    if (!make(ctx, made)) return false;  // nothing entered; so too when `make` raises
    if (key && !key->ComparesByIdentity()) {
      // The first key of another kind: its place is after every identity key.
      _finger.leaf = nullptr;
      at = DescendForInsert(_root, GenericProbe{key, false});
      _identityOnly = false;
    }
    RetainRef(key);
    InsertEntry(at.node, at.index, key, MakeWord(made));
    ++_count;
    value = std::move(made);
    return false;
  }
  _finger.leaf = nullptr;
  at = DescendForInsert(_root, GenericProbe{key, !key || key->ComparesByIdentity()});
  if (at.eq) {
    ReadWord(at.node->vals[at.index], value);
    return true;
  }
  V made;
  if (!make(ctx, made)) return false;
  RetainRef(key);
  InsertEntry(at.node, at.index, key, MakeWord(made));
  ++_count;
  value = std::move(made);
  return false;
}

bool TMap::FindOrInsertWith(const ObjectRef& key, ObjectRef& value, bool (*make)(void*, ObjectRef&),
                            void* ctx) {
  return FindOrInsertAny(key, value, make, ctx);
}

bool TMap::FindOrInsertIntWith(const ObjectRef& key, Int& value, bool (*make)(void*, Int&),
                               void* ctx) {
  return FindOrInsertAny(key, value, make, ctx);
}

ObjectRef TMap::ValueForKey(const ObjectRef& key) const {
  bool found;
  Object* w =
      _identityOnly
          ? Lookup(_root, IdentityProbe{reinterpret_cast<uintptr_t>(key.get())}, found)
          : Lookup(_root, GenericProbe{key.get(), !key || key->ComparesByIdentity()}, found);
  return found ? ValueObject(w) : nullptr;
}

bool TMap::Contains(const ObjectRef& key) const {
  bool found;
  if (_identityOnly) {
    Lookup(_root, IdentityProbe{reinterpret_cast<uintptr_t>(key.get())}, found);
  } else {
    Lookup(_root, GenericProbe{key.get(), !key || key->ComparesByIdentity()}, found);
  }
  return found;
}

bool TMap::Remove(const ObjectRef& keyRef) {
  _finger.leaf = nullptr;
  if (!_root) return false;
  Object* key = nullptr;
  Object* val = nullptr;
  const bool found = WithProbe(keyRef.get(), _identityOnly, [&](const auto& probe) {
    return Take(_root, Pick::kKey, probe, key, val);
  });
  if (_root->n == 0 && !_root->leaf) {  // merges emptied the root: the tree gets one level lower
    Node* old = _root;
    _root = AsInner(old)->kids[0];
    FreeNode(old);
  }
  if (!found) return false;
  if (--_count == 0) _identityOnly = true;
  ReleaseRef(key);
  ReleaseValue(val);
  return true;
}

void TMap::Clear() {
  _finger.leaf = nullptr;
  Node* root = _root;
  _root = nullptr;
  _count = 0;
  _identityOnly = true;
  if (root) DestroyTree(root);
}

void TMap::ForEachEntry(EntryVisitor visit, void* ctx) const {
  if (_root) VisitNode(_root, visit, ctx);
}

// The checks reach the tree through TMapNode, the tree's own code, which the map lets in.
Int TMapNode::Height(const TMap& map) {
  if (map._count == 0) return 0;
  Int h = 1;
  for (const Node* x = map._root; !x->leaf; x = AsInner(x)->kids[0]) ++h;
  return h;
}

void TMapNode::Check(const TMap& map) {
  if (!map._root) {
    if (map._count != 0) InvariantFailed("entries counted in an empty tree");
    return;
  }
  CheckState st{map._identityOnly};
  CheckNode(map._root, true, st);
  if (st.entries != map._count) InvariantFailed("Count disagrees with the entries in the tree");
}

namespace testing {
void CheckInvariants(const TMap& map) { TMapNode::Check(map); }
Int TreeHeight(const TMap& map) { return TMapNode::Height(map); }
}  // namespace testing

}  // namespace bp
