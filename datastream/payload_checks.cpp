#include "datastream/payload_checks.h"

#include <utility>

namespace bp {

namespace {
String ErrorText(const PayloadSubject& subject, const String& problem, PayloadError::Shape shape) {
  const String at = AtOffsetValue(subject.offset);
  if (shape == PayloadError::Shape::kValueInput) {
    return subject.text + at + u" " + problem + u" in the stream";
  }
  return subject.text + at + u" " + problem;
}
}  // namespace

PayloadSubject SubjectAt(TStream& stream, int64_t back, String text) {
  return {std::move(text), OffsetBack(stream, back)};
}

PayloadError::PayloadError(PayloadSubject subject, String problem, Shape shape, Kind kind)
    : DataStreamError(ErrorText(subject, problem, shape), kind, subject.offset),
      _subject(std::move(subject)),
      _problem(std::move(problem)),
      _shape(shape) {}

int64_t StreamBytesLeft(TStream& stream, int64_t wanted) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return ds->BytesLeft(wanted);
  const int64_t pos = stream.Pos();
  const int64_t size = stream.Size();
  if (pos < 0 || size < 0) return -1;
  return size > pos ? size - pos : 0;
}

const DataStreamLimits& LimitsOf(TStream& stream) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return ds->Limits();
  return DataStreamLimits::Defaults();
}

PayloadSubject ElementOf(TStream& stream, const String& what, int64_t done) {
  return SubjectAt(stream, 0, u"Element " + Decimal(done + 1) + u" of " + what);
}

void RaiseBadValue(PayloadSubject subject, String problem) {
  throw PayloadError(std::move(subject), std::move(problem), PayloadError::Shape::kValue,
                     DataStreamError::Kind::kBadValue);
}

void RaiseNotWritable(const String& text, const char16_t* tag) {
  throw DataStreamError(text, DataStreamError::Kind::kNotWritable, -1, tag);
}

void RaiseBlockTooLarge(PayloadSubject what, int64_t bytes, int64_t left, int64_t limit,
                        bool atLeast) {
  String text = u"needs " + String(atLeast ? u"at least " : u"") + Decimal(bytes) + u" bytes, ";
  if (left >= 0) {
    throw PayloadError(std::move(what), text + u"but only " + Decimal(left) + u" are left",
                       PayloadError::Shape::kValueInput, DataStreamError::Kind::kTooLarge);
  }
  throw PayloadError(
      std::move(what),
      text + u"more than the limit of " + Decimal(limit) + u" for a stream of unknown size",
      PayloadError::Shape::kValue, DataStreamError::Kind::kTooLarge);
}

}  // namespace bp
