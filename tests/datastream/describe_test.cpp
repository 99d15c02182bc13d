// The serializers' describe operations, walked as the dump walks them, against their readers: the
// same payloads refused with the same errors, on streams that know their size and on streams that
// do not.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/record_format.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/payload_description.h"
#include "datastream/record_walk.h"
#include "tests/datastream/described_samples.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;

// A handler of the record walk that describes each payload and keeps its fields.
class FieldList final : public RecordHandler, public PayloadSink {
 public:
  bool KnowsTag(Int, const String& tag) override { return FindPayloadDescription(tag) != nullptr; }
  void NullRecord(const RecordHead&) override { fields += " {null}"; }
  // This handler builds no objects, so it has none to hand back, here or in ObjectRecord; the
  // marker in the text is the whole result.
  ObjectRef BackReference(const RecordHead&) override {
    fields += " {backref}";
    return nullptr;
  }
  // Describes the payload into this same object, which is both the walk's handler and the sink for
  // the fields. The lookup's result is used unchecked, so the method counts on the walk having
  // asked KnowsTag, which answers from the same lookup.
  ObjectRef ObjectRecord(const RecordHead& head, TDataStream& stream) override {
    const PayloadDescription* d = FindPayloadDescription(*head.tag);
    d->describe(stream, *this, d->context);
    return nullptr;
  }
  void IntField(const char* name, Int value) override {
    fields += std::string(" ") + Name(name) + "=" + std::to_string(value);
  }
  void FloatField(const char* name, Float value) override {
    fields += std::string(" ") + Name(name) + "=" + std::to_string(value);
  }
  void DoubleField(const char* name, Double value) override {
    fields += std::string(" ") + Name(name) + "=" + std::to_string(value);
  }
  void BoolField(const char* name, bool value) override {
    fields += std::string(" ") + Name(name) + "=" + (value ? "true" : "false");
  }
  void TextField(const char* name, const String& value) override {
    fields += std::string(" ") + Name(name) + "=\"" + ToUtf8(value) + "\"";
  }
  void BytesField(const char* name, int64_t size) override {
    fields += std::string(" ") + name + "=<" + std::to_string(size) + " bytes>";
  }
  void RefField(const char* name) override { fields += std::string(" ") + name + ":"; }
  // A sequence opens with its name and count and closes with a semicolon, so nested records can be
  // told from the fields that follow: two shapes read as shapes[2]: and so on up to the ;.
  void BeginSequence(const char* name, Int count) override {
    fields += std::string(" ") + name + "[" + std::to_string(count) + "]:";
  }
  void EndSequence() override { fields += " ;"; }
  void Int64Field(const char* name, int64_t v) override { fields += " " + Name(name) + "=" + std::to_string(v); }
  void UInt64Field(const char* name, uint64_t v) override { fields += " " + Name(name) + "=" + std::to_string(v); }
  void AbsentField(const char* name) override { fields += " " + Name(name) + "=none"; }
  void BeginStruct(const char* name) override { fields += std::string(" ") + (name ? name : "") + "{"; }
  void EndStruct() override { fields += " }"; }
  // A null name is listed as a dash, because building a std::string from a null pointer is
  // undefined.
  static std::string Name(const char* name) { return name ? name : "-"; }
  std::string fields;
};

// The raised text ("" when none) and the bytes left in the stream afterwards.
struct Outcome {
  std::string error;
  int64_t left;
  // Both parts must agree: two readers that raise the same text but stop at different bytes are
  // unequal.
  bool operator==(const Outcome&) const = default;
};

// Runs read and turns a Raised error into its text; an exception of another type passes through
// and fails the test. The stream is drained afterwards to count what is left, so the caller cannot
// read from it again.
Outcome After(TStream& stream, const std::function<void()>& read) {
  std::string error;
  try {
    read();
  } catch (const Raised& e) {
    error = e.what();
  }
  // Counted by reading, which also works on a pipe that does not know its size; a negative
  // ReadByte ends the count as Eof does.
  int64_t left = 0;
  while (!stream.Eof() && stream.ReadByte() >= 0) ++left;
  return {error, left};
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "\"" << o.error << "\" with " << o.left << " bytes left";
}

TEST(Describe, RefusesWhatTheReaderRefusesWithTheReadersError) {
  testing::StartDataStreams();
  // A whole empty bank record to put into an image's slot: type id 2, because the image record
  // around it has taken 1, then the tag and a size of 0.
  Bytes bankRecord = {2};
  AppendTag(bankRecord, "QVN.Bank.TBank");
  AppendInt(bankRecord, 0);
  // The payload is ints as four-byte values, then rest as it stands. A bank of {3} and {1, 2, 3,
  // 4} has size 3 and four bytes, so one is left; the pixmap's 24 bytes lose two rows of 9, so 6
  // are left.
  struct Case {
    const char16_t* tag;
    std::vector<int32_t> ints;
    std::vector<uint8_t> rest;
  } cases[] = {
      {kBankTag, {-1}, {}},
      {kBankTag, {INT32_MAX}, {1, 2, 3}},
      {kBankTag, {3}, {1, 2, 3, 4}},  // reads, one byte left
      {kListTag, {INT32_MAX}, {0}},
      {kListTag, {3}, {0}},        // ends after one element
      {kListTag, {2}, {0, 0, 0}},  // reads, one byte left
      {kPixmapTag, {1, 1, 13}, {}},
      {kPixmapTag, {1, -1, 1}, {}},
      {kPixmapTag, {INT32_MAX, INT32_MAX, 5}, {}},
      {kPixmapTag, {1000, 1000, 1}, {}},
      {kPixmapTag, {3, 2, 3}, std::vector<uint8_t>(24, 7)},  // rows of 9 (pitch 12), 6 left
      {kImageTag, {0, 0, 0, 0, 0, 0, 0, 0, INT32_MAX}, {}},
      {kImageTag, {0, 0, 0, 0, 0, 0, 0, 0, 4}, {0, 0}},  // ends after two slots
      {kImageTag, {0, 0, 0, 0, 0, 0, 0, 0, -1}, {}},
      {kImageTag, {0, 0, 0, 0, 0, 0, 0, 0, 1}, bankRecord},            // a slot of another type
      {kImageTag, {0, 0, 0, 0, 0, 0, 0, 0, 2}, {0, 255, 0, 0, 0, 0}},  // reads: empty slots
      {kGraphicsTag, {800, 600, 0, 0}, {}},  // described even without a driver
  };
  for (const Case& c : cases) {
    Bytes bytes = {1};
    AppendTag(bytes, ToUtf8(c.tag));
    for (int32_t v : c.ints) AppendInt(bytes, v);
    bytes.insert(bytes.end(), c.rest.begin(), c.rest.end());
    for (const bool sized : {true, false}) {
      // After drains the stream it is given, so the walk and the reader each open their own over
      // the same bytes.
      auto open = [&] {
        return sized ? CreateBankStream(testing::BankOf(bytes)) : testing::UnsizedStreamOf(bytes);
      };
      const std::string where = ToUtf8(c.tag) + (sized ? " on a sized stream" : " on a pipe");
      auto described = open();
      FieldList sink;
      auto walk = WalkingStream(described, DataStreamLimits::Defaults(), sink);
      const Outcome outcome = After(*described, [&] { walk->ReadObject(); });
      // No reader is registered for the graphics tag, as the check after the loops shows, so there
      // is nothing to compare with: the outcome and the fields are held against fixed values and
      // the reader's half is skipped.
      if (std::u16string_view(c.tag) == kGraphicsTag) {
        EXPECT_EQ(outcome, (Outcome{"", 0})) << where;
        EXPECT_EQ(sink.fields, " width=800 height=600 depth=0 hertz=0");
        continue;
      }
      auto read = open();
      auto ds = TDataStream::WithStream(read);
      EXPECT_EQ(outcome, After(*read, [&] { ds->ReadObject(); })) << where << sink.fields;
    }
  }
  EXPECT_EQ(FindDataType(kGraphicsTag), nullptr) << "no graphics driver in this program";
}

// A described payload is listed field by field, under the description's names, and refused
// where and as the reader refuses it: every prefix and every changed byte of the described
// samples, on a sized stream and a pipe.
TEST(Describe, DescribedPayloadsAreListedByNameAndRefusedAsTheReaderRefuses) {
  testing::DescribeSampleTypes();
  {
    auto layer = New<testing::TLayer>();
    layer->name = u"L";
    auto shape = New<testing::TShape>();
    shape->name = u"\u00e9";
    // The same shape twice: the first is written in full, the second as a back reference, which
    // the listing shows as {backref}.
    layer->shapes = {shape, shape};
    const Bytes bytes = testing::Written([&](TDataStream& ds) { ds.WriteObject(layer); });
    FieldList sink;
    WalkingStream(CreateBankStream(testing::BankOf(bytes)), DataStreamLimits::Defaults(), sink)
        ->ReadObject();
    EXPECT_EQ(sink.fields,
              " version=1 name=\"L\" shapes[2]: version=2 kind=0 x=0.000000 y=0.000000 "
              "size=1.000000 name=\"\xC3\xA9\" visible=true layer=-1 {backref} ;");
  }
  for (const auto& sample : testing::DescribedSampleStreams()) {
    std::vector<Bytes> inputs;
    // The prefixes run from no bytes at all to the whole sample, so a sample of N bytes gives N +
    // 1 inputs here and 3N more below.
    for (size_t n = 0; n <= sample.bytes.size(); ++n) {
      inputs.emplace_back(sample.bytes.begin(), sample.bytes.begin() + static_cast<long>(n));
    }
    for (size_t i = 0; i < sample.bytes.size(); ++i) {
      // The byte becomes 0x00, 0xFF and itself with the top bit flipped: 0x02 gives 0x00, 0xFF and
      // 0x82. Where it is 0x00 or 0xFF already, one of the three copies is the unchanged sample.
      for (const int change : {0x00, 0xFF, sample.bytes[i] ^ 0x80}) {
        inputs.push_back(sample.bytes);
        inputs.back()[i] = static_cast<uint8_t>(change);
      }
    }
    for (const Bytes& bytes : inputs) {
      for (const bool sized : {true, false}) {
        auto open = [&] {
          return sized ? CreateBankStream(testing::BankOf(bytes)) : testing::UnsizedStreamOf(bytes);
        };
        auto described = open();
        FieldList sink;
        auto walk = WalkingStream(described, DataStreamLimits::Defaults(), sink);
        // Reads record after record, since a sample may hold several at the top level; a refusal
        // leaves the loop as the exception that After catches.
        const Outcome outcome = After(*described, [&] {
          while (!walk->Eof()) walk->ReadObject();
        });
        auto read = open();
        auto ds = TDataStream::WithStream(read);
        // ASSERT ends the whole test at the first input on which the two sides differ.
        ASSERT_EQ(outcome, After(*read,
                                 [&] {
                                   while (!ds->Eof()) ds->ReadObject();
                                 }))
            << sample.name << " of " << bytes.size() << " bytes"
            << (sized ? " on a sized stream" : " on a pipe");
      }
    }
  }
}

}  // namespace
}  // namespace bp
