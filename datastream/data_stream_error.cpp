/*
 * Builds the error that the data streams throw, with its kind, its offset and the tag concerned
 * beside the text, and gives each kind a fixed word.
 */
#include "blockpuzzle/datastream/data_stream_error.h"

#include <utility>

namespace bp {

// The text goes to Raised and the tag stays here; both are taken by value and moved on.
DataStreamError::DataStreamError(String text, Kind kind, int64_t offset, String tag)
    : Raised(std::move(text)), _kind(kind), _offset(offset), _tag(std::move(tag)) {}

const char* KindName(DataStreamError::Kind kind) {
  using K = DataStreamError::Kind;
  switch (kind) {
    case K::kOther:
      return "other";
    case K::kNoObjectRecords:
      return "no-object-records";
    case K::kUnrecognizedType:
      return "unrecognized-type";
    case K::kTypeRefused:
      return "type-refused";
    case K::kTooManyTypes:
      return "too-many-types";
    case K::kBothDirections:
      return "both-directions";
    case K::kCutShort:
      return "cut-short";
    case K::kTagLineTooLong:
      return "tag-line-too-long";
    case K::kTooDeep:
      return "too-deep";
    case K::kBadBackReference:
      return "bad-back-reference";
    case K::kTooManyObjects:
      return "too-many-objects";
    case K::kOverReadBudget:
      return "over-read-budget";
    case K::kBadValue:
      return "bad-value";
    case K::kTooLarge:
      return "too-large";
    case K::kNotWritable:
      return "not-writable";
    case K::kNewerVersion:
      return "newer-version";
  }
  // Reached when no case matches, as for an integer cast to Kind; such a value reads like kOther.
  return "other";
}

}  // namespace bp
