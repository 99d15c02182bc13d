#include "datastream/payload_checks.h"

namespace bp {

int64_t StreamBytesLeft(TStream& stream, int64_t wanted) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return ds->BytesLeft(wanted);
  const int64_t pos = stream.Pos();
  const int64_t size = stream.Size();
  if (pos < 0 || size < 0) return -1;
  return size > pos ? size - pos : 0;
}

const DataStreamLimits& LimitsOf(TStream& stream) {
  if (auto* ds = FastCast<TDataStream>(&stream)) return ds->limits;
  return DataStreamLimits::Defaults();
}

String AfterElements(TStream& stream, const String& what, int64_t done) {
  return what + AtOffset(stream) + u" after " + Decimal(done) + u" elements";
}

void RaiseEndedEarly(TStream& stream, const String& what, int64_t done, int64_t count) {
  throw DataStreamError(what + u" ends" + AtOffset(stream) + u" after " + Decimal(done) + u" of " +
                        Decimal(count) + u" elements");
}

void RaiseBlockTooLarge(const String& what, int64_t bytes, int64_t left, int64_t limit,
                        bool atLeast) {
  String text = what + u" needs " + (atLeast ? u"at least " : u"") + Decimal(bytes) + u" bytes, ";
  if (left >= 0) {
    text += u"but only " + Decimal(left) + u" are left in the stream";
  } else {
    text += u"more than the limit of " + Decimal(limit) + u" for a stream of unknown size";
  }
  throw DataStreamError(text);
}

}  // namespace bp
