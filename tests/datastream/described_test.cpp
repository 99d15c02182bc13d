// Described types: one description gives the writing, the reading with its checks, the writer's
// refusals and the versions. Every prefix of the described samples is cut short on every stream
// (cut_short_test.cpp); the listing of their fields is in describe_test.cpp.
#include "blockpuzzle/datastream/described.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "tests/datastream/described_samples.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Append;
using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;
using testing::TLayer;
using testing::TProject;
using testing::TShape;
using testing::TShapeV1;

Bytes WrittenOf(const ObjectRef& object) {
  return testing::Written([&](TDataStream& ds) { ds.WriteObject(object); });
}

TEST(Described, RoundTripsEveryKindOfFieldWithSharingKept) {
  testing::DescribeSampleTypes();
  const auto project = testing::SampleProject();
  const auto every = testing::SampleEveryKind();
  const Bytes bytes = testing::Written([&](TDataStream& ds) {
    ds.WriteObject(project);
    ds.WriteObject(every);
  });
  auto reader = testing::ReaderOf(bytes);
  const auto p = reader->ReadObject().As<TProject>();
  const auto e = reader->ReadObject().As<testing::TEveryKind>();
  ASSERT_TRUE(p && e);
  EXPECT_TRUE(reader->Eof());

  EXPECT_EQ(p->title, project->title);
  ASSERT_EQ(p->layers.size(), 2u);
  EXPECT_EQ(p->layers[1]->name, project->layers[1]->name);
  const auto& shared = p->layers[0]->shapes[1];
  EXPECT_EQ(p->layers[1]->shapes[0], shared) << "one shape in both layers";
  EXPECT_EQ(p->selected, shared);
  EXPECT_EQ(shared->name, project->selected->name);
  EXPECT_EQ(shared->kind, 2);
  EXPECT_EQ(shared->x, 1.5f);
  EXPECT_EQ(shared->size, 0.2);
  EXPECT_FALSE(shared->visible);
  EXPECT_EQ(p->layers[1]->shapes[1]->layer, 1);

  EXPECT_EQ(e->bytes, every->bytes);
  EXPECT_EQ(e->ints, every->ints);
  EXPECT_EQ(e->floats, every->floats);
  EXPECT_EQ(e->doubles, every->doubles);
  EXPECT_EQ(e->words, every->words);
  ASSERT_TRUE(e->bank);
  EXPECT_EQ(std::memcmp(e->bank->Buf(), "abc", 3), 0);
  ASSERT_TRUE(e->anything.As<TList>());
  EXPECT_EQ(e->anything.As<TList>()->First(), ObjectRef(e->bank)) << "sharing across kinds";
  ASSERT_EQ(e->banks.size(), 3u);
  EXPECT_EQ(e->banks[0], e->bank);
  EXPECT_FALSE(e->banks[1]);
  EXPECT_EQ(e->banks[2]->Size(), 0);

  // What comes back writes the same bytes.
  EXPECT_EQ(testing::Written([&](TDataStream& ds) {
              ds.WriteObject(p);
              ds.WriteObject(e);
            }),
            bytes);
}

// The payload is the fields in order; the version comes once, with the type's first record.
TEST(Described, PayloadIsTheFieldsInOrderWithTheVersionOnceAType) {
  testing::DescribeSampleTypes();
  auto layer = New<TLayer>();
  layer->name = u"L";
  auto a = New<TShape>();
  a->kind = 7;
  a->name = u"\u00e9";
  layer->shapes = {a, New<TShape>(), a};
  Bytes expected = {1};
  AppendTag(expected, "Test.Doc.Layer");
  AppendInt(expected, 1);  // version
  AppendInt(expected, 1);  // name: length, UTF-8
  Append(expected, {'L'});
  AppendInt(expected, 3);  // shapes count
  auto shape = [&](bool first, int kind, const Bytes& name) {
    Append(expected, {2});
    if (first) {
      AppendTag(expected, "Test.Doc.Shape");
      AppendInt(expected, 2);  // version
    }
    AppendInt(expected, kind);
    AppendInt(expected, 0);                                     // x
    AppendInt(expected, 0);                                     // y
    Append(expected, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});           // size 1.0
    AppendInt(expected, static_cast<int32_t>(name.size()));     // name
    expected.insert(expected.end(), name.begin(), name.end());  //
    Append(expected, {1});                                      // visible
    AppendInt(expected, -1);                                    // layer
  };
  shape(true, 7, {0xC3, 0xA9});
  shape(false, 0, {});
  Append(expected, {255});  // the first shape again
  AppendInt(expected, 2);
  EXPECT_EQ(WrittenOf(layer), expected);
}

TEST(Described, AFileOfAnEarlierVersionReadsWithTheValuesObjectsAreMadeWith) {
  testing::DescribeSampleTypes();
  auto old = New<TShapeV1>();
  old->kind = 4;
  old->x = 2.5f;
  old->size = 9.75;
  old->name = u"old";
  const auto back = testing::ReaderOf(WrittenOf(old))->ReadObject().As<TShape>();
  ASSERT_TRUE(back) << "the newest description of the tag reads it";
  EXPECT_EQ(back->kind, 4);
  EXPECT_EQ(back->x, 2.5f);
  EXPECT_EQ(back->size, 9.75);
  EXPECT_EQ(back->name, u"old");
  EXPECT_TRUE(back->visible);
  EXPECT_EQ(back->layer, -1);
}

// The first record of a shape, of `version`, up to its name.
Bytes ShapeHead(int32_t version) {
  Bytes b = {1};
  AppendTag(b, "Test.Doc.Shape");
  AppendInt(b, version);
  AppendInt(b, 1);                      // kind
  AppendInt(b, 0);                      // x
  AppendInt(b, 0);                      // y
  Append(b, {0, 0, 0, 0, 0, 0, 0, 0});  // size
  return b;
}

// A layer named "" whose shapes count is `count`, with its first shape record's kind byte and
// tag line: the type `tag` under type id 2.
Bytes LayerWith(int32_t count, const char* tag = nullptr) {
  Bytes b = {1};
  AppendTag(b, "Test.Doc.Layer");
  AppendInt(b, 1);  // version
  AppendInt(b, 0);  // name
  AppendInt(b, count);
  if (tag) {
    Append(b, {2});
    AppendTag(b, tag);
  }
  return b;
}

struct Hostile {
  const char* name;
  Bytes bytes;
  DataStreamError::Kind kind;
  std::string text;
  int64_t readBudget = kDefaultReadBudget;
};

std::vector<Hostile> HostileCases() {
  using K = DataStreamError::Kind;
  std::vector<Hostile> cases;
  auto add = [&](const char* name, Bytes b, K kind, std::string text) {
    cases.push_back({name, std::move(b), kind, std::move(text)});
  };
  {
    Bytes b = ShapeHead(3);
    add("a newer version", b, K::kNewerVersion,
        "Test.Doc.Shape version 3 at offset 17 is newer than the 2 this program reads");
  }
  add("version 0", ShapeHead(0), K::kBadValue,
      "Test.Doc.Shape version 0 at offset 17 is not a version: they count from 1");
  {
    Bytes b = ShapeHead(2);
    AppendInt(b, 0);
    Append(b, {2});
    AppendInt(b, 0);
    add("a bool of 2", b, K::kBadValue, "Test.Doc.Shape visible 2 at offset 45 is neither 0 nor 1");
  }
  {
    Bytes b = ShapeHead(2);
    AppendInt(b, 65);
    b.insert(b.end(), 65, 'a');
    add("a name over its maximum", b, K::kBadValue,
        "Test.Doc.Shape name length 65 at offset 41 is more than the limit of 64");
  }
  {
    Bytes b = ShapeHead(2);
    AppendInt(b, 1);
    Append(b, {0xC0});
    add("a name that is not UTF-8", b, K::kBadValue, "Text byte 0xC0 at offset 45");
  }
  add("a negative count", LayerWith(-1), K::kBadValue,
      "Test.Doc.Layer shapes count -1 at offset 25 is negative");
  // The bank's payload is not there: the child is refused by its tag.
  add("a child of another type", LayerWith(1, "QVN.Bank.TBank"), K::kBadValue,
      "Test.Doc.Layer shapes element 1 at offset 29 is of type QVN.Bank.TBank, not Test.Doc.Shape");
  add("a child of a tag no program knows", LayerWith(1, "Evil.Tag"), K::kBadValue,
      "Test.Doc.Layer shapes element 1 at offset 29 is of type Evil.Tag, not Test.Doc.Shape");
  {
    Bytes b = LayerWith(1);
    Append(b, {0});
    add("a Null where none may be", b, K::kBadValue,
        "Test.Doc.Layer shapes element 1 at offset 29 is Null, which the field does not take");
  }
  {
    Bytes b = LayerWith(1);
    Append(b, {255});
    AppendInt(b, 0);
    add("a back reference that reads as Null", b, K::kBadValue,
        "Test.Doc.Layer shapes element 1 at offset 29 is a back reference to id 0");
  }
  {
    Bytes b = LayerWith(2);
    Append(b, {255});
    AppendInt(b, 1);  // the layer itself, still being read
    add("a back reference that closes a cycle", b, K::kBadValue,
        "closes a cycle, which reads as Null, which the field does not take");
  }
  {
    Bytes b = LayerWith(1);
    Append(b, {1});  // a layer where a shape should be
    add("a child of the type id of another type", b, K::kBadValue,
        "is of type Test.Doc.Layer, not Test.Doc.Shape");
  }
  {
    Bytes b = {1};
    AppendTag(b, "Test.Doc.Project");
    AppendInt(b, 1);
    AppendInt(b, 0);
    AppendInt(b, 65);
    add("a count over its maximum", b, K::kBadValue,
        "Test.Doc.Project layers count 65 at offset 27 is more than the 64 the field takes");
  }
  {
    Bytes b = {1};
    AppendTag(b, "Test.EveryKind");
    AppendInt(b, 1);
    AppendInt(b, 0);          // bytes
    AppendInt(b, 100000000);  // ints: 400 MB claimed by a few bytes
    add("a value count the stream cannot hold", b, K::kCutShort,
        "Test.EveryKind ints count 100000000 at offset 25 needs 400000000 bytes, but only 0 are "
        "left in the stream");
    cases.push_back({"a value count past the read budget", b, K::kOverReadBudget,
                     "Test.EveryKind ints count 100000000 at offset 25 needs 400000000 bytes of "
                     "memory",
                     1 << 20});
  }
  {
    Bytes b = LayerWith(60000);
    b.insert(b.end(), 60000, 0);  // vouches for the count: a record takes a byte at least
    cases.push_back({"a reference count past the read budget", b, K::kOverReadBudget,
                     "Test.Doc.Layer shapes count 60000 at offset 25 needs 960000 bytes of memory",
                     1 << 19});
  }
  return cases;
}

TEST(Described, HostileInputIsRefusedNamingTheFieldAndItsOffset) {
  testing::DescribeSampleTypes();
  for (const Hostile& c : HostileCases()) {
    DataStreamLimits limits;
    limits.readBudget = c.readBudget;
    auto ds = TDataStream::WithStream(CreateBankStream(testing::BankOf(c.bytes)), limits);
    try {
      ds->ReadObject();
      ADD_FAILURE() << c.name << ": read";
    } catch (const DataStreamError& e) {
      EXPECT_EQ(e.GetKind(), c.kind) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST(Described, TheWriterRefusesWhatTheReaderWouldBeforeTheFirstByte) {
  testing::DescribeSampleTypes();
  struct Case {
    const char* name;
    ObjectRef object;
    std::string text;
  };
  auto layerWithNull = New<TLayer>();
  layerWithNull->shapes = {New<TShape>(), nullptr};
  auto longName = New<TShape>();
  longName->name = String(33, u'\u00e9');  // 66 bytes of UTF-8
  auto manyLayers = New<TProject>();
  manyLayers->layers.assign(65, New<TLayer>());
  auto longWord = testing::SampleEveryKind();
  longWord->words.push_back(u"seventeen bytes!!");
  auto noBank = testing::SampleEveryKind();
  noBank->bank = nullptr;
  const Case cases[] = {
      {"a Null in a sequence that takes none", layerWithNull,
       "Test.Doc.Layer shapes element 2 is Null, which the field does not take"},
      {"a text over its maximum", longName,
       "Test.Doc.Shape name of 66 bytes in UTF-8 is longer than the 64 the field takes"},
      {"a sequence over its maximum", manyLayers,
       "Test.Doc.Project layers holds 65 elements, more than the 64 the field takes"},
      {"a text of a sequence over its maximum", longWord,
       "Test.EveryKind words of 17 bytes in UTF-8 is longer than the 16 the field takes"},
      {"a Null reference that takes none", noBank,
       "Test.EveryKind bank is Null, which the field does not take"},
  };
  for (const Case& c : cases) {
    auto bank = TBank::Create(0);
    auto ds = TDataStream::WithStream(CreateBankStream(bank));
    try {
      ds->WriteObject(c.object);
      ADD_FAILURE() << c.name << ": written";
    } catch (const DataStreamError& e) {
      EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kNotWritable) << c.name;
      EXPECT_EQ(std::string(e.what()), c.text) << c.name;
    }
    EXPECT_EQ(bank->Size(), 0) << c.name << ": nothing of the record is written";
  }
}

class TUndescribed final : public TDescribed<TUndescribed> {
 public:
  static constexpr char16_t kTag[] = u"Test.Undescribed";
  Int value = 0;
};

class TTwice final : public TDescribed<TTwice> {
 public:
  static constexpr char16_t kTag[] = u"Test.Twice";
  Int value = 0;
};

TEST(Described, MistakesInADescriptionAreRaisedWhenItIsMade) {
  testing::DescribeSampleTypes();
  EXPECT_THROW(Describe<TUndescribed>(0), Raised) << "versions count from 1";
  EXPECT_THROW(Describe<TUndescribed>(1).Field("value", &TUndescribed::value, Since(2)), Raised)
      << "a field from a version the description does not reach";
  Describe<TTwice>(1).Field("value", &TTwice::value);
  EXPECT_THROW(Describe<TTwice>(1), Raised) << "described twice";
}

}  // namespace
}  // namespace bp
