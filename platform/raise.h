// Raised values: every failure the system raises is a C++ exception under one root, `Raised`,
// whose text is exactly the system's message. `RunMain` is the program's outermost frame.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/object.h"

namespace bp {

// Root of every raised value. `Text()` is the message exactly as the system words it.
class Raised : public std::exception {
 public:
  explicit Raised(String text);
  const String& Text() const noexcept { return _text; }
  const char* what() const noexcept override { return _utf8.c_str(); }

 private:
  String _text;
  std::string _utf8;
};

// Failures of the platform's streams.
class TStreamException : public Raised {
 public:
  using Raised::Raised;
};

// "Error reading from stream": a read delivered no bytes before the end of the stream.
class TStreamReadException : public TStreamException {
 public:
  TStreamReadException();
};

// "Error writing to stream": a write accepted no bytes.
class TStreamWriteException : public TStreamException {
 public:
  TStreamWriteException();
};

// A message raised as a bare text rather than as one of the exception objects above: the object
// data streams' own messages ("Too many DataTypes", ...) and a plain stream's refusal of object
// records ("Unable to read object", "Unable to write object").
//
// Besides its text, the error says what went wrong as data, so that a caller never has to search
// the message: `Kind()`, `Offset()` (the stream position where the faulty value or record starts,
// -1 when unknown or when no stream position is involved) and `Tag()` (the type tag involved, empty
// when none).
class DataStreamError : public Raised {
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
  };

  explicit DataStreamError(String text, Kind kind = Kind::kOther, int64_t offset = -1,
                           String tag = String());

  Kind GetKind() const noexcept { return _kind; }
  int64_t Offset() const noexcept { return _offset; }
  const String& Tag() const noexcept { return _tag; }

 private:
  Kind _kind;
  int64_t _offset;
  String _tag;
};

// A short name of the kind ("cut-short", "unrecognized-type", ...), for tools.
const char* KindName(DataStreamError::Kind kind);

// The report of a raised value that nothing handled, for a program's outermost frame: writes the
// text of the exception being handled (its what(); "Unhandled exception" for a value that is no
// std::exception) and a newline to standard error, flushes it, and returns the status the program
// ends with, -1. REQUIRES: called inside a catch handler.
int ReportUnhandledException() noexcept;

// Runs `body` as the program's entry. A raised value that nothing handled is reported by
// `ReportUnhandledException`, and the process exits with its status (-1, 255 to the shell).
// Returns `body`'s result otherwise.
int RunMain(const std::function<int()>& body);

}  // namespace bp
