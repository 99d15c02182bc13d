// The data stream's record walk with a handler of its own: the one reading of records (kinds, back
// references, tag lines, the accepted tags, object ids, nesting, the read budget, values cut short)
// shared by the reader and by datastream-dump, so both refuse the same bytes in the same words.
//
// With a handler, `ReadObject` builds no object: each record goes to the handler, and an object
// record's payload is read by the handler (a serializer's describe operation, say), nested records
// coming back through the stream's `ReadObject`. Internal to the data streams and their tools.
#pragma once

#include <cstdint>

#include "datastream/data_stream.h"

namespace bp {

// A record as the walk meets it.
struct RecordHead {
  int64_t offset = -1;          // of the kind byte; -1 when the stream has no position
  Int kind = 0;                 // 0 null, 1..254 an object of that type id, 255 a back reference
  Int depth = 0;                // 0 for a top-level record
  Int objectId = 0;             // object records: the id the record takes
  Int ref = 0;                  // back references: the id referred to
  bool tagLine = false;         // object records: the tag line is in this record
  const String* tag = nullptr;  // object records: the tag its type id stands for
};

class RecordHandler {
 public:
  virtual ~RecordHandler() = default;
  // A tag met for the first time, already accepted by the stream's limits: whether its payloads
  // can be read. False raises "Unrecognized DataType: <tag>".
  virtual bool KnowsTag(const String& tag) = 0;
  virtual void NullRecord(const RecordHead& record) = 0;
  // Called once the id is known to lie inside the object table.
  virtual void BackReference(const RecordHead& record) = 0;
  // Reads the payload of an object record from `stream`, which counts it as a record in progress.
  virtual void ObjectRecord(const RecordHead& record, TDataStream& stream) = 0;
};

// A reading data stream over `stream` that walks records into `handler` (which must outlive it)
// instead of building objects: `ReadObject` then always returns Null.
Ref<TDataStream> WalkingStream(Ref<TStream> stream, DataStreamLimits limits,
                               RecordHandler& handler);

}  // namespace bp
