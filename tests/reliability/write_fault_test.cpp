// Writing a graph when the medium gives out part-way: a stream that takes a fixed number of bytes
// and then nothing (a disk filling up), a real file whose size limit is reached, and a device that
// is full from the start. Every case raises TStreamWriteException, keeps what reached the medium a
// prefix of the true encoding, and leaves the process and the graph fit for a fresh write.
#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/stream_fixtures.h"
#include "tests/reliability/graph_compare.h"
#include "tests/reliability/sample_graph.h"

namespace bp::testing {
namespace {

// Takes bytes until `capacity` is used up, part of a write if only part fits, then none.
class FillingStream final : public TStream {
 public:
  explicit FillingStream(size_t capacity) : _capacity(capacity) {}
  int64_t Write(const void* buf, int64_t count) override {
    const auto n =
        static_cast<int64_t>(std::min(static_cast<size_t>(count), _capacity - bytes.size()));
    const auto* p = static_cast<const uint8_t*>(buf);
    bytes.insert(bytes.end(), p, p + n);
    return n;
  }
  Bytes bytes;

 private:
  size_t _capacity;
};

// What the text of a raised value says, or "" when `body` raised nothing; anything that is not
// a TStreamWriteException is reported as such.
std::string WriteFailure(const std::function<void()>& body) {
  try {
    body();
    return "";
  } catch (const TStreamWriteException& e) {
    return e.what();
  } catch (const Raised& e) {
    return std::string("not a stream write error: ") + e.what();
  }
}

[[maybe_unused]] bool IsPrefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(WriteFaults, AStreamThatFillsUpAtAnyByteRaisesAndKeepsAPrefix) {
  StartDataStreams();
  SampleGraph graph(40);
  const Bytes full = Written([&](TDataStream& ds) { ds.WriteObject(graph.root()); });
  ASSERT_GT(full.size(), 100u);

  for (size_t capacity = 0; capacity < full.size(); ++capacity) {
    SCOPED_TRACE("the stream takes " + std::to_string(capacity) + " of " +
                 std::to_string(full.size()) + " bytes");
    auto disk = New<FillingStream>(capacity);
    auto ds = TDataStream::WithStream(disk);
    ASSERT_EQ(WriteFailure([&] { ds->WriteObject(graph.root()); }), "Error writing to stream");
    ASSERT_EQ(disk->bytes, Bytes(full.begin(), full.begin() + static_cast<long>(capacity)));
    // The data stream keeps saying so: neither a Null record, nor a back reference to the graph
    // it has numbered, nor a raw value gets through.
    EXPECT_EQ(WriteFailure([&] { ds->WriteObject(nullptr); }), "Error writing to stream");
    EXPECT_EQ(WriteFailure([&] { ds->WriteObject(graph.root()); }), "Error writing to stream");
    EXPECT_EQ(WriteFailure([&] { ds->WriteInt(1); }), "Error writing to stream");
    EXPECT_EQ(disk->bytes.size(), capacity);
  }

  // The graph itself came through untouched, and a new data stream writes it whole.
  EXPECT_EQ(Written([&](TDataStream& ds) { ds.WriteObject(graph.root()); }), full);
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // no file size limit on Windows or in a browser
// Lowers the process's file size limit for its lifetime, with SIGXFSZ ignored so that a write
// beyond the limit fails (EFBIG) instead of ending the process: a disk that fills at `limit`.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &_saved);
    _savedSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = _saved;
    lowered.rlim_cur = limit;
    _ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &_saved);
    signal(SIGXFSZ, _savedSignal);
  }
  bool ok() const { return _ok; }

 private:
  rlimit _saved{};
  sighandler_t _savedSignal;
  bool _ok = false;
};

TEST(WriteFaults, AFileOnADiskThatFillsUpRaisesByCloseAtTheLatest) {
  StartDataStreams();
  // A bank larger than the file stream's buffer, so that limits fall before, at and after the
  // first time the buffer goes to the file.
  SampleGraph graph(150 * 1024);
  const Bytes full = Written([&](TDataStream& ds) { ds.WriteObject(graph.root()); });
  TempPath file("reliability_filling_disk");

  const size_t limits[] = {0, 1, 17, 4096, 65535, 65536, 65537, 131072, full.size() - 1};
  for (size_t limit : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit) + " of " + std::to_string(full.size()));
    std::string failure;
    {
      FileSizeLimit fsize(limit);
      ASSERT_TRUE(fsize.ok());
      Ref<TStream> out = WriteStream(u"data::" + file.text());
      ASSERT_TRUE(out);
      failure = WriteFailure([&] {
        out->WriteObject(graph.root());
        out->Close();
      });
      // Whatever was raised, closing again must not pretend the data arrived.
      if (failure.empty()) failure = "raised nothing";
      WriteFailure([&] { out->Close(); });
    }
    EXPECT_EQ(failure, "Error writing to stream");
    const Bytes onDisk = ReadFile(file.path());
    EXPECT_EQ(onDisk.size(), limit);
    EXPECT_TRUE(IsPrefix(onDisk, full)) << "the file holds bytes that were never written";
  }

  // Without the limit the same file takes the graph, and it reads back whole.
  Ref<TStream> out = WriteStream(u"data::" + file.text());
  ASSERT_EQ(WriteFailure([&] {
              out->WriteObject(graph.root());
              out->Close();
            }),
            "");
  EXPECT_EQ(ReadFile(file.path()), full);
  Ref<TStream> in = ReadStream(u"data::" + file.text());
  EXPECT_EQ(GraphDifference(ReaderOf(full)->ReadObject(), in->ReadObject()), "");
}

#endif

TEST(WriteFaults, AFullDeviceRefusesSmallAndLargeGraphs) {
  StartDataStreams();
  for (Int bigBank : {0, 70 * 1024}) {
    SCOPED_TRACE("a bank of " + std::to_string(bigBank) + " bytes");
    SampleGraph graph(bigBank);
    Ref<TStream> out = WriteStream(u"data::/dev/full");
    if (!out) GTEST_SKIP() << "no /dev/full on this machine";
    // Small graphs wait in the buffer: the failure shows at Flush or Close, never nowhere.
    EXPECT_EQ(WriteFailure([&] {
                out->WriteObject(graph.root());
                out->Flush();
              }),
              "Error writing to stream");
    WriteFailure([&] { out->Close(); });
  }
}

}  // namespace
}  // namespace bp::testing
