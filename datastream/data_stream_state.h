// What a data stream keeps: its limits, the record walk with its tables (reading), the reader's
// serializers per type id, and the writer's maps. Internal to the data streams.
#pragma once

#include <exception>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/map.h"
#include "datastream/object_id_map.h"
#include "datastream/reader_tables.h"
#include "datastream/described_type.h"
#include "datastream/record_walk.h"

namespace bp {

// The reader: the handler of the record walk that builds objects through the serializers.
class ObjectBuilder final {
 public:
  // Null records and back references need no offset: the reader asks the stream for none.
  static constexpr bool kWantsEveryOffset = false;
  static constexpr bool kListsUnknownTypes = false;

  explicit ObjectBuilder(RecordWalk& walk)
      : _walk(walk), _types(kTypeTableLength), _steps(kTypeTableLength) {}

  bool KnowsTag(Int typeId, const String& tag) {
    const auto slot = static_cast<size_t>(typeId);
    _types[slot] = FindReadingType(tag);
    const auto* stepped = dynamic_cast<const SteppedType*>(_types[slot].get());
    _steps[slot] = stepped ? &stepped->ReadSteps() : nullptr;
    return _types[slot] != nullptr;
  }
  void NullRecord(const RecordHead&) {}
  ObjectRef BackReference(const RecordHead& head) {
    return _walk.datas[static_cast<size_t>(head.ref)];
  }
  ObjectRef ObjectRecord(const RecordHead& head, TDataStream& stream) {
    TDataType& type = *_types[static_cast<size_t>(head.kind)];
    try {
      ObjectRef object = type.ReadObject(stream);
      _walk.datas[static_cast<size_t>(head.objectId)] = object;
      type.ReadCyclicObject(object, stream);
      return object;
    } catch (...) {
      _walk.RethrowInRecord(head.objectId);
    }
  }

  // Payloads in steps: built through the walk's stack, entered in the object table at their end.
  const PayloadSteps* StepsOf(Int typeId) const { return _steps[static_cast<size_t>(typeId)]; }
  static PayloadSink* StepSink() { return nullptr; }
  static void Opened(const RecordHead&, OpenPayload&) {}
  ObjectRef Closed(OpenPayload& open, TDataStream& stream) {
    _walk.datas[static_cast<size_t>(open.objectId)] = open.object;
    _types[static_cast<size_t>(open.kind)]->ReadCyclicObject(open.object, stream);
    return std::move(open.object);
  }
  [[noreturn]] void Failed(OpenPayload& open) { _walk.RethrowInRecord(open.objectId); }
  static void Abandoned(OpenPayload&) noexcept {}

  const std::vector<Ref<TDataType>>& Types() const { return _types; }

 private:
  RecordWalk& _walk;
  std::vector<Ref<TDataType>> _types;       // type id -> serializer; fixed length
  std::vector<const PayloadSteps*> _steps;  // type id -> its steps, nullptr for native reading
};

class DataStreamState {
 public:
  explicit DataStreamState(DataStreamLimits l)
      : limits(std::move(l)), walk(limits), builder(walk) {}

  DataStreamLimits limits;
  RecordWalk walk;
  ObjectBuilder builder;

  // The writer.
  Int typeId = 0;                      // last type id given
  ObjectIdMap dataMap;                 // data object (by identity) -> its object id
  TMap typeMap;                        // tag text -> TDataId
  std::vector<Ref<TString>> typeTags;  // type id - 1 -> its tag, to take a new type id back
  TDataType* lastType = nullptr;       // the serializer of the previous record...
  Int lastTypeId = 0;                  // ...and its type id, to skip the tag lookup in runs
  bool tagLineWritten = false;         // the record just begun holds its type's tag line
  // The wrapped stream's first failure while writing: every later write raises it again.
  std::exception_ptr failure;
  // The top-level record held until whole, for a stream that cannot be cut back (THeldRecord).
  Ref<TStream> held;
  // The payloads in steps being written, innermost last, and the steps of the serializer last
  // asked (nullptr: it writes natively), to ask each serializer of a run once.
  std::vector<OpenWrite> writes;
  std::vector<ValueFrame> frames;  // the described payloads' places, as RecordWalk::frames
  TDataType* stepsAskedOf = nullptr;
  const WritingSteps* stepsAsked = nullptr;
};

}  // namespace bp
