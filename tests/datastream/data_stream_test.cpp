// The record layer: exact bytes, numbering, tables, the three system messages, the "data::"
// protocol and the writer's refusals.
#include "blockpuzzle/datastream/data_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/data_stream_peer.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Append;
using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;
using testing::ReaderOf;
using testing::StartDataStreams;
using testing::Written;

// Creates a bank exactly as long as the byte list. Each call gives a new object, and the stream
// tracks identity rather than content, so two calls with equal bytes yield two full records.
Ref<TBank> BankWith(std::initializer_list<uint8_t> bytes) {
  auto bank = TBank::Create(static_cast<Int>(bytes.size()));
  Int i = 0;
  for (uint8_t b : bytes) bank->Buf()[i++] = b;
  return bank;
}

// A record opens with one byte: 0 stands for Null, 255 for a back reference followed by a
// four-byte object number, low byte first, and other values for a type id. The tag line follows a
// type id only the first time that id appears, which is why the second bank goes straight from its
// 1 to its size.
TEST(DataStreamFormat, BankTwiceNullAndSecondBankGiveTheDocumentedBytes) {
  auto a = BankWith({7});
  auto b = BankWith({8, 9});
  const Bytes bytes = Written([&](TDataStream& ds) {
    ds.WriteObject(a);
    ds.WriteObject(a);
    ds.WriteObject(nullptr);
    ds.WriteObject(b);
  });
  Bytes want;
  Append(want, {1});
  AppendTag(want, "QVN.Bank.TBank");
  AppendInt(want, 1);
  Append(want, {7});
  Append(want, {255, 1, 0, 0, 0});
  Append(want, {0});
  Append(want, {1});
  AppendInt(want, 2);
  Append(want, {8, 9});
  EXPECT_EQ(bytes, want);

  auto ds = ReaderOf(bytes);
  ObjectRef a1 = ds->ReadObject(), a2 = ds->ReadObject(), none = ds->ReadObject();
  ObjectRef b1 = ds->ReadObject();
  ASSERT_TRUE(a1.Is<TBank>());
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(none, nullptr);
  ASSERT_TRUE(b1.Is<TBank>());
  EXPECT_NE(a1, b1);
  // Only the two banks took numbers; the back reference and the Null record used none. Counting
  // them would shift the numbers that later back references rely on.
  EXPECT_EQ(ds->DataId(), 2);
  // The end looks the same as a stored Null here, so a loop over records has to test Eof() instead
  // of stopping at the first Null.
  EXPECT_EQ(ds->ReadObject(), nullptr) << "past the last record a read gives Null";
}

// An object takes its number before its payload is handled: the list is 1 and the bank inside it
// 2, so the second element is 255 followed by 2. Numbering after the payload would make the bank 1
// and break the reference.
TEST(DataStreamFormat, ListHoldingOneBankTwiceNumbersPreOrder) {
  auto b = BankWith({5});
  auto list = TList::Create();
  list->AddLast(b);
  list->AddLast(b);
  const Bytes bytes = Written([&](TDataStream& ds) { ds.WriteObject(list); });
  Bytes want;
  Append(want, {1});
  AppendTag(want, "QVN.LinkedList.TList");
  AppendInt(want, 2);
  Append(want, {2});
  AppendTag(want, "QVN.Bank.TBank");
  AppendInt(want, 1);
  Append(want, {5});
  Append(want, {255, 2, 0, 0, 0});
  EXPECT_EQ(bytes, want);

  auto back = ReaderOf(bytes)->ReadObject().As<TList>();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_TRUE(back->First().Is<TBank>());
  EXPECT_EQ(back->First(), back->Last());
}

TEST(DataStreamFormat, NullAndObjectsThatAreNotDataWriteANullRecord) {
  const ObjectRef cases[] = {nullptr, TString::Create(u"text"), New<TDataId>()};
  for (const ObjectRef& o : cases) {
    const Bytes bytes = Written([&](TDataStream& ds) { ds.WriteObject(o); });
    EXPECT_EQ(bytes, Bytes{0});
    EXPECT_EQ(ReaderOf(bytes)->ReadObject(), nullptr);
  }
}

// Both the object numbers and the known tags belong to one TDataStream, not to the bytes beneath
// it. The second writer on the same stream therefore repeats the tag and writes the bank in full,
// with its present content 9, 2.
TEST(DataStreamFormat, IdentitySpansTheWholeStreamAndANewStreamStartsAgain) {
  StartDataStreams();
  auto bank = TBank::Create(0);
  auto stream = CreateBankStream(bank);
  auto a = BankWith({1, 2});
  auto first = TDataStream::WithStream(stream);
  first->WriteObject(a);
  a->Buf()[0] = 9;  // a changed object is still the same object: only a back reference
  first->WriteObject(a);
  auto second = TDataStream::WithStream(stream);
  second->WriteObject(a);
  Bytes want;
  Append(want, {1});
  AppendTag(want, "QVN.Bank.TBank");
  AppendInt(want, 2);
  // Three pieces run together: the payload 1, 2, then the back reference 255 with object number 1,
  // then the type id 1 that opens the second writer's record.
  Append(want, {1, 2, 255, 1, 0, 0, 0, 1});
  AppendTag(want, "QVN.Bank.TBank");
  AppendInt(want, 2);
  Append(want, {9, 2});
  EXPECT_EQ(testing::BytesOf(*bank), want);
}

// Raw values carry no type mark and take no object number, so the reader must ask for them in the
// order and with the types in which they were written.
TEST(DataStreamFormat, RawValuesAndRecordsMixOnOneStream) {
  auto a = BankWith({3});
  const Bytes bytes = Written([&](TDataStream& ds) {
    ds.WriteInt(-2);
    ds.WriteObject(a);
    ds.WriteLine(u"after");
    ds.WriteFloat(1.5f);
  });
  auto ds = ReaderOf(bytes);
  EXPECT_EQ(ds->ReadInt(), -2);
  EXPECT_TRUE(ds->ReadObject().Is<TBank>());
  EXPECT_EQ(ds->ReadLine(), u"after");
  EXPECT_EQ(ds->ReadFloat(), 1.5f);
}

TEST(DataStreamTables, ObjectTableDoublesWhenItsLastSlotIsTaken) {
  constexpr int kObjects = 600;
  std::vector<Ref<TBank>> banks;
  for (int i = 0; i < kObjects; ++i) banks.push_back(TBank::Create(0));
  const Bytes bytes = Written([&](TDataStream& ds) {
    for (auto& b : banks) ds.WriteObject(b);
    // Nothing but references is written in this pass. Reading them back after the table has grown
    // twice shows that the earlier entries kept their numbers.
    for (auto& b : banks) ds.WriteObject(b);  // back references 1..600
  });
  auto ds = ReaderOf(bytes);
  std::vector<ObjectRef> read;
  for (int i = 1; i <= kObjects; ++i) {
    read.push_back(ds->ReadObject());
    // Numbers start at 1 and slot 0 holds no object, so 256 slots serve objects 1 to 255. Object
    // 256 brings the table to 512 and object 512 to 1024; 600 objects cross both steps.
    const size_t want = i < 256 ? 256 : i < 512 ? 512 : 1024;
    ASSERT_EQ(TDataStreamPeer::Datas(*ds).size(), want) << "after object " << i;
  }
  for (int i = 0; i < kObjects; ++i) {
    ASSERT_EQ(ds->ReadObject(), read[static_cast<size_t>(i)]) << "back reference " << i + 1;
  }
}

TEST(DataStreamTables, BackReferencesToZeroOrToAnUnreadIdInsideTheTableGiveNull) {
  // A new reader's table has 256 slots, so 255 is the last number inside it. The marker byte 255
  // written below is separate from the object number 255 that follows it in the last round.
  for (int32_t id : {0, 1, 200, 255}) {
    Bytes bytes = {255};
    AppendInt(bytes, id);
    auto ds = ReaderOf(bytes);
    EXPECT_EQ(ds->ReadObject(), nullptr) << id;
  }
}

// A serializer with a tag of its own, and a data object that names it.
class TTagType final : public TDataType {
 public:
  explicit TTagType(String tag) : _tag(std::move(tag)) {}
  String Tag() const override { return _tag; }
  // Consumes nothing, so the payload byte 42 written by WriteObject stays in the stream. A further
  // record read would take that 42 for a type id, so tests with this serializer read at most one
  // record.
  ObjectRef ReadObject(TStream&) override { return nullptr; }
  Int WriteObject(const ObjectRef&, TStream& stream) override { return stream.WriteByte(42); }

 private:
  String _tag;
};

class TTagged final : public TData {
 public:
  // A null type is accepted on purpose: it makes a data object that has no serializer, which the
  // writer must refuse.
  explicit TTagged(Ref<TDataType> type) : _type(std::move(type)) {}
  Ref<TDataType> DataType() const override { return _type; }

 private:
  Ref<TDataType> _type;
};

// Types are matched by tag text, not by serializer object. The two records come from different
// objects, so neither is a back reference, yet the second opens with the known id 1 and no tag. On
// reading, the tag resolves to the serializer created last.
TEST(DataStreamTables, EqualTagsShareOneTypeIdAndTheNewestSerializerReads) {
  StartDataStreams();
  auto older = New<TTagType>(u"Test.Same");
  auto newer = New<TTagType>(u"Test.Same");
  const Bytes bytes = Written([&](TDataStream& ds) {
    ds.WriteObject(New<TTagged>(older));
    ds.WriteObject(New<TTagged>(newer));
  });
  Bytes want = {1};
  AppendTag(want, "Test.Same");
  Append(want, {42, 1, 42});
  EXPECT_EQ(bytes, want);
  auto ds = ReaderOf(bytes);
  ds->ReadObject();
  EXPECT_EQ(TDataStreamPeer::Types(*ds)[1], Ref<TDataType>(newer));
}

TEST(DataStreamTables, UnknownTagIsReportedExactlyAndLeavesTheIdsAlone) {
  Bytes bytes = {7};
  AppendTag(bytes, "No.Such.Type");
  Append(bytes, {0});
  auto ds = ReaderOf(bytes);
  try {
    ds->ReadObject();
    FAIL() << "an unknown tag must raise";
  } catch (const DataStreamError& e) {
    EXPECT_EQ(e.Text(), u"Unrecognized DataType: No.Such.Type");
  }
  EXPECT_EQ(ds->DataId(), 0);
  EXPECT_EQ(TDataStreamPeer::Types(*ds)[7], nullptr);
  // The one byte left is the 0 after the tag line. The type slot stays empty although the line has
  // been read.
  EXPECT_EQ(ds->Pos(), static_cast<int64_t>(bytes.size()) - 1) << "the tag line is consumed";
}

TEST(DataStreamWriter, ShortTagLineRaisesAStreamWriteError) {
  StartDataStreams();
  uint8_t room[4] = {};
  // The record needs 17 bytes before its size: the type id, 14 characters of tag and the two
  // line-end bytes. Four bytes of room run out inside the tag line. The array must outlive the
  // stream that writes into it.
  auto ds = TDataStream::WithStream(CreateBankStream(TBank::CreateStatic(room, 4)));
  EXPECT_THROW(ds->WriteObject(BankWith({1})), TStreamWriteException);
}

TEST(DataStreamReader, ATagLineDropsEveryCarriageReturn) {
  StartDataStreams();
  Bytes bytes = {1};
  for (char c : std::string("QVN.Bank.TB\rank\r\n")) bytes.push_back(static_cast<uint8_t>(c));
  AppendInt(bytes, 0);
  auto bank = ReaderOf(bytes)->ReadObject().As<TBank>();
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->Size(), 0);
}

// Replacing the stream leaves object and type numbers in place, so the second bank receives only a
// five-byte reference to an object stored in the first. Its bytes cannot be read on their own.
TEST(DataStreamFormat, SetStreamKeepsTheTables) {
  StartDataStreams();
  auto a = BankWith({5});
  auto first = TBank::Create(0);
  auto second = TBank::Create(0);
  auto ds = TDataStream::WithStream(CreateBankStream(first));
  ds->WriteObject(a);
  ds->SetStream(CreateBankStream(second));
  ds->WriteObject(a);
  EXPECT_EQ(Bytes(second->Buf(), second->Buf() + second->Size()), (Bytes{255, 1, 0, 0, 0}));
}

// Nested lists, `depth` lists deep; torn down from the outside in so that releasing them does not
// recurse once per level.
class NestedLists {
 public:
  // Each new list is appended to the one made before it, so the front of the vector is the
  // outermost. The vector also keeps its own reference to each level, which the destructor depends
  // on.
  explicit NestedLists(int depth) {
    for (int i = 0; i < depth; ++i) {
      auto l = TList::Create();
      if (!_lists.empty()) _lists.back()->AddLast(l);
      _lists.push_back(l);
    }
  }
  ~NestedLists() {
    // Clearing drops a list's reference to the next level while the vector still holds that level,
    // so no list is destroyed from within another's release.
    for (auto& l : _lists) l->Clear();
  }
  // Needs a depth of at least 1, since front() on an empty vector is undefined.
  const Ref<TList>& Outer() const { return _lists.front(); }

 private:
  std::vector<Ref<TList>> _lists;
};

TEST(DataStreamLimitsTest, NestingIsLimitedOnWritingAndOnReading) {
  StartDataStreams();
  auto depthOf = [](Int levels) {
    DataStreamLimits limits;
    limits.maxDepth = levels;
    return limits;
  };
  // The limit is inclusive: with maxDepth 10, ten lists are written and eleven refused. The same
  // ten then fail for a reader limited to 9 and pass for one limited to 10.
  for (int depth : {10, 11}) {
    NestedLists lists(depth);
    auto bank = TBank::Create(0);
    auto writer = TDataStream::WithStream(CreateBankStream(bank), depthOf(10));
    if (depth > 10) {
      EXPECT_THROW(writer->WriteObject(lists.Outer()), DataStreamError);
      continue;
    }
    writer->WriteObject(lists.Outer());
    auto reader = TDataStream::WithStream(CreateBankStream(bank), depthOf(9));
    try {
      reader->ReadObject();
      FAIL() << "ten levels exceed a limit of nine";
    } catch (const DataStreamError& e) {
      EXPECT_NE(std::string(e.what()).find("nesting deeper than 9 levels at offset"),
                std::string::npos)
          << e.what();
    }
    // A new stream over the same bank starts again at the first byte with empty tables; the failed
    // reader has already moved past part of the record.
    reader = TDataStream::WithStream(CreateBankStream(bank), depthOf(10));
    EXPECT_TRUE(reader->ReadObject().Is<TList>());
  }
}

// Every refusal the writer can know in advance comes before the first byte of the record: the
// stream holds what it held, the tables are unchanged, and the next record writes as it would have.
TEST(DataStreamWriter, RefusalsKnownInAdvanceComeBeforeAnyByte) {
  StartDataStreams();
  std::vector<Ref<TDataType>> tags;
  // Type ids share their byte with the marks 0 and 255, which leaves 1 to 254. The tag at index
  // 254 is the first with no id left.
  for (int i = 0; i < 255; ++i)
    tags.push_back(New<TTagType>(String(u"Test.Tag") + static_cast<Int>(i)));
  const Int longest = DataStreamLimits::Defaults().maxTagLine - 2;  // the line ends in 13, 10
  // Starts from a valid 1 x 1 pixmap and overwrites only its fields, so the refusal has to come
  // from those values before any pixel is touched.
  auto pixmap = [](Int w, Int h, Int format) {
    auto pm = TPixmap::Create(1, 1, 1, 4);
    pm->width = w;
    pm->height = h;
    pm->format = format;
    return pm;
  };
  auto pixelless = TPixmap::Create(2, 2, 1, 4);
  uint8_t* const pixels = pixelless->pixels;
  pixelless->pixels = nullptr;
  struct Case {
    const char* name;
    std::function<void(TDataStream&)> before;  // what the stream holds already
    ObjectRef object;
    const char* text;  // nullptr: only the kind is checked (the text names an address)
    DataStreamError::Kind kind;
  } cases[] = {
      {"a 255th tag",
       [&](TDataStream& ds) {
         for (int i = 0; i < 254; ++i) ds.WriteObject(New<TTagged>(tags[static_cast<size_t>(i)]));
       },
       New<TTagged>(tags[254]), "Too many DataTypes", DataStreamError::Kind::kTooManyTypes},
      {"a tag longer than a reader accepts", nullptr,
       New<TTagged>(New<TTagType>(String(static_cast<size_t>(longest) + 1, u'y'))),
       "DataType tag of 1023 characters is longer than the 1022 that a reader accepts",
       DataStreamError::Kind::kNotWritable},
      {"a data object without a serializer", nullptr, New<TTagged>(nullptr), nullptr,
       DataStreamError::Kind::kNotWritable},
      {"a pixmap format outside the table", nullptr, pixmap(1, 1, 13),
       "Pixmap of 1 x 1 in format 13 has a format outside 0 to 12",
       DataStreamError::Kind::kNotWritable},
      {"a pixmap of negative size", nullptr, pixmap(1, -1, 1),
       "Pixmap of 1 x -1 in format 1 has a negative size", DataStreamError::Kind::kNotWritable},
      {"a pixmap whose pitch does not fit an Int", nullptr, pixmap(INT32_MAX, 1, 5),
       "Pixmap of 2147483647 x 1 in format 5 has more bytes than an Int can count",
       DataStreamError::Kind::kNotWritable},
      {"a pixmap without pixels", nullptr, pixelless, "Pixmap of 2 x 2 in format 1 has no pixels",
       DataStreamError::Kind::kNotWritable},
  };
  for (const Case& c : cases) {
    auto bank = TBank::Create(0);
    auto ds = TDataStream::WithStream(CreateBankStream(bank));
    if (c.before) c.before(*ds);
    // Taken after the preparation step, so the comparisons below cover the refused record alone.
    const Int size = bank->Size();
    const Int dataId = ds->DataId();
    const Int typeId = TDataStreamPeer::TypeId(*ds);
    try {
      ds->WriteObject(c.object);
      ADD_FAILURE() << c.name << " was written";
    } catch (const DataStreamError& e) {
      if (c.text) {
        EXPECT_STREQ(e.what(), c.text) << c.name;
      }
      EXPECT_EQ(e.GetKind(), c.kind) << c.name;
    }
    EXPECT_EQ(bank->Size(), size) << c.name << ": nothing of it is written";
    EXPECT_EQ(ds->DataId(), dataId) << c.name;
    EXPECT_EQ(TDataStreamPeer::TypeId(*ds), typeId) << c.name;
    // The tag at index 3 was the fourth written, hence id 4, followed by its payload 42. The
    // read-back below would not work here: a bank would need a 255th type id, and this serializer
    // leaves its payload unread.
    if (c.before) {  // a 255th tag: the 254 known tags still write
      ds->WriteObject(New<TTagged>(tags[3]));
      EXPECT_EQ(Bytes(bank->Buf() + size, bank->Buf() + bank->Size()), (Bytes{4, 42})) << c.name;
      continue;
    }
    // The stream goes on: a bank written now reads back after what was there.
    ds->WriteObject(BankWith({9}));
    auto reader = ReaderOf(Bytes(bank->Buf(), bank->Buf() + bank->Size()));
    ObjectRef last;
    while (!reader->Eof()) last = reader->ReadObject();
    ASSERT_TRUE(last.Is<TBank>()) << c.name;
    EXPECT_EQ(last.As<TBank>()->Buf()[0], 9) << c.name;
  }
  // The saved pointer goes back before the pixmap is released, so it is whole again by then.
  pixelless->pixels = pixels;
}

// "No DataType to write" names the C++ type of the object.
TEST(DataStreamWriter, AnObjectWithoutSerializerIsNamedByItsType) {
  auto ds = TDataStream::WithStream(CreateBankStream(TBank::Create(0)));
  try {
    ds->WriteObject(New<TTagged>(nullptr));
    FAIL() << "written";
  } catch (const DataStreamError& e) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The text after the parenthesis is an address that differs between runs.
    EXPECT_EQ(
        std::string(e.what()).rfind("No DataType to write bp::(anonymous namespace)::TTagged (", 0),
        0u)
        << e.what();
  }
}

}  // namespace
}  // namespace bp
