// Described types: a program's own data types and value structs, described once as their fields,
// from which the data streams derive the writing, the reading with every check against hostile
// input, the writer's checks before the record's first byte, and the listing of `datastream-dump`.
//
//   struct Point {                                   // a value: inline in the payload
//     float x = 0, y = 0;
//     static void Fields(auto& f) { f(BP_FIELD(x), BP_FIELD(y)); }
//   };
//
//   class Shape : public bp::TDescribed<Shape> {     // a data type: a record of its own
//    public:
//     static constexpr char16_t kTag[] = u"Doc.Shape";
//     static constexpr bp::Int kVersion = 2;         // optional: 1 when not given
//     enum class Kind : uint8_t { kBox, kDisc };
//     Kind kind = Kind::kBox;
//     Point at;
//     std::string name;                              // UTF-8, no conversion
//     std::optional<uint64_t> id;
//     std::map<std::string, double> tags;
//     bp::Ref<Shape> next;                           // another record, shared when met again
//     static void Fields(auto& f) {
//       f(BP_FIELD(kind, bp::OneOf(Kind::kBox, Kind::kDisc)), BP_FIELD(at),
//         BP_FIELD(name, bp::MaxBytes(256)), BP_FIELD(id), BP_FIELD(tags), BP_FIELD(next));
//     }
//   };
//
//   class Disc final : public bp::TDescribed<Disc, Shape> {  // a subclass: its base's fields,
//    public:                                                   // then its own, under its tag
//     static constexpr char16_t kTag[] = u"Doc.Disc";
//     float radius = 1;
//     static void Fields(auto& f) { f(BP_FIELD(radius)); }
//   };
//
//   bp::Describe<Shape, Disc>();  // at start-up, after bp::StartDataStreams(); again is harmless
//
// Member kinds:
//   bool; signed and unsigned integers of 8, 16, 32 and 64 bits (char and the like by their
//   size); enums (their underlying integer: OneOf lists the values a file may hold); float, double
//   bp::String (any text: it travels as UTF-8) and std::string (UTF-8, kept as its bytes)
//   std::vector<uint8_t>           bytes
//   std::optional<V>, std::array<V, N> (exactly N), std::vector<V>, std::set<V>,
//   std::unordered_set<V>, std::map<K, V>, std::unordered_map<K, V>   of any value kinds V, K
//   a struct with a static Fields   a value, inline: no record, no identity
//   Ref<U>                          a record of U's tag or of a described subclass, or Null
//                                   unless NotNull; an object written before is a back reference
//   a type with a bp::ValueKind specialization (below): the program's own value kind
// U is a described type, a built-in data type (TBank, TList, TPixmap, TImage), or TData for a
// data object of any type. A map's key or a set's value holds no Ref. Unordered containers are
// written in the order of their keys, so the same contents give the same bytes on every system.
//
// Options, after the member, in any order; they hold for the field and for every value inside it
// down to (not into) a struct's own fields:
//   Since(v)     the field came in version v (files of the old layout without descriptions)
//   MaxBytes(n)  the most bytes of UTF-8 a text may hold (default kDefaultMaxTextBytes), or bytes
//   MaxCount(n)  the most elements of a sequence, set or map
//   NotNull      a reference may not be Null; a file must hold the field
//   Required     a file must hold the field
//   OneOf(...)   the values an enum or integer may hold
//
// Files that explain themselves: a described type's first record in a stream carries the type's
// description (its version, its bases' tags, its fields' names and kinds, those of the structs
// they hold). Reading matches fields by name: a program reads files whose fields came in another
// order, files without some of its fields (they keep the values the object was made with) and
// files with fields it does not know (their data is passed over, records inside still walked, so
// later back references stay right). A field of the same name but another kind, a Required or
// NotNull field missing, and values a field's limits refuse, are refused (DataStreamError, naming
// the type, the field, the element and the offset). datastream-dump lists any described record
// by its file's description, without the program that wrote it. docs/format.md gives the bytes.
//
// Writing refuses (kNotWritable, before the top-level record's first byte reaches the stream)
// whatever its reader refuses: a Null in a NotNull field or a cycle through one, a count or text
// above its maximum, a value OneOf does not list, an object of a class that is not described
// itself (never written as its base), std::string that is not UTF-8.
//
// Descriptions are checked when made (a tag another type holds, a field name or member described
// twice, versions out of order) and made whole or not at all. Make them at start-up, before other
// threads use data streams; they last for the rest of the process, like every serializer. The
// hand-written serializer (TDataType) stays for payloads a description cannot say.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

// ---- field options ----

struct Since {
  explicit constexpr Since(Int v) : version(v) {}
  Int version;
};
struct MaxBytes {
  explicit constexpr MaxBytes(int64_t n) : bytes(n) {}
  int64_t bytes;
};
struct MaxCount {
  explicit constexpr MaxCount(Int n) : count(n) {}
  Int count;
};
struct NotNullOption {};
inline constexpr NotNullOption NotNull{};
struct RequiredOption {};
inline constexpr RequiredOption Required{};
struct OneOfOption {
  std::vector<int64_t> values;  // unsigned 64-bit values by their bits
};
template <typename... V>
OneOfOption OneOf(V... values) {
  static_assert(((std::is_integral_v<V> || std::is_enum_v<V>) && ...),
                "OneOf lists integers or enum values");
  return OneOfOption{{static_cast<int64_t>(values)...}};
}

// A value kind of the program's own, stored as a kind the streams know, with that kind's checks
// and limits:
//
//   template <> struct bp::ValueKind<Color> {
//     using Stored = uint32_t;                           // any member kind above
//     static Stored Save(const Color& c) { return c.rgba; }
//     static bool Load(const Stored& s, Color& c) { c.rgba = s; return true; }  // false: refused
//   };
template <typename T>
struct ValueKind;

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

// ---------------------------------------------------------------------------------------------
// The insides: how the data streams reach a program's members. A program names none of this.
// ---------------------------------------------------------------------------------------------
namespace described {

// A kind as the streams know it; its number is the kind's byte in a file's description.
enum class Code : uint8_t {
  kBool = 1,
  kInt8,
  kUInt8,
  kInt16,
  kUInt16,
  kInt32,
  kUInt32,
  kInt64,
  kUInt64,
  kFloat32,
  kFloat64,
  kText,      // payload text
  kBytes,     // an Int count, then the bytes
  kRef,       // a nested record
  kOptional,  // a byte 0 or 1, then the value when 1
  kSequence,  // an Int count, then the elements
  kSet,       // an Int count, then the values, no two alike
  kMap,       // an Int count, then key and value of each entry, no two keys alike
  kStruct,    // the struct's fields
};

struct Kind;
struct StructInfo;

// A Ref<U>, whatever U is.
struct RefOps {
  const char16_t* tag;  // U's tag, nullptr for any data object
  bool exact;           // U is final: an object held is of U's tag
  Object* (*get)(const void* ref);
  bool (*set)(void* ref, Object* value);  // false when `value` is no U
};

// A container or wrapper, by type-erased calls.
struct ContainerOps {
  size_t (*size)(const void* c);
  void (*clear)(void* c);
  void (*reserve)(void* c, size_t n);  // nullptr: nothing to reserve
  // Sequences: element i, and a new element at the end (nullptr for std::array).
  void* (*at)(void* c, size_t i);
  void* (*append)(void* c);
  // Sets and maps: their elements in written order (an unordered container's sorted by key when
  // its keys can be ordered), each an element pointer for `key`/`value`.
  void (*elements)(const void* c, std::vector<const void*>& out);
  const void* (*key)(const void* element);
  const void* (*value)(const void* element);  // maps
  // Sets and maps: a new element made apart (its key and value reached through tempKey and
  // tempValue), then moved in: false when its key is there already (the element is kept apart).
  void* (*newTemp)();
  void (*deleteTemp)(void* temp);
  void* (*tempKey)(void* temp);
  void* (*tempValue)(void* temp);
  bool (*insert)(void* c, void* temp);
  // Optionals.
  bool (*has)(const void* o);
  void* (*emplace)(void* o);  // a value made, returned
  void (*reset)(void* o);
  const void* (*get)(const void* o);
};

// A program's own value kind (ValueKind<T>): its stored kind, made apart and converted.
struct CustomOps {
  void* (*newStored)();
  void (*deleteStored)(void* stored);
  void (*save)(const void* value, void* stored);
  bool (*load)(const void* stored, void* value);
};

// The kind of a C++ member type.
struct Kind {
  Code code;
  size_t size = 0;        // of the C++ type
  bool utf8 = false;      // kText: a std::string of UTF-8, else a String
  bool ordered = true;    // kSet, kMap: kept in key order by the container itself
  bool isEnum = false;    // an integer code: the member is an enum
  int64_t fixedCount = -1;  // kSequence: std::array's count
  const Kind* element = nullptr;  // kOptional, kSequence, kSet: the element; kMap: the key
  const Kind* value = nullptr;    // kMap: the value
  const RefOps* ref = nullptr;
  const ContainerOps* ops = nullptr;
  const StructInfo& (*structure)() = nullptr;  // kStruct
  const CustomOps* custom = nullptr;           // a ValueKind: `element` is the stored kind
};

// One field as a description gives it.
struct FieldEntry {
  const char* name = nullptr;
  const Kind* kind = nullptr;
  size_t offset = 0;  // from the object (an Object* for data types, the struct for values)
  Int since = 1;
  int64_t maxBytes = -1;  // -1: the default of the kind
  Int maxCount = -1;      // -1: as many as an Int counts
  bool notNull = false;
  bool required = false;
  bool hasAllowed = false;
  std::vector<int64_t> allowed;
};

// A value struct's fields, made once per C++ type.
struct StructInfo {
  const char* name;  // the C++ type's name as the compiler gives it, for messages
  size_t size;
  std::vector<FieldEntry> fields;
};

BP_API void CheckStruct(const StructInfo& info);  // raises (Raised) a fault of the description

inline void Apply(FieldEntry& f, Since s) { f.since = s.version; }
inline void Apply(FieldEntry& f, MaxBytes m) { f.maxBytes = m.bytes; }
inline void Apply(FieldEntry& f, MaxCount m) { f.maxCount = m.count; }
inline void Apply(FieldEntry& f, NotNullOption) { f.notNull = true; }
inline void Apply(FieldEntry& f, RequiredOption) { f.required = true; }
inline void Apply(FieldEntry& f, const OneOfOption& o) {
  f.hasAllowed = true;
  f.allowed = o.values;
}

template <typename M>
constexpr bool kAlways = false;

template <typename T>
class Collector;
// T has a static Fields(auto& f) (or one taking a Collector<T>&).
template <typename T>
constexpr bool kHasFields = requires(Collector<T>& c) { T::Fields(c); };

template <typename T, typename = void>
struct HasValueKind : std::false_type {};
template <typename T>
struct HasValueKind<T, std::void_t<typename ValueKind<T>::Stored>> : std::true_type {};

template <typename T>
struct IsRef : std::false_type {};
template <typename U>
struct IsRef<Ref<U>> : std::true_type {
  using Held = U;
};

template <typename T>
const StructInfo& StructOf();

template <typename M>
struct KindOf;

template <typename M>
constexpr const Kind* KindPtr() {
  return &KindOf<M>::kKind;
}

template <typename M>
constexpr Kind Sized(Kind k) {
  k.size = sizeof(M);
  return k;
}

// ---- the kinds of C++ types ----

template <typename I>
constexpr Code IntCode() {
  static_assert(sizeof(I) == 1 || sizeof(I) == 2 || sizeof(I) == 4 || sizeof(I) == 8);
  if constexpr (sizeof(I) == 1) return std::is_signed_v<I> ? Code::kInt8 : Code::kUInt8;
  if constexpr (sizeof(I) == 2) return std::is_signed_v<I> ? Code::kInt16 : Code::kUInt16;
  if constexpr (sizeof(I) == 4) return std::is_signed_v<I> ? Code::kInt32 : Code::kUInt32;
  if constexpr (sizeof(I) == 8) return std::is_signed_v<I> ? Code::kInt64 : Code::kUInt64;
}

template <typename U>
struct RefOf {
  static Object* Get(const void* r) { return static_cast<const Ref<U>*>(r)->get(); }
  static bool Set(void* r, Object* value) {
    U* u = FastCast<U>(value);
    if (value && !u) return false;
    *static_cast<Ref<U>*>(r) = Ref<U>(u);
    return true;
  }
  static constexpr RefOps kOps{DataTagOf<U>::value, std::is_final_v<U>, &Get, &Set};
};

template <typename C>
struct SequenceOps {
  using V = typename C::value_type;
  static size_t Size(const void* c) { return static_cast<const C*>(c)->size(); }
  static void Clear(void* c) {
    if constexpr (requires(C& x) { x.clear(); }) static_cast<C*>(c)->clear();
  }
  static constexpr bool kGrows = requires(C& x) { x.emplace_back(); };
  static void Reserve(void* c, size_t n) {
    if constexpr (kGrows) static_cast<C*>(c)->reserve(n);
  }
  static void* At(void* c, size_t i) { return &(*static_cast<C*>(c))[i]; }
  static void* Append(void* c) {
    if constexpr (kGrows) {
      return &static_cast<C*>(c)->emplace_back();
    } else {
      return At(c, 0);
    }
  }
  static constexpr ContainerOps kOps{&Size,
                                     &Clear,
                                     kGrows ? &Reserve : nullptr,
                                     &At,
                                     kGrows ? &Append : nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
};

template <typename K>
constexpr bool kOrderable = requires(const K& a, const K& b) {
  { a < b } -> std::convertible_to<bool>;
};

template <typename C, bool IsMap>
struct MappedOf {
  using type = char;
};
template <typename C>
struct MappedOf<C, true> {
  using type = typename C::mapped_type;
};

// Sets (IsMap false) and maps, ordered or not.
template <typename C, bool IsMap>
struct KeyedOps {
  using E = typename C::value_type;  // K, or std::pair<const K, V>
  using K = typename C::key_type;
  struct Temp {
    K key{};
    typename MappedOf<C, IsMap>::type value{};
  };
  static const K& KeyOf(const E& e) {
    if constexpr (IsMap) {
      return e.first;
    } else {
      return e;
    }
  }
  static size_t Size(const void* c) { return static_cast<const C*>(c)->size(); }
  static void Clear(void* c) { static_cast<C*>(c)->clear(); }
  static void Reserve(void* c, size_t n) {
    if constexpr (requires(C& x) { x.reserve(n); }) static_cast<C*>(c)->reserve(n);
  }
  static void Elements(const void* c, std::vector<const void*>& out) {
    out.clear();
    for (const E& e : *static_cast<const C*>(c)) out.push_back(&e);
    if constexpr (requires { typename C::hasher; }) {
      if constexpr (kOrderable<K>) {
        std::sort(out.begin(), out.end(), [](const void* a, const void* b) {
          return KeyOf(*static_cast<const E*>(a)) < KeyOf(*static_cast<const E*>(b));
        });
      }
    }
  }
  static const void* Key(const void* e) { return &KeyOf(*static_cast<const E*>(e)); }
  static const void* Value(const void* e) {
    if constexpr (IsMap) {
      return &static_cast<const E*>(e)->second;
    } else {
      return nullptr;
    }
  }
  static void* NewTemp() { return new Temp(); }
  static void DeleteTemp(void* t) { delete static_cast<Temp*>(t); }
  static void* TempKey(void* t) { return &static_cast<Temp*>(t)->key; }
  static void* TempValue(void* t) { return &static_cast<Temp*>(t)->value; }
  static bool Insert(void* c, void* t) {
    auto& temp = *static_cast<Temp*>(t);
    if constexpr (IsMap) {
      return static_cast<C*>(c)->try_emplace(std::move(temp.key), std::move(temp.value)).second;
    } else {
      return static_cast<C*>(c)->insert(std::move(temp.key)).second;
    }
  }
  static constexpr ContainerOps kOps{&Size,   &Clear,   &Reserve,    nullptr,     nullptr,
                                     &Elements, &Key,   &Value,      &NewTemp,    &DeleteTemp,
                                     &TempKey, &TempValue, &Insert,  nullptr,     nullptr,
                                     nullptr,  nullptr};
};

template <typename O>
struct OptionalOps {
  static bool Has(const void* o) { return static_cast<const O*>(o)->has_value(); }
  static void* Emplace(void* o) { return &static_cast<O*>(o)->emplace(); }
  static void Reset(void* o) { static_cast<O*>(o)->reset(); }
  static const void* Get(const void* o) { return &**static_cast<const O*>(o); }
  static constexpr ContainerOps kOps{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, &Has,    &Emplace, &Reset,  &Get};
};

template <typename T>
struct CustomOf {
  using S = typename ValueKind<T>::Stored;
  static void* NewStored() { return new S(); }
  static void DeleteStored(void* s) { delete static_cast<S*>(s); }
  static void Save(const void* v, void* s) {
    *static_cast<S*>(s) = ValueKind<T>::Save(*static_cast<const T*>(v));
  }
  static bool Load(const void* s, void* v) {
    return ValueKind<T>::Load(*static_cast<const S*>(s), *static_cast<T*>(v));
  }
  static constexpr CustomOps kOps{&NewStored, &DeleteStored, &Save, &Load};
};

template <typename M>
struct KindOf {
  static constexpr Kind Make() {
    if constexpr (HasValueKind<M>::value) {
      using S = typename ValueKind<M>::Stored;
      Kind k{KindOf<S>::kKind};
      k.element = KindPtr<S>();
      k.custom = &CustomOf<M>::kOps;
      return k;
    } else if constexpr (std::is_same_v<M, bool>) {
      return Kind{Code::kBool};
    } else if constexpr (std::is_enum_v<M>) {
      Kind k{IntCode<std::underlying_type_t<M>>()};
      k.isEnum = true;
      return k;
    } else if constexpr (std::is_integral_v<M>) {
      return Kind{IntCode<M>()};
    } else if constexpr (std::is_same_v<M, float>) {
      return Kind{Code::kFloat32};
    } else if constexpr (std::is_same_v<M, double>) {
      return Kind{Code::kFloat64};
    } else if constexpr (std::is_same_v<M, String>) {
      return Kind{Code::kText};
    } else if constexpr (std::is_same_v<M, std::string>) {
      Kind k{Code::kText};
      k.utf8 = true;
      return k;
    } else if constexpr (std::is_same_v<M, std::vector<uint8_t>>) {
      return Kind{Code::kBytes};
    } else if constexpr (IsRef<M>::value) {
      using U = typename IsRef<M>::Held;
      static_assert(std::is_base_of_v<TData, U>, "a reference field names a data type");
      Kind k{Code::kRef};
      k.ref = &RefOf<U>::kOps;
      return k;
    } else if constexpr (kHasFields<M>) {
      static_assert(!std::is_base_of_v<Object, M>,
                    "a data type is held by Ref<T>; a struct held by value is no Object");
      static_assert(std::is_default_constructible_v<M>, "a described struct needs a default");
      Kind k{Code::kStruct};
      k.structure = &StructOf<M>;
      return k;
    } else {
      static_assert(kAlways<M>,
                    "a described field is a bool, an integer, an enum, float, double, String, "
                    "std::string, std::vector<uint8_t>, Ref<U>, a struct with Fields, a "
                    "ValueKind, or an optional, array, vector, set, map or unordered one of them");
      return Kind{Code::kBool};
    }
  }
  static constexpr Kind kKind = Sized<M>(Make());
};

// A wrapper or sequence of V.
template <typename V>
constexpr Kind Around(Code code, const ContainerOps* ops, int64_t fixedCount = -1) {
  Kind k{code};
  k.element = KindPtr<V>();
  k.ops = ops;
  k.fixedCount = fixedCount;
  return k;
}
template <typename V>
struct KindOf<std::optional<V>> {
  static_assert(!IsRef<V>::value, "a Ref may be Null already: hold it without std::optional");
  static constexpr Kind kKind =
      Sized<std::optional<V>>(Around<V>(Code::kOptional, &OptionalOps<std::optional<V>>::kOps));
};
template <typename V, size_t N>
struct KindOf<std::array<V, N>> {
  static constexpr Kind kKind = Sized<std::array<V, N>>(Around<V>(
      Code::kSequence, &SequenceOps<std::array<V, N>>::kOps, static_cast<int64_t>(N)));
};
template <typename V, typename A>
struct KindOf<std::vector<V, A>> {
  static_assert(!std::is_same_v<V, bool>, "std::vector<bool> holds no bools: use uint8_t");
  static constexpr Kind kKind =
      Sized<std::vector<V, A>>(Around<V>(Code::kSequence, &SequenceOps<std::vector<V, A>>::kOps));
};
template <>
struct KindOf<std::vector<uint8_t>> {
  static constexpr Kind kKind = Sized<std::vector<uint8_t>>(Kind{Code::kBytes});
};
template <typename C, bool IsMap>
constexpr Kind KeyedKind() {
  using K = typename C::key_type;
  static_assert(!IsRef<K>::value, "a key holds no Ref");
  Kind k{IsMap ? Code::kMap : Code::kSet};
  k.ordered = !requires { typename C::hasher; };
  k.element = KindPtr<K>();
  if constexpr (IsMap) {
    k.value = KindPtr<typename C::mapped_type>();
  }
  k.ops = &KeyedOps<C, IsMap>::kOps;
  return Sized<C>(k);
}
template <typename V, typename... R>
struct KindOf<std::set<V, R...>> {
  static constexpr Kind kKind = KeyedKind<std::set<V, R...>, false>();
};
template <typename V, typename... R>
struct KindOf<std::unordered_set<V, R...>> {
  static constexpr Kind kKind = KeyedKind<std::unordered_set<V, R...>, false>();
};
template <typename K, typename V, typename... R>
struct KindOf<std::map<K, V, R...>> {
  static constexpr Kind kKind = KeyedKind<std::map<K, V, R...>, true>();
};
template <typename K, typename V, typename... R>
struct KindOf<std::unordered_map<K, V, R...>> {
  static constexpr Kind kKind = KeyedKind<std::unordered_map<K, V, R...>, true>();
};

// ---- describing ----

// A field as BP_FIELD names it: its name, how to reach it in an object, its options.
template <typename Reach, typename... Options>
struct Named {
  const char* name;
  Reach reach;
  std::tuple<Options...> options;
};
template <typename Reach, typename... Options>
Named<Reach, std::decay_t<Options>...> Name(const char* name, Reach reach, Options&&... options) {
  return {name, reach, {std::forward<Options>(options)...}};
}

// What a Fields function is given: collects the fields of T (an object at `base`, a T made for
// the purpose, whose members' offsets are measured from `origin`).
template <typename T>
class Collector {
 public:
  Collector(T& object, const void* origin, std::vector<FieldEntry>& out)
      : _object(object), _origin(origin), _out(out) {}

  template <typename... F>
  Collector& operator()(F&&... fields) {
    (Add(fields), ...);
    return *this;
  }

 private:
  template <typename Reach, typename... Options>
  void Add(const Named<Reach, Options...>& named) {
    auto& member = named.reach(_object);
    using M = std::remove_reference_t<decltype(member)>;
    static_assert(!std::is_const_v<M>, "a described field is read into: it cannot be const");
    FieldEntry f;
    f.name = named.name;
    f.kind = KindPtr<M>();
    f.offset = static_cast<size_t>(reinterpret_cast<const char*>(&member) -
                                   static_cast<const char*>(_origin));
    std::apply([&f](const auto&... o) { (Apply(f, o), ...); }, named.options);
    _out.push_back(std::move(f));
  }
  T& _object;
  const void* _origin;
  std::vector<FieldEntry>& _out;
};

template <typename T>
void CollectFields(T& object, const void* origin, std::vector<FieldEntry>& out) {
  Collector<T> c(object, origin, out);
  T::Fields(c);
}

template <typename T>
const StructInfo& StructOf() {
  static const StructInfo info = [] {
    StructInfo s{typeid(T).name(), sizeof(T), {}};
    T object{};
    CollectFields(object, &object, s.fields);
    CheckStruct(s);
    return s;
  }();
  return info;
}

// A data type's description, gathered before its serializer is made.
struct TypeEntry {
  const char16_t* tag;
  Int version;
  size_t objectSize;
  ObjectRef (*make)();
  const std::type_info* cls;
  TDescribedType* base;  // the described base's serializer, nullptr for none
  std::vector<FieldEntry> fields;  // the bases' first
};

// Checks `entry` whole and makes its serializer, which joins the chain; raises (Raised) and makes
// nothing when the description is at fault. The same description again returns the serializer
// made before.
BP_API TDescribedType& Make(TypeEntry&& entry, Ref<TDataType>& slot);

template <typename T>
Ref<TDataType>& Slot() {
  static Ref<TDataType> slot;
  return slot;
}

template <typename T>
TDescribedType& TypeOf();

}  // namespace described

// The base of a described data type T, derived from `Base`: TData, or a described type whose
// description T's extends.
template <typename T, typename Base = TData>
class TDescribed : public Base {
 public:
  static_assert(std::is_base_of_v<TData, Base>, "a described type derives from a data type");
  using DescribedBase = Base;
  Ref<TDataType> DataType() const override { return described::Slot<T>(); }
};

namespace described {

template <typename T>
TDescribedType* BaseTypeOf() {
  using B = typename T::DescribedBase;
  if constexpr (std::is_same_v<B, TData>) {
    return nullptr;
  } else {
    return &TypeOf<B>();
  }
}

// The fields of C's described bases, then C's own, measured in `object`.
template <typename C>
void CollectChain(C& object, const void* origin, std::vector<FieldEntry>& out) {
  using B = typename C::DescribedBase;
  if constexpr (!std::is_same_v<B, TData>) CollectChain(static_cast<B&>(object), origin, out);
  Collector<C> collector(object, origin, out);
  C::Fields(collector);
}

// T's description as its Fields (and its bases') give it.
template <typename T>
TypeEntry EntryOf() {
  static_assert(std::is_base_of_v<TDescribed<T, typename T::DescribedBase>, T>,
                "a described type derives from TDescribed<itself>");
  static_assert(kHasFields<T>, "a described type has a static Fields(auto& f)");
  TypeEntry entry{T::kTag, 1, sizeof(T), [] { return ObjectRef(New<T>()); }, &typeid(T),
                  BaseTypeOf<T>(), {}};
  if constexpr (requires { T::kVersion; }) entry.version = T::kVersion;
  Ref<T> object = New<T>();
  CollectChain(*object, static_cast<const Object*>(object.get()), entry.fields);
  return entry;
}

template <typename T>
TDescribedType& TypeOf() {
  static TDescribedType& type = Make(EntryOf<T>(), Slot<T>());
  return type;
}

}  // namespace described

// Describes the data types T... (each a TDescribed with a default constructor, a `kTag`, a
// static Fields and, optionally, a `kVersion`), their bases first: their serializers join the
// chain. Raises (Raised) for a description at fault, making nothing of it. Describing a type
// again does nothing.
template <typename... T>
void Describe() {
  (described::TypeOf<T>(), ...);
}

// Names a member and its options in a Fields function: BP_FIELD(name, bp::MaxBytes(64)).
#define BP_FIELD(member, ...)                                                              \
  ::bp::described::Name(#member, [](auto& object_) -> auto& { return object_.member; } \
                        __VA_OPT__(, ) __VA_ARGS__)

// ---------------------------------------------------------------------------------------------
// The description of the 1.0 releases, kept for one release: Describe<T>(version) and its chain
// of Field calls, made when the statement ends. New programs give T a static Fields instead.
// ---------------------------------------------------------------------------------------------

template <typename T>
class Description {
 public:
  explicit Description(Int version) : _version(version) {}
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;
  ~Description() noexcept(false) {
    if (std::uncaught_exceptions() > _uncaught) return;
    described::TypeEntry entry{T::kTag, _version, sizeof(T), [] { return ObjectRef(New<T>()); },
                               &typeid(T), nullptr, std::move(_fields)};
    described::Make(std::move(entry), described::Slot<T>());
  }

  template <typename M, typename... Options>
  Description& Field(const char* name, M T::*member, Options... options) {
    static_assert(!std::is_const_v<M>, "a described field is read into: it cannot be const");
    if (!_object) _object = New<T>();
    described::FieldEntry f;
    f.name = name;
    f.kind = described::KindPtr<M>();
    f.offset = static_cast<size_t>(reinterpret_cast<const char*>(&(_object.get()->*member)) -
                                   reinterpret_cast<const char*>(
                                       static_cast<const Object*>(_object.get())));
    (described::Apply(f, options), ...);
    _fields.push_back(std::move(f));
    return *this;
  }

 private:
  Int _version;
  int _uncaught = std::uncaught_exceptions();
  Ref<T> _object;
  std::vector<described::FieldEntry> _fields;
};

// Describes T as the 1.0 releases did: `bp::Describe<T>(2).Field("x", &T::x)...;`.
template <typename T>
Description<T> Describe(Int version) {
  return Description<T>(version);
}

}  // namespace bp
