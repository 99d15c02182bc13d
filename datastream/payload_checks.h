// What the built-in serializers share beyond the data stream's checked reads: the nested records
// of a list-like payload, and the writer's refusal. The readers and the describe operations
// (payload_description.h) share them, so both refuse the same payloads with the same errors.
// Internal to the data streams.
#pragma once

#include <cstdint>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/data_stream_state.h"
#include "datastream/error_text.h"
#include "datastream/record_walk.h"

namespace bp {

// The subject of the record `done` + 1 of a list or image, at the stream's position.
ValueAt ElementOf(TDataStream& stream, const String& what, int64_t done);

// The nested records of a list-like payload: `element()` once for each of `count` (> 0) records,
// which `element` must read, each charged `costEach` bytes of the read budget as it comes, so that
// a count costs nothing before its records are there and the budget used is the same on every
// kind of stream. When the stream's size vouches for the count (a record takes at least one byte)
// but the budget cannot hold it, it is refused at the count, before anything is built. A stream
// that ends before the last record raises where that record should start, on every kind of stream
// alike (the data stream's reads inside a record never run past the end). `subject()` gives the
// ValueAt of the count ("List count 5" at its offset), `what()` the payload's name ("List of 5"),
// both built only for a message; both are copied, so they should capture the stream by reference
// and the count by value, which then needs no place in the frame of the serializer (a frame that
// every nesting level repeats).
template <typename Subject, typename What, typename Element>
void ForEachNestedRecord(TDataStream& stream, Int count, int64_t costEach, Subject&& subject,
                         What&& what, Element&& element);

// Raises DataStreamError `text` (kind kNotWritable, with the serializer's `tag`): a writer's
// refusal, made before the record's first byte.
[[noreturn]] void RaiseNotWritable(const String& text, const char16_t* tag);

// Payload text (payload_text.h) with its length named `lengthName` in messages ("Doc.Shape label
// length") and its bytes `name` ("Doc.Shape label byte 0xC3 at offset 9 ..."; nullptr: "Text"),
// and the bytes of a text in UTF-8, as WritePayloadText counts them.
String ReadPayloadTextAs(TDataStream& stream, Int maxBytes, const char16_t* lengthName,
                         const char16_t* name = nullptr);
int64_t PayloadTextLength(const String& text);
// The same text kept as its UTF-8 bytes (a std::string member): the bytes must be UTF-8 itself,
// without the lone surrogates a String may hold.
std::string ReadPayloadUtf8As(TDataStream& stream, Int maxBytes, const char16_t* lengthName,
                              const char16_t* name);
void WritePayloadUtf8(TDataStream& stream, const std::string& text);
bool IsUtf8(const std::string& text) noexcept;

// ---- implementation ----

// ForEachNestedRecord's early refusal, out of the frame of the serializer that inlines it (a frame
// that every nesting level repeats): a count the stream's size vouches for but the read budget
// cannot hold is refused at the count, before anything is built.
template <typename Subject>
[[gnu::noinline]] void RefuseVouchedRecordsOverBudget(TDataStream& stream, Int count,
                                                      int64_t costEach, Subject subject) {
  if (count * costEach <= stream.State().walk.BudgetLeft() || stream.BytesLeft(count) < count) {
    return;
  }
  stream.ChargeRead(count * costEach, subject);  // raises: it does not fit
}

template <typename What>
[[noreturn, gnu::cold, gnu::noinline]] void RaiseElementOverReadBudget(TDataStream& stream,
                                                                       int64_t costEach, What what,
                                                                       Int done) {
  RaiseOverReadBudget(ElementOf(stream, what(), done), costEach, stream.ReadBudgetUsed(),
                      stream.Limits().readBudget);
}

template <typename Subject, typename What, typename Element>
void ForEachNestedRecord(TDataStream& stream, Int count, int64_t costEach, Subject&& subject,
                         What&& what, Element&& element) {
  RefuseVouchedRecordsOverBudget(stream, count, costEach, subject);
  for (Int i = 0; i < count; ++i) {
    // The walk's charge inlined, asked of the stream each time: nothing more lives in the frame.
    if (!stream.State().walk.TryCharge(costEach)) {
      RaiseElementOverReadBudget(stream, costEach, what, i);
    }
    element();
  }
}

}  // namespace bp
