// TList and TLink: randomized operation sequences against std::list, and removal while an
// enumeration runs.
#include "blockpuzzle/platform/list.h"

#include <gtest/gtest.h>

#include <list>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/container_checks.h"

namespace bp {
namespace {

using testing::CheckInvariants;

struct Box final : Object {
  explicit Box(int value) : n(value) {}
  int n;
};

// The values first to last, as the enumeration gives them; the other walks must agree.
std::vector<Object*> Values(const TList& list) {
  std::vector<Object*> out;
  for (const ObjectRef& v : list) out.push_back(v.get());
  std::vector<Object*> each;
  list.ForEachValue([&](const ObjectRef& v) { each.push_back(v.get()); });
  EXPECT_EQ(each, out) << "ForEachValue";
  std::vector<Object*> walked;
  list.WalkValues([&](Object* v) { walked.push_back(v); });
  EXPECT_EQ(walked, out) << "WalkValues";
  return out;
}

TEST(List, AddLastReturnsTheLinkAndEnumeratesFirstToLast) {
  auto list = TList::Create();
  auto a = New<Object>(), b = New<Object>();
  auto la = list->AddLast(a);
  list->AddLast(nullptr);  // Null is an element like any other
  auto lb = list->AddLast(b);
  EXPECT_EQ(la->Value(), a);
  EXPECT_EQ(lb->Value(), b);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(Values(*list), (std::vector<Object*>{a.get(), nullptr, b.get()}));
  EXPECT_EQ(lb->NextLink(), nullptr);
  EXPECT_EQ(la->PrevLink(), nullptr);
  la->Remove();
  la->Remove();  // a second removal does nothing
  EXPECT_EQ(list->Count(), 2);
  EXPECT_TRUE(la->Removed());
  EXPECT_EQ(la->Value(), a);
  CheckInvariants(*list);
}

TEST(List, RemovingWhileEnumeratingSkipsOnlyWhatWasRemoved) {
  struct Case {
    const char* what;
    int at;                   // the value during whose visit the removals happen
    std::vector<int> remove;  // values whose links are removed then
    std::vector<int> visited;
  };
  const Case cases[] = {
      {"the current element", 2, {2}, {1, 2, 3, 4, 5}},
      {"the next element", 2, {3}, {1, 2, 4, 5}},
      {"current and the two after it", 2, {2, 3, 4}, {1, 2, 5}},
      {"the next two, later one first", 1, {3, 2}, {1, 4, 5}},
      {"everything", 3, {1, 2, 3, 4, 5}, {1, 2, 3}},
      {"the last element while on it", 5, {5}, {1, 2, 3, 4, 5}},
      {"an earlier element", 4, {1}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = TList::Create();
    std::vector<Ref<Box>> boxes;
    std::vector<Ref<TLink>> links;
    for (int i = 1; i <= 5; ++i) {
      boxes.push_back(New<Box>(i));
      links.push_back(list->AddLast(boxes.back()));
    }
    std::vector<int> visited;
    for (const ObjectRef& v : *list) {
      const int n = v.As<Box>()->n;
      visited.push_back(n);
      if (n == c.at) {
        for (int r : c.remove) links[r - 1]->Remove();
        links.clear();  // the enumeration must not rely on anyone else holding the links
        CheckInvariants(*list);
      }
    }
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(list->Count(), 5 - static_cast<Int>(c.remove.size()));
  }
}

// ForEachValue visits what an enumeration visits, also when the visit itself removes and appends.
TEST(List, ForEachValueVisitsWhatAnEnumerationVisits) {
  auto run = [](bool enumerate) {
    auto list = TList::Create();
    std::vector<Ref<TLink>> links;
    for (int i = 0; i < 6; ++i)
      links.push_back(list->AddLast(TString::Create(Ascii(std::to_string(i)))));
    std::vector<String> seen;
    auto visit = [&](const ObjectRef& v) {
      const String text = v.As<TString>()->Text();
      seen.push_back(text);
      if (text == u"1") links[2]->Remove();                       // the next one, already chosen
      if (text == u"3") links[3]->Remove();                       // the current one
      if (text == u"5") list->AddLast(TString::Create(u"late"));  // after the last one
    };
    if (enumerate) {
      for (const ObjectRef& v : *list) visit(v);
    } else {
      list->ForEachValue(visit);
    }
    return seen;
  };
  const std::vector<String> walked = run(false);
  EXPECT_EQ(walked, run(true));
  EXPECT_EQ(walked, (std::vector<String>{u"0", u"1", u"3", u"4", u"5"}));
}

// A walk holds nothing of its list: when the list dies or empties under it, the walk ends at its
// next step, for an enumeration and for ForEachValue alike.
TEST(List, AWalkWhoseListDiesOrEmptiesEnds) {
  enum class Act { kDropList, kRemoveCurrentThenDrop, kRemoveNextThenDrop, kClearAndRefill };
  struct Case {
    const char* what;
    int at;  // the value during whose visit the list goes
    Act act;
    std::vector<int> visited;
  };
  const Case cases[] = {
      {"the list dropped on the first element", 1, Act::kDropList, {1}},
      {"the list dropped on a middle element", 2, Act::kDropList, {1, 2}},
      {"the list dropped on the last element", 4, Act::kDropList, {1, 2, 3, 4}},
      {"the current link removed, then the list dropped", 2, Act::kRemoveCurrentThenDrop, {1, 2}},
      {"the next link removed, then the list dropped", 2, Act::kRemoveNextThenDrop, {1, 2}},
      {"the list cleared and refilled", 2, Act::kClearAndRefill, {1, 2}},
  };
  for (const bool enumerate : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (enumerate ? " (enumeration)" : " (ForEachValue)"));
      auto list = TList::Create();
      std::vector<Ref<Box>> boxes;
      std::vector<TLink*> links;  // borrowed: only the list holds them
      for (int i = 1; i <= 4; ++i) {
        boxes.push_back(New<Box>(i));
        links.push_back(list->AddLast(boxes.back()).get());
      }
      std::vector<int> visited;
      auto visit = [&](const ObjectRef& v) {
        const int n = v.As<Box>()->n;
        visited.push_back(n);
        if (n != c.at) return;
        if (c.act == Act::kRemoveCurrentThenDrop) links[n - 1]->Remove();
        if (c.act == Act::kRemoveNextThenDrop && n < 4) links[n]->Remove();
        if (c.act == Act::kClearAndRefill) {
          list->Clear();
          list->AddLast(New<Box>(9));
        } else {
          list = nullptr;
        }
      };
      if (enumerate) {
        auto it = list->begin();
        for (; it != TList::Enumerator(); ++it) visit(*it);
      } else {
        list->ForEachValue(visit);
      }
      EXPECT_EQ(visited, c.visited);
    }
  }
  // An enumeration of an empty list is at its end from the start, also once the list is gone.
  auto list = TList::Create();
  auto it = list->begin();
  list = nullptr;
  EXPECT_EQ(it, TList::Enumerator());
}

// Links that outlive their list, released before or after it, read as removed and keep their
// values; a value whose release removes other links of the dying list finds the list whole.
TEST(List, LinksOutlivingTheirListAreRemoved) {
  struct Remover final : Object {
    std::vector<Ref<TLink>> victims;
    ~Remover() override {
      for (const Ref<TLink>& v : victims) v->Remove();
    }
  };
  for (const bool linksFirst : {true, false}) {
    SCOPED_TRACE(linksFirst ? "links released first" : "list released first");
    auto list = TList::Create();
    auto remover = New<Remover>();
    auto value = New<Object>();
    list->AddLast(remover);
    std::vector<Ref<TLink>> links;
    for (int i = 0; i < 4; ++i) links.push_back(list->AddLast(value));
    remover->victims = {links[1], links[3], links[0]};  // the middle and both ends of the rest
    remover = nullptr;  // the list holds the only handle; it goes with its link
    if (linksFirst) {
      links.clear();
      list = nullptr;
      continue;
    }
    list = nullptr;
    for (const Ref<TLink>& l : links) {
      EXPECT_TRUE(l->Removed());
      EXPECT_EQ(l->Value(), value);
      EXPECT_EQ(l->NextLink(), nullptr);
      EXPECT_EQ(l->PrevLink(), nullptr);
      l->Remove();  // does nothing
    }
  }
}

TEST(List, RandomOperationsMatchStdList) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    auto list = TList::Create();
    std::list<Object*> model;
    std::vector<std::pair<Ref<TLink>, Object*>> live;  // links still in the list
    std::vector<ObjectRef> keep;
    for (int op = 0; op < 400; ++op) {
      const int r = static_cast<int>(rng() % 10);
      if (r < 4 || live.empty()) {
        ObjectRef v = (rng() % 8 == 0) ? nullptr : New<Object>();
        keep.push_back(v);
        if (r % 2) {
          live.push_back({list->AddLast(v), v.get()});
          model.push_back(v.get());
        } else {
          live.push_back({list->AddFirst(v), v.get()});
          model.push_front(v.get());
        }
      } else if (r < 8) {
        const size_t i = rng() % live.size();
        // Values repeat only as Null; remove the model element at the link's position.
        auto pos = model.begin();
        for (Ref<TLink> l = list->FirstLink(); l != live[i].first; l = l->NextLink()) ++pos;
        model.erase(pos);
        live[i].first->Remove();
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (r == 8) {
        EXPECT_EQ(list->First().get(), model.empty() ? nullptr : model.front());
        EXPECT_EQ(list->Last().get(), model.empty() ? nullptr : model.back());
      } else if (rng() % 20 == 0) {
        list->Clear();
        model.clear();
        live.clear();
      }
      CheckInvariants(*list);
      ASSERT_EQ(list->Count(), static_cast<Int>(model.size()));
    }
    EXPECT_EQ(Values(*list), std::vector<Object*>(model.begin(), model.end()));
  }
}

// Releasing a chain recursively would overflow the stack: a long list, and a long run of links
// removed one after the other (each keeps its successor of the time) whose first goes last.
TEST(List, LongChainsAreReleasedWithoutDeepRecursion) {
  constexpr int kLength = 1000000;
  auto list = TList::Create();
  for (int i = 0; i < kLength; ++i) list->AddLast(nullptr);
  EXPECT_EQ(list->Count(), kLength);
  list = nullptr;

  list = TList::Create();
  std::vector<Ref<TLink>> links;
  for (int i = 0; i < kLength; ++i) links.push_back(list->AddLast(nullptr));
  for (const Ref<TLink>& l : links) l->Remove();
  EXPECT_TRUE(list->IsEmpty());
  const Ref<TLink> first = links.front();
  links.clear();
  // `first` goes at the end of the test, taking the run with it.
}

}  // namespace
}  // namespace bp
