// A record cut short is an error on every kind of stream: every prefix of a set of valid streams
// (each kind of object, nesting, back references, a serializer of a program's own) reads, from a
// file, a bank and a pipe, as exactly its complete top-level records, or raises.
#include <gtest/gtest.h>
#if defined(__linux__)
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/every_kind.h"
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
  testing::DescribeEveryKind();
  for (const auto& s : testing::EveryKindStreams()) out.push_back({s.name, s.bytes});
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
  int64_t offset = -1;
  std::string text;
};

// The same limits on every stream: the block limit of a stream of unknown size lifted, since it
// is the one check a pipe makes and a file does not.
DataStreamLimits SameOnEveryStream() {
  DataStreamLimits limits;
  limits.maxUnsizedBlock = INT64_MAX;
  return limits;
}

Outcome ReadAll(const Ref<TStream>& source) {
  Outcome o;
  auto ds = TDataStream::WithStream(source, SameOnEveryStream());
  try {
    ObjectRef record;
    while (ds->ReadObjectOrEnd(record)) o.records.push_back(record);
  } catch (const DataStreamError& e) {
    o.raised = true;
    o.kind = e.GetKind();
    o.offset = e.Offset();
    o.text = e.what();
  }
  return o;
}

Bytes WrittenOf(const std::vector<ObjectRef>& records) {
  return testing::Written([&](TDataStream& ds) {
    for (const ObjectRef& r : records) ds.WriteObject(r);
  });
}

// `bytes` as read from a bank, a file and a pipe (on Linux a real one: the file stream over its
// read end, which knows its position but not its size).
class ThreeStreams {
 public:
  ThreeStreams() : _file("cut.data") {}
  std::vector<std::pair<const char*, Outcome>> Read(const Bytes& bytes) {
    std::vector<std::pair<const char*, Outcome>> out;
    out.emplace_back("bank", ReadAll(CreateBankStream(testing::BankOf(bytes))));
    {
      std::FILE* f = std::fopen(_file.path().c_str(), "wb");
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    out.emplace_back("file", ReadAll(OpenFileStream(_file.text(), 1, 0)));
#if !defined(__linux__)
    out.emplace_back("pipe", ReadAll(testing::PipeStreamOf(bytes)));
#else
    int fds[2];
    if (::pipe(fds) != 0) return out;
    // The samples fit in a pipe's buffer: written whole before reading, no thread needed.
    const bool whole =
        ::write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fds[1]);
    if (whole) {
      out.emplace_back(
          "pipe", ReadAll(OpenFileStream(FromUtf8("/dev/fd/" + std::to_string(fds[0])), 1, 0)));
    }
    ::close(fds[0]);
#endif
    return out;
  }

 private:
  testing::TempPath _file;
};

// Every prefix reads as its complete records, or raises kCutShort, with the same text and offset
// from a bank, a file and a pipe.
TEST(CutShort, EveryPrefixIsACutWithOneTextAndOffsetOnEveryStream) {
  testing::StartDataStreams();
  NoteType();
  ThreeStreams streams;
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
      const auto outcomes = streams.Read(cut);
      ASSERT_EQ(outcomes.size(), 3u);
      for (const auto& [kind, o] : outcomes) {
        const std::string where = s.name + " cut at " + std::to_string(n) + " from a " + kind;
        EXPECT_EQ(o.raised, !atEnd) << where;
        if (o.raised) {
          EXPECT_EQ(o.kind, DataStreamError::Kind::kCutShort) << where << ": " << o.text;
        }
        EXPECT_EQ(o.text, outcomes[0].second.text) << where;
        EXPECT_EQ(o.offset, outcomes[0].second.offset) << where;
        ASSERT_EQ(o.records.size(), whole) << where;
        EXPECT_EQ(WrittenOf(o.records),
                  WrittenOf({full.begin(), full.begin() + static_cast<long>(whole)}))
            << where;
      }
    }
  }
}

// Every single-byte change of the samples gives one outcome (records, kind, offset, text) from a
// bank, a file and a pipe.
TEST(CutShort, EveryChangedByteGivesOneOutcomeOnEveryStream) {
  testing::StartDataStreams();
  NoteType();
  ThreeStreams streams;
  for (const Stream& s : Streams()) {
    for (size_t i = 0; i < s.bytes.size(); ++i) {
      for (const int change : {0x00, 0xFF, s.bytes[i] ^ 0x80}) {
        Bytes changed = s.bytes;
        changed[i] = static_cast<uint8_t>(change);
        const auto outcomes = streams.Read(changed);
        ASSERT_EQ(outcomes.size(), 3u);
        const Outcome& bank = outcomes[0].second;
        for (const auto& [kind, o] : outcomes) {
          const std::string where = s.name + " with byte " + std::to_string(i) + " set to " +
                                    std::to_string(change) + " from a " + kind;
          EXPECT_EQ(o.raised, bank.raised) << where;
          EXPECT_EQ(o.kind, bank.kind) << where << ": " << o.text << " / " << bank.text;
          EXPECT_EQ(o.offset, bank.offset) << where;
          EXPECT_EQ(o.text, bank.text) << where;
          EXPECT_EQ(WrittenOf(o.records), WrittenOf(bank.records)) << where;
        }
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

namespace bp {
namespace {

// A program's type whose serializer reads a bounded line, and raises what it is told to.
class TLabel final : public TData {
 public:
  Ref<TDataType> DataType() const override;
  String text;
};

enum class LabelFault { kNone, kPlainError, kBadCast };
LabelFault labelFault = LabelFault::kNone;

class TLabelDataType final : public TDataType {
 public:
  String Tag() const override { return u"Example.TLabel"; }
  ObjectRef ReadObject(TStream& stream) override {
    auto label = New<TLabel>();
    if (!stream.ReadLineUpTo(label->text, 8)) throw DataStreamError(u"Label too long");
    if (labelFault == LabelFault::kPlainError) throw DataStreamError(u"Label refused");
    if (labelFault == LabelFault::kBadCast) throw std::bad_cast();
    return label;
  }
  Int WriteObject(const ObjectRef& object, TStream& stream) override {
    stream.WriteLine(object.As<TLabel>()->text);
    return 0;
  }
};

Ref<TDataType> TLabel::DataType() const {
  static const Ref<TDataType> type = New<TLabelDataType>();
  return type;
}

// "Example.TLabel" 13 10 after the kind byte: the label's line starts at offset 17.
Bytes LabelStream(const char16_t* text) {
  return testing::Written([&](TDataStream& ds) {
    auto bank = TBank::Create(1);
    ds.WriteObject(bank);
    auto label = New<TLabel>();
    label->text = text;
    ds.WriteObject(label);
  });
}

TEST(SerializerErrors, ReachTheCallerWithTheRecordsPlaceAndTheirOwnText) {
  testing::StartDataStreams();
  TLabel().DataType();
  const Bytes good = LabelStream(u"abc");  // a bank record of 22 bytes, then the label at 22
  struct Case {
    const char* name;
    Bytes bytes;
    LabelFault fault;
    DataStreamError::Kind kind;
    int64_t offset;
    const char* text;
  } cases[] = {
      {"a line cut short", Bytes(good.begin(), good.end() - 2), LabelFault::kNone,
       DataStreamError::Kind::kCutShort, 39,
       "Line at offset 39 in the payload of object #2 (Example.TLabel) is cut short by the end of "
       "the stream"},
      {"a line past its bound", LabelStream(u"abcdefghij"), LabelFault::kNone,
       DataStreamError::Kind::kOther, 22, "Label too long"},
      {"a plain error", good, LabelFault::kPlainError, DataStreamError::Kind::kOther, 22,
       "Label refused"},
  };
  for (const Case& c : cases) {
    labelFault = c.fault;
    auto ds = testing::ReaderOf(c.bytes);
    ds->ReadObject();
    try {
      ds->ReadObject();
      ADD_FAILURE() << c.name << " read";
    } catch (const DataStreamError& e) {
      EXPECT_STREQ(e.what(), c.text) << c.name;
      EXPECT_EQ(e.GetKind(), c.kind) << c.name;
      EXPECT_EQ(e.Offset(), c.offset) << c.name;
      EXPECT_EQ(e.Tag(), u"Example.TLabel") << c.name;
    }
  }
  // An error of the program's own keeps its type; the data stream says where it came from.
  labelFault = LabelFault::kBadCast;
  auto ds = testing::ReaderOf(good);
  ds->ReadObject();
  EXPECT_THROW(ds->ReadObject(), std::bad_cast);
  EXPECT_EQ(ds->LastErrorPlace().offset, 22);
  EXPECT_EQ(ds->LastErrorPlace().tag, u"Example.TLabel");
  labelFault = LabelFault::kNone;
}

// A Null record and the end of the stream are told apart.
TEST(ReadObjectOrEnd, TellsANullRecordFromTheEnd) {
  testing::StartDataStreams();
  auto ds = testing::ReaderOf(testing::Written([](TDataStream& w) {
    w.WriteObject(nullptr);
    w.WriteObject(TBank::Create(1));
  }));
  ObjectRef record = TBank::Create(0);
  ASSERT_TRUE(ds->ReadObjectOrEnd(record));
  EXPECT_EQ(record, nullptr);
  ASSERT_TRUE(ds->ReadObjectOrEnd(record));
  EXPECT_TRUE(record.Is<TBank>());
  EXPECT_FALSE(ds->ReadObjectOrEnd(record));
  EXPECT_EQ(record, nullptr);
}

}  // namespace
}  // namespace bp
