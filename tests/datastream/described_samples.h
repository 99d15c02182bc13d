// Described types of every field kind, for the data-stream tests: a document (a project of named
// layers of shapes, shapes shared between layers) and a record of every other kind of field, with
// the older versions of the shape as an earlier program described it.
#pragma once

#include <cstdint>
#include <vector>

#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/platform/bank.h"
#include "tests/datastream/sample_streams.h"

namespace bp::testing {

class TShape final : public TDescribed<TShape> {
 public:
  static constexpr char16_t kTag[] = u"Test.Doc.Shape";
  Int kind = 0;
  Float x = 0, y = 0;
  Double size = 1;
  String name;
  bool visible = true;  // since version 2
  Int layer = -1;       // since version 2
};

// The shape as version 1 of the program described it, under the same tag.
class TShapeV1 final : public TDescribed<TShapeV1> {
 public:
  static constexpr char16_t kTag[] = u"Test.Doc.Shape";
  Int kind = 0;
  Float x = 0, y = 0;
  Double size = 1;
  String name;
};

class TLayer final : public TDescribed<TLayer> {
 public:
  static constexpr char16_t kTag[] = u"Test.Doc.Layer";
  String name;
  std::vector<Ref<TShape>> shapes;  // NotNull
};

class TProject final : public TDescribed<TProject> {
 public:
  static constexpr char16_t kTag[] = u"Test.Doc.Project";
  String title;
  std::vector<Ref<TLayer>> layers;  // NotNull, at most 64
  Ref<TShape> selected;             // may be Null
};

// Every other kind of field.
class TEveryKind final : public TDescribed<TEveryKind> {
 public:
  static constexpr char16_t kTag[] = u"Test.EveryKind";
  std::vector<uint8_t> bytes;  // at most 64
  std::vector<Int> ints;
  std::vector<Float> floats;
  std::vector<Double> doubles;
  std::vector<String> words;  // at most 8, of at most 16 bytes each
  Ref<TBank> bank;            // NotNull
  Ref<TData> anything;        // any data object
  std::vector<Ref<TBank>> banks;
};

// Describes the types above (TShapeV1 before TShape, so that reading finds TShape). Once.
void DescribeSampleTypes();

// A project of two layers sharing a shape, with a selected shape written before as a back
// reference, text in several scripts, and a record of every other kind: valid streams written by
// the real writer. REQUIRES: DescribeSampleTypes.
std::vector<SampleStream> DescribedSampleStreams();
Ref<TProject> SampleProject();
Ref<TEveryKind> SampleEveryKind();

}  // namespace bp::testing
