#include "datastream/data_stream.h"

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

#include "datastream/error_text.h"
#include "datastream/record_walk.h"
#include "platform/bank.h"
#include "platform/raise.h"

namespace bp {

using Kind = DataStreamError::Kind;

namespace {

// Counts one level of records whose payload is in progress, for the nesting limit, and keeps the
// reader's note of the innermost such record; both come back when the payload ends or raises.
class RecordGuard {
 public:
  RecordGuard(Int& depth, Int& openId, Int& openTypeId, Int id, Int typeId)
      : _depth(depth),
        _openId(openId),
        _openTypeId(openTypeId),
        _outerId(openId),
        _outerTypeId(openTypeId) {
    ++_depth;
    _openId = id;
    _openTypeId = typeId;
  }
  ~RecordGuard() {
    --_depth;
    _openId = _outerId;
    _openTypeId = _outerTypeId;
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

 private:
  Int& _depth;
  Int& _openId;
  Int& _openTypeId;
  Int _outerId, _outerTypeId;
};

// A record offset not yet asked of the stream (-1 is the answer of a stream without position).
constexpr int64_t kNotAsked = -2;

// The C++ type of `object` as its programmer wrote it ("bp::TBank").
String TypeName(const Object& object) {
  const char* mangled = typeid(object).name();
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  String text = Ascii(status == 0 && name ? name : mangled);
  std::free(name);
  return text;
}

}  // namespace

String Decimal(int64_t value) { return Ascii(std::to_string(value)); }

String AtOffsetValue(int64_t offset) {
  return offset >= 0 ? u" at offset " + Decimal(offset) : String(u" at an unknown offset");
}

int64_t OffsetBack(TStream& stream, int64_t back) {
  const int64_t pos = stream.Pos();
  return pos >= back ? pos - back : -1;
}

String AtOffset(TStream& stream, int64_t back) { return AtOffsetValue(OffsetBack(stream, back)); }

DataStreamLimits& DataStreamLimits::Defaults() {
  static DataStreamLimits defaults;
  return defaults;
}

DataStreamLimits DataStreamLimits::AcceptingOnly(std::vector<String> tags) const {
  DataStreamLimits limits = *this;
  std::sort(tags.begin(), tags.end());
  limits.acceptTag = [tags = std::move(tags)](const String& tag) {
    return std::binary_search(tags.begin(), tags.end(), tag);
  };
  return limits;
}

TDataStream::TDataStream(DataStreamLimits limits)
    : _limits(std::move(limits)), _datas(kInitialObjectTable), _types(kTypeTableLength) {}

Ref<TDataStream> TDataStream::WithStream(Ref<TStream> stream) {
  return WithStream(std::move(stream), DataStreamLimits::Defaults());
}

Ref<TDataStream> TDataStream::WithStream(Ref<TStream> stream, DataStreamLimits limits) {
  auto ds = New<TDataStream>(std::move(limits));
  ds->SetStream(std::move(stream));
  return ds;
}

Ref<TDataStream> WalkingStream(Ref<TStream> stream, DataStreamLimits limits,
                               RecordHandler& handler) {
  auto ds = TDataStream::WithStream(std::move(stream), std::move(limits));
  ds->_handler = &handler;
  return ds;
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

// One search of the object map tells the three kinds of record apart. An object written before
// is found by its address alone, without being read; only an object that is not in the map yet
// is looked at, by BeginRecord, which enters it when it begins a new record.
Int TDataStream::WriteObject(const ObjectRef& object) {
  Ref<TDataType> type;  // the object's serializer, once BeginRecord has begun its record
  Int id = 0;
  if (_dataMap.FindOrInsertInt(object, id, [&] { return BeginRecord(object, type); })) {
    // Written before: a back reference.
    TStreamWrapper::WriteByte(kRecordBackReference);
    TStreamWrapper::WriteInt(id);
    return 0;
  }
  if (!type) {
    // Null, or not a data object: a null record.
    TStreamWrapper::WriteByte(kRecordNull);
    return 0;
  }
  // A new record: its kind byte and any tag line are out, the payload follows.
  ++_depth;
  try {
    type->WriteObject(object, *this);
  } catch (...) {
    --_depth;
    throw;
  }
  --_depth;
  return 0;
}

// The start of a new record for an object that is not in the object map: nothing for Null or an
// object that is not a data object (it gets a null record). Otherwise everything that can refuse
// the object is checked before its first byte goes out, the serializer's own CheckWritable
// included; then the kind byte (and, on first use, the tag line). Returns the new object id,
// under which the caller enters the object.
std::optional<Int> TDataStream::BeginRecord(const ObjectRef& object, Ref<TDataType>& type) {
  TData* data = object ? object->AsData() : nullptr;
  if (!data) return std::nullopt;
  if (_depth >= _limits.maxDepth) {
    throw DataStreamError(String(u"Object nesting deeper than ") + _limits.maxDepth +
                              u" levels while writing" + AtOffset(*this),
                          Kind::kTooDeep, Pos());
  }
  if (_dataId == std::numeric_limits<Int>::max()) {
    throw DataStreamError(u"Too many objects for one data stream", Kind::kTooManyObjects);
  }
  type = data->DataType();
  if (!type) {
    throw DataStreamError(
        u"No DataType to write " + TypeName(*data) + u" (" + data->ToString() + u")",
        Kind::kNotWritable);
  }
  type->CheckWritable(object);
  // What a reader with the same limits will build is counted as it will be, so that the writer
  // refuses a graph that the reader's budget would.
  if (!TryChargeRead(kReadCostPerObject)) {
    RaiseOverReadBudget({u"Object record of " + type->Tag() + u" while writing", Pos()},
                        kReadCostPerObject, _readCharged, _limits.readBudget);
  }
  try {
    WriteTypeId(*type);
  } catch (...) {
    _readCharged -= kReadCostPerObject;
    throw;
  }
  return ++_dataId;
}

TDataStream& DataStreamToWrite(TStream& stream) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return *ds;
  throw DataStreamError(u"Unable to write object", Kind::kNoObjectRecords);
}

Int TDataStream::WriteTypeId(TDataType& type) {
  if (&type == _lastType) {  // serializers live for good, so the address stays theirs
    TStreamWrapper::WriteByte(_lastTypeId);
    return _lastTypeId;
  }
  const String tag = type.Tag();
  bool firstUse = false;
  Int id = 0;
  _typeMap.FindOrInsertInt(TString::Create(tag), id, [&] {
    if (_typeId >= kMaxTypeId) {
      throw DataStreamError(u"Too many DataTypes", Kind::kTooManyTypes, -1, tag);
    }
    // The line with its 13, 10 must fit what a reader with the same limits accepts.
    if (static_cast<int64_t>(tag.size()) + 2 > _limits.maxTagLine) {
      throw DataStreamError(String(u"DataType tag of ") + static_cast<Int>(tag.size()) +
                                u" characters is longer than the " + (_limits.maxTagLine - 2) +
                                u" that a reader accepts",
                            Kind::kNotWritable, -1, tag);
    }
    firstUse = true;
    return ++_typeId;
  });
  TStreamWrapper::WriteByte(id);
  // A short tag line would leave a stream whose later records cannot be read.
  if (firstUse && !WriteLine(tag)) throw TStreamWriteException();
  _lastType = &type;
  _lastTypeId = id;
  return id;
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
  for (int64_t consumed = 0; consumed < limit; ++consumed) {
    Int b = 0;
    if (in.ReadByteExact(b) != 1) cut(consumed);
    if (b == 10 || b == 0) return true;
    if (b != 13) text.push_back(static_cast<char16_t>(b));
  }
  return false;
}

Float FloatOfBits(Int value) {
  const auto bits = static_cast<uint32_t>(value);
  Float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
}  // namespace

// Every record nested in a payload costs one frame of this function and one of its serializer's
// ReadObject, so the checks' messages are built in cold helpers of their own (and the walk's other
// handler is called from one): the strings of a message never take stack in the recursion.
ObjectRef TDataStream::ReadObject() {
  Int kind = 0;
  if (Inner().ReadByteExact(kind) != 1) {
    if (_depth == 0) return nullptr;  // a clean end between top-level records
    RaiseCutShort(u"Record", 0, true);
  }
  // Where the record starts: asked of the stream at once only for the walk's other handler,
  // otherwise only for a message.
  const int64_t offset = _handler ? OffsetBack(*this, 1) : kNotAsked;
  // Asked for an object record, for the place of an error its serializer raises.
  if (kind == kRecordNull) {
    if (_handler) WalkNullRecord(offset);
    return nullptr;
  }
  if (kind == kRecordBackReference) return ReadBackReference(offset);

  const int64_t start = offset != kNotAsked ? offset : OffsetBack(*this, 1);
  if (_depth >= _limits.maxDepth) RaiseTooDeep(start);
  if (!TryChargeRead(kReadCostPerObject)) RaiseObjectOverReadBudget(kind, start);
  const bool tagLine = !_typeKnown[static_cast<size_t>(kind)];
  if (tagLine) ReadTypeId(kind);
  if (_dataId == std::numeric_limits<Int>::max()) RaiseTooManyObjects();
  ++_dataId;
  const size_t table = ObjectTableLength(_datas.size(), _dataId);
  if (table != _datas.size()) GrowObjectTable(table);
  const Int n = _dataId;
  ++_objectsOfTypeId[static_cast<size_t>(kind)];

  RecordGuard record(_depth, _openId, _openTypeId, n, kind);
  if (_depth > _deepest) _deepest = _depth;
  if (_handler) {
    WalkObjectRecord(offset, kind, n, tagLine);
    return nullptr;
  }
  TDataType& type = *_types[static_cast<size_t>(kind)];
  ObjectRef object;
  try {
    object = type.ReadObject(*this);
    _datas[static_cast<size_t>(n)] = object;
    type.ReadCyclicObject(object, *this);
  } catch (...) {
    RethrowInRecord(start, kind);
  }
  return object;
}

// An error a serializer raised without saying where (a program's DataStreamError without an
// offset, or any std::exception) gets the record's offset and tag, its text kept. Errors that
// already name their place, the wrapped stream's exceptions and a failed allocation pass as they
// are.
void TDataStream::RethrowInRecord(int64_t start, Int kind) {
  const String& tag = _tags[static_cast<size_t>(kind)];
  try {
    throw;
  } catch (const DataStreamError& e) {
    if (e.Offset() >= 0 && !e.Tag().empty()) throw;
    throw DataStreamError(e.Text(), e.GetKind(), e.Offset() >= 0 ? e.Offset() : start,
                          e.Tag().empty() ? tag : e.Tag());
  } catch (const Raised&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw DataStreamError(FromUtf8(e.what()), Kind::kOther, start, tag);
  }
}

bool TDataStream::ReadObjectOrEnd(ObjectRef& object) {
  if (_depth == 0 && Eof()) {
    object = nullptr;
    return false;
  }
  object = ReadObject();
  return true;
}

int64_t TDataStream::RecordStart(int64_t offset) {
  return offset != kNotAsked ? offset : OffsetBack(*this, 1);
}

void TDataStream::RaiseTooDeep(int64_t offset) {
  const int64_t start = RecordStart(offset);
  throw DataStreamError(
      String(u"Object nesting deeper than ") + _limits.maxDepth + u" levels" + AtOffsetValue(start),
      Kind::kTooDeep, start);
}

void TDataStream::RaiseTooManyObjects() {
  throw DataStreamError(u"Too many objects for one data stream" + AtOffset(*this),
                        Kind::kTooManyObjects, Pos());
}

void TDataStream::RaiseObjectOverReadBudget(Int kind, int64_t offset) {
  RaiseOverReadBudget(ValueAt{String(u"Object record of type id ") + kind, RecordStart(offset)},
                      kReadCostPerObject, _readCharged, _limits.readBudget);
}

void TDataStream::GrowObjectTable(size_t length) { _datas.resize(length); }

void TDataStream::WalkNullRecord(int64_t offset) {
  _handler->NullRecord({offset, kRecordNull, _depth});
}

void TDataStream::WalkObjectRecord(int64_t offset, Int kind, Int objectId, bool tagLine) {
  const RecordHead head{
      offset, kind, _depth - 1, objectId, 0, tagLine, &_tags[static_cast<size_t>(kind)]};
  _handler->ObjectRecord(head, *this);
}

ObjectRef TDataStream::ReadBackReference(int64_t offset) {
  Int id = 0;
  const int got = Inner().ReadIntExact(id);
  if (got != 4) RaiseCutShort(u"Back reference id", got, false);
  if (!InObjectTable(id, _datas.size())) {
    const int64_t start = offset != kNotAsked ? offset : OffsetBack(*this, 5);
    throw DataStreamError(String(u"Back reference to object id ") + id + AtOffsetValue(start) +
                              u" lies outside the object table of " +
                              Decimal(static_cast<int64_t>(_datas.size())) + u" entries",
                          Kind::kBadBackReference, start);
  }
  if (_handler) _handler->BackReference({offset, kRecordBackReference, _depth, 0, id});
  return _datas[static_cast<size_t>(id)];
}

// The tag line of a type id's first use, checked in this order: its length, its end, the stream's
// accepted tags, a serializer (or the walk's handler) that knows it.
void TDataStream::ReadTypeId(Int typeId) {
  const int64_t start = OffsetBack(*this, 0);
  String tag;
  const bool ended = ReadLineBytes(Inner(), tag, _limits.maxTagLine, [&](int64_t) {
    throw DataStreamError(String(u"DataType tag line") + AtOffsetValue(start) +
                              u" is cut short by the end of the stream",
                          Kind::kCutShort, start, tag);
  });
  if (!ended) {
    throw DataStreamError(String(u"DataType tag line") + AtOffsetValue(start) +
                              u" is longer than " + _limits.maxTagLine + u" bytes",
                          Kind::kTagLineTooLong, start);
  }
  if (_limits.acceptTag && !_limits.acceptTag(tag)) {
    throw DataStreamError(
        u"DataType " + tag + AtOffsetValue(start) + u" is not one this stream accepts",
        Kind::kTypeRefused, start, tag);
  }
  const size_t slot = static_cast<size_t>(typeId);
  if (!_handler) _types[slot] = FindDataType(tag);
  if (_handler ? !_handler->KnowsTag(tag) : !_types[slot]) {
    throw DataStreamError(u"Unrecognized DataType: " + tag, Kind::kUnrecognizedType, start, tag);
  }
  _tags[slot] = std::move(tag);
  _typeKnown[slot] = true;
}

// ---------------------------------------------------------------------------------------------
// Reading: the values of a payload
// ---------------------------------------------------------------------------------------------

void TDataStream::RaiseCutShort(const char16_t* what, int64_t got, bool inPayload) {
  const int64_t start = OffsetBack(*this, got);
  String text = what + AtOffsetValue(start);
  String tag;
  if (_openId > 0) {
    tag = _tags[static_cast<size_t>(_openTypeId)];
    if (inPayload) text += u" in the payload of object #" + Decimal(_openId) + u" (" + tag + u")";
  }
  throw DataStreamError(text + u" is cut short by the end of the stream", Kind::kCutShort, start,
                        tag);
}

Int TDataStream::ReadByte() {
  Int value = 0;
  if (Inner().ReadByteExact(value) != 1 && _depth > 0) RaiseCutShort(u"Byte", 0, true);
  return value;
}

Int TDataStream::ReadIntAs(const char16_t* what, bool inPayload) {
  Int value = 0;
  const int got = Inner().ReadIntExact(value);
  if (got != 4 && _depth > 0) RaiseCutShort(what, got, inPayload);
  return value;
}

Int TDataStream::ReadInt() { return ReadIntAs(u"Int", true); }

Int TDataStream::ReadInt(const char16_t* what) { return ReadIntAs(what, false); }

Float TDataStream::ReadFloat() { return FloatOfBits(ReadIntAs(u"Float", true)); }

Float TDataStream::ReadFloat(const char16_t* what) { return FloatOfBits(ReadIntAs(what, false)); }

int64_t TDataStream::ReadBytes(void* buf, int64_t count) {
  const int64_t got = Inner().ReadBytes(buf, count);
  if (got < count && _depth > 0) {
    const String what = u"Run of " + Decimal(count) + u" bytes";
    RaiseCutShort(what.c_str(), got, true);
  }
  return got;
}

String TDataStream::ReadLine() {
  if (_depth == 0) return Inner().ReadLine();
  String text;
  ReadLineBytes(Inner(), text, std::numeric_limits<int64_t>::max(),
                [&](int64_t consumed) { RaiseCutShort(u"Line", consumed, true); });
  return text;
}

bool TDataStream::ReadLineUpTo(String& text, int64_t maxBytes) {
  if (_depth == 0) return TStream::ReadLineUpTo(text, maxBytes);
  text.clear();
  return ReadLineBytes(Inner(), text, maxBytes,
                       [&](int64_t consumed) { RaiseCutShort(u"Line", consumed, true); });
}

const String& TDataStream::OpenTag() const {
  static const String none;
  return _openId > 0 ? _tags[static_cast<size_t>(_openTypeId)] : none;
}

Int TDataStream::ReadSize(const char16_t* what) {
  const Int size = ReadIntAs(what, false);
  if (size < 0) RaiseBadValue(ValueBack(4, what + (u" " + Decimal(size))), u"is negative");
  return size;
}

ValueAt TDataStream::ValueBack(int64_t back, String text) {
  return {std::move(text), OffsetBack(*this, back)};
}

void TDataStream::RaiseBadValue(const ValueAt& subject, const String& problem) {
  throw PayloadError(subject, problem, Kind::kBadValue, OpenTag());
}

void TDataStream::RaiseBlockCut(const ValueAt& subject, int64_t bytes, int64_t left) {
  throw PayloadError(subject,
                     u"needs " + Decimal(bytes) + u" bytes, but only " + Decimal(left) +
                         u" are left in the stream",
                     Kind::kCutShort, OpenTag());
}

void TDataStream::RaiseBlockOverLimit(const ValueAt& subject, int64_t bytes) {
  throw PayloadError(subject,
                     u"needs " + Decimal(bytes) + u" bytes, more than the limit of " +
                         Decimal(_limits.maxUnsizedBlock) + u" for a stream of unknown size",
                     Kind::kTooLarge, OpenTag());
}

PayloadError::PayloadError(const ValueAt& subject, const String& problem, Kind kind, String tag)
    : DataStreamError(subject.text + AtOffsetValue(subject.offset) + u" " + problem, kind,
                      subject.offset, std::move(tag)) {}

TDataStream& DataStreamOf(TStream& stream) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return *ds;
  throw DataStreamError(u"Unable to read object", Kind::kNoObjectRecords);
}

std::vector<TDataStream::TypeCount> TDataStream::ObjectsReadByType() const {
  std::vector<TypeCount> counts;
  for (size_t id = kFirstTypeId; id <= kMaxTypeId; ++id) {
    if (_typeKnown[id] && _objectsOfTypeId[id] > 0) {
      counts.push_back({_tags[id], _objectsOfTypeId[id]});
    }
  }
  return counts;
}

void RaiseOverReadBudget(const ValueAt& what, int64_t bytes, int64_t used, int64_t budget) {
  const int64_t left = budget > used ? budget - used : 0;
  throw DataStreamError(what.text + AtOffsetValue(what.offset) + u" needs " + Decimal(bytes) +
                            u" bytes of memory, but only " + Decimal(left) +
                            u" are left of the read budget of " + Decimal(budget),
                        Kind::kOverReadBudget, what.offset);
}

int64_t TDataStream::BytesLeft(int64_t wanted) {
  const int64_t pos = Pos();
  if (pos < 0) return -1;
  if (_knownSize < 0 || _knownSize - pos < wanted) _knownSize = Size();
  if (_knownSize < 0) return -1;
  return _knownSize > pos ? _knownSize - pos : 0;
}

}  // namespace bp
