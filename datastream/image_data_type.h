// `TImageDataType`: the serializer of images, tag "qvn.draw2.TImage". One instance, made by its
// module's start-up (module_startup.h).
//
// Payload: width, height, flags, mask_r, mask_g, mask_b Ints, handle_x, handle_y Floats, count Int,
// then count nested records, one per pixmap slot. Reads back with no driver frames; a slot whose
// record is not a pixmap reads as Null; a count of zero or less reads back with no slots.
#pragma once

#include "platform/data.h"

namespace bp {

class PayloadSink;
class TDataStream;

class TImageDataType final : public TDataType {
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
  // "height", "flags", "mask_r", "mask_g", "mask_b", "handle_x", "handle_y", "count", then each
  // slot as a nested record) instead of building an image; see payload_description.h.
  static void Describe(TDataStream& stream, PayloadSink& sink, const void* context);
};

}  // namespace bp
