// Whatever the writer accepts with some limits, a reader with the same limits reads back: the
// deepest graph on a thread of 512 KiB of stack, with a serializer like the guide's (a version, an
// Int, payload text and a nested object) and with the built-in lists (the stack a nesting level
// costs is measured on the way), and the largest graph the read budget holds.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <pthread.h>
#endif

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "datastream/data_stream.h"
#include "datastream/described.h"
#include "datastream/payload_text.h"
#include "datastream/reader_tables.h"
#include "platform/bank.h"
#include "platform/list.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Bytes;

// The stack's reach: a local of the reading thread's first frame, and the lowest address of a
// local seen in a chain's ReadObject.
uintptr_t deepestLocal = UINTPTR_MAX;
uintptr_t firstLocal = 0;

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
    ObjectRef next = stream.ReadObject();
    chain->next = next;
    if (next && !next.As<TChain>() && !next.As<TList>()) {
      throw DataStreamError(u"Chain link is not a chain");
    }
    return chain;
  }
};

Ref<TDataType> TChain::DataType() const {
  static const Ref<TDataType> type = New<TChainDataType>();
  return type;
}

// A described type of the same fields, whose nested object is an element of a sequence (the
// deeper of the described paths). Its constructor runs in every level's reading.
class TNode final : public TDescribed<TNode> {
 public:
  static constexpr char16_t kTag[] = u"Example.TNode";
  TNode() {
    volatile char here = 0;
    const auto at = reinterpret_cast<uintptr_t>(&here);
    if (at < deepestLocal) deepestLocal = at;
  }
  Int points = 0;
  String name;
  std::vector<Ref<TNode>> next;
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

enum class Shape { kChains, kLists, kNodes };
const char* Name(Shape shape) {
  return shape == Shape::kChains ? "chains" : shape == Shape::kLists ? "lists" : "described nodes";
}

// `levels` records nested one in another's payload: chains, lists around one chain, or
// described nodes.
Bytes Nested(Int levels, Shape shape) {
  if (shape == Shape::kNodes) {
    auto inner = New<TNode>();
    for (Int i = 1; i < levels; ++i) {
      auto node = New<TNode>();
      node->name = u"level";
      node->next = {inner};
      inner = node;
    }
    return testing::Written([&](TDataStream& ds) { ds.WriteObject(inner); });
  }
  const bool lists = shape == Shape::kLists;
  ObjectRef inner = New<TChain>();
  for (Int i = 1; i < levels; ++i) {
    if (lists) {
      auto list = TList::Create();
      list->AddLast(inner);
      inner = list;
    } else {
      auto chain = New<TChain>();
      chain->name = u"level";
      chain->next = inner;
      inner = chain;
    }
  }
  return testing::Written([&](TDataStream& ds) { ds.WriteObject(inner); });
}

// Runs `body` on a thread with `stackBytes` of stack (Linux), or on this thread elsewhere.
void OnStack(size_t stackBytes, const std::function<void()>& body) {
#if defined(__linux__)
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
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

TEST(Depth, TheDeepestGraphTheWriterAcceptsReadsBackOnA512KiBStack) {
  testing::StartDataStreams();
  TChain().DataType();
  DescribeNode();
  const Int depth = DataStreamLimits::Defaults().maxDepth;
  // The writer refuses one level more.
  EXPECT_THROW(Nested(depth + 1, Shape::kChains), DataStreamError);
  EXPECT_THROW(Nested(depth + 1, Shape::kNodes), DataStreamError);
  for (const Shape shape : {Shape::kChains, Shape::kLists, Shape::kNodes}) {
    const Bytes bytes = Nested(depth, shape);
    bool read = false;
    firstLocal = 0;
    deepestLocal = UINTPTR_MAX;
    OnStack(kStackScale * 512 * 1024, [&] {
      volatile char top = 0;
      firstLocal = reinterpret_cast<uintptr_t>(&top);
      auto ds = testing::ReaderOf(bytes);
      ds->ReadObject();
      read = ds->DeepestNesting() == depth;
    });
    EXPECT_TRUE(read) << Name(shape);
    std::printf("%s: %d levels, %.0f bytes of stack a level\n", Name(shape),
                static_cast<int>(depth), static_cast<double>(firstLocal - deepestLocal) / depth);
  }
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
