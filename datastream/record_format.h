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

#include <cstddef>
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

// The object table's length once object `id` has begun, for a table of `length` entries: twice the
// id when the id does not fit, so reading n objects copies O(n) entries in all.
constexpr size_t ObjectTableLength(size_t length, Int id) {
  return static_cast<size_t>(id) < length ? length : 2 * static_cast<size_t>(id);
}

// True when a back reference to `id` lies inside an object table of `length` entries; it then
// reads as whatever that entry holds (Null for id 0 and for ids not yet read).
constexpr bool InObjectTable(Int id, size_t length) {
  return id >= 0 && static_cast<size_t>(id) < length;
}

// ---- the tags of the built-in serializers (compared exactly: case is part of the format) ----

inline constexpr char16_t kListTag[] = u"QVN.LinkedList.TList";
inline constexpr char16_t kBankTag[] = u"QVN.Bank.TBank";
inline constexpr char16_t kPixmapTag[] = u"QVN.Pixmap.TPixmap";
inline constexpr char16_t kImageTag[] = u"qvn.draw2.TImage";
// Served by every graphics driver (platform/graphics.h), which the platform core defines and which
// therefore cannot include this header; a test holds the two texts equal.
inline constexpr char16_t kGraphicsTag[] = u"QVN.Graphics.TGraphics";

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
