// `TBankDataType`: the serializer of byte banks, tag "QVN.Bank.TBank". One instance, made by its
// module's start-up (module_startup.h).
//
// Payload: size Int, then size raw bytes in one run. Reads back a bank owning exactly size bytes,
// unlocked.
//
// Written by hand, not described (described_type.h): the bytes live in the bank's own buffer, not
// in a member vector a bytes field could fill, and a description would read them through a copy.
#pragma once

#include "blockpuzzle/platform/data.h"

namespace bp {

class PayloadSink;
class TDataStream;

class TBankDataType final : public TDataType {
 public:
  String Tag() const override;
  // Raises DataStreamError for values that cannot describe a real object or that ask for more
  // bytes than the stream can deliver (see payload_checks.h); nested reads go through `stream`.
  ObjectRef ReadObject(TStream& stream) override;
  // REQUIRES: `object` is of this serializer's kind (raises DataStreamError otherwise).
  Int WriteObject(const ObjectRef& object, TStream& stream) override;
  // Refuses what WriteObject cannot write, before any byte of the record.
  void CheckWritable(const ObjectRef& object) const override;
  // The payload as ReadObject reads and checks it, reported to `sink` (the field "size") instead
  // of building a bank; see payload_description.h.
  static void Describe(TDataStream& stream, PayloadSink& sink, const void* context);
};

}  // namespace bp
