// Raised values: every failure the system raises is a C++ exception under one root, `Raised`,
// whose text is exactly the system's message. `RunMain` is the program's outermost frame.
#pragma once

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
class DataStreamError : public Raised {
 public:
  using Raised::Raised;
};

// Runs `body` as the program's entry. A raised value that nothing handled has its text and a
// newline written to standard error, and the process exits with status -1 (255 to the shell).
// Returns `body`'s result otherwise.
int RunMain(const std::function<int()>& body);

}  // namespace bp
