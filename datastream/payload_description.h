// A payload described without building its object: what datastream-dump shows for each record.
//
// Each serializer has a describe operation beside its reader (`TBankDataType::Describe`, ...). It
// goes through the payload with the same reads and the same checks as the serializer's
// `ReadObject`, so it raises what `ReadObject` raises for the same bytes; but instead of building
// an object it reports each field to a `PayloadSink`, skips raw bytes, and reads every nested
// record through the stream's `ReadObject` (a data stream walking records into a handler,
// record_walk.h). It needs no serializer or graphics driver to exist and opens no window.
// Internal to the data streams and their tools.
#pragma once

#include <cstdint>

#include "blockpuzzle/platform/object.h"

namespace bp {

class TStream;
class TDataStream;

class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  // A field of the payload, in payload order, under the serializer's name for it. Inside a
  // sequence (below) each value comes as a field named nullptr.
  virtual void IntField(const char* name, Int value) = 0;
  virtual void FloatField(const char* name, Float value) = 0;
  // The fields of described types (datastream/described.h) and their version. The built-in
  // payloads use only the two above.
  virtual void DoubleField(const char* name, Double value) = 0;
  virtual void BoolField(const char* name, bool value) = 0;
  virtual void TextField(const char* name, const String& value) = 0;
  // A run of `size` bytes, passed over.
  virtual void BytesField(const char* name, int64_t size) = 0;
  // A reference: its one nested record follows, read through the walk.
  virtual void RefField(const char* name) = 0;
  // A counted sequence of `count` values (each a field named nullptr) or nested records (each
  // read through the walk), then EndSequence. A fault inside raises without EndSequence.
  virtual void BeginSequence(const char* name, Int count) = 0;
  virtual void EndSequence() = 0;
  // The wider kinds of described types: integers beyond an Int's range (an int64_t, and the
  // unsigned 32- and 64-bit kinds; the 8- and 16-bit kinds and int32_t come as IntField), a
  // std::optional without a value, and a struct held by value (its fields, then EndStruct; each
  // entry of a map is one, of the fields "key" and "value").
  virtual void Int64Field(const char* name, int64_t value) = 0;
  virtual void UInt64Field(const char* name, uint64_t value) = 0;
  virtual void AbsentField(const char* name) = 0;
  virtual void BeginStruct(const char* name) = 0;
  virtual void EndStruct() = 0;
};

// Raises DataStreamError as the serializer's ReadObject does (payload_checks.h); the wrapped
// stream's own exceptions pass through. `context` is the description's own.
using DescribePayload = void (*)(TDataStream& stream, PayloadSink& sink, const void* context);
class PayloadSteps;
// The same payload in steps (payload_steps.h), for a walk that reads the nested records itself.
using DescribeSteps = const PayloadSteps* (*)(const void* context);

struct PayloadDescription {
  const char16_t* tag;  // the serializer's tag (record_format.h)
  // "bank", "list", "pixmap", "image", "graphics", or "described" for a described type
  const char* kind;
  DescribePayload describe;
  const void* context = nullptr;
  DescribeSteps steps = nullptr;  // nullptr: a payload without nested records
};

// The description of the payloads under `tag`: a built-in tag's, or, for any other tag, that of
// the described type (datastream/described.h) the program made for it; nullptr when there is
// none.
const PayloadDescription* FindPayloadDescription(const String& tag);
// Only the built-in tags' (what a tool without a program's descriptions knows).
const PayloadDescription* FindBuiltInPayloadDescription(const String& tag);
// The payloads of a described type that the program does not know, listed by the description
// its first record in the stream carries: for a tag neither of the above finds. A record of that
// tag without a description is refused as "Unrecognized DataType: <tag>".
const PayloadDescription& StreamDescribedPayload();

// Reads past up to `count` bytes as `TStream::ReadBytes` would read them into a buffer
// nobody keeps: stops at the end of the stream without raising, even on a data stream inside a
// record, so that the caller words a cut block itself (RaiseBlockCut). Seeks when the stream
// can. Returns the bytes passed.
int64_t SkipBytes(TStream& stream, int64_t count);

}  // namespace bp
