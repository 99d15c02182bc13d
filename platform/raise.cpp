#include "platform/raise.h"

#include <cstdio>
#include <cstdlib>

namespace bp {

Raised::Raised(String text) : _text(std::move(text)), _utf8(ToUtf8(_text)) {}

TStreamReadException::TStreamReadException() : TStreamException(u"Error reading from stream") {}

TStreamWriteException::TStreamWriteException() : TStreamException(u"Error writing to stream") {}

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
  }
  return "other";
}

int ReportUnhandledException() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {  // Raised included
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception\n");
  }
  std::fflush(stderr);
  return -1;
}

int RunMain(const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    std::exit(ReportUnhandledException());
  }
}

}  // namespace bp
