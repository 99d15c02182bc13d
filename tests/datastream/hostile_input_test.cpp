// Reading bytes nobody vouches for: each input gives a clear error or the defined result, within
// memory bounded by the input's size, without sanitizer reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datastream/data_stream.h"
#include "platform/bank.h"
#include "platform/list.h"
#include "platform/pixmap.h"
#include "platform/raise.h"
#include "tests/datastream/sample_streams.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Append;
using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;

Bytes Record(const std::string& tag, std::initializer_list<int32_t> ints) {
  Bytes b = {1};
  AppendTag(b, tag);
  for (int32_t v : ints) AppendInt(b, v);
  return b;
}

Bytes Padded(Bytes b, size_t extra) {
  b.insert(b.end(), extra, 0);
  return b;
}

// Reads every record; "" when all went through, else the raised text.
std::string ReadAll(const Ref<TStream>& source) {
  auto ds = TDataStream::WithStream(source);
  try {
    while (!ds->Eof()) ds->ReadObject();
    return "";
  } catch (const Raised& e) {
    return e.what();
  }
}

struct HostileCase {
  const char* name;
  Bytes bytes;
  const char* error;  // the expected text, or nullptr when the input reads without error
};

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, GivesAClearErrorOrTheDefinedResult) {
  testing::StartDataStreams();
  const HostileCase& c = GetParam();
  const std::string got = ReadAll(testing::ReaderOf(c.bytes));
  if (c.error) {
    EXPECT_EQ(got, c.error);
  } else {
    EXPECT_EQ(got, "");
  }
}

const Bytes kBigNestedLists = [] {
  Bytes b = {1};
  AppendTag(b, "QVN.LinkedList.TList");
  AppendInt(b, 1);
  for (int i = 1; i < 1000000; ++i) {
    b.push_back(1);
    AppendInt(b, 1);
  }
  return b;
}();

Bytes Kinds(std::initializer_list<int> kinds, int32_t id) {
  Bytes b;
  Append(b, kinds);
  AppendInt(b, id);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    ::testing::Values(
        HostileCase{"bank_claiming_2GB", Padded(Record("QVN.Bank.TBank", {INT32_MAX}), 10),
                    "Bank size 2147483647 at offset 17 needs 2147483647 bytes, but only 10 are "
                    "left in the stream"},
        HostileCase{"bank_size_negative", Record("QVN.Bank.TBank", {-1}),
                    "Bank size -1 at offset 17 is negative"},
        HostileCase{"list_count_2_31_minus_1", Record("QVN.LinkedList.TList", {INT32_MAX}),
                    "List count 2147483647 at offset 23 needs at least 2147483647 bytes, but only "
                    "0 are left in the stream"},
        HostileCase{"image_count_2_31_minus_1",
                    Record("qvn.draw2.TImage", {0, 0, 0, 0, 0, 0, 0, 0, INT32_MAX}),
                    "Image slot count 2147483647 at offset 51 needs at least 2147483647 bytes, but "
                    "only 0 are left in the stream"},
        HostileCase{"pixmap_format_13", Record("QVN.Pixmap.TPixmap", {1, 1, 13}),
                    "Pixmap of 1 x 1 in format 13 at offset 21 has a format outside 0 to 12"},
        HostileCase{"pixmap_format_negative", Record("QVN.Pixmap.TPixmap", {1, 1, -1}),
                    "Pixmap of 1 x 1 in format -1 at offset 21 has a format outside 0 to 12"},
        HostileCase{"pixmap_negative_height", Record("QVN.Pixmap.TPixmap", {1, -1, 1}),
                    "Pixmap of 1 x -1 in format 1 at offset 21 has a negative size"},
        HostileCase{"pixmap_bytes_overflow", Record("QVN.Pixmap.TPixmap", {65536, 65536, 5}),
                    "Pixmap of 65536 x 65536 in format 5 at offset 21 has more bytes than an Int "
                    "can count"},
        HostileCase{"pixmap_pitch_overflow", Record("QVN.Pixmap.TPixmap", {INT32_MAX, 1, 5}),
                    "Pixmap of 2147483647 x 1 in format 5 at offset 21 has more bytes than an Int "
                    "can count"},
        HostileCase{"pixmap_pitch_and_height_overflow",
                    Record("QVN.Pixmap.TPixmap", {INT32_MAX, INT32_MAX, 5}),
                    "Pixmap of 2147483647 x 2147483647 in format 5 at offset 21 has more bytes "
                    "than an Int can count"},
        HostileCase{"pixmap_larger_than_stream", Record("QVN.Pixmap.TPixmap", {1000, 1000, 1}),
                    "Pixmap of 1000 x 1000 in format 1 at offset 21 needs 1000000 bytes, but only "
                    "0 are left in the stream"},
        HostileCase{"pixmap_of_empty_rows", Record("QVN.Pixmap.TPixmap", {0, INT32_MAX, 3}),
                    nullptr},
        HostileCase{"million_nested_lists", kBigNestedLists,
                    "Object nesting deeper than 2000 levels at offset 10022"},
        HostileCase{"backref_to_0", Kinds({255}, 0), nullptr},
        HostileCase{"backref_to_minus_1", Kinds({255}, -1),
                    "Back reference to object id -1 at offset 0 lies outside the object table of "
                    "256 entries"},
        HostileCase{"backref_past_table", Kinds({255}, 256),
                    "Back reference to object id 256 at offset 0 lies outside the object table of "
                    "256 entries"},
        HostileCase{"tag_line_without_end", Bytes(1 + 5000, 'A'),
                    "DataType tag line at offset 1 is longer than 1024 bytes"},
        HostileCase{"tag_cut_by_the_end", Bytes{1, 'Q', 'V', 'N'}, "Unrecognized DataType: QVN"},
        HostileCase{"tag_of_byte_255", Bytes{254, 0xFF, 13, 10}, "Unrecognized DataType: \xC3\xBF"},
        HostileCase{"empty_tag", Bytes{9, 0}, "Unrecognized DataType: "}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(HostileInputs, EveryTruncationOfEverySampleStreamReadsOrRaises) {
  testing::StartDataStreams();
  for (const auto& sample : testing::SampleStreams()) {
    for (size_t n = 0; n <= sample.bytes.size(); ++n) {
      const Bytes cut(sample.bytes.begin(), sample.bytes.begin() + static_cast<long>(n));
      const std::string sized = ReadAll(testing::ReaderOf(cut));
      const std::string unsized = ReadAll(testing::UnsizedStreamOf(cut));
      if (n == sample.bytes.size()) {
        EXPECT_EQ(sized, "") << sample.name;
        EXPECT_EQ(unsized, "") << sample.name;
      }
    }
  }
}

TEST(HostileInputs, StreamOfUnknownSizeLimitsBlocksAndStopsListsAtTheEnd) {
  testing::StartDataStreams();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"bank over the limit", Record("QVN.Bank.TBank", {1 << 20}),
       "Bank size 1048576 at an unknown offset needs 1048576 bytes, more than the limit of 65536 "
       "for a stream of unknown size"},
      {"list past the end", Record("QVN.LinkedList.TList", {INT32_MAX}),
       "List of 2147483647 ends at an unknown offset after 0 of 2147483647 elements"},
      {"image past the end", Padded(Record("qvn.draw2.TImage", {0, 0, 0, 0, 0, 0, 0, 0, 3}), 1),
       "Image of 3 slots ends at an unknown offset after 1 of 3 elements"},
  };
  const int64_t saved = DataStreamLimits::Defaults().maxUnsizedBlock;
  DataStreamLimits::Defaults().maxUnsizedBlock = 65536;
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(testing::UnsizedStreamOf(c.bytes)), c.error) << c.name;
  }
  DataStreamLimits::Defaults().maxUnsizedBlock = saved;
}

TEST(HostileInputs, ShortReadsLeaveZeroNotStaleBytes) {
  testing::StartDataStreams();
  Bytes bank = Record("QVN.Bank.TBank", {4000});
  Append(bank, {1, 2, 3});
  auto ds = TDataStream::WithStream(testing::UnsizedStreamOf(bank));
  auto b = ds->ReadObject().As<TBank>();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Size(), 4000);
  EXPECT_EQ(b->Buf()[2], 3);
  for (Int i = 3; i < 4000; ++i) ASSERT_EQ(b->Buf()[i], 0) << i;

  Bytes pixmap = Record("QVN.Pixmap.TPixmap", {3, 40, 1});
  Append(pixmap, {9, 9, 9, 9});
  ds = TDataStream::WithStream(testing::UnsizedStreamOf(pixmap));
  auto pm = ds->ReadObject().As<TPixmap>();
  ASSERT_TRUE(pm);
  ASSERT_EQ(pm->capacity, 160);
  EXPECT_EQ(pm->PixelPtr(0, 1)[0], 9);
  EXPECT_EQ(pm->PixelPtr(0, 1)[1], 0);
  for (Int i = 5; i < 160; ++i) ASSERT_EQ(pm->pixels[i], 0) << i;
}

TEST(HostileInputs, MillionNestedListsAreRefusedOnWriting) {
  testing::StartDataStreams();
  std::vector<Ref<TList>> lists;
  for (int i = 0; i < 1000000; ++i) {
    auto l = TList::Create();
    if (!lists.empty()) lists.back()->AddLast(l);
    lists.push_back(l);
  }
  auto ds = TDataStream::WithStream(CreateBankStream(TBank::Create(0)));
  EXPECT_THROW(ds->WriteObject(lists.front()), DataStreamError);
  for (auto& l : lists) l->Clear();  // outside in, so the release does not recurse
}

}  // namespace
}  // namespace bp
