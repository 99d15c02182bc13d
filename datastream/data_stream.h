// `TDataStream`: a stream wrapper that writes and reads whole object graphs as records (see
// record_format.h), keeping shared objects shared through object ids and back references.
//
// Every other stream operation goes straight to the wrapped stream, so raw values and records may
// be mixed on one data stream, and serializers write their payloads through it.
//
// Reading untrusted bytes is safe: every failure is a raised `DataStreamError` (or the wrapped
// stream's own exception), never a crash, a hang or an allocation out of proportion to the input.
// The bounds are in `DataStreamLimits`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "datastream/record_format.h"
#include "platform/data.h"
#include "platform/map.h"
#include "platform/stream.h"

namespace bp {

// Bounds the reader and writer keep. A new data stream copies `DataStreamLimits::Defaults()`;
// change a stream's own `limits` before using it, or the defaults before creating streams.
struct DataStreamLimits {
  // Object records nested inside payloads, on reading and on writing.
  Int maxDepth = kDefaultMaxDepth;
  // Bytes of a tag line, terminator included.
  Int maxTagLine = kDefaultMaxTagLine;
  // Largest bank or pixmap block read from a stream whose size is unknown (`Size()` or `Pos()`
  // < 0). On a stream of known size a block must fit in what the stream can still deliver.
  int64_t maxUnsizedBlock = kDefaultMaxUnsizedBlock;
  // Bytes of memory one reading data stream may build over its whole life (its tables keep every
  // object it read), counted as record_format.h describes.
  int64_t readBudget = kDefaultReadBudget;

  static DataStreamLimits& Defaults();
};

class TDataStream final : public TStreamWrapper {
 public:
  TDataStream();

  // A new data stream with empty tables over `stream` (set with SetStream). Checks neither the
  // stream nor its direction: one data stream should serve one direction.
  static Ref<TDataStream> WithStream(Ref<TStream> stream);

  // Reads one record: Null for a null record (and at the end of the stream), the object for an
  // object record, the object stored under the id for a back reference (Null for id 0, for an id
  // not yet read, and for an object whose payload is still being read, which closes a cycle).
  // Raises "Unrecognized DataType: <tag>" for a first-use type id whose tag has no serializer;
  // DataStreamError for a back reference outside the object table, nesting beyond
  // `limits.maxDepth`, an over-long tag line, a record that would take the memory built past
  // `limits.readBudget`, a payload cut short (on any kind of stream) or a payload value a
  // serializer rejects; the wrapped stream's exceptions pass through. After a raise the tables may
  // no longer match the stream.
  ObjectRef ReadObject() override;

  // Writes one record for `object` (Null allowed) and returns 0. Raises "Too many DataTypes" before
  // writing anything when a 255th distinct tag is needed; DataStreamError when the object's
  // DataType is Null (nothing written) or nesting exceeds `limits.maxDepth`;
  // TStreamWriteException when the wrapped stream takes the tag line or other bytes short.
  Int WriteObject(const ObjectRef& object) override;

  // For serializers checking a size they read: the bytes the wrapped stream can still deliver, or
  // -1 when it cannot tell (its `Size()` or `Pos()` is negative). The size is remembered and asked
  // again only when fewer than `wanted` bytes seem left, so a check costs one `Pos()` as a rule.
  int64_t BytesLeft(int64_t wanted);

  // For serializers, before they allocate: counts `bytes` of memory against `limits.readBudget`,
  // or raises DataStreamError "<what> needs N bytes of memory, but only L are left of the read
  // budget of B" and counts nothing. `describe()` builds "<what>" (with its offset) only then.
  template <typename Describe>
  void ChargeRead(int64_t bytes, Describe&& describe);

  // ---- what the reader has done so far, for tools ----

  // Bytes counted against the read budget.
  int64_t ReadBudgetUsed() const noexcept { return _readCharged; }
  // The deepest nesting of object records reached: 1 for a top-level object, 0 before any.
  Int DeepestNesting() const noexcept { return _deepest; }
  struct TypeCount {
    String tag;
    int64_t objects;
  };
  // Object records begun, per type id in id order (for a stream of this writer, the order its
  // tags first occurred), with the tag of each.
  std::vector<TypeCount> ObjectsReadByType() const;

  DataStreamLimits limits;

  // ---- the tables and counters, to look at ----

  Int DataId() const noexcept { return _dataId; }
  Int TypeId() const noexcept { return _typeId; }
  const std::vector<ObjectRef>& Datas() const noexcept { return _datas; }
  const std::vector<Ref<TDataType>>& Types() const noexcept { return _types; }
  const TMap& DataMap() const noexcept { return _dataMap; }
  const TMap& TypeMap() const noexcept { return _typeMap; }

 private:
  Int _dataId = 0;                     // last object id given, writing or reading
  Int _typeId = 0;                     // last type id given by the writer
  std::vector<ObjectRef> _datas;       // reader: object id -> object; doubles when full
  std::vector<Ref<TDataType>> _types;  // reader: type id -> serializer; fixed length
  TMap _dataMap;                       // writer: data object (by identity) -> TDataId
  TMap _typeMap;                       // writer: tag text -> TDataId

  Int WriteTypeId(TDataType& type);
  std::optional<Int> BeginRecord(const ObjectRef& object, Ref<TDataType>& type);
  Ref<TDataType> ReadTypeId(Int typeId);

  Int _depth = 0;                  // records whose payload is being read or written
  TDataType* _lastType = nullptr;  // writer: the serializer of the previous record...
  Int _lastTypeId = 0;             // ...and its type id, to skip the tag lookup in runs
  int64_t _knownSize = -1;         // reader: the wrapped stream's size when last asked
  int64_t _readCharged = 0;        // reader: bytes counted against limits.readBudget
  Int _deepest = 0;                // reader: deepest _depth reached
  std::array<int64_t, kTypeTableLength> _objectsOfTypeId{};  // reader: records per type id
};

// Raises the read-budget error of ChargeRead.
[[noreturn]] void RaiseOverReadBudget(const String& what, int64_t bytes, int64_t used,
                                      int64_t budget);

template <typename Describe>
void TDataStream::ChargeRead(int64_t bytes, Describe&& describe) {
  // Written so that nothing overflows, whatever budget was set.
  const int64_t left = limits.readBudget > _readCharged ? limits.readBudget - _readCharged : 0;
  if (bytes > left) {
    RaiseOverReadBudget(describe(), bytes, _readCharged, limits.readBudget);
  }
  _readCharged += bytes;
}

// The stream position as text for error messages: " at offset N", or " at an unknown offset" when
// the stream has no position. `back` is subtracted, to name the start of a value just read.
String AtOffset(TStream& stream, int64_t back = 0);
String AtOffsetValue(int64_t offset);
// Decimal text of a 64-bit count.
String Decimal(int64_t value);

}  // namespace bp
