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
#include <functional>
#include <optional>
#include <vector>

#include "datastream/data_stream_error.h"
#include "datastream/record_format.h"
#include "platform/data.h"
#include "platform/map.h"
#include "platform/raise.h"
#include "platform/stream.h"

namespace bp {

// What one data stream accepts, passed by value into `WithStream`. `Defaults()` is the process-wide
// set that `WithStream(stream)` and "data::" URLs use; a program that reads files from elsewhere
// should pass limits of its own, with `acceptTag` naming the types it expects.
struct BP_API DataStreamLimits {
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
  // The tags the reader accepts, asked once for each new tag line, before any payload under it is
  // read; a tag it refuses raises DataStreamError (kind kTypeRefused, with the tag and the tag
  // line's offset). Empty (the default): every tag that has a registered serializer. Reading a
  // graphics context opens a window, so a reader of files from elsewhere should name its types.
  std::function<bool(const String& tag)> acceptTag;

  // A copy of these limits that accepts exactly the tags listed (compared exactly).
  DataStreamLimits AcceptingOnly(std::vector<String> tags) const;

  // The process-wide defaults. Change them only at start-up, before streams are made.
  static DataStreamLimits& Defaults();
};

class RecordHandler;

// A value of a payload, for messages: its name with what it holds ("Bank size 5") and the offset
// where it starts (-1 when the stream has no position).
struct ValueAt {
  String text;
  int64_t offset = -1;
};

// A payload value that no real object has (kind kBadValue), or a size beyond what the stream holds
// (kind kTooLarge). The text is the subject, its offset and the problem: "Bank size -1 at offset
// 17 is negative". `Offset()` is where the value starts.
class BP_API PayloadError final : public DataStreamError {
 public:
  enum class Shape {
    kValue,       // "<subject> at offset N <problem>"
    kValueInput,  // the same, the problem naming what is left of the input: "... in the stream"
  };
  PayloadError(ValueAt subject, String problem, Shape shape, Kind kind);

  const String& Subject() const noexcept { return _subject.text; }
  const String& Problem() const noexcept { return _problem; }
  Shape GetShape() const noexcept { return _shape; }

 private:
  ValueAt _subject;
  String _problem;
  Shape _shape;
};

class BP_API TDataStream final : public TStreamWrapper {
 public:
  explicit TDataStream(DataStreamLimits limits = DataStreamLimits::Defaults());

  // A new data stream with empty tables over `stream` (set with SetStream), keeping `limits`.
  // Checks neither the stream nor its direction: one data stream should serve one direction.
  static Ref<TDataStream> WithStream(Ref<TStream> stream);
  static Ref<TDataStream> WithStream(Ref<TStream> stream, DataStreamLimits limits);

  // Reads one record: Null for a null record (and at the end of the stream between top-level
  // records: the format has no end marker), the object for an object record, the object stored
  // under the id for a back reference (Null for id 0, for an id not yet read, and for an object
  // whose payload is still being read, which closes a cycle).
  // Raises "Unrecognized DataType: <tag>" for a first-use type id whose tag has no serializer;
  // DataStreamError for a record cut short by the end of the stream (kind kCutShort, on every kind
  // of stream: once a record's kind byte is read, every value that belongs to the record must be
  // whole), a tag `limits.acceptTag` refuses, a back reference outside the object table, nesting
  // beyond `limits.maxDepth`, an over-long tag line, a record that would take the memory built
  // past `limits.readBudget`, or a payload value a serializer rejects; the wrapped stream's
  // exceptions pass through. After a raise the tables may no longer match the stream.
  ObjectRef ReadObject() override;

  // Writes one record for `object` (Null allowed) and returns 0. Raises DataStreamError before
  // writing anything of the record: "Too many DataTypes" (kind kTooManyTypes) when a 255th distinct
  // tag is needed; kind kNotWritable when the object's DataType is Null, when its serializer's
  // CheckWritable refuses it, or when its tag line would be longer than `limits.maxTagLine`; kind
  // kTooDeep when nesting exceeds `limits.maxDepth`; kind kTooManyObjects when every object id is
  // given. TStreamWriteException when the wrapped stream takes the tag line or other bytes short.
  Int WriteObject(const ObjectRef& object) override;

  // ---- values of a record's payload ----
  //
  // Inside a record (while a serializer reads its payload) the reads below raise DataStreamError
  // (kind kCutShort) when the stream ends before the value is whole, naming the offset where the
  // value starts: a payload is never completed with zeros. Between top-level records they behave
  // as on the wrapped stream (0 at the end).
  Int ReadByte() override;
  Int ReadInt() override;
  Float ReadFloat() override;
  String ReadLine() override;  // inside a record, a line must end in 10 or 0
  int64_t ReadBytes(void* buf, int64_t count) override;
  // The same reads with the value's name for the message ("Bank size at offset 17 is cut short by
  // the end of the stream"); `what` must outlive the call.
  Int ReadInt(const char16_t* what);
  Float ReadFloat(const char16_t* what);

  // For serializers checking a size they read: the bytes the wrapped stream can still deliver, or
  // -1 when it cannot tell (its `Size()` or `Pos()` is negative). The size is remembered and asked
  // again only when fewer than `wanted` bytes seem left, so a check costs one `Pos()` as a rule.
  int64_t BytesLeft(int64_t wanted);

  // For serializers, before they allocate: counts `bytes` of memory against `limits.readBudget`,
  // or raises DataStreamError (kind kOverReadBudget) "<what> at offset N needs B bytes of memory,
  // but only L are left of the read budget of R" and counts nothing. `describe()` gives the
  // ValueAt the charge is for, built only then.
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
  // The last object id given, writing or reading.
  Int DataId() const noexcept { return _dataId; }

  const DataStreamLimits& Limits() const noexcept { return _limits; }

 private:
  friend struct TDataStreamPeer;
  friend Ref<TDataStream> WalkingStream(Ref<TStream> stream, DataStreamLimits limits,
                                        RecordHandler& handler);

  DataStreamLimits _limits;
  Int _dataId = 0;                     // last object id given, writing or reading
  Int _typeId = 0;                     // last type id given by the writer
  std::vector<ObjectRef> _datas;       // reader: object id -> object; doubles when full
  std::vector<Ref<TDataType>> _types;  // reader: type id -> serializer; fixed length
  TMap _dataMap;                       // writer: data object (by identity) -> TDataId
  TMap _typeMap;                       // writer: tag text -> TDataId

  Int WriteTypeId(TDataType& type);
  std::optional<Int> BeginRecord(const ObjectRef& object, Ref<TDataType>& type);
  void ReadTypeId(Int typeId);
  Int ReadIntAs(const char16_t* what, bool inPayload);
  ObjectRef ReadBackReference(int64_t recordOffset);
  // Out of ReadObject's frame, which every nesting level repeats: the record's start for a
  // message, the messages of its checks, and the calls of the walk's other handler.
  int64_t RecordStart(int64_t recordOffset);
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseTooDeep(int64_t recordOffset);
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseTooManyObjects();
  [[noreturn, gnu::cold, gnu::noinline]] void RaiseObjectOverReadBudget(Int kind,
                                                                        int64_t recordOffset);
  [[gnu::noinline]] void GrowObjectTable(size_t length);
  // ChargeRead without a message: false, and nothing counted, when `bytes` do not fit.
  bool TryChargeRead(int64_t bytes) noexcept;
  [[gnu::noinline]] void WalkNullRecord(int64_t recordOffset);
  [[gnu::noinline]] void WalkObjectRecord(int64_t recordOffset, Int kind, Int objectId,
                                          bool tagLine);
  [[noreturn]] void RaiseCutShort(const char16_t* what, int64_t got, bool inPayload);

  Int _depth = 0;                     // records whose payload is being read or written
  TDataType* _lastType = nullptr;     // writer: the serializer of the previous record...
  Int _lastTypeId = 0;                // ...and its type id, to skip the tag lookup in runs
  int64_t _knownSize = -1;            // reader: the wrapped stream's size when last asked
  int64_t _readCharged = 0;           // reader: bytes counted against limits.readBudget
  Int _deepest = 0;                   // reader: deepest _depth reached
  Int _openId = 0;                    // reader: the object whose payload is being read, 0 for none
  Int _openTypeId = 0;                // ...and its type id
  RecordHandler* _handler = nullptr;  // reader: the walk's other handler (record_walk.h)
  std::array<int64_t, kTypeTableLength> _objectsOfTypeId{};  // reader: records per type id
  std::array<String, kTypeTableLength> _tags;                // reader: type id -> tag, once read
  std::array<bool, kTypeTableLength> _typeKnown{};           // reader: the tag line was read
};

// Raises the read-budget error of ChargeRead.
[[noreturn]] void RaiseOverReadBudget(const ValueAt& what, int64_t bytes, int64_t used,
                                      int64_t budget);

// The raise of ChargeRead with its message built here, out of the frame of the (often recursive)
// caller that inlines ChargeRead.
template <typename Describe>
[[noreturn, gnu::cold, gnu::noinline]] void RaiseOverReadBudgetOf(Describe& describe, int64_t bytes,
                                                                  int64_t used, int64_t budget) {
  RaiseOverReadBudget(describe(), bytes, used, budget);
}

inline bool TDataStream::TryChargeRead(int64_t bytes) noexcept {
  // Written so that nothing overflows, whatever budget was set.
  const int64_t left = _limits.readBudget > _readCharged ? _limits.readBudget - _readCharged : 0;
  if (bytes > left) return false;
  _readCharged += bytes;
  return true;
}

template <typename Describe>
void TDataStream::ChargeRead(int64_t bytes, Describe&& describe) {
  if (!TryChargeRead(bytes)) {
    RaiseOverReadBudgetOf(describe, bytes, _readCharged, _limits.readBudget);
  }
}

}  // namespace bp
