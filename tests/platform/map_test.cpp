// TMap: the key order, replacement, references held, and randomized operation sequences against
// std::map with the tree's invariants checked as they go.
#include "blockpuzzle/platform/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>

#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/raise.h"
#include "platform/testing/container_checks.h"

namespace bp {
namespace {

using testing::CheckInvariants;
using testing::TreeHeight;

std::vector<std::pair<Object*, Object*>> Entries(const TMap& map) {
  std::vector<std::pair<Object*, Object*>> out;
  map.ForEach([&](const ObjectRef& k, const ObjectRef& v) { out.push_back({k.get(), v.get()}); });
  return out;
}

TEST(Map, InsertReplacesUnderAnEqualKeyAndKeepsTheFirstKey) {
  auto map = TMap::Create();
  auto k1 = TString::Create(u"tag");
  auto k2 = TString::Create(u"tag");  // equal text, another object
  auto v1 = TDataId::Create(1), v2 = TDataId::Create(2);
  map->Insert(k1, v1);
  map->Insert(k2, v2);
  EXPECT_EQ(map->Count(), 1);
  EXPECT_EQ(map->ValueForKey(k1), v2);
  EXPECT_EQ(map->ValueForKey(TString::Create(u"tag")), v2);
  EXPECT_EQ(Entries(*map)[0].first, k1.get());
  EXPECT_EQ(v1->RefCount(), 1);  // the replaced value is let go
  EXPECT_FALSE(map->ValueForKey(TString::Create(u"Tag")));
  EXPECT_FALSE(map->ValueForKey(ObjectRef()));
}

TEST(Map, IdentityKeysFindOnlyTheVerySameObject) {
  auto map = TMap::Create();
  std::vector<ObjectRef> keys;
  for (int i = 0; i < 100; ++i) {
    keys.push_back(New<TList>());  // a data object: ordered by identity
    map->Insert(keys.back(), TDataId::Create(i));
  }
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(map->ValueForKey(keys[i])->Compare(TDataId::Create(i).get()), 0);
  }
  EXPECT_FALSE(map->Contains(New<TList>()));
  EXPECT_FALSE(map->ValueForKey(ObjectRef()));
  CheckInvariants(*map);
}

TEST(Map, KeysOfDifferentKindsShareOneOrder) {
  auto map = TMap::Create();
  auto a = New<Object>(), b = New<Object>();
  auto s1 = TString::Create(u"b"), s2 = TString::Create(u"a");
  auto nul = TDataId::Create(-1);
  map->Insert(s1, s1);
  map->Insert(a, a);
  map->Insert(nullptr, nul);  // Null is a key and sorts first
  map->Insert(s2, s2);
  map->Insert(b, b);
  CheckInvariants(*map);
  const auto e = Entries(*map);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].first, nullptr);
  EXPECT_EQ(e[0].second, nul.get());
  // Identity keys by address, then texts by text.
  EXPECT_EQ(e[1].first, std::min(a.get(), b.get()));
  EXPECT_EQ(e[2].first, std::max(a.get(), b.get()));
  EXPECT_EQ(e[3].first, s2.get());
  EXPECT_EQ(e[4].first, s1.get());
  EXPECT_EQ(map->ValueForKey(ObjectRef()), nul);
  EXPECT_TRUE(map->Remove(ObjectRef()));
  EXPECT_EQ(map->ValueForKey(a), a);
  EXPECT_EQ(map->ValueForKey(TString::Create(u"a")), s2);
}

TEST(Map, HoldsItsKeysAndValuesUntilRemovedOrCleared) {
  auto k = New<Object>(), v = New<Object>();
  {
    auto map = TMap::Create();
    map->Insert(k, v);
    EXPECT_EQ(k->RefCount(), 2);
    EXPECT_EQ(v->RefCount(), 2);
    EXPECT_TRUE(map->Remove(k));
    EXPECT_FALSE(map->Remove(k));
    EXPECT_EQ(k->RefCount(), 1);
    EXPECT_EQ(v->RefCount(), 1);
    map->Insert(k, v);
    map->Clear();
    EXPECT_EQ(map->Count(), 0);
    EXPECT_EQ(k->RefCount(), 1);
    map->Insert(k, v);
  }
  EXPECT_EQ(k->RefCount(), 1);
  EXPECT_EQ(v->RefCount(), 1);
}

// A model key for std::map: the same order as the map, through CompareKeys.
struct ModelLess {
  bool operator()(const ObjectRef& a, const ObjectRef& b) const {
    return CompareKeys(a.get(), b.get()) < 0;
  }
};

enum class KeyMix { kIdentity, kText, kMixed };

ObjectRef MakeKey(KeyMix mix, std::mt19937& rng, const std::vector<ObjectRef>& pool) {
  const bool text = mix == KeyMix::kText || (mix == KeyMix::kMixed && rng() % 2);
  if (!text) return pool[rng() % pool.size()];
  // Short texts over a small alphabet, so that equal texts in different objects are common.
  String s;
  for (int n = static_cast<int>(rng() % 4); n >= 0; --n) s.push_back(u'a' + rng() % 4);
  return TString::Create(s);
}

void RunRandomOperations(KeyMix mix, uint32_t seed, int ops, int poolSize) {
  std::mt19937 rng(seed);
  std::vector<ObjectRef> pool;
  for (int i = 0; i < poolSize; ++i) pool.push_back(New<Object>());
  if (mix == KeyMix::kMixed) pool.push_back(nullptr);
  auto map = TMap::Create();
  std::map<ObjectRef, int, ModelLess> model;
  for (int op = 0; op < ops; ++op) {
    const ObjectRef key = MakeKey(mix, rng, pool);
    const int r = static_cast<int>(rng() % 100);
    if (r < 55 && rng() % 4 == 0) {  // find or insert an Int, or decline to insert
      const bool decline = rng() % 5 == 0;
      Int got = -1;
      const bool found = map->FindOrInsertInt(key, got, [&]() -> std::optional<Int> {
        if (decline) return std::nullopt;
        return op;
      });
      auto it = model.find(key);
      ASSERT_EQ(found, it != model.end());
      if (found) {
        ASSERT_EQ(got, it->second);
      } else if (!decline) {
        ASSERT_EQ(got, op);
        model.emplace(key, op);
      }
    } else if (r < 55) {
      map->Insert(key, TDataId::Create(op));
      model.insert_or_assign(key, op);  // keeps the first key object, as the map does
    } else if (r < 90) {
      ASSERT_EQ(map->Remove(key), model.erase(key) == 1);
    } else if (r < 99) {
      const ObjectRef v = map->ValueForKey(key);
      auto it = model.find(key);
      ASSERT_EQ(static_cast<bool>(v), it != model.end());
      if (v) {
        ASSERT_EQ(v.As<TDataId>()->id, it->second);
      }
    } else if (rng() % 10 == 0) {
      map->Clear();
      model.clear();
    }
    ASSERT_EQ(map->Count(), static_cast<Int>(model.size()));
    if (op % 97 == 0) CheckInvariants(*map);
  }
  CheckInvariants(*map);
  std::vector<std::pair<Object*, Int>> want, got;
  for (const auto& [k, v] : model) want.push_back({k.get(), v});
  map->ForEach([&](const ObjectRef& k, const ObjectRef& v) {
    got.push_back({k.get(), v.As<TDataId>()->id});
  });
  EXPECT_EQ(got, want);
  // Drain in random order: every removal path down to the empty tree.
  std::vector<ObjectRef> keys;
  for (const auto& kv : model) keys.push_back(kv.first);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(map->Remove(keys[i]));
    if (i % 53 == 0) CheckInvariants(*map);
  }
  EXPECT_EQ(map->Count(), 0);
  EXPECT_EQ(TreeHeight(*map), 0);
  CheckInvariants(*map);
}

// Find or insert with Int values: one search that finds or enters, the Int given as a TDataId when
// asked for as an object, and nothing entered when `make` raises.
TEST(Map, FindOrInsertIntEntersOnceAndGivesTheIntAsATDataId) {
  auto map = TMap::Create();
  std::vector<ObjectRef> keys;
  for (int i = 0; i < 2000; ++i) keys.push_back(New<TList>());
  std::mt19937 rng(7);
  std::vector<int> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), rng);
  Int next = 0;
  for (int k : order) {
    Int id = -1;
    EXPECT_FALSE(map->FindOrInsertInt(keys[k], id, [&] { return ++next; }));
    EXPECT_EQ(id, next);
  }
  CheckInvariants(*map);
  EXPECT_EQ(keys[order[0]]->RefCount(), 2);  // the map holds its keys
  for (size_t j = 0; j < order.size(); ++j) {
    Int id = -1;
    EXPECT_TRUE(map->FindOrInsertInt(keys[order[j]], id, [&]() -> Int {
      ADD_FAILURE() << "a present key made a new id";
      return 0;
    }));
    EXPECT_EQ(id, static_cast<Int>(j + 1));
  }
  // Asked for as objects, the Ints are TDataIds of the same values; asking changes nothing.
  auto boxed = map->ValueForKey(keys[order[5]]).As<TDataId>();
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->id, 6);
  EXPECT_EQ(map->ValueForKey(keys[order[5]]).As<TDataId>()->id, 6);
  Int id = -1;
  EXPECT_TRUE(map->FindOrInsertInt(keys[order[5]], id, [] { return 0; }));
  EXPECT_EQ(id, 6);
  int visited = 0;
  map->ForEach([&](const ObjectRef&, const ObjectRef& v) {
    auto d = v.As<TDataId>();
    ASSERT_TRUE(d);
    EXPECT_GE(d->id, 1);
    ++visited;
  });
  EXPECT_EQ(visited, 2000);
  EXPECT_TRUE(map->Remove(keys[order[9]]));
  EXPECT_FALSE(map->Contains(keys[order[9]]));
  CheckInvariants(*map);

  // A maker that raises leaves the key out.
  auto fresh = New<TList>();
  EXPECT_THROW(map->FindOrInsertInt(fresh, id, []() -> Int { throw Raised(u"no id"); }), Raised);
  EXPECT_FALSE(map->Contains(fresh));
  EXPECT_EQ(fresh->RefCount(), 1);
  EXPECT_EQ(map->Count(), 1999);
  CheckInvariants(*map);
  map->Clear();
  EXPECT_EQ(keys[0]->RefCount(), 1);
}

// Every Int survives the map, on 64-bit words and on 32-bit ones (where the widest are held
// boxed): as an Int, as a TDataId, across a replacement and after the entry's removal.
TEST(Map, IntValuesOfEveryWidthReadBackUnchanged) {
  const Int cases[] = {
      0,         1,         -1,        (1 << 30) - 1, -(1 << 30), (1 << 30), -(1 << 30) - 1,
      INT32_MAX, INT32_MIN, 0x55555555};
  auto map = TMap::Create();
  std::vector<ObjectRef> keys;
  for (Int v : cases) {
    keys.push_back(New<TList>());
    Int got = 12345;
    EXPECT_FALSE(map->FindOrInsertInt(keys.back(), got, [v] { return v; }));
    EXPECT_EQ(got, v);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    Int got = 12345;
    EXPECT_TRUE(map->FindOrInsertInt(keys[i], got, [] { return 0; })) << cases[i];
    EXPECT_EQ(got, cases[i]);
    auto boxed = map->ValueForKey(keys[i]).As<TDataId>();
    ASSERT_TRUE(boxed) << cases[i];
    EXPECT_EQ(boxed->id, cases[i]);
  }
  map->Insert(keys[8], TDataId::Create(7));  // replaces the boxed INT32_MIN
  EXPECT_EQ(map->ValueForKey(keys[8]).As<TDataId>()->id, 7);
  EXPECT_TRUE(map->Remove(keys[7]));
  CheckInvariants(*map);
  map->Clear();
  for (const ObjectRef& k : keys) EXPECT_EQ(k->RefCount(), 1);
}

TEST(Map, FindOrInsertIntMayDeclineAndAgreesWithValueForKey) {
  auto map = TMap::Create();
  std::vector<ObjectRef> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back(New<TList>());
  std::mt19937 rng(11);
  std::shuffle(keys.begin(), keys.end(), rng);
  const auto decline = []() -> std::optional<Int> { return std::nullopt; };
  Int next = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    Int id = -1;
    if (i % 3 == 2) {  // declined: nothing is entered
      EXPECT_FALSE(map->FindOrInsertInt(keys[i], id, decline));
      EXPECT_EQ(id, -1);
      continue;
    }
    EXPECT_FALSE(map->FindOrInsertInt(keys[i], id, [&] { return ++next; }));
    EXPECT_EQ(id, next);
  }
  CheckInvariants(*map);
  EXPECT_EQ(map->Count(), 2000);
  for (size_t i = 0; i < keys.size(); ++i) {
    Int found = -1;
    const bool there = map->FindOrInsertInt(keys[i], found, decline);
    EXPECT_EQ(there, i % 3 != 2) << i;
    const ObjectRef full = map->ValueForKey(keys[i]);
    ASSERT_EQ(static_cast<bool>(full), there) << i;
    if (full) {
      EXPECT_EQ(found, full.As<TDataId>()->id) << i;
    }
  }
  CheckInvariants(*map);
}

// Object values made only for a key that is not there; the two kinds of value seen through both
// forms; keys of every kind, the first text key among identity keys included.
TEST(Map, FindOrInsertMakesAValueOnlyForANewKey) {
  auto map = TMap::Create();
  auto a = New<Object>(), b = New<Object>(), v = New<Object>();
  auto text = TString::Create(u"k");
  int made = 0;
  const auto makeV = [&] {
    ++made;
    return v;
  };
  ObjectRef got;
  EXPECT_FALSE(map->FindOrInsert(a, got, makeV));
  EXPECT_EQ(got, v);
  EXPECT_TRUE(map->FindOrInsert(a, got, makeV));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(v->RefCount(), 3);  // v, got and the map
  EXPECT_FALSE(
      map->FindOrInsert(ObjectRef(), got, [] { return ObjectRef(); }));  // Null key, Null value
  EXPECT_TRUE(map->Contains(ObjectRef()));
  EXPECT_FALSE(map->FindOrInsert(text, got, [] { return TDataId::Create(9); }));
  EXPECT_TRUE(map->FindOrInsert(TString::Create(u"k"), got, makeV));  // an equal text
  EXPECT_EQ(got.As<TDataId>()->id, 9);
  Int n = -1;
  EXPECT_TRUE(map->FindOrInsertInt(TString::Create(u"k"), n, [] { return 0; }));
  EXPECT_EQ(n, 9);  // a TDataId value read as an Int
  EXPECT_TRUE(map->FindOrInsertInt(a, n, [] { return 0; }));
  EXPECT_EQ(n, 0);  // any other object value
  EXPECT_FALSE(map->FindOrInsertInt(b, n, [] { return 5; }));
  EXPECT_TRUE(map->FindOrInsert(b, got, makeV));
  EXPECT_EQ(got.As<TDataId>()->id, 5);  // an Int value read as an object
  EXPECT_THROW(map->FindOrInsert(New<Object>(), got, []() -> ObjectRef { throw Raised(u"no"); }),
               Raised);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(map->Count(), 4);
  CheckInvariants(*map);
  const auto e = Entries(*map);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].first, nullptr);
  EXPECT_EQ(e[3].first, text.get());  // after the identity keys
  map->Clear();
  EXPECT_EQ(v->RefCount(), 1);  // the map let it go
}

TEST(Map, RandomOperationsMatchStdMap) {
  const struct {
    const char* what;
    KeyMix mix;
    int ops, pool;
  } cases[] = {
      {"identity keys, small tree", KeyMix::kIdentity, 3000, 60},
      {"identity keys, deep tree", KeyMix::kIdentity, 60000, 20000},
      {"text keys", KeyMix::kText, 20000, 0},
      {"identity, text and Null keys", KeyMix::kMixed, 40000, 5000},
  };
  for (const auto& c : cases) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", seed " << seed);
      RunRandomOperations(c.mix, seed, c.ops, c.pool);
    }
  }
}

TEST(Map, AscendingAndDescendingRunsStayBalanced) {
  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "descending");
    auto map = TMap::Create();
    std::vector<ObjectRef> keys;
    for (int i = 0; i < 50000; ++i) keys.push_back(New<Object>());
    std::sort(keys.begin(), keys.end(),
              [](const ObjectRef& a, const ObjectRef& b) { return a.get() < b.get(); });
    if (!ascending) std::reverse(keys.begin(), keys.end());
    for (const ObjectRef& k : keys) map->Insert(k, nullptr);
    CheckInvariants(*map);
    // With every node below the root at least half full, a tree of height 5 would need
    // 2 x 16^4 - 1 entries: 50000 must fit in 4 levels.
    EXPECT_LE(TreeHeight(*map), 4);
    for (size_t i = 0; i < keys.size(); i += 2) ASSERT_TRUE(map->Remove(keys[i]));
    CheckInvariants(*map);
    EXPECT_EQ(map->Count(), 25000);
    for (size_t i = 1; i < keys.size(); i += 2) ASSERT_TRUE(map->Contains(keys[i]));
  }
}

// A find-or-insert among identity keys remembers the leaf it ends in; runs of keys in address order
// use it, and every other change to the tree must leave it unused. Runs forward and backward
// through an address-sorted pool, mixed with inserts, removals and clears near where the last run
// ended (in the leaf it remembers), against a model.
TEST(Map, LookupsByAddressStayRightAcrossRunsAndChanges) {
  std::mt19937 rng(23);
  std::vector<ObjectRef> pool;
  for (int i = 0; i < 6000; ++i) pool.push_back(New<Object>());
  std::sort(pool.begin(), pool.end(),
            [](const ObjectRef& a, const ObjectRef& b) { return a.get() < b.get(); });
  auto map = TMap::Create();
  std::map<Object*, Int> model;
  Int next = 0;
  size_t cursor = pool.size() / 2;
  for (int op = 0; op < 4000; ++op) {
    const int r = static_cast<int>(rng() % 100);
    const size_t at = rng() % 4 == 0 ? rng() % pool.size()
                                     : (cursor + pool.size() + rng() % 17 - 8) % pool.size();
    if (r < 70) {  // a run by address, forward or backward, some keys declined
      const int step = rng() % 2 ? 1 : -1;
      const int length = 1 + static_cast<int>(rng() % 60);
      for (int k = 0; k < length; ++k) {
        const long i = static_cast<long>(at) + long{step} * k;
        if (i < 0 || i >= static_cast<long>(pool.size())) break;
        cursor = static_cast<size_t>(i);
        Object* key = pool[cursor].get();
        const bool decline = rng() % 8 == 0;
        Int id = -1;
        const bool found = map->FindOrInsertInt(pool[cursor], id, [&]() -> std::optional<Int> {
          if (decline) return std::nullopt;
          return ++next;
        });
        auto it = model.find(key);
        ASSERT_EQ(found, it != model.end());
        if (found) {
          ASSERT_EQ(id, it->second);
        } else if (!decline) {
          model[key] = id;
        }
      }
    } else if (r < 85) {
      ASSERT_EQ(map->Remove(pool[at]), model.erase(pool[at].get()) == 1);
    } else if (r < 99) {
      map->Insert(pool[at], TDataId::Create(++next));
      model[pool[at].get()] = next;
    } else {
      map->Clear();
      model.clear();
    }
    ASSERT_EQ(map->Count(), static_cast<Int>(model.size()));
    if (op % 50 == 0) CheckInvariants(*map);
  }
  CheckInvariants(*map);
  for (const auto& [key, id] : model) {
    const auto v = map->ValueForKey(ObjectRef(key)).As<TDataId>();
    ASSERT_TRUE(v);
    ASSERT_EQ(v->id, id);
  }
}

// The remembered leaf after each kind of change to the tree: a split by another insertion path, the
// first key that does not compare by identity, a merge by a removal, a clear. Keys entered in
// address order leave it on a full leaf; after the change every key must still be found with its
// own Int, and no new key mis-entered.
TEST(Map, LookupsByAddressAfterEachKindOfChange) {
  const struct {
    const char* what;
    void (*change)(TMap& map, const std::vector<ObjectRef>& keys);
    int present;  // keys 0 .. present-1 are in the map afterwards
  } cases[] = {
      {"Insert splits the leaf",
       [](TMap& map, const std::vector<ObjectRef>& keys) { map.Insert(keys[31], keys[31]); }, 32},
      {"FindOrInsertInt splits the leaf",
       [](TMap& map, const std::vector<ObjectRef>& keys) {
         Int id;
         map.FindOrInsertInt(keys[31], id, [] { return 32; });
       },
       32},
      {"a text key ends the search by address",
       [](TMap& map, const std::vector<ObjectRef>&) {
         Int id;
         map.FindOrInsertInt(TString::Create(u"text"), id, [] { return 99; });
       },
       31},
      {"Remove merges two leaves",
       [](TMap& map, const std::vector<ObjectRef>& keys) {
         Int id;
         map.FindOrInsertInt(keys[31], id, [] { return 32; });  // splits the root
         for (int k = 31; k >= 16; --k) map.Remove(keys[k]);
       },
       16},
      {"Clear empties the tree", [](TMap& map, const std::vector<ObjectRef>&) { map.Clear(); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ObjectRef> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(New<Object>());
    std::sort(keys.begin(), keys.end(),
              [](const ObjectRef& a, const ObjectRef& b) { return a.get() < b.get(); });
    auto map = TMap::Create();
    for (int k = 0; k < 31; ++k) {  // one full leaf
      Int id;
      map->FindOrInsertInt(keys[k], id, [k] { return k + 1; });
    }
    c.change(*map, keys);
    for (int k = 0; k < 40; ++k) {
      Int id = -1;
      const bool found =
          map->FindOrInsertInt(keys[k], id, []() -> std::optional<Int> { return std::nullopt; });
      ASSERT_EQ(found, k < c.present) << "key " << k;
      if (found && k < 31) {
        ASSERT_EQ(id, k + 1) << "key " << k;
      }
    }
    CheckInvariants(*map);
  }
}

}  // namespace
}  // namespace bp
