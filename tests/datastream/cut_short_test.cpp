// A record cut short is an error on every kind of stream: every prefix of a set of valid streams
// (each kind of object, nesting, back references, a serializer of a program's own) reads, from a
// file, a bank and a pipe, as exactly its complete top-level records, or raises.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datastream/data_stream.h"
#include "platform/bank.h"
#include "platform/list.h"
#include "platform/raise.h"
#include "tests/datastream/sample_streams.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Bytes;

// A program's own type, with a serializer that reads every kind of value through the stream.
class TNote final : public TData {
 public:
  Ref<TDataType> DataType() const override;
  Int number = 0;
  Float weight = 0;
  String name;
  uint8_t code[3] = {0, 0, 0};
  ObjectRef attachment;
};

class TNoteDataType final : public TDataType {
 public:
  String Tag() const override { return u"Example.TNote"; }
  ObjectRef ReadObject(TStream& stream) override {
    auto note = New<TNote>();
    note->number = stream.ReadInt();
    note->weight = stream.ReadFloat();
    note->name = stream.ReadLine();
    stream.ReadBytes(note->code, 3);
    note->attachment = stream.ReadObject();
    return note;
  }
  Int WriteObject(const ObjectRef& object, TStream& stream) override {
    auto note = object.As<TNote>();
    stream.WriteInt(note->number);
    stream.WriteFloat(note->weight);
    stream.WriteLine(note->name);
    stream.WriteBytes(note->code, 3);
    stream.WriteObject(note->attachment);
    return 0;
  }
};

Ref<TDataType> NoteType() {
  static const Ref<TDataType> type = New<TNoteDataType>();
  return type;
}

Ref<TDataType> TNote::DataType() const { return NoteType(); }

struct Stream {
  std::string name;
  Bytes bytes;
};

std::vector<Stream> Streams() {
  std::vector<Stream> out;
  for (const auto& s : testing::SampleStreams()) out.push_back({s.name, s.bytes});
  out.push_back({"notes sharing a bank", testing::Written([](TDataStream& ds) {
                   auto bank = TBank::Create(2);
                   auto a = New<TNote>();
                   a->number = 7;
                   a->weight = 1.5f;
                   a->name = u"first";
                   a->attachment = bank;
                   auto b = New<TNote>();
                   b->name = u"second";
                   auto list = TList::Create();
                   list->AddLast(bank);
                   list->AddLast(a);
                   b->attachment = list;
                   ds.WriteObject(a);
                   ds.WriteObject(b);
                   ds.WriteObject(nullptr);
                 })});
  return out;
}

struct Outcome {
  std::vector<ObjectRef> records;  // the top-level records read before the end or the fault
  bool raised = false;
  DataStreamError::Kind kind = DataStreamError::Kind::kOther;
};

Outcome ReadAll(const Ref<TStream>& source) {
  Outcome o;
  auto ds = TDataStream::WithStream(source);
  try {
    while (!ds->Eof()) o.records.push_back(ds->ReadObject());
  } catch (const DataStreamError& e) {
    o.raised = true;
    o.kind = e.GetKind();
  }
  return o;
}

Bytes WrittenOf(const std::vector<ObjectRef>& records) {
  return testing::Written([&](TDataStream& ds) {
    for (const ObjectRef& r : records) ds.WriteObject(r);
  });
}

TEST(CutShort, EveryPrefixReadsItsCompleteRecordsOrRaisesFromAFileABankAndAPipe) {
  testing::StartDataStreams();
  NoteType();
  const testing::TempPath file("cut.data");
  for (const Stream& s : Streams()) {
    // Where each top-level record ends, and what the whole stream reads as.
    std::vector<size_t> ends = {0};
    std::vector<ObjectRef> full;
    {
      auto ds = testing::ReaderOf(s.bytes);
      while (!ds->Eof()) {
        full.push_back(ds->ReadObject());
        ends.push_back(static_cast<size_t>(ds->Pos()));
      }
    }
    for (size_t n = 0; n <= s.bytes.size(); ++n) {
      const Bytes cut(s.bytes.begin(), s.bytes.begin() + static_cast<long>(n));
      size_t whole = 0;  // complete records in the prefix
      while (whole + 1 < ends.size() && ends[whole + 1] <= n) ++whole;
      const bool atEnd = ends[whole] == n;
      {
        std::FILE* f = std::fopen(file.path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!cut.empty()) std::fwrite(cut.data(), 1, cut.size(), f);
        std::fclose(f);
      }
      const std::pair<const char*, Ref<TStream>> sources[] = {
          {"bank", CreateBankStream(testing::BankOf(cut))},
          {"file", OpenFileStream(file.text(), 1, 0)},
          {"pipe", testing::UnsizedStreamOf(cut)},
      };
      for (const auto& [kind, source] : sources) {
        const std::string where = s.name + " cut at " + std::to_string(n) + " from a " + kind;
        const Outcome o = ReadAll(source);
        EXPECT_EQ(o.raised, !atEnd) << where;
        if (o.raised) {
          EXPECT_NE(o.kind, DataStreamError::Kind::kOther) << where;
        }
        ASSERT_EQ(o.records.size(), whole) << where;
        EXPECT_EQ(WrittenOf(o.records),
                  WrittenOf({full.begin(), full.begin() + static_cast<long>(whole)}))
            << where;
      }
    }
  }
}

// Each value of a payload cut short names itself and where it starts.
TEST(CutShort, TheErrorNamesTheValueItsOffsetAndTheRecord) {
  testing::StartDataStreams();
  NoteType();
  const Bytes note = testing::Written([](TDataStream& ds) {
    auto n = New<TNote>();
    n->name = u"ab";
    ds.WriteObject(n);
  });
  // kind 1, "Example.TNote" 13 10 (offsets 1 to 15), Int at 16, Float at 20, "ab" 13 10 at 24,
  // three bytes at 28, the nested record at 31.
  struct Case {
    size_t length;
    int64_t offset;
    const char* text;
  } cases[] = {
      {10, 1, "DataType tag line at offset 1 is cut short by the end of the stream"},
      {18, 16,
       "Int at offset 16 in the payload of object #1 (Example.TNote) is cut short by the end of "
       "the stream"},
      {21, 20,
       "Float at offset 20 in the payload of object #1 (Example.TNote) is cut short by the end of "
       "the stream"},
      {26, 24,
       "Line at offset 24 in the payload of object #1 (Example.TNote) is cut short by the end of "
       "the stream"},
      {29, 28,
       "Run of 3 bytes at offset 28 in the payload of object #1 (Example.TNote) is cut short by "
       "the end of the stream"},
      {31, 31,
       "Record at offset 31 in the payload of object #1 (Example.TNote) is cut short by the end "
       "of the stream"},
  };
  ASSERT_EQ(note.size(), 32u);
  for (const Case& c : cases) {
    auto ds = testing::ReaderOf(Bytes(note.begin(), note.begin() + static_cast<long>(c.length)));
    try {
      ds->ReadObject();
      ADD_FAILURE() << "cut at " << c.length << " read";
    } catch (const DataStreamError& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kCutShort) << c.text;
      EXPECT_EQ(e.Offset(), c.offset) << c.text;
      // A tag line cut short gives the part of the tag that was there.
      const std::string tag =
          c.length > 15 ? "Example.TNote" : std::string(note.begin() + 1, note.begin() + 10);
      EXPECT_EQ(ToUtf8(e.Tag()), tag) << c.text;
    }
  }
}

}  // namespace
}  // namespace bp
