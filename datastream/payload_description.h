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

#include "platform/object.h"

namespace bp {

class TStream;
class TDataStream;

class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  // A field of the payload, in payload order, under the serializer's name for it.
  virtual void IntField(const char* name, Int value) = 0;
  virtual void FloatField(const char* name, Float value) = 0;
};

// Raises DataStreamError as the serializer's ReadObject does (payload_checks.h); the wrapped
// stream's own exceptions pass through.
using DescribePayload = void (*)(TDataStream& stream, PayloadSink& sink);

struct PayloadDescription {
  const char16_t* tag;  // the serializer's tag (record_format.h)
  const char* kind;     // "bank", "list", "pixmap", "image" or "graphics"
  DescribePayload describe;
};

// The description of the payloads under a built-in tag, or nullptr for any other tag.
const PayloadDescription* FindPayloadDescription(const String& tag);

// Reads past up to `count` bytes as `TStream::ReadBytes` would read them into a buffer
// nobody keeps: stops at the end of the stream without raising, even on a data stream inside a
// record, so that the caller words a cut block itself (RaiseBlockCut). Seeks when the stream
// can. Returns the bytes passed.
int64_t SkipBytes(TStream& stream, int64_t count);

}  // namespace bp
