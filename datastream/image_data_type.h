// `TImageDataType`: the serializer of images, tag "qvn.draw2.TImage". One instance, made by its
// module's start-up (module_startup.h).
//
// Payload: width, height, flags, mask_r, mask_g, mask_b Ints, handle_x, handle_y Floats, count Int,
// then count nested records, one per pixmap slot, each a pixmap or Null. There is no version in
// the payload. The image is described once, as its fields (described_type.h), and that one list
// writes, checks, reads and describes it. Reads back with no driver frames (frames and seqs sized
// to the slots, Null and 0). A count of zero or less reads back with no slots, and a slot whose
// record is of another type than a pixmap reads as Null (its record read whole, so the records
// after it stay in step).
#pragma once

#include "datastream/described_type.h"

namespace bp {

class TImageDataType final : public TDescribedType {
 public:
  TImageDataType();

  // The payload as ReadObject reads and checks it, reported to `sink` (the fields "width",
  // "height", "flags", "mask_r", "mask_g", "mask_b", "handle_x", "handle_y", then the sequence
  // "count" of the slots' nested records) instead of building an image; see
  // payload_description.h. The description is the serializer's: in a program that has not
  // started the image module, this starts it (InitImageModule), so the image's serializer joins
  // the chain then.
  static void Describe(TDataStream& stream, PayloadSink& sink, const void* context);
  // The steps of reading and describing (payload_steps.h), starting the image module as
  // Describe does.
  static const PayloadSteps* Steps(const void* context);
};

}  // namespace bp
