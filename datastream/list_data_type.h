// `TListDataType`: the serializer of linked lists, tag "QVN.LinkedList.TList". One instance, made
// by its module's start-up (module_startup.h).
//
// Payload: count Int, then count nested records, first to last (Null and non-data elements as null
// records). A count of zero or less reads back empty.
//
// Written by hand, not described (described_type.h): the elements are the links of a linked list,
// not a member sequence, and any object (not only data of one type) may be an element.
#pragma once

#include "blockpuzzle/platform/data.h"
#include "datastream/payload_steps.h"

namespace bp {

class PayloadSink;
class TDataStream;

class TListDataType final : public TDataType, public SteppedType {
 public:
  String Tag() const override;
  // Raises DataStreamError for values that cannot describe a real object or that ask for more
  // bytes than the stream can deliver (see payload_checks.h); nested reads go through `stream`.
  ObjectRef ReadObject(TStream& stream) override;
  // REQUIRES: `object` is of this serializer's kind (raises DataStreamError otherwise).
  Int WriteObject(const ObjectRef& object, TStream& stream) override;
  // Refuses what WriteObject cannot write, before any byte of the record.
  void CheckWritable(const ObjectRef& object) const override;
  // The payload as ReadObject reads and checks it, reported to `sink` (the field "count", then
  // each element as a nested record) instead of building a list; see payload_description.h.
  static void Describe(TDataStream& stream, PayloadSink& sink, const void* context);
  // The steps of reading and describing (payload_steps.h), which need no serializer to exist.
  static const PayloadSteps& Steps();

  const PayloadSteps& ReadSteps() const override;
  const WritingSteps& WriteSteps() const override;
};

}  // namespace bp
