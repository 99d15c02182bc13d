#include "datastream/data_stream.h"

#include <limits>
#include <optional>
#include <string>

#include "platform/bank.h"
#include "platform/raise.h"

namespace bp {

namespace {

// Counts one level of records whose payload is in progress, for the nesting limit.
class DepthGuard {
 public:
  explicit DepthGuard(Int& depth) : _depth(depth) { ++_depth; }
  ~DepthGuard() { --_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Int& _depth;
};

}  // namespace

String Decimal(int64_t value) { return Ascii(std::to_string(value)); }

String AtOffsetValue(int64_t offset) {
  return offset >= 0 ? u" at offset " + Decimal(offset) : String(u" at an unknown offset");
}

String AtOffset(TStream& stream, int64_t back) {
  const int64_t pos = stream.Pos();
  return AtOffsetValue(pos >= back ? pos - back : -1);
}

DataStreamLimits& DataStreamLimits::Defaults() {
  static DataStreamLimits defaults;
  return defaults;
}

TDataStream::TDataStream()
    : limits(DataStreamLimits::Defaults()), _datas(kInitialObjectTable), _types(kTypeTableLength) {}

Ref<TDataStream> TDataStream::WithStream(Ref<TStream> stream) {
  auto ds = New<TDataStream>();
  ds->SetStream(std::move(stream));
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
    WriteByte(kRecordBackReference);
    WriteInt(id);
    return 0;
  }
  if (!type) {
    // Null, or not a data object: a null record.
    WriteByte(kRecordNull);
    return 0;
  }
  // A new record: its kind byte and any tag line are out, the payload follows.
  DepthGuard level(_depth);
  type->WriteObject(object, *this);
  return 0;
}

// The start of a new record for an object that is not in the object map: nothing for Null or an
// object that is not a data object (it gets a null record). Otherwise everything that can refuse
// the object is checked before its first byte goes out; then the kind byte (and, on first use,
// the tag line). Returns the new object id, under which the caller enters the object.
std::optional<Int> TDataStream::BeginRecord(const ObjectRef& object, Ref<TDataType>& type) {
  TData* data = object ? object->AsData() : nullptr;
  if (!data) return std::nullopt;
  if (_depth >= limits.maxDepth) {
    throw DataStreamError(String(u"Object nesting deeper than ") + limits.maxDepth +
                          u" levels while writing" + AtOffset(*this));
  }
  if (_dataId == std::numeric_limits<Int>::max()) {
    throw DataStreamError(u"Too many objects for one data stream");
  }
  type = data->DataType();
  if (!type) throw DataStreamError(u"No DataType to write " + data->ToString());
  WriteTypeId(*type);
  return ++_dataId;
}

Int TDataStream::WriteTypeId(TDataType& type) {
  if (&type == _lastType) {  // serializers live for good, so the address stays theirs
    WriteByte(_lastTypeId);
    return _lastTypeId;
  }
  const String tag = type.Tag();
  bool firstUse = false;
  Int id = 0;
  _typeMap.FindOrInsertInt(TString::Create(tag), id, [&] {
    if (_typeId >= kMaxTypeId) throw DataStreamError(u"Too many DataTypes");
    // The line with its 13, 10 must fit what a reader with the same limits accepts.
    if (static_cast<int64_t>(tag.size()) + 2 > limits.maxTagLine) {
      throw DataStreamError(String(u"DataType tag of ") + static_cast<Int>(tag.size()) +
                            u" characters is longer than the " + (limits.maxTagLine - 2) +
                            u" that a reader accepts");
    }
    firstUse = true;
    return ++_typeId;
  });
  WriteByte(id);
  // A short tag line would leave a stream whose later records cannot be read.
  if (firstUse && !WriteLine(tag)) throw TStreamWriteException();
  _lastType = &type;
  _lastTypeId = id;
  return id;
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

ObjectRef TDataStream::ReadObject() {
  const Int kind = ReadByte();
  if (kind == kRecordNull) return nullptr;
  if (kind == kRecordBackReference) {
    const Int id = ReadInt();
    if (!InObjectTable(id, _datas.size())) {
      throw DataStreamError(String(u"Back reference to object id ") + id + AtOffset(*this, 5) +
                            u" lies outside the object table of " +
                            Decimal(static_cast<int64_t>(_datas.size())) + u" entries");
    }
    return _datas[static_cast<size_t>(id)];
  }
  if (_depth >= limits.maxDepth) {
    throw DataStreamError(String(u"Object nesting deeper than ") + limits.maxDepth + u" levels" +
                          AtOffset(*this, 1));
  }
  ChargeRead(kReadCostPerObject,
             [&] { return String(u"Object record of type id ") + kind + AtOffset(*this, 1); });
  Ref<TDataType> type = ReadTypeId(kind);
  if (_dataId == std::numeric_limits<Int>::max()) {
    throw DataStreamError(u"Too many objects for one data stream" + AtOffset(*this));
  }
  ++_dataId;
  const size_t table = ObjectTableLength(_datas.size(), _dataId);
  if (table != _datas.size()) _datas.resize(table);
  const Int n = _dataId;
  ObjectRef object;
  ++_objectsOfTypeId[static_cast<size_t>(kind)];
  {
    DepthGuard level(_depth);
    if (_depth > _deepest) _deepest = _depth;
    object = type->ReadObject(*this);
  }
  _datas[static_cast<size_t>(n)] = object;
  type->ReadCyclicObject(object, *this);
  return object;
}

Ref<TDataType> TDataStream::ReadTypeId(Int typeId) {
  Ref<TDataType>& slot = _types[static_cast<size_t>(typeId)];
  if (slot) return slot;
  const int64_t pos = Pos();
  String tag;
  if (!ReadLineUpTo(tag, limits.maxTagLine)) {
    throw DataStreamError(String(u"DataType tag line") + AtOffsetValue(pos) + u" is longer than " +
                          limits.maxTagLine + u" bytes");
  }
  Ref<TDataType> type = FindDataType(tag);
  if (!type) throw DataStreamError(u"Unrecognized DataType: " + tag);
  slot = type;
  return type;
}

std::vector<TDataStream::TypeCount> TDataStream::ObjectsReadByType() const {
  std::vector<TypeCount> counts;
  for (size_t id = kFirstTypeId; id <= kMaxTypeId; ++id) {
    if (_types[id] && _objectsOfTypeId[id] > 0) {
      counts.push_back({_types[id]->Tag(), _objectsOfTypeId[id]});
    }
  }
  return counts;
}

void RaiseOverReadBudget(const String& what, int64_t bytes, int64_t used, int64_t budget) {
  const int64_t left = budget > used ? budget - used : 0;
  throw DataStreamError(what + u" needs " + Decimal(bytes) + u" bytes of memory, but only " +
                        Decimal(left) + u" are left of the read budget of " + Decimal(budget));
}

int64_t TDataStream::BytesLeft(int64_t wanted) {
  const int64_t pos = Pos();
  if (pos < 0) return -1;
  if (_knownSize < 0 || _knownSize - pos < wanted) _knownSize = Size();
  if (_knownSize < 0) return -1;
  return _knownSize > pos ? _knownSize - pos : 0;
}

}  // namespace bp
