// The reader's tables and what it charges to the read budget: internal to the data streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockpuzzle/datastream/record_format.h"

namespace bp {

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

// A stream of known size already bounds each block by the bytes it holds, but a one-byte record can
// still build far more than a byte (a Null list element builds a 64-byte link), so without a budget
// a 20 MB file of Nulls in one list builds 1.3 GB. The reader charges before it allocates the bytes
// of each bank, the capacity of each pixmap, twice the bytes of a payload text, and these fixed
// costs, measured on x86-64 glibc as the heap growth of reading a million of each (chunk headers
// and rounding in):
//   an object record: the object and its slot in the reader's object table. The largest, an empty
//     image, is 136 bytes; a list 120 when it had a sentinel link of its own (less now), a
//     pixmap 104, a bank 88 (its buffer's chunk rounding included);
//   a list element: one link, 48 bytes in a 64-byte chunk;
//   an image slot: a pixmap slot, a frame slot and a sequence Int (20 bytes), up to 16 more
//     while the slots grow by doubling.
constexpr int64_t kReadCostPerObject = 144;
constexpr int64_t kReadCostPerListElement = 64;
constexpr int64_t kReadCostPerImageSlot = 32;

// What a described type's payload builds (datastream/described.h), charged as it is read:
//   an object beyond the first kDescribedObjectCovered bytes of its size, which an object
//     record's fixed cost covers;
//   each reference of a sequence: its slot, and as much again while the sequence grows;
//   each text of a sequence: the String (its bytes are charged as payload text's are);
//   each value of a sequence: its size.
constexpr int64_t kDescribedObjectCovered = 128;
constexpr int64_t kReadCostPerReferenceElement = 16;
constexpr int64_t kReadCostPerTextElement = 32;

}  // namespace bp
