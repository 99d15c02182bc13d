// `DataStreamError`: what the data streams raise for their own faults, with the fault as data
// besides its text.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/export.h"
#include "platform/object.h"
#include "platform/raise.h"

namespace bp {

// A message raised as a bare text rather than as one of the platform's exception objects: the
// data streams' own messages ("Too many DataTypes", ...) and every fault they find in a stream.
//
// Besides its text, the error says what went wrong as data, so that a caller never has to search
// the message: `GetKind()`, `Offset()` (the stream position where the faulty value or record
// starts, -1 when unknown or when no stream position is involved) and `Tag()` (the type tag
// involved, empty when none).
class BP_API DataStreamError : public Raised {
 public:
  enum class Kind {
    kOther,             // anything not listed below
    kNoObjectRecords,   // a plain stream asked to read or write object records
    kUnrecognizedType,  // "Unrecognized DataType: <tag>": no serializer has the tag
    kTypeRefused,       // the tag has a serializer, but the reading stream does not accept it
    kTooManyTypes,      // "Too many DataTypes": a 255th distinct tag in one stream
    kBothDirections,    // "DataStreams can not be both readable and writeable"
    kCutShort,          // the stream ends inside a record
    kTagLineTooLong,    // a tag line longer than the stream's limit
    kTooDeep,           // records nested deeper than the stream's limit
    kBadBackReference,  // a back reference outside the object table
    kTooManyObjects,    // more object records than an Int can number
    kOverReadBudget,    // a record would build more memory than the read budget has left
    kBadValue,          // a payload value that no real object has
    kTooLarge,          // a payload size beyond what the stream holds (or its unsized limit)
    kNotWritable,       // the writer refuses an object before writing any of its bytes
    kNewerVersion,      // a described payload of a version newer than the program's
  };

  explicit DataStreamError(String text, Kind kind = Kind::kOther, int64_t offset = -1,
                           String tag = String());

  Kind GetKind() const noexcept { return _kind; }
  int64_t Offset() const noexcept { return _offset; }
  const String& Tag() const noexcept { return _tag; }

 private:
  // The reader gives an error raised inside a record without its place the record's offset and
  // tag, keeping the error object itself (its text and its type).
  friend class RecordWalk;
  void Locate(int64_t offset, String tag) {
    _offset = offset;
    _tag = std::move(tag);
  }

  Kind _kind;
  int64_t _offset;
  String _tag;
};

// A short name of the kind ("cut-short", "unrecognized-type", ...), for tools.
BP_API const char* KindName(DataStreamError::Kind kind);

}  // namespace bp
