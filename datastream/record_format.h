// The record layout of a data stream, in one place.
//
// A data stream is a plain sequence of records and raw values; it has no header, magic number,
// version or end marker. Each record starts with one kind byte:
//
//   0         Null: nothing follows. Written for Null and for any object that is not a TData.
//   1 .. 254  Object of type id K. On the first use of K in the stream the serializer's tag follows
//             as a line (the tag's bytes, then 13, 10); then the serializer's payload, which may
//             hold nested records.
//   255       Back reference: a 4-byte little-endian Int, the id of an object already written.
//
// Type ids count from 1 in the order tags first occur; object ids count from 1 in the order object
// records begin (pre-order: a parent before the objects in its payload). Null records and back
// references take no id.
#pragma once

#include <cstdint>

#include "platform/object.h"

namespace bp {

constexpr Int kRecordNull = 0;
constexpr Int kRecordBackReference = 255;
constexpr Int kFirstTypeId = 1;
constexpr Int kMaxTypeId = 254;  // a 255th distinct tag raises "Too many DataTypes"

// The reader's object table starts at this length and doubles when full; the type table has this
// length for good (index 0 and 255 unused).
constexpr Int kInitialObjectTable = 256;
constexpr Int kTypeTableLength = 256;

// ---- defaults of the reader's and writer's safety limits (see DataStreamLimits) ----

// Object records nested inside one another's payloads. Real graphs stay far below this. A level of
// nested lists costs about 0.6 KiB of stack when reading (1.3 KiB under AddressSanitizer), so the
// limit stays within 2.5 MiB of an 8 MiB main-thread stack in every build.
constexpr Int kDefaultMaxDepth = 2000;

// Bytes of one tag line, terminator included. Tags are short names; a longer line is garbage.
constexpr Int kDefaultMaxTagLine = 1024;

// The largest block (bank or pixmap) the reader allocates from a stream that cannot tell its size.
constexpr int64_t kDefaultMaxUnsizedBlock = int64_t{64} << 20;

}  // namespace bp
