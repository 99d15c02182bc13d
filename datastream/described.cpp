/*
 * Turns the descriptions of data types into forms, links a stream's forms with the program's field
 * by field, and walks the resulting plan to write, check, read, pass over or list a payload.
 * DescribedEngine::Loop drives a Reader or a Writer over a stack of ValueFrame and hands control
 * back at a nested record, to be entered again once that record is done. A described type's first
 * record in a stream begins with its description or version; PlanOf reads it once and later
 * records reuse the plan. Payloads share one frame stack, so each works above its own base and
 * drops its frames on an exception.
 */
#include "blockpuzzle/datastream/described.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/payload_text.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/data_stream_state.h"
#include "datastream/described_testing.h"
#include "datastream/described_type.h"
#include "datastream/error_text.h"
#include "datastream/payload_checks.h"
#include "datastream/reader_tables.h"
#include "datastream/record_walk.h"

namespace bp {

// LoadRaw, AsSigned and Store lean on this as well: a narrow value sits in the low bytes of a
// uint64_t, and copying the first bytes of that word gives the value back.
static_assert(std::endian::native == std::endian::little,
              "values are read and written as the bytes of their C++ types");

using C = described::Code;
using ErrKind = DataStreamError::Kind;

namespace {

// The context is the `this` pointer that a TDescribedType puts into its own _description. The cast
// checks nothing, so no other class may be stored there with this function.
void DescribeThunk(TDataStream& stream, PayloadSink& sink, const void* context) {
  static_cast<const TDescribedType*>(context)->Describe(stream, sink);
}

const PayloadSteps* StepsThunk(const void* context) {
  return &static_cast<const TDescribedType*>(context)->ReadSteps();
}

// ---------------------------------------------------------------------------------------------
// Kinds
// ---------------------------------------------------------------------------------------------

// What a stream's description may hold, at most.
constexpr Int kMaxBases = 64;
constexpr Int kMaxStructs = 4096;
// The search for repeated names compares each field with those before it, so this also bounds that
// work: 4096 fields take at most 4096 * 4095 / 2 = 8,386,560 comparisons in one struct.
constexpr Int kMaxFields = 4096;
constexpr Int kMaxNameBytes = 255;
// DescriptionReader::Kind and MarkNotNull call themselves once per level, so this bounds their
// depth on the call stack. A struct is given by its index and ends the count; its fields start
// again at 0.
constexpr int kMaxKindNesting = 64;
// What a description costs the read budget: each struct, field and kind.
constexpr int64_t kDescriptionCostEach = 64;
// Values nested in values deeper than this in one payload cost the read budget for each level,
// what the walk's place there takes: a tree of values as deep as its bytes allow is bounded.
constexpr size_t kFreeValueLevels = 16;
// The level counted is the number of frames already in place, the record's own among them. A
// payload whose stack reaches 20 frames has pushed the last 4 beyond the free 16 and pays 4 * 96 =
// 384 for them.
constexpr int64_t kReadCostPerValueLevel = 96;

// The `width` bytes at `p` as a little-endian value, loaded at their own size (a wider load of a
// value just stored narrower would wait for the store).
inline uint64_t LoadRaw(const uint8_t* p, int width) {
  // The upper bytes come out as zero: the byte 0xFF at width 1 gives 255, and turning it into -1
  // is left to AsSigned. memcpy is used because `p` may point anywhere in a buffer, aligned or
  // not.
  switch (width) {
    case 1:
      return *p;
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    // Any other width reads 8 bytes, so a caller must pass what Width gives for a scalar code; the
    // 0 it gives for other codes would read past a short value.
    default: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

// These range tests rest on the order of the enumerators in described::Code: the integers lie
// together, with the bool before them and the floats after. A code put in between changes what
// counts as an integer or a scalar.
bool IsInteger(C c) { return c >= C::kInt8 && c <= C::kUInt64; }
bool IsScalar(C c) { return c >= C::kBool && c <= C::kFloat64; }
bool IsSigned(C c) {
  return c == C::kInt8 || c == C::kInt16 || c == C::kInt32 || c == C::kInt64;
}
// The width holds for the stream and for the program's member alike. Codes that are not scalars
// give 0, so callers ask IsScalar first or know the code to be an integer.
int Width(C c) {
  switch (c) {
    case C::kBool:
    case C::kInt8:
    case C::kUInt8:
      return 1;
    case C::kInt16:
    case C::kUInt16:
      return 2;
    case C::kInt32:
    case C::kUInt32:
    case C::kFloat32:
      return 4;
    case C::kInt64:
    case C::kUInt64:
    case C::kFloat64:
      return 8;
    default:
      return 0;
  }
}

// A value of integer code `c` held in the low bytes of `raw`, sign-extended when `c` is signed.
int64_t AsSigned(uint64_t raw, C c) {
  const int width = Width(c);
  // A uint64 above INT64_MAX comes back negative with its bits unchanged, and it is looked up
  // among the allowed values in that shape.
  if (!IsSigned(c) || width == 8) return static_cast<int64_t>(raw);
  // For an int8 held as 0xFE the shift is 64 - 8 = 56: the sign bit moves to the top of the word,
  // and the arithmetic shift back fills the upper bytes with it, which gives -2. As a uint8 the
  // same byte leaves above as 254.
  const int shift = 64 - width * 8;
  return static_cast<int64_t>(raw << shift) >> shift;
}

// Whether OneOf of the program's form `f` lists `v`.
bool Allowed(const Form& f, int64_t v) {
  // The caller has to know that `f.allowed` is set; a null pointer there means that no values were
  // listed and is tested before each call.
  return std::find(f.allowed->begin(), f.allowed->end(), v) != f.allowed->end();
}

const char16_t* KindWord(C c) {
  switch (c) {
    case C::kBool:
      return u"a bool";
    case C::kInt8:
      return u"an int8";
    case C::kUInt8:
      return u"a uint8";
    case C::kInt16:
      return u"an int16";
    case C::kUInt16:
      return u"a uint16";
    case C::kInt32:
      return u"an int32";
    case C::kUInt32:
      return u"a uint32";
    case C::kInt64:
      return u"an int64";
    case C::kUInt64:
      return u"a uint64";
    case C::kFloat32:
      return u"a float32";
    case C::kFloat64:
      return u"a float64";
    case C::kText:
      return u"a text";
    case C::kBytes:
      return u"bytes";
    case C::kRef:
      return u"a reference";
    case C::kOptional:
      return u"an optional value";
    case C::kSequence:
      return u"a sequence";
    case C::kSet:
      return u"a set";
    case C::kMap:
      return u"a map";
    case C::kStruct:
      return u"a struct";
  }
  return u"an unknown kind";
}

// What each element of a container costs the read budget, by what the stream says it holds:
// the same for every reader of the stream, a program's or the dump's.
int64_t ElementCost(const Form& e) {
  switch (e.code) {
    case C::kRef:
      return kReadCostPerReferenceElement;
    case C::kText:
    case C::kBytes:
      return kReadCostPerTextElement;
    case C::kStruct:
      // The floor of 16 is for a struct without fields, which takes no bytes in the stream:
      // without it a huge count of such elements would cost nothing. A struct of 5 fields costs
      // 80.
      return std::max<int64_t>(16, 16 * static_cast<int64_t>(e.structure->fields.size()));
    default:
      return IsScalar(e.code) ? std::max(8, Width(e.code)) : 32;
  }
}

// The three texts are built once, with the form, so that Reader::WithLabel can hand them out for
// the record's own fields without building a string for each value read.
void Label(FieldForm& f, String label) {
  f.label = std::move(label);
  f.countLabel = f.label + u" count";
  f.lengthLabel = f.label + u" length";
}

// What each element of the container `l` costs, writing or reading alike; `direct` is the
// record's own field the container is, when it is one (its words may say the cost).
int64_t ContainerElementCost(const Link& l, const FieldForm* direct) {
  // The cost is taken from the stream's side of the link, so both directions arrive at the same
  // number. A map of int32 to int64 costs 8 + 8 + 16 = 32 an entry, unless the field's words set a
  // cost of their own.
  if (direct && direct->words) return direct->words->costEach;
  int64_t cost = ElementCost(*l.file->element);
  if (l.file->code == C::kMap) cost += ElementCost(*l.file->value) + 16;
  return cost;
}

bool IsIdentifier(const std::string& name) {
  // The length is in bytes, and as only ASCII passes below, also in characters. The empty name is
  // refused here, so the loop needs no case for it.
  if (name.empty() || name.size() > static_cast<size_t>(kMaxNameBytes)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Whether every form of `forms` that holds a reference is marked so, structs included (a struct
// may hold itself through a sequence).
void MarkRefs(Forms& forms) {
  // The marks only go from false to true, so the rounds come to an end. In a struct A with a
  // sequence of A and a reference, the first round marks the reference and A; later rounds carry
  // the mark to the sequence, whose element is A again.
  for (bool changed = true; changed;) {
    changed = false;
    for (Form& f : forms.forms) {
      const bool holds = f.code == C::kRef || (f.element && f.element->holdsRef) ||
                         (f.value && f.value->holdsRef) ||
                         (f.structure && f.structure->holdsRef);
      if (holds && !f.holdsRef) f.holdsRef = changed = true;
    }
    for (StructForm& s : forms.structs) {
      bool holds = false;
      for (const FieldForm& field : s.fields) holds = holds || field.form->holdsRef;
      if (holds && !s.holdsRef) s.holdsRef = changed = true;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The program's forms, from its descriptions
// ---------------------------------------------------------------------------------------------

[[noreturn]] void Fault(const String& text) { throw Raised(text); }

// Builds the forms of described kinds in `_forms`, with one StructForm for each StructInfo met.
// Forms point at one another while more are being made, so `_forms` has to keep its elements at
// their addresses as it grows.
class OwnForms {
 public:
  explicit OwnForms(Forms& forms) : _forms(forms) {}

  Form* FormOf(const described::Kind& k, const described::FieldEntry& o, const String& where) {
    Form* f = _forms.NewForm();
    f->kind = &k;
    if (k.custom) {
      // A custom kind takes on the form of the value it is stored as, with its code, limits and
      // element, so the stream shows just the stored kind. `kind` is then set back to the custom
      // kind for its save and load functions, and `stored` tells Linker::Make to link through it.
      const Form* stored = FormOf(*k.element, o, where);
      *f = *stored;
      f->kind = &k;
      f->stored = stored;
      return f;
    }
    f->code = k.code;
    // Containers are let through because the same entry goes down to what they hold. OneOf on a
    // sequence of int32 reaches the integer; on a map of int32 to text it passes the key and
    // faults at the text.
    if (o.hasAllowed && !IsInteger(k.code) && k.code != C::kSequence && k.code != C::kSet &&
        k.code != C::kOptional && k.code != C::kMap) {
      Fault(where + u" lists values (OneOf) but holds no integer");
    }
    if (IsInteger(k.code) && o.hasAllowed) f->allowed = &o.allowed;
    switch (k.code) {
      case C::kText:
        f->utf8 = k.utf8;
        // A maximum of -1 means that none was given: a text then gets the default limit, while
        // bytes are bounded only by the 4-byte length. A larger maximum is cut to INT32_MAX for
        // the same reason.
        f->maxBytes = o.maxBytes >= 0 ? std::min<int64_t>(o.maxBytes, INT32_MAX)
                                      : kDefaultMaxTextBytes;
        break;
      case C::kBytes:
        f->maxBytes = o.maxBytes >= 0 ? std::min<int64_t>(o.maxBytes, INT32_MAX) : INT32_MAX;
        break;
      case C::kRef:
        f->refTag = k.ref->tag ? String(k.ref->tag) : String();
        f->exactRef = k.ref->exact;
        f->notNull = o.notNull;
        break;
      case C::kOptional:
      case C::kSequence:
      case C::kSet:
        // The entry is passed down whole, so its limits hold at each depth: a maximum count of 10
        // on a sequence of sequences bounds the outer count and each inner one. The fixed count
        // belongs to the kind and applies to this level alone.
        f->element = FormOf(*k.element, o, where);
        f->maxCount = o.maxCount >= 0 ? o.maxCount : INT32_MAX;
        f->fixedCount = k.fixedCount;
        break;
      case C::kMap:
        f->element = FormOf(*k.element, o, where);
        f->value = FormOf(*k.value, o, where);
        f->maxCount = o.maxCount >= 0 ? o.maxCount : INT32_MAX;
        break;
      case C::kStruct:
        // The field's limits end here, since the fields of a struct have entries of their own.
        f->structure = StructOf(k.structure());
        break;
      default:
        break;
    }
    return f;
  }

  StructForm* StructOf(const described::StructInfo& info) {
    auto found = _made.find(&info);
    if (found != _made.end()) return found->second;
    StructForm* s = _forms.NewStruct();
    // Entered before its fields are built, so a struct that holds itself through a sequence finds
    // this entry and the recursion ends. Until the loop below is through, others may keep the
    // pointer but must not look at the fields.
    _made.emplace(&info, s);
    s->name = Ascii(info.name);
    s->info = &info;
    for (const described::FieldEntry& e : info.fields) {
      FieldForm field;
      field.name = e.name;
      Label(field, Ascii(e.name));
      field.form = FormOf(*e.kind, e, field.label);
      field.offset = e.offset;
      field.since = e.since;
      // A field that takes no Null counts as required too, so LinkStruct refuses a stream whose
      // struct lacks it.
      field.required = e.required || e.notNull;
      s->fields.push_back(std::move(field));
    }
    return s;
  }

 private:
  Forms& _forms;
  std::map<const described::StructInfo*, StructForm*> _made;
};

// A key (a set's value, a map's key) or a ValueKind's stored value may hold no reference: it is
// built apart, out of the walk's reach.
void CheckNoRefsApart(const Forms& forms, const String& type) {
  // This reads the holdsRef marks, so MarkRefs must have run over `forms` first; before that a
  // reference inside a nested struct would go unseen.
  for (const Form& f : forms.forms) {
    if ((f.code == C::kSet || f.code == C::kMap) && f.element->holdsRef) {
      Fault(u"A key of " + type + u" holds a reference, which a key cannot");
    }
    if (f.stored && f.stored->holdsRef) {
      Fault(u"A ValueKind of " + type + u" stores a reference, which a ValueKind cannot");
    }
  }
}

// The faults a list of fields can have, whatever it describes.
void CheckFields(const std::vector<described::FieldEntry>& fields, const String& owner,
                 Int version) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const described::FieldEntry& e = fields[i];
    const std::string name = e.name ? e.name : "";
    if (!IsIdentifier(name)) {
      Fault(u"A field of " + owner + u" is named \"" + Ascii(name.c_str()) +
            u"\": a name is 1 to 255 ASCII letters, digits and _, not starting with a digit");
    }
    const String field = owner + u" " + Ascii(name.c_str());
    // CheckStruct passes INT32_MAX as the version, so for a plain struct only a number below 1 can
    // fail here.
    if (e.since < 1 || e.since > version) {
      Fault(field + u" is said to come in version " + e.since +
            u", but the description is of versions 1 to " + version);
    }
    if (e.maxBytes < -1 || e.maxCount < -1) Fault(field + u" has a negative maximum");
    // Only earlier entries are compared. Their names have been through IsIdentifier already, so
    // strcmp meets no null pointer.
    for (size_t j = 0; j < i; ++j) {
      if (std::strcmp(fields[j].name, e.name) == 0) Fault(field + u" is described twice");
      // An equal offset alone is no fault; the entry must also have the same Kind object, compared
      // by address.
      if (fields[j].offset == e.offset && fields[j].kind == e.kind) {
        Fault(field + u" is the member " + Ascii(fields[j].name) + u" described again");
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Links: a stream's forms read into the program's
// ---------------------------------------------------------------------------------------------

bool BlockOf(const Form& file, const Form* own) {
  // Elements go as one block when none needs a look of its own: int32 into int32 does, int32 into
  // int64 or into a field with OneOf or a ValueKind does not. Without a program's form any
  // sequence of scalars will do. Make calls Fits before this, so `own` is a sequence with an
  // element here.
  if (file.code != C::kSequence || !IsScalar(file.element->code)) return false;
  if (!own) return true;
  const Form& e = *own->element;
  return own->code == C::kSequence && e.code == file.element->code && !e.allowed && !e.stored;
}

// Marks the runs of scalar fields of `s`, which go as one block.
void MarkRuns(StructLink& s) {
  // Run in the Reader and in the Writer collects the bytes in an array of 256, so this number
  // cannot grow without those two.
  constexpr int kMostBytes = 256;
  size_t i = 0;
  while (i < s.fields.size()) {
    size_t j = i;
    int bytes = 0;
    // The fields int32, int64, bool, text give a run of 3 fields and 13 bytes, with pieces at 0, 4
    // and 12; the text ends it. Thirty-two int64 fill the 256 bytes, and a thirty-third begins a
    // new run.
    while (j < s.fields.size() && IsScalar(s.fields[j].file->form->code) &&
           !s.fields[j].link.stored && bytes + Width(s.fields[j].file->form->code) <= kMostBytes) {
      bytes += Width(s.fields[j].file->form->code);
      ++j;
    }
    // Only the first field of a run carries the numbers, so a walker that meets it must step on by
    // runFields. A single scalar gets no run and goes through Simple.
    if (j - i >= 2) {
      FieldLink& head = s.fields[i];
      head.runFields = static_cast<int>(j - i);
      head.runBytes = bytes;
      head.runDirect = true;
      int at = 0;
      for (size_t k = i; k < j; ++k) {
        const FieldLink& f = s.fields[k];
        const Form& file = *f.file->form;
        const int w = Width(file.code);
        // Kept as it is: the program's field of the stream's code, no values listed; a bool
        // is kept when it is 0 or 1.
        const bool direct = f.own && f.own->form->code == file.code && !f.own->form->allowed;
        // One field that the program lacks, holds in another width or restricts to listed values
        // makes the whole run go field by field.
        head.runDirect = head.runDirect && direct;
        // The offset 0 for a field the program lacks is a filler: pieces are followed only when
        // runDirect holds, which needs a program's field for each of them.
        head.pieces.push_back(FieldLink::Piece{static_cast<uint32_t>(f.own ? f.own->offset : 0),
                                               static_cast<uint16_t>(at),
                                               static_cast<uint8_t>(w), file.code == C::kBool});
        at += w;
      }
    }
    // When the field at `i` is no scalar, `j` has not moved, and i + 1 keeps the loop going. After
    // a run, the field that ended it is looked at next.
    i = std::max(j, i + 1);
  }
}

class Linker {
 public:
  Linker(Plan& plan, const String& typeName) : _plan(plan), _type(typeName) {}

  // The stream's struct read into the program's (`own` nullptr: passed over or listed).
  const StructLink* LinkStruct(const StructForm* file, const StructForm* own, bool root) {
    auto key = std::make_pair(file, own);
    auto found = _plan.made.find(key);
    if (found != _plan.made.end()) return found->second;
    StructLink* s = &_plan.structLinks.emplace_back();
    // Entered before the fields are linked, so a struct that holds itself meets this link again
    // and does not recurse for ever. The key is the pair, since one struct of the stream may be
    // linked with different structs of the program.
    _plan.made.emplace(key, s);
    s->file = file;
    s->own = own;
    for (const FieldForm& f : file->fields) {
      // Fields are paired by name, so the stream may have them in another order or have more of
      // them. One without a match gets a null `own`, and its values are then passed over or
      // listed.
      const FieldForm* match = nullptr;
      if (own) {
        for (const FieldForm& o : own->fields) {
          if (o.name == f.name) match = &o;
        }
      }
      FieldLink link;
      link.file = &f;
      link.own = match;
      const String where = root ? f.label : _type + u" " + Ascii(f.name.c_str());
      link.link = Make(*f.form, match ? match->form : nullptr, where);
      s->fields.push_back(std::move(link));
    }
    // Runs depend on the stored links and on the pairing of fields, so they are marked once the
    // loop above has filled in both.
    MarkRuns(*s);
    if (own) {
      for (const FieldForm& o : own->fields) {
        // Runs when the type's first record is read, before DescribedBegin makes an object. A
        // missing field that is not required passes here, and the member keeps what the object was
        // made with.
        if (!o.required) continue;
        bool there = false;
        for (const FieldLink& l : s->fields) there = there || l.own == &o;
        if (!there) {
          Refuse(u"The stream's description of " + _type + AtOffsetValue(_offset) +
                 u" has no field " + Ascii(o.name.c_str()) +
                 u", which this program cannot do without");
        }
      }
    }
    return s;
  }

  Link Make(const Form& file, const Form* own, const String& where) {
    Link l;
    l.file = &file;
    l.own = own;
    // The outer link keeps the custom kind, for its load and save, and the inner one pairs the
    // stream's kind with the form that is stored. DescribedEngine::Value tests `stored` first, so
    // element, block and structure stay empty on the outer link.
    if (own && own->stored) {
      l.stored = &_plan.links.emplace_back(Make(file, own->stored, where));
      return l;
    }
    if (own && !Fits(file, *own)) {
      Refuse(where + u" in the stream's description" + AtOffsetValue(_offset) + u" holds " +
             KindWord(file.code) + u", where this program has " + KindWord(own->code));
    }
    l.block = BlockOf(file, own);
    if (file.element) {
      // The inner link is finished before it is put into `links`, so the innermost come first. Its
      // address is kept, which needs a container that does not move its elements when it grows.
      l.element = &_plan.links.emplace_back(
          Make(*file.element, own ? own->element : nullptr, where + u" element"));
    }
    if (file.value) {
      l.value = &_plan.links.emplace_back(
          Make(*file.value, own ? own->value : nullptr, where + u" value"));
    }
    if (file.structure) l.structure = LinkStruct(file.structure, own ? own->structure : nullptr, false);
    return l;
  }

 private:
  static bool Fits(const Form& file, const Form& own) {
    // Widths and signs are left open here, because whether a number fits depends on the value:
    // Reader::Store checks each one as it is read. A float32 may widen into a double, but a
    // float64 is not taken into a float32.
    if (IsInteger(file.code) && IsInteger(own.code)) return true;
    if (file.code == C::kFloat32 && own.code == C::kFloat64) return true;
    return file.code == own.code;
  }
  [[noreturn]] void Refuse(const String& text) {
    throw DataStreamError(text, ErrKind::kBadValue, _offset, _type);
  }

 public:
  // Where the stream's description begins, for the messages of refusals. It stays -1 for the plans
  // a type makes from its own fields, which involve no stream; PlanOf sets it before linking.
  int64_t _offset = -1;

 private:
  Plan& _plan;
  String _type;
};

// ---------------------------------------------------------------------------------------------
// The description in the stream
// ---------------------------------------------------------------------------------------------

void PutKind(std::vector<uint8_t>& out, const Form& f);

void PutInt(std::vector<uint8_t>& out, Int v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}
// What the reader of a description's text charges: a String of it, two bytes a byte.
int64_t TextCost(const std::string& utf8) { return 2 * static_cast<int64_t>(utf8.size()); }

void PutText(std::vector<uint8_t>& out, const std::string& utf8) {
  PutInt(out, static_cast<Int>(utf8.size()));
  out.insert(out.end(), utf8.begin(), utf8.end());
}

// Writes what DescriptionReader::Kind reads, so the two must change together. A sequence of
// references goes as the byte of kSequence, the byte of kRef, a 4-byte length and the tag. A
// struct goes as its index, which ends the recursion for one that holds itself. Limits and listed
// values are not written.
void PutKind(std::vector<uint8_t>& out, const Form& f) {
  out.push_back(static_cast<uint8_t>(f.code));
  switch (f.code) {
    case C::kRef:
      PutText(out, ToUtf8(f.refTag));
      break;
    case C::kOptional:
    case C::kSequence:
    case C::kSet:
      PutKind(out, *f.element);
      break;
    case C::kMap:
      PutKind(out, *f.element);
      PutKind(out, *f.value);
      break;
    case C::kStruct:
      PutInt(out, f.structure->index);
      break;
    default:
      break;
  }
}

// What reading `f`'s kind in a description costs the read budget.
int64_t KindCost(const Form& f) {
  // Follows DescriptionReader::Kind, which charges once for each kind it meets. A map of int32 to
  // text has three kinds and costs 3 * 64 = 192; a struct counts as one kind here, as its fields
  // are charged where they are written.
  int64_t n = kDescriptionCostEach;
  if (f.code == C::kRef) n += TextCost(ToUtf8(f.refTag));
  if (f.element) n += KindCost(*f.element);
  if (f.value) n += KindCost(*f.value);
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The walk through a payload's values
// ---------------------------------------------------------------------------------------------

// The walk's one loop and its visitors: each kind of value is gone through here, once, for
// writing, checking, reading (building or passing over) and listing.
struct DescribedEngine {
  // kDone: the value is behind us. kPushed: a frame was added, and Loop goes on inside it.
  // kRecord: a nested record comes next, so Loop has to return to its caller.
  enum class Step : uint8_t { kDone, kPushed, kRecord };

  // The place of the value the walk is at, for messages: "Doc.Shape tags element 3 value".
  static String PlaceLabel(const std::vector<ValueFrame>& frames, size_t base, const String& root,
                           size_t end = SIZE_MAX) {
    String s = root;
    for (size_t i = base; i < std::min(end, frames.size()); ++i) {
      const ValueFrame& f = frames[i];
      const Link& l = *f.link;
      switch (l.file->code) {
        case C::kStruct:
          // A struct's frame counts a field as soon as it is begun, so index 1 means field 0, and
          // at 0 no field has begun. Containers keep the index of the element under way, hence the
          // + 1 for them below.
          if (f.index > 0) {
            const FieldLink& fl = l.structure->fields[static_cast<size_t>(f.index - 1)];
            // The words' label already names the type, so it replaces the root text where other
            // names are added to it.
            if (i == base && fl.file->words) {
              s = fl.file->words->label;
            } else {
              s += u" " + Ascii(fl.file->name.c_str());
            }
          }
          break;
        case C::kSequence:
        case C::kSet:
          s += u" element " + Decimal(f.index + 1);
          break;
        case C::kMap:
          s += u" element " + Decimal(f.index + 1) + (f.phase == 2 ? u" value" : u" key");
          break;
        default:
          break;
      }
    }
    return s;
  }

  // The field a value at the top of the walk is, when it is one of the record's own fields.
  static const FieldForm* DirectField(const std::vector<ValueFrame>& frames, size_t base) {
    // A single frame above `base` is the record's own struct, and its index already counts the
    // field under way; hence the - 1 below, which needs an index of at least 1.
    if (frames.size() != base + 1) return nullptr;
    const ValueFrame& f = frames[base];
    return f.link->structure->fields[static_cast<size_t>(f.index - 1)].file;
  }

  // `stored` is tested before the code, because the link of a custom kind shows the code of the
  // value it is stored as and would otherwise be taken for that value itself.
  template <typename V>
  static Step Value(V& v, const Link& l, void* mem, const char* name) {
    if (l.stored) return v.Custom(l, mem, name);
    const C code = l.file->code;
    if (IsScalar(code) || code == C::kText || code == C::kBytes) {
      v.Simple(l, mem, name);
      return Step::kDone;
    }
    if (code == C::kRef) return v.Record(l, mem, name) ? Step::kRecord : Step::kDone;
    return v.Open(l, mem, name) ? Step::kPushed : Step::kDone;
  }

  // Goes on from the innermost frame until the frames above `base` are done (false) or the walk
  // is at a nested record (true).
  template <typename V>
  static bool Loop(V& v, size_t base) {
    std::vector<ValueFrame>& frames = v.frames;
    while (frames.size() > base) {
      // `f` points into the vector, and a frame pushed by Value may move its contents. So index
      // and phase are advanced before Value is called, and `f` is not touched after it; `l`
      // belongs to the plan and stays good.
      ValueFrame& f = frames.back();
      const Link& l = *f.link;
      Step step = Step::kDone;
      switch (l.file->code) {
        case C::kStruct: {
          const StructLink& s = *l.structure;
          if (f.index == static_cast<int64_t>(s.fields.size())) {
            // The frame at `base` is the record itself, for which the sink was given no
            // BeginStruct; the flag keeps Close from sending it an EndStruct.
            v.Close(f, frames.size() - 1 == base);
            frames.pop_back();
            continue;
          }
          const FieldLink& fl = s.fields[static_cast<size_t>(f.index)];
          if (fl.runFields > 1) {
            v.Run(f, s, static_cast<size_t>(f.index));
            // Run may set the index to a field of the run to name it in an error, and sets it back
            // to the first one before it returns; this step depends on that.
            f.index += fl.runFields;
            continue;
          }
          ++f.index;
          // Null when the object is not being built or the program lacks the field. The null goes
          // down with the value, so whatever lies inside is passed over or listed as well.
          void* m = f.mem && fl.own ? static_cast<char*>(f.mem) + fl.own->offset : nullptr;
          step = Value(v, fl.link, m, fl.file->name.c_str());
          break;
        }
        case C::kMap: {
          // Phase 0 is between entries, 1 has the key under way, 2 the value. A map of one entry
          // takes three turns: key, value, then ElementDone and the end as index 1 meets count 1.
          // The phase outlives a return for a nested record, so the walk resumes at the right
          // half.
          if (f.phase == 2) {
            v.ElementDone(f);
            f.phase = 0;
            ++f.index;
          }
          if (f.index == f.count) {
            v.Close(f, false);
            frames.pop_back();
            continue;
          }
          if (f.phase == 0) {
            f.phase = 1;
            void* key = v.Element(f);
            step = Value(v, *l.element, key, "key");
          } else {
            f.phase = 2;
            void* value = v.EntryValue(f);
            step = Value(v, *l.value, value, "value");
          }
          break;
        }
        default: {  // optional, sequence, set
          // Phase 1 means the element given out last is complete by now, whether it was simple,
          // had frames of its own or was a nested record. An optional goes the same way with a
          // count of 0 or 1.
          if (f.phase == 1) {
            v.ElementDone(f);
            f.phase = 0;
            ++f.index;
          }
          if (f.index == f.count) {
            v.Close(f, false);
            frames.pop_back();
            continue;
          }
          f.phase = 1;
          void* e = v.Element(f);
          step = Value(v, *l.element, e, l.file->code == C::kOptional ? f.name : nullptr);
          break;
        }
      }
      if (step == Step::kRecord) return true;
    }
    return false;
  }

  // The fields of a flat record (Plan::flat), whose frame is the innermost, in one pass.
  template <typename V>
  static void Flat(V& v, const StructLink& s) {
    // This reference lasts through the loop, as a flat record holds only scalars, texts and bytes,
    // and none of these pushes a frame.
    ValueFrame& f = v.frames.back();
    for (size_t i = 0; i < s.fields.size();) {
      const FieldLink& fl = s.fields[i];
      if (fl.runFields > 1) {
        v.Run(f, s, i);
        i += static_cast<size_t>(fl.runFields);
        continue;
      }
      // Counted before the value is gone through, since the labels take the current field to be
      // index - 1.
      f.index = static_cast<int64_t>(++i);
      void* m = f.mem && fl.own ? static_cast<char*>(f.mem) + fl.own->offset : nullptr;
      v.Simple(fl.link, m, fl.file->name.c_str());
    }
    v.frames.pop_back();
  }

  // A value gone through whole, apart from the walk's place (a ValueKind's stored value, which
  // holds no reference).
  template <typename V>
  static void Whole(V& v, const Link& l, void* mem, const char* name) {
    // The inner loop stops at its own base, but the frames below stay on the stack, so messages
    // still give the full place. With no reference inside, Loop cannot stop at a record, and its
    // result is not looked at.
    const size_t base = v.frames.size();
    if (Value(v, l, mem, name) == Step::kPushed) Loop(v, base);
  }

  // ---- reading: building the program's values, passing over the rest, or listing ----

  struct Reader {
    TDataStream& ds;
    RecordWalk& walk;
    std::vector<ValueFrame>& frames;
    size_t base;
    const String& root;  // the record's type in messages
    PayloadSink* sink;

    String Label() const { return PlaceLabel(frames, base, root); }
    // The labels of the value at the top: its own field's when it is one.
    template <typename F>
    auto WithLabel(const char16_t* suffix, F&& use) {
      // Only three suffixes occur: the empty one, " count" and " length". The second character
      // tells the last two apart. For a value further in, the label is built on the spot and lives
      // only as long as the call of `use`.
      if (const FieldForm* d = DirectField(frames, base)) {
        if (suffix[0] == 0) return use(d->label);
        if (suffix[1] == u'c') return use(d->words ? d->words->countLabel : d->countLabel);
        return use(d->lengthLabel);
      }
      const String label = Label() + suffix;
      return use(label);
    }

    // `back` is how many bytes before the stream's present place the value began. A count refused
    // right after its 4 bytes were read passes 4, and the message then gives the offset of the
    // count.
    [[noreturn]] void Bad(int64_t back, const String& value, const String& problem) {
      ds.RaiseBadValue(ds.ValueBack(back, Label() + value), problem);
    }

    void ReadExact(void* buf, int width) {
      // A data stream without an inner stream counts as having given 0 bytes, so it ends in the
      // same error as one that is cut short.
      const int64_t got = ds.Stream() ? ds.Stream()->ReadBytes(buf, width) : 0;
      if (got != width) {
        WithLabel(u"", [&](const String& label) {
          walk.RaiseCutShort(ds, label.c_str(), got, false);
          return 0;
        });
      }
    }

    // A count read as `suffix` of the value's label, at most `max` (-1: negative reads as 0).
    Int ReadCount(int64_t max, bool lenient) {
      const Int count = WithLabel(u" count", [&](const String& label) {
        return lenient ? ds.ReadInt(label.c_str()) : ds.ReadSize(label.c_str());
      });
      // A lenient field reads -3 as an empty container. It also returns before the comparison with
      // `max`, so its maximum is not applied.
      if (lenient) return std::max<Int>(0, count);
      if (count > max) {
        Bad(4, u" count " + Decimal(count), u"is more than the " + Decimal(max) + u" the field takes");
      }
      return count;
    }

    Int Count(const Form* own, const Form& file, bool lenient) {
      const Int count = ReadCount(own ? own->maxCount : file.maxCount, lenient);
      // A fixed count of -1 marks a container that can grow. For an array of 4, a count of 3 is
      // refused here, which lets ReadBlock and Element rely on the places being there.
      if (own && own->fixedCount >= 0 && count != own->fixedCount) {
        Bad(4, u" count " + Decimal(count),
            u"is not the " + Decimal(own->fixedCount) + u" elements the field holds");
      }
      return count;
    }

    void Simple(const Link& l, void* mem, const char* name) {
      const Form& file = *l.file;
      const Form* own = l.own;
      const C code = file.code;
      if (IsScalar(code)) {
        const int width = Width(code);
        uint8_t bytes[8];
        ReadExact(bytes, width);
        // With equal codes and no listed values the bytes are the value already. A bool still
        // needs its check for 0 or 1, and the rest needs converting, comparing or listing, all
        // through Scalar. A non-null `mem` implies that `own` is there.
        if (mem && own->code == code && code != C::kBool && !own->allowed) {
          std::memcpy(mem, bytes, static_cast<size_t>(width));
          return;
        }
        Scalar(file, own, LoadRaw(bytes, width), mem, width, name);
        return;
      }
      if (code == C::kText) {
        const int64_t max = own ? own->maxBytes : INT32_MAX;
        WithLabel(u" length", [&](const String& lengthLabel) {
          const FieldForm* direct = DirectField(frames, base);
          // Keeps the built text alive while `label` refers to it; for a field of the record
          // itself it stays empty.
          const String nested = direct ? String() : Label();
          const String& label = direct ? direct->label : nested;
          if (mem && own->utf8) {
            *static_cast<std::string*>(mem) = ReadPayloadUtf8As(
                ds, static_cast<Int>(max), lengthLabel.c_str(), label.c_str());
          } else if (mem) {
            *static_cast<String*>(mem) =
                ReadPayloadTextAs(ds, static_cast<Int>(max), lengthLabel.c_str(), label.c_str());
          } else {
            String text =
                ReadPayloadTextAs(ds, static_cast<Int>(max), lengthLabel.c_str(), label.c_str());
            if (sink) sink->TextField(name, text);
          }
          return 0;
        });
        return;
      }
      // Bytes.
      const Int count = ReadCount(own ? own->maxBytes : INT32_MAX, false);
      ReadBlockInto(count, 1, mem ? static_cast<std::vector<uint8_t>*>(mem) : nullptr, nullptr);
      // The sink is told the length alone. With neither a vector nor a place given, ReadBlockInto
      // has passed over the bytes.
      if (!mem && sink) sink->BytesField(name, count);
    }

    // `count` elements of `width` bytes: into `bytes` (resized), into `at` (the program's
    // sequence, sized already), or passed over; charged before anything is allocated.
    void ReadBlockInto(Int count, int width, std::vector<uint8_t>* bytes, void* at,
                       std::vector<uint8_t>* listed = nullptr) {
      if (count == 0) {
        // The vector may hold something from the making of the object, which an empty value has to
        // replace. Nothing is charged for a count of 0.
        if (bytes) bytes->clear();
        return;
      }
      // Multiplied in 64 bits: 300,000,000 elements of 8 bytes are 2,400,000,000, more than a
      // 32-bit Int holds.
      const int64_t n = count * int64_t{width};
      auto subject = [&] { return ds.ValueBack(4, Label() + u" count " + Decimal(count)); };
      // Errors point at the count, which lies 4 bytes before the elements, so once `got` bytes of
      // them are read it is got + 4 back.
      auto countBack = [&](int64_t got) {
        return ds.ValueBack(got + 4, Label() + u" count " + Decimal(count));
      };
      std::vector<uint8_t> scratch;
      std::vector<uint8_t>* into = bytes ? bytes : (listed ? listed : &scratch);
      // The claim comes before the buffer is sized, so a count beyond the budget costs no memory.
      // When it answers false, the bytes arrive through ReadGrowingBlock and are copied to `at`
      // only after the whole block is there.
      if (ds.ClaimBlock(n, n, subject)) {
        if (at) {
          ds.ReadBlock(at, n, countBack);
          return;
        }
        if (!bytes && !listed) {
          const int64_t passed = SkipBytes(ds, n);
          if (passed < n) ds.RaiseBlockCut(countBack(passed), n, passed);
          return;
        }
        into->resize(static_cast<size_t>(n));
        ds.ReadBlock(into->data(), n, countBack);
      } else {
        *into = ds.ReadGrowingBlock(n, countBack);
        if (at) std::memcpy(at, into->data(), static_cast<size_t>(n));
      }
    }

    // A scalar read, `back` bytes before the stream's place: checked, then kept or listed.
    void Scalar(const Form& file, const Form* own, uint64_t raw, void* mem, int back,
                const char* name) {
      // Tested even when the value is only passed over, so a bad bool is refused by a program that
      // lacks the field too. With neither `mem` nor `sink`, this test is all that happens.
      if (file.code == C::kBool && raw > 1) {
        Bad(back, u" " + Decimal(static_cast<int64_t>(raw)), u"is neither 0 nor 1");
      }
      if (mem) {
        Store(file, *own, raw, mem, back);
      } else if (sink) {
        Report(file.code, raw, name);
      }
    }

    // The run of scalar fields from `first` of the struct at the top, read as one block.
    void Run(ValueFrame& f, const StructLink& s, size_t first) {
      const FieldLink& head = s.fields[first];
      const int bytes = head.runBytes;
      uint8_t buf[256];
      const int64_t got = ds.Stream() ? ds.Stream()->ReadBytes(buf, bytes) : 0;
      // The short way needs the whole run, an object, and fields that can be copied as they are. A
      // missing byte, a listing or a field of another width goes on to the slower passes below.
      if (got == bytes && head.runDirect && f.mem) {
        auto* object = static_cast<uint8_t*>(f.mem);
        bool bools = true;
        for (const FieldLink::Piece& p : head.pieces) {
          uint8_t* to = object + p.offset;
          const uint8_t* from = buf + p.at;
          switch (p.width) {
            case 1:
              *to = *from;
              // A bad bool is only noted here. The pass below goes over the same buffer again and
              // raises the error with the field's own name and offset.
              bools = bools && (!p.isBool || *from <= 1);
              break;
            case 2:
              std::memcpy(to, from, 2);
              break;
            case 4:
              std::memcpy(to, from, 4);
              break;
            default:
              std::memcpy(to, from, 8);
              break;
          }
        }
        if (bools) return;
        // A bool neither 0 nor 1: refused below, in the fields' order.
      }
      int at = 0;
      // Finds the first field that is not wholly there. With int32, int64, bool and 6 bytes read,
      // the first ends at 4 and the second would need 12, so the error names the second field and
      // says that 6 - 4 = 2 of its bytes came.
      if (got < bytes) {
        for (int k = 0; k < head.runFields; ++k) {
          const int w = Width(s.fields[first + static_cast<size_t>(k)].file->form->code);
          if (at + w > got) {
            f.index = static_cast<int64_t>(first) + k + 1;
            WithLabel(u"", [&](const String& label) {
              walk.RaiseCutShort(ds, label.c_str(), got - at, false);
              return 0;
            });
          }
          at += w;
        }
      }
      at = 0;
      for (int k = 0; k < head.runFields; ++k) {
        const FieldLink& fl = s.fields[first + static_cast<size_t>(k)];
        const Form& file = *fl.file->form;
        const int w = Width(file.code);
        void* m = f.mem && fl.own ? static_cast<char*>(f.mem) + fl.own->offset : nullptr;
        const Form* own = fl.own ? fl.own->form : nullptr;
        if (m && own->code == file.code && file.code != C::kBool && !own->allowed) {
          std::memcpy(m, buf + at, static_cast<size_t>(w));  // the value as it is kept
        } else {
          // Set only on the way through Scalar, since a plain copy cannot fail and needs no label.
          f.index = static_cast<int64_t>(first) + k + 1;
          // The whole run has been read by now, so a field at 4 in a run of 13 bytes began 13 - 4
          // = 9 bytes back.
          Scalar(file, own, LoadRaw(buf + at, w), m, bytes - at, fl.file->name.c_str());
        }
        at += w;
      }
      f.index = static_cast<int64_t>(first);
    }

    void Store(const Form& file, const Form& own, uint64_t raw, void* mem, int back) {
      const int width = Width(file.code);
      if (file.code == own.code) {
        if (own.allowed) CheckAllowed(own, raw, back);
        std::memcpy(mem, &raw, static_cast<size_t>(width));
        return;
      }
      // Linker::Fits lets only two mixed pairs through: float32 into float64, handled here, and
      // one integer into another, handled below.
      if (file.code == C::kFloat32) {  // into a double
        float f;
        std::memcpy(&f, &raw, 4);
        *static_cast<double*>(mem) = f;
        return;
      }
      // An integer into an integer of another width or sign, when it fits.
      const bool negative = IsSigned(file.code) && ((raw >> (width * 8 - 1)) & 1);
      int64_t value = IsSigned(file.code) ? AsSigned(raw, file.code) : 0;
      const int ownWidth = Width(own.code);
      bool fits;
      uint64_t bits;
      if (IsSigned(own.code)) {
        // 8 bytes are set apart because 1 << 63 does not fit an int64_t. For an int8 the limits
        // come to -128 and 127, so an int64 of 100 is taken and a uint8 of 200 is refused.
        const int64_t lo = ownWidth == 8 ? INT64_MIN : -(int64_t{1} << (ownWidth * 8 - 1));
        const int64_t hi = ownWidth == 8 ? INT64_MAX : (int64_t{1} << (ownWidth * 8 - 1)) - 1;
        if (IsSigned(file.code)) {
          fits = value >= lo && value <= hi;
        } else {
          fits = raw <= static_cast<uint64_t>(hi);
          value = static_cast<int64_t>(raw);
        }
        bits = static_cast<uint64_t>(value);
      } else {
        // Here, too, a shift by 64 would be undefined for a width of 8. A negative number is
        // refused before the comparison, as its bits taken as unsigned would look like a huge
        // value.
        const uint64_t hi = ownWidth == 8 ? UINT64_MAX : (uint64_t{1} << (ownWidth * 8)) - 1;
        fits = !negative && (IsSigned(file.code) ? static_cast<uint64_t>(value) : raw) <= hi;
        bits = IsSigned(file.code) ? static_cast<uint64_t>(value) : raw;
      }
      // Shown with the sign of the stream's type; to_string keeps a uint64 above INT64_MAX from
      // appearing as a negative number.
      const String shown = IsSigned(file.code) ? Decimal(value) : Ascii(std::to_string(raw).c_str());
      if (!fits) {
        Bad(back, u" " + shown,
            String(u"does not fit in ") + KindWord(own.code) + u", which this program holds it in");
      }
      if (own.allowed) CheckAllowed(own, bits, back);
      // The low bytes of `bits` are the value at the program's width: -1 from an int64 puts the
      // single byte 0xFF into an int8.
      std::memcpy(mem, &bits, static_cast<size_t>(ownWidth));
    }

    void CheckAllowed(const Form& own, uint64_t raw, int back) {
      const int64_t v = AsSigned(raw, own.code);
      if (!Allowed(own, v)) Bad(back, u" " + Decimal(v), u"is not one of the values the field takes");
    }

    void Report(C code, uint64_t raw, const char* name) {
      // The casts bring back the sign that LoadRaw dropped: 0xFF is reported as -1 for an int8 and
      // as 255 for a uint8. A uint32 goes out as 64 bits because its upper half does not fit an
      // Int.
      switch (code) {
        case C::kBool:
          sink->BoolField(name, raw != 0);
          break;
        case C::kInt8:
          sink->IntField(name, static_cast<int8_t>(raw));
          break;
        case C::kUInt8:
          sink->IntField(name, static_cast<Int>(raw));
          break;
        case C::kInt16:
          sink->IntField(name, static_cast<int16_t>(raw));
          break;
        case C::kUInt16:
          sink->IntField(name, static_cast<Int>(raw));
          break;
        case C::kInt32:
          sink->IntField(name, static_cast<int32_t>(raw));
          break;
        case C::kUInt32:
        case C::kUInt64:
          sink->UInt64Field(name, raw);
          break;
        case C::kInt64:
          sink->Int64Field(name, static_cast<int64_t>(raw));
          break;
        case C::kFloat32: {
          float f;
          std::memcpy(&f, &raw, 4);
          sink->FloatField(name, f);
          break;
        }
        case C::kFloat64: {
          double d;
          std::memcpy(&d, &raw, 8);
          sink->DoubleField(name, d);
          break;
        }
        default:
          break;
      }
    }

    Step Custom(const Link& l, void* mem, const char* name) {
      // With nothing to build, the value is walked as its stored kind in the ordinary way, and
      // this may return kPushed, so no value of the custom type is made.
      if (!mem) return Value(*this, *l.stored, nullptr, name);
      const described::CustomOps& ops = *l.own->kind->custom;
      void* stored = ops.newStored();
      bool loaded = false;
      try {
        // Walked to its end in this call, because `stored` belongs to it and must be complete
        // before load looks at it.
        Whole(*this, *l.stored, stored, name);
        loaded = ops.load(stored, mem);
      } catch (...) {
        ops.deleteStored(stored);
        throw;
      }
      ops.deleteStored(stored);
      // Raised after the stored value has been freed, so both ways out release it once. The offset
      // is the place behind the value, hence 0 back.
      if (!loaded) Bad(0, String(), u"is not a value the program's type takes");
      return Step::kDone;
    }

    bool Record(const Link& l, void* mem, const char* name) {
      if (sink && name) sink->RefField(name);
      const Form& f = l.own ? *l.own : *l.file;
      // Tells the walk what the coming record must be. The pointers put in here are read after
      // this call has returned, so they point at forms of the plan or at walk.pendingLabel, not at
      // local strings.
      ExpectedChild& want = walk.pending;
      want.tag = f.lenient || f.refTag.empty() ? nullptr : f.refTag.c_str();
      want.notNull = f.notNull;
      // The field's own label, or the element of one of the record's sequences: no text built.
      const size_t depth = frames.size() - base;
      if (depth == 1) {
        const FieldForm* d = DirectField(frames, base);
        want.field = &d->label;
        want.index = -1;
      } else if (depth == 2 && frames.back().link->file->code == C::kSequence) {
        const ValueFrame& outer = frames[base];
        const FieldForm* d =
            outer.link->structure->fields[static_cast<size_t>(outer.index - 1)].file;
        want.field = d->words ? &d->words->label : &d->label;
        want.index = frames.back().index;
      } else {
        walk.pendingLabel = Label();
        want.field = &walk.pendingLabel;
        want.index = -1;
      }
      want.passedOver = !mem && !sink;
      walk.expect = &walk.pending;
      ValueFrame& top = frames.back();
      // Take puts the object here once its record is read. The place is kept in the frame, because
      // this call will be long over by then.
      top.pendingRef = mem;
      top.pendingLink = &l;
      return true;
    }

    void Take(const ObjectRef& child) {
      ValueFrame& top = frames.back();
      void* mem = top.pendingRef;
      const Link* l = top.pendingLink;
      top.pendingRef = nullptr;
      if (!mem) return;
      // The setter is called in either case; only its refusal is overlooked for a lenient field.
      // With a null `mem` the function has returned above, as the object was only passed over or
      // listed.
      if (!l->own->kind->ref->set(mem, child.get()) && !l->own->lenient) {
        ds.RaiseBadValue(ds.ValueBack(0, Label()), u"holds an object its type cannot hold");
      }
    }

    bool Open(const Link& l, void* mem, const char* name) {
      const Form& file = *l.file;
      // Null as well when the type is known but only listed, so nothing below touches a container
      // that is not there.
      const Form* own = mem ? l.own : nullptr;
      ValueFrame frame{&l, mem};
      frame.name = name;
      switch (file.code) {
        case C::kOptional: {
          Int b = 0;
          if (ds.TStreamWrapper::ReadByteExact(b) != 1) {
            WithLabel(u"", [&](const String& label) {
              walk.RaiseCutShort(ds, label.c_str(), 0, false);
              return 0;
            });
          }
          if (b > 1) Bad(1, u" " + Decimal(b), u"is neither 0 nor 1");
          if (own) {
            if (b == 0) {
              own->kind->ops->reset(mem);
              return false;
            }
            // This is the optional's own inner value, not one made apart: deleteTemp stays null,
            // and the frame will not free it.
            frame.temp = own->kind->ops->emplace(mem);
          } else if (sink && b == 0) {
            sink->AbsentField(name);
            return false;
          }
          frame.count = b;
          break;
        }
        case C::kStruct:
          if (sink) sink->BeginStruct(name);
          break;
        default: {  // sequence, set, map
          const bool lenient = (own ? own->lenient : file.lenient);
          // Takes l.own and not `own`, so the program's maximum and fixed count hold for a known
          // field even when it is only listed.
          const Int count = Count(l.own, file, lenient);
          if (sink) sink->BeginSequence(name, count);
          if (own) {
            // Drops elements the object was made with, which would otherwise stay in front of
            // those read. A container without this function keeps its places, and they are written
            // over through `at`.
            if (own->kind->ops->clear) own->kind->ops->clear(mem);
          }
          if (l.block) {
            ReadBlock(l, own, mem, count);
            if (sink) sink->EndSequence();
            return false;
          }
          frame.count = count;
          // The frame is not pushed yet, so frames.size() is the place it will have; CostEach uses
          // that to tell whether the container is one of the record's own fields.
          const int64_t cost = CostEach(l, frames.size());
          frame.cost = cost;
          if (count > 0) {
            RefuseVouchedRecordsOverBudget(ds, count, cost, [this, count] {
              return ds.ValueBack(4, Label() + u" count " + Decimal(count));
            });
            // Room is reserved only if at least `count` bytes are left and the budget covers the
            // elements; otherwise the container grows one element at a time, each charged first.
            // The product stays within 64 bits, the count being below 2^31.
            if (own && own->kind->ops->reserve && ds.BytesLeft(count) >= count &&
                count * cost <= walk.BudgetLeft()) {
              own->kind->ops->reserve(mem, static_cast<size_t>(count));
            }
          }
          break;
        }
      }
      // Charged before the frame is pushed, so a deep tree of values stops at the budget and not
      // at the memory for its frames.
      if (frames.size() - base >= kFreeValueLevels && !walk.TryCharge(kReadCostPerValueLevel)) {
        RaiseOverReadBudget(ds.ValueBack(0, Label()), kReadCostPerValueLevel, ds.ReadBudgetUsed(),
                            ds.Limits().readBudget);
      }
      frames.push_back(std::move(frame));
      return true;
    }

    // What each element of the container `l` costs, the container's frame at `at`.
    int64_t CostEach(const Link& l, size_t at) const {
      return ContainerElementCost(l, at == base + 1 ? DirectField(frames, base) : nullptr);
    }

    void ReadBlock(const Link& l, const Form* own, void* mem, Int count) {
      const int width = Width(l.file->element->code);
      if (own) {
        const described::ContainerOps& ops = *own->kind->ops;
        if (own->fixedCount < 0) {
          // A vector: resized by appending, as the memory is charged first.
          if (count > 0) {
            const int64_t n = count * int64_t{width};
            auto subject = [&] { return ds.ValueBack(4, Label() + u" count " + Decimal(count)); };
            auto countBack = [&](int64_t got) {
              return ds.ValueBack(got + 4, Label() + u" count " + Decimal(count));
            };
            if (ds.ClaimBlock(n, n, subject)) {
              ops.reserve(mem, static_cast<size_t>(count));
              for (Int i = 0; i < count; ++i) ops.append(mem);
              // The block goes in through the address of element 0, so a container read this way
              // must keep its elements side by side.
              ds.ReadBlock(ops.at(mem, 0), n, countBack);
            } else {
              // The container is left at its cleared state until the whole block has arrived; a
              // stream that ends early raises before anything is appended.
              const std::vector<uint8_t> block = ds.ReadGrowingBlock(n, countBack);
              ops.reserve(mem, static_cast<size_t>(count));
              for (Int i = 0; i < count; ++i) ops.append(mem);
              std::memcpy(ops.at(mem, 0), block.data(), static_cast<size_t>(n));
            }
          }
          return;
        }
        // A container of fixed size: Count has made sure that `count` equals its size, so the
        // places from element 0 on are enough. The test keeps `at` from being asked for element 0
        // of an empty one.
        if (count > 0) ReadBlockInto(count, width, nullptr, ops.at(mem, 0));
        return;
      }
      if (!sink) {
        ReadBlockInto(count, width, nullptr, nullptr);
        return;
      }
      std::vector<uint8_t> listed;
      ReadBlockInto(count, width, nullptr, nullptr, &listed);
      for (Int i = 0; i < count; ++i) {
        // Zeroed for each element, since memcpy fills only the lowest `width` bytes and Report
        // looks at the whole word for some codes.
        uint64_t raw = 0;
        std::memcpy(&raw, listed.data() + static_cast<size_t>(i) * width, static_cast<size_t>(width));
        Report(l.file->element->code, raw, nullptr);
      }
    }

    void* Element(ValueFrame& f) {
      const Link& l = *f.link;
      const C code = l.file->code;
      // Paid before the element is made, so memory does not run ahead of the budget. An optional
      // has no count a stream could inflate, and its value is not charged here.
      if (code != C::kOptional && !walk.TryCharge(f.cost)) RaiseElementOverBudget(f, f.cost);
      // An entry is listed as a struct of "key" and "value"; ElementDone closes it.
      if (code == C::kMap && sink && !f.mem) sink->BeginStruct(nullptr);
      if (!f.mem) return nullptr;
      const described::ContainerOps& ops = *l.own->kind->ops;
      switch (code) {
        case C::kOptional:
          return f.temp;
        case C::kSequence:
          return ops.append ? ops.append(f.mem) : ops.at(f.mem, static_cast<size_t>(f.index));
        default:  // set, map: the element made apart
          // A key decides where an element belongs, so it is read in a place of its own and
          // inserted when complete. The frame owns that place through deleteTemp: if reading
          // throws, dropping the frame frees it.
          f.temp = ops.newTemp();
          f.deleteTemp = ops.deleteTemp;
          return ops.tempKey(f.temp);
      }
    }
    void* EntryValue(ValueFrame& f) {
      return f.mem ? f.link->own->kind->ops->tempValue(f.temp) : nullptr;
    }
    // "Element 3 of Doc.Layer shapes of 5": the element that the budget cannot hold.
    [[noreturn, gnu::cold]] void RaiseElementOverBudget(const ValueFrame& f, int64_t cost) {
      String what;
      const FieldForm* d = nullptr;
      if (frames.size() == base + 2) {
        const ValueFrame& outer = frames[base];
        d = outer.link->structure->fields[static_cast<size_t>(outer.index - 1)].file;
      }
      if (d && d->words) {
        what = d->words->ofBefore + Decimal(f.count) + d->words->ofAfter;
      } else {
        // Leaving out the innermost frame makes the text name the container itself, as the
        // element's number is added by ElementOf.
        what = PlaceLabel(frames, base, root, frames.size() - 1) + u" of " + Decimal(f.count);
      }
      RaiseOverReadBudget(ElementOf(ds, what, f.index), cost, ds.ReadBudgetUsed(),
                          ds.Limits().readBudget);
    }
    void ElementDone(ValueFrame& f) {
      const C code = f.link->file->code;
      if (code == C::kMap && sink && !f.mem) sink->EndStruct();
      if (!f.mem || (code != C::kSet && code != C::kMap)) return;
      const described::ContainerOps& ops = *f.link->own->kind->ops;
      // If insert throws, the frame still owns the element and frees it. Afterwards it is freed
      // here and the pointer cleared, so the frame's destructor does not free it again.
      const bool inserted = ops.insert(f.mem, f.temp);
      ops.deleteTemp(f.temp);
      f.temp = nullptr;
      if (!inserted) {
        // With a phase other than 2 the label of a map's entry ends in "key", which is the part
        // that repeats.
        f.phase = 0;
        ds.RaiseBadValue(ds.ValueBack(0, Label()),
                         code == C::kMap ? u"has a key an earlier element has"
                                         : u"is a value an earlier element has");
      }
    }
    void Close(ValueFrame& f, bool root) {
      // Sends the sink the end that matches what Open began. An optional began nothing, the record
      // itself is not announced, and a value being built has no listing.
      if (!sink || f.mem || root) return;
      if (f.link->file->code == C::kStruct) {
        sink->EndStruct();
      } else if (f.link->file->code != C::kOptional) {
        sink->EndSequence();
      }
    }
  };

  // ---- writing and checking ----

  struct Writer {
    TDataStream* ds;  // nullptr: only checking (CheckWritable, Children)
    std::vector<ValueFrame>& frames;
    size_t base;
    const String& root;
    const char16_t* tag;
    OpenWrite* open = nullptr;
    std::vector<ObjectRef>* children = nullptr;  // Children: each reference's object

    String Label() const { return PlaceLabel(frames, base, root); }
    [[noreturn]] void Refuse(const String& text) const { RaiseNotWritable(text, tag); }

    void PutRaw(const void* p, int64_t n) {
      if (ds) ds->WriteBytes(p, n);
    }
    // Writing charges what reading the same value will charge, so a budget that is too small shows
    // itself while writing. Called before the count is put, so the offset in the error is that of
    // the count.
    void Charge(int64_t bytes, int64_t count) {
      if (!ds) return;
      ds->ChargeRead(bytes, [&] { return ds->ValueBack(0, Label() + u" count " + Decimal(count)); });
    }
    void PutCount(size_t count, const Form& f) {
      if (static_cast<int64_t>(count) > f.maxCount) {
        Refuse(Label() + u" holds " + Decimal(static_cast<int64_t>(count)) +
               u" elements, more than the " + Decimal(f.maxCount) + u" the field takes");
      }
      if (ds) ds->TStreamWrapper::WriteInt(static_cast<Int>(count));
    }

    void Simple(const Link& l, void* mem, const char*) {
      // A plan for writing links each field with itself, so `own` is there for each value and has
      // the code of the stream's side.
      const Form& f = *l.own;
      const C code = f.code;
      if (IsScalar(code)) {
        const int width = Width(code);
        if (f.allowed) CheckAllowed(f, mem);
        if (code == C::kBool) {
          const uint8_t b = *static_cast<const bool*>(mem) ? 1 : 0;
          PutRaw(&b, 1);
        } else {
          PutRaw(mem, width);
        }
        return;
      }
      if (code == C::kText) {
        if (f.utf8) {
          const auto& text = *static_cast<const std::string*>(mem);
          if (static_cast<int64_t>(text.size()) > f.maxBytes) {
            Refuse(Label() + u" of " + Decimal(static_cast<int64_t>(text.size())) +
                   u" bytes is longer than the " + Decimal(f.maxBytes) + u" the field takes");
          }
          if (!IsUtf8(text)) Refuse(Label() + u" is not UTF-8");
          if (ds) WritePayloadUtf8(*ds, text);
          return;
        }
        const auto& text = *static_cast<const String*>(mem);
        // A unit takes at most 3 bytes of UTF-8: a text that short needs no count.
        if (static_cast<int64_t>(text.size()) * 3 > f.maxBytes) {
          // With a limit of 300, a text of 100 units cannot be too long and skips this; at 101
          // units the bytes are counted, and plain ASCII still passes.
          const int64_t bytes = PayloadTextLength(text);
          if (bytes > f.maxBytes) {
            Refuse(Label() + u" of " + Decimal(bytes) + u" bytes in UTF-8 is longer than the " +
                   Decimal(f.maxBytes) + u" the field takes");
          }
        }
        if (ds) WritePayloadText(*ds, text);
        return;
      }
      const auto& bytes = *static_cast<const std::vector<uint8_t>*>(mem);
      if (static_cast<int64_t>(bytes.size()) > f.maxBytes) {
        Refuse(Label() + u" of " + Decimal(static_cast<int64_t>(bytes.size())) +
               u" bytes is longer than the " + Decimal(f.maxBytes) + u" the field takes");
      }
      Charge(static_cast<int64_t>(bytes.size()), static_cast<int64_t>(bytes.size()));
      if (ds) ds->TStreamWrapper::WriteInt(static_cast<Int>(bytes.size()));
      PutRaw(bytes.data(), static_cast<int64_t>(bytes.size()));
    }

    Step Custom(const Link& l, void* mem, const char* name) {
      const described::CustomOps& ops = *l.own->kind->custom;
      void* stored = ops.newStored();
      bool loads = false;
      try {
        ops.save(mem, stored);
        // Asks beforehand whether load would take the stored value. If not, none of it is written
        // and the object is refused, instead of leaving a record that its reader cannot accept.
        loads = ops.loads(stored);
        if (loads) Whole(*this, *l.stored, stored, name);
      } catch (...) {
        ops.deleteStored(stored);
        throw;
      }
      ops.deleteStored(stored);
      if (!loads) Refuse(Label() + u" holds a value that its ValueKind's Load refuses");
      return Step::kDone;
    }

    // The run of scalar fields from `first` of the struct at the top, written as one block.
    void Run(ValueFrame& frame, const StructLink& s, size_t first) {
      const FieldLink& head = s.fields[first];
      uint8_t buf[256];
      // On the writing side both codes are the same, so this is false only when a field of the run
      // lists its values; then each is checked as it is collected below.
      if (head.runDirect) {
        const auto* object = static_cast<const uint8_t*>(frame.mem);
        for (const FieldLink::Piece& p : head.pieces) {
          const uint8_t* from = object + p.offset;
          uint8_t* to = buf + p.at;
          switch (p.width) {
            case 1:
              *to = p.isBool ? (*reinterpret_cast<const bool*>(from) ? 1 : 0) : *from;
              break;
            case 2:
              std::memcpy(to, from, 2);
              break;
            case 4:
              std::memcpy(to, from, 4);
              break;
            default:
              std::memcpy(to, from, 8);
              break;
          }
        }
        PutRaw(buf, head.runBytes);
        return;
      }
      int at = 0;
      for (int k = 0; k < head.runFields; ++k) {
        const FieldLink& fl = s.fields[first + static_cast<size_t>(k)];
        const Form& f = *fl.own->form;
        const void* mem = static_cast<const char*>(frame.mem) + fl.own->offset;
        const int w = Width(f.code);
        if (f.allowed) {
          // Moved only for a field that can be refused, so its label is right; the first field's
          // index is put back after the loop.
          frame.index = static_cast<int64_t>(first) + k + 1;
          CheckAllowed(f, mem);
        }
        if (f.code == C::kBool) {
          buf[at] = *static_cast<const bool*>(mem) ? 1 : 0;
        } else {
          std::memcpy(buf + at, mem, static_cast<size_t>(w));
        }
        at += w;
      }
      frame.index = static_cast<int64_t>(first);
      PutRaw(buf, at);
    }

    void CheckAllowed(const Form& f, const void* mem) const {
      const int64_t v = AsSigned(LoadRaw(static_cast<const uint8_t*>(mem), Width(f.code)), f.code);
      if (!Allowed(f, v)) {
        Refuse(Label() + u" holds " + Decimal(v) + u", which is not one of the values it takes");
      }
    }

    bool Record(const Link& l, void* mem, const char*) {
      const Form& f = *l.own;
      Object* child = f.kind->ref->get(mem);
      // A null reference is listed as well, so the result has one entry for each reference met, in
      // the order of the fields.
      if (children) children->emplace_back(child);
      if (!child) {
        // A reference marked exact needs no look at the object's tag. Otherwise the object's type
        // must have the wanted tag or derive from a described type that has it.
        if (f.notNull) Refuse(Label() + u" is Null, which the field does not take");
      } else if (!f.refTag.empty() && !f.exactRef) {
        const Ref<TDataType> type = child->AsData()->DataType();
        const auto* described = FastCast<TDescribedType>(type.get());
        if (!type || (type->Tag() != f.refTag && !(described && described->IsOrDerivesFrom(f.refTag)))) {
          Refuse(Label() +
                 (type ? u" holds an object of type " + type->Tag()
                       : String(u" holds a data object without a type")) +
                 u", not " + f.refTag);
        }
      }
      // When only checking or collecting children, the answer is false, so Loop goes straight on
      // and does not stop for the record.
      if (!ds || !open) return false;
      if (child && f.notNull) RefuseOpenRecord(child);
      // WriteBegin and WriteNext give out the address of this member, so the child stays within
      // reach after the call returns.
      open->held = ObjectRef(child);
      return true;
    }

    // A NotNull reference to an object whose record is still being written: the reader would
    // meet a back reference to a record it has not finished, which reads as Null.
    void RefuseOpenRecord(Object* child) {
      DataStreamState& s = ds->State();
      const Int id = s.dataMap.Find(child);
      if (id <= 0) return;
      // The binary search needs `writes` in rising order of id, innermost last. With open records
      // 1, 4 and 9, a reference to 4 is found and refused; one to 5 lands on 9, does not match,
      // and is an ordinary back reference.
      const auto open = std::lower_bound(s.writes.begin(), s.writes.end(), id,
                                         [](const OpenWrite& w, Int i) { return w.id < i; });
      if (open != s.writes.end() && open->id == id) {
        Refuse(Label() + u" holds object #" + Decimal(id) +
               u", whose record is still being written: a cycle through a field that takes no "
               u"Null, which its reader would refuse");
      }
    }

    bool Open(const Link& l, void* mem, const char* name) {
      const Form& f = *l.own;
      const described::ContainerOps* ops = f.kind->ops;
      ValueFrame frame{&l, mem};
      frame.name = name;
      switch (f.code) {
        case C::kOptional: {
          const bool has = ops->has(mem);
          const uint8_t b = has ? 1 : 0;
          PutRaw(&b, 1);
          if (!has) return false;
          frame.count = 1;
          // Points at the value inside the optional. No deleteTemp goes with it, so the frame will
          // not free what belongs to the object.
          frame.temp = const_cast<void*>(ops->get(mem));
          break;
        }
        case C::kStruct:
          break;
        case C::kSequence: {
          const size_t count = ops->size(mem);
          if (l.block) {
            const int width = Width(f.element->code);
            Charge(static_cast<int64_t>(count) * width, static_cast<int64_t>(count));
            PutCount(count, f);
            // The test keeps `at` from being asked for element 0 of an empty sequence; its count
            // of 0 has been written by then.
            if (count > 0) PutRaw(ops->at(mem, 0), static_cast<int64_t>(count) * width);
            return false;
          }
          Charge(static_cast<int64_t>(count) * CostOf(l), static_cast<int64_t>(count));
          PutCount(count, f);
          frame.count = static_cast<int64_t>(count);
          break;
        }
        default: {  // set, map
          // A set or map has no access by number, so the addresses of its elements are collected
          // first and the walk goes by index. The container must not change until its frame is
          // gone.
          frame.elements = std::make_unique<std::vector<const void*>>();
          ops->elements(mem, *frame.elements);
          const size_t count = frame.elements->size();
          Charge(static_cast<int64_t>(count) * CostOf(l), static_cast<int64_t>(count));
          PutCount(count, f);
          frame.count = static_cast<int64_t>(count);
          break;
        }
      }
      if (frames.size() - base >= kFreeValueLevels && ds) {
        ds->ChargeRead(kReadCostPerValueLevel, [&] { return ds->ValueBack(0, Label()); });
      }
      frames.push_back(std::move(frame));
      return true;
    }

    int64_t CostOf(const Link& l) const {
      // Called before the container's frame is pushed, so base + 1 frames mean that the container
      // is a field of the record itself.
      return ContainerElementCost(l, frames.size() == base + 1 ? DirectField(frames, base) : nullptr);
    }

    void* Element(ValueFrame& f) {
      const described::ContainerOps& ops = *f.link->own->kind->ops;
      switch (f.link->file->code) {
        case C::kOptional:
          return f.temp;
        case C::kSequence:
          return ops.at(f.mem, static_cast<size_t>(f.index));
        default:
          return const_cast<void*>(ops.key((*f.elements)[static_cast<size_t>(f.index)]));
      }
    }
    void* EntryValue(ValueFrame& f) {
      return const_cast<void*>(
          f.link->own->kind->ops->value((*f.elements)[static_cast<size_t>(f.index)]));
    }
    void ElementDone(ValueFrame&) {}
    void Close(ValueFrame& f, bool) {
      f.temp = nullptr;  // the optional's own value, not one made apart
    }
  };
};

namespace {

// ---------------------------------------------------------------------------------------------
// Parsing a stream's description
// ---------------------------------------------------------------------------------------------

class DescriptionReader {
 public:
  DescriptionReader(TDataStream& ds, Plan& plan, const String& tag)
      : _ds(ds), _plan(plan), _tag(tag) {}

  // Reads what BuildOwn writes after its leading 0, in the same order: version, bases, number of
  // structs, then for each struct its fields with name, flags and kind. Each count is checked
  // against its limit, and structs and fields are charged, before anything is made for them.
  void Read() {
    Forms& forms = _plan.fileForms;
    _plan.version = Count(u"description version", 1, INT32_MAX);
    const Int bases = Count(u"description base count", 0, kMaxBases);
    for (Int i = 0; i < bases; ++i) {
      const String label = _tag + u" description base " + Decimal(i + 1) + u" length";
      _plan.bases.push_back(ReadPayloadTextAs(_ds, 1024, label.c_str()));
    }
    const Int structs = Count(u"description struct count", 1, kMaxStructs);
    Charge(structs);
    // The structs are made before any field is read, so a kind may name a struct that comes later,
    // or the one it stands in.
    for (Int i = 0; i < structs; ++i) forms.NewStruct()->name = _tag;
    for (Int i = 0; i < structs; ++i) {
      StructForm& s = forms.structs[static_cast<size_t>(i)];
      const Int fields = Count(u"description field count", 0, kMaxFields);
      Charge(fields);
      for (Int k = 0; k < fields; ++k) {
        FieldForm field;
        const String lengthLabel = _tag + u" description field name length";
        // Taken before the name's length is read, so errors about the name point at where it
        // begins.
        const int64_t at = _ds.Pos();
        field.name = ReadPayloadUtf8As(_ds, kMaxNameBytes, lengthLabel.c_str(),
                                       (_tag + u" description field name").c_str());
        if (!IsIdentifier(field.name)) {
          Bad(at, u"description field name \"" + FromUtf8(field.name) + u"\"",
              u"is not a field name");
        }
        for (const FieldForm& other : s.fields) {
          if (other.name == field.name) {
            Bad(at, u"description field name \"" + FromUtf8(field.name) + u"\"",
                u"is there twice");
          }
        }
        Label(field, i == 0 ? _tag + u" " + FromUtf8(field.name) : FromUtf8(field.name));
        Int flags = 0;
        if (_ds.TStreamWrapper::ReadByteExact(flags) != 1) Cut(u"description field flags");
        // Bit 1 is NotNull and bit 2 is required. Either makes the field required, so a NotNull
        // field needs only the 1.
        if (flags > 3) Bad(_ds.Pos() - 1, u"description field flags " + Decimal(flags), u"are not 0 to 3");
        field.required = flags != 0;
        field.form = Kind(0, structs);
        if (flags & 1) MarkNotNull(*field.form);  // NotNull holds for every ref inside
        s.fields.push_back(std::move(field));
      }
    }
    // Has to come after the last struct is read, since a kind may refer to a struct whose fields
    // follow later; the check of keys below depends on these marks.
    MarkRefs(forms);
    for (const Form& f : forms.forms) {
      if ((f.code == C::kSet || f.code == C::kMap) && f.element->holdsRef) {
        Bad(_ds.Pos(), u"description", u"has a key that holds a reference");
      }
    }
    // A struct that holds itself with no count between (through structs and optionals alone)
    // has no end: no program can have one.
    if (HasEndlessStruct(forms)) {
      Bad(_ds.Pos(), u"description",
          u"has a struct that holds itself with no sequence, set or map between");
    }
  }

 private:
  Int Count(const char16_t* what, Int least, Int most) {
    const String label = _tag + u" " + what;
    const Int n = _ds.ReadInt(label.c_str());
    if (n < least || n > most) {
      Bad(_ds.Pos() - 4, String(what) + u" " + Decimal(n),
          u"is not " + Decimal(least) + u" to " + Decimal(most));
    }
    return n;
  }
  void Charge(int64_t items) {
    _ds.ChargeRead(items * kDescriptionCostEach,
                   [&] { return _ds.ValueBack(0, _tag + u" description"); });
  }
  [[noreturn]] void Bad(int64_t offset, const String& what, const String& problem) {
    _ds.RaiseBadValue(ValueAt{_tag + u" " + what, offset}, problem);
  }
  [[noreturn]] void Cut(const char16_t* what) {
    const String label = _tag + u" " + what;
    _ds.State().walk.RaiseCutShort(_ds, label.c_str(), 0, false);
  }
  // The structs a struct holds through structs and optionals alone (no count between).
  static std::vector<size_t> HeldInline(const StructForm& s) {
    std::vector<size_t> held;
    for (const FieldForm& field : s.fields) {
      // An optional adds no end of its own that counts here, so it is looked through. Sequences,
      // sets and maps are left out, because a count of 0 can end them.
      const Form* f = field.form;
      while (f->code == C::kOptional) f = f->element;
      if (f->code == C::kStruct) held.push_back(static_cast<size_t>(f->structure->index));
    }
    return held;
  }
  // Whether those links close a cycle: one walk over every struct, on a stack of its own.
  static bool HasEndlessStruct(const Forms& forms) {
    const size_t n = forms.structs.size();
    std::vector<std::vector<size_t>> held(n);
    for (size_t i = 0; i < n; ++i) held[i] = HeldInline(forms.structs[i]);
    std::vector<uint8_t> state(n, 0);  // 0 not met, 1 on the walk's path, 2 done
    std::vector<std::pair<size_t, size_t>> path;  // a struct, its next held struct
    for (size_t start = 0; start < n; ++start) {
      if (state[start]) continue;
      state[start] = 1;
      path.emplace_back(start, 0);
      while (!path.empty()) {
        // These refer into the top of `path`, which emplace_back below may move. `next` is
        // advanced first, and neither is used after that.
        auto& [at, next] = path.back();
        if (next == held[at].size()) {
          state[at] = 2;
          path.pop_back();
          continue;
        }
        const size_t to = held[at][next++];
        // Meeting a struct that is still on the path closes a circle: if struct 0 holds an
        // optional struct 1 and that holds struct 0, the walk comes back to 0 in state 1. A struct
        // in state 2 is known to end and is not walked again.
        if (state[to] == 1) return true;
        if (state[to] == 0) {
          state[to] = 1;
          path.emplace_back(to, 0);
        }
      }
    }
    return false;
  }
  static void MarkNotNull(Form& f) {
    if (f.code == C::kRef) f.notNull = true;
    // Goes down through containers but not into structs, whose fields have flags of their own.
    if (f.element) MarkNotNull(const_cast<Form&>(*f.element));
    if (f.value) MarkNotNull(const_cast<Form&>(*f.value));
  }

  Form* Kind(int depth, Int structs) {
    Charge(1);
    Int code = 0;
    const int64_t at = _ds.Pos();
    if (_ds.TStreamWrapper::ReadByteExact(code) != 1) Cut(u"description kind");
    // The upper bound is the last code known, so a code added after kStruct has to move it.
    if (code < 1 || code > static_cast<Int>(C::kStruct)) {
      Bad(at, u"description kind " + Decimal(code), u"is no kind");
    }
    if (depth >= kMaxKindNesting) {
      Bad(at, u"description kind", u"nests deeper than " + Decimal(kMaxKindNesting) + u" kinds");
    }
    // `f` is used again after the nested calls below have added forms, so this too needs forms
    // that stay at their addresses.
    Form* f = _plan.fileForms.NewForm();
    f->code = static_cast<C>(code);
    // A stream's forms carry no limits of a program's: only the read budget bounds them.
    f->maxBytes = INT32_MAX;
    f->maxCount = INT32_MAX;
    switch (f->code) {
      case C::kRef: {
        const String label = _tag + u" description tag length";
        f->refTag = ReadPayloadTextAs(_ds, 1024, label.c_str());
        break;
      }
      case C::kOptional:
      case C::kSequence:
      case C::kSet:
        f->element = Kind(depth + 1, structs);
        break;
      case C::kMap:
        f->element = Kind(depth + 1, structs);
        f->value = Kind(depth + 1, structs);
        break;
      case C::kStruct: {
        // An index is enough, as Read has made the structs beforehand; the range keeps it within
        // them.
        const Int index = Count(u"description struct index", 0, structs - 1);
        f->structure = &_plan.fileForms.structs[static_cast<size_t>(index)];
        break;
      }
      default:
        break;
    }
    return f;
  }

  TDataStream& _ds;
  Plan& _plan;
  const String& _tag;
};

// Frames above `base` dropped, the elements they made apart with them.
void DropFrames(std::vector<ValueFrame>& frames, size_t base) {
  // Frames below `base` belong to the payload around this one and must be left as they were.
  // Erasing runs the destructors, which free the elements made apart.
  if (frames.size() > base) frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(base), frames.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ValueFrame
// ---------------------------------------------------------------------------------------------

ValueFrame::~ValueFrame() {
  // Both are needed: an optional's value is in `temp` without a deleteTemp, since it belongs to
  // the optional.
  if (temp && deleteTemp) deleteTemp(temp);
}

// Frames move when the stack grows. The source loses its `temp`, so an element made apart keeps
// one owner and is freed once.
ValueFrame::ValueFrame(ValueFrame&& o) noexcept
    : link(o.link),
      mem(o.mem),
      index(o.index),
      count(o.count),
      temp(o.temp),
      deleteTemp(o.deleteTemp),
      elements(std::move(o.elements)),
      name(o.name),
      pendingRef(o.pendingRef),
      pendingLink(o.pendingLink),
      cost(o.cost),
      phase(o.phase) {
  o.temp = nullptr;
}

ValueFrame& ValueFrame::operator=(ValueFrame&& o) noexcept {
  if (this != &o) {
    // The element this frame held so far is freed first, as its pointer is about to be
    // overwritten.
    if (temp && deleteTemp) deleteTemp(temp);
    link = o.link;
    mem = o.mem;
    index = o.index;
    count = o.count;
    temp = o.temp;
    deleteTemp = o.deleteTemp;
    elements = std::move(o.elements);
    name = o.name;
    pendingRef = o.pendingRef;
    pendingLink = o.pendingLink;
    cost = o.cost;
    phase = o.phase;
    o.temp = nullptr;
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
// The described type
// ---------------------------------------------------------------------------------------------

namespace {

// The type's own plans: [0] writing (and checking), [v] reading the 1.0 layout of version v.
std::unique_ptr<Plan> OwnPlan(StructForm* root, const String& name, Int since) {
  auto plan = std::make_unique<Plan>();
  Linker linker(*plan, name);
  // The record's own struct, its fields up to `since` (0: all), each read into itself.
  StructLink* s = &plan->structLinks.emplace_back();
  // The root is linked by hand, not by LinkStruct, because fields that came after `since` are left
  // out. With fields from versions 1, 2 and 3, the plan for 2 has the first two and the plan for 0
  // has all three.
  s->file = root;
  s->own = root;
  for (const FieldForm& f : root->fields) {
    if (since > 0 && f.since > since) continue;
    FieldLink& link = s->fields.emplace_back();
    link.file = &f;
    link.own = &f;
    link.link = linker.Make(*f.form, f.form, f.label);
  }
  MarkRuns(*s);
  plan->root = s;
  plan->version = since;
  return plan;
}

void FinishPlan(Plan& plan) {
  // Flat means that no value needs a frame of its own, so Flat may go through the record in one
  // pass. An optional or a ValueKind rules it out as much as a reference does; a record without
  // fields is flat.
  plan.flat = true;
  for (const FieldLink& f : plan.root->fields) {
    const C code = f.file->form->code;
    plan.flat = plan.flat && !f.link.stored && (IsScalar(code) || code == C::kText || code == C::kBytes);
  }
  plan.rootLink = Link{};
  plan.rootForm.code = C::kStruct;
  plan.rootForm.structure = const_cast<StructForm*>(plan.root->file);
  // rootLink points at rootForm inside the same plan, so a finished plan must not be copied or
  // moved; plans are held through pointers for that reason.
  plan.rootLink.file = &plan.rootForm;
  plan.rootLink.own = plan.root->own ? &plan.rootForm : nullptr;
  plan.rootLink.structure = plan.root;
}

}  // namespace

TDescribedType::TDescribedType(described::TypeEntry&& entry) { Take(std::move(entry)); }

// Made with Unlisted, so unlike a type from Make this one does not join the chain; the caller's
// reference keeps it.
Ref<TDescribedType> TDescribedType::Apart(described::TypeEntry&& entry) {
  return Ref<TDescribedType>(new TDescribedType(std::move(entry), Unlisted{}));
}

TDescribedType::TDescribedType(described::TypeEntry&& entry, Unlisted) : TDataType(Unlisted{}) {
  Take(std::move(entry));
}

void TDescribedType::Take(described::TypeEntry&& entry) {
  _tag = entry.tag;
  _name = _tag;
  _version = entry.version;
  const auto size = static_cast<int64_t>(entry.objectSize);
  // Only the part of the object's size above kDescribedObjectCovered is charged for each object,
  // by ChargeObject.
  _extraCost = size > kDescribedObjectCovered ? size - kDescribedObjectCovered : 0;
  _make = entry.make;
  _class = entry.cls;
  _base = entry.base;
  // Keeps the address of this type and of the characters of _tag, so neither may move or change
  // later. BuildOwn comes last because it reads the name, version and base set above.
  _description = {_tag.c_str(), "described", &DescribeThunk, this, &StepsThunk};
  BuildOwn(std::move(entry.fields));
}

// A built-in type is made in steps: this constructor, AddBuiltInField for its fields, then Finish.
// Before Finish there are no plans, and writing, which takes _plans[0], is not possible.
TDescribedType::TDescribedType(const char16_t* tag, const String& name, ObjectRef (*make)(),
                               bool (*is)(const Object*), void (*afterRead)(Object&))
    : _tag(tag),
      _name(name),
      _builtIn(true),
      _afterRead(afterRead),
      _make(make),
      _is(is),
      _description{nullptr, "described", &DescribeThunk, this, &StepsThunk} {
  _description.tag = _tag.c_str();
  _root = _forms.NewStruct();
  _root->name = _name;
}

void TDescribedType::AddBuiltInField(described::FieldEntry&& entry, const SequenceWords* words) {
  _entries.push_back(std::move(entry));
  const described::FieldEntry& e = _entries.back();
  OwnForms own(_forms);
  FieldForm field;
  field.name = e.name;
  Label(field, _name + u" " + Ascii(e.name));
  field.form = own.FormOf(*e.kind, e, field.label);
  field.offset = e.offset;
  if (words) {
    field.words = &_words.emplace_back(*words);
    // Set on the field and on its element: Reader::Open asks the container about its count, while
    // Record and Take ask the element about its object.
    field.form->lenient = words->lenient;
    if (field.form->element) const_cast<Form*>(field.form->element)->lenient = words->lenient;
  }
  _root->fields.push_back(std::move(field));
}

// To be called once, after the last field: the plans point at the fields in _root, and adding
// another could move them.
void TDescribedType::Finish() {
  MarkRefs(_forms);
  _plans.push_back(OwnPlan(_root, _name, 0));
  FinishPlan(*_plans[0]);
  _plans.push_back(OwnPlan(_root, _name, 1));
  FinishPlan(*_plans[1]);
}

void TDescribedType::BuildOwn(std::vector<described::FieldEntry>&& fields) {
  // The entries are stored before the forms are made, because forms keep pointers to the lists of
  // allowed values inside them.
  _entries = std::move(fields);
  OwnForms own(_forms);
  _root = _forms.NewStruct();
  _root->name = _name;
  for (const described::FieldEntry& e : _entries) {
    FieldForm field;
    field.name = e.name;
    Label(field, _name + u" " + Ascii(e.name));
    field.form = own.FormOf(*e.kind, e, field.label);
    field.offset = e.offset;
    field.since = e.since;
    field.required = e.required || e.notNull;
    _root->fields.push_back(std::move(field));
  }
  MarkRefs(_forms);
  // The place in _plans is the version number, with 0 for the whole layout that is written; PlanOf
  // indexes it with the version a stream gives.
  for (Int v = 0; v <= _version; ++v) {
    _plans.push_back(OwnPlan(_root, _name, v));
    FinishPlan(*_plans.back());
  }
  // The description the type's first record in a stream begins with.
  std::vector<uint8_t>& d = _descriptionBytes;
  // This 0 stands where the 1.0 layout has its version, which counts from 1, so a reader can tell
  // a description from that layout.
  PutInt(d, 0);
  PutInt(d, _version);
  std::vector<const TDescribedType*> bases;
  // The nearest base comes first. The type itself is not among them, as its tag stands in the
  // record already.
  for (const TDescribedType* b = _base; b; b = b->_base) bases.push_back(b);
  PutInt(d, static_cast<Int>(bases.size()));
  int64_t cost = 0;  // what its reader charges, in the reader's order
  for (const TDescribedType* b : bases) {
    PutText(d, ToUtf8(b->_tag));
    cost += TextCost(ToUtf8(b->_tag));
  }
  PutInt(d, static_cast<Int>(_forms.structs.size()));
  // This sum has to equal what DescriptionReader charges. A struct with the int32 fields id, x and
  // y and no base costs 64 for the struct, 3 * 64 for fields, 3 * 64 for kinds and 2 * 4 for
  // names: 456.
  cost += kDescriptionCostEach * static_cast<int64_t>(_forms.structs.size());
  // The record's own struct first: it was made first.
  for (const StructForm& s : _forms.structs) {
    PutInt(d, static_cast<Int>(s.fields.size()));
    cost += kDescriptionCostEach * static_cast<int64_t>(s.fields.size());
    for (const FieldForm& f : s.fields) {
      PutText(d, f.name);
      cost += TextCost(f.name);
      const bool notNull = f.form->notNull || (f.form->element && f.form->element->notNull) ||
                           (f.form->value && f.form->value->notNull);
      d.push_back(static_cast<uint8_t>((notNull ? 1 : 0) | (f.required && !notNull ? 2 : 0)));
      PutKind(d, *f.form);
      cost += KindCost(*f.form);
    }
  }
  _descriptionCost = cost;
}

bool TDescribedType::Same(const described::TypeEntry& entry) const {
  // Names are compared by their text, but kinds by address, so both descriptions must use the same
  // Kind objects to count as the same.
  if (entry.version != _version || entry.cls != _class || entry.fields.size() != _entries.size()) {
    return false;
  }
  for (size_t i = 0; i < _entries.size(); ++i) {
    const described::FieldEntry& a = _entries[i];
    const described::FieldEntry& b = entry.fields[i];
    if (std::strcmp(a.name, b.name) != 0 || a.kind != b.kind || a.offset != b.offset ||
        a.since != b.since || a.maxBytes != b.maxBytes || a.maxCount != b.maxCount ||
        a.notNull != b.notNull || a.required != b.required || a.allowed != b.allowed) {
      return false;
    }
  }
  return true;
}

bool TDescribedType::IsOrDerivesFrom(const String& tag) const {
  for (const TDescribedType* t = this; t; t = t->_base) {
    if (t->_tag == tag) return true;
  }
  return false;
}

namespace described {

// The struct's own fields; what they hold is checked with the data type that holds the struct
// (a struct may hold itself, through a sequence, and is being made here).
void CheckStruct(const StructInfo& info) { CheckFields(info.fields, Ascii(info.name), INT32_MAX); }

// The faults of a data type's description, found before anything of it is made.
void CheckEntry(const TypeEntry& entry) {
  const String tag = entry.tag ? String(entry.tag) : String();
  if (tag.empty()) throw Raised(u"A described type has no tag");
  if (entry.version < 1) {
    throw Raised(u"The description of " + tag + u" has version " + entry.version +
                 u"; versions count from 1");
  }
  CheckFields(entry.fields, tag, entry.version);
  {
    // These forms are made only for the faults that making them can raise and are then dropped, so
    // a bad description fails before a type exists.
    Forms forms;
    OwnForms own(forms);
    for (const FieldEntry& e : entry.fields) own.FormOf(*e.kind, e, tag + u" " + Ascii(e.name));
    MarkRefs(forms);
    CheckNoRefsApart(forms, tag);
  }
}

TDescribedType& Make(TypeEntry&& entry, Ref<TDataType>& slot) {
  const String tag = entry.tag ? String(entry.tag) : String();
  if (slot) {
    // The cast relies on the slot being filled by Make or MakeApart alone. Describing a type twice
    // in the same way is allowed and gives the type made first.
    auto& made = static_cast<TDescribedType&>(*slot);
    if (made.Same(entry)) return made;
    throw Raised(u"The type " + tag + u" is described again, otherwise than before");
  }
  CheckEntry(entry);
  if (const Ref<TDataType> held = FindDataType(tag)) {
    throw Raised(u"The tag " + tag + u" is held by another type already");
  }
  auto type = New<TDescribedType>(std::move(entry));  // joins the chain
  // Filled only after the type has been made, so a failure leaves the slot empty and a later call
  // starts anew.
  slot = type;
  return *type;
}

// Does not look for another holder of the tag, and replaces what the slot held. Such a type may
// thus share its tag with a listed one; a ReadingAs scope makes reading choose it.
TDescribedType& MakeApart(TypeEntry&& entry, Ref<TDataType>& slot) {
  CheckEntry(entry);
  Ref<TDescribedType> type = TDescribedType::Apart(std::move(entry));
  slot = type;
  return *type;
}

}  // namespace described

namespace {
thread_local const TDescribedType* readingAs = nullptr;
}  // namespace

// While this object lives, FindReadingType on the same thread answers its tag with this type. Only
// a plain pointer is kept, so the type must live as long, and it must be a TDescribedType, as the
// cast does not check. Scopes may nest and must end in reverse order.
ReadingAs::ReadingAs(const Ref<TDataType>& type)
    : _outer(readingAs) {
  readingAs = static_cast<const TDescribedType*>(type.get());
}
ReadingAs::~ReadingAs() { readingAs = _outer; }

Ref<TDataType> FindReadingType(const String& tag) {
  if (readingAs && readingAs->Tag() == tag) return Ref<TDataType>(const_cast<TDescribedType*>(readingAs));
  return FindDataType(tag);
}

const PayloadDescription* FindDescribedPayload(const String& tag) {
  const Ref<TDataType> type = FindDataType(tag);
  const auto* described = FastCast<TDescribedType>(type.get());
  return described ? &described->Description() : nullptr;
}

std::vector<ObjectRef> TDescribedType::Children(Object& object) const {
  std::vector<ObjectRef> children;
  std::vector<ValueFrame> frames;
  const Plan& plan = *_plans[0];
  // Without a stream nothing is written and Record does not stop the walk, so one call of Loop
  // goes through the whole object. The Writer's checks still apply: an object beyond a limit
  // raises here as well.
  DescribedEngine::Writer w{nullptr, frames, 0, _name, _tag.c_str()};
  w.children = &children;
  frames.emplace_back(&plan.rootLink, static_cast<Object*>(&object));
  DescribedEngine::Loop(w, 0);
  return children;
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

void TDescribedType::CheckWritable(const ObjectRef& object) const {
  CheckClass(object);
  // Kept from call to call, so repeated checks can reuse its memory. Starting at the present size
  // lets a check that runs inside another on this thread leave the outer frames alone.
  thread_local std::vector<ValueFrame> frames;
  const size_t base = frames.size();
  DescribedEngine::Writer w{nullptr, frames, base, _name, _tag.c_str()};
  frames.emplace_back(&_plans[0]->rootLink, object.get());
  try {
    DescribedEngine::Loop(w, base);
  } catch (...) {
    DropFrames(frames, base);
    throw;
  }
}

void TDescribedType::CheckClass(const ObjectRef& object) const {
  // The exact class is asked for: typeid gives the object's own class, so an object of a derived
  // class does not pass. Null stays false and reaches the last error, which names it.
  bool is = false;
  if (_is) {
    is = _is(object.get());
  } else if (object && _class) {
    // The same type_info object as a rule; its names compared only when it is another's.
    const std::type_info& own = typeid(*object);
    is = &own == _class || own == *_class;
  }
  if (is) return;
  if (object && !_is) {
    // An object of a class derived from this type's that is not described itself: writing it as
    // this type would lose what its class adds.
    const Ref<TDataType> own = object->AsData() ? object->AsData()->DataType() : nullptr;
    if (own.get() == this) {
      RaiseNotWritable(u"The " + _tag + u" serializer cannot write an object of " +
                           TypeName(*object) +
                           u", a class derived from its type that is not described itself: it "
                           u"would be read back as " + _tag,
                       _tag.c_str());
    }
  }
  RaiseNotWritable(u"The " + _tag + u" serializer cannot write " +
                       (object ? object->ToString() : String(u"Null")),
                   _tag.c_str());
}

Int TDescribedType::WriteObject(const ObjectRef& object, TStream& out) {
  TDataStream& ds = DataStreamToWrite(out);
  if (_plans[0]->flat) {
    WriteWhole(ds, object);
  } else {
    WriteInNativeSteps(*this, ds, object);
  }
  return 0;
}

void TDescribedType::BeginWrite(TDataStream& ds, const ObjectRef& object) const {
  CheckClass(object);
  // True for the record that introduces the type to the stream; only there does PlanOf expect a
  // description. Built-in types write none, and PlanOf reads none for them.
  const bool first = ds.State().tagLineWritten;
  ChargeObject(ds);
  if (first && !_builtIn) {
    ds.ChargeRead(_descriptionCost, [&] { return ds.ValueBack(0, _tag + u" description"); });
    ds.WriteBytes(_descriptionBytes.data(), static_cast<int64_t>(_descriptionBytes.size()));
  }
}

void TDescribedType::WriteWhole(TDataStream& ds, const ObjectRef& object) const {
  BeginWrite(ds, object);
  // The stack belongs to the stream and may hold frames of the records around this one. Flat pops
  // the frame pushed here when it succeeds; after an exception DropFrames does it.
  std::vector<ValueFrame>& frames = ds.State().frames;
  const size_t base = frames.size();
  frames.emplace_back(&_plans[0]->rootLink, object.get());
  DescribedEngine::Writer w{&ds, frames, base, _name, _tag.c_str()};
  try {
    DescribedEngine::Flat(w, *_plans[0]->root);
  } catch (...) {
    DropFrames(frames, base);
    throw;
  }
}

void TDescribedType::ChargeObject(TDataStream& ds) const {
  if (_extraCost > 0) {
    ds.ChargeRead(_extraCost, [&] { return ds.ValueBack(0, u"Object of " + _tag); });
  }
}

// Returns true with `child` set when a nested record has to be written before the payload can go
// on through WriteNext, and false when the payload is complete.
bool TDescribedType::WriteBegin(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const {
  if (_plans[0]->flat) {
    WriteWhole(ds, open.object);
    return false;
  }
  BeginWrite(ds, open.object);
  DataStreamState& s = ds.State();
  // Remembers where this payload's frames begin; WriteNext has to find the same base after other
  // records used the stack above it.
  open.field = static_cast<Int>(s.frames.size());
  s.frames.emplace_back(&_plans[0]->rootLink, open.object.get());
  return WriteNext(ds, open, child);
}

bool TDescribedType::WriteNext(TDataStream& ds, OpenWrite& open, const ObjectRef*& child) const {
  DataStreamState& s = ds.State();
  const auto base = static_cast<size_t>(open.field);
  DescribedEngine::Writer w{&ds, s.frames, base, _name, _tag.c_str(), &open};
  try {
    // The next object of a sequence of references, the writer's common step, taken at once.
    ValueFrame& top = s.frames.back();
    const Link& l = *top.link;
    if (l.file->code == C::kSequence && l.element->file->code == C::kRef && top.phase == 1 &&
        top.index + 1 < top.count) {
      // Does what a turn of Loop would: the Writer's ElementDone is empty and the phase stays 1.
      // The last element is left to Loop, so that it closes the frame: of 5 elements, those with
      // index 1 to 4 can come this way, and the turn after index 4 goes to Loop.
      ++top.index;
      w.Record(*l.element, l.own->kind->ops->at(top.mem, static_cast<size_t>(top.index)), nullptr);
      child = &open.held;
      return true;
    }
    if (DescribedEngine::Loop(w, base)) {
      child = &open.held;
      return true;
    }
  } catch (...) {
    DropFrames(s.frames, base);
    throw;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Reading and listing
// ---------------------------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseUnrecognized(TDataStream& ds, const String& tag) {
  throw DataStreamError(u"Unrecognized DataType: " + tag, ErrKind::kUnrecognizedType,
                        ds.State().walk.starts.empty() ? -1 : OffsetBack(ds, 4), tag);
}

}  // namespace

// The fields of a record whose payload holds no nested record, into `object` (nullptr: passed
// over), `root` its type in messages.
void ReadWhole(TDataStream& ds, const Plan& plan, const String& root, Object* object);

const Plan& TDescribedType::PlanOf(TDataStream& ds, const TDescribedType* type, const String& tag,
                                   PayloadSink* sink) {
  RecordWalk& walk = ds.State().walk;
  const auto typeId = static_cast<size_t>(walk.TypeIdOf(walk.openId));
  // Only the first record of a type id has a description or version in front; for later ones the
  // payload begins with the fields at once, so reading a marker there would take bytes of the
  // first field.
  if (walk.objectsOfTypeId[typeId] != 1 && walk.plans[typeId]) return *walk.plans[typeId];
  auto keep = [&](const Plan& own) -> const Plan& {
    // The plan belongs to the type, so the shared pointer gets a deleter that does nothing. The
    // type has to outlive the walk that keeps this pointer.
    walk.plans[typeId] = std::shared_ptr<const Plan>(&own, [](const Plan*) {});
    return own;
  };
  if (type && type->_builtIn) return keep(*type->_plans[0]);
  const String versionLabel = tag + u" version";
  Int marker = 0;
  if (type) {
    marker = ds.ReadInt(versionLabel.c_str());
  } else if (ds.TStreamWrapper::ReadIntExact(marker) != 4 || marker != 0) {
    // A type the program does not know, whose record carries no description.
    RaiseUnrecognized(ds, tag);
  }
  if (marker >= 1) {
    // The layout of the 1.0 releases: the version, the fields in the program's order.
    if (!type) RaiseUnrecognized(ds, tag);
    // Passing this leaves a marker between 1 and _version, the range for which BuildOwn made
    // plans.
    if (marker > type->_version) {
      const ValueAt at = ds.ValueBack(4, versionLabel + u" " + marker);
      throw PayloadError(at, u"is newer than the " + Decimal(type->_version) +
                                 u" this program reads",
                         ErrKind::kNewerVersion, tag);
    }
    // A field the program cannot do without, added after that version.
    for (size_t i = 0; i < type->_entries.size(); ++i) {
      const described::FieldEntry& e = type->_entries[i];
      // A required field that came in version 3 cannot be had from a stream of version 2, so that
      // is refused. A field that is not required passes and keeps what the object was made with.
      if (e.required && e.since > marker) {
        throw DataStreamError(type->_name + u" version " + Decimal(marker) +
                                  AtOffsetValue(OffsetBack(ds, 4)) + u" has no field " +
                                  Ascii(e.name) + u" (it came in version " + Decimal(e.since) +
                                  u"), which this program cannot do without",
                              ErrKind::kBadValue, OffsetBack(ds, 4), tag);
      }
    }
    if (sink) sink->IntField("version", marker);
    return keep(*type->_plans[static_cast<size_t>(marker)]);
  }
  if (marker != 0) {
    ds.RaiseBadValue(ds.ValueBack(4, versionLabel + u" " + marker),
                     u"is neither a description (0) nor a version: they count from 1");
  }
  const int64_t at = ds.Pos();
  auto plan = std::make_shared<Plan>();
  DescriptionReader(ds, *plan, tag).Read();
  if (sink) sink->IntField("version", plan->version);
  Linker linker(*plan, type ? type->_name : tag);
  linker._offset = at;
  // The first struct in a description is the record itself. With an unknown type there is nothing
  // to pair it with, and its values can only be passed over or listed.
  plan->root = linker.LinkStruct(&plan->fileForms.structs[0], type ? type->_root : nullptr, true);
  FinishPlan(*plan);
  // Kept only once parsing and linking have gone through, so a refused description leaves no
  // half-made plan. The walk's pointer keeps the plan alive behind the reference returned.
  walk.plans[typeId] = plan;
  return *plan;
}

ObjectRef TDescribedType::ReadObject(TStream& stream) {
  TDataStream& ds = DataStreamOf(stream);
  RecordWalk& walk = ds.State().walk;
  const auto typeId = static_cast<size_t>(walk.TypeIdOf(walk.openId));
  // A later record of a type whose payloads hold no nested record: read whole, at once.
  if (walk.objectsOfTypeId[typeId] != 1 && walk.plans[typeId] && walk.plans[typeId]->flat) {
    ChargeObject(ds);
    ObjectRef object = _make();
    ReadWhole(ds, *walk.plans[typeId], _name, object.get());
    if (_afterRead) _afterRead(*object);
    return object;
  }
  return ReadInNativeSteps(*this, ds, nullptr);
}

void ReadWhole(TDataStream& ds, const Plan& plan, const String& root, Object* object) {
  RecordWalk& walk = ds.State().walk;
  const size_t base = walk.frames.size();
  // A null object gives each field a null place, which makes the pass below read past the values
  // without keeping them.
  walk.frames.emplace_back(&plan.rootLink, object);
  DescribedEngine::Reader r{ds, walk, walk.frames, base, root, nullptr};
  try {
    DescribedEngine::Flat(r, *plan.root);
  } catch (...) {
    DropFrames(walk.frames, base);
    throw;
  }
}

void TDescribedType::Describe(TDataStream& ds, PayloadSink& sink) const {
  ReadInNativeSteps(*this, ds, &sink);
}

bool DescribedBegin(const TDescribedType* type, const String& tag, TDataStream& ds,
                    OpenPayload& open, PayloadSink* sink) {
  // Comes first because it reads the description, or refuses it, before an object is made; the
  // fields follow right after it in the stream.
  const Plan& plan = TDescribedType::PlanOf(ds, type, tag, sink);
  if (type) type->ChargeObject(ds);
  RecordWalk& walk = ds.State().walk;
  void* mem = nullptr;
  // A listing makes no object: `mem` stays null, and the Reader reports to the sink instead.
  if (!sink && type) {
    open.object = type->_make();
    mem = open.object.get();
  }
  if (plan.flat && !sink) {
    // The type's next records are read whole, without the walk's steps.
    if (type) ds.State().builder.ReadWhole(walk.TypeIdOf(walk.openId));
    ReadWhole(ds, plan, type ? type->_name : tag, static_cast<Object*>(mem));
    if (type && type->_afterRead) type->_afterRead(*open.object);
    return false;
  }
  // DescribedNext finds this payload's frames again by this number, after nested records have used
  // the stack above them.
  open.field = static_cast<Int>(walk.frames.size());
  walk.frames.emplace_back(&plan.rootLink, mem);
  return DescribedNext(type, tag, ds, open, nullptr, sink, false);
}

bool DescribedNext(const TDescribedType* type, const String& tag, TDataStream& ds,
                   OpenPayload& open, const ObjectRef* child, PayloadSink* sink, bool taking) {
  RecordWalk& walk = ds.State().walk;
  const auto base = static_cast<size_t>(open.field);
  const String& root = type ? type->_name : tag;
  DescribedEngine::Reader r{ds, walk, walk.frames, base, root, sink};
  try {
    // False only on the way in from DescribedBegin, when no nested record has been read and there
    // is no child to put away.
    if (taking) {
      r.Take(*child);
      // The next record of a sequence of references, the walk's common step, taken at once.
      ValueFrame& top = walk.frames.back();
      const Link& l = *top.link;
      if (top.mem && top.phase == 1 && l.file->code == C::kSequence &&
          l.element->file->code == C::kRef && top.index + 1 < top.count) {
        // Stands in for a turn of Loop and Element and must keep their order: step on, charge,
        // then make the place for the next reference. The last element goes through Loop, which
        // closes the sequence.
        ++top.index;
        if (!walk.TryCharge(top.cost)) r.RaiseElementOverBudget(top, top.cost);
        const described::ContainerOps& ops = *l.own->kind->ops;
        void* e = ops.append ? ops.append(top.mem) : ops.at(top.mem, static_cast<size_t>(top.index));
        return r.Record(*l.element, e, nullptr);
      }
    }
    if (DescribedEngine::Loop(r, base)) return true;
  } catch (...) {
    DropFrames(walk.frames, base);
    throw;
  }
  // Runs once the last field is in, so it sees the finished payload; it is left out when listing,
  // as there is no object.
  if (!sink && type && type->_afterRead) type->_afterRead(*open.object);
  return false;
}

bool TDescribedType::Begin(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const {
  return DescribedBegin(this, _tag, ds, open, sink);
}

bool TDescribedType::Next(TDataStream& ds, OpenPayload& open, ObjectRef child,
                          PayloadSink* sink) const {
  return DescribedNext(this, _tag, ds, open, &child, sink, true);
}

// ---- a described type the program does not know, listed by its stream's description ----

namespace {

// Steps for a type known only by its stream's description. They pass a null type on, so no object
// is made and the values are passed over or given to the sink. It keeps no state, so one instance
// serves all such types.
class StreamDescribed final : public PayloadSteps {
 public:
  bool Begin(TDataStream& ds, OpenPayload& open, PayloadSink* sink) const override {
    // A program's reading passes over only records of fields it does not know: elsewhere the
    // type is one it cannot read.
    if (!sink && !ds.State().walk.passingOver) RaiseUnrecognized(ds, OpenTagOf(ds));
    return DescribedBegin(nullptr, OpenTagOf(ds), ds, open, sink);
  }
  bool Next(TDataStream& ds, OpenPayload& open, ObjectRef child, PayloadSink* sink) const override {
    return DescribedNext(nullptr, OpenTagOf(ds), ds, open, &child, sink, true);
  }
  static const String& OpenTagOf(TDataStream& ds) { return ds.State().walk.OpenTag(); }
};

const StreamDescribed kStreamDescribed;

void DescribeByStream(TDataStream& ds, PayloadSink& sink, const void*) {
  ReadInNativeSteps(kStreamDescribed, ds, &sink);
}
const PayloadSteps* StreamSteps(const void*) { return &kStreamDescribed; }

}  // namespace

const PayloadSteps& PassOverSteps() { return kStreamDescribed; }

// One description is shared by the types a program does not know. Its tag is null for that reason,
// and the steps take the tag from the record the walk has open.
const PayloadDescription& StreamDescribedPayload() {
  static const PayloadDescription description{nullptr, "described", &DescribeByStream, nullptr,
                                              &StreamSteps};
  return description;
}

}  // namespace bp
