// libFuzzer target: arbitrary bytes through the data-stream reader, from memory and as from a pipe,
// and through datastream-dump's handler of the same record walk. Reading must end in objects or a
// raised error, never a crash; whatever was read must write and read back to the same bytes; a
// pipe must give the same records or refuse with the same kind, offset and text, building memory
// in proportion to the input; and the listing must agree with the reader on
// every record, nested ones included (kind, object id, type, what a back reference yields), and
// on the refusal (its text and offset).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datastream/data_stream.h"
#include "datastream/data_stream_peer.h"
#include "datastream/described_type.h"
#include "datastream/module_startup.h"
#include "datastream/payload_description.h"
#include "datastream/record_format.h"
#include "platform/bank.h"
#include "platform/list.h"
#include "platform/pixmap.h"
#include "platform/raise.h"
#include "tests/datastream/described_samples.h"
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
};

Refusal RefusalOf(const bp::Raised& e) {
  Refusal r{true, bp::DataStreamError::Kind::kOther, -1, e.what()};
  if (const auto* d = dynamic_cast<const bp::DataStreamError*>(&e)) {
    r.kind = d->GetKind();
    r.offset = d->Offset();
  }
  return r;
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

// The walk with the tags this reader knows: in a program without a window no graphics driver
// serves "QVN.Graphics.TGraphics", so the reader refuses such a record and the walk must too.
const bp::PayloadDescription* KnownToReader(const bp::String& tag) {
  return bp::FindDataType(tag) ? bp::FindPayloadDescription(tag) : nullptr;
}

// What the reader built for `node` must be what the walk says the record holds: the object of its
// id for an object record (with its elements, recursively), the object a back reference resolves
// to, Null for a null record or a back reference that reads as null.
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
  }
  if (elements.size() != node.children.size()) Fail("another count of nested records" + at);
  for (size_t i = 0; i < elements.size(); ++i) {
    const Node& child = tree.nodes[node.children[i]];
    // An image slot keeps pixmaps only: anything else in it reads as Null.
    if (read.Is<bp::TImage>() && !elements[i] && child.info.kind != Kind::kNull) continue;
    CompareNode(tree, node.children[i], elements[i], ds);
  }
}

void CompareWalkWithReader(const uint8_t* data, size_t size, const Reading& reading) {
  Tree tree;
  Refusal walked;
  try {
    bp::dump::ParseRecords(data, size, tree, &KnownToReader);
  } catch (const bp::Raised& e) {
    walked = RefusalOf(e);
  }
  if (walked.failed != reading.refusal.failed || walked.text != reading.refusal.text ||
      walked.offset != reading.refusal.offset) {
    Fail("the walk ends in \"" + walked.text + "\", the reader in \"" + reading.refusal.text +
         "\"");
  }
  if (tree.complete != reading.objects.size()) Fail("another count of top-level records");
  for (size_t i = 0; i < reading.objects.size(); ++i) {
    CompareNode(tree, tree.top[i], reading.objects[i], *reading.ds);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The built-in serializers, and described types of every field kind.
  static const bool started = (bp::testing::DescribeSampleTypes(), true);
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
  return 0;
}
