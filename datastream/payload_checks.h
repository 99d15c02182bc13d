// Checks the serializers make on the sizes and counts they read, so that a hostile stream cannot
// make them allocate far more than it holds or than the read budget allows, and on the blocks they
// read, so that a payload cut short is never taken for data. Each check is a position query or a
// subtraction in the common case. The readers and the describe operations
// (payload_description.h) share them, so both refuse the same payloads with the same errors.
// Internal to the data streams.
#pragma once

#include <cstdint>

#include "datastream/data_stream.h"
#include "datastream/error_text.h"
#include "platform/raise.h"

namespace bp {

using PayloadSubject = ValueAt;

// The subject for a value of `back` bytes just read from `stream`.
PayloadSubject SubjectAt(TStream& stream, int64_t back, String text);

// An Int of a payload named `what` for the message when it is cut short ("Bank size at offset 17
// is cut short by the end of the stream"); on a stream that is not a data stream, plain ReadInt.
inline Int ReadPayloadInt(TStream& stream, const char16_t* what) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return ds->ReadInt(what);
  return stream.ReadInt();
}
inline Float ReadPayloadFloat(TStream& stream, const char16_t* what) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return ds->ReadFloat(what);
  return stream.ReadFloat();
}

// Bytes `stream` can still deliver: >= 0 when it knows its size, -1 when not. Through a data
// stream this is the data stream's remembered size; any other stream is asked directly.
int64_t StreamBytesLeft(TStream& stream, int64_t wanted);

// The limits of `stream` when it is a data stream, else the defaults.
const DataStreamLimits& LimitsOf(TStream& stream);

// Raises PayloadError "<what> needs N bytes, but only L are left in the stream" when the stream
// knows its size and `bytes` do not fit, or "<what> needs N bytes, more than the limit of L for a
// stream of unknown size" when it does not and `bytes` exceed `maxUnsizedBlock`. `describe()`
// gives the PayloadSubject, built only when the check fails.
template <typename Describe>
void RequireBlock(TStream& stream, int64_t bytes, Describe&& describe);

// For `count` nested records of at least one byte each: raises like RequireBlock when the stream
// knows its size and fewer than `count` bytes are left. Returns false when the size is unknown.
template <typename Describe>
bool RequireRecords(TStream& stream, int64_t count, Describe&& describe);

// The nested records of a list-like payload: `element()` once for each of `count` (> 0) records,
// which `element` must read, with the checks and read-budget charges every such payload makes. A
// count the stream's size vouches for (RequireRecords: a record takes at least one byte) is
// charged at once, `costEach` bytes a record; without a size each record is charged as it comes.
// A stream that ends before the last record raises where that record should start (the data
// stream's reads inside a record never run past the end). `subject()` gives the PayloadSubject of
// the count ("List count 5" at its offset), `what()` the payload's name ("List of 5"): both are
// copied, so they should capture the stream by reference and the count by value, which then needs
// no place in the frame of the serializer (a frame that every nesting level repeats).
template <typename Subject, typename What, typename Element>
void ForEachNestedRecord(TStream& stream, Int count, int64_t costEach, Subject&& subject,
                         What&& what, Element&& element);

// Before allocating for a record of `stream`: counts `bytes` of memory against its read budget
// when it is a data stream (TDataStream::ChargeRead, which raises when they do not fit). A
// serializer reading from any other stream builds for nobody's budget: nothing is counted.
template <typename Describe>
void ChargeReadBudget(TStream& stream, int64_t bytes, Describe&& describe);

// After a block's ReadBytes delivered `got` of its `bytes`: raises, when it came short, the error a
// stream of known size gives before reading ("<what> needs N bytes, but only L are left in the
// stream"), so that a pipe cut short fails as a file does instead of leaving zeros in the block.
// `describe(got)` gives the PayloadSubject, its offset `got` bytes further back than before.
template <typename Describe>
void RequireDelivered(int64_t got, int64_t bytes, Describe&& describe);

// The subject of the record `done` + 1 of a list or image, at the stream's position.
PayloadSubject ElementOf(TStream& stream, const String& what, int64_t done);

// Raises PayloadError "<subject> at offset N <problem>" (kind kBadValue).
[[noreturn]] void RaiseBadValue(PayloadSubject subject, String problem);

// Raises DataStreamError `text` (kind kNotWritable, with the serializer's `tag`): a writer's
// refusal, made before the record's first byte.
[[noreturn]] void RaiseNotWritable(const String& text, const char16_t* tag);

// The message of both checks (kind kTooLarge); `left` < 0 means the stream's size is unknown and
// `limit` applies. `atLeast` words the byte count as a lower bound (records have no fixed size).
[[noreturn]] void RaiseBlockTooLarge(PayloadSubject what, int64_t bytes, int64_t left,
                                     int64_t limit, bool atLeast = false);

// ---- implementation ----

// The raise of RaiseBlockTooLarge with the subject built here, out of the frame of the (often
// recursive) serializer that inlines the check.
template <typename Describe>
[[noreturn, gnu::cold, gnu::noinline]] void RaiseBlockTooLargeOf(Describe& describe, int64_t bytes,
                                                                 int64_t left, int64_t limit,
                                                                 bool atLeast = false) {
  RaiseBlockTooLarge(describe(), bytes, left, limit, atLeast);
}

template <typename Describe>
void RequireBlock(TStream& stream, int64_t bytes, Describe&& describe) {
  const int64_t left = StreamBytesLeft(stream, bytes);
  if (left >= 0) {
    if (bytes <= left) return;
    RaiseBlockTooLargeOf(describe, bytes, left, -1);
  }
  const int64_t limit = LimitsOf(stream).maxUnsizedBlock;
  if (bytes > limit) RaiseBlockTooLargeOf(describe, bytes, -1, limit);
}

template <typename Describe>
void ChargeReadBudget(TStream& stream, int64_t bytes, Describe&& describe) {
  if (auto* ds = FastCast<TDataStream>(&stream)) ds->ChargeRead(bytes, describe);
}

template <typename Describe>
void RequireDelivered(int64_t got, int64_t bytes, Describe&& describe) {
  if (got < bytes) {
    auto subject = [&] { return describe(got); };
    RaiseBlockTooLargeOf(subject, bytes, got, -1);
  }
}

template <typename Describe>
bool RequireRecords(TStream& stream, int64_t count, Describe&& describe) {
  const int64_t left = StreamBytesLeft(stream, count);
  if (left < 0) return false;
  if (count > left) RaiseBlockTooLargeOf(describe, count, left, -1, true);
  return true;
}

// ForEachNestedRecord's charges, out of the frame of the serializer that inlines it (a frame that
// every nesting level repeats): all `count` records at once when the stream's size vouches for them
// (then true), and one record on a stream of unknown size.
template <typename Subject>
[[gnu::noinline]] bool ChargeNestedRecords(TStream& stream, Int count, int64_t costEach,
                                           Subject subject) {
  const bool sized = RequireRecords(stream, count, subject);
  if (sized) ChargeReadBudget(stream, count * costEach, subject);
  return sized;
}

template <typename What>
[[gnu::noinline]] void ChargeNestedRecord(TStream& stream, int64_t costEach, What what, Int done) {
  ChargeReadBudget(stream, costEach, [&] { return ElementOf(stream, what(), done); });
}

template <typename Subject, typename What, typename Element>
void ForEachNestedRecord(TStream& stream, Int count, int64_t costEach, Subject&& subject,
                         What&& what, Element&& element) {
  const bool sized = ChargeNestedRecords(stream, count, costEach, subject);
  for (Int i = 0; i < count; ++i) {
    if (!sized) ChargeNestedRecord(stream, costEach, what, i);
    element();
  }
}

}  // namespace bp
