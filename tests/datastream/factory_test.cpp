// The "data" protocol: opening data streams over files and other URLs.
#include <gtest/gtest.h>
#include <unistd.h>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/data_stream_factory.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::TempPath;

// F_OK asks only whether the path exists, not whether it can be read.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The bank goes in twice around a TString, so one list covers a shared object, its back reference
// and an element that does not survive the trip.
Ref<TList> SampleGraph() {
  auto shared = TBank::Create(3);
  for (Int i = 0; i < 3; ++i) shared->Buf()[i] = static_cast<uint8_t>(i + 1);
  auto list = TList::Create();
  list->AddLast(shared);
  list->AddLast(TString::Create(u"not data"));
  list->AddLast(shared);
  return list;
}

// The ASSERTs return from this helper only; the calling test goes on after a failure.
void ExpectSampleGraph(const ObjectRef& o) {
  auto list = o.As<TList>();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 3);
  auto bank = list->First().As<TBank>();
  ASSERT_TRUE(bank);
  EXPECT_EQ(testing::BytesOf(*bank), (testing::Bytes{1, 2, 3}));
  EXPECT_EQ(list->Last(), list->First());
  // The TString in the middle comes back as Null, yet keeps its place: the count above is still 3.
  EXPECT_EQ(list->FirstLink()->NextLink()->Value(), nullptr);
}

TEST(DataProtocol, RoundTripsThroughFilesWhateverTheCaseOfTheProtocol) {
  testing::StartDataStreams();
  for (const char* protocol : {"data::", "DATA::", "Data::"}) {
    TempPath file("roundtrip.bin");
    const String url = Ascii(protocol) + file.text();
    {
      auto out = OpenStreamUrl(url, 0, 1);
      ASSERT_TRUE(out) << protocol;
      out->WriteObject(SampleGraph());
      // Closed before the file is opened again, so that the reader below finds the whole stream in
      // it.
      out->Close();
    }
    auto in = OpenStreamUrl(url, 1, 0);
    ASSERT_TRUE(in);
    ExpectSampleGraph(in->ReadObject());
    EXPECT_EQ(in->ReadObject(), nullptr);
  }
}

TEST(DataProtocol, FileStreamsDirectlyAndADataStreamOverADataStream) {
  testing::StartDataStreams();
  TempPath file("nested.bin");
  {
    auto out = OpenStreamUrl(u"data::data::" + file.text(), 0, 1);
    ASSERT_TRUE(out);
    out->WriteObject(SampleGraph());
  }
  // One plain data stream reads what two stacked ones wrote, which shows that the outer layer adds
  // no bytes of its own.
  auto plain = TDataStream::WithStream(OpenFileStream(file.text(), 1, 0));
  ExpectSampleGraph(plain->ReadObject());
  auto nested = OpenStreamUrl(u"data::data::" + file.text(), 1, 0);
  ASSERT_TRUE(nested);
  ExpectSampleGraph(nested->ReadObject());
}

TEST(DataProtocol, BothFlagsAreRefusedBeforeAnyFileIsTouched) {
  testing::StartDataStreams();
  TempPath file("both.bin");
  try {
    OpenStreamUrl(u"data::" + file.text(), 1, 1);
    FAIL() << "both flags must raise";
  } catch (const DataStreamError& e) {
    EXPECT_EQ(e.Text(), u"DataStreams can not be both readable and writeable");
    EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kBothDirections);
  }
  // The flags must be checked before the file is opened for writing, or an empty file would be
  // left here.
  EXPECT_FALSE(Exists(file.path()));
  // Another protocol never reaches that message, whatever its flags.
  EXPECT_EQ(OpenStreamUrl(u"nosuch::" + file.text(), 1, 1), nullptr);
}

TEST(DataProtocol, MissingFileGivesNull) {
  testing::StartDataStreams();
  TempPath file("missing.bin");
  EXPECT_EQ(OpenStreamUrl(u"data::" + file.text(), 1, 0), nullptr);
  // Asked directly (a second factory joins the chain for good, and behaves like the first).
  auto factory = New<TDataStreamFactory>();
  // A prefix of the protocol name is no match; the next call has the right name and gets Null
  // because the file is missing.
  EXPECT_EQ(factory->CreateStream(nullptr, u"dat", file.text(), 1, 0), nullptr);
  EXPECT_EQ(factory->CreateStream(nullptr, u"data", file.text(), 1, 0), nullptr);
  EXPECT_FALSE(Exists(file.path()));
}

}  // namespace
}  // namespace bp
