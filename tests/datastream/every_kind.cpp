/*
 * Builds the sample objects that the data-stream tests write and read, and turns them into
 * finished streams. Helpers make shapes and discs; the project and the every-kind record put one
 * object in several places, so that writing them needs back references as well as new records.
 * EveryKindStreams writes both graphs through one TDataStream, so later records can refer to
 * earlier objects and types. DescribeEveryKind has to run before the sample functions. The stored
 * form of Temperature is converted here too.
 */
#include "tests/datastream/every_kind.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/list.h"

// Rounds to the nearest hundredth, halves away from zero, where a plain cast would cut towards
// zero: -40.25 is stored as -4025.
bp::ValueKind<bp::testing::Temperature>::Stored bp::ValueKind<bp::testing::Temperature>::Save(
    const bp::testing::Temperature& t) {
  return static_cast<Stored>(std::lround(t.celsius * 100));
}

bool bp::ValueKind<bp::testing::Temperature>::Load(const Stored& s, bp::testing::Temperature& t) {
  // The bound is -273.15 degrees in hundredths and itself passes. The return comes before the
  // assignment, so a refused value leaves t as it was.
  if (s < -27315) return false;  // below absolute zero
  // The divisor is a double: with an integer 100, -4025 would come back as -40 and lose the
  // quarter degree.
  t.celsius = s / 100.0;
  return true;
}

namespace bp::testing {

void DescribeEveryKind() {
  StartDataStreams();
  Describe<TShape, TDisc, TLayer, TProject, TEveryKind>();
}

namespace {

Ref<TShape> NewShape(TShape::Kind kind, float x, const char* name, bool visible) {
  auto s = New<TShape>();
  s->kind = kind;
  s->at = {x, -x};
  s->name = name;
  s->visible = visible;
  return s;
}

Ref<TDisc> NewDisc(float radius, const char* name) {
  auto d = New<TDisc>();
  d->kind = TShape::Kind::kRound;
  d->at = {radius, radius};
  d->name = name;
  d->radius = radius;
  return d;
}

}  // namespace

Ref<TProject> SampleProject() {
  auto shared =
      NewShape(TShape::Kind::kLine, 1.5f, "\xE5\x85\xB1\xE6\x9C\x89 \xF0\x9F\x94\xB7", false);
  auto disc = NewDisc(2.5f, "disc");
  auto base = New<TLayer>();
  base->name = u"Base";
  base->shapes = {NewShape(TShape::Kind::kBox, 0.25f, "box", true), shared, disc};
  auto top = New<TLayer>();
  top->name = FromUtf8("\xD0\x92\xD0\xB5\xD1\x80\xD1\x85");  // Cyrillic
  top->shapes = {shared, NewShape(TShape::Kind::kRound, -2.0f, "", true), disc};
  auto project = New<TProject>();
  project->title = FromUtf8("Plan \xC3\xA9t\xC3\xA9");
  project->layers = {base, top};
  project->selected = shared;
  return project;
}

Ref<TEveryKind> SampleEveryKind() {
  auto shape = NewShape(TShape::Kind::kBox, 3, "box", true);
  auto disc = NewDisc(0.5f, "small disc");
  auto e = New<TEveryKind>();
  e->flag = true;
  e->i8 = std::numeric_limits<int8_t>::min();
  e->u8 = std::numeric_limits<uint8_t>::max();
  e->i16 = std::numeric_limits<int16_t>::min();
  e->u16 = std::numeric_limits<uint16_t>::max();
  e->i32 = std::numeric_limits<int32_t>::min();
  e->u32 = std::numeric_limits<uint32_t>::max();
  e->i64 = std::numeric_limits<int64_t>::min();
  e->u64 = std::numeric_limits<uint64_t>::max();
  e->mood = Mood::kLost;
  e->f32 = -0.5f;
  e->f64 = 1e300;
  e->text = u"caf\u00e9 \U0001F537 ";
  e->text += static_cast<char16_t>(0xD83D);  // a lone surrogate: a String may hold one
  e->utf8 = "\xD0\x92\xD0\xB5\xD1\x80\xD1\x85";
  e->bytes = {0, 1, 0xFF, 13, 10};
  e->maybe = 42;
  // `absent` stays without a value.
  e->triple = {-1, 0, 1};
  // -0.0 compares equal to 0.0, so a check that its sign survived has to look at the sign bit.
  e->numbers = {0.1, -0.0, std::numeric_limits<double>::infinity()};
  e->words = {"one", "", "\xC3\xA9\xC3\xA8"};
  e->points = {{1, 2}, {-3, 4.5f}};
  // Unlike the shapes of TLayer, this field has no NotNull, so a null may stand in it. disc comes
  // twice to share one object within a single vector.
  e->shapes = {disc, nullptr, shape, disc};
  e->primes = {7, 2, 5, 3};
  e->tags = {"red", "green", "blue", "cyan"};
  e->places = {{"work", {2, -2}}, {"home", {1, 1}}};
  e->byId = {{10, disc}, {-1, nullptr}, {3, shape}};
  e->origin = {0.25f, -0.75f};
  e->tree = {"root", {{"a", {}}, {"b", {{"b1", {}}, {"b2", {}}}}}};
  e->temperature = {-40.25};
  e->shape = disc;
  e->bank = TBank::Create(3);
  std::memcpy(e->bank->Buf(), "abc", 3);
  auto list = TList::Create();
  list->AddLast(e->bank);
  list->AddLast(shape);
  // The list holds the bank and the shape that other fields already hold, so sharing also crosses
  // from a field into a nested list.
  e->anything = list;
  return e;
}

std::vector<SampleStream> EveryKindStreams() {
  return {
      {"described_every_kind", Written([](TDataStream& ds) { ds.WriteObject(SampleEveryKind()); })},
      {"described_every_kind_and_project", Written([](TDataStream& ds) {
         ds.WriteObject(SampleEveryKind());
         auto project = SampleProject();
         ds.WriteObject(project);
         ds.WriteObject(project->layers[1]);  // at the top level: a back reference
         ds.WriteObject(New<TShape>());       // a later record of a type met before
       })},
  };
}

}  // namespace bp::testing
