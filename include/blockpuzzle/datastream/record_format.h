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

#include "blockpuzzle/platform/object.h"

namespace bp {

constexpr Int kRecordNull = 0;
constexpr Int kRecordBackReference = 255;
constexpr Int kFirstTypeId = 1;
constexpr Int kMaxTypeId = 254;  // a 255th distinct tag raises "Too many DataTypes"

// ---- the tags of the built-in serializers (compared exactly: case is part of the format) ----

inline constexpr char16_t kListTag[] = u"QVN.LinkedList.TList";
inline constexpr char16_t kBankTag[] = u"QVN.Bank.TBank";
inline constexpr char16_t kPixmapTag[] = u"QVN.Pixmap.TPixmap";
inline constexpr char16_t kImageTag[] = u"qvn.draw2.TImage";
// Served by every graphics driver (platform/graphics.h), which the platform core defines and which
// therefore cannot include this header; a test holds the two texts equal.
inline constexpr char16_t kGraphicsTag[] = u"QVN.Graphics.TGraphics";

// ---- defaults of the reader's and writer's safety limits (see DataStreamLimits) ----

// Object records nested inside one another's payloads: no limit by default. Lists, images and
// described types are read, written, listed and released in steps, whatever their depth, with
// memory in proportion to it (the read budget bounds it); a hand-written serializer recurses, and
// a record of one is refused (kTooDeep) when less stack is left than one level may take (see
// docs/datastream.md, "How deep a graph may be"). A program may set a limit of its own.
constexpr Int kDefaultMaxDepth = INT32_MAX;

// Bytes of one tag line, terminator included. Tags are short names; a longer line is garbage.
constexpr Int kDefaultMaxTagLine = 1024;

// Deprecated and ignored (DataStreamLimits::maxUnsizedBlock): the read budget bounds every block.
constexpr int64_t kDefaultMaxUnsizedBlock = int64_t{64} << 20;

// Memory a reading data stream may build, all its records together: 1 GiB, counted as
// docs/format.md (section 7) describes. A writing data stream counts the same, so that what the
// writer accepts the reader reads back.
constexpr int64_t kDefaultReadBudget = int64_t{1} << 30;

}  // namespace bp
