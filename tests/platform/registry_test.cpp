// The serializer chain and TDataId. The cases run in any order (GoogleTest's --gtest_shuffle):
// the chain as a fresh process has it is looked at once, before main, and kept for the case that
// checks it; every other case makes serializers with tags of its own and asks only about those.
#include <gtest/gtest.h>

#include <climits>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/data.h"

namespace bp {
namespace {

class TagType final : public TDataType {
 public:
  explicit TagType(String tag) : _tag(std::move(tag)) {}
  String Tag() const override {
    ++tagCalls;
    return _tag;
  }
  ObjectRef ReadObject(TStream&) override { return nullptr; }
  Int WriteObject(const ObjectRef&, TStream&) override { return 0; }
  mutable int tagCalls = 0;

 private:
  String _tag;
};

// The chain before main: nothing may construct a serializer during static initialisation (the
// start-up is explicit), so it is empty, and every lookup finds nothing.
struct FreshChain {
  bool headIsNull;
  int tagsFound;
};
const FreshChain kFresh = [] {
  FreshChain fresh{!DataTypeHead(), 0};
  for (const String& tag : {String(u""), String(u"QVN.Bank.TBank"), String(u"qvn.draw2.TImage"),
                            String(u"QVN.Graphics.TGraphics")}) {
    fresh.tagsFound += FindDataType(tag) ? 1 : 0;
  }
  return fresh;
}();

TEST(Registry, BeforeAnySerializerEveryLookupIsNull) {
  EXPECT_TRUE(kFresh.headIsNull);
  EXPECT_EQ(kFresh.tagsFound, 0);
}

TEST(Registry, ASerializerJoinsAtTheHeadWhenConstructed) {
  const Ref<TDataType> before = DataTypeHead();
  auto t = New<TagType>(u"T.One");
  EXPECT_EQ(DataTypeHead(), t);
  EXPECT_EQ(t->Succ(), before);
  auto u = New<TagType>(u"T.Two");
  EXPECT_EQ(DataTypeHead(), u);
  EXPECT_EQ(u->Succ(), t);
}

TEST(Registry, TagsMatchExactly) {
  auto bank = New<TagType>(u"QVN.Bank.TBank");
  auto wide = New<TagType>(u"\u0141x");
  const struct {
    String tag;
    bool found;
  } cases[] = {
      {u"QVN.Bank.TBank", true},
      {u"QVN.bank.TBank", false},
      {u"QVN.Bank.TBank ", false},
      {u" QVN.Bank.TBank", false},
      {u"QVN.Bank.TBan", false},
      {u"", false},
      {u"Ax", false},  // same low bytes as "\u0141x": all 16 bits count
      {u"\u0141x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.tag));
    EXPECT_EQ(static_cast<bool>(FindDataType(c.tag)), c.found);
  }
  EXPECT_EQ(FindDataType(u"QVN.Bank.TBank"), bank);
}

TEST(Registry, TheNewestOfEqualTagsIsFoundAndTheOldStays) {
  auto old = New<TagType>(u"Same.Tag");
  auto other = New<TagType>(u"Other.Tag");
  EXPECT_EQ(FindDataType(u"Same.Tag"), old);
  auto newer = New<TagType>(u"Same.Tag");
  EXPECT_EQ(FindDataType(u"Same.Tag"), newer);
  EXPECT_EQ(FindDataType(u"Other.Tag"), other);
  bool oldStillThere = false;
  for (TDataType* t = DataTypeHead().get(); t; t = t->Succ().get()) oldStillThere |= t == old.get();
  EXPECT_TRUE(oldStillThere);
  // The walk stops at the first match: the older serializer is not asked.
  old->tagCalls = 0;
  FindDataType(u"Same.Tag");
  EXPECT_EQ(old->tagCalls, 0);
}

TEST(Registry, ASerializerLivesAsLongAsTheChain) {
  TagType* raw = nullptr;
  {
    auto t = New<TagType>(u"Kept");
    raw = t.get();
  }
  EXPECT_EQ(FindDataType(u"Kept").get(), raw);
  EXPECT_EQ(raw->Tag(), u"Kept");
}

TEST(Registry, DefaultReadCyclicObjectReadsNothing) {
  auto t = New<TagType>(u"Cyclic");
  auto bank = TBank::Create(4);
  auto s = CreateBankStream(bank);
  EXPECT_EQ(t->ReadCyclicObject(ObjectRef(bank), *s), 0);
  EXPECT_EQ(s->Pos(), 0);
}

TEST(DataId, CompareSubtractsWrappingAndCountsANonIdAsZero) {
  EXPECT_EQ(New<TDataId>()->id, 0);
  EXPECT_EQ(TDataId::Create(42)->id, 42);
  const struct {
    Int a;
    ObjectRef other;
    Int want;
  } cases[] = {
      {7, TDataId::Create(3), 4},
      {3, TDataId::Create(7), -4},
      {7, nullptr, 7},
      {7, New<Object>(), 7},
      {7, TString::Create(u"3"), 7},
      {INT32_MIN, TDataId::Create(1), INT32_MAX},
      {INT32_MAX, TDataId::Create(-1), INT32_MIN},
      {0, TDataId::Create(INT32_MIN), INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(TDataId::Create(c.a)->Compare(c.other.get()), c.want);
  }
}

}  // namespace
}  // namespace bp
