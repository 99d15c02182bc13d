// Described types: a data type of a program's own, described once as its fields in order, from
// which the data streams derive its writing, its reading with every check against hostile input,
// the writer's check before the record's first byte, and the listing of `datastream-dump`.
//
//   class Shape final : public bp::TDescribed<Shape> {
//    public:
//     static constexpr char16_t kTag[] = u"Doc.Shape";  // the tag in the stream
//     bp::Int kind = 0;
//     bp::Float x = 0, y = 0;
//     bp::String label;     // any text: it travels as UTF-8
//     bool visible = true;  // since version 2: files of version 1 read it as true
//   };
//
//   bp::Describe<Shape>(2)  // at start-up, once, after bp::StartDataStreams()
//       .Field("kind", &Shape::kind)
//       .Field("x", &Shape::x)
//       .Field("y", &Shape::y)
//       .Field("label", &Shape::label, bp::MaxBytes(256))
//       .Field("visible", &Shape::visible, bp::Since(2));
//
// Field kinds, by the member's type:
//   Int, Float, Double, bool              the value (4, 4, 8 bytes little-endian; bool one byte, 0
//                                         or 1)
//   String                                payload text (payload_text.h), at most MaxBytes bytes
//                                         of UTF-8 (default kDefaultMaxTextBytes)
//   std::vector<uint8_t>                  bytes: an Int count, then the bytes
//   Ref<U>                                a nested record: an object of U's tag, or Null unless
//                                         the field is NotNull; an object written before is a
//                                         back reference, so sharing is kept
//   std::vector<Int|Float|Double|String>  a counted sequence: an Int count, then the values
//   std::vector<Ref<U>>                   a counted sequence of nested records
// U is a described type, a built-in data type (TBank, TList, TPixmap, TImage), or TData for a data
// object of any type. A nested record of another type than U's tag is refused by its tag, before
// its payload is read.
//
// Payload: the fields in the order of the description; the first record of the type in a stream
// begins with the description's version (an Int), which holds for every later record of the type
// in that stream. A reader takes files of every version from 1 to its own: a field added in a
// later version (`Since`) keeps, in an object read from an older file, the value the object was
// made with. A newer version is refused (kind kNewerVersion). Add fields only at the end of a
// later version, and never change or drop one: a change that older programs must refuse rather
// than misread takes a new tag.
//
// Reading refuses, as DataStreamError naming the field and its offset: a value cut short
// (kCutShort), a bool that is not 0 or 1, a negative count, a count or text above its maximum,
// text that is not UTF-8, a Null in a NotNull field, a child of the wrong type (kBadValue), and
// counts, texts and objects past the read budget, charged before anything is built
// (kOverReadBudget). Writing refuses before the record's first byte (kNotWritable) what the reader
// would refuse: a Null in a NotNull field, a count or text above its maximum, a child whose type
// is not U's.
//
// Descriptions are made at start-up, before any stream reads or writes the type, and last for the
// rest of the process, like every serializer. The hand-written serializer (TDataType) stays for
// payloads a description cannot say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "blockpuzzle/datastream/record_format.h"
#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/object.h"

namespace bp {

class TBank;
class TList;
class TPixmap;
class TImage;

// The longest text field by default, in bytes of UTF-8.
constexpr int64_t kDefaultMaxTextBytes = int64_t{1} << 20;

// ---- field options, given after the member in any order ----

// The field was added in `version`: older files do not hold it.
struct Since {
  explicit constexpr Since(Int v) : version(v) {}
  Int version;
};
// The most bytes a text field (or each text of a sequence) or a bytes field may hold.
struct MaxBytes {
  explicit constexpr MaxBytes(int64_t n) : bytes(n) {}
  int64_t bytes;
};
// The most elements a sequence may hold.
struct MaxCount {
  explicit constexpr MaxCount(Int n) : count(n) {}
  Int count;
};
// A reference (or every reference of a sequence) that may not be Null.
struct NotNullOption {};
inline constexpr NotNullOption NotNull{};

// The tag of a data type as the streams know it, for the types a reference field may name.
template <typename U, typename = void>
struct DataTagOf {};
template <typename U>
struct DataTagOf<U, std::void_t<decltype(U::kTag)>> {
  static constexpr const char16_t* value = U::kTag;
};
template <>
struct DataTagOf<TBank> {
  static constexpr const char16_t* value = kBankTag;
};
template <>
struct DataTagOf<TList> {
  static constexpr const char16_t* value = kListTag;
};
template <>
struct DataTagOf<TPixmap> {
  static constexpr const char16_t* value = kPixmapTag;
};
template <>
struct DataTagOf<TImage> {
  static constexpr const char16_t* value = kImageTag;
};
template <>
struct DataTagOf<TData> {
  static constexpr const char16_t* value = nullptr;  // any data object
};

// The serializer a description makes. Its insides are the data streams' own.
class TDescribedType;

namespace described {

// How the data streams reach a field of a described object; made by Description::Field.
enum class FieldKind : uint8_t {
  kInt,
  kFloat,
  kDouble,
  kBool,
  kText,
  kBytes,
  kRef,
  kInts,
  kFloats,
  kDoubles,
  kTexts,
  kRefs,
};

// A Ref<U> or a std::vector<Ref<U>>, whatever U is.
struct RefAccess {
  const char16_t* tag;  // U's tag, nullptr for any data object
  bool exact;           // U is final: an object held is of U's tag
  Object* (*get)(const void* ref);
  bool (*set)(void* ref, ObjectRef value);  // false when `value` is no U
  size_t (*count)(const void* refs);
  Object* (*at)(const void* refs, size_t i);
  void (*reserve)(void* refs, size_t n);
  bool (*push)(void* refs, ObjectRef value);  // false when `value` is no U
};

struct FieldEntry {
  const char* name = nullptr;
  FieldKind kind = FieldKind::kInt;
  Int since = 1;
  int64_t maxBytes = -1;  // -1: the default of the kind
  Int maxCount = -1;      // -1: as many as an Int counts
  bool notNull = false;
  const RefAccess* refs = nullptr;  // kRef, kRefs
  // The field in `object`, of the kind's C++ type, from the member pointer kept in `pointer`.
  void* (*member)(Object& object, const FieldEntry& self) = nullptr;
  alignas(8) unsigned char pointer[2 * sizeof(void*)] = {};
};

BP_API TDescribedType& Begin(const char16_t* tag, Int version, size_t objectSize,
                             ObjectRef (*make)(), bool (*is)(const Object*), Ref<TDataType>& slot);
BP_API void AddField(TDescribedType& type, const FieldEntry& field);

template <typename T>
Ref<TDataType>& Slot() {
  static Ref<TDataType> slot;
  return slot;
}

template <typename M>
constexpr bool kAlways = false;

template <typename U>
struct RefOf {
  static Object* Get(const void* r) { return static_cast<const Ref<U>*>(r)->get(); }
  static bool Set(void* r, ObjectRef value) {
    U* u = FastCast<U>(value.get());
    if (value && !u) return false;
    *static_cast<Ref<U>*>(r) = Ref<U>(u);
    return true;
  }
  static size_t Count(const void* v) { return static_cast<const std::vector<Ref<U>>*>(v)->size(); }
  static Object* At(const void* v, size_t i) {
    return (*static_cast<const std::vector<Ref<U>>*>(v))[i].get();
  }
  static void Reserve(void* v, size_t n) { static_cast<std::vector<Ref<U>>*>(v)->reserve(n); }
  static bool Push(void* v, ObjectRef value) {
    U* u = FastCast<U>(value.get());
    if (value && !u) return false;
    static_cast<std::vector<Ref<U>>*>(v)->emplace_back(u);
    return true;
  }
  static constexpr RefAccess kAccess{
      DataTagOf<U>::value, std::is_final_v<U>, &Get, &Set, &Count, &At, &Reserve, &Push};
};

// The kind of a member of type M.
template <typename M>
struct KindOf {
  static_assert(kAlways<M>,
                "a described field is an Int, Float, Double, bool, String, std::vector<uint8_t>, "
                "Ref<U>, or a std::vector of Int, Float, Double, String or Ref<U>");
};
template <>
struct KindOf<Int> : std::integral_constant<FieldKind, FieldKind::kInt> {};
template <>
struct KindOf<Float> : std::integral_constant<FieldKind, FieldKind::kFloat> {};
template <>
struct KindOf<Double> : std::integral_constant<FieldKind, FieldKind::kDouble> {};
template <>
struct KindOf<bool> : std::integral_constant<FieldKind, FieldKind::kBool> {};
template <>
struct KindOf<String> : std::integral_constant<FieldKind, FieldKind::kText> {};
template <>
struct KindOf<std::vector<uint8_t>> : std::integral_constant<FieldKind, FieldKind::kBytes> {};
template <>
struct KindOf<std::vector<Int>> : std::integral_constant<FieldKind, FieldKind::kInts> {};
template <>
struct KindOf<std::vector<Float>> : std::integral_constant<FieldKind, FieldKind::kFloats> {};
template <>
struct KindOf<std::vector<Double>> : std::integral_constant<FieldKind, FieldKind::kDoubles> {};
template <>
struct KindOf<std::vector<String>> : std::integral_constant<FieldKind, FieldKind::kTexts> {};
template <typename U>
struct KindOf<Ref<U>> : std::integral_constant<FieldKind, FieldKind::kRef> {
  static_assert(std::is_base_of_v<TData, U>, "a reference field names a data type");
  static constexpr const RefAccess* kRefs = &RefOf<U>::kAccess;
};
template <typename U>
struct KindOf<std::vector<Ref<U>>> : std::integral_constant<FieldKind, FieldKind::kRefs> {
  static_assert(std::is_base_of_v<TData, U>, "a reference field names a data type");
  static constexpr const RefAccess* kRefs = &RefOf<U>::kAccess;
};

inline void Apply(FieldEntry& f, Since s) { f.since = s.version; }
inline void Apply(FieldEntry& f, MaxBytes m) { f.maxBytes = m.bytes; }
inline void Apply(FieldEntry& f, MaxCount m) { f.maxCount = m.count; }
inline void Apply(FieldEntry& f, NotNullOption) { f.notNull = true; }

}  // namespace described

// The base of a described type: names the serializer its description made.
template <typename T>
class TDescribed : public TData {
 public:
  Ref<TDataType> DataType() const override { return described::Slot<T>(); }
};

// The description of T under construction: its fields, in payload order.
template <typename T>
class Description {
 public:
  explicit Description(TDescribedType& type) : _type(type) {}

  // The next field: `name` (ASCII, for messages and listings) and the member that holds it.
  template <typename M, typename... Options>
  Description& Field(const char* name, M T::*member, Options... options) {
    static_assert(!std::is_const_v<M>, "a described field is read into: it cannot be const");
    described::FieldEntry f;
    f.name = name;
    constexpr described::FieldKind kind = described::KindOf<M>::value;
    f.kind = kind;
    if constexpr (kind == described::FieldKind::kRef || kind == described::FieldKind::kRefs) {
      f.refs = described::KindOf<M>::kRefs;
    }
    (described::Apply(f, options), ...);
    static_assert(sizeof member <= sizeof f.pointer);
    std::memcpy(f.pointer, &member, sizeof member);
    f.member = &MemberAt<M>;
    described::AddField(_type, f);
    return *this;
  }

 private:
  template <typename M>
  static void* MemberAt(Object& object, const described::FieldEntry& f) {
    M T::*member;
    std::memcpy(&member, f.pointer, sizeof member);
    return &(static_cast<T&>(object).*member);
  }
  TDescribedType& _type;
};

// Describes T (a TDescribed<T> with a default constructor and a `kTag`) at payload `version`
// (1 or more): the serializer joins the chain under T::kTag, and the fields follow. Raises
// (Raised) when T is described twice, for a version below 1, and at a field added in a version
// above `version`.
template <typename T>
Description<T> Describe(Int version) {
  static_assert(std::is_base_of_v<TDescribed<T>, T>, "a described type derives from TDescribed");
  return Description<T>(described::Begin(
      T::kTag, version, sizeof(T), [] { return ObjectRef(New<T>()); },
      [](const Object* o) { return FastCast<const T>(o) != nullptr; }, described::Slot<T>()));
}

}  // namespace bp
