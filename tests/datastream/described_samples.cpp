/*
 * Describes the sample types to the data-stream library and builds the fixed object graphs that
 * the tests write out as streams. The descriptions must exist before a sample is written, so
 * DescribeSampleTypes has to run ahead of DescribedSampleStreams. The builders return fresh
 * objects on each call. Within one graph the same shape or bank is held in several places, which
 * makes the writer emit full records as well as back references.
 */
#include "tests/datastream/described_samples.h"

#include <cstring>

#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/list.h"

namespace bp::testing {

void DescribeSampleTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  bp::StartDataStreams();
  Describe<TShapeV1>(1)
      .Field("kind", &TShapeV1::kind)
      .Field("x", &TShapeV1::x)
      .Field("y", &TShapeV1::y)
      .Field("size", &TShapeV1::size)
      .Field("name", &TShapeV1::name, MaxBytes(64));
  // The first five fields match version 1 in name and order; Since(2) marks the two that a version
  // 1 payload does not hold.
  Describe<TShape>(2)
      .Field("kind", &TShape::kind)
      .Field("x", &TShape::x)
      .Field("y", &TShape::y)
      .Field("size", &TShape::size)
      .Field("name", &TShape::name, MaxBytes(64))
      .Field("visible", &TShape::visible, Since(2))
      .Field("layer", &TShape::layer, Since(2));
  Describe<TLayer>(1)
      .Field("name", &TLayer::name, MaxBytes(64))
      .Field("shapes", &TLayer::shapes, NotNull);
  Describe<TProject>(1)
      .Field("title", &TProject::title)
      .Field("layers", &TProject::layers, NotNull, MaxCount(64))
      .Field("selected", &TProject::selected);
  Describe<TEveryKind>(1)
      .Field("bytes", &TEveryKind::bytes, MaxBytes(64))
      .Field("ints", &TEveryKind::ints)
      .Field("floats", &TEveryKind::floats)
      .Field("doubles", &TEveryKind::doubles)
      .Field("words", &TEveryKind::words, MaxCount(8), MaxBytes(16))
      .Field("bank", &TEveryKind::bank, NotNull)
      .Field("anything", &TEveryKind::anything)
      .Field("banks", &TEveryKind::banks);
}

namespace {
// y and size follow from the arguments: kind 2 with x 1.5 gives y -1.5 and size 0.2.
Ref<TShape> NewShape(Int kind, Float x, const char* name, bool visible, Int layer) {
  auto s = New<TShape>();
  s->kind = kind;
  s->x = x;
  s->y = -x;
  s->size = 0.1 * kind;
  s->name = FromUtf8(name);
  s->visible = visible;
  s->layer = layer;
  return s;
}
}  // namespace

// The shared shape is met first in the base layer and written there in full; its places in the top
// layer and in selected become back references.
Ref<TProject> SampleProject() {
  auto shared = NewShape(2, 1.5f, "\xE5\x85\xB1\xE6\x9C\x89 \xF0\x9F\x94\xB7", false, 0);
  auto base = New<TLayer>();
  base->name = u"Base";
  base->shapes = {NewShape(1, 0.25f, "circle", true, 0), shared};
  auto top = New<TLayer>();
  top->name = FromUtf8("\xD0\x92\xD0\xB5\xD1\x80\xD1\x85");  // Cyrillic
  top->shapes = {shared, NewShape(3, -2.0f, "", true, 1)};
  auto project = New<TProject>();
  project->title = FromUtf8("Plan \xC3\xA9t\xC3\xA9");
  project->layers = {base, top};
  project->selected = shared;
  return project;
}

Ref<TEveryKind> SampleEveryKind() {
  auto e = New<TEveryKind>();
  e->bytes = {0, 1, 0xFF, 13, 10};
  e->ints = {-1, 0, INT32_MAX};
  e->floats = {0.5f, -0.0f};
  e->doubles = {3.141592653589793, -1e300};
  // Within the description's limits of 8 words and 16 bytes a word: the longest here takes 4 bytes
  // in UTF-8.
  e->words = {u"one", u"", u"\u00e9\u00e8"};
  e->bank = TBank::Create(3);
  std::memcpy(e->bank->Buf(), "abc", 3);
  auto list = TList::Create();
  list->AddLast(e->bank);
  // bank is described before anything and banks, so the bank is written in full there and referred
  // to from the list and from banks.
  e->anything = list;
  e->banks = {e->bank, nullptr, TBank::Create(0)};
  return e;
}

std::vector<SampleStream> DescribedSampleStreams() {
  return {
      {"described_project", Written([](TDataStream& ds) { ds.WriteObject(SampleProject()); })},
      {"described_every_kind_and_project", Written([](TDataStream& ds) {
         ds.WriteObject(SampleEveryKind());
         // Kept in a variable because the next record has to be a layer of this very project; a
         // second SampleProject would hold new objects and give no back reference.
         auto project = SampleProject();
         ds.WriteObject(project);
         ds.WriteObject(project->layers[1]);  // at the top level: a back reference
         ds.WriteObject(New<TShape>());       // a later record of a known type: no version
       })},
  };
}

}  // namespace bp::testing
