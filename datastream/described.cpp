#include "blockpuzzle/datastream/described.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/payload_text.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/data_stream_state.h"
#include "datastream/described_type.h"
#include "datastream/error_text.h"
#include "datastream/payload_checks.h"
#include "datastream/reader_tables.h"
#include "datastream/record_walk.h"

namespace bp {

static_assert(std::endian::native == std::endian::little,
              "sequences of values are read and written as the bytes of their elements");

using K = described::FieldKind;
using Kind = DataStreamError::Kind;

namespace {

void DescribeThunk(TDataStream& stream, PayloadSink& sink, const void* context) {
  static_cast<const TDescribedType*>(context)->Describe(stream, sink);
}

const PayloadSteps* StepsThunk(const void* context) {
  return &static_cast<const TDescribedType*>(context)->ReadSteps();
}

// ---- reading values ----

Double ReadDouble(TDataStream& ds, const String& label) {
  Double value = 0;
  const int64_t got = ds.Stream() ? ds.Stream()->ReadBytes(&value, 8) : 0;
  if (got != 8) ds.State().walk.RaiseCutShort(ds, label.c_str(), got, false);
  return value;
}

bool ReadBool(TDataStream& ds, const String& label) {
  Int b = 0;
  if (ds.TStreamWrapper::ReadByteExact(b) != 1) {
    ds.State().walk.RaiseCutShort(ds, label.c_str(), 0, false);
  }
  if (b > 1) ds.RaiseBadValue(ds.ValueBack(1, label + u" " + b), u"is neither 0 nor 1");
  return b != 0;
}

// A count of elements or bytes: refused when negative or above `max`.
Int ReadCount(TDataStream& ds, const String& countLabel, int64_t max) {
  const Int count = ds.ReadSize(countLabel.c_str());
  if (count > max) {
    ds.RaiseBadValue(ds.ValueBack(4, countLabel + u" " + count),
                     u"is more than the " + Decimal(max) + u" the field takes");
  }
  return count;
}

// `count` values of T (bytes of a bytes field for uint8_t), as a block: an element takes its size
// in the stream and in memory. The budget is charged and the stream's size asked before anything
// is allocated; on a stream of unknown size the block grows as the bytes come.
template <typename T>
std::vector<T> ReadValues(TDataStream& ds, const String& countLabel, Int count) {
  std::vector<T> values;
  if (count == 0) return values;
  const int64_t bytes = count * int64_t{sizeof(T)};
  auto subject = [&] { return ds.ValueBack(4, countLabel + u" " + count); };
  auto countBack = [&](int64_t got) { return ds.ValueBack(got + 4, countLabel + u" " + count); };
  if (ds.ClaimBlock(bytes, bytes, subject)) {
    values.resize(static_cast<size_t>(count));
    ds.ReadBlock(values.data(), bytes, countBack);
  } else if constexpr (sizeof(T) == 1) {
    return ds.ReadGrowingBlock(bytes, countBack);
  } else {
    const std::vector<uint8_t> block = ds.ReadGrowingBlock(bytes, countBack);
    values.resize(static_cast<size_t>(count));
    std::memcpy(values.data(), block.data(), static_cast<size_t>(bytes));
  }
  return values;
}

// ---- what reading does with a value: keep it in the object, or report it ----

template <typename V>
void Report(PayloadSink& sink, const char* name, const V& value) {
  if constexpr (std::is_same_v<V, Int>) {
    sink.IntField(name, value);
  } else if constexpr (std::is_same_v<V, Float>) {
    sink.FloatField(name, value);
  } else if constexpr (std::is_same_v<V, Double>) {
    sink.DoubleField(name, value);
  } else if constexpr (std::is_same_v<V, bool>) {
    sink.BoolField(name, value);
  } else {
    sink.TextField(name, value);
  }
}

template <typename V>
void ReportAll(PayloadSink& sink, const char* name, const std::vector<V>& values) {
  sink.BeginSequence(name, static_cast<Int>(values.size()));
  for (const V& v : values) Report(sink, nullptr, v);
  sink.EndSequence();
}

template <bool kBuild, typename V>
void Keep(void* member, PayloadSink* sink, const char* name, V&& value) {
  if constexpr (kBuild) {
    *static_cast<std::decay_t<V>*>(member) = std::forward<V>(value);
  } else {
    Report(*sink, name, value);
  }
}

template <bool kBuild, typename V>
void KeepAll(void* member, PayloadSink* sink, const char* name, std::vector<V>&& values) {
  if constexpr (kBuild) {
    *static_cast<std::vector<V>*>(member) = std::move(values);
  } else {
    ReportAll(*sink, name, values);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The description
// ---------------------------------------------------------------------------------------------

TDescribedType::TDescribedType(const char16_t* tag, Int version, size_t objectSize,
                               ObjectRef (*make)(), bool (*is)(const Object*))
    : _tag(tag),
      _name(_tag),
      _versionLabel(_tag + u" version"),
      _version(version),
      _extraCost(static_cast<int64_t>(objectSize) > kDescribedObjectCovered
                     ? static_cast<int64_t>(objectSize) - kDescribedObjectCovered
                     : 0),
      _make(make),
      _is(is),
      _description{nullptr, "described", &DescribeThunk, this, &StepsThunk} {
  _description.tag = _tag.c_str();
}

void TDescribedType::AddField(const described::FieldEntry& entry) {
  const String name = Ascii(entry.name ? entry.name : "");
  if (name.empty()) throw Raised(u"A field of " + _tag + u" has no name");
  if (entry.since < 1 || entry.since > _version) {
    throw Raised(_tag + u" " + name + u" is said to come in version " + entry.since +
                 u", but the description is of versions 1 to " + _version);
  }
  if (entry.maxBytes < -1 || entry.maxCount < -1) {
    throw Raised(_tag + u" " + name + u" has a negative maximum");
  }
  Field f;
  f.entry = entry;
  f.label = _name + u" " + name;
  f.countLabel = f.label + u" count";
  f.lengthLabel = f.label + u" length";
  f.ofBefore = f.label + u" of ";
  f.costEach = entry.kind == K::kTexts ? kReadCostPerTextElement : kReadCostPerReferenceElement;
  f.lenient = false;
  const int64_t defaultBytes =
      entry.kind == K::kText || entry.kind == K::kTexts ? kDefaultMaxTextBytes : int64_t{INT32_MAX};
  f.maxBytes = entry.maxBytes >= 0 ? std::min<int64_t>(entry.maxBytes, INT32_MAX) : defaultBytes;
  f.maxCount = entry.maxCount >= 0 ? entry.maxCount : INT32_MAX;
  _fields.push_back(std::move(f));
}

void TDescribedType::DescribeUnversioned(const String& name, void (*afterRead)(Object&)) {
  _name = name;
  _versioned = false;
  _afterRead = afterRead;
}

void TDescribedType::SayLastSequence(const SequenceWords& words) {
  Field& f = _fields.back();
  f.label = words.label;
  f.countLabel = words.countLabel;
  f.ofBefore = words.ofBefore;
  f.ofAfter = words.ofAfter;
  f.costEach = words.costEach;
  f.lenient = words.lenient;
}

namespace described {

TDescribedType& Begin(const char16_t* tag, Int version, size_t objectSize, ObjectRef (*make)(),
                      bool (*is)(const Object*), Ref<TDataType>& slot) {
  if (slot) throw Raised(String(u"The type ") + tag + u" is described twice");
  if (version < 1) {
    throw Raised(String(u"The description of ") + tag + u" has version " + version +
                 u"; versions count from 1");
  }
  auto type = New<TDescribedType>(tag, version, objectSize, make, is);  // joins the chain
  slot = type;
  return *type;
}

void AddField(TDescribedType& type, const FieldEntry& field) { type.AddField(field); }

}  // namespace described

const PayloadDescription* FindDescribedPayload(const String& tag) {
  const Ref<TDataType> type = FindDataType(tag);
  const auto* described = FastCast<TDescribedType>(type.get());
  return described ? &described->Description() : nullptr;
}

std::vector<ObjectRef> TDescribedType::Children(Object& object) const {
  std::vector<ObjectRef> children;
  for (const Field& f : _fields) {
    const void* m = f.entry.member(object, f.entry);
    if (f.entry.kind == K::kRef) children.emplace_back(f.entry.refs->get(m));
    if (f.entry.kind != K::kRefs) continue;
    for (size_t i = 0; i < f.entry.refs->count(m); ++i)
      children.emplace_back(f.entry.refs->at(m, i));
  }
  return children;
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

void TDescribedType::Refuse(const String& text) const { RaiseNotWritable(text, _tag.c_str()); }

// Everything the reader would refuse, before the record's first byte.
void TDescribedType::CheckWritable(const ObjectRef& object) const {
  if (!_is(object.get())) {
    Refuse(u"The " + _tag + u" serializer cannot write " +
           (object ? object->ToString() : String(u"Null")));
  }
  Object& o = *object;
  auto checkText = [&](const Field& f, const String& text) {
    // A unit takes at most 3 bytes of UTF-8: a text that short needs no count.
    if (static_cast<int64_t>(text.size()) * 3 <= f.maxBytes) return;
    const int64_t bytes = PayloadTextLength(text);
    if (bytes > f.maxBytes) {  // at most INT32_MAX, what a length can say
      Refuse(f.label + u" of " + Decimal(bytes) + u" bytes in UTF-8 is longer than the " +
             Decimal(f.maxBytes) + u" the field takes");
    }
  };
  auto checkRef = [&](const Field& f, const Object* child, int64_t index) {
    // Built only for a refusal: a check that passes allocates nothing.
    auto name = [&] { return ElementName(f.label, index); };
    if (!child) {
      if (f.entry.notNull) Refuse(name() + u" is Null, which the field does not take");
      return;
    }
    if (!f.entry.refs->tag || f.entry.refs->exact) return;  // its C++ type says its tag
    const Ref<TDataType> type = const_cast<Object*>(child)->AsData()->DataType();
    if (!type || type->Tag() != f.entry.refs->tag) {
      Refuse(name() +
             (type ? u" holds an object of type " + type->Tag()
                   : String(u" holds a data object without a type")) +
             u", not " + f.entry.refs->tag);
    }
  };
  auto checkCount = [&](const Field& f, size_t count) {
    if (count > static_cast<size_t>(f.maxCount)) {
      Refuse(f.label + u" holds " + Decimal(static_cast<int64_t>(count)) +
             u" elements, more than the " + Decimal(f.maxCount) + u" the field takes");
    }
  };
  for (const Field& f : _fields) {
    const K kind = f.entry.kind;
    if (kind == K::kInt || kind == K::kFloat || kind == K::kDouble || kind == K::kBool) continue;
    const void* m = f.entry.member(o, f.entry);
    switch (kind) {
      case K::kText:
        checkText(f, *static_cast<const String*>(m));
        break;
      case K::kBytes: {
        const size_t size = static_cast<const std::vector<uint8_t>*>(m)->size();
        if (size > static_cast<size_t>(f.maxBytes)) {
          Refuse(f.label + u" of " + Decimal(static_cast<int64_t>(size)) +
                 u" bytes is longer than the " + Decimal(f.maxBytes) + u" the field takes");
        }
        break;
      }
      case K::kRef:
        checkRef(f, f.entry.refs->get(m), -1);
        break;
      case K::kInts:
        checkCount(f, static_cast<const std::vector<Int>*>(m)->size());
        break;
      case K::kFloats:
        checkCount(f, static_cast<const std::vector<Float>*>(m)->size());
        break;
      case K::kDoubles:
        checkCount(f, static_cast<const std::vector<Double>*>(m)->size());
        break;
      case K::kTexts: {
        const auto& texts = *static_cast<const std::vector<String>*>(m);
        checkCount(f, texts.size());
        for (const String& text : texts) checkText(f, text);
        break;
      }
      case K::kRefs: {
        const size_t count = f.entry.refs->count(m);
        checkCount(f, count);
        for (size_t i = 0; i < count; ++i) {
          checkRef(f, f.entry.refs->at(m, i), static_cast<int64_t>(i));
        }
        break;
      }
      default:
        break;
    }
  }
}

Int TDescribedType::WriteObject(const ObjectRef& object, TStream& out) {
  WriteInNativeSteps(*this, DataStreamToWrite(out), object);
  return 0;
}

bool TDescribedType::WriteBegin(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const {
  // The version goes with the type's tag line: read before any nested record begins.
  const bool first = ds.State().tagLineWritten;
  if (!_is(open.object.get())) CheckWritable(open.object);  // raises
  ChargeObject(ds);
  if (first && _versioned) ds.TStreamWrapper::WriteInt(_version);
  open.field = 0;
  return WriteOn(ds, open, child);
}

bool TDescribedType::WriteNext(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const {
  const Field& f = _fields[static_cast<size_t>(open.field)];
  if (f.entry.kind == K::kRefs) {
    const void* m = f.entry.member(*open.object, f.entry);
    if (static_cast<size_t>(++open.index) < f.entry.refs->count(m)) {
      open.held = ObjectRef(f.entry.refs->at(m, static_cast<size_t>(open.index)));
      child = &open.held;
      return true;
    }
  }
  ++open.field;
  return WriteOn(ds, open, child);
}

bool TDescribedType::WriteOn(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const {
  for (; static_cast<size_t>(open.field) < _fields.size(); ++open.field) {
    const Field& f = _fields[static_cast<size_t>(open.field)];
    void* m = f.entry.member(*open.object, f.entry);
    if (f.entry.kind == K::kRef) {
      open.held = ObjectRef(f.entry.refs->get(m));
      child = &open.held;
      return true;
    }
    if (f.entry.kind != K::kRefs) {
      WriteValue(ds, f, m);
      continue;
    }
    const size_t count = f.entry.refs->count(m);
    ds.ChargeRead(static_cast<int64_t>(count) * f.costEach, [&] {
      return ds.ValueBack(0, f.countLabel + u" " + Decimal(static_cast<int64_t>(count)));
    });
    ds.TStreamWrapper::WriteInt(static_cast<Int>(count));
    if (count > 0) {
      open.index = 0;
      open.held = ObjectRef(f.entry.refs->at(m, 0));
      child = &open.held;
      return true;
    }
  }
  return false;
}

void TDescribedType::WriteValue(TDataStream& ds, const Field& f, void* m) const {
  auto charge = [&ds](int64_t bytes, const Field& f, size_t count) {
    ds.ChargeRead(bytes, [&] {
      return ds.ValueBack(0, f.countLabel + u" " + Decimal(static_cast<int64_t>(count)));
    });
  };
  auto writeValues = [&](const Field& f, const auto& values) {
    using V = typename std::decay_t<decltype(values)>::value_type;
    charge(static_cast<int64_t>(values.size() * sizeof(V)), f, values.size());
    ds.TStreamWrapper::WriteInt(static_cast<Int>(values.size()));
    ds.WriteBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(V)));
  };
  switch (f.entry.kind) {
    case K::kInt:
      ds.TStreamWrapper::WriteInt(*static_cast<const Int*>(m));
      break;
    case K::kFloat:
      ds.TStreamWrapper::WriteFloat(*static_cast<const Float*>(m));
      break;
    case K::kDouble:
      ds.WriteBytes(m, 8);
      break;
    case K::kBool:
      ds.TStreamWrapper::WriteByte(*static_cast<const bool*>(m) ? 1 : 0);
      break;
    case K::kText:
      WritePayloadText(ds, *static_cast<const String*>(m));
      break;
    case K::kBytes: {
      const auto& bytes = *static_cast<const std::vector<uint8_t>*>(m);
      charge(static_cast<int64_t>(bytes.size()), f, bytes.size());
      ds.TStreamWrapper::WriteInt(static_cast<Int>(bytes.size()));
      ds.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
      break;
    }
    case K::kInts:
      writeValues(f, *static_cast<const std::vector<Int>*>(m));
      break;
    case K::kFloats:
      writeValues(f, *static_cast<const std::vector<Float>*>(m));
      break;
    case K::kDoubles:
      writeValues(f, *static_cast<const std::vector<Double>*>(m));
      break;
    case K::kTexts: {
      const auto& texts = *static_cast<const std::vector<String>*>(m);
      charge(static_cast<int64_t>(texts.size()) * f.costEach, f, texts.size());
      ds.TStreamWrapper::WriteInt(static_cast<Int>(texts.size()));
      for (const String& text : texts) WritePayloadText(ds, text);
      break;
    }
    case K::kRef:
    case K::kRefs:
      break;  // WriteOn writes them
  }
}

// ---------------------------------------------------------------------------------------------
// Reading and describing
// ---------------------------------------------------------------------------------------------

namespace {
// An object of the field's tag that the field's C++ type cannot hold (another program's type
// under the same tag).
[[noreturn, gnu::cold, gnu::noinline]] void RaiseNotHeld(TDataStream& ds, const String& label,
                                                         Int index) {
  ds.RaiseBadValue(ds.ValueBack(0, ElementName(label, index)),
                   u"holds an object its type cannot hold");
}
}  // namespace

Int TDescribedType::PayloadVersion(TDataStream& ds, PayloadSink* sink) const {
  RecordWalk& walk = ds.State().walk;
  const auto typeId = static_cast<size_t>(walk.TypeIdOf(walk.openId));
  if (walk.objectsOfTypeId[typeId] != 1) return walk.versions[typeId];
  const Int version = ds.ReadInt(_versionLabel.c_str());
  if (version < 1) {
    ds.RaiseBadValue(ds.ValueBack(4, _versionLabel + u" " + version),
                     u"is not a version: they count from 1");
  }
  if (version > _version) {
    const ValueAt at = ds.ValueBack(4, _versionLabel + u" " + version);
    throw PayloadError(at, u"is newer than the " + Decimal(_version) + u" this program reads",
                       Kind::kNewerVersion, _tag);
  }
  walk.versions[typeId] = version;
  if (sink) sink->IntField("version", version);
  return version;
}

void TDescribedType::ChargeObject(TDataStream& ds) const {
  if (_extraCost > 0) {
    ds.ChargeRead(_extraCost, [&] { return ds.ValueBack(0, u"Object of " + _tag); });
  }
}

Int TDescribedType::BeginPayload(TDataStream& ds, PayloadSink* sink) const {
  const Int version = _versioned ? PayloadVersion(ds, sink) : _version;
  ChargeObject(ds);
  return version;
}

namespace {

// A sequence whose elements are read one by one (nested records, texts): each element is
// charged as it comes, so a count costs nothing before its elements are there; when the
// stream's size vouches for the count (an element takes at least a byte) but the budget cannot
// hold it, it is refused at once, and when the budget can, the sequence is allocated in one piece.
template <typename Field, typename Element>
void ForEachElement(TDataStream& ds, const Field& f, Int count, Element&& element) {
  auto subject = [&ds, &f, count] { return ds.ValueBack(4, f.countLabel + u" " + count); };
  auto what = [&f, count] { return f.ofBefore + count + f.ofAfter; };
  ForEachNestedRecord(ds, count, f.costEach, subject, what, element);
}

// Element `done` of a sequence of `count` charged as it comes.
template <typename Field>
void ChargeElement(TDataStream& ds, const Field& f, Int count, Int done) {
  if (!ds.State().walk.TryCharge(f.costEach)) {
    RaiseElementOverReadBudget(
        ds, f.costEach, [&f, count] { return f.ofBefore + count + f.ofAfter; }, done);
  }
}

// Whether a sequence of `count` elements of `cost` may be allocated before its elements come.
bool Vouched(TDataStream& ds, Int count, int64_t cost) {
  return ds.BytesLeft(count) >= count && count * cost <= ds.State().walk.BudgetLeft();
}

}  // namespace

ObjectRef TDescribedType::ReadObject(TStream& stream) {
  return ReadInNativeSteps(*this, DataStreamOf(stream), nullptr);
}

void TDescribedType::Describe(TDataStream& ds, PayloadSink& sink) const {
  ReadInNativeSteps(*this, ds, &sink);
}

void TDescribedType::Expect(TDataStream& ds, const Field& f, Int index) {
  RecordWalk& walk = ds.State().walk;
  walk.pending =
      ExpectedChild{f.lenient ? nullptr : f.entry.refs->tag, f.entry.notNull, &f.label, index};
  walk.expect = &walk.pending;
}

bool TDescribedType::Begin(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const {
  open.version = BeginPayload(ds, sink);
  if (!sink) open.object = _make();
  open.field = 0;
  return ReadOn(ds, open, sink);
}

bool TDescribedType::ReadOn(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const {
  for (; static_cast<size_t>(open.field) < _fields.size(); ++open.field) {
    const Field& f = _fields[static_cast<size_t>(open.field)];
    // A field newer than the payload keeps the value the object was made with.
    if (f.entry.since > open.version) continue;
    void* m = sink ? nullptr : f.entry.member(*open.object, f.entry);
    if (f.entry.kind == K::kRef) {
      if (sink) sink->RefField(f.entry.name);
      Expect(ds, f, -1);
      return true;
    }
    if (f.entry.kind == K::kRefs) {
      Int count = 0;
      if (f.lenient) {
        count = std::max<Int>(0, ds.ReadInt(f.countLabel.c_str()));
      } else {
        count = ReadCount(ds, f.countLabel, f.maxCount);
      }
      if (sink) sink->BeginSequence(f.entry.name, count);
      if (count > 0) {
        if (!sink && Vouched(ds, count, f.costEach)) {
          f.entry.refs->reserve(m, static_cast<size_t>(count));
        }
        RefuseVouchedRecordsOverBudget(ds, count, f.costEach, [&ds, &f, count] {
          return ds.ValueBack(4, f.countLabel + u" " + count);
        });
        open.count = count;
        open.index = 0;
        ChargeElement(ds, f, count, 0);
        Expect(ds, f, 0);
        return true;
      }
      if (sink) sink->EndSequence();
      continue;
    }
    if (sink) {
      ReadValue<false>(ds, f, m, sink);
    } else {
      ReadValue<true>(ds, f, m, sink);
    }
  }
  if (!sink && _afterRead) _afterRead(*open.object);
  return false;
}

bool TDescribedType::Next(TDataStream& ds, OpenPayload& open, ObjectRef child,
                          PayloadSink* sink) const {
  const Field& f = _fields[static_cast<size_t>(open.field)];
  const bool sequence = f.entry.kind == K::kRefs;
  const Int index = sequence ? open.index : -1;
  if (!sink) {
    void* m = f.entry.member(*open.object, f.entry);
    bool kept = index < 0 ? f.entry.refs->set(m, child) : f.entry.refs->push(m, child);
    // A slot of a lenient field holds Null where the record is of another type.
    if (!kept && f.lenient) kept = f.entry.refs->push(m, nullptr);
    if (!kept) RaiseNotHeld(ds, f.label, index);
  }
  if (sequence) {
    if (++open.index < open.count) {
      ChargeElement(ds, f, open.count, open.index);
      Expect(ds, f, open.index);
      return true;
    }
    if (sink) sink->EndSequence();
  }
  ++open.field;
  return ReadOn(ds, open, sink);
}

template <bool kBuild>
void TDescribedType::ReadValue(TDataStream& ds, const Field& f, void* m, PayloadSink* sink) {
  const char* name = f.entry.name;
  switch (f.entry.kind) {
    case K::kInt:
      Keep<kBuild>(m, sink, name, ds.ReadInt(f.label.c_str()));
      break;
    case K::kFloat:
      Keep<kBuild>(m, sink, name, ds.ReadFloat(f.label.c_str()));
      break;
    case K::kDouble:
      Keep<kBuild>(m, sink, name, ReadDouble(ds, f.label));
      break;
    case K::kBool:
      Keep<kBuild>(m, sink, name, ReadBool(ds, f.label));
      break;
    case K::kText:
      Keep<kBuild>(m, sink, name,
                   ReadPayloadTextAs(ds, static_cast<Int>(f.maxBytes), f.lengthLabel.c_str()));
      break;
    case K::kBytes: {
      std::vector<uint8_t> bytes =
          ReadValues<uint8_t>(ds, f.countLabel, ReadCount(ds, f.countLabel, f.maxBytes));
      if constexpr (kBuild) {
        *static_cast<std::vector<uint8_t>*>(m) = std::move(bytes);
      } else {
        sink->BytesField(name, static_cast<int64_t>(bytes.size()));
      }
      break;
    }
    case K::kInts:
      KeepAll<kBuild>(m, sink, name,
                      ReadValues<Int>(ds, f.countLabel, ReadCount(ds, f.countLabel, f.maxCount)));
      break;
    case K::kFloats:
      KeepAll<kBuild>(m, sink, name,
                      ReadValues<Float>(ds, f.countLabel, ReadCount(ds, f.countLabel, f.maxCount)));
      break;
    case K::kDoubles:
      KeepAll<kBuild>(
          m, sink, name,
          ReadValues<Double>(ds, f.countLabel, ReadCount(ds, f.countLabel, f.maxCount)));
      break;
    case K::kTexts:
      ReadTexts<kBuild>(ds, f, m, sink);
      break;
    case K::kRef:
    case K::kRefs:
      break;  // ReadOn reads them
  }
}

template <bool kBuild>
void TDescribedType::ReadTexts(TDataStream& ds, const Field& f, void* m, PayloadSink* sink) {
  const Int count = ReadCount(ds, f.countLabel, f.maxCount);
  if constexpr (!kBuild) sink->BeginSequence(f.entry.name, count);
  if (count > 0) {
    auto* texts = static_cast<std::vector<String>*>(m);
    if constexpr (kBuild) {
      if (Vouched(ds, count, f.costEach)) texts->reserve(static_cast<size_t>(count));
    }
    ForEachElement(ds, f, count, [&] {
      String text = ReadPayloadTextAs(ds, static_cast<Int>(f.maxBytes), f.lengthLabel.c_str());
      if constexpr (kBuild) {
        texts->push_back(std::move(text));
      } else {
        sink->TextField(nullptr, text);
      }
    });
  }
  if constexpr (!kBuild) sink->EndSequence();
}

}  // namespace bp
