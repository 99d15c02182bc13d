/*
 * Words the errors for nested records and for writes that are refused.
 */
#include "datastream/payload_checks.h"

namespace bp {

ValueAt ElementOf(TDataStream& stream, const String& what, int64_t done) {
  // Messages count from one: `done` 0 gives "Element 1".
  return stream.ValueBack(0, u"Element " + Decimal(done + 1) + u" of " + what);
}

void RaiseNotWritable(const String& text, const char16_t* tag) {
  throw DataStreamError(text, DataStreamError::Kind::kNotWritable, -1, tag);
}

}  // namespace bp
