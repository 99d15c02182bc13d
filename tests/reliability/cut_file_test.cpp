// A data stream file cut short at every byte position, as a crash or a full disk leaves it, read
// through the "data" protocol: the records that lie wholly before the cut read back exactly as from
// the whole file, and the rest gives a clear error or the defined result of reading past the end
// (zeros, then Null records), never a crash or a hang.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/stream_fixtures.h"
#include "tests/reliability/graph_compare.h"
#include "tests/reliability/sample_graph.h"

namespace bp::testing {
namespace {

void WriteBytesToFile(const std::string& path, const Bytes& bytes, size_t count) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
}

TEST(CutFiles, EveryCutReadsTheWholeRecordsBeforeItAndEndsCleanly) {
  StartDataStreams();
  TempPath file("reliability_cut_file");

  // Top-level records of every kind, with the file position after each.
  std::vector<int64_t> ends;
  {
    SampleGraph graph(24);
    auto bank = TBank::Create(3);
    bank->Buf()[0] = 9;
    bank->Buf()[1] = 8;
    bank->Buf()[2] = 7;
    auto image = TImage::Create();
    Ref<TStream> out = WriteStream(u"data::" + file.text());
    ASSERT_TRUE(out);
    for (const ObjectRef& record :
         std::vector<ObjectRef>{graph.root(), bank, nullptr, bank, image,
                                TPixmap::Create(2, 2, PF_I8), graph.root()}) {
      out->WriteObject(record);
      ends.push_back(out->Pos());
    }
    out->Close();
  }
  const Bytes whole = ReadFile(file.path());
  ASSERT_EQ(static_cast<int64_t>(whole.size()), ends.back());

  std::vector<ObjectRef> want;
  {
    Ref<TStream> in = ReadStream(u"data::" + file.text());
    for (size_t r = 0; r < ends.size(); ++r) want.push_back(in->ReadObject());
    EXPECT_EQ(in->Eof(), 1);
  }

  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("file cut to " + std::to_string(cut) + " of " + std::to_string(whole.size()) +
                 " bytes");
    WriteBytesToFile(file.path(), whole, cut);
    Ref<TStream> in = ReadStream(u"data::" + file.text());
    ASSERT_TRUE(in);
    // Read in one stream, so that back references into the whole records still resolve.
    std::vector<ObjectRef> got;
    for (size_t r = 0; r < ends.size() && ends[r] <= static_cast<int64_t>(cut); ++r) {
      got.push_back(in->ReadObject());
      ASSERT_EQ(GraphDifference(want[r], got.back()), "") << "record " << r;
    }
    if (got.size() == ends.size()) {
      EXPECT_EQ(got.back().get(), got.front().get()) << "the back reference lost its object";
    }
    std::string error;
    int reads = 0;
    try {
      // Past the whole records every read either raises or makes progress toward the end.
      while (in->Eof() == 0 && reads < 1000) {
        in->ReadObject();
        ++reads;
      }
      if (in->Eof()) {
        EXPECT_FALSE(in->ReadObject()) << "a record out of nothing after the end";
      }
    } catch (const Raised& e) {
      error = e.what();
      EXPECT_FALSE(error.empty()) << "an error without a message";
    }
    EXPECT_LT(reads, 1000) << "the reader does not get to the end";
    if (cut == whole.size()) {
      EXPECT_EQ(error, "") << "the whole file did not read";
    }
  }
}

}  // namespace
}  // namespace bp::testing
