// Pieces of the data streams' error messages. Internal.
#pragma once

#include <cstdint>

#include "blockpuzzle/platform/object.h"

namespace bp {

class TStream;

// The stream position as text for error messages: " at offset N", or " at an unknown offset" when
// the stream has no position. `back` is subtracted, to name the start of a value just read.
String AtOffset(TStream& stream, int64_t back = 0);
String AtOffsetValue(int64_t offset);
// The position `back` bytes before the stream's, or -1 when the stream has none.
int64_t OffsetBack(TStream& stream, int64_t back);
// The C++ type of `object` as its programmer wrote it ("bp::TBank").
String TypeName(const Object& object);
// Decimal text of a 64-bit count.
String Decimal(int64_t value);
// A field or one element of it in messages: "Doc.Layer shapes" for `index` -1, else "Doc.Layer
// shapes element 3" for `index` 2.
String ElementName(const String& field, int64_t index);

}  // namespace bp
