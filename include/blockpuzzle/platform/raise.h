// Raised values: every failure the system raises is a C++ exception under one root, `Raised`,
// whose text is exactly the system's message. `RunMain` is the program's outermost frame.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/object.h"

namespace bp {

// Root of every raised value. `Text()` is the message exactly as the system words it.
class BP_API Raised : public std::exception {
 public:
  explicit Raised(String text);
  const String& Text() const noexcept { return _text; }
  const char* what() const noexcept override { return _utf8.c_str(); }

 private:
  String _text;
  std::string _utf8;
};

// Failures of the platform's streams.
class BP_API TStreamException : public Raised {
 public:
  using Raised::Raised;
};

// "Error reading from stream": a read delivered no bytes before the end of the stream.
class BP_API TStreamReadException : public TStreamException {
 public:
  TStreamReadException();
};

// "Error writing to stream": a write accepted no bytes.
class BP_API TStreamWriteException : public TStreamException {
 public:
  TStreamWriteException();
};

// "Unable to read object" / "Unable to write object": a plain stream, which is not a data stream,
// asked to read or write an object record.
class BP_API NoObjectRecordsError : public Raised {
 public:
  using Raised::Raised;
};

// The report of a raised value that nothing handled, shared by every program's outermost frame:
// writes the text of the exception being handled (its what(); "Unhandled exception" for a value that
// is no std::exception) and a newline to standard error, flushes it, and returns the status the
// program ends with, -1. REQUIRES: called inside a catch handler.
BP_API int ReportUnhandledException() noexcept;

// Runs `body` as the program's entry. A raised value that nothing handled is reported by
// `ReportUnhandledException`, and the process exits with its status (-1, 255 to the shell).
// Returns `body`'s result otherwise.
BP_API int RunMain(const std::function<int()>& body);

}  // namespace bp

// Deprecated: `DataStreamError` and `KindName` are the data streams' own and live in
// "datastream/data_stream_error.h" (which "datastream/data_stream.h" includes). Programs that found
// them through this header still do, for this release; include that header instead. The library's
// own code, which must not lean on this, defines BP_NO_DEPRECATED_FORWARDS.
#ifndef BP_NO_DEPRECATED_FORWARDS
#include "blockpuzzle/datastream/data_stream_error.h"
#endif
