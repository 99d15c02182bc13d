// Checks the serializers make on the sizes and counts they read, so that a hostile stream cannot
// make them allocate far more than it holds. Each check is a position query in the common case.
#pragma once

#include <cstdint>

#include "datastream/data_stream.h"
#include "platform/raise.h"

namespace bp {

// Bytes `stream` can still deliver: >= 0 when it knows its size, -1 when not. Through a data
// stream this is the data stream's remembered size; any other stream is asked directly.
int64_t StreamBytesLeft(TStream& stream, int64_t wanted);

// The limits of `stream` when it is a data stream, else the defaults.
const DataStreamLimits& LimitsOf(TStream& stream);

// Raises DataStreamError "<what> needs N bytes, but only L are left in the stream" when the
// stream knows its size and `bytes` do not fit, or "<what> needs N bytes, more than the limit of
// L for a stream of unknown size" when it does not and `bytes` exceed `maxUnsizedBlock`.
// `describe()` builds "<what>" (with its offset) only when the check fails.
template <typename Describe>
void RequireBlock(TStream& stream, int64_t bytes, Describe&& describe);

// For `count` nested records of at least one byte each: raises like RequireBlock when the stream
// knows its size and fewer than `count` bytes are left. Returns false when the size is unknown:
// the caller must then raise `RaiseEndedEarly` when the stream ends before the last record.
template <typename Describe>
bool RequireRecords(TStream& stream, int64_t count, Describe&& describe);

// Raises DataStreamError "<what> ends<offset> after i of n elements".
[[noreturn]] void RaiseEndedEarly(TStream& stream, const String& what, int64_t done, int64_t count);

// The message of both checks; `left` < 0 means the stream's size is unknown and `limit` applies.
// `atLeast` words the byte count as a lower bound (records have no fixed size).
[[noreturn]] void RaiseBlockTooLarge(const String& what, int64_t bytes, int64_t left, int64_t limit,
                                     bool atLeast = false);

// ---- implementation ----

template <typename Describe>
void RequireBlock(TStream& stream, int64_t bytes, Describe&& describe) {
  const int64_t left = StreamBytesLeft(stream, bytes);
  if (left >= 0) {
    if (bytes <= left) return;
    RaiseBlockTooLarge(describe(), bytes, left, -1);
  }
  const int64_t limit = LimitsOf(stream).maxUnsizedBlock;
  if (bytes > limit) RaiseBlockTooLarge(describe(), bytes, -1, limit);
}

template <typename Describe>
bool RequireRecords(TStream& stream, int64_t count, Describe&& describe) {
  const int64_t left = StreamBytesLeft(stream, count);
  if (left < 0) return false;
  if (count > left) RaiseBlockTooLarge(describe(), count, left, -1, true);
  return true;
}

}  // namespace bp
