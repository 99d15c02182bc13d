// Reading bytes nobody vouches for: each input gives a clear error or the defined result, within
// memory bounded by the input's size, without sanitizer reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/sample_streams.h"
#include "tests/datastream/stream_fixtures.h"
#include "tools/dump_parser.h"

namespace bp {
namespace {

using testing::Append;
using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;
using testing::Padded;
using testing::Record;

// Reads every record; "" when all went through, else the raised text.
std::string ReadAll(const Ref<TStream>& source,
                    const DataStreamLimits& limits = DataStreamLimits::Defaults()) {
  // Each call gets a reader of its own, so object ids, type ids and the read budget start afresh.
  // The loop ends at the end of the stream, not at a Null result: a record that reads as Null,
  // such as a back reference to id 0, does not stop it.
  auto ds = TDataStream::WithStream(source, limits);
  try {
    while (!ds->Eof()) ds->ReadObject();
    return "";
  } catch (const Raised& e) {
    // Only Raised is turned into text. Another exception would escape and fail the test.
    return e.what();
  }
}

// The same bytes listed by datastream-dump's walk; "" or the raised text.
std::string Listed(const Bytes& bytes) {
  std::string out;
  // The listing itself is thrown away; the test compares nothing but the error.
  dump::TextSink sink(out);
  try {
    dump::ParseRecords(bytes.data(), bytes.size(), sink);
    return "";
  } catch (const Raised& e) {
    return e.what();
  }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The error is a borrowed pointer: its text must live until the tests run, as string
// literals and the namespace-scope kNestingError do.
struct HostileCase {
  const char* name;
  Bytes bytes;
  const char* error;  // the expected text, or nullptr when the input reads without error
};

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

// The reader and datastream-dump's listing give the same text for each input.
TEST_P(HostileInput, GivesAClearErrorOrTheDefinedResult) {
  testing::StartDataStreams();
  const HostileCase& c = GetParam();
  const std::string expected = c.error ? c.error : "";
  EXPECT_EQ(ReadAll(testing::ReaderOf(c.bytes)), expected) << "read";
  EXPECT_EQ(Listed(c.bytes), expected) << "listed";
}

// The first record takes 27 bytes: a kind byte, 20 characters of tag with a two-byte line end, and
// a four-byte count. The other 999999 take 5 each, a kind byte and a count, which makes 5000022
// bytes. Each list claims one element and the next list is that element, so a reader that recursed
// once per list would need a million nested calls.
const Bytes kBigNestedLists = [] {
  Bytes b = {1};
  AppendTag(b, "QVN.LinkedList.TList");
  AppendInt(b, 1);
  for (int i = 1; i < 1000000; ++i) {
    // Id 1 was given to the list type by the first record, so no tag line follows it here.
    b.push_back(1);
    AppendInt(b, 1);
  }
  return b;
}();

// Lists nest without a limit: the innermost list's one element, at the end of the 22 bytes of the
// first list's record and the 5 of each further one, is missing.
const std::string kNestingError =
    "Record at offset " + std::to_string(22 + 5 * 1000000) +
    " in the payload of object #1000000 (QVN.LinkedList.TList) is cut short by the end of the "
    "stream";

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A kind byte 1, the tag line, then raw bytes.
Bytes Tagged(const std::string& tag, std::initializer_list<int> rest) {
  // Record appends whole 32-bit numbers; this one takes single bytes, so a number can be cut off
  // in the middle: {3, 0} is half of a bank size.
  Bytes b = {1};
  AppendTag(b, tag);
  Append(b, rest);
  return b;
}

// Used for back references: kind byte 255, then the 32-bit object id.
Bytes Kinds(std::initializer_list<int> kinds, int32_t id) {
  Bytes b;
  Append(b, kinds);
  AppendInt(b, id);
  return b;
}

// Offsets in the expected texts count from the start of the stream. A first record's payload
// starts after the kind byte, the tag and its two-byte line end: 1 + 14 + 2 = 17 for a bank, 19
// for an image, 21 for a pixmap, 23 for a list. An image's slots follow nine numbers, at 19 + 36 =
// 55. bank_claiming_2GB has 1073741680 left because the object record has already cost 144 of the
// 1073741824. A pixmap of width 0 needs no bytes whatever its height, so it reads.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    ::testing::Values(
        HostileCase{"bank_claiming_2GB", Padded(Record("QVN.Bank.TBank", {INT32_MAX}), 10),
                    "Bank size 2147483647 at offset 17 needs 2147483647 bytes of memory, but only "
                    "1073741680 are left of the read budget of 1073741824"},
        HostileCase{"bank_size_negative", Record("QVN.Bank.TBank", {-1}),
                    "Bank size -1 at offset 17 is negative"},
        HostileCase{"list_count_2_31_minus_1", Record("QVN.LinkedList.TList", {INT32_MAX}),
                    "Record at offset 27 in the payload of object #1 (QVN.LinkedList.TList) is cut "
                    "short by the end of the stream"},
        HostileCase{
            "image_count_2_31_minus_1",
            Record("qvn.draw2.TImage", {0, 0, 0, 0, 0, 0, 0, 0, INT32_MAX}),
            "Record at offset 55 in the payload of object #1 (qvn.draw2.TImage) is cut short "
            "by the end of the stream"},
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
        HostileCase{"million_nested_lists", kBigNestedLists, kNestingError.c_str()},
        HostileCase{"backref_to_0", Kinds({255}, 0), nullptr},
        HostileCase{"backref_to_minus_1", Kinds({255}, -1),
                    "Back reference to object id -1 at offset 0 lies outside the object table of "
                    "256 entries"},
        HostileCase{"backref_past_table", Kinds({255}, 256),
                    "Back reference to object id 256 at offset 0 lies outside the object table of "
                    "256 entries"},
        HostileCase{"tag_line_without_end", Bytes(1 + 5000, 'A'),
                    "DataType tag line at offset 1 is longer than 1024 bytes"},
        HostileCase{"tag_cut_by_the_end", Bytes{1, 'Q', 'V', 'N'},
                    "DataType tag line at offset 1 is cut short by the end of the stream"},
        HostileCase{"bank_size_cut_short", Tagged("QVN.Bank.TBank", {3, 0}),
                    "Bank size at offset 17 is cut short by the end of the stream"},
        HostileCase{"list_count_cut_short", Tagged("QVN.LinkedList.TList", {2, 0, 0}),
                    "List count at offset 23 is cut short by the end of the stream"},
        HostileCase{"back_reference_cut_short", Bytes{255, 1, 0},
                    "Back reference id at offset 1 is cut short by the end of the stream"},
        // The count's proof takes a record as one byte; a back reference takes five.
        HostileCase{"list_of_two_holding_one_back_reference",
                    Record("QVN.LinkedList.TList", {2}) + Bytes{255, 0, 0, 0, 0},
                    "Record at offset 32 in the payload of object #1 (QVN.LinkedList.TList) is cut "
                    "short by the end of the stream"},
        HostileCase{"image_float_cut_short",
                    Record("qvn.draw2.TImage", {0, 0, 0, 0, 0, 0}) + Bytes{0, 0},
                    "Image handle_x at offset 43 is cut short by the end of the stream"},
        HostileCase{"tag_of_byte_255", Bytes{254, 0xFF, 13, 10}, "Unrecognized DataType: \xC3\xBF"},
        HostileCase{"empty_tag", Bytes{9, 0}, "Unrecognized DataType: "}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(HostileInputs, StreamOfUnknownSizeStopsBlocksAndListsAtTheEnd) {
  testing::StartDataStreams();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"bank past the end", Record("QVN.Bank.TBank", {1 << 20}),
       "Bank size 1048576 at an unknown offset needs 1048576 bytes, but only 0 are left in the "
       "stream"},
      {"list past the end", Record("QVN.LinkedList.TList", {INT32_MAX}),
       "Record at an unknown offset in the payload of object #1 (QVN.LinkedList.TList) is cut "
       "short by the end of the stream"},
      {"image past the end", Padded(Record("qvn.draw2.TImage", {0, 0, 0, 0, 0, 0, 0, 0, 3}), 1),
       "Record at an unknown offset in the payload of object #1 (qvn.draw2.TImage) is cut short "
       "by the end of the stream"},
  };
  DataStreamLimits limits;
  // The bank case claims 1048576 bytes, sixteen times this value, and must still fail for the
  // missing bytes rather than for its size.
  limits.maxUnsizedBlock = 65536;  // ignored: the read budget bounds every block
  for (const Case& c : cases) {
    // The list case claims 2147483647 elements and fails at its first record; the image case has
    // one byte for three slots and fails at its second.
    EXPECT_EQ(ReadAll(testing::UnsizedStreamOf(c.bytes), limits), c.error) << c.name;
  }
}

// A block cut short is lost data on every kind of stream: a stream that knows its size refuses it
// before reading, one that does not (a pipe) once the bytes stop, with the same words.
TEST(HostileInputs, BlocksCutShortRaiseOnStreamsOfKnownAndUnknownSize) {
  testing::StartDataStreams();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;  // with "<offset>" for " at offset 17" or " at an unknown offset"
    const char* offset;
    size_t missing;  // bytes that would make the block whole
  } cases[] = {
      {"bank", Padded(Record("QVN.Bank.TBank", {4000}), 3),
       "Bank size 4000<offset> needs 4000 bytes, but only 3 are left in the stream",
       " at offset 17", 3997},
      {"pixmap with spare bytes between rows", Padded(Record("QVN.Pixmap.TPixmap", {3, 40, 1}), 4),
       "Pixmap of 3 x 40 in format 1<offset> needs 120 bytes, but only 4 are left in the stream",
       " at offset 21", 116},
      {"pixmap in one run", Padded(Record("QVN.Pixmap.TPixmap", {4, 3, 1}), 11),
       "Pixmap of 4 x 3 in format 1<offset> needs 12 bytes, but only 11 are left in the stream",
       " at offset 21", 1},
      {"pixmap cut before its rows", Record("QVN.Pixmap.TPixmap", {4, 3, 1}),
       "Pixmap of 4 x 3 in format 1<offset> needs 12 bytes, but only 0 are left in the stream",
       " at offset 21", 12},
  };
  // The text is taken by value because it is changed in place. The placeholder is 8 characters
  // long and must be present: replace throws std::out_of_range when find gives npos.
  auto with = [](std::string text, const std::string& offset) {
    return text.replace(text.find("<offset>"), 8, offset);
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(testing::ReaderOf(c.bytes)), with(c.error, c.offset)) << c.name;
    EXPECT_EQ(ReadAll(testing::UnsizedStreamOf(c.bytes)), with(c.error, " at an unknown offset"))
        << c.name;
    // Padding by exactly the missing bytes must make the block readable, 3 + 3997 = 4000 for the
    // bank, which shows that the errors above come from the shortage.
    EXPECT_EQ(ReadAll(testing::UnsizedStreamOf(Padded(c.bytes, c.missing))), "") << c.name;
  }
}

// The memory a reader builds is charged before it is allocated: with the budget set to exactly
// what a stream costs it reads, one byte less refuses the record that would pass it.
TEST(HostileInputs, ReadBudgetRefusesTheRecordThatWouldPassIt) {
  testing::StartDataStreams();
  // A list of two banks, then a third bank at the top level. The list's own 27 bytes take offsets
  // 0 to 26. The first bank starts at 27 and introduces type id 2 with a 16-byte tag line, so its
  // size is at 44 and its bytes at 48. The second bank starts at 52 and the third at 61, which
  // puts the last size at 62, the offset in the expected error.
  Bytes graph = Record("QVN.LinkedList.TList", {2});
  Append(graph, {2});
  AppendTag(graph, "QVN.Bank.TBank");
  AppendInt(graph, 4);
  // The last 2 is not bank content: it is the kind byte of the next bank, which needs no tag line
  // by now. The same goes for the 2 after the 8.
  Append(graph, {1, 2, 3, 4, 2});
  AppendInt(graph, 4);
  Append(graph, {5, 6, 7, 8, 2});
  AppendInt(graph, 4);
  Append(graph, {9, 9, 9, 9});
  struct Case {
    const char* name;
    Bytes bytes;
    // With a known size, a list's links are charged together at the count: 192 needed, 191 left.
    // With an unknown size they are charged one by one as elements arrive, so the third one fails
    // with 63 left.
    bool unsized;
    // An object record costs 144, a list link 64 and an image slot 32, besides the bytes of a bank
    // or pixmap. Pixmap rows are charged as held in memory: 3 pixels of 3 bytes make 9, padded to
    // 12, so two rows cost 24 though the stream has 18. The graph costs 272 for the list, 296 for
    // its two banks and 148 for the third, 716 in all.
    int64_t cost;       // the budget that just suffices
    const char* error;  // with the budget one byte smaller
  } cases[] = {
      {"object record", Record("QVN.Bank.TBank", {0}), false, 144,
       "Object record of type id 1 at offset 0 needs 144 bytes of memory, but only 143 are left "
       "of the read budget of 143"},
      {"bank bytes", Padded(Record("QVN.Bank.TBank", {16}), 16), false, 144 + 16,
       "Bank size 16 at offset 17 needs 16 bytes of memory, but only 15 are left of the read "
       "budget of 159"},
      {"pixmap capacity, spare bytes included", Padded(Record("QVN.Pixmap.TPixmap", {3, 2, 3}), 18),
       false, 144 + 24,
       "Pixmap of 3 x 2 in format 3 at offset 21 needs 24 bytes of memory, but only 23 are left of "
       "the read budget of 167"},
      {"list links at the count", Padded(Record("QVN.LinkedList.TList", {3}), 3), false,
       144 + 3 * 64,
       "List count 3 at offset 23 needs 192 bytes of memory, but only 191 are left of the read "
       "budget of 335"},
      {"image slots at the count",
       Padded(Record("qvn.draw2.TImage", {0, 0, 0, 0, 0, 0, 0, 0, 2}), 2), false, 144 + 2 * 32,
       "Image slot count 2 at offset 51 needs 64 bytes of memory, but only 63 are left of the read "
       "budget of 207"},
      {"list links as they arrive, size unknown", Padded(Record("QVN.LinkedList.TList", {3}), 3),
       true, 144 + 3 * 64,
       "Element 3 of List of 3 at an unknown offset needs 64 bytes of memory, but only 63 are "
       "left of the read budget of 335"},
      {"image slots as they arrive, size unknown",
       Padded(Record("qvn.draw2.TImage", {0, 0, 0, 0, 0, 0, 0, 0, 2}), 2), true, 144 + 2 * 32,
       "Element 2 of Image of 2 slots at an unknown offset needs 32 bytes of memory, but only 31 "
       "are left of the read budget of 207"},
      {"nested and later records share one budget", graph, false,
       (144 + 2 * 64) + 2 * (144 + 4) + (144 + 4),
       "Bank size 4 at offset 62 needs 4 bytes of memory, but only 3 are left of the read budget "
       "of 715"},
  };
  for (const Case& c : cases) {
    auto read = [&](int64_t budget) {
      DataStreamLimits limits;
      limits.readBudget = budget;
      return ReadAll(c.unsized ? testing::UnsizedStreamOf(c.bytes)
                               : CreateBankStream(testing::BankOf(c.bytes)),
                     limits);
    };
    // The two runs pin the cost from both sides: the exact sum reads, one byte less does not. For
    // the bank of 16 bytes these are 160 and 159; with 159 the object record takes 144 and leaves
    // 15.
    EXPECT_EQ(read(c.cost), "") << c.name;
    EXPECT_EQ(read(c.cost - 1), c.error) << c.name;
  }
}

}  // namespace
}  // namespace bp
