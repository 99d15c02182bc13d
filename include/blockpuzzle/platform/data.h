// Serializer base types and their registry.
//
// `TData` is every object that can travel through a data stream; it names its own serializer.
// `TDataType` is a serializer: a text tag that identifies it inside a stream, a writer of an
// object's payload and a reader that builds a new object from one. Every `TDataType` that is
// constructed joins one global chain at its head (`DataTypeHead`) and stays there for the rest of
// the process; `FindDataType` resolves a tag by walking the chain newest first.
#pragma once

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/object.h"

namespace bp {

class TStream;
class TDataType;

class BP_API TData : public Object {
 public:
  // The serializer that writes this object. Creates nothing: the serializer exists already.
  virtual Ref<TDataType> DataType() const = 0;
  TData* AsData() noexcept final { return this; }
};

class BP_API TDataType : public Object {
 public:
  // Joins the chain: `_succ` becomes the current head and the new serializer the head. The
  // serializer is immortal from then on (its count never changes, see Object::MakeImmortal), so
  // that data streams on any thread may hold it. The chain is read without a lock: serializers
  // are made at start-up, before any thread reads it (docs/datastream.md, "Threads").
  // REQUIRES: constructed through New (never on the stack or as a static object).
  TDataType();

  // The serializer's tag; the same text on every call.
  virtual String Tag() const = 0;

  // Reads one payload from `stream` (the data stream itself) and returns the object built from it.
  virtual ObjectRef ReadObject(TStream& stream) = 0;

  // Writes the payload of `object`, which is of this serializer's kind, to `stream`. Returns 0.
  virtual Int WriteObject(const ObjectRef& object, TStream& stream) = 0;

  // Raises (DataStreamError, kind kNotWritable) when WriteObject would refuse `object`: the data
  // stream calls it before the first byte of the object's record, so that a refusal known in
  // advance leaves the stream as it was. The default accepts every object.
  virtual void CheckWritable(const ObjectRef& object) const;

  // Second reading step, after the object from `ReadObject` has been entered in the reader's
  // table, so that back references to it resolve. The default reads nothing and returns 0.
  virtual Int ReadCyclicObject(const ObjectRef& object, TStream& stream);

  // The next older serializer in the chain, or Null for the oldest. Set once, by the constructor.
  const Ref<TDataType>& Succ() const noexcept { return _succ; }

 protected:
  // A serializer that stays out of the chain (FindDataType never finds it), immortal all the
  // same: for a data stream's own uses.
  struct Unlisted {};
  explicit TDataType(Unlisted);
  friend class TDescribedType;

 private:
  Ref<TDataType> _succ;
};

// The most recently constructed serializer, Null before the first.
BP_API const Ref<TDataType>& DataTypeHead();

// The first serializer from the head whose tag equals `tag` exactly (same length, same 16-bit
// units), or Null.
BP_API Ref<TDataType> FindDataType(const String& tag);

// A boxed Int: the value a data stream keeps in its maps.
class BP_API TDataId final : public Object {
 public:
  TDataId() = default;
  static Ref<TDataId> Create(Int id);

  // `id` of this minus `id` of other, wrapping like 32-bit signed arithmetic; an `other` that is
  // not a `TDataId` (or Null) counts as 0.
  Int Compare(const Object* other) const override;
  bool ComparesByIdentity() const override { return false; }

  Int id = 0;
};

}  // namespace bp
