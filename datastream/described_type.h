// The serializer a description makes (datastream/described.h): one engine for every described
// type. A description becomes forms (what each field holds, the program's with the way to its
// C++ member); a stream's description of a type becomes forms of its own, and reading links the
// stream's forms to the program's by name (a plan, made once per type per stream). One walk goes
// through the values of a payload, with one visitor for writing, checking, reading and listing,
// on a stack of frames of its own: a value nested in values takes no native stack, and the walk
// stops at each nested record, which the record walk reads (payload_steps.h). Internal to the
// data streams and their tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/platform/data.h"
#include "datastream/payload_description.h"
#include "datastream/payload_steps.h"

namespace bp {

class TDataStream;
struct StructForm;

using DescribedCode = described::Code;

// What a value holds, as a description says it: the program's own (reaching its C++ value
// through `kind`) or a stream's (`kind` nullptr).
struct Form {
  DescribedCode code = DescribedCode::kBool;
  const Form* element = nullptr;  // optional, sequence, set: the element; map: the key
  const Form* value = nullptr;    // map: the value
  StructForm* structure = nullptr;
  String refTag;          // ref: the tag it takes; empty for any data object
  bool exactRef = false;  // ref, the program's: its C++ type says the tag (a final class)
  bool notNull = false;   // ref
  bool utf8 = false;      // text, the program's: a std::string
  int64_t maxBytes = 0;   // text, bytes
  int64_t maxCount = 0;   // sequence, set, map
  int64_t fixedCount = -1;                        // the program's std::array
  const std::vector<int64_t>* allowed = nullptr;  // integers: OneOf
  const described::Kind* kind = nullptr;          // the program's C++ type
  const Form* stored = nullptr;                   // a ValueKind: the stored value's form
  bool holdsRef = false;                          // a ref anywhere inside
  bool lenient = false;   // image slots: another type reads as Null, a negative count as none
  bool operator<(const Form&) const = delete;
};

struct SequenceWords;

struct FieldForm {
  std::string name;
  String label;  // "Doc.Shape x": the record's fields; a struct's just their name
  String countLabel;   // "Doc.Shape x count"
  String lengthLabel;  // "Doc.Shape x length"
  Form* form = nullptr;
  size_t offset = 0;
  Int since = 1;
  bool required = false;  // Required or NotNull: a stream must hold it
  const SequenceWords* words = nullptr;
};

struct StructForm {
  String name;  // the record's type in messages; a struct's C++ name
  std::vector<FieldForm> fields;
  const described::StructInfo* info = nullptr;  // the program's value structs
  Int index = 0;                                // in the description
  bool holdsRef = false;
};

// Forms that live together (a type's own, or a stream's description of one).
struct Forms {
  std::deque<Form> forms;
  std::deque<StructForm> structs;
  Form* NewForm() { return &forms.emplace_back(); }
  StructForm* NewStruct() {
    StructForm* s = &structs.emplace_back();
    s->index = static_cast<Int>(structs.size() - 1);
    return s;
  }
};

// How a stream's value is read into the program's: the stream's form with the program's (nullptr
// when the value is passed over or only listed).
struct StructLink;
struct Link {
  const Form* file = nullptr;
  const Form* own = nullptr;
  const Link* element = nullptr;
  const Link* value = nullptr;
  const StructLink* structure = nullptr;
  const Link* stored = nullptr;  // the program's ValueKind: its stored value's link
  bool block = false;  // a sequence of one scalar code on both sides: read as one block
};
struct FieldLink {
  const FieldForm* file = nullptr;
  const FieldForm* own = nullptr;  // nullptr: passed over
  Link link;
  // The first of a run of scalar fields, read or written as one block: the run's fields and
  // bytes (0 for a field inside a run or not in one), and where each goes when every one is kept
  // as it is in the stream (`runDirect`).
  int runFields = 0;
  int runBytes = 0;
  bool runDirect = false;
  struct Piece {
    uint32_t offset;  // of the member
    uint16_t at;      // in the run
    uint8_t width;
    bool isBool;
  };
  std::vector<Piece> pieces;
};
struct StructLink {
  const StructForm* file = nullptr;
  const StructForm* own = nullptr;
  std::vector<FieldLink> fields;  // in the stream's order
};

// The links of one reading (a type id's in a stream, or a type's own), with the stream's forms.
struct Plan {
  Forms fileForms;
  std::deque<Link> links;
  std::deque<StructLink> structLinks;
  std::map<std::pair<const StructForm*, const StructForm*>, StructLink*> made;
  const StructLink* root = nullptr;
  Int version = 1;
  std::vector<String> bases;  // the stream's: the tags of the type's bases, nearest first
  // The record itself, as a struct the walk begins with.
  Form rootForm;
  Link rootLink;
  // The record's fields are scalars, texts and bytes alone: read and written in one pass.
  bool flat = false;
};

// The words of an image's slots in messages, where they are not "<Type> <field> ...".
struct SequenceWords {
  String label;       // "Image slot": its elements are "Image slot element 2"
  String countLabel;  // "Image slot count"
  String ofBefore;    // the sequence: ofBefore + count + ofAfter, "Image of 3 slots"
  String ofAfter;
  int64_t costEach;  // charged to the read budget for each element
  bool lenient = false;
};

class TDescribedType : public TDataType,
                       public SteppedType,
                       public PayloadSteps,
                       public WritingSteps {
 public:
  // A described type of a program (described::Make): joins the chain.
  explicit TDescribedType(described::TypeEntry&& entry);
  // The same out of the chain (described_testing.h).
  static Ref<TDescribedType> Apart(described::TypeEntry&& entry);
  // A built-in payload that never held a version nor a description (the image): named `name` in
  // messages ("Image width"), `afterRead` run on each object read. The fields are added with
  // AddBuiltInField, then Finish.
  TDescribedType(const char16_t* tag, const String& name, ObjectRef (*make)(),
                 bool (*is)(const Object*), void (*afterRead)(Object&));
  void AddBuiltInField(described::FieldEntry&& entry, const SequenceWords* words = nullptr);
  void Finish();

  String Tag() const override { return _tag; }
  ObjectRef ReadObject(TStream& stream) override;
  Int WriteObject(const ObjectRef& object, TStream& stream) override;
  void CheckWritable(const ObjectRef& object) const override;

  Int Version() const noexcept { return _version; }
  const TDescribedType* Base() const noexcept { return _base; }
  // Whether this type is `tag`'s or derives from the described type of `tag`.
  bool IsOrDerivesFrom(const String& tag) const;
  // The dump's description of this type's payloads.
  const PayloadDescription& Description() const noexcept { return _description; }
  void Describe(TDataStream& stream, PayloadSink& sink) const;
  const PayloadSteps& ReadSteps() const override { return *this; }
  const WritingSteps& WriteSteps() const override { return *this; }
  bool ChecksWhileWriting() const override { return true; }
  // Whether its payloads hold no nested record: written whole, as a native payload.
  bool WritesWhole() const noexcept { return _plans[0]->flat; }

  // The objects of `object`'s reference fields, in payload order (Null included).
  std::vector<ObjectRef> Children(Object& object) const;
  // Whether `entry` describes this type as it was described (a second Describe).
  bool Same(const described::TypeEntry& entry) const;

  // ---- the walk's steps (payload_steps.h): built when `sink` is Null, else listed ----
  bool Begin(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const override;
  bool Next(TDataStream& ds, OpenPayload& open, ObjectRef child, PayloadSink* sink) const override;
  bool WriteBegin(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const override;
  bool WriteNext(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const override;

  // The plan of a payload that begins here, for the walk (nullptr for a listing of a type the
  // program does not know: `tag` its tag).
  static const Plan& PlanOf(TDataStream& ds, const TDescribedType* type, const String& tag,
                            PayloadSink* sink);

 private:
  TDescribedType(described::TypeEntry&& entry, Unlisted);
  // The members of a program's type from its entry, then its forms and plans.
  void Take(described::TypeEntry&& entry);
  void BuildOwn(std::vector<described::FieldEntry>&& fields);

  String _tag;
  String _name;  // the type in messages: the tag, or a built-in payload's own word
  Int _version = 1;
  bool _builtIn = false;  // no version, no description in the stream
  void (*_afterRead)(Object&) = nullptr;
  int64_t _extraCost = 0;
  ObjectRef (*_make)() = nullptr;
  bool (*_is)(const Object*) = nullptr;
  const std::type_info* _class = nullptr;
  const TDescribedType* _base = nullptr;
  std::vector<described::FieldEntry> _entries;  // as described, for Same
  Forms _forms;
  StructForm* _root = nullptr;
  std::deque<SequenceWords> _words;
  // The type's own plans: writing and reading its own description, and reading the 1.0 layout of
  // each version (fields up to that version, in their order).
  std::vector<std::unique_ptr<Plan>> _plans;  // [0] own, [v] version v's layout
  std::vector<uint8_t> _descriptionBytes;     // what the type's first record begins with
  int64_t _descriptionCost = 0;               // what reading it costs the read budget
  PayloadDescription _description;

  void CheckClass(const ObjectRef& object) const;
  void ChargeObject(TDataStream& ds) const;
  // The start of a payload written (checks, charges, the description on the type's first
  // record), and a payload without nested records written whole.
  void BeginWrite(TDataStream& ds, const ObjectRef& object) const;
  void WriteWhole(TDataStream& ds, const ObjectRef& object) const;
  friend struct DescribedEngine;
  friend bool DescribedBegin(const TDescribedType* type, const String& tag, TDataStream& ds,
                             OpenPayload& open, PayloadSink* sink);
  friend bool DescribedNext(const TDescribedType* type, const String& tag, TDataStream& ds,
                            OpenPayload& open, const ObjectRef* child, PayloadSink* sink,
                            bool taking);
};

// The steps of a described payload, of a type of the program (`type`) or, for a listing, of one
// it does not know (nullptr; `tag` names it).
bool DescribedBegin(const TDescribedType* type, const String& tag, TDataStream& ds,
                    OpenPayload& open, PayloadSink* sink);
bool DescribedNext(const TDescribedType* type, const String& tag, TDataStream& ds,
                   OpenPayload& open, const ObjectRef* child, PayloadSink* sink, bool taking);

// The steps of a described type the program does not know, passed over by its stream's
// description (a record in a field the program does not know; it reads as Null).
const PayloadSteps& PassOverSteps();

// The serializer reading finds for `tag`: FindDataType's, or the one a ReadingAs of the thread
// names (described_testing.h).
Ref<TDataType> FindReadingType(const String& tag);

// The description of the payloads under `tag` when a described type has it, else nullptr.
const PayloadDescription* FindDescribedPayload(const String& tag);

}  // namespace bp
