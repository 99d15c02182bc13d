#include "blockpuzzle/datastream/data_stream.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/data_stream_state.h"
#include "datastream/described_type.h"
#include "datastream/error_text.h"
#include "datastream/record_walk.h"
#include "platform/little_endian.h"

namespace bp {

using Kind = DataStreamError::Kind;

namespace {

// The C++ type of `object` as its programmer wrote it ("bp::TBank").
String TypeName(const Object& object) {
  const char* mangled = typeid(object).name();
  int status = 0;
  // The demangled name is allocated with malloc and must be freed here. On failure it is null,
  // which free accepts, and the mangled name is used instead.
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  String text = Ascii(status == 0 && name ? name : mangled);
  std::free(name);
  return text;
}

}  // namespace

String Decimal(int64_t value) { return Ascii(std::to_string(value)); }

// Indexes count from 0 but the text counts from 1: index 0 of `items` becomes "items element 1". A
// negative index means the field itself.
String ElementName(const String& field, int64_t index) {
  return index < 0 ? field : field + u" element " + Decimal(index + 1);
}

String AtOffsetValue(int64_t offset) {
  return offset >= 0 ? u" at offset " + Decimal(offset) : String(u" at an unknown offset");
}

// Gives -1 when the position is unknown or less than `back`: at position 10, 4 back is 6, while at
// position 2 it is -1. AtOffsetValue turns the negative value into "unknown".
int64_t OffsetBack(TStream& stream, int64_t back) {
  const int64_t pos = stream.Pos();
  return pos >= back ? pos - back : -1;
}

String AtOffset(TStream& stream, int64_t back) { return AtOffsetValue(OffsetBack(stream, back)); }

// One changeable instance for the whole process. WithStream copies it when a stream is made, so a
// later change does not reach existing streams.
DataStreamLimits& DataStreamLimits::Defaults() {
  static DataStreamLimits defaults;
  return defaults;
}

// Keeps the other limits and replaces acceptTag. The tags are sorted because binary_search needs
// it, and they move into the function so that it owns them. An empty list refuses every tag.
DataStreamLimits DataStreamLimits::AcceptingOnly(std::vector<String> tags) const {
  DataStreamLimits limits = *this;
  std::sort(tags.begin(), tags.end());
  limits.acceptTag = [tags = std::move(tags)](const String& tag) {
    return std::binary_search(tags.begin(), tags.end(), tag);
  };
  return limits;
}

TDataStream::TDataStream(DataStreamLimits limits)
    : _state(std::make_unique<DataStreamState>(std::move(limits))) {}

TDataStream::~TDataStream() = default;

Ref<TDataStream> TDataStream::WithStream(Ref<TStream> stream) {
  return WithStream(std::move(stream), DataStreamLimits::Defaults());
}

Ref<TDataStream> TDataStream::WithStream(Ref<TStream> stream, DataStreamLimits limits) {
  auto ds = New<TDataStream>(std::move(limits));
  ds->SetStream(std::move(stream));
  return ds;
}

namespace {
// A data stream whose records go to another handler of the walk than the reader.
class TWalkingStream final : public TDataStream {
 public:
  TWalkingStream(DataStreamLimits limits, RecordHandler& handler)
      : TDataStream(std::move(limits)), _handler(handler) {
    State().walk.listsUnknownTypes = RecordHandler::kListsUnknownTypes;
  }
  ObjectRef ReadObject() override { return State().walk.Next(*this, Inner(), _handler); }

 private:
  RecordHandler& _handler;
};
}  // namespace

Ref<TDataStream> WalkingStream(Ref<TStream> stream, DataStreamLimits limits,
                               RecordHandler& handler) {
  auto ds = New<TWalkingStream>(std::move(limits), handler);
  ds->SetStream(std::move(stream));
  return ds;
}

const DataStreamLimits& TDataStream::Limits() const noexcept { return _state->limits; }
int64_t TDataStream::ReadBudgetUsed() const noexcept { return _state->walk.charged; }
Int TDataStream::DeepestNesting() const noexcept { return _state->walk.deepest; }
Int TDataStream::DataId() const noexcept { return _state->walk.dataId; }

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

namespace {

Int WriteTypeId(TDataStream& ds, DataStreamState& s, TDataType& type) {
  if (&type == s.lastType) {  // serializers live for good, so the address stays theirs
    ds.TStreamWrapper::WriteByte(s.lastTypeId);
    s.tagLineWritten = false;
    return s.lastTypeId;
  }
  const String tag = type.Tag();
  bool firstUse = false;
  Int id = 0;
  Ref<TString> key = TString::Create(tag);
  s.typeMap.FindOrInsertInt(key, id, [&] {
    if (s.typeId >= kMaxTypeId) {
      throw DataStreamError(u"Too many DataTypes", Kind::kTooManyTypes, -1, tag);
    }
    // The line with its 13, 10 must fit what a reader with the same limits accepts.
    if (static_cast<int64_t>(tag.size()) + 2 > s.limits.maxTagLine) {
      throw DataStreamError(String(u"DataType tag of ") + static_cast<Int>(tag.size()) +
                                u" characters is longer than the " + (s.limits.maxTagLine - 2) +
                                u" that a reader accepts",
                            Kind::kNotWritable, -1, tag);
    }
    firstUse = true;
    return ++s.typeId;
  });
  if (firstUse) s.typeTags.push_back(std::move(key));
  ds.TStreamWrapper::WriteByte(id);
  // A short tag line would leave a stream whose later records cannot be read.
  if (firstUse && !ds.TStreamWrapper::WriteLine(tag)) throw TStreamWriteException();
  s.tagLineWritten = firstUse;
  s.lastType = &type;
  s.lastTypeId = id;
  return id;
}

// The steps of `type`'s payloads, nullptr for a serializer that writes natively; asked once for
// each serializer of a run.
const WritingSteps* WritingStepsOf(DataStreamState& s, TDataType& type) {
  if (&type != s.stepsAskedOf) {
    const auto* stepped = dynamic_cast<const SteppedType*>(&type);
    s.stepsAsked = stepped ? &stepped->WriteSteps() : nullptr;
    s.stepsAskedOf = &type;
  }
  return s.stepsAsked;
}

[[noreturn, gnu::cold, gnu::noinline]] void RaiseTooDeepWriting(TDataStream& ds, Int levels) {
  throw DataStreamError(
      String(u"Object nesting deeper than ") + levels + u" levels while writing" + AtOffset(ds),
      Kind::kTooDeep, ds.Pos());
}

// The start of a new record for an object that is not in the object map: nothing for Null or an
// object that is not a data object (it gets a null record). Otherwise everything that can refuse
// the object is checked before its first byte goes out, the serializer's own CheckWritable
// included; then the kind byte (and, on first use, the tag line). Returns the new object id,
// under which the caller enters the object, with the serializer in `type` and its steps in
// `steps` (nullptr for a serializer that writes natively).
std::optional<Int> BeginRecord(TDataStream& ds, DataStreamState& s, const ObjectRef& object,
                               Ref<TDataType>& type, const WritingSteps*& steps) {
  TData* data = object ? object->AsData() : nullptr;
  if (!data) return std::nullopt;
  RecordWalk& walk = s.walk;
  if (walk.depth >= s.limits.maxDepth) RaiseTooDeepWriting(ds, s.limits.maxDepth);
  if (walk.dataId == std::numeric_limits<Int>::max()) {
    throw DataStreamError(u"Too many objects for one data stream", Kind::kTooManyObjects);
  }
  type = data->DataType();
  if (!type) {
    throw DataStreamError(
        u"No DataType to write " + TypeName(*data) + u" (" + data->ToString() + u")",
        Kind::kNotWritable);
  }
  steps = WritingStepsOf(s, *type);
  // A payload written by native recursion needs the stack for one more level.
  if (walk.depth == 0) walk.stackFloor = NativeStackFloor();
  if (!steps && (StackBelow(walk.stackFloor) || walk.nativeDepth >= kMaxNativeLevels)) {
    RaiseTooDeepWriting(ds, walk.depth);
  }
  if (!steps || !steps->ChecksWhileWriting()) type->CheckWritable(object);
  // What a reader with the same limits will build is counted as it will be, so that the writer
  // refuses a graph that the reader's budget would.
  ds.ChargeRead(kReadCostPerObject, [&] {
    return ValueAt{u"Object record of " + type->Tag() + u" while writing", ds.Pos()};
  });
  try {
    WriteTypeId(ds, s, *type);
  } catch (...) {
    walk.charged -= kReadCostPerObject;
    throw;
  }
  return ++walk.dataId;
}

// Raw values of the data stream. Outside a record a failure of the wrapped stream is kept, and
// raised again by every later write; inside one it is the top-level record's (WriteTopLevel).
template <typename F>
auto WriteRaw(DataStreamState& s, F&& write) {
  if (s.walk.depth > 0) return write();
  if (s.failure) std::rethrow_exception(s.failure);
  try {
    return write();
  } catch (const TStreamException&) {
    s.failure = std::current_exception();
    throw;
  }
}

// Notes the record of `type` as the place of the error being raised, when it is an error of the
// program's own (no Raised) that no record nested in this one has noted already.
void NoteErrorPlace(RecordWalk& walk, int64_t offset, const String& tag) {
  std::exception_ptr error = std::current_exception();
  if (error == walk.errorPlaced) return;
  try {
    throw;
  } catch (const Raised&) {
    return;
  } catch (const std::exception&) {
    walk.errorPlace = {offset, tag};
    walk.errorPlaced = std::move(error);
  } catch (...) {
    return;
  }
}

// The start of a record for `object`: a back reference or a null record, written whole (false),
// or a new object record up to its payload (true), with its serializer in `type` and its steps
// in `steps`. One search of the object map tells the three kinds of record apart. An object
// written before is found by its address alone, without being read; only an object that is not
// in the map yet is looked at, by BeginRecord, which enters it when it begins a new record.
[[gnu::always_inline]] inline bool StartRecord(TDataStream& ds, DataStreamState& s,
                                               const ObjectRef& object, Ref<TDataType>& type,
                                               const WritingSteps*& steps) {
  const Object* key = object.get();
  if (!key) {
    ds.TStreamWrapper::WriteByte(kRecordNull);
    return false;
  }
  ObjectIdMap::Slot& slot = s.dataMap.Probe(key);
  if (slot.key) {
    // Written before: a back reference.
    ds.TStreamWrapper::WriteByte(kRecordBackReference);
    ds.TStreamWrapper::WriteInt(slot.id);
    return false;
  }
  const std::optional<Int> id = BeginRecord(ds, s, object, type, steps);
  if (!id) {
    // Not a data object: a null record.
    ds.TStreamWrapper::WriteByte(kRecordNull);
    return false;
  }
  s.dataMap.Fill(slot, key, *id);  // BeginRecord entered nothing: the slot is still the one
  return true;
}

// A payload its serializer writes itself, nested objects through WriteObject.
void WriteNativePayload(TDataStream& ds, DataStreamState& s, const ObjectRef& object,
                        TDataType& type) {
  ++s.walk.depth;
  ++s.walk.nativeDepth;
  try {
    type.WriteObject(object, ds);
  } catch (...) {
    --s.walk.depth;
    --s.walk.nativeDepth;
    NoteErrorPlace(s.walk, -1, type.Tag());
    throw;
  }
  --s.walk.depth;
  --s.walk.nativeDepth;
}

// Writes the payloads in steps from the one just opened on `s.writes` until it is complete,
// with the records nested in them.
[[gnu::noinline]] void RunWrites(TDataStream& ds, DataStreamState& s) {
  const size_t base = s.writes.size() - 1;
  try {
    const ObjectRef* child = nullptr;
    bool more = s.writes.back().steps->WriteBegin(ds, s.writes.back(), child);
    for (;;) {
      if (more) {
        Ref<TDataType> type;
        const WritingSteps* steps = nullptr;
        if (StartRecord(ds, s, *child, type, steps)) {
          if (steps) {
            s.writes.emplace_back(*child, steps, s.walk.dataId);
            ++s.walk.depth;
            more = steps->WriteBegin(ds, s.writes.back(), child);
            continue;
          }
          WriteNativePayload(ds, s, *child, *type);
        }
        more = s.writes.back().steps->WriteNext(ds, s.writes.back(), child);
        continue;
      }
      s.writes.pop_back();
      --s.walk.depth;
      if (s.writes.size() == base) return;
      more = s.writes.back().steps->WriteNext(ds, s.writes.back(), child);
    }
  } catch (...) {
    // The serializer of the innermost open payload, which began its record: it has one.
    NoteErrorPlace(s.walk, -1, s.writes.back().object->AsData()->DataType()->Tag());
    s.frames.clear();  // the described payloads' places: none is open any more
    s.walk.depth -= static_cast<Int>(s.writes.size() - base);
    s.writes.erase(s.writes.begin() + static_cast<std::ptrdiff_t>(base), s.writes.end());
    throw;
  }
}

// One record for `object`, the records nested in it included.
void WriteRecord(TDataStream& ds, DataStreamState& s, const ObjectRef& object) {
  Ref<TDataType> type;  // the object's serializer, once StartRecord has begun its record
  const WritingSteps* steps = nullptr;
  if (!StartRecord(ds, s, object, type, steps)) return;
  // A new record: its kind byte and any tag line are out, the payload follows.
  if (!steps) {
    WriteNativePayload(ds, s, object, *type);
    return;
  }
  s.writes.emplace_back(object, steps, s.walk.dataId);
  ++s.walk.depth;
  RunWrites(ds, s);
}

// A top-level record held in memory until it is whole, for a wrapped stream that cannot be cut
// back (a pipe, a stream of the program's own): the data stream writes into it in place of the
// wrapped stream, and hands the wrapped stream the whole record at once.
class THeldRecord final : public TStream {
 public:
  int64_t Write(const void* buf, int64_t count) override {
    if (count <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(buf);
    bytes.insert(bytes.end(), p, p + count);
    return count;
  }
  Int WriteByte(Int n) override {
    bytes.push_back(static_cast<uint8_t>(n));
    return 0;
  }
  Int WriteInt(Int n) override {
    uint8_t b[4];
    StoreLe32(b, n);
    bytes.insert(bytes.end(), b, b + 4);
    return 0;
  }
  // Where the record's bytes will be in the wrapped stream, for messages.
  int64_t Pos() override { return start >= 0 ? start + static_cast<int64_t>(bytes.size()) : -1; }
  int64_t Size() override { return Pos(); }

  std::vector<uint8_t> bytes;
  int64_t start = -1;  // the wrapped stream's position when the record began
};

// The memory a held record keeps for the next one.
constexpr size_t kHeldBytesKept = size_t{1} << 20;

// What a top-level record may have to take back: the writer's counters when it began.
struct WriterMark {
  Int dataId;
  Int typeId;
  int64_t charged;
};

// Takes back every id, tag and charge given since `mark`: the objects of the record are new to
// the data stream again, and its tags will have their lines written again.
void TakeBack(DataStreamState& s, const WriterMark& mark) {
  RecordWalk& walk = s.walk;
  if (walk.dataId > mark.dataId) s.dataMap.RemoveAbove(mark.dataId);
  walk.dataId = mark.dataId;
  walk.charged = mark.charged;
  walk.depth = 0;
  walk.nativeDepth = 0;
  s.writes.clear();
  while (s.typeId > mark.typeId) {
    s.typeMap.Remove(s.typeTags.back());
    s.typeTags.pop_back();
    --s.typeId;
  }
  s.lastType = nullptr;
  s.lastTypeId = 0;
  s.tagLineWritten = false;
}

}  // namespace

// A top-level record is a transaction: when it raises, for a refusal of the data stream's own or
// an error of the program's, its bytes and everything it numbered are taken back. A stream that
// can be cut back (a bank, a regular file written at its end) takes the record as it is written
// and is cut back to the record's start; any other holds the record in memory until it is whole.
// A failure of the wrapped stream itself is kept, and every later write raises it again.
Int TDataStream::WriteObject(const ObjectRef& object) {
  DataStreamState& s = *_state;
  if (s.walk.depth > 0) {
    WriteRecord(*this, s, object);
    return 0;
  }
  return WriteTopLevel(object);
}

// Out of WriteObject's frame, which every nesting level repeats.
Int TDataStream::WriteTopLevel(const ObjectRef& object) {
  DataStreamState& s = *_state;
  if (s.failure) std::rethrow_exception(s.failure);
  const Object* key = object.get();
  if (!key || s.dataMap.Find(key) != 0) {
    // A null record or a back reference: nothing to take back but what the stream refuses.
    WriteRaw(s, [&] {
      WriteRecord(*this, s, object);
      return 0;
    });
    return 0;
  }
  const WriterMark mark{s.walk.dataId, s.typeId, s.walk.charged};
  const int64_t end = Inner().TruncatableEnd();
  if (end >= 0) {
    try {
      WriteRecord(*this, s, object);
    } catch (const TStreamException&) {
      TakeBack(s, mark);
      s.failure = std::current_exception();
      throw;
    } catch (...) {
      TakeBack(s, mark);
      // A stream that holds part of the record can take nothing more after it.
      if (!Inner().Truncate(end)) s.failure = std::make_exception_ptr(TStreamWriteException());
      throw;
    }
    return 0;
  }
  if (!s.held) s.held = New<THeldRecord>();
  auto& held = static_cast<THeldRecord&>(*s.held);
  held.bytes.clear();
  held.start = Inner().Pos();
  Ref<TStream> wrapped = std::exchange(_stream, s.held);
  try {
    WriteRecord(*this, s, object);
  } catch (...) {
    _stream = std::move(wrapped);
    TakeBack(s, mark);
    throw;
  }
  _stream = std::move(wrapped);
  WriteRaw(s, [&] {
    return Inner().WriteBytes(held.bytes.data(), static_cast<int64_t>(held.bytes.size()));
  });
  // A record of many megabytes leaves no buffer of its size behind.
  if (held.bytes.capacity() > kHeldBytesKept) held.bytes = std::vector<uint8_t>();
  return 0;
}

Int TDataStream::WriteByte(Int n) {
  return WriteRaw(*_state, [&] { return Inner().WriteByte(n); });
}

Int TDataStream::WriteInt(Int n) {
  return WriteRaw(*_state, [&] { return Inner().WriteInt(n); });
}

Int TDataStream::WriteFloat(Float n) {
  return WriteRaw(*_state, [&] { return Inner().WriteFloat(n); });
}

int64_t TDataStream::Write(const void* buf, int64_t count) {
  return WriteRaw(*_state, [&] { return Inner().Write(buf, count); });
}

// A line taken short is a failure of the stream too, though it raises nothing.
Int TDataStream::WriteLine(const String& text) {
  const Int whole = WriteRaw(*_state, [&] { return Inner().WriteLine(text); });
  if (!whole && _state->walk.depth == 0)
    _state->failure = std::make_exception_ptr(TStreamWriteException());
  return whole;
}

Int TDataStream::Flush() {
  return WriteRaw(*_state, [&] { return Inner().Flush(); });
}

// Inside a record, the stream is not at a record boundary: nothing may cut it.
int64_t TDataStream::TruncatableEnd() {
  return _state->walk.depth > 0 ? -1 : Inner().TruncatableEnd();
}

bool TDataStream::Truncate(int64_t size) {
  return _state->walk.depth == 0 && Inner().Truncate(size);
}

ObjectRef ReadInNativeSteps(const PayloadSteps& steps, TDataStream& ds, PayloadSink* sink) {
  OpenPayload open;
  bool more = steps.Begin(ds, open, sink);
  while (more) more = steps.Next(ds, open, ds.ReadObject(), sink);
  return std::move(open.object);
}

void WriteInNativeSteps(const WritingSteps& steps, TDataStream& ds, const ObjectRef& object) {
  OpenWrite open(object, &steps);
  const ObjectRef* child = nullptr;
  bool more = steps.WriteBegin(ds, open, child);
  while (more) {
    ds.WriteObject(*child);
    more = steps.WriteNext(ds, open, child);
  }
}

const TDataStream::RecordPlace& TDataStream::LastErrorPlace() const noexcept {
  return _state->walk.errorPlace;
}

// Serializers receive a plain TStream, but object records need the maps and counters of a data
// stream, so another kind of stream is refused.
TDataStream& DataStreamToWrite(TStream& stream) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return *ds;
  throw DataStreamError(u"Unable to write object", Kind::kNoObjectRecords);
}

// ---------------------------------------------------------------------------------------------
// Reading: the record walk
// ---------------------------------------------------------------------------------------------

namespace {
// Reads a line's bytes into `text` up to byte 10 or 0 (13 is dropped), reading at most `limit`
// bytes; false when the limit came first. `cut(consumed)` must raise: it runs when the stream ends
// before the line does.
template <typename Cut>
bool ReadLineBytes(TStream& in, String& text, int64_t limit, Cut&& cut) {
  // The limit counts the ending bytes too. With a limit of 5, "abc" with 13 and 10 just fits;
  // "abcd" with the same ending uses up the limit before the 10 and gives false.
  for (int64_t consumed = 0; consumed < limit; ++consumed) {
    Int b = 0;
    if (in.ReadByteExact(b) != 1) cut(consumed);
    if (b == 10 || b == 0) return true;
    if (b != 13) text.push_back(static_cast<char16_t>(b));
  }
  return false;
}

// Copies the bit pattern instead of converting the number: the Int 0x3F800000 becomes 1.0, not
// about a billion.
Float FloatOfBits(Int value) {
  const auto bits = static_cast<uint32_t>(value);
  Float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
}  // namespace

ObjectRef TDataStream::ReadObject() {
  DataStreamState& s = *_state;
  return s.walk.Next(*this, Inner(), s.builder);
}

// The end of the stream is a normal result between top-level records; inside a record the read
// goes ahead and meets it there. The result separates the end from a null object, which gives true
// with `object` null.
bool TDataStream::ReadObjectOrEnd(ObjectRef& object) {
  if (_state->walk.depth == 0 && Eof()) {
    object = nullptr;
    return false;
  }
  object = ReadObject();
  return true;
}

RecordWalk::RecordWalk(const DataStreamLimits& limits) : _limits(limits) {
  // The table starts at a fixed length and not empty, so its length is not the number of objects
  // read. RaiseBadBackReference reports that length.
  datas.resize(kInitialObjectTable);
  idTypes.push_back(0);  // id 0 is never an object
}

// Returns a reference, so the case without an open record needs a static empty string to refer to.
const String& RecordWalk::OpenTag() const {
  static const String none;
  return openId > 0 ? tags[static_cast<size_t>(TypeIdOf(openId))] : none;
}

// An error a serializer raised without saying where gets the record's place. A DataStreamError
// without an offset or a tag gets the record's, in place, so that its text and its type stay as
// they were; an error of the program's own (any std::exception that is no Raised) passes as it
// is, its place noted for LastErrorPlace. Errors that name their place, the wrapped stream's
// exceptions and a failed allocation pass untouched.
void RecordWalk::RethrowInRecord(Int objectId) {
  const String& tag = tags[static_cast<size_t>(TypeIdOf(objectId))];
  const int64_t start = starts[static_cast<size_t>(depth - 1)];
  try {
    throw;
  } catch (DataStreamError& e) {
    if (e.Offset() < 0 || e.Tag().empty()) {
      e.Locate(e.Offset() >= 0 ? e.Offset() : start, e.Tag().empty() ? tag : e.Tag());
    }
    throw;
  } catch (const Raised&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    NoteErrorPlace(*this, start, tag);
    throw;
  }
}

Int RecordWalk::BeginObject(TStream& ds, Int kind, int64_t start) {
  if (dataId == std::numeric_limits<Int>::max()) RaiseTooManyObjects(ds);
  const Int n = ++dataId;
  const size_t table = ObjectTableLength(datas.size(), n);
  if (table != datas.size()) datas.resize(table);
  // One entry is added per object, so the index equals the id; the constructor's entry for id 0
  // makes the first object land at 1. kOpen shares the 16 bits with the type id.
  idTypes.push_back(static_cast<uint16_t>(kOpen | kind));
  // This list grows with the nesting and not with the number of objects, and siblings reuse a
  // slot. The depth does not yet include this record, so its slot is the one RethrowInRecord later
  // finds at depth - 1.
  if (starts.size() <= static_cast<size_t>(depth)) starts.resize(static_cast<size_t>(depth) + 1);
  starts[static_cast<size_t>(depth)] = start;
  ++objectsOfTypeId[static_cast<size_t>(kind)];
  return n;
}

void RecordWalk::RaiseTooDeep(int64_t start, Int levels) {
  throw DataStreamError(
      String(u"Object nesting deeper than ") + levels + u" levels" + AtOffsetValue(start),
      Kind::kTooDeep, start);
}

void RecordWalk::RaiseTooManyObjects(TStream& ds) {
  throw DataStreamError(u"Too many objects for one data stream" + AtOffset(ds),
                        Kind::kTooManyObjects, ds.Pos());
}

void RecordWalk::RaiseObjectOverReadBudget(Int kind, int64_t start) {
  RaiseOverReadBudget(ValueAt{String(u"Object record of type id ") + kind, start},
                      kReadCostPerObject, charged, _limits.readBudget);
}

void RecordWalk::RaiseBadBackReference(Int id, int64_t start) {
  throw DataStreamError(String(u"Back reference to object id ") + id + AtOffsetValue(start) +
                            u" lies outside the object table of " +
                            Decimal(static_cast<int64_t>(datas.size())) + u" entries",
                        Kind::kBadBackReference, start);
}

String RecordWalk::ReadTagLine(TStream& in, int64_t start) {
  String tag;
  // The callback raises when the stream ends, so false can mean only that the limit was reached.
  // It captures `tag` by reference and so reports the characters read up to then.
  const bool ended =
      ReadLineBytes(in, tag, _limits.maxTagLine, [&](int64_t) { RaiseTagLine(start, true, tag); });
  if (!ended) RaiseTagLine(start, false, tag);
  return tag;
}

void RecordWalk::RaiseTagLine(int64_t start, bool cut, const String& tag) {
  if (cut) {
    throw DataStreamError(String(u"DataType tag line") + AtOffsetValue(start) +
                              u" is cut short by the end of the stream",
                          Kind::kCutShort, start, tag);
  }
  throw DataStreamError(String(u"DataType tag line") + AtOffsetValue(start) + u" is longer than " +
                            _limits.maxTagLine + u" bytes",
                        Kind::kTagLineTooLong, start);
}

void RecordWalk::RaiseTagRefused(int64_t start, const String& tag, bool unknown) {
  if (unknown) {
    throw DataStreamError(u"Unrecognized DataType: " + tag, Kind::kUnrecognizedType, start, tag);
  }
  throw DataStreamError(
      u"DataType " + tag + AtOffsetValue(start) + u" is not one this stream accepts",
      Kind::kTypeRefused, start, tag);
}

namespace {
String ChildName(const ExpectedChild& want) { return ElementName(*want.field, want.index); }
}  // namespace

void RecordWalk::RaiseNullChild(const ExpectedChild& want, int64_t start, RecordHead::Finds finds) {
  // This text stays for kObject; the other cases tell which kind of back reference led to Null.
  // The error carries the tag of the open record, since the field belongs to the parent.
  String how = u"is Null";
  switch (finds) {
    case RecordHead::Finds::kIdZero:
      how = u"is a back reference to id 0, which reads as Null";
      break;
    case RecordHead::Finds::kNotYet:
      how = u"is a back reference to an id not yet read, which reads as Null";
      break;
    case RecordHead::Finds::kStillOpen:
      how = u"is a back reference that closes a cycle, which reads as Null";
      break;
    case RecordHead::Finds::kObject:
      break;
  }
  throw DataStreamError(
      ChildName(want) + AtOffsetValue(start) + u" " + how + u", which the field does not take",
      Kind::kBadValue, start, OpenTag());
}

void RecordWalk::RaiseWrongChild(const ExpectedChild& want, int64_t start, const String& tag) {
  throw DataStreamError(
      ChildName(want) + AtOffsetValue(start) + u" is of type " + tag + u", not " + want.tag,
      Kind::kBadValue, start, OpenTag());
}

bool TagTakenAs(const String& tag, const char16_t* want, bool unknownPasses) {
  if (tag == want) return true;
  const Ref<TDataType> type = FindReadingType(tag);
  if (!type) return unknownPasses;
  const auto* described = FastCast<TDescribedType>(type.get());
  return described && described->IsOrDerivesFrom(String(want));
}

void RecordWalk::CheckChildTag(const ExpectedChild& want, Int kind, int64_t start) {
  const String& tag = tags[static_cast<size_t>(kind)];
  if (!TagTakenAs(tag, want.tag, listsUnknownTypes)) RaiseWrongChild(want, start, tag);
  matchedTag[static_cast<size_t>(kind)] = want.tag;
}

void RecordWalk::RaiseCutShort(TStream& ds, const char16_t* what, int64_t got, bool inPayload) {
  // The position is already past the bytes that did arrive, so stepping back over them finds where
  // the value began: an Int at offset 20 with 2 bytes present leaves position 22 and is reported
  // at 20.
  const int64_t start = OffsetBack(ds, got);
  String text = what + AtOffsetValue(start);
  String tag;
  if (openId > 0) {
    tag = tags[static_cast<size_t>(TypeIdOf(openId))];
    // Reads that were given a name pass false and are described by that name; the general reads
    // add the object's number and tag.
    if (inPayload) text += u" in the payload of object #" + Decimal(openId) + u" (" + tag + u")";
  }
  throw DataStreamError(text + u" is cut short by the end of the stream", Kind::kCutShort, start,
                        tag);
}

// ---------------------------------------------------------------------------------------------
// Reading: the values of a payload
// ---------------------------------------------------------------------------------------------

namespace {
Int ReadIntAs(TDataStream& ds, TStream& in, RecordWalk& walk, const char16_t* what,
              bool inPayload) {
  Int value = 0;
  const int got = in.ReadIntExact(value);
  // Outside a record a short read is not an error here, and the caller gets whatever ReadIntExact
  // left in `value`.
  if (got != 4 && walk.depth > 0) walk.RaiseCutShort(ds, what, got, inPayload);
  return value;
}
}  // namespace

Int TDataStream::ReadByte() {
  Int value = 0;
  // A byte that is missing consumed nothing, so the error is placed at the current position.
  if (Inner().ReadByteExact(value) != 1 && _state->walk.depth > 0) {
    _state->walk.RaiseCutShort(*this, u"Byte", 0, true);
  }
  return value;
}

Int TDataStream::ReadInt() { return ReadIntAs(*this, Inner(), _state->walk, u"Int", true); }

Int TDataStream::ReadInt(const char16_t* what) {
  return ReadIntAs(*this, Inner(), _state->walk, what, false);
}

Float TDataStream::ReadFloat() {
  return FloatOfBits(ReadIntAs(*this, Inner(), _state->walk, u"Float", true));
}

Float TDataStream::ReadFloat(const char16_t* what) {
  return FloatOfBits(ReadIntAs(*this, Inner(), _state->walk, what, false));
}

int64_t TDataStream::ReadBytes(void* buf, int64_t count) {
  const int64_t got = Inner().ReadBytes(buf, count);
  if (got < count && _state->walk.depth > 0) {
    const String what = u"Run of " + Decimal(count) + u" bytes";
    _state->walk.RaiseCutShort(*this, what.c_str(), got, true);
  }
  return got;
}

String TDataStream::ReadLine() {
  // At top level the wrapped stream's own rule for lines applies. Inside a record the line has no
  // length limit, but it must end before the stream does.
  if (_state->walk.depth == 0) return Inner().ReadLine();
  String text;
  ReadLineBytes(Inner(), text, std::numeric_limits<int64_t>::max(), [&](int64_t consumed) {
    _state->walk.RaiseCutShort(*this, u"Line", consumed, true);
  });
  return text;
}

bool TDataStream::ReadLineUpTo(String& text, int64_t maxBytes) {
  if (_state->walk.depth == 0) return TStream::ReadLineUpTo(text, maxBytes);
  // ReadLineBytes appends, so text from an earlier call has to go first. After false, the rest of
  // the long line is still in the stream.
  text.clear();
  return ReadLineBytes(Inner(), text, maxBytes, [&](int64_t consumed) {
    _state->walk.RaiseCutShort(*this, u"Line", consumed, true);
  });
}

// ---------------------------------------------------------------------------------------------
// Reading: the checked reads of serializers
// ---------------------------------------------------------------------------------------------

Int TDataStream::ReadSize(const char16_t* what) {
  const Int size = ReadInt(what);
  // The size was just read, so it began 4 bytes before the current position.
  if (size < 0) RaiseBadValue(ValueBack(4, what + (u" " + Decimal(size))), u"is negative");
  return size;
}

bool TDataStream::ClaimBlock(int64_t bytes, int64_t memory, DescribeValue<> describe) {
  const int64_t left = BytesLeft(bytes);
  ChargeRead(memory, describe);
  if (left < 0) return false;
  if (bytes > left) RaiseBlockCut(describe(), bytes, left);
  return true;
}

void TDataStream::ReadBlock(void* buf, int64_t bytes, DescribeValue<int64_t> describe) {
  // A count of zero does not touch `buf`, so an empty block needs no buffer.
  const int64_t got = bytes > 0 ? Inner().ReadBytes(buf, bytes) : 0;
  if (got < bytes) RaiseBlockCut(describe(got), bytes, got);
}

std::vector<uint8_t> TDataStream::ReadGrowingBlock(int64_t bytes, DescribeValue<int64_t> describe) {
  constexpr int64_t kFirstPiece = int64_t{64} << 10;
  std::vector<uint8_t> block;
  int64_t done = 0;
  while (done < bytes) {
    // Memory grows with the data that has really arrived, so a false size on a stream of unknown
    // length cannot force one huge allocation. A block of 200 KiB is read up to 64, then 128, then
    // 200 KiB.
    const int64_t next = std::min(bytes, std::max(kFirstPiece, 2 * done));
    block.resize(static_cast<size_t>(next));
    done += Inner().ReadBytes(block.data() + done, next - done);
    if (done < next) RaiseBlockCut(describe(done), bytes, done);
  }
  return block;
}

int64_t TDataStream::BytesLeft(int64_t wanted) {
  const int64_t pos = Pos();
  if (pos < 0) return -1;
  int64_t& known = _state->walk.knownSize;
  // The size is asked for again only when the remembered one is missing or too small, as the
  // stream may have grown. With 100 remembered, position 90 and 20 wanted, 10 is not enough, so
  // Size is called.
  if (known < 0 || known - pos < wanted) known = Size();
  if (known < 0) return -1;
  // A position beyond the end counts as nothing left, keeping -1 free to mean unknown.
  return known > pos ? known - pos : 0;
}

bool TDataStream::TryChargeRead(int64_t bytes) noexcept { return _state->walk.TryCharge(bytes); }

void TDataStream::ChargeRead(int64_t bytes, DescribeValue<> describe) {
  // `describe` is called on failure only, so a read within budget does not pay for building the
  // message.
  if (!_state->walk.TryCharge(bytes)) {
    RaiseOverReadBudget(describe(), bytes, _state->walk.charged, _state->limits.readBudget);
  }
}

ValueAt TDataStream::ValueBack(int64_t back, String text) {
  return {std::move(text), OffsetBack(*this, back)};
}

void TDataStream::RaiseBadValue(const ValueAt& subject, const String& problem) {
  throw PayloadError(subject, problem, Kind::kBadValue, _state->walk.OpenTag());
}

// `left` counts from the start of the block: ClaimBlock passes what it found before reading, the
// read functions what had arrived when the data ran out.
void TDataStream::RaiseBlockCut(const ValueAt& subject, int64_t bytes, int64_t left) {
  throw PayloadError(subject,
                     u"needs " + Decimal(bytes) + u" bytes, but only " + Decimal(left) +
                         u" are left in the stream",
                     Kind::kCutShort, _state->walk.OpenTag());
}

void TDataStream::RaiseBlockOverLimit(const ValueAt& subject, int64_t bytes) {
  throw PayloadError(subject,
                     u"needs " + Decimal(bytes) + u" bytes, more than the limit of " +
                         Decimal(_state->limits.maxUnsizedBlock) + u" for a stream of unknown size",
                     Kind::kTooLarge, _state->walk.OpenTag());
}

PayloadError::PayloadError(const ValueAt& subject, const String& problem, Kind kind, String tag)
    : DataStreamError(subject.text + AtOffsetValue(subject.offset) + u" " + problem, kind,
                      subject.offset, std::move(tag)) {}

TDataStream& DataStreamOf(TStream& stream) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return *ds;
  throw DataStreamError(u"Unable to read object", Kind::kNoObjectRecords);
}

std::vector<TDataStream::TypeCount> TDataStream::ObjectsReadByType() const {
  const RecordWalk& walk = _state->walk;
  std::vector<TypeCount> counts;
  // Starts above the ids that mark null records and back references. The counts rise in
  // BeginObject, so a record whose payload failed later is included.
  for (size_t id = kFirstTypeId; id <= kMaxTypeId; ++id) {
    if (walk.typeKnown[id] && walk.objectsOfTypeId[id] > 0) {
      counts.push_back({walk.tags[id], walk.objectsOfTypeId[id]});
    }
  }
  return counts;
}

void RaiseOverReadBudget(const ValueAt& what, int64_t bytes, int64_t used, int64_t budget) {
  // Held at zero so that the message shows no negative amount: a budget of 100 with 130 used
  // leaves 0.
  const int64_t left = budget > used ? budget - used : 0;
  throw DataStreamError(what.text + AtOffsetValue(what.offset) + u" needs " + Decimal(bytes) +
                            u" bytes of memory, but only " + Decimal(left) +
                            u" are left of the read budget of " + Decimal(budget),
                        Kind::kOverReadBudget, what.offset);
}

}  // namespace bp
