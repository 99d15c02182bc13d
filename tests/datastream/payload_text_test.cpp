// Payload text: exact bytes, round trips of any 16-bit string over sized and unsized streams, and
// the refusal of every malformed or oversized text with the offset of what is wrong.
#include "blockpuzzle/datastream/payload_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Append;
using testing::AppendInt;
using testing::Bytes;
using testing::ReaderOf;
using testing::Written;

constexpr Int kAfter = 0x5A5A5A5A;  // written after each text: the reader must stop right before it

Bytes TextThenMarker(const String& text) {
  return Written([&](TDataStream& ds) {
    WritePayloadText(ds, text);
    ds.WriteInt(kAfter);
  });
}

// Reads a text and the marker through a data stream over `stream`, expecting both.
void ExpectReadsBack(const Ref<TStream>& stream, const String& text) {
  auto reader = TDataStream::WithStream(stream);
  EXPECT_EQ(ReadPayloadText(*reader), text);
  EXPECT_EQ(reader->ReadInt(), kAfter);
}

TEST(PayloadText, ExactBytes) {
  struct Case {
    const char* name;
    String text;
    Bytes utf8;
  };
  const Case cases[] = {
      {"empty", u"", {}},
      {"ascii with the bytes that end a line", String(u"a\0\n\r", 4), {'a', 0, 10, 13}},
      {"latin-1 and beyond", u"\u00e9\u0100", {0xC3, 0xA9, 0xC4, 0x80}},
      {"three bytes", u"\u20ac\uffff", {0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBF}},
      {"a pair is one 4-byte sequence", u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
      {"the last code point", u"\U0010FFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
      {"a lone high surrogate", String(1, char16_t{0xD800}), {0xED, 0xA0, 0x80}},
      {"a lone low surrogate", String(1, char16_t{0xDFFF}), {0xED, 0xBF, 0xBF}},
      {"low then high pair nothing",
       String{char16_t{0xDC00}, char16_t{0xD800}},
       {0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected;
    AppendInt(expected, static_cast<int32_t>(c.utf8.size()));
    expected.insert(expected.end(), c.utf8.begin(), c.utf8.end());
    AppendInt(expected, kAfter);
    const Bytes bytes = TextThenMarker(c.text);
    EXPECT_EQ(bytes, expected);
    ExpectReadsBack(CreateBankStream(testing::BankOf(bytes)), c.text);
  }
}

// Random 16-bit strings, surrogates (paired, lone, reversed) as likely as anything else, read back
// exactly from a stream that knows its size and from one that does not. Short ones, then lengths
// around those where the writer's buffers change (up to 85 units always fit 256 bytes).
TEST(PayloadText, AnySixteenBitStringRoundTrips) {
  std::mt19937 random(15);
  const char16_t kinds[][2] = {{0x0000, 0x007F}, {0x0080, 0x07FF}, {0x0800, 0xD7FF},
                               {0xD800, 0xDBFF}, {0xDC00, 0xDFFF}, {0xE000, 0xFFFF}};
  const size_t longer[] = {85, 86, 100, 128, 129, 255, 256, 257, 5000};
  constexpr int kShort = 2000;
  for (int round = 0; round < kShort + static_cast<int>(std::size(longer)); ++round) {
    String text(round < kShort ? random() % 12 : longer[round - kShort], u'\0');
    for (char16_t& unit : text) {
      const auto& kind = kinds[random() % 6];
      unit = static_cast<char16_t>(kind[0] + random() % (kind[1] - kind[0] + 1));
    }
    const Bytes bytes = TextThenMarker(text);
    ExpectReadsBack(CreateBankStream(testing::BankOf(bytes)), text);
    ExpectReadsBack(testing::UnsizedStreamOf(bytes), text);
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

// Each case: the Int count, the bytes after it, and the message. The count is at offset 0 and the
// text from offset 4.
TEST(PayloadText, MalformedOrOversizedTextIsRefusedWithItsOffset) {
  struct Case {
    int32_t count;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {2, {0xC0, 0x80}, "Text byte 0xC0 at offset 4 starts an overlong sequence"},
      {4, {0x41, 0xE0, 0x9F, 0xBF}, "Text byte 0xE0 at offset 5 starts an overlong sequence"},
      {4, {0xF0, 0x8F, 0xBF, 0xBF}, "Text byte 0xF0 at offset 4 starts an overlong sequence"},
      {4, {0xF4, 0x90, 0x80, 0x80}, "Text byte 0xF4 at offset 4 starts a sequence past U+10FFFF"},
      {1, {0xFF}, "Text byte 0xFF at offset 4 starts a sequence past U+10FFFF"},
      {2, {0x41, 0x80}, "Text byte 0x80 at offset 5 is a continuation byte that continues nothing"},
      {2, {0xE2, 0x82}, "Text byte 0xE2 at offset 4 starts a sequence cut short"},
      {3, {0xE2, 0x41, 0x42}, "Text byte 0xE2 at offset 4 starts a sequence cut short"},
      {6,
       {0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80},
       "Text byte 0xED at offset 4 starts a surrogate pair written as two sequences (its UTF-8 "
       "form is one 4-byte sequence)"},
      {-1, {}, "Text length -1 at offset 0 is negative"},
      {100,
       {0x41, 0x42, 0x43},
       "Text length 100 at offset 0 needs 100 bytes, but only 3 are left in the stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Bytes bytes;
    AppendInt(bytes, c.count);
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    try {
      ReadPayloadText(*ReaderOf(bytes));
      ADD_FAILURE() << "read without an error";
    } catch (const DataStreamError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(PayloadText, LimitsOfTheCallerAndOfTheDataStream) {
  const Bytes eight = TextThenMarker(u"abcdefgh");
  EXPECT_EQ(ReadPayloadText(*ReaderOf(eight), 8), u"abcdefgh");
  try {
    ReadPayloadText(*ReaderOf(eight), 7);
    ADD_FAILURE() << "read past the caller's limit";
  } catch (const DataStreamError& e) {
    EXPECT_STREQ(e.what(), "Text length 8 at offset 0 is more than the limit of 7");
  }

  // 8 bytes of text build 16 bytes of String: over a budget of 15, nothing is read.
  const auto withBudget = [&](int64_t budget) {
    DataStreamLimits limits;
    limits.readBudget = budget;
    return TDataStream::WithStream(CreateBankStream(testing::BankOf(eight)), limits);
  };
  auto reader = withBudget(15);
  EXPECT_THROW(ReadPayloadText(*reader), DataStreamError);
  EXPECT_EQ(reader->ReadBudgetUsed(), 0);
  reader = withBudget(16);
  EXPECT_EQ(ReadPayloadText(*reader), u"abcdefgh");

  // A stream of unknown size that ends inside the text: refused, not read as a shorter text.
  Bytes cut;
  AppendInt(cut, 10);
  Append(cut, {'a', 'b', 'c'});
  auto pipe = TDataStream::WithStream(testing::UnsizedStreamOf(cut));
  try {
    ReadPayloadText(*pipe);
    ADD_FAILURE() << "a text cut short read without an error";
  } catch (const DataStreamError& e) {
    EXPECT_NE(std::string(e.what()).find("needs 10 bytes, but only 3"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace bp
