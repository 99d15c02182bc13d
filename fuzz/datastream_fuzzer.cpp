// libFuzzer target: arbitrary bytes through the data-stream reader, from memory, as from a pipe and
// from a file, and through datastream-dump's handler of the same record walk. Reading must end in
// objects or a raised error, never a crash; whatever was read must write and read back to the same
// bytes; a pipe and a file must give the same records or refuse with the same kind, offset and
// text, building memory in proportion to the input; the listing must agree with the reader on
// every record, nested ones included (kind, object id, type, what a back reference yields), and
// on the refusal (its text and offset; past a refusal only the program can make, of a tag no
// serializer has or a described value its description refuses, the listing may go on, as it goes
// by the descriptions the stream carries); its text must hold no control character, its JSON must
// be a whole document when the walk ends and a prefix of one when it stops; the tool's --check must
// read what the reader reads. The same bytes also build graphs (lists, banks, pixmaps, images and
// the described types of every member kind, subclasses held as their base, shared and cyclic, some
// that their serializers refuse), written under limits the input picks: whatever the writer
// accepts reads back under the same limits, and a refused write leaves the output as if the call
// had never been made.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/datastream/record_format.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/data_stream_peer.h"
#include "datastream/described_type.h"
#include "datastream/payload_description.h"
#include "tests/datastream/every_kind.h"
#include "tools/check.h"
#include "tools/dump_parser.h"

// The heap's peak growth while armed, through the sanitizers' allocation hooks (present in the
// sanitizer and libFuzzer builds; on glibc without a sanitizer the malloc family below gives the
// same hooks; elsewhere nothing is measured and the peak reads 0).
#if defined(__linux__)
#define BP_HEAP_HOOKS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

// Without a sanitizer, on glibc, the program's own malloc family counts the same way.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
size_t malloc_usable_size(void*);
}
namespace {
void (*mallocHook)(const volatile void*, size_t) = nullptr;
void (*freeHook)(const volatile void*) = nullptr;
}  // namespace
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*)) {
  mallocHook = malloc_hook;
  freeHook = free_hook;
  return 1;
}
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p) {
  return malloc_usable_size(const_cast<void*>(p));
}
extern "C" void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  if (p && mallocHook) mallocHook(p, malloc_usable_size(p));
  return p;
}
extern "C" void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  if (p && mallocHook) mallocHook(p, malloc_usable_size(p));
  return p;
}
extern "C" void* realloc(void* old, size_t size) {
  if (old && freeHook) freeHook(old);
  void* p = __libc_realloc(old, size);
  if (p && mallocHook) mallocHook(p, malloc_usable_size(p));
  return p;
}
extern "C" void free(void* p) {
  if (p && freeHook) freeHook(p);
  __libc_free(p);
}
#endif
#endif

namespace {

using bp::ObjectRef;
using bp::Ref;

// A stream as from a pipe: it knows its position but not its size, and reads in small pieces.
class PipeLike final : public bp::TStream {
 public:
  PipeLike(const uint8_t* data, size_t size) : _data(data, data + size) {}
  int64_t Read(void* buf, int64_t count) override {
    const int64_t n = std::min<int64_t>({count, 7, static_cast<int64_t>(_data.size()) - _pos});
    if (n <= 0) return 0;
    std::memcpy(buf, _data.data() + _pos, static_cast<size_t>(n));
    _pos += n;
    return n;
  }
  bp::Int Eof() override { return _pos >= static_cast<int64_t>(_data.size()) ? 1 : 0; }
  int64_t Pos() override { return _pos; }

 private:
  std::vector<uint8_t> _data;
  int64_t _pos = 0;
};

class HeapPeak {
 public:
  static void Arm() {
    static const bool installed = Install();
    (void)installed;
    _live = _peak = 0;
    _armed = true;
  }
  static bool HooksPresent() {
#if defined(BP_HEAP_HOOKS)
    const volatile auto install = &__sanitizer_install_malloc_and_free_hooks;
    const volatile auto sizeOf = &__sanitizer_get_allocated_size;
    return install != nullptr && sizeOf != nullptr;
#else
    return false;
#endif
  }
  static int64_t Disarm() {
    _armed = false;
    return _peak;
  }

 private:
  static bool Install() {
#if defined(BP_HEAP_HOOKS)
    return HooksPresent() && __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
#else
    return false;
#endif
  }
  static void OnMalloc(const volatile void*, size_t size) {
    if (!_armed) return;
    _live += static_cast<int64_t>(size);
    _peak = std::max(_peak, _live);
  }
  static void OnFree(const volatile void* p) {
#if defined(BP_HEAP_HOOKS)
    if (_armed) _live -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
#else
    (void)p;
#endif
  }
  static inline bool _armed = false;
  static inline int64_t _live = 0, _peak = 0;
};

// What reading may build per byte of input, at most: a Null list element (one byte) builds a
// 48-byte link, an object record of a few bytes an object and its table slots; and a base for
// the tables and the first piece of a block from a pipe.
constexpr int64_t kHeapPerInputByte = 128;
constexpr int64_t kHeapBase = int64_t{1} << 20;

struct Refusal {
  bool failed = false;
  bp::DataStreamError::Kind kind = bp::DataStreamError::Kind::kOther;
  int64_t offset = -1;
  std::string text;
  bool described = false;  // about a record of a described type
};

Refusal RefusalOf(const bp::Raised& e) {
  Refusal r{true, bp::DataStreamError::Kind::kOther, -1, e.what()};
  if (const auto* d = dynamic_cast<const bp::DataStreamError*>(&e)) {
    r.kind = d->GetKind();
    r.offset = d->Offset();
    r.described = bp::FastCast<bp::TDescribedType>(bp::FindDataType(d->Tag()).get()) != nullptr;
  }
  return r;
}

// A refusal of the reader that a listing cannot make without the program: a tag no serializer
// has (the listing reads the record by the description it carries), or a value of a described
// record that the program's description refuses (its limits, OneOf, its own value kinds, a child
// of a tag the field does not take). The listing may go on past it, but never stops before it.
bool ProgramsOwnRefusal(const Refusal& r) {
  using Kind = bp::DataStreamError::Kind;
  return r.kind == Kind::kUnrecognizedType || (r.kind == Kind::kBadValue && r.described);
}

struct Reading {
  Ref<bp::TDataStream> ds;
  std::vector<ObjectRef> objects;  // the complete top-level records
  Refusal refusal;
};

// The limits of both readings: the block limit of a stream of unknown size lifted, since it is
// the one check a pipe makes and a stream of known size does not (the memory of a block from a
// pipe grows as its bytes come, which the peak below checks).
bp::DataStreamLimits SameOnEveryStream() {
  bp::DataStreamLimits limits;
  limits.maxUnsizedBlock = INT64_MAX;
  return limits;
}

// Reads records until the end or the first raised error.
Reading ReadAll(const Ref<bp::TStream>& source) {
  Reading r;
  r.ds = bp::TDataStream::WithStream(source, SameOnEveryStream());
  try {
    while (!r.ds->Eof()) r.objects.push_back(r.ds->ReadObject());
  } catch (const bp::Raised& e) {
    r.refusal = RefusalOf(e);
  }
  return r;
}

Ref<bp::TBank> WriteAll(const std::vector<ObjectRef>& objects) {
  auto bank = bp::TBank::Create(0);
  auto ds = bp::TDataStream::WithStream(bp::CreateBankStream(bank));
  for (const ObjectRef& o : objects) ds->WriteObject(o);
  return bank;
}

bool SameBytes(const bp::TBank& a, const bp::TBank& b) {
  return a.Size() == b.Size() && std::memcmp(a.Buf(), b.Buf(), static_cast<size_t>(a.Size())) == 0;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// Every record the dump's walk meets, nested ones included, as a tree.
struct Node {
  bp::dump::RecordInfo info;
  std::vector<size_t> children;
};

class Tree final : public bp::dump::Sink {
 public:
  void Begin(const bp::dump::RecordInfo& r, int depth) override {
    nodes.push_back({r, {}});
    const size_t i = nodes.size() - 1;
    if (depth == 0) {
      top.push_back(i);
    } else {
      nodes[_open.back()].children.push_back(i);
    }
    _open.push_back(i);
  }
  void End(const bp::dump::RecordInfo&, int depth) override {
    _open.pop_back();
    if (depth == 0) ++complete;
  }
  std::vector<Node> nodes;
  std::vector<size_t> top;
  size_t complete = 0;  // top-level records walked to their end

 private:
  std::vector<size_t> _open;
};

// The walk with the tags this reader knows: every built-in type, the sample types and, once --check
// has started its windowless graphics driver (at the target's start), "QVN.Graphics.TGraphics";
// an unknown tag the reader refuses, and the walk must too.
const bp::PayloadDescription* KnownToReader(const bp::String& tag) {
  return bp::FindDataType(tag) ? bp::FindPayloadDescription(tag) : nullptr;
}

// What the reader built for `node` must be what the walk says the record holds: the object of its
// id for an object record (with its elements, recursively), the object a back reference resolves
// to, Null for a null record or a back reference that reads as null.
// Whether the reading of `tag`'s records in `ds` passes over a field of the stream's description
// (one the program does not have, or one of a struct it does not have).
bool PassesOverAField(const bp::TDataStream& ds, const bp::String& tag) {
  for (const auto& plan : ds.State().walk.plans) {
    if (!plan || !plan->root || !plan->root->own || plan->root->file->name != tag) continue;
    for (const bp::StructLink& s : plan->structLinks) {
      for (const bp::FieldLink& f : s.fields) {
        if (!f.own) return true;
      }
    }
  }
  return false;
}

void CompareNode(const Tree& tree, size_t index, const ObjectRef& read, const bp::TDataStream& ds) {
  using Kind = bp::dump::RecordInfo::Kind;
  const Node& node = tree.nodes[index];
  const auto& datas = bp::TDataStreamPeer::Datas(ds);
  const std::string at = " (record at offset " + std::to_string(node.info.offset) + ")";
  switch (node.info.kind) {
    case Kind::kNull:
      if (read) Fail("the walk's null record read as an object" + at);
      return;
    case Kind::kBackReference:
      if (node.info.readsNull != !read) Fail("a back reference resolves differently" + at);
      if (read && read != datas[static_cast<size_t>(node.info.ref)]) {
        Fail("a back reference resolves to another object" + at);
      }
      return;
    case Kind::kObject:
      break;
  }
  const auto data = read.As<bp::TData>();
  if (!data || datas[static_cast<size_t>(node.info.objectId)] != read) {
    Fail("object #" + std::to_string(node.info.objectId) + " is not the reader's" + at);
  }
  if (bp::ToUtf8(data->DataType()->Tag()) != node.info.type) Fail("another type" + at);
  std::vector<ObjectRef> elements;
  if (auto list = read.As<bp::TList>()) {
    list->ForEachValue([&](const ObjectRef& e) { elements.push_back(e); });
  } else if (auto image = read.As<bp::TImage>()) {
    for (const auto& p : image->pixmaps) elements.push_back(p);
  } else if (const auto* described = bp::FastCast<bp::TDescribedType>(data->DataType().get())) {
    elements = described->Children(*read);
    // A field of the stream's description that the program does not have (its name changed) is
    // passed over: its records are met, and the program's own field keeps its default. Only an
    // object whose every field the program reads holds exactly the records the walk met.
    const bool readsEveryField = !PassesOverAField(ds, data->DataType()->Tag());
    // A set or map comes back in the order of its keys, which a file need not keep: the records
    // a described object holds are the ones the walk met, in any order, each checked as met.
    if (readsEveryField && elements.size() != node.children.size()) {
      Fail("another count of nested records" + at);
    }
    std::vector<ObjectRef> met;
    for (size_t child : node.children) {
      const Node& c = tree.nodes[child];
      ObjectRef denoted;
      if (c.info.kind == Kind::kObject) denoted = datas[static_cast<size_t>(c.info.objectId)];
      if (c.info.kind == Kind::kBackReference && !c.info.readsNull) {
        denoted = datas[static_cast<size_t>(c.info.ref)];
      }
      CompareNode(tree, child, denoted, ds);
      met.push_back(denoted);
    }
    auto byAddress = [](const ObjectRef& a, const ObjectRef& b) { return a.get() < b.get(); };
    std::sort(met.begin(), met.end(), byAddress);
    std::sort(elements.begin(), elements.end(), byAddress);
    if (readsEveryField && met != elements) {
      Fail("the records held are not the ones the walk met" + at);
    }
    return;
  }
  if (elements.size() != node.children.size()) Fail("another count of nested records" + at);
  for (size_t i = 0; i < elements.size(); ++i) {
    const Node& child = tree.nodes[node.children[i]];
    // An image slot keeps pixmaps only: anything else in it reads as Null.
    if (read.Is<bp::TImage>() && !elements[i] && child.info.kind != Kind::kNull) continue;
    CompareNode(tree, node.children[i], elements[i], ds);
  }
}

// The records of one walk handed to several sinks.
class Tee final : public bp::dump::Sink {
 public:
  explicit Tee(std::vector<bp::dump::Sink*> sinks) : _sinks(std::move(sinks)) {}
  void Begin(const bp::dump::RecordInfo& r, int depth) override {
    for (auto* s : _sinks) s->Begin(r, depth);
  }
  void End(const bp::dump::RecordInfo& r, int depth) override {
    for (auto* s : _sinks) s->End(r, depth);
  }

 private:
  std::vector<bp::dump::Sink*> _sinks;
};

// JSON (RFC 8259) as a whole document, or, with `prefix`, as the start of one: text that some
// continuation would make a document.
class JsonCheck {
 public:
  JsonCheck(const std::string& text, bool prefix) : _s(text), _prefix(prefix) {}
  bool Valid() {
    Space();
    if (!Value()) return false;
    if (_cut) return true;
    Space();
    return _p == _s.size();
  }

 private:
  bool End() const { return _p >= _s.size(); }
  char At() const { return _s[_p]; }
  bool Cut() {  // the text ends inside a value
    _cut = true;
    return _prefix;
  }
  void Space() {
    while (!End() && (At() == ' ' || At() == '\n' || At() == '\r' || At() == '\t')) ++_p;
  }
  bool Value() {
    if (End()) return Cut();
    switch (At()) {
      case '[':
        return Array();
      case '{':
        return Object();
      case '"':
        return Text();
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default:
        return Number();
    }
  }
  bool Word(const char* w) {
    for (; *w; ++w, ++_p) {
      if (End()) return Cut();
      if (At() != *w) return false;
    }
    return true;
  }
  bool Digits() {  // one or more
    if (End()) return Cut();
    if (At() < '0' || At() > '9') return false;
    while (!End() && At() >= '0' && At() <= '9') ++_p;
    return true;
  }
  bool Number() {
    if (At() == '-' && (++_p, End())) return Cut();
    if (At() == '0') {
      ++_p;
    } else if (!Digits()) {
      return false;
    }
    if (_cut) return true;
    if (!End() && At() == '.') {
      ++_p;
      if (!Digits()) return false;
      if (_cut) return true;
    }
    if (!End() && (At() == 'e' || At() == 'E')) {
      ++_p;
      if (!End() && (At() == '+' || At() == '-')) ++_p;
      if (!Digits()) return false;
    }
    return true;
  }
  bool Text() {
    for (++_p;;) {
      if (End()) return Cut();
      const unsigned char c = static_cast<unsigned char>(_s[_p++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (End()) return Cut();
      const char e = _s[_p++];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i, ++_p) {
          if (End()) return Cut();
          if (!std::isxdigit(static_cast<unsigned char>(At()))) return false;
        }
      } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
        return false;
      }
    }
  }
  // The elements of an array or the members of an object, up to `close`.
  template <typename Element>
  bool Elements(char close, Element element) {
    ++_p;
    Space();
    if (End()) return Cut();
    if (At() == close) {
      ++_p;
      return true;
    }
    for (;;) {
      if (!element()) return false;
      if (_cut) return true;
      Space();
      if (End()) return Cut();
      if (At() == close) {
        ++_p;
        return true;
      }
      if (At() != ',') return false;
      ++_p;
      Space();
    }
  }
  bool Array() {
    return Elements(']', [this] { return Value(); });
  }
  bool Object() {
    return Elements('}', [this] {
      if (End()) return Cut();
      if (At() != '"' || !Text()) return false;
      if (_cut) return true;
      Space();
      if (End()) return Cut();
      if (At() != ':') return false;
      ++_p;
      Space();
      return Value();
    });
  }

  const std::string& _s;
  const bool _prefix;
  size_t _p = 0;
  bool _cut = false;
};

// A terminal's text: UTF-8 without a control character (C0 but the line feed, DEL, C1) and
// without a bidirectional control (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), which
// would reorder the line.
bool TerminalSafe(const std::string& text) {
  auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = at(i);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    if (c == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) return false;
    if (c == 0xD8 && at(i + 1) == 0x9C) return false;
    if (c == 0xE2 && at(i + 1) == 0x80 &&
        (at(i + 2) == 0x8E || at(i + 2) == 0x8F || (at(i + 2) >= 0xAA && at(i + 2) <= 0xAE))) {
      return false;
    }
    if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9) return false;
  }
  return true;
}

std::string Shown(const std::string& text) {  // the end of a listing, for a message
  return text.size() > 400 ? "..." + text.substr(text.size() - 400) : text;
}

void CompareWalkWithReader(const uint8_t* data, size_t size, const Reading& reading) {
  Tree tree;
  Refusal walked;
  std::string text, json;
  {
    bp::dump::TextSink textSink(text);
    bp::dump::JsonSink jsonSink(json);
    Tee tee({&tree, &textSink, &jsonSink});
    try {
      bp::dump::ParseRecords(data, size, tee, &KnownToReader);
      jsonSink.Finish();
    } catch (const bp::Raised& e) {
      walked = RefusalOf(e);
    }
  }  // the sinks write out what they hold
  if (!TerminalSafe(text)) Fail("the text listing holds a control character: " + Shown(text));
  if (!JsonCheck(json, walked.failed).Valid()) {
    Fail(std::string(walked.failed ? "the JSON listing of a stopped walk is no prefix of JSON: "
                                   : "the JSON listing is not JSON: ") +
         Shown(json));
  }
  const bool walksOn = reading.refusal.failed && ProgramsOwnRefusal(reading.refusal) &&
                       (!walked.failed || walked.offset >= reading.refusal.offset);
  if (!walksOn && (walked.failed != reading.refusal.failed || walked.text != reading.refusal.text ||
                   walked.offset != reading.refusal.offset)) {
    Fail("the walk ends in \"" + walked.text + "\" at offset " + std::to_string(walked.offset) +
         ", the reader in \"" + reading.refusal.text + "\" at offset " +
         std::to_string(reading.refusal.offset));
  }
  if (walksOn ? tree.complete < reading.objects.size() : tree.complete != reading.objects.size()) {
    Fail("another count of top-level records");
  }
  for (size_t i = 0; i < reading.objects.size(); ++i) {
    CompareNode(tree, tree.top[i], reading.objects[i], *reading.ds);
  }
}

// ---- graphs from the input, written under limits the input picks ----

// The input's bytes one at a time, 0 once they run out.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : _data(data), _size(size) {}
  uint8_t Next() { return _pos < _size ? _data[_pos++] : 0; }
  bool Left() const { return _pos < _size; }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _pos = 0;
};

// Graphs built by the bytes as a little program over a stack of objects: make a bank, a list, a
// pixmap, an image, a shape, a layer or a record of every kind (their sizes and fields from the
// bytes, some beyond what a described field accepts); move the top into the list below; push again
// an object made before (sharing, and cycles when a list takes itself). The stack's objects at
// the end are the top-level objects, in order.
struct Graphs {
  Graphs() = default;
  Graphs(const Graphs&) = delete;
  Graphs& operator=(const Graphs&) = delete;
  std::vector<ObjectRef> top;   // the top-level objects, in order
  std::vector<ObjectRef> made;  // every object made

  // Cycles hold themselves alive under counted references: every reference between the objects
  // made is dropped when the graphs go.
  ~Graphs() {
    for (const ObjectRef& o : made) {
      if (auto list = o.As<bp::TList>()) {
        list->Clear();
      } else if (auto layer = o.As<bp::testing::TLayer>()) {
        layer->shapes.clear();
      } else if (auto project = o.As<bp::testing::TProject>()) {
        project->layers.clear();
        project->selected = nullptr;
      } else if (auto every = o.As<bp::testing::TEveryKind>()) {
        every->anything = nullptr;
        every->shapes.clear();
        every->byId.clear();
        every->shape = nullptr;
      }
    }
  }
};

void BuildGraphs(ByteSource& in, Graphs& graphs) {
  using namespace bp;
  std::vector<ObjectRef>& stack = graphs.top;
  std::vector<ObjectRef>& made = graphs.made;
  auto take = [&]() -> ObjectRef {  // the top, popped (Null from an empty stack)
    if (stack.empty()) return nullptr;
    ObjectRef top = stack.back();
    stack.pop_back();
    return top;
  };
  for (int op = 0; op < 48 && in.Left(); ++op) {
    ObjectRef next;
    switch (in.Next() % 10) {
      case 0: {
        auto bank = TBank::Create(in.Next() % 24);
        for (Int i = 0; i < bank->Size(); ++i) bank->Buf()[i] = in.Next();
        next = bank;
        break;
      }
      case 1:
        next = TList::Create();
        break;
      case 2:
        if (stack.size() >= 2) {
          ObjectRef value = take();
          if (auto list = stack.back().As<TList>()) list->AddLast(value);
        }
        continue;
      case 3:
        next = TPixmap::CreateZeroed(in.Next() % 5, in.Next() % 4,
                                     1 + in.Next() % (kPixelFormatCount - 1));
        break;
      case 4: {
        auto image = TImage::Create();
        const Int slots = in.Next() % 3;
        image->SetSlotCount(slots);
        for (Int i = 0; i < slots; ++i)
          image->pixmaps[static_cast<size_t>(i)] = take().As<TPixmap>();
        next = image;
        break;
      }
      case 5:
        if (made.empty()) continue;
        next = made[in.Next() % made.size()];
        break;
      case 6:
        stack.push_back(nullptr);
        continue;
      case 7: {
        Ref<testing::TShape> shape;
        if (in.Next() & 1) {
          auto disc = New<testing::TDisc>();
          disc->radius = in.Next() / 4.0f;
          shape = disc;
        } else {
          shape = New<testing::TShape>();
        }
        shape->kind = static_cast<testing::TShape::Kind>(in.Next() % 5);  // 0 and 4 are refused
        shape->at = {in.Next() / 2.0f, -1};
        shape->name = std::string(in.Next() % 80, 'x');  // more than 64 bytes is refused
        next = shape;
        break;
      }
      case 8: {
        auto layer = New<testing::TLayer>();
        for (int n = in.Next() % 3; n > 0; --n) {
          ObjectRef o = take();  // a Null shape is refused
          if (!o || o.Is<testing::TShape>()) layer->shapes.push_back(o.As<testing::TShape>());
        }
        if (in.Next() & 1) {
          next = layer;
          break;
        }
        auto project = New<testing::TProject>();
        project->layers.assign(in.Next() % 3, layer);
        project->selected = take().As<testing::TShape>();
        next = project;
        break;
      }
      default: {
        auto every = New<testing::TEveryKind>();
        every->bytes.assign(in.Next() % 72, 7);                   // more than 64 is refused
        every->words.assign(in.Next() % 10, "word");              // more than 8 is refused
        every->mood = static_cast<testing::Mood>(in.Next() % 8);  // only 1, 2 and 7 are taken
        every->i64 = -(static_cast<int64_t>(in.Next()) << 40);
        every->u64 = static_cast<uint64_t>(in.Next()) << 56;
        if (in.Next() & 1) every->maybe = in.Next();
        for (int n = in.Next() % 4; n > 0; --n) {
          every->tags.insert(std::string(n, 't'));
          every->places[std::string(1, static_cast<char>('a' + n))] = {float(n), 0};
          every->points.push_back({0, float(n)});
        }
        if (in.Next() & 1) every->utf8 = "\xC3";  // not UTF-8: refused
        testing::Tree* tree = &every->tree;
        for (int depth = in.Next() % 6; depth > 0; --depth) tree = &tree->children.emplace_back();
        tree->label = std::string(in.Next() % 20, 'l');  // more than 16 bytes is refused
        every->temperature.celsius = in.Next() - 100.0;
        every->bank = take().As<TBank>();  // Null is refused
        every->anything = take().As<TData>();
        every->shape = take().As<testing::TShape>();
        every->shapes.push_back(every->shape);
        every->byId[in.Next()] = take().As<testing::TShape>();
        next = every;
        break;
      }
    }
    made.push_back(next);
    stack.push_back(next);
  }
}

// Limits of a writer, from the bytes: each tight or the default (`tight` says whether any is).
bp::DataStreamLimits LimitsFrom(ByteSource& in, bool& tight) {
  bp::DataStreamLimits limits;
  const uint8_t which = in.Next();
  if (which & 1) limits.maxDepth = 1 + in.Next() % 6;
  if (which & 2) limits.readBudget = int64_t{in.Next()} * 24;
  if (which & 4) limits.maxTagLine = 8 + in.Next() % 24;
  tight = (which & 7) != 0;
  return limits;
}

bool IsWriterRefusal(bp::DataStreamError::Kind kind) {
  using Kind = bp::DataStreamError::Kind;
  return kind == Kind::kNotWritable || kind == Kind::kTooDeep || kind == Kind::kOverReadBudget ||
         kind == Kind::kTooManyTypes || kind == Kind::kTooManyObjects ||
         kind == Kind::kTagLineTooLong;
}

// Writes `objects` one call each under `limits` and returns the bytes; `accepted` gets the objects
// whose call returned. Every refusal must be the writer's own error.
Ref<bp::TBank> WriteUnder(const std::vector<ObjectRef>& objects, const bp::DataStreamLimits& limits,
                          std::vector<ObjectRef>& accepted) {
  auto bank = bp::TBank::Create(0);
  auto ds = bp::TDataStream::WithStream(bp::CreateBankStream(bank), limits);
  for (const ObjectRef& o : objects) {
    try {
      ds->WriteObject(o);
      accepted.push_back(o);
    } catch (const bp::DataStreamError& e) {
      if (!IsWriterRefusal(e.GetKind())) {
        Fail(std::string("the writer refused with kind ") + bp::KindName(e.GetKind()) + ": " +
             e.what());
      }
    }
  }
  return bank;
}

void CheckWritesUnderLimits(const std::vector<ObjectRef>& objects,
                            const bp::DataStreamLimits& limits) {
  std::vector<ObjectRef> accepted;
  const auto written = WriteUnder(objects, limits, accepted);
  const bool refused = accepted.size() != objects.size();
  // A refused WriteObject leaves no trace in the output (no byte, no type or object id taken, no
  // object of it later written as a back reference): the output is that of a stream that was
  // only asked for what it accepted, the same bytes, which a reader with the same limits reads
  // back, one object per call.
  std::vector<ObjectRef> again;
  const auto unrefused = refused ? WriteUnder(accepted, limits, again) : written;
  if (again.size() != (refused ? accepted.size() : 0)) {
    Fail("a writer asked only for what it accepted before refused some of it");
  }
  if (!SameBytes(*written, *unrefused)) {
    Fail("a refused write left bytes in the output, or changed what came after it");
  }
  auto ds = bp::TDataStream::WithStream(bp::CreateBankStream(written), limits);
  size_t read = 0;
  try {
    ObjectRef o;
    while (ds->ReadObjectOrEnd(o)) ++read;
  } catch (const bp::Raised& e) {
    Fail(std::string("what the writer accepted does not read under the same limits: ") + e.what());
  }
  if (read != accepted.size()) Fail("what the writer accepted reads as another count of records");
}

// ---- the file streams and the tool's --check ----

// A file of this process's own, in the system's folder for temporary files, removed at exit.
std::string TemporaryFile(const char* what) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = ".";
  const std::string path =
      (dir / ("bp_fuzz_" + std::to_string(std::random_device{}()) + "_" + what)).string();
  return path;
}

struct Files {
  std::string input = TemporaryFile("input.data");
  std::string output = TemporaryFile("output.data");
  std::FILE* checkOut = std::tmpfile();
  std::FILE* checkErr = std::tmpfile();
  ~Files() {
    std::remove(input.c_str());
    std::remove(output.c_str());
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

bool WriteFileBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && whole;
}

// The input as a file, read through the platform's file stream and by --check: the same records or
// the same refusal as from memory; and what was read, written through a file stream, is the bank's
// bytes.
void CheckFiles(const uint8_t* data, size_t size, const Reading& reading, const bp::TBank& first) {
  Files& files = TheFiles();
  if (!WriteFileBytes(files.input, data, size)) return;  // no temporary files here
  const bp::String path = bp::FromUtf8(files.input);
  const Reading fromFile = ReadAll(bp::OpenFileStream(path, 1, 0));
  if (fromFile.refusal.failed != reading.refusal.failed ||
      fromFile.refusal.kind != reading.refusal.kind ||
      fromFile.refusal.offset != reading.refusal.offset ||
      fromFile.refusal.text != reading.refusal.text) {
    Fail("from a file: \"" + fromFile.refusal.text + "\", from memory: \"" + reading.refusal.text +
         "\"");
  }
  if (fromFile.objects.size() != reading.objects.size() ||
      !SameBytes(*WriteAll(fromFile.objects), first)) {
    Fail("from a file the records read differently");
  }

  {
    auto out = bp::OpenFileStream(bp::FromUtf8(files.output), 0, 1);
    if (!out) Fail("a file stream to write could not be opened");
    auto ds = bp::TDataStream::WithStream(out);
    for (const ObjectRef& o : reading.objects) ds->WriteObject(o);
  }  // closed
  auto back = bp::OpenFileStream(bp::FromUtf8(files.output), 1, 0);
  if (!back || back->Size() != first.Size()) Fail("a file stream wrote another count of bytes");
  std::vector<uint8_t> bytes(static_cast<size_t>(first.Size()));
  if (back->Read(bytes.data(), first.Size()) != first.Size() ||
      (first.Size() && std::memcmp(bytes.data(), first.Buf(), bytes.size()) != 0)) {
    Fail("a file stream wrote other bytes than a bank stream");
  }

  if (!files.checkOut || !files.checkErr) return;
  std::rewind(files.checkOut);
  std::rewind(files.checkErr);
  const int status = bp::tools::CheckDataStreamFile(files.input.c_str(), files.checkOut,
                                                    files.checkErr, {}, "fuzz");
  if (status != (reading.refusal.failed ? 1 : 0)) {
    Fail("--check exits " + std::to_string(status) + " where the reader " +
         (reading.refusal.failed ? "refuses: " + reading.refusal.text : std::string("reads")));
  }
}

// The target's start: the built-in serializers, described types of every field kind, and --check's
// windowless graphics driver (which starts with --check's first run, here, so that every input
// meets the same serializers).
bool Start() {
  bp::testing::DescribeEveryKind();
  Files& files = TheFiles();
  if (WriteFileBytes(files.input, nullptr, 0) && files.checkOut && files.checkErr) {
    bp::tools::CheckDataStreamFile(files.input.c_str(), files.checkOut, files.checkErr, {}, "fuzz");
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  (void)started;
  if (size > (1u << 20)) return 0;

  auto input = bp::TBank::Create(static_cast<bp::Int>(size));
  if (size) std::memcpy(input->Buf(), data, size);
  const Reading reading = ReadAll(bp::CreateBankStream(input));

  // What was read is a valid graph: writing it, reading that and writing again is stable.
  auto first = WriteAll(reading.objects);
  const Reading again = ReadAll(bp::CreateBankStream(first));
  auto second = WriteAll(again.objects);
  if (again.refusal.failed || !SameBytes(*first, *second)) {
    Fail("re-written stream did not read back to the same bytes");
  }

  // From a pipe the same bytes read as the same records, or are refused in the same words, with
  // the same kind at the same offset; and the memory they build stays in proportion to them.
  const auto pipe = bp::New<PipeLike>(data, size);
  HeapPeak::Arm();
  const Reading piped = ReadAll(pipe);
  const int64_t peak = HeapPeak::Disarm();
  if (peak > kHeapPerInputByte * static_cast<int64_t>(size) + kHeapBase) {
    Fail("from a pipe " + std::to_string(size) + " bytes built a heap peak of " +
         std::to_string(peak) + " bytes");
  }
  if (piped.refusal.failed != reading.refusal.failed ||
      piped.refusal.kind != reading.refusal.kind ||
      piped.refusal.offset != reading.refusal.offset ||
      piped.refusal.text != reading.refusal.text) {
    Fail("from a pipe: \"" + piped.refusal.text + "\" (kind " + bp::KindName(piped.refusal.kind) +
         ", offset " + std::to_string(piped.refusal.offset) + "), from memory: \"" +
         reading.refusal.text + "\" (kind " + bp::KindName(reading.refusal.kind) + ", offset " +
         std::to_string(reading.refusal.offset) + ")");
  }
  if (piped.objects.size() != reading.objects.size() ||
      !SameBytes(*WriteAll(piped.objects), *first)) {
    Fail("from a pipe the records read differently");
  }

  CompareWalkWithReader(data, size, reading);
  // The files cost system calls: one input in 8 (picked by its bytes, so that a find repeats)
  // goes through them.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  if (hash % 8 == 0) CheckFiles(data, size, reading, *first);

  // The same bytes as a program that builds graphs, written under limits of their own; and what
  // was read, under them too.
  ByteSource program(data, size);
  bool tight = false;
  const bp::DataStreamLimits limits = LimitsFrom(program, tight);
  Graphs graphs;
  BuildGraphs(program, graphs);
  CheckWritesUnderLimits(graphs.top, limits);
  if (tight) CheckWritesUnderLimits(reading.objects, limits);  // the defaults' were checked above
  return 0;
}
