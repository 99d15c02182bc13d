// Described types: one description gives the writing, the reading with its checks, the writer's
// refusals, the subclasses and the files of other versions. Every prefix of the fixture's streams
// is cut short on every stream in cut_short_test.cpp; their listing is pinned in dump_test.cpp.
#include "blockpuzzle/datastream/described.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/described_testing.h"
#include "tests/datastream/every_kind.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using described::Code;
using testing::Append;
using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;
using testing::Mood;
using testing::Point;
using testing::TDisc;
using testing::TEveryKind;
using testing::TLayer;
using testing::TProject;
using testing::TShape;

// A stream holding just this object, so its record starts at offset 0 under type id 1.
Bytes WrittenOf(const ObjectRef& object) {
  return testing::Written([&](TDataStream& ds) { ds.WriteObject(object); });
}

// ---- a file's description, spelled out ----

void AppendText(Bytes& b, const std::string& text) {
  // The length counts bytes, not characters, and no terminator follows: the two bytes \xC3\xA9
  // come after a length of 2.
  AppendInt(b, static_cast<int32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
}
// Copies the memory image, so p must point to n bytes of a plain value without padding or
// pointers.
void AppendRaw(Bytes& b, const void* p, size_t n) {
  const auto* u = static_cast<const uint8_t*>(p);
  b.insert(b.end(), u, u + n);  // the tests run on little-endian machines only
}
// The width comes from the type of v, so a caller must pass exactly the kind the description
// names: 0.5 appends eight bytes, 0.5f four.
template <typename V>
void AppendValue(Bytes& b, V v) {
  AppendRaw(b, &v, sizeof v);
}

// A kind that needs nothing more, such as a bool or a text, is its code alone in one byte.
Bytes K(Code code) { return {static_cast<uint8_t>(code)}; }
// A reference kind is its code and then the tag of the class it refers to, as a text with its
// length in front.
Bytes RefTo(const std::string& tag) {
  Bytes b = K(Code::kRef);
  AppendText(b, tag);
  return b;
}
// Kinds are written outside in, with the wrapper's code before the element's bytes. An optional of
// StructNo(1) is one byte for the optional, one for the struct and four for the index, six in all.
Bytes Around(Code code, const Bytes& element) {
  Bytes b;
  b.reserve(1 + element.size());
  b.push_back(static_cast<uint8_t>(code));
  for (uint8_t u : element) b.push_back(u);
  return b;
}
// The key's kind and the value's follow the map's code with nothing between them; a kind shows by
// itself where it ends, so the reader can tell the two apart.
Bytes MapOf(const Bytes& key, const Bytes& value) {
  Bytes b = Around(Code::kMap, key);
  for (uint8_t u : value) b.push_back(u);
  return b;
}
// The index counts the structs of the same description from 0, which is the described type itself;
// nested structs such as a point start at 1.
Bytes StructNo(int32_t index) {
  Bytes b = K(Code::kStruct);
  AppendInt(b, index);
  return b;
}

struct FieldOf {
  std::string name;
  // The two bits may be combined, so 0 to 3 are the values a reader takes; the hostile cases use 4
  // to be refused.
  int flags;  // 1 NotNull, 2 Required
  Bytes kind;
};
using StructOf = std::vector<FieldOf>;

// The first record of `tag` under a new type id, up to its payload: the description of another
// program.
Bytes DescribedHead(const std::string& tag, int32_t version, const std::vector<StructOf>& structs,
                    const std::vector<std::string>& bases = {}) {
  // The type id is fixed at 1, the first in a stream. A caller that puts the record after other
  // types overwrites the first byte with the next free id, or the reader would take it for a type
  // met before.
  Bytes b = {1};
  AppendTag(b, tag);
  // This place holds the version in the layout without descriptions, and versions start at 1, so a
  // 0 here tells the two layouts apart.
  AppendInt(b, 0);  // a description follows
  AppendInt(b, version);
  AppendInt(b, static_cast<int32_t>(bases.size()));
  for (const auto& base : bases) AppendText(b, base);
  AppendInt(b, static_cast<int32_t>(structs.size()));
  for (const auto& s : structs) {
    AppendInt(b, static_cast<int32_t>(s.size()));
    for (const auto& f : s) {
      AppendText(b, f.name);
      b.push_back(static_cast<uint8_t>(f.flags));
      b.insert(b.end(), f.kind.begin(), f.kind.end());
    }
  }
  return b;
}

// The program's bank field is NotNull, so a description of Test.EveryKind without it is refused.
// As a field it takes 28 bytes: 4 and 4 for the name, 1 for the flags, 1 for the kind and 4 and 14
// for the tag.
const FieldOf kBankField{"bank", 1, RefTo("QVN.Bank.TBank")};

// An empty bank record under type id `id`, written first in its stream.
void AppendEmptyBank(Bytes& b, int id) {
  // Written first, the bank becomes object 1, which a later record can name in a back reference.
  b.push_back(static_cast<uint8_t>(id));
  AppendTag(b, "QVN.Bank.TBank");
  AppendInt(b, 0);
}

// The fixture's shape as a program describes it, for files that hold shapes.
const std::vector<StructOf> kShapeStructs = {
    {{"kind", 0, K(Code::kInt16)},
     {"at", 0, StructNo(1)},
     {"name", 0, K(Code::kText)},
     {"visible", 0, K(Code::kBool)}},
    {{"x", 0, K(Code::kFloat32)}, {"y", 0, K(Code::kFloat32)}}};
// A shape's payload of that description.
void AppendShape(Bytes& b, int16_t kind, Point at, const std::string& name) {
  // Field by field in the order of kShapeStructs: 2 bytes of kind, 8 for the point, the name, and
  // 1 for visible, which is true in these shapes. A shape with a five-letter name takes 20 bytes.
  AppendValue(b, kind);
  AppendValue(b, at.x);
  AppendValue(b, at.y);
  AppendText(b, name);
  b.push_back(1);
}

// ---- the fixture, written and read on every stream ----

void ExpectSameShape(const Ref<TShape>& got, const Ref<TShape>& want, const std::string& where) {
  // Leaves this helper when just one of the two is Null, before either is dereferenced; it does
  // not stop the calling test.
  ASSERT_EQ(!got, !want) << where;
  if (!want) return;
  // typeid on a reference to a polymorphic object gives its actual class, so a disc that came back
  // as a plain shape is noticed here.
  const TShape &gotShape = *got, &wantShape = *want;
  EXPECT_EQ(typeid(gotShape), typeid(wantShape)) << where << ": the class it was written as";
  EXPECT_EQ(got->kind, want->kind) << where;
  EXPECT_EQ(got->at, want->at) << where;
  EXPECT_EQ(got->name, want->name) << where;
  EXPECT_EQ(got->visible, want->visible) << where;
  if (auto disc = want.As<TDisc>()) {
    EXPECT_EQ(got.As<TDisc>()->radius, disc->radius) << where;
  }
}

void ExpectLikeTheSample(const Ref<TEveryKind>& e) {
  // A fresh sample shares no objects with what was read, so values are compared with it, while
  // sharing is checked further down among the fields of e itself.
  const auto want = testing::SampleEveryKind();
  EXPECT_EQ(e->flag, want->flag);
  EXPECT_EQ(e->i8, want->i8);
  EXPECT_EQ(e->u8, want->u8);
  EXPECT_EQ(e->i16, want->i16);
  EXPECT_EQ(e->u16, want->u16);
  EXPECT_EQ(e->i32, want->i32);
  EXPECT_EQ(e->u32, want->u32);
  EXPECT_EQ(e->i64, want->i64);
  EXPECT_EQ(e->u64, want->u64);
  EXPECT_EQ(e->mood, want->mood);
  EXPECT_EQ(e->f32, want->f32);
  EXPECT_EQ(e->f64, want->f64);
  EXPECT_EQ(e->text, want->text) << "a lone surrogate kept";
  EXPECT_EQ(e->utf8, want->utf8);
  EXPECT_EQ(e->bytes, want->bytes);
  EXPECT_EQ(e->maybe, want->maybe);
  EXPECT_EQ(e->absent, std::nullopt);
  EXPECT_EQ(e->triple, want->triple);
  EXPECT_EQ(e->numbers, want->numbers);
  // Looked at separately because -0.0 equals 0.0, so the comparison of the vectors would pass with
  // the sign lost.
  EXPECT_TRUE(std::signbit(e->numbers[1])) << "-0.0 kept";
  EXPECT_EQ(e->words, want->words);
  EXPECT_EQ(e->points, want->points);
  EXPECT_EQ(e->primes, want->primes);
  EXPECT_EQ(e->tags, want->tags);
  EXPECT_EQ(e->places, want->places);
  EXPECT_EQ(e->origin, want->origin);
  EXPECT_EQ(e->tree, want->tree);
  EXPECT_EQ(e->temperature, want->temperature);

  // Asserted, not just expected: the loop and the checks below index the four elements.
  ASSERT_EQ(e->shapes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    ExpectSameShape(e->shapes[i], want->shapes[i], "shapes[" + std::to_string(i) + "]");
  }
  ExpectSameShape(e->shape, want->shape, "shape");
  ASSERT_EQ(e->byId.size(), 3u);
  // The key is there and holds Null, which differs from a missing key, for which at would throw.
  EXPECT_FALSE(e->byId.at(-1));
  // Shared, whichever field met the record first.
  EXPECT_TRUE(e->shape.As<TDisc>()) << "a disc held as a shape";
  // From here on the references themselves are compared: two equal shapes read as separate objects
  // would fail.
  EXPECT_EQ(e->shapes[0], e->shape);
  EXPECT_EQ(e->shapes[3], e->shape);
  EXPECT_EQ(e->byId.at(10), e->shape);
  EXPECT_EQ(e->byId.at(3), e->shapes[2]);
  ASSERT_TRUE(e->bank);
  ASSERT_EQ(e->bank->Size(), 3);
  EXPECT_EQ(std::memcmp(e->bank->Buf(), "abc", 3), 0);
  const auto list = e->anything.As<TList>();
  ASSERT_TRUE(list);
  // The count comes before First and Last, since a shorter list could not hold the bank and the
  // shape at its two ends.
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->First(), ObjectRef(e->bank));
  EXPECT_EQ(list->Last(), ObjectRef(e->shapes[2]));
}

void ExpectLikeTheSample(const Ref<TProject>& p) {
  const auto want = testing::SampleProject();
  EXPECT_EQ(p->title, want->title);
  // The sizes are asserted before the loops index by them: two layers of three shapes each.
  ASSERT_EQ(p->layers.size(), 2u);
  for (size_t l = 0; l < 2; ++l) {
    EXPECT_EQ(p->layers[l]->name, want->layers[l]->name);
    ASSERT_EQ(p->layers[l]->shapes.size(), 3u);
    for (size_t s = 0; s < 3; ++s) {
      ExpectSameShape(p->layers[l]->shapes[s], want->layers[l]->shapes[s],
                      "layer " + std::to_string(l) + " shape " + std::to_string(s));
    }
  }
  EXPECT_EQ(p->layers[0]->shapes[1], p->layers[1]->shapes[0]) << "one shape in both layers";
  EXPECT_EQ(p->layers[0]->shapes[2], p->layers[1]->shapes[2]) << "one disc in both layers";
  EXPECT_EQ(p->selected, p->layers[0]->shapes[1]);
}

// One way of storing a stream: write turns objects into bytes and read turns bytes back into a
// given number of objects, so one test body can run over several kinds of stream.
struct Medium {
  const char* name;
  std::function<Bytes(const std::vector<ObjectRef>&)> write;
  std::function<std::vector<ObjectRef>(const Bytes&, size_t count)> read;
};

std::vector<Medium> Media() {
  // Reads exactly count objects and then expects the end, so bytes left over are reported as well
  // as objects missing.
  auto readAll = [](const Ref<TStream>& in, size_t count) {
    std::vector<ObjectRef> out;
    for (size_t i = 0; i < count; ++i) out.push_back(in->ReadObject());
    EXPECT_TRUE(in->Eof());
    return out;
  };
  return {
      {"a bank",
       [](const std::vector<ObjectRef>& objects) {
         return testing::Written([&](TDataStream& ds) {
           for (const auto& o : objects) ds.WriteObject(o);
         });
       },
       [=](const Bytes& bytes, size_t count) { return readAll(testing::ReaderOf(bytes), count); }},
      {"a file",
       [](const std::vector<ObjectRef>& objects) {
         const testing::TempPath file("every_kind.data");
         Ref<TStream> out = OpenStreamUrl(u"data::" + file.text(), 0, 1);
         EXPECT_TRUE(out);
         // The function returns a value, so ASSERT cannot be used here; a failed open is recorded
         // by EXPECT and an empty result ends the case without using the stream.
         if (!out) return Bytes{};
         for (const auto& o : objects) out->WriteObject(o);
         // Closed before the file is read back through its path, so that the comparison sees the
         // whole of what was written.
         out->Close();
         return testing::ReadFile(file.path());
       },
       [=](const Bytes& bytes, size_t count) {
         const testing::TempPath file("every_kind_read.data");
         // The ofstream is a temporary, destroyed at the end of this statement, so the file is
         // flushed and closed before it is opened for reading below.
         std::ofstream(file.path(), std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
         Ref<TStream> in = OpenStreamUrl(u"data::" + file.text(), 1, 0);
         EXPECT_TRUE(in);
         if (!in) return std::vector<ObjectRef>{};
         return readAll(in, count);
       }},
      {"a pipe",
       [](const std::vector<ObjectRef>& objects) {
         Bytes out;
         // The sink appends to out, so out has to be declared first and outlive the stream.
         auto ds = TDataStream::WithStream(testing::PipeSinkOf(out));
         for (const auto& o : objects) ds->WriteObject(o);
         return out;
       },
       [=](const Bytes& bytes, size_t count) {
         return readAll(TDataStream::WithStream(testing::UnsizedStreamOf(bytes)), count);
       }},
  };
}

// Written, read and written again: the same bytes on every stream, every value and every sharing
// kept, a subclass held as its base read back as the subclass.
TEST(Described, EveryKindRoundTripsByteExactOnEveryStream) {
  testing::DescribeEveryKind();
  const auto project = testing::SampleProject();
  // The third object is already part of the project, so at the top level it becomes a back
  // reference; the shape after it is a new record of a type whose description is in the stream by
  // then.
  const std::vector<ObjectRef> objects = {testing::SampleEveryKind(), project, project->layers[1],
                                          New<TShape>()};
  // The bank's bytes are the measure that the other media are held against; the bank itself goes
  // through the loop too, to be read back.
  const Bytes onBank = Media()[0].write(objects);
  for (const Medium& m : Media()) {
    SCOPED_TRACE(m.name);
    const Bytes bytes = m.write(objects);
    EXPECT_EQ(bytes, onBank) << "the same bytes on every stream";
    const auto back = m.read(bytes, objects.size());
    ASSERT_EQ(back.size(), objects.size());
    // Asserted before the casts are used: an object of a wrong class would give a Null reference
    // that the checks dereference.
    ASSERT_TRUE(back[0].As<TEveryKind>() && back[1].As<TProject>());
    ExpectLikeTheSample(back[0].As<TEveryKind>());
    ExpectLikeTheSample(back[1].As<TProject>());
    EXPECT_EQ(back[2], ObjectRef(back[1].As<TProject>()->layers[1])) << "a back reference";
    ExpectSameShape(back[3].As<TShape>(), New<TShape>(), "a later record of a type met before");
    // Writing the objects that were read catches what the field checks do not look at, such as
    // sharing turned into copies, which would change the bytes.
    EXPECT_EQ(m.write(back), bytes) << "what comes back writes the same bytes";
  }
}

// The payload after the description is the fields in order; the description comes once a type.
TEST(Described, ADescriptionComesWithTheFirstRecordOfItsTypeOnly) {
  testing::DescribeEveryKind();
  auto layer = New<TLayer>();
  layer->name = u"L";
  auto a = New<TShape>();
  a->kind = TShape::Kind::kLine;
  a->at = {1, -1};
  a->name = "\xC3\xA9";
  // Objects are numbered as they are met: the layer is 1, a is 2 and the unnamed shape is 3. The
  // third element is therefore expected as byte 255 and the number 2.
  layer->shapes = {a, New<TShape>(), a};
  Bytes expected = DescribedHead(
      "Test.Layer", 1,
      {{{"name", 0, K(Code::kText)}, {"shapes", 1, Around(Code::kSequence, RefTo("Test.Shape"))}}});
  AppendText(expected, "L");
  AppendInt(expected, 3);
  Bytes shape = DescribedHead("Test.Shape", 2, kShapeStructs);
  // DescribedHead starts with id 1, which the layer's type has; the shape is the second type in
  // this stream.
  shape[0] = 2;  // type id 2
  expected.insert(expected.end(), shape.begin(), shape.end());
  AppendShape(expected, 2, {1, -1}, "\xC3\xA9");
  Append(expected, {2});  // the same type again: no description
  // Default values: a default shape's kind is stored as 1, its point is zero and its name has no
  // bytes.
  AppendShape(expected, 1, {0, 0}, "");
  Append(expected, {255});  // the first shape again
  AppendInt(expected, 2);
  EXPECT_EQ(WrittenOf(layer), expected);
}

// A subclass of a described class that is not described itself is refused, never written as its
// base; so is a described class whose description was never made.
class TSquare final : public TShape {
 public:
  // A member the inherited description of TShape knows nothing of: written under that description,
  // the square would lose it.
  float side = 1;
};
class TNeverDescribed final : public TDescribed<TNeverDescribed, TShape> {
 public:
  static constexpr char16_t kTag[] = u"Test.NeverDescribed";
  // Compiles as a described class with a base, but no Describe call names it, so its tag has no
  // serializer.
  static void Fields(auto&) {}
};

TEST(Described, AnObjectOfAClassNotDescribedItselfIsRefusedWhenWritten) {
  testing::DescribeEveryKind();
  const struct {
    const char* name;
    Ref<TShape> shape;
  } cases[] = {{"an undescribed subclass", New<TSquare>()},
               {"a class never described", New<TNeverDescribed>()}};
  for (const auto& c : cases) {
    auto layer = New<TLayer>();
    layer->shapes = {New<TShape>(), c.shape};
    // Tried at the top level and as the second shape of a layer. In the layer a good shape comes
    // first, so the writer has to find the bad one before it puts out the layer's head or that
    // shape.
    for (const ObjectRef& top : {ObjectRef(c.shape), ObjectRef(layer)}) {
      auto bank = TBank::Create(0);
      auto ds = TDataStream::WithStream(CreateBankStream(bank));
      try {
        ds->WriteObject(top);
        ADD_FAILURE() << c.name << ": written";
      } catch (const DataStreamError& e) {
        EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kNotWritable) << c.name << ": " << e.what();
      }
      EXPECT_EQ(bank->Size(), 0) << c.name << ": nothing of the record is written";
    }
  }
  // Writing must not describe a class as a side effect, or a second attempt would pass where the
  // first was refused.
  EXPECT_FALSE(FindDataType(TNeverDescribed::kTag)) << "nothing described it on the way";
}

// ---- descriptions at fault ----

class THeldTag final : public TDescribed<THeldTag> {
 public:
  static constexpr char16_t kTag[] = u"Test.Shape";  // TShape's
  Int n = 0;
  static void Fields(auto& f) { f(BP_FIELD(n)); }
};
class TNameTwice final : public TDescribed<TNameTwice> {
 public:
  static constexpr char16_t kTag[] = u"Test.NameTwice";
  // Two members, so that the name is the one thing repeated when both are described as "a";
  // TMemberTwice is the reverse, with one member under two names.
  Int a = 0, b = 0;
};
class TMemberTwice final : public TDescribed<TMemberTwice> {
 public:
  static constexpr char16_t kTag[] = u"Test.MemberTwice";
  Int a = 0;
};
class TSinceTooLate final : public TDescribed<TSinceTooLate> {
 public:
  static constexpr char16_t kTag[] = u"Test.SinceTooLate";
  static constexpr Int kVersion = 2;
  Int a = 0, b = 0;
  // The type is at version 2, so a field since 3 would belong to no version it has.
  static void Fields(auto& f) { f(BP_FIELD(a), BP_FIELD(b, Since(3))); }
};
class TBaseFieldAgain final : public TDescribed<TBaseFieldAgain, TShape> {
 public:
  static constexpr char16_t kTag[] = u"Test.BaseFieldAgain";
  // TShape already describes a name, and a subclass's fields are matched by name along with its
  // base's, so the same name again would be ambiguous.
  static void Fields(auto& f) { f(BP_FIELD(name)); }
};
class TVersionZero final : public TDescribed<TVersionZero> {
 public:
  static constexpr char16_t kTag[] = u"Test.VersionZero";
  static constexpr Int kVersion = 0;
  Int a = 0;
  static void Fields(auto& f) { f(BP_FIELD(a)); }
};

// Checked when made, made whole or not at all: a description at fault registers nothing (its tag
// finds no serializer, its objects have no type), and trying again gives the same refusal, never
// "described twice". A good description made again is harmless.
TEST(Described, ADescriptionAtFaultIsRefusedWhenMadeAndLeavesNothing) {
  testing::DescribeEveryKind();
  // Kept from before the faulty descriptions, to show afterwards that the tag still leads to the
  // very same type object.
  const Ref<TDataType> shapeType = New<TShape>()->DataType();
  ASSERT_TRUE(shapeType);
  const struct {
    const char* name;
    std::function<void()> describe;
    std::function<Ref<TData>()> make;
    // Null where the tag rightly has another holder, so the check that it finds nothing is passed
    // over.
    const char16_t* tag;
  } cases[] = {
      {"a tag another type holds", [] { Describe<THeldTag>(); }, [] { return New<THeldTag>(); },
       nullptr},
      {"a name twice",
       [] { Describe<TNameTwice>(1).Field("a", &TNameTwice::a).Field("a", &TNameTwice::b); },
       [] { return New<TNameTwice>(); }, TNameTwice::kTag},
      {"a member twice",
       [] { Describe<TMemberTwice>(1).Field("a", &TMemberTwice::a).Field("b", &TMemberTwice::a); },
       [] { return New<TMemberTwice>(); }, TMemberTwice::kTag},
      {"a field since a version above the type's", [] { Describe<TSinceTooLate>(); },
       [] { return New<TSinceTooLate>(); }, TSinceTooLate::kTag},
      {"a subclass repeating its base's field", [] { Describe<TBaseFieldAgain>(); },
       [] { return New<TBaseFieldAgain>(); }, TBaseFieldAgain::kTag},
      {"version 0", [] { Describe<TVersionZero>(); }, [] { return New<TVersionZero>(); },
       TVersionZero::kTag},
  };
  for (const auto& c : cases) {
    // The first refusal's text is the measure for the second. A half-made registration would show
    // as a different text or as no refusal at all.
    std::string first;
    try {
      c.describe();
      ADD_FAILURE() << c.name << ": made";
    } catch (const Raised& e) {
      first = e.what();
    }
    // A new object is made after the failed attempt, so this looks at what the class has now, not
    // at what an earlier object kept.
    EXPECT_FALSE(c.make()->DataType()) << c.name << ": its objects have no type";
    if (c.tag) {
      EXPECT_FALSE(FindDataType(c.tag)) << c.name << ": its tag finds nothing";
    }
    try {
      c.describe();
      ADD_FAILURE() << c.name << ": made the second time";
    } catch (const Raised& e) {
      EXPECT_EQ(std::string(e.what()), first) << c.name << ": the same refusal again";
    }
  }
  EXPECT_EQ(FindDataType(TShape::kTag), shapeType) << "the tag's holder kept it";
  testing::DescribeEveryKind();
  // Goes through Describe directly as well, since DescribeEveryKind might do its work just once.
  Describe<TShape, TDisc>();
  EXPECT_EQ(New<TShape>()->DataType(), shapeType) << "describing again changes nothing";
  EXPECT_EQ(FindDataType(TShape::kTag), shapeType);
}

// ---- files of another program's description of a type ----

// The layer as a later program describes it: its fields in another order, a field this program
// does not know holding records (referred to again later), another it does not know holding a
// struct, and without `name`.
TEST(Described, AFileOfAnotherDescriptionIsMatchedByName) {
  testing::DescribeEveryKind();
  // The version is 7, above this program's, and the file is read all the same, because its own
  // description says what the fields are. The note is an optional of struct 1, which has a text
  // and a float64.
  Bytes b = DescribedHead("Test.Layer", 7,
                          {{{"extra", 0, Around(Code::kSequence, RefTo(""))},
                            {"shapes", 1, Around(Code::kSequence, RefTo("Test.Shape"))},
                            {"note", 0, Around(Code::kOptional, StructNo(1))}},
                           {{"text", 0, K(Code::kText)}, {"weight", 0, K(Code::kFloat64)}}});
  // extra: a record of a type this program does not know (passed over by the description it
  // carries), a list holding a shape, and a shape
  AppendInt(b, 3);
  Bytes unknown = DescribedHead("Test.Unknown", 1, {{{"n", 0, K(Code::kInt32)}}});
  // Ids follow the order in which types are met: layer 1, unknown 2, list 3, shape 4. The ids of
  // types are counted apart from the numbers of objects noted on the right.
  unknown[0] = 2;
  b.insert(b.end(), unknown.begin(), unknown.end());  // object 2
  // The value of the unknown type's one field, n; it happens to look like an object number but is
  // passed over with the record.
  AppendInt(b, 5);
  Append(b, {3});  // object 3
  AppendTag(b, "QVN.LinkedList.TList");
  AppendInt(b, 1);
  Bytes shapeHead = DescribedHead("Test.Shape", 2, kShapeStructs);
  shapeHead[0] = 4;
  b.insert(b.end(), shapeHead.begin(), shapeHead.end());  // object 4
  AppendShape(b, 2, {1, 1}, "in a list");
  // The shape's type has id 4 and its description came with the shape in the list, so just the
  // payload follows, even though that description stood inside a skipped field.
  Append(b, {4});  // object 5
  AppendShape(b, 1, {-1, 1}, "skipped");
  AppendInt(b, 2);  // shapes
  Append(b, {4});   // object 6
  AppendShape(b, 3, {4.5f, 0}, "first");
  // Object 5, the shape called "skipped", lies in a field this program does not keep. The reader
  // must have built and numbered it on the way for this reference to resolve.
  Append(b, {255});
  AppendInt(b, 5);
  Append(b, {1});  // note: present
  AppendText(b, "a note");
  AppendValue(b, 0.5);
  // A second layer refers to what the first one's unknown field held.
  Append(b, {1});
  // Its type is known, so the payload starts at once, in the order of the file's description:
  // extra, shapes, note. Both of its shapes are references, to object 4 in the list and object 5
  // beside it.
  AppendInt(b, 0);  // extra
  AppendInt(b, 2);  // shapes
  Append(b, {255});
  AppendInt(b, 4);
  Append(b, {255});
  AppendInt(b, 5);
  Append(b, {0});  // note: absent

  auto ds = testing::ReaderOf(b);
  const auto first = ds->ReadObject().As<TLayer>();
  const auto second = ds->ReadObject().As<TLayer>();
  // Skipping by even one byte too many or too few in extra or note would show up here or in the
  // second layer.
  EXPECT_TRUE(ds->Eof());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name, String()) << "a field the file lacks keeps its default";
  ASSERT_EQ(first->shapes.size(), 2u);
  ASSERT_TRUE(first->shapes[0] && first->shapes[1]);
  EXPECT_EQ(first->shapes[0]->name, "first");
  EXPECT_EQ(first->shapes[0]->at, (Point{4.5f, 0}));
  EXPECT_EQ(first->shapes[1]->name, "skipped") << "a record inside a skipped field";
  ASSERT_EQ(second->shapes.size(), 2u);
  ASSERT_TRUE(second->shapes[0]);
  EXPECT_EQ(second->shapes[0]->name, "in a list");
  // The same object in both layers, not two equal ones.
  EXPECT_EQ(second->shapes[1], first->shapes[1]);
}

// Test.Shape as a later program describes it: its fields in another order, `visible` dropped, and
// two added, one of them holding records.
class TShapeLater final : public TDescribed<TShapeLater> {
 public:
  // Shares the tag with TShape on purpose of the test: the two classes stand for one type in two
  // programs, so they cannot both be registered under it in the usual way.
  static constexpr char16_t kTag[] = u"Test.Shape";
  static constexpr Int kVersion = 3;
  std::string name;
  Point at;
  TShape::Kind kind = TShape::Kind::kBox;
  std::optional<std::string> note;
  std::vector<Ref<TData>> attachments;
  static void Fields(auto& f) {
    f(BP_FIELD(name), BP_FIELD(at), BP_FIELD(kind), BP_FIELD(note, Since(3)),
      BP_FIELD(attachments, Since(3)));
  }
};
// Programs that cannot read the fixture's shapes: one requires a field those files lack, one
// holds `kind` as a text.
class TShapeNeedsNote final : public TDescribed<TShapeNeedsNote> {
 public:
  static constexpr char16_t kTag[] = u"Test.Shape";
  std::string name, note;
  // Required makes the description itself unacceptable when it lacks note, whereas a plain field
  // would keep its default.
  static void Fields(auto& f) { f(BP_FIELD(name), BP_FIELD(note, Required)); }
};
class TShapeKindAsText final : public TDescribed<TShapeKindAsText> {
 public:
  static constexpr char16_t kTag[] = u"Test.Shape";
  std::string kind;
  static void Fields(auto& f) { f(BP_FIELD(kind)); }
};

// The fixture's program and a later one, each reading what the other wrote: fields matched by
// name, what a reader does not know passed over (the records inside still counted, so a later
// back reference finds its object), what it lacks kept at its default.
TEST(Described, TwoProgramsReadEachOthersFiles) {
  testing::DescribeEveryKind();
  // Made apart, because Test.Shape has a holder and a plain Describe under that tag is refused. It
  // is static, so running the test again uses the same type.
  static const Ref<TDataType> later = DescribeApart<TShapeLater>();
  auto bank = TBank::Create(2);
  auto newer = New<TShapeLater>();
  newer->name = "later";
  newer->at = {1, 2};
  newer->kind = TShape::Kind::kRound;
  newer->note = "a note";
  auto list = TList::Create();
  list->AddLast(bank);
  // The list already holds the bank, so the bank is written in full inside the list and as a
  // reference right after it. In the file the shape is object 1, the list 2 and the bank 3.
  newer->attachments = {list, bank};
  auto second = New<TShapeLater>();
  second->name = "second";
  const Bytes newerFile = testing::Written([&](TDataStream& ds) {
    ds.WriteObject(newer);
    ds.WriteObject(bank);  // a back reference to a record inside `attachments`
    ds.WriteObject(second);
  });
  {
    auto ds = testing::ReaderOf(newerFile);
    const auto a = ds->ReadObject().As<TShape>();
    const auto b = ds->ReadObject().As<TBank>();
    // The third record carries no description, so it is read by the one remembered from the first,
    // with the two unknown fields passed over again.
    const auto c = ds->ReadObject().As<TShape>();
    EXPECT_TRUE(ds->Eof());
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->name, "later");
    EXPECT_EQ(a->at, (Point{1, 2}));
    EXPECT_EQ(a->kind, TShape::Kind::kRound);
    EXPECT_TRUE(a->visible) << "a field the file lacks keeps its default";
    EXPECT_EQ(b->Size(), 2);
    EXPECT_EQ(c->name, "second");
  }

  auto older = New<TShape>();
  older->name = "earlier";
  older->at = {-1, 0.5f};
  older->kind = TShape::Kind::kLine;
  older->visible = false;
  const Bytes olderFile = WrittenOf(older);
  {
    // For as long as this object lives, Test.Shape is read as TShapeLater; the inner block ends it
    // before the refusals below choose other programs.
    const ReadingAs program(later);
    const auto a = testing::ReaderOf(olderFile)->ReadObject().As<TShapeLater>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "earlier");
    EXPECT_EQ(a->at, (Point{-1, 0.5f}));
    EXPECT_EQ(a->kind, TShape::Kind::kLine);
    EXPECT_EQ(a->note, std::nullopt);
    EXPECT_TRUE(a->attachments.empty());
  }

  static const Ref<TDataType> needsNote = DescribeApart<TShapeNeedsNote>();
  static const Ref<TDataType> kindAsText = DescribeApart<TShapeKindAsText>();
  // Offset 17 is where the description starts with its version: 1 byte of type id, 12 for the tag
  // and its two end bytes, and 4 for the zero that announces it.
  const struct {
    const char* name;
    Ref<TDataType> program;
    std::string text;
  } refusals[] = {
      {"a Required field the file lacks", needsNote,
       "The stream's description of Test.Shape at offset 17 has no field note, which this "
       "program cannot do without"},
      {"a field of another kind", kindAsText,
       "Test.Shape kind in the stream's description at offset 17 holds an int16, where this "
       "program has a text"},
  };
  for (const auto& r : refusals) {
    // Made anew in each round, so it ends before the next case sets its own program.
    const ReadingAs program(r.program);
    try {
      testing::ReaderOf(olderFile)->ReadObject();
      ADD_FAILURE() << r.name << ": read";
    } catch (const DataStreamError& e) {
      // The fault lies in the match of file and program, so it is found in the description, before
      // a value of the shape is read.
      EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kBadValue) << r.name;
      EXPECT_EQ(std::string(e.what()), r.text) << r.name;
    }
  }
}

// A field's integer kind may change width while the values fit; a float32 reads into a double.
TEST(Described, AFieldReadsFromAnotherNumberKindWhenTheValueFits) {
  testing::DescribeEveryKind();
  // The bank comes first as a record of its own, because the payload below ends with a reference
  // to it.
  Bytes b = {};
  AppendEmptyBank(b, 1);
  Bytes head = DescribedHead("Test.EveryKind", 1,
                             {{{"i8", 0, K(Code::kInt64)},
                               {"u64", 0, K(Code::kUInt8)},
                               {"i32", 0, K(Code::kUInt16)},
                               {"f64", 0, K(Code::kFloat32)},
                               {"mood", 0, K(Code::kInt32)},
                               kBankField}});
  // The bank's type has taken id 1 in this stream.
  head[0] = 2;
  b.insert(b.end(), head.begin(), head.end());
  // The type is named because the literal is an int, which would append four bytes where the
  // description promises eight.
  AppendValue<int64_t>(b, -100);
  AppendValue<uint8_t>(b, 200);
  // The largest uint16: it would not fit an int16 but does fit the int32 that the program holds.
  AppendValue<uint16_t>(b, 65535);
  // 0.25 is exact in both widths, so the comparison with the double can be exact as well.
  AppendValue<float>(b, 0.25f);
  AppendValue<int32_t>(b, 2);
  Append(b, {255});
  AppendInt(b, 1);  // the bank
  auto ds = testing::ReaderOf(b);
  // The bank's record has to be read before the next one can refer to it; the result itself is not
  // needed.
  ds->ReadObject();
  const auto e = ds->ReadObject().As<TEveryKind>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->i8, -100);
  EXPECT_EQ(e->u64, 200u);
  EXPECT_EQ(e->i32, 65535);
  EXPECT_EQ(e->f64, 0.25);
  EXPECT_EQ(e->mood, Mood::kBusy);
  EXPECT_EQ(e->text, String()) << "the rest keep their defaults";
}

// A file of the layout without descriptions (the version first), written by the previous
// release's writer: a layer of version 1 holding shapes of version 1 (one of them twice, one
// Null), a list of Ints, bytes and a bank; then a shape at the top level again. And the same
// types at version 2, whose shapes came with two more fields.
class TOldShape final : public TDescribed<TOldShape> {
 public:
  static constexpr char16_t kTag[] = u"Test.Old.Shape";
  static constexpr Int kVersion = 2;
  Int kind = 0;
  Float x = 0;
  String name;
  bool visible = true;
  Double size = 1;
  static void Fields(auto& f) {
    // The fields of version 2 stand after those of version 1. The old layout has no names to match
    // by, so a file's version decides how far down this list its payload goes.
    f(BP_FIELD(kind), BP_FIELD(x), BP_FIELD(name), BP_FIELD(visible, Since(2)),
      BP_FIELD(size, Since(2)));
  }
};
class TOldLayer final : public TDescribed<TOldLayer> {
 public:
  static constexpr char16_t kTag[] = u"Test.Old.Layer";
  String name;
  std::vector<Ref<TOldShape>> shapes;
  std::vector<Int> counts;
  std::vector<uint8_t> blob;
  Ref<TBank> bank;
  static void Fields(auto& f) {
    f(BP_FIELD(name), BP_FIELD(shapes), BP_FIELD(counts), BP_FIELD(blob), BP_FIELD(bank));
  }
};

// Kept as bytes because the writer now puts a description with the first record of a type and so
// cannot produce this layout.
const uint8_t kVersion1Layout[] = {
    1,   84,  101, 115, 116, 46,  79, 108, 100, 46,  76,  97,  121, 101, 114, 13,  10,
    1,   0,   0,   0,   2,   0,   0,  0,   118, 49,  4,   0,   0,   0,   2,   84,  101,
    115, 116, 46,  79,  108, 100, 46, 83,  104, 97,  112, 101, 13,  10,  1,   0,   0,
    0,   3,   0,   0,   0,   0,   0,  192, 63,  5,   0,   0,   0,   99,  97,  102, 195,
    169, 0,   255, 2,   0,   0,   0,  2,   254, 255, 255, 255, 0,   0,   128, 190, 1,
    0,   0,   0,   98,  2,   0,   0,  0,   1,   0,   0,   0,   255, 255, 255, 255, 2,
    0,   0,   0,   255, 0,   3,   81, 86,  78,  46,  66,  97,  110, 107, 46,  84,  66,
    97,  110, 107, 13,  10,  1,   0,  0,   0,   122, 255, 3,   0,   0,   0};
const uint8_t kVersion2Layout[] = {
    1,  84, 101, 115, 116, 46, 79,  108, 100, 46,  76,  97,  121, 101, 114, 13,  10,  1,
    0,  0,  0,   2,   0,   0,  0,   118, 50,  2,   0,   0,   0,   2,   84,  101, 115, 116,
    46, 79, 108, 100, 46,  83, 104, 97,  112, 101, 13,  10,  2,   0,   0,   0,   5,   0,
    0,  0,  0,   0,   0,   64, 3,   0,   0,   0,   116, 119, 111, 0,   0,   0,   0,   0,
    0,  0,  224, 63,  255, 2,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0};

TEST(Described, FilesOfTheLayoutWithoutDescriptionsStillRead) {
  testing::StartDataStreams();
  // These two have tags of their own, so the test needs none of the fixture's descriptions.
  Describe<TOldShape, TOldLayer>();
  {
    auto ds = testing::ReaderOf(Bytes(std::begin(kVersion1Layout), std::end(kVersion1Layout)));
    const auto layer = ds->ReadObject().As<TOldLayer>();
    const auto again = ds->ReadObject().As<TOldShape>();
    EXPECT_TRUE(ds->Eof());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->name, u"v1");
    ASSERT_EQ(layer->shapes.size(), 4u);
    const auto& a = layer->shapes[0];
    ASSERT_TRUE(a && layer->shapes[3]);
    EXPECT_EQ(a->kind, 3);
    // 1.5 and -0.25 are exact in a float, so they are compared without a tolerance.
    EXPECT_EQ(a->x, 1.5f);
    EXPECT_EQ(a->name, u"caf\u00e9");
    EXPECT_TRUE(a->visible) << "a field of a later version keeps its default";
    EXPECT_EQ(a->size, 1);
    EXPECT_FALSE(layer->shapes[1]);
    // A back reference in the old layout too: the same object, not an equal one.
    EXPECT_EQ(layer->shapes[2], a);
    EXPECT_EQ(layer->shapes[3]->kind, -2);
    EXPECT_EQ(layer->shapes[3]->x, -0.25f);
    EXPECT_EQ(again, layer->shapes[3]);
    EXPECT_EQ(layer->counts, (std::vector<Int>{1, -1}));
    EXPECT_EQ(layer->blob, (std::vector<uint8_t>{0xFF, 0}));
    ASSERT_TRUE(layer->bank);
    ASSERT_EQ(layer->bank->Size(), 1);
    EXPECT_EQ(layer->bank->Buf()[0], 'z');
  }
  {
    auto ds = testing::ReaderOf(Bytes(std::begin(kVersion2Layout), std::end(kVersion2Layout)));
    const auto layer = ds->ReadObject().As<TOldLayer>();
    EXPECT_TRUE(ds->Eof());
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->shapes.size(), 2u);
    EXPECT_EQ(layer->shapes[0], layer->shapes[1]);
    EXPECT_EQ(layer->shapes[0]->kind, 5);
    EXPECT_EQ(layer->shapes[0]->name, u"two");
    // false and 0.5 differ from the defaults true and 1, so these two checks show that the fields
    // of version 2 were read and not left alone.
    EXPECT_FALSE(layer->shapes[0]->visible);
    EXPECT_EQ(layer->shapes[0]->size, 0.5);
    EXPECT_FALSE(layer->bank);
  }
}

// ---- hostile input ----

struct Hostile {
  // One stream to be refused, with the error it must give; the budget is the usual one unless the
  // case is about running out of it.
  std::string name;
  Bytes bytes;
  DataStreamError::Kind kind;
  std::string text;  // the whole text, or (for the read budget's) the parts it holds, by '|'
  int64_t readBudget = kDefaultReadBudget;
};

// A record of the fixture's every-kind type whose file describes only `fields` (and the bank it
// needs), with a payload that starts with `payload`: the first field's value.
Bytes EveryKindWith(const std::vector<FieldOf>& fields, const Bytes& payload,
                    const std::vector<StructOf>& more = {}) {
  std::vector<StructOf> structs = {fields};
  // The bank is described last and the payload stops after the first field, so a case must be
  // refused at that field; one that got past it would fail on the bank with another text. The
  // structs in more follow at index 1.
  structs[0].push_back(kBankField);
  structs.insert(structs.end(), more.begin(), more.end());
  Bytes b = DescribedHead("Test.EveryKind", 1, structs);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Four bytes for each value, often a count and then the elements: {2, 5, 5} is two elements of 5.
Bytes Ints(std::initializer_list<int32_t> v) {
  Bytes b;
  for (int32_t i : v) AppendInt(b, i);
  return b;
}

// Takes 18 bytes in a description, 4 for the field count and 7 for each field. Cases that add it
// find their values 18 bytes further on.
const StructOf kPointStruct = {{"x", 0, K(Code::kFloat32)}, {"y", 0, K(Code::kFloat32)}};
// Refers to itself as struct 1, so it works only when it stands right after the type's own struct.
const StructOf kTreeStruct = {{"label", 0, K(Code::kText)},
                              {"children", 0, Around(Code::kSequence, StructNo(1))}};

// A count of `count` whose first `n` keys are distinct texts (with a point after each for a map).
Bytes DistinctKeys(int32_t count, int n, bool map) {
  // The keys must differ, or the reader would refuse a repeated key before the budget runs out.
  // The 8 added bytes are a point of two zero floats.
  Bytes b = Ints({count});
  for (int i = 0; i < n; ++i) {
    AppendText(b, "k" + std::to_string(i));
    if (map) b.resize(b.size() + 8);
  }
  return b;
}

std::vector<Hostile> HostileCases() {
  using EK = DataStreamError::Kind;
  const EK bad = EK::kBadValue, cut = EK::kCutShort, budget = EK::kOverReadBudget;
  std::vector<Hostile> cases;
  // One field of a given kind with a value the field refuses: the refusal names the type, the
  // field, the element and the offset where the value starts.
  auto value = [&](std::string name, FieldOf field, Bytes payload, EK kind, std::string text,
                   const StructOf* more = nullptr, int64_t readBudget = kDefaultReadBudget) {
    // Placed at index 1, the one that StructNo(1) in the field's kind refers to.
    std::vector<StructOf> structs;
    if (more) structs.push_back(*more);
    cases.push_back({std::move(name), EveryKindWith({std::move(field)}, payload, structs), kind,
                     std::move(text), readBudget});
  };
  const Bytes seqOfText = Around(Code::kSequence, K(Code::kText));
  // Offset 75 for a field of four letters and a kind of one byte: the fields start at 37, this one
  // takes 4 + 4 + 1 + 1 and the bank's 28. A longer name or kind moves it on by as many bytes.
  value("a bool of 2", {"flag", 0, K(Code::kBool)}, {2}, bad,
        "Test.EveryKind flag 2 at offset 75 is neither 0 nor 1");
  value("an enum value OneOf does not list", {"mood", 0, K(Code::kUInt8)}, {3}, bad,
        "Test.EveryKind mood 3 at offset 75 is not one of the values the field takes");
  // An int8 ends at 127. The wider kind alone is no fault; the value decides, so the error names
  // the value's offset.
  value("an integer that does not fit", {"i8", 0, K(Code::kInt32)}, Ints({300}), bad,
        "Test.EveryKind i8 300 at offset 73 does not fit in an int8, which this program holds it "
        "in");
  // The count stands at 78 and the two 5s at 82 and 86. Offset 90 is just behind the second: a
  // repeat is known after the element has been read.
  value("a set value twice", {"primes", 0, Around(Code::kSet, K(Code::kInt32))}, Ints({2, 5, 5}),
        bad, "Test.EveryKind primes element 2 at offset 90 is a value an earlier element has");
  {
    Bytes p = Ints({2});
    // Each entry is 16 bytes: a length, "home" and a zero point. The count stands at 101, the
    // entries at 105 and 121, and the repeat is reported at 137, behind the second.
    for (int i = 0; i < 2; ++i) {
      AppendText(p, "home");
      p.resize(p.size() + 8);
    }
    value("a map key twice", {"places", 0, MapOf(K(Code::kText), StructNo(1))}, p, bad,
          "Test.EveryKind places element 2 key at offset 137 has a key an earlier element has",
          &kPointStruct);
  }
  // Refused at the count, before an element is read, since the field holds exactly three.
  value("an array of another count", {"triple", 0, Around(Code::kSequence, K(Code::kInt16))},
        Ints({2, 0}), bad,
        "Test.EveryKind triple count 2 at offset 78 is not the 3 elements the field holds");
  // 0xC3 opens a sequence of two bytes, but 0x28 cannot continue one. The offset is that of the
  // byte, 79, past the length at 75.
  value("a std::string that is not UTF-8", {"utf8", 0, K(Code::kText)}, {2, 0, 0, 0, 0xC3, 0x28},
        bad, "Test.EveryKind utf8 byte 0xC3 at offset 79 starts a sequence cut short");
  // One more than the maximum. No text follows the length, so the limit has to be checked before
  // the bytes are asked for; a later case with 16 passes it and is cut short instead.
  value("a text longer than the field takes", {"words", 0, seqOfText}, Ints({1, 17}), bad,
        "Test.EveryKind words element 1 length 17 at offset 81 is more than the limit of 16");
  value("a count larger than the field takes", {"words", 0, seqOfText}, Ints({9}), bad,
        "Test.EveryKind words count 9 at offset 77 is more than the 8 the field takes");
  // Refused from the description, so the offset is its start, 21, and not that of the value.
  value("a field of another kind", {"flag", 0, K(Code::kInt32)}, Ints({1}), bad,
        "Test.EveryKind flag in the stream's description at offset 21 holds an int32, where this "
        "program has a bool");
  // A NotNull field has no default to fall back on, as a missing reference would be left Null.
  cases.push_back({"a NotNull field missing",
                   DescribedHead("Test.EveryKind", 1, {{{"flag", 0, K(Code::kBool)}}}), bad,
                   "The stream's description of Test.EveryKind at offset 21 has no field bank, "
                   "which this program cannot do without"});

  // Counts and texts that claim more than the stream holds, or than the read budget allows.
  const Bytes points = Around(Code::kSequence, StructNo(1));
  const Bytes places = MapOf(K(Code::kText), StructNo(1));
  const Bytes tags = Around(Code::kSet, K(Code::kText));
  const Bytes padding(1 << 20, 0);  // the stream holds the claim: the budget refuses it
  // Adds 1048576 zero bytes, enough for the text of 1000000 below, so that the refusal is the
  // budget's and not that of a stream too short.
  auto padded = [&](Bytes b) {
    b.insert(b.end(), padding.begin(), padding.end());
    return b;
  };
  // A number has a fixed width, so the claim can be weighed at the count: 100000000 times 8 bytes
  // against the 0 that follow.
  value("a number count the stream cannot hold",
        {"numbers", 0, Around(Code::kSequence, K(Code::kFloat64))}, Ints({100000000}), cut,
        "Test.EveryKind numbers count 100000000 at offset 79 needs 800000000 bytes, but only 0 "
        "are left in the stream");
  // kPointStruct is passed just to reach the budget after it in the argument list. No field uses
  // it, yet its 18 bytes move the count from 79 to 97.
  value("a number count past the read budget",
        {"numbers", 0, Around(Code::kSequence, K(Code::kFloat64))}, padded(Ints({100000000})),
        budget,
        "Test.EveryKind numbers count 100000000 at offset 97 needs 800000000 bytes of memory, but "
        "only |are left of the read budget of 65536",
        &kPointStruct, 1 << 16);
  value("a text the stream cannot hold", {"text", 0, K(Code::kText)}, Ints({1000000}), cut,
        "Test.EveryKind text length 1000000 at offset 75 needs 1000000 bytes, but only 0 are left "
        "in the stream");
  // A String holds two-byte units and one is charged for each byte of the text, so 1000000 bytes
  // cost 2000000 of memory.
  value("a text past the read budget", {"text", 0, K(Code::kText)}, padded(Ints({1000000})), budget,
        "Test.EveryKind text length 1000000 at offset 93 needs 2000000 bytes of memory, but only "
        "|are left of the read budget of 65536",
        &kPointStruct, 1 << 16);
  // 60 is within the field's maximum of 64, so the length check passes and the end of the stream
  // is what refuses it.
  value("bytes the stream cannot hold", {"bytes", 0, K(Code::kBytes)}, Ints({60}), cut,
        "Test.EveryKind bytes count 60 at offset 76 needs 60 bytes, but only 0 are left in the "
        "stream");
  value("a text of a sequence the stream cannot hold", {"words", 0, seqOfText}, Ints({1, 16}), cut,
        "Test.EveryKind words element 1 length 16 at offset 81 needs 16 bytes, but only 0 are left "
        "in the stream");
  // The count itself is accepted here: the refusal comes at the first element's x, at 104, right
  // behind the count at 100.
  value("a struct count the stream cannot hold", {"points", 0, points}, Ints({50000000}), cut,
        "Test.EveryKind points element 1 x at offset 104 is cut short by the end of the stream",
        &kPointStruct);
  value("a struct count past the read budget", {"points", 0, points}, padded(Ints({50000000})),
        budget, "Test.EveryKind points|are left of the read budget of 65536", &kPointStruct,
        1 << 16);
  value("a map count the stream cannot hold", {"places", 0, places}, Ints({5000000}), cut,
        "Test.EveryKind places element 1 key length at offset 105 is cut short by the end of the "
        "stream",
        &kPointStruct);
  // The stream holds 5000 of the 5000000 entries claimed, and the budget of 65536 has to run out
  // within them; that takes a charge of little more than 13 bytes an entry.
  value("a map count past the read budget", {"places", 0, places},
        DistinctKeys(5000000, 5000, true), budget,
        "Test.EveryKind places|are left of the read budget of 65536", &kPointStruct, 1 << 16);
  value("a set count the stream cannot hold", {"tags", 0, tags}, Ints({5000000}), cut,
        "Test.EveryKind tags element 1 length at offset 80 is cut short by the end of the stream");
  value("a set count past the read budget", {"tags", 0, tags}, DistinctKeys(5000000, 5000, false),
        budget, "Test.EveryKind tags|are left of the read budget of 65536", &kPointStruct, 1 << 16);
  // The payload is a label of length 0 and then the count of children, so the first child's label
  // length is missing at 121.
  value("a tree's children the stream cannot hold", {"tree", 0, StructNo(1)}, Ints({0, 20000000}),
        cut,
        "Test.EveryKind tree children element 1 label length at offset 121 is cut short by the "
        "end of the stream",
        &kTreeStruct);
  value("a tree's children past the read budget", {"tree", 0, StructNo(1)},
        padded(Ints({0, 20000000})), budget,
        "Test.EveryKind tree children|are left of the read budget of 65536", &kTreeStruct, 1 << 16);

  // Descriptions no program writes.
  auto head = [](int32_t version, int32_t bases, int32_t structs) {
    // Stops after the struct count, so a number out of range must be refused as soon as it is
    // read. The offsets follow: 17 bytes of id and tag, the zero at 17, the version at 21, the
    // bases at 25 and the structs at 29.
    Bytes b = {1};
    AppendTag(b, "Test.EveryKind");
    AppendInt(b, 0);
    AppendInt(b, version);
    AppendInt(b, bases);
    AppendInt(b, structs);
    return b;
  };
  const std::string d = "Test.EveryKind description ";
  auto description = [&](std::string name, Bytes b, std::string text) {
    cases.push_back({std::move(name), std::move(b), bad, d + text});
  };
  description("version 0", head(0, 0, 1), "version 0 at offset 21 is not 1 to 2147483647");
  description("too many bases", head(1, 65, 1), "base count 65 at offset 25 is not 0 to 64");
  description("no structs", head(1, 0, 0), "struct count 0 at offset 29 is not 1 to 4096");
  description("too many structs", head(1, 0, 4097),
              "struct count 4097 at offset 29 is not 1 to 4096");
  {
    // Everything before the field count is in order, so the reader gets as far as offset 33.
    Bytes b = head(1, 0, 1);
    AppendInt(b, 4097);
    description("too many fields", b, "field count 4097 at offset 33 is not 0 to 4096");
  }
  // Each is a description with one struct whose first field starts at 37. For the name "flag" that
  // puts the letters at 41, the flags at 45, the kind at 46 and the next field at 47.
  const struct {
    const char* name;
    StructOf fields;
    const char* text;
  } faults[] = {
      {"an empty field name",
       {{"", 0, K(Code::kBool)}},
       "field name \"\" at offset 37 is not a field name"},
      {"a field name of a digit first",
       {{"1a", 0, K(Code::kBool)}},
       "field name \"1a\" at offset 37 is not a field name"},
      {"a field name not ASCII",
       {{"caf\xC3\xA9", 0, K(Code::kBool)}},
       "field name \"caf\xC3\xA9\" at offset 37 is not a field name"},
      {"a field name of 256 bytes",
       {{std::string(256, 'a'), 0, K(Code::kBool)}},
       "field name length 256 at offset 37 is more than the limit of 255"},
      {"a field name twice",
       {{"flag", 0, K(Code::kBool)}, {"flag", 0, K(Code::kBool)}},
       "field name \"flag\" at offset 47 is there twice"},
      {"a kind code 0", {{"flag", 0, {0}}}, "kind 0 at offset 46 is no kind"},
      {"a kind code 20", {{"flag", 0, {20}}}, "kind 20 at offset 46 is no kind"},
      {"a struct index past the structs",
       {{"origin", 0, StructNo(1)}},
       "struct index 1 at offset 49 is not 0 to 0"},
      {"a negative struct index",
       {{"origin", 0, StructNo(-1)}},
       "struct index -1 at offset 49 is not 0 to 0"},
      {"flags no program writes",
       {{"flag", 4, K(Code::kBool)}},
       "field flags 4 at offset 45 are not 0 to 3"},
  };
  for (const auto& f : faults) {
    description(f.name, DescribedHead("Test.EveryKind", 1, {f.fields}), f.text);
  }
  {
    Bytes kind = K(Code::kInt32);
    // 64 optionals around an int32 make 65 kinds. They start at offset 43, behind the one-letter
    // name and its flags, so the int32 that goes too deep is at 43 + 64 = 107.
    for (int i = 0; i < 64; ++i) kind = Around(Code::kOptional, kind);
    description("kinds nested 65 deep", DescribedHead("Test.EveryKind", 1, {{{"x", 0, kind}}}),
                "kind at offset 107 nests deeper than 64 kinds");
  }
  return cases;
}

// Reads the first object under the case's budget and compares the error's kind and text; a stream
// that is read after all counts as a failure.
void ExpectRefused(const Hostile& c) {
  DataStreamLimits limits;
  limits.readBudget = c.readBudget;
  auto ds = TDataStream::WithStream(CreateBankStream(testing::BankOf(c.bytes)), limits);
  try {
    ds->ReadObject();
    ADD_FAILURE() << c.name << ": read";
  } catch (const DataStreamError& e) {
    EXPECT_EQ(e.GetKind(), c.kind) << c.name << ": " << e.what();
    if (c.kind != DataStreamError::Kind::kOverReadBudget) {
      // A case that gives no text is checked by the kind of its error alone.
      if (!c.text.empty()) {
        EXPECT_EQ(std::string(e.what()), c.text) << c.name;
      }
      return;
    }
    // What a value costs in memory is the system's own: the parts that every system shares.
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      // Takes the parts between the bars one by one. At the last, find gives npos, the substr runs
      // to the end of the text and the loop stops.
      end = c.text.find('|', start);
      const std::string part = c.text.substr(start, end - start);
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos)
          << c.name << ": \"" << part << "\" not in " << e.what();
    }
  }
}

TEST(Described, HostileInputIsRefusedNamingTheTypeTheFieldAndTheOffset) {
  testing::DescribeEveryKind();
  for (const Hostile& c : HostileCases()) ExpectRefused(c);
}

// A stored value that the program's own value kind does not load.
TEST(Described, AValueItsOwnKindDoesNotLoadIsRefused) {
  testing::DescribeEveryKind();
  // -30000 is a valid int32 and matches the description, so the refusal has to come from the
  // field's own kind when it loads the value.
  ExpectRefused({"a temperature below absolute zero",
                 EveryKindWith({{"temperature", 0, K(Code::kInt32)}}, Ints({-30000})),
                 DataStreamError::Kind::kBadValue, ""});
}

// ---- the writer refuses what the reader refuses ----

class TNode final : public TDescribed<TNode> {
 public:
  static constexpr char16_t kTag[] = u"Test.Node";
  Ref<TData> any;
  // Takes any object and has no NotNull, so a Null here is fine; this lets the test close a cycle
  // and undo it at the end.
  static void Fields(auto& f) { f(BP_FIELD(any)); }
};
class TBig final : public TDescribed<TBig> {
 public:
  static constexpr char16_t kTag[] = u"Test.Big";
  Ref<TNode> node;
  // NotNull is what makes the cycle unwritable: the reader would have no finished node to put
  // here.
  static void Fields(auto& f) { f(BP_FIELD(node, NotNull)); }
};

TEST(Described, TheWriterRefusesWhatTheReaderWouldBeforeTheFirstByte) {
  testing::DescribeEveryKind();
  Describe<TNode, TBig>();
  auto cycle = New<TNode>();
  auto big = New<TBig>();
  big->node = cycle;
  cycle->any = big;  // reading it, `node` would be a back reference to the node still being read
  // A fresh valid sample with one change, so the change is the only reason for a refusal.
  auto every = [](const std::function<void(TEveryKind&)>& change) {
    auto e = testing::SampleEveryKind();
    change(*e);
    return e;
  };
  auto layer = New<TLayer>();
  // The Null stands behind a good shape, so the writer has to look past the first element before
  // it writes anything.
  layer->shapes = {New<TShape>(), nullptr};
  auto longName = New<TShape>();
  longName->name = std::string(65, 'a');
  auto manyLayers = New<TProject>();
  // One layer held 65 times: the count goes over the limit, although 64 of the elements would be
  // back references.
  manyLayers->layers.assign(65, New<TLayer>());
  const struct {
    const char* name;
    ObjectRef object;
    // Parts that must all be in the message, so that it names the type and the field without the
    // test fixing its wording.
    std::vector<std::string> texts;
  } cases[] = {
      {"a cycle through a NotNull reference", cycle, {"Test.Big", "node"}},
      {"a Null in a sequence that takes none", layer, {"Test.Layer", "shapes"}},
      {"a Null reference that takes none",
       every([](auto& e) { e.bank = nullptr; }),
       {"Test.EveryKind", "bank"}},
      {"a text over its maximum", longName, {"Test.Shape", "name"}},
      {"a sequence over its maximum", manyLayers, {"Test.Project", "layers"}},
      {"a text in a sequence over its maximum",
       every([](auto& e) { e.words.push_back(std::string(17, 'a')); }),
       {"Test.EveryKind", "words"}},
      {"bytes over their maximum",
       every([](auto& e) { e.bytes.resize(65); }),
       {"Test.EveryKind", "bytes"}},
      {"a value OneOf does not list",
       every([](auto& e) { e.mood = static_cast<Mood>(3); }),
       {"Test.EveryKind", "mood"}},
      {"an enum a struct's shape holds",
       every([](auto& e) {
         auto s = New<TShape>();
         s->kind = static_cast<TShape::Kind>(9);
         e.shapes.push_back(s);
       }),
       {"Test.Shape", "kind"}},
      {"a std::string that is not UTF-8",
       every([](auto& e) { e.places["\xC3("] = {}; }),
       {"Test.EveryKind", "places"}},
      {"a text in a tree of values over its maximum",
       every([](auto& e) { e.tree.children[1].children[0].label = std::string(17, 'a'); }),
       {"Test.EveryKind", "tree"}},
      {"a value its own kind does not load back",
       every([](auto& e) { e.temperature.celsius = -300; }),
       {"Test.EveryKind", "temperature", "Load"}},
  };
  for (const auto& c : cases) {
    // A bank for each case, empty at the start, so that its size afterwards shows whether a byte
    // was written.
    auto bank = TBank::Create(0);
    auto ds = TDataStream::WithStream(CreateBankStream(bank));
    try {
      ds->WriteObject(c.object);
      ADD_FAILURE() << c.name << ": written";
    } catch (const DataStreamError& e) {
      EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kNotWritable) << c.name << ": " << e.what();
      for (const auto& text : c.texts) {
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos)
            << c.name << ": \"" << text << "\" not in: " << e.what();
      }
    }
    EXPECT_EQ(bank->Size(), 0) << c.name << ": nothing of the record is written";
  }
  cycle->any = nullptr;  // the cycle would keep both alive
}

// The writer counts the read budget as the reader charges it: at the least budget the writer
// takes for a record, the reader reads it; one byte less, the writer refuses it.
TEST(Described, TheWriterChargesTheReadBudgetAsTheReaderDoes) {
  testing::DescribeEveryKind();
  // Tells whether the writer takes the object under this budget. The bank is replaced on each call
  // and after a success holds the record; after a refusal it is of no use to the reader.
  auto writes = [](const ObjectRef& o, int64_t budget, Ref<TBank>& bank) {
    DataStreamLimits limits;
    limits.readBudget = budget;
    bank = TBank::Create(0);
    try {
      TDataStream::WithStream(CreateBankStream(bank), limits)->WriteObject(o);
      return true;
    } catch (const DataStreamError& e) {
      // A refusal for another reason would mislead the search, so it is reported as a failure.
      EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kOverReadBudget) << e.what();
      return false;
    }
  };
  const struct {
    const char* name;
    ObjectRef object;
  } cases[] = {{"a shape", New<TShape>()},
               {"a disc", New<TDisc>()},
               {"the project", testing::SampleProject()},
               {"the record of every kind", testing::SampleEveryKind()}};
  for (const auto& c : cases) {
    Ref<TBank> bank;
    // A binary search for the least budget: what lies below low has been refused, and high has
    // been taken or is still the starting 16777216. It relies on a larger budget never being
    // refused where a smaller one is taken, and needs about 24 rounds.
    int64_t low = 0, high = int64_t{1} << 24;
    while (low < high) {
      // Rounded down, so mid is below high and the range shrinks in each round, even when low and
      // high are neighbours.
      const int64_t mid = (low + high) / 2;
      if (writes(c.object, mid, bank)) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    // Written once more, because the search may have ended on a refusal and left the bank empty.
    // This also fails if even the starting upper bound was too small.
    ASSERT_TRUE(writes(c.object, low, bank)) << c.name;
    DataStreamLimits limits;
    // The same figure for the reader: if it charged a single byte more than the writer, it would
    // refuse here.
    limits.readBudget = low;
    auto ds = TDataStream::WithStream(CreateBankStream(bank), limits);
    try {
      EXPECT_TRUE(ds->ReadObject()) << c.name;
    } catch (const DataStreamError& e) {
      ADD_FAILURE() << c.name << ": the writer took a budget of " << low
                    << ", the reader refuses: " << e.what();
    }
  }
}

}  // namespace
}  // namespace bp
