// Data streams on several threads at once, each thread with its own graphs and streams: what
// they all share (the serializers, the stream factories, the default limits) is only read, so
// nothing races. Built with -fsanitize=thread by scripts/tsan-threads, where a race is a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/every_kind.h"
#include "tests/datastream/stream_fixtures.h"
#include "tests/reliability/graph_compare.h"
#include "tests/reliability/sample_graph.h"

namespace bp::testing {
namespace {

// One thread's work: graphs built, written and read back through a bank and through a file
// opened by "data::" URL, a refused write among them, and everything released on the thread.
std::string RoundTrips(int thread, int rounds) {
  const TempPath file("reliability_thread_" + std::to_string(thread));
  for (int round = 0; round < rounds; ++round) {
    SampleGraph graph(1000 + thread * 100 + round);
    auto project = New<TProject>();
    project->title = u"thread " + Ascii(std::to_string(thread));
    auto layer = New<TLayer>();
    layer->shapes.push_back(New<TShape>());
    project->layers.push_back(layer);

    auto bank = TBank::Create(0);
    {
      auto out = TDataStream::WithStream(CreateBankStream(bank));
      out->WriteObject(graph.root());
      // A refusal of the data stream's own, taken back.
      auto broken = New<TLayer>();
      broken->shapes.push_back(nullptr);
      try {
        out->WriteObject(broken);
        return "a layer with a Null shape was written";
      } catch (const DataStreamError&) {
      }
      out->WriteObject(project);
    }
    auto in = TDataStream::WithStream(CreateBankStream(bank));
    const ObjectRef fromBank = in->ReadObject();
    auto readProject = in->ReadObject().As<TProject>();
    if (!readProject || readProject->title != project->title) return "bank: the project differs";

    {
      Ref<TStream> out = WriteStream(u"data::" + file.text());
      if (!out) return "cannot open " + file.path();
      out->WriteObject(graph.root());
      out->Close();
    }
    // The graph's record is the same bytes in the file as in the bank, and reads the same.
    const Bytes inFile = ReadFile(file.path());
    if (inFile.size() > static_cast<size_t>(bank->Size()) ||
        !std::equal(inFile.begin(), inFile.end(), bank->Buf())) {
      return "the file's bytes differ from the bank's";
    }
    Ref<TStream> fileIn = ReadStream(u"data::" + file.text());
    if (!fileIn) return "cannot open " + file.path() + " to read";
    const std::string difference = GraphDifference(fromBank, fileIn->ReadObject());
    if (!difference.empty()) return difference;
  }
  return "";
}

TEST(Threads, EachWithItsOwnStreamsAndGraphsWritesAndReadsAtOnce) {
  // Start-up, on this thread alone, before any other thread uses a stream.
  StartDataStreams();
  DescribeEveryKind();
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::string> failures(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // All start together, so that their streams overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      try {
        failures[static_cast<size_t>(t)] = RoundTrips(t, kRounds);
      } catch (const std::exception& e) {
        failures[static_cast<size_t>(t)] = std::string("raised: ") + e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[static_cast<size_t>(t)], "") << "thread " << t;
  }
}

}  // namespace
}  // namespace bp::testing
