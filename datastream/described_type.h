// The serializer a description makes (datastream/described.h): one engine for every described
// type, driven by its list of fields, which writes, checks, reads and describes payloads. Reading
// and describing are one template over what is done with each value, so the listing refuses what
// the reader refuses, in the same words. Internal to the data streams and their tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/platform/data.h"
#include "datastream/payload_description.h"
#include "datastream/payload_steps.h"

namespace bp {

class TDataStream;

class TDescribedType : public TDataType,
                       public SteppedType,
                       public PayloadSteps,
                       public WritingSteps {
 public:
  TDescribedType(const char16_t* tag, Int version, size_t objectSize, ObjectRef (*make)(),
                 bool (*is)(const Object*));

  // ---- built-in payloads: a platform type with a DataType of its own, described here ----

  // Makes this description one of payloads that never held a version (version 1, no version Int
  // in the stream), that names the type `name` in messages ("Image width") and that runs
  // `afterRead` on each object read, before it is returned. Call before the first field.
  void DescribeUnversioned(const String& name, void (*afterRead)(Object& object));
  // The words for the last field, a sequence, in messages where they are not "<name> <field>"
  // (the words its serializer always used), and what each of its elements is charged.
  struct SequenceWords {
    String label;       // "Image slot": its elements are "Image slot element 2"
    String countLabel;  // "Image slot count"
    String ofBefore;    // the sequence: ofBefore + count + ofAfter, "Image of 3 slots"
    String ofAfter;
    int64_t costEach;  // charged to the read budget for each element
    // A record of another type than the field's reads as Null, and a negative count as no
    // elements (an image's slots, as their serializer always read them).
    bool lenient = false;
  };
  void SayLastSequence(const SequenceWords& words);

  String Tag() const override { return _tag; }
  ObjectRef ReadObject(TStream& stream) override;
  Int WriteObject(const ObjectRef& object, TStream& stream) override;
  void CheckWritable(const ObjectRef& object) const override;

  // Raises (Raised) for a field that does not fit the description: see Describe<T>.
  void AddField(const described::FieldEntry& entry);

  Int Version() const noexcept { return _version; }
  // The dump's description of this type's payloads.
  const PayloadDescription& Description() const noexcept { return _description; }
  // Goes through one payload as ReadObject does, reporting each field to `sink` (the version
  // too, on the type's first record in the stream) and reading nested records through the
  // stream's ReadObject.
  void Describe(TDataStream& stream, PayloadSink& sink) const;
  const PayloadSteps& ReadSteps() const override { return *this; }
  const WritingSteps& WriteSteps() const override { return *this; }

  // The objects of `object`'s reference fields, in payload order (Null included): the records
  // nested in its payload, for checks that compare a reading with the stream.
  std::vector<ObjectRef> Children(Object& object) const;

 private:
  struct Field {
    described::FieldEntry entry;
    String label;        // "Doc.Shape x", for messages
    String countLabel;   // "Doc.Shape x count", for messages
    String lengthLabel;  // "Doc.Shape x length": of a text, or of each text of a sequence
    String ofBefore;     // a sequence in messages: ofBefore + count + ofAfter,
    String ofAfter;      // "Doc.Shape x of 3"
    int64_t costEach;    // a sequence of texts or references: charged for each element
    int64_t maxBytes;    // text and bytes
    Int maxCount;        // sequences
    bool lenient;        // see SequenceWords
  };

  // ---- the payload in steps (payload_steps.h), built when `sink` is Null, else described ----
  bool Begin(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const override;
  bool Next(TDataStream& ds, OpenPayload& open, ObjectRef child, PayloadSink* sink) const override;
  // Reads the fields from `open.field` on, up to a nested record (true) or the payload's end.
  bool ReadOn(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const;
  // The walk's expectation for element `index` of reference field `f` (-1: a single one).
  static void Expect(TDataStream& ds, const Field& f, Int index);
  bool WriteBegin(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const override;
  bool WriteNext(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const override;
  // Writes the fields from `open.field` on, up to a nested object (true) or the payload's end.
  bool WriteOn(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const;

  // A value field's value (any kind but references and sequences of them).
  template <bool kBuild>
  [[gnu::noinline]] static void ReadValue(TDataStream& ds, const Field& f, void* member,
                                          PayloadSink* sink);
  template <bool kBuild>
  [[gnu::noinline]] static void ReadTexts(TDataStream& ds, const Field& f, void* member,
                                          PayloadSink* sink);
  // The version of the payloads of this record's type id: read from the type's first record in
  // the stream (reported to `sink`, when given), remembered for the rest.
  Int PayloadVersion(TDataStream& ds, PayloadSink* sink) const;
  // A payload's start, read or described: its version (as PayloadVersion, or 1 for an unversioned
  // description), and the object's cost beyond an object record's charged.
  Int BeginPayload(TDataStream& ds, PayloadSink* sink) const;
  void ChargeObject(TDataStream& ds) const;
  void WriteValue(TDataStream& ds, const Field& f, void* member) const;
  [[noreturn]] void Refuse(const String& text) const;

  String _tag;
  String _name;          // the type in messages: the tag, or a built-in payload's own word
  String _versionLabel;  // "Doc.Shape version"
  Int _version;
  bool _versioned = true;                 // the first record of the type holds the version
  void (*_afterRead)(Object&) = nullptr;  // run on each object read
  int64_t _extraCost;  // charged to the read budget for each object, beyond an object record's
  ObjectRef (*_make)();
  bool (*_is)(const Object*);
  std::vector<Field> _fields;
  PayloadDescription _description;
};

// The description of the payloads under `tag` when a described type has it, else nullptr.
const PayloadDescription* FindDescribedPayload(const String& tag);

}  // namespace bp
