// `TPixmapDataType`: the serializer of pixmaps, tag "QVN.Pixmap.TPixmap". One instance, made by its
// module's start-up (module_startup.h).
//
// Payload: width, height, format Ints, then height rows of width x bytes-per-pixel raw bytes, row 0
// first, one run per row. Reads back owning its memory, pitch rounded up to a multiple of 4, spare
// row bytes zero.
//
// Written by hand, not described (described_type.h): the rows are runs of the pixmap's own memory
// at a pitch computed from width and format, which no field kind says.
#pragma once

#include "blockpuzzle/platform/data.h"

namespace bp {

class PayloadSink;
class TDataStream;

class TPixmapDataType final : public TDataType {
 public:
  String Tag() const override;
  // Raises DataStreamError for values that cannot describe a real object or that ask for more
  // bytes than the stream can deliver (see payload_checks.h); nested reads go through `stream`.
  ObjectRef ReadObject(TStream& stream) override;
  // REQUIRES: `object` is of this serializer's kind (raises DataStreamError otherwise).
  Int WriteObject(const ObjectRef& object, TStream& stream) override;
  // Refuses what WriteObject cannot write, before any byte of the record.
  void CheckWritable(const ObjectRef& object) const override;
  // The payload as ReadObject reads and checks it, reported to `sink` (the fields "width",
  // "height", "format"; the rows skipped) instead of building a pixmap; see
  // payload_description.h.
  static void Describe(TDataStream& stream, PayloadSink& sink, const void* context);
};

}  // namespace bp
