// Payloads read and written in steps, between their nested records, so that records nested in
// records take no native stack: the walk (record_walk.h) and the writer keep the open payloads on
// stacks of their own, on the heap, and a million nested lists cost memory, not stack. The list,
// image and described serializers work this way; a hand-written TDataType's ReadObject and
// WriteObject recurse through native code, bounded by the stack that is left (StackLeft).
// Internal to the data streams and their tools.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "blockpuzzle/platform/data.h"

namespace bp {

class PayloadSink;
class PayloadSteps;
class TDataStream;
class WritingSteps;
struct Link;

// One place of the walk through a described payload's values (described_type.h): a struct,
// sequence, set, map or optional whose elements are being gone through.
struct ValueFrame {
  ValueFrame(const Link* l, void* m) : link(l), mem(m) {}
  ~ValueFrame();
  ValueFrame(ValueFrame&& o) noexcept;
  ValueFrame& operator=(ValueFrame&& o) noexcept;

  const Link* link;
  void* mem;  // the C++ value; nullptr when passed over or listed
  int64_t index = 0;
  int64_t count = 0;
  void* temp = nullptr;  // an optional's value; reading a set or map, the element made apart...
  void (*deleteTemp)(void*) = nullptr;  // ...which this deletes
  std::unique_ptr<std::vector<const void*>> elements;  // writing a set or map: its elements
  const char* name = nullptr;                          // its field's, for a listing
  void* pendingRef = nullptr;                          // the reference its nested record fills
  const Link* pendingLink = nullptr;
  uint8_t phase = 0;  // 0 the next element; 1 an element (a map's key) under way; 2 a map's value
};

// An object record whose payload is being read or described: one entry of the walk's stack.
struct OpenPayload {
  ObjectRef object;  // the object being built; Null when the payload is described
  const PayloadSteps* steps = nullptr;
  void* note = nullptr;  // the handler's own record of it (the listing's line)
  Int objectId = 0;
  Int outerId = 0;  // the walk's open record outside this one
  Int kind = 0;     // its type id
  Int version = 0;  // its payload's version
  Int field = 0;    // the steps' place: a field, ...
  Int index = 0;    // ... an element of a sequence ...
  Int count = 0;    // ... of this many
};

// How a payload is read in steps. With `sink` Null the payload builds `open.object`; otherwise
// it is described to `sink` (payload_description.h) and builds nothing. The walk reads each
// nested record itself, where a step says one follows, and hands its object to the next step.
class PayloadSteps {
 public:
  // Reads the payload from its start up to its first nested record: true when one follows (the
  // step may set the walk's expectation for it), false when the payload is complete.
  virtual bool Begin(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const = 0;
  // Takes the nested record just read (`child`, Null when describing) and reads on to the next
  // one (true) or to the payload's end (false).
  virtual bool Next(TDataStream& ds, OpenPayload& open, ObjectRef child,
                    PayloadSink* sink) const = 0;

 protected:
  ~PayloadSteps() = default;
};

// Runs `steps` with each nested record read through the stream's ReadObject, in native
// recursion: for a serializer's ReadObject or Describe called directly. Returns the object built.
ObjectRef ReadInNativeSteps(const PayloadSteps& steps, TDataStream& ds, PayloadSink* sink);

// An object record whose payload is being written: one entry of the writer's stack.
struct OpenWrite {
  OpenWrite(ObjectRef o, const WritingSteps* s, Int i = 0)
      : object(std::move(o)), steps(s), id(i) {}
  ObjectRef object;
  const WritingSteps* steps = nullptr;
  // The steps' place: a list's link whose element is being written, or the nested object a
  // described payload holds while its record is written ...
  ObjectRef held;
  Int field = 0;  // ... and a field ...
  Int index = 0;  // ... and an element of a sequence
  Int id = 0;     // the object id of its record
};

// How a payload is written in steps.
class WritingSteps {
 public:
  // Writes the payload from its start up to its first nested object: true with that object in
  // `child` (the writer writes its record), false when the payload is complete. `child` points
  // at a handle the open payload keeps alive (its object's own, or one `open.held` keeps) until
  // the next step.
  virtual bool WriteBegin(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const = 0;
  // Writes on after a nested record, to the next nested object (true) or the payload's end.
  virtual bool WriteNext(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const = 0;
  // Whether the steps refuse (kNotWritable) whatever CheckWritable would, as they write: the
  // writer then does not call CheckWritable first (a refused top-level record is taken back).
  virtual bool ChecksWhileWriting() const { return false; }

 protected:
  ~WritingSteps() = default;
};

// Runs `steps` with each nested object written through the stream's WriteObject, in native
// recursion.
void WriteInNativeSteps(const WritingSteps& steps, TDataStream& ds, const ObjectRef& object);

// A serializer whose payloads go in steps: the data stream asks a TDataType for this (once per
// type id read, once per serializer in a run written) and takes the steps where it has them.
class SteppedType {
 public:
  virtual const PayloadSteps& ReadSteps() const = 0;
  virtual const WritingSteps& WriteSteps() const = 0;

 protected:
  ~SteppedType() = default;
};

}  // namespace bp
