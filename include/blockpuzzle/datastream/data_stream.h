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

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "blockpuzzle/datastream/data_stream_error.h"
#include "blockpuzzle/datastream/record_format.h"
#include "blockpuzzle/platform/data.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/stream.h"

namespace bp {

// What one data stream accepts, passed by value into `WithStream`. `Defaults()` is the process-wide
// set that `WithStream(stream)` and "data::" URLs use; a program that reads files from elsewhere
// should pass limits of its own, with `acceptTag` naming the types it expects.
struct BP_API DataStreamLimits {
  // Object records nested inside payloads, on reading and on writing; by default none beyond what
  // the thread's stack holds for a hand-written serializer (lists, images and described types take
  // no stack per level, and the read budget bounds what their nesting builds).
  Int maxDepth = kDefaultMaxDepth;
  // Bytes of a tag line, terminator included.
  Int maxTagLine = kDefaultMaxTagLine;
  // Deprecated and ignored: kept so that programs that set it still compile. A block from a
  // stream whose size is unknown grows as its bytes come, and the read budget bounds it, as it
  // bounds a block of a stream of known size, so the same bytes read alike on every stream.
  int64_t maxUnsizedBlock = kDefaultMaxUnsizedBlock;
  // Bytes of memory one reading data stream may build over its whole life (its tables keep every
  // object it read), counted as docs/format.md (section 7) describes; a writing data stream counts
  // what a reader with these limits will build, and refuses what would pass it.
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

// A value of a payload, for messages: its name with what it holds ("Bank size 5") and the offset
// where it starts (-1 when the stream has no position).
struct ValueAt {
  String text;
  int64_t offset = -1;
};

// A callable that gives a ValueAt, called only for a message: the checked reads below take one, so
// that a value's name is built only when a check fails. It refers to the callable it is made
// from, which must outlive it (a lambda passed in the call does).
template <typename... Args>
class DescribeValue {
 public:
  template <typename F>
  DescribeValue(const F& f)  // NOLINT: made from any callable, as a function parameter
      : _f(&f),
        _call([](const void* g, Args... args) { return (*static_cast<const F*>(g))(args...); }) {}
  ValueAt operator()(Args... args) const { return _call(_f, args...); }

 private:
  const void* _f;
  ValueAt (*_call)(const void*, Args...);
};

// A payload value that no real object has (kind kBadValue), or a block the stream cannot hold
// (kind kCutShort) or may not (kind kTooLarge). The text is the subject, its offset and the
// problem: "Bank size -1 at offset 17 is negative". `Offset()` is where the value starts.
class BP_API PayloadError final : public DataStreamError {
 public:
  PayloadError(const ValueAt& subject, const String& problem, Kind kind, String tag = String());
};

// What a data stream keeps (its tables, maps, counters and limits); internal to the data streams.
class DataStreamState;

class BP_API TDataStream : public TStreamWrapper {
 public:
  explicit TDataStream(DataStreamLimits limits = DataStreamLimits::Defaults());
  ~TDataStream() override;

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
  // beyond `limits.maxDepth` or a hand-written serializer's record with too little of the thread's
  // stack left for its level (kind kTooDeep), an over-long tag line, a record that would take the
  // memory built past `limits.readBudget`, or a payload value a serializer rejects. What a
  // serializer raises reaches the caller as the very object it raised, its type and text unchanged:
  // a DataStreamError without an offset or a tag gets those of the record being read; any other
  // error of the program's own (a std::out_of_range, say) passes as it is, and LastErrorPlace
  // says which record it came out of. The wrapped stream's exceptions pass through. After a raise
  // the tables may no longer match the stream.
  ObjectRef ReadObject() override;

  // Reads one record, or returns false at a clean end of the stream between top-level records
  // (where ReadObject returns Null, as for a null record): a whole file is read with
  // `while (ds->ReadObjectOrEnd(object)) ...`, and a return of false means it ended at a record
  // boundary. Raises as ReadObject does.
  bool ReadObjectOrEnd(ObjectRef& object);

  // Writes one record for `object` (Null allowed) and returns 0. Raises DataStreamError when the
  // data stream refuses the object or anything nested in it: "Too many DataTypes" (kind
  // kTooManyTypes) when a 255th distinct tag is needed; kind kNotWritable when an object's
  // DataType is Null, when its serializer's CheckWritable refuses it, or when its tag line would
  // be longer than `limits.maxTagLine`; kind kTooDeep when nesting exceeds `limits.maxDepth`, or
  // when a hand-written serializer's record finds too little of the thread's stack left for its
  // level; kind kTooManyObjects when every object id is given; kind kOverReadBudget when a reader
  // with the same limits could not build it (what the serializers write is counted as the reader
  // charges it, a block or a count just before its bytes).
  //
  // A top-level call is all or nothing: when it raises, for a refusal above at any depth or an
  // error a serializer raises (which reaches the caller as it was raised, LastErrorPlace naming
  // its record's tag), the data stream and its output are as if the call had never been made: no
  // byte of the record is in the wrapped stream, no object id or type id is taken, none of its
  // objects is later written as a back reference, and the next call writes on as before. A
  // stream that can be cut back (TruncatableEnd: a bank stream, a regular file written at its
  // end) takes the record as it is written and is cut back on a raise; any other (a pipe) gets
  // the record in one piece once it is whole, so a top-level record's bytes are held in memory.
  //
  // When the wrapped stream fails (TStreamWriteException, or any TStreamException: a short write,
  // a full disk; or a refused record that the stream could not cut back), that first failure is
  // raised, and raised again by every later write of this data stream (WriteObject, the raw
  // writes, Flush), which writes nothing more: what reached the stream stays as it is.
  Int WriteObject(const ObjectRef& object) override;

  // Where the last error of the program's own (an exception that is no Raised) left a
  // serializer: the innermost record whose payload was being read or written when it was raised.
  struct RecordPlace {
    int64_t offset = -1;  // of the record's kind byte; -1 writing (the record was taken back)
    String tag;           // the record's type tag
  };
  const RecordPlace& LastErrorPlace() const noexcept;

  // ---- raw writes: as on the wrapped stream, until it has failed (see WriteObject) ----
  int64_t Write(const void* buf, int64_t count) override;
  Int WriteByte(Int n) override;
  Int WriteInt(Int n) override;
  Int WriteFloat(Float n) override;
  Int WriteLine(const String& text) override;  // a line taken short counts as a failure
  Int Flush() override;
  // -1 inside a record; a data stream is cut only between its records.
  int64_t TruncatableEnd() override;
  bool Truncate(int64_t size) override;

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
  bool ReadLineUpTo(String& text, int64_t maxBytes) override;
  int64_t ReadBytes(void* buf, int64_t count) override;
  // The same reads with the value's name for the message ("Bank size at offset 17 is cut short by
  // the end of the stream"); `what` must outlive the call.
  Int ReadInt(const char16_t* what);
  Float ReadFloat(const char16_t* what);

  // ---- checked payload reads, for serializers (the built-in ones use them too) ----
  //
  // The checks on a claimed block run in one order on every kind of stream: its value (the
  // caller's: negative, past an Int), then the read budget, then whether the stream holds the
  // bytes. A stream that ends first is a
  // cut (kind kCutShort) whether its size told so before reading or the bytes ran out while
  // reading, with the same text and offset.

  // An Int that sizes a block (`what` names it: "Bank size"): raises kBadValue "<what> <n> at
  // offset N is negative" for a negative one.
  Int ReadSize(const char16_t* what);
  // Before reading a block of `bytes` that builds `memory` bytes: the limits and, when the stream
  // knows its size, whether the bytes are there. True when they are (read them with ReadBlock
  // into the object's memory); false when the stream cannot tell (read them with
  // ReadGrowingBlock, whose memory grows as the bytes come).
  bool ClaimBlock(int64_t bytes, int64_t memory, DescribeValue<> describe);
  // Reads `bytes` into `buf`, or raises the cut "<subject> needs B bytes, but only G are left in
  // the stream" when the stream ends first. `describe(got)` gives the ValueAt with its offset
  // `got` bytes further back than before the read.
  void ReadBlock(void* buf, int64_t bytes, DescribeValue<int64_t> describe);
  // The same into memory that grows as the bytes come, so that a claim costs nothing before its
  // bytes are there.
  std::vector<uint8_t> ReadGrowingBlock(int64_t bytes, DescribeValue<int64_t> describe);
  // The bytes the wrapped stream can still deliver, or -1 when it cannot tell (its `Size()` or
  // `Pos()` is negative). The size is remembered and asked again only when fewer than `wanted`
  // bytes seem left, so a check costs one `Pos()` as a rule.
  int64_t BytesLeft(int64_t wanted);
  // Before allocating: counts `bytes` of memory against `limits.readBudget`, or raises
  // DataStreamError (kind kOverReadBudget) "<what> at offset N needs B bytes of memory, but only
  // L are left of the read budget of R" and counts nothing. A writing data stream counts what a
  // reader with the same limits will build, the same way.
  void ChargeRead(int64_t bytes, DescribeValue<> describe);
  // ChargeRead without a message: false, and nothing counted, when `bytes` do not fit.
  bool TryChargeRead(int64_t bytes) noexcept;
  // The ValueAt for a value of `back` bytes just read, named `text`.
  ValueAt ValueBack(int64_t back, String text);
  // Raises DataStreamError "<subject> at offset N <problem>" (kind kBadValue) with the tag of the
  // record being read.
  [[noreturn]] void RaiseBadValue(const ValueAt& subject, const String& problem);
  // The raises of the block checks: a cut (kind kCutShort, `left` the bytes there were), and
  // (deprecated: no check of the library raises it now) a block over `maxUnsizedBlock` (kind
  // kTooLarge).
  [[noreturn]] void RaiseBlockCut(const ValueAt& subject, int64_t bytes, int64_t left);
  [[noreturn]] void RaiseBlockOverLimit(const ValueAt& subject, int64_t bytes);

  // ---- what the reader has done so far, for tools ----

  // Bytes counted against the read budget.
  int64_t ReadBudgetUsed() const noexcept;
  // The deepest nesting of object records reached: 1 for a top-level object, 0 before any.
  Int DeepestNesting() const noexcept;
  struct TypeCount {
    String tag;
    int64_t objects;
  };
  // Object records begun, per type id in id order (for a stream of this writer, the order its
  // tags first occurred), with the tag of each.
  std::vector<TypeCount> ObjectsReadByType() const;
  // The last object id given, writing or reading.
  Int DataId() const noexcept;

  const DataStreamLimits& Limits() const noexcept;

  // The stream's insides, for the data streams' own code (datastream/data_stream_state.h).
  DataStreamState& State() const noexcept { return *_state; }

 private:
  // WriteObject at the top level: the record as one transaction.
  [[gnu::noinline]] Int WriteTopLevel(const ObjectRef& object);

  std::unique_ptr<DataStreamState> _state;
};

// The data stream a serializer is handed: raises "Unable to read object" (kind
// kNoObjectRecords) for any other stream, as a plain stream asked for a record does.
BP_API TDataStream& DataStreamOf(TStream& stream);
// The same for a serializer's WriteObject: raises "Unable to write object" for any other stream.
BP_API TDataStream& DataStreamToWrite(TStream& stream);

}  // namespace bp
