// Graphs as deep as memory allows, with the default limits: lists, images and described types
// nested a million deep write, read, list, check and release on a thread of 512 KiB of stack (they
// take no stack per level); a hand-written serializer recurses, bounded by the stack that is left
// (the stack one of its levels costs is measured on the way); and the largest graph the read
// budget holds reads back.
#include <gtest/gtest.h>

#if !defined(__EMSCRIPTEN__)
#include <pthread.h>
#endif

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/datastream/payload_text.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "datastream/reader_tables.h"
#include "datastream/record_walk.h"
#include "tests/datastream/stream_fixtures.h"
#include "tools/check.h"
#include "tools/dump_parser.h"

namespace bp {
namespace {

using testing::Bytes;

// The stack's reach: a local of the reading thread's first frame, and the lowest address of a
// local seen in a chain's ReadObject.
uintptr_t deepestLocal = UINTPTR_MAX;
uintptr_t firstLocal = 0;

// A serializer like the guide's, written by hand: a version, an Int, payload text and a nested
// object, read and written by native recursion.
class TChain final : public TData {
 public:
  Ref<TDataType> DataType() const override;
  Int points = 0;
  String name;
  ObjectRef next;
};

class TChainDataType final : public TDataType {
 public:
  String Tag() const override { return u"Example.TChain"; }
  Int WriteObject(const ObjectRef& object, TStream& stream) override {
    auto chain = object.As<TChain>();
    stream.WriteInt(2);
    stream.WriteInt(chain->points);
    WritePayloadText(stream, chain->name);
    stream.WriteObject(chain->next);
    return 0;
  }
  ObjectRef ReadObject(TStream& stream) override {
    volatile char here = 0;
    const auto at = reinterpret_cast<uintptr_t>(&here);
    if (at < deepestLocal) deepestLocal = at;
    auto chain = New<TChain>();
    const Int version = stream.ReadInt();
    if (version != 2) throw DataStreamError(String(u"Chain version ") + version);
    chain->points = stream.ReadInt();
    chain->name = ReadPayloadText(stream, 256);
    chain->next = stream.ReadObject();
    return chain;
  }
};

Ref<TDataType> TChain::DataType() const {
  static const Ref<TDataType> type = New<TChainDataType>();
  return type;
}

// A described type of the same fields, whose nested objects are the elements of a sequence.
class TNode final : public TDescribed<TNode> {
 public:
  static constexpr char16_t kTag[] = u"Example.TNode";
  Int points = 0;
  String name;
  std::vector<Ref<TData>> next;
};

void DescribeNode() {
  static const bool described = [] {
    Describe<TNode>(1)
        .Field("points", &TNode::points)
        .Field("name", &TNode::name, MaxBytes(256))
        .Field("next", &TNode::next);
    return true;
  }();
  (void)described;
}

void Start() {
  testing::StartDataStreams();
  TChain().DataType();
  DescribeNode();
}

// Runs `body` on a thread with `stackBytes` of stack, or, in a browser (no threads), on this one.
void OnStack(size_t stackBytes, const std::function<void()>& body) {
#if !defined(__EMSCRIPTEN__)
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    try {
      (*static_cast<const std::function<void()>*>(arg))();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "raised on the thread: " << e.what();
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
#else
  (void)stackBytes;
  body();
#endif
}

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackScale = 4;  // AddressSanitizer's frames are several times larger
#else
constexpr size_t kStackScale = 1;
#endif
constexpr size_t kSmallStack = kStackScale * 512 * 1024;

enum class Shape { kLists, kNodes, kMixed, kChains };

const char* Name(Shape shape) {
  switch (shape) {
    case Shape::kLists:
      return "lists";
    case Shape::kNodes:
      return "described nodes";
    case Shape::kMixed:
      return "lists and described nodes, each beside an image";
    case Shape::kChains:
      return "hand-written chains";
  }
  return "";
}

// `levels` records nested one in another's payload, the innermost an empty list (or node, or
// chain). Mixed: lists and nodes by turns, each holding a shared image (of one shared pixmap)
// before the next level.
ObjectRef Nested(Int levels, Shape shape) {
  auto image = TImage::Create();
  image->pixmaps = {TPixmap::Create(2, 1, 1, 4), nullptr};
  ObjectRef inner;
  for (Int i = 0; i < levels; ++i) {
    const bool list = shape == Shape::kLists || (shape == Shape::kMixed && i % 2 == 0);
    if (shape == Shape::kChains) {
      auto chain = New<TChain>();
      chain->name = u"level";
      chain->next = inner;
      inner = chain;
    } else if (list) {
      auto l = TList::Create();
      if (shape == Shape::kMixed) l->AddLast(image);
      if (inner) l->AddLast(inner);
      inner = l;
    } else {
      auto node = New<TNode>();
      node->name = u"level";
      if (shape == Shape::kMixed) node->next.push_back(image);
      if (inner) node->next.push_back(inner.As<TData>());
      inner = node;
    }
  }
  return inner;
}

// Counts the records of a listing and the deepest of them.
class Counting final : public dump::Sink {
 public:
  void Begin(const dump::RecordInfo&, int depth) override {
    ++records;
    if (depth + 1 > deepest) deepest = depth + 1;
  }
  void End(const dump::RecordInfo&, int) override {}
  int64_t records = 0;
  int deepest = 0;
};

// A graph a million levels deep, written, read back, listed and checked, then released, all on a
// thread of 512 KiB.
TEST(Depth, AMillionLevelsWriteReadListCheckAndReleaseOnA512KiBStack) {
  Start();
  constexpr Int kLevels = 1000000;
  for (const Shape shape : {Shape::kLists, Shape::kNodes, Shape::kMixed}) {
    bool done = false;
    OnStack(kSmallStack, [&] {
      Bytes bytes;
      {
        const ObjectRef graph = Nested(kLevels, shape);
        bytes = testing::Written([&](TDataStream& ds) { ds.WriteObject(graph); });
      }
      auto ds = testing::ReaderOf(bytes);
      ObjectRef read = ds->ReadObject();
      ASSERT_TRUE(read) << Name(shape);
      EXPECT_EQ(ds->DeepestNesting(), kLevels) << Name(shape);
      ObjectRef end;
      EXPECT_FALSE(ds->ReadObjectOrEnd(end)) << Name(shape);
      // The same bytes again from what was read: nothing lost on the way.
      EXPECT_EQ(testing::Written([&](TDataStream& w) { w.WriteObject(read); }), bytes)
          << Name(shape);
      read = nullptr;
      ds = nullptr;

      Counting listed;
      dump::WalkRecords(CreateBankStream(testing::BankOf(bytes)), listed);
      // Mixed: a level's image is a record the first time (in the outermost level), a back
      // reference after, one level below the innermost object; the image's pixmap and empty slot
      // are two records more.
      EXPECT_EQ(listed.deepest, shape == Shape::kMixed ? kLevels + 1 : kLevels) << Name(shape);
      EXPECT_EQ(listed.records, shape == Shape::kMixed ? 2 * kLevels + 2 : kLevels) << Name(shape);

#if !defined(__EMSCRIPTEN__)
      const testing::TempPath file("deep.data");
      std::FILE* f = std::fopen(file.path().c_str(), "wb");
      ASSERT_TRUE(f);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      std::FILE* out = std::tmpfile();
      EXPECT_EQ(tools::CheckDataStreamFile(file.path().c_str(), out, stderr, {}, "check"), 0)
          << Name(shape);
      std::fclose(out);
#endif
      done = true;
    });
    EXPECT_TRUE(done) << Name(shape);
  }
}

// A hand-written serializer recurses through its own ReadObject: 2,000 levels (and its chain at
// the bottom of 1,000 lists) read with the defaults on a thread of 1 MiB, what a program's
// threads commonly have (a process's first thread has 8 MiB on Linux, 1 MiB on Windows).
TEST(Depth, AHandWrittenSerializerReadsTwoThousandLevelsOnA1MiBStack) {
  Start();
  // In a browser, as many as the measured margin of the JavaScript engine's stack allows.
  constexpr Int kLevels = kMaxNativeLevels < 2000 ? kMaxNativeLevels : 2000;
  const Bytes chains =
      testing::Written([&](TDataStream& ds) { ds.WriteObject(Nested(kLevels, Shape::kChains)); });
  auto listsOverChains = TList::Create();
  {
    ObjectRef inner = Nested(kLevels, Shape::kChains);
    for (Int i = 0; i < 1000; ++i) {
      auto l = TList::Create();
      l->AddLast(inner);
      inner = l;
    }
    listsOverChains = inner.As<TList>();
  }
  const Bytes mixed = testing::Written([&](TDataStream& ds) { ds.WriteObject(listsOverChains); });
  struct Case {
    const Bytes* bytes;
    Int depth;
  };
  for (const Case c : {Case{&chains, kLevels}, Case{&mixed, kLevels + 1000}}) {
    const Bytes* bytes = c.bytes;
    const Int depth = c.depth;
    bool read = false;
    firstLocal = 0;
    deepestLocal = UINTPTR_MAX;
    OnStack(2 * kSmallStack, [&] {
      volatile char top = 0;
      firstLocal = reinterpret_cast<uintptr_t>(&top);
      auto ds = testing::ReaderOf(*bytes);
      ds->ReadObject();
      read = ds->DeepestNesting() == depth;
    });
    EXPECT_TRUE(read) << depth;
    if (bytes == &chains) {
      std::printf("%s: %d levels, %.0f bytes of stack a level\n", Name(Shape::kChains),
                  static_cast<int>(kLevels),
                  static_cast<double>(firstLocal - deepestLocal) / kLevels);
    }
  }
}

// Deeper than the stack holds, a hand-written serializer's record is refused (kTooDeep, in the
// words of the nesting limit, the levels reached) before the stack runs out, on writing and on
// reading, and the stream and graph are released whole.
TEST(Depth, AHandWrittenChainDeeperThanTheStackIsRefusedNotACrash) {
  Start();
  constexpr Int kLevels = 100000;
  const ObjectRef chain = Nested(kLevels, Shape::kChains);
  // The bytes of the chain, spelled out from those of one level: its record up to the nested
  // one, then each further level's kind byte and payload up to its nested record, then Null.
  const Bytes one =
      testing::Written([&](TDataStream& ds) { ds.WriteObject(Nested(1, Shape::kChains)); });
  const size_t tagLine = std::string("Example.TChain\r\n").size();
  const Bytes level(one.begin() + 1 + static_cast<long>(tagLine), one.end() - 1);
  Bytes bytes(one.begin(), one.end() - 1);
  for (Int i = 1; i < kLevels; ++i) {
    bytes.push_back(1);
    bytes.insert(bytes.end(), level.begin(), level.end());
  }
  bytes.push_back(0);
  auto expectTooDeep = [](const char* what, const std::function<void()>& body) {
    try {
      body();
      ADD_FAILURE() << what << ": no error";
    } catch (const DataStreamError& e) {
      EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kTooDeep) << what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Object nesting deeper than ", 0), 0) << e.what();
      EXPECT_NE(std::string(e.what()).find(" levels"), std::string::npos) << e.what();
    }
  };
  OnStack(kSmallStack, [&] {
    expectTooDeep("writing", [&] {
      auto ds = TDataStream::WithStream(CreateBankStream(TBank::Create(0)));
      ds->WriteObject(chain);
    });
    expectTooDeep("reading", [&] { testing::ReaderOf(bytes)->ReadObject(); });
  });
}

// The writer counts what the reader will build against the same read budget, and refuses the
// record that would pass it.
TEST(Budget, WhatTheWriterAcceptsTheReaderReadsBack) {
  testing::StartDataStreams();
  DataStreamLimits limits;
  limits.readBudget = 10000;
  auto write = [&](const ObjectRef& object) {
    auto bank = TBank::Create(0);
    TDataStream::WithStream(CreateBankStream(bank), limits)->WriteObject(object);
    return bank;
  };
  auto listOf = [](Int nulls) {
    auto list = TList::Create();
    for (Int i = 0; i < nulls; ++i) list->AddLast(nullptr);
    return list;
  };
  // An object record costs 144 bytes, a list element 64, a bank its size.
  const Int most = (10000 - kReadCostPerObject) / kReadCostPerListElement;
  const std::pair<ObjectRef, ObjectRef> cases[] = {
      {listOf(most), listOf(most + 1)},
      {TBank::Create(10000 - kReadCostPerObject), TBank::Create(10000 - kReadCostPerObject + 1)},
  };
  for (const auto& [fits, passes] : cases) {
    auto bytes = write(fits);
    auto ds = TDataStream::WithStream(CreateBankStream(bytes), limits);
    EXPECT_NE(ds->ReadObject(), nullptr);
    try {
      write(passes);
      ADD_FAILURE() << "the writer accepted what the reader refuses";
    } catch (const DataStreamError& e) {
      EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kOverReadBudget) << e.what();
    }
  }
}

}  // namespace
}  // namespace bp
