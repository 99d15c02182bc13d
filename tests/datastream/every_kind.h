// The data-stream tests' described types: a record holding a member of every kind a described type
// may have, and a document (a project of named layers of shapes, shapes shared between layers, a
// disc held as a shape). The writing, reading, listing and hostile-input tests, the dump tests and
// the fuzzer all use these.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/platform/bank.h"
#include "tests/datastream/sample_streams.h"

namespace bp::testing {

// An enum whose values have gaps: a file may hold only the three listed.
enum class Mood : uint8_t { kCalm = 1, kBusy = 2, kLost = 7 };

// A value struct: inline in its holder's payload.
struct Point {
  float x = 0, y = 0;
  static void Fields(auto& f) { f(BP_FIELD(x), BP_FIELD(y)); }
  friend bool operator==(const Point&, const Point&) = default;
};

// A value struct that holds more of its own kind: a tree of values, no records.
struct Tree {
  std::string label;
  std::vector<Tree> children;
  static void Fields(auto& f) { f(BP_FIELD(label, MaxBytes(16)), BP_FIELD(children)); }
  friend bool operator==(const Tree&, const Tree&) = default;
};

// A value kind of the tests' own: a temperature, stored as hundredths of a degree Celsius. One
// below absolute zero is refused when read.
struct Temperature {
  double celsius = 20;
  friend bool operator==(const Temperature&, const Temperature&) = default;
};

}  // namespace bp::testing

template <>
struct bp::ValueKind<bp::testing::Temperature> {
  using Stored = int32_t;
  static Stored Save(const bp::testing::Temperature& t);
  static bool Load(const Stored& s, bp::testing::Temperature& t);
};

namespace bp::testing {

// A shape, and a described subclass of it.
class TShape : public TDescribed<TShape> {
 public:
  static constexpr char16_t kTag[] = u"Test.Shape";
  static constexpr Int kVersion = 2;
  enum class Kind : int16_t { kBox = 1, kLine = 2, kRound = 3 };
  Kind kind = Kind::kBox;
  Point at;
  std::string name;
  bool visible = true;
  static void Fields(auto& f) {
    f(BP_FIELD(kind, OneOf(Kind::kBox, Kind::kLine, Kind::kRound)), BP_FIELD(at),
      BP_FIELD(name, MaxBytes(64)), BP_FIELD(visible, Since(2)));
  }
};

class TDisc final : public TDescribed<TDisc, TShape> {
 public:
  static constexpr char16_t kTag[] = u"Test.Disc";
  float radius = 1;
  static void Fields(auto& f) { f(BP_FIELD(radius)); }
};

class TLayer final : public TDescribed<TLayer> {
 public:
  static constexpr char16_t kTag[] = u"Test.Layer";
  String name;
  std::vector<Ref<TShape>> shapes;
  static void Fields(auto& f) { f(BP_FIELD(name, MaxBytes(64)), BP_FIELD(shapes, NotNull)); }
};

class TProject final : public TDescribed<TProject> {
 public:
  static constexpr char16_t kTag[] = u"Test.Project";
  String title;
  std::vector<Ref<TLayer>> layers;
  Ref<TShape> selected;  // may be Null
  static void Fields(auto& f) {
    f(BP_FIELD(title), BP_FIELD(layers, NotNull, MaxCount(64)), BP_FIELD(selected));
  }
};

// A member of every kind.
class TEveryKind final : public TDescribed<TEveryKind> {
 public:
  static constexpr char16_t kTag[] = u"Test.EveryKind";
  bool flag = false;
  int8_t i8 = 0;
  uint8_t u8 = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  Mood mood = Mood::kCalm;
  float f32 = 0;
  double f64 = 0;
  String text;
  std::string utf8;
  std::vector<uint8_t> bytes;
  std::optional<int32_t> maybe;
  std::optional<std::string> absent;
  std::array<int16_t, 3> triple{};
  std::vector<double> numbers;
  std::vector<std::string> words;  // at most 8, of at most 16 bytes each
  std::vector<Point> points;
  std::vector<Ref<TShape>> shapes;
  std::set<int32_t> primes;
  std::unordered_set<std::string> tags;
  std::map<std::string, Point> places;
  std::unordered_map<int32_t, Ref<TShape>> byId;
  Point origin;
  Tree tree;
  Temperature temperature;
  Ref<TShape> shape;    // a subclass held as its base
  Ref<TBank> bank;      // NotNull
  Ref<TData> anything;  // any data object
  static void Fields(auto& f) {
    f(BP_FIELD(flag), BP_FIELD(i8), BP_FIELD(u8), BP_FIELD(i16), BP_FIELD(u16), BP_FIELD(i32),
      BP_FIELD(u32), BP_FIELD(i64), BP_FIELD(u64),
      BP_FIELD(mood, OneOf(Mood::kCalm, Mood::kBusy, Mood::kLost)), BP_FIELD(f32), BP_FIELD(f64),
      BP_FIELD(text), BP_FIELD(utf8), BP_FIELD(bytes, MaxBytes(64)), BP_FIELD(maybe),
      BP_FIELD(absent), BP_FIELD(triple), BP_FIELD(numbers),
      BP_FIELD(words, MaxCount(8), MaxBytes(16)), BP_FIELD(points), BP_FIELD(shapes),
      BP_FIELD(primes), BP_FIELD(tags), BP_FIELD(places), BP_FIELD(byId), BP_FIELD(origin),
      BP_FIELD(tree), BP_FIELD(temperature), BP_FIELD(shape), BP_FIELD(bank, NotNull),
      BP_FIELD(anything));
  }
};

// The data streams' start-up and the descriptions of the types above (harmless again).
void DescribeEveryKind();

// A project of two layers sharing a shape and a disc, its selected shape the shared one, names in
// several scripts. REQUIRES: DescribeEveryKind.
Ref<TProject> SampleProject();
// A record with every member set (none at its default), sharing records between its fields.
Ref<TEveryKind> SampleEveryKind();

// Valid streams of the types above, written by the real writer: the record of every kind, then
// the project, one of its layers again at the top level (a back reference) and a later record of
// a type met before (no description). REQUIRES: DescribeEveryKind.
std::vector<SampleStream> EveryKindStreams();

}  // namespace bp::testing
