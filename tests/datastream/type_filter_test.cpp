// Limits passed by value into one data stream: the accepted tags, checked on each new tag line
// before any payload is read; the errors as data; and why a "data::" URL did not open.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/raise.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Bytes;

// A list holding a bank, then a bank on its own.
Bytes ListAndBank() {
  // The bank inside the list is the first to bring the bank's tag, so that tag is met during the
  // first ReadObject(). Its offset adds up like this: the kind byte, 20 tag characters and 2
  // line-end bytes make 23, four bytes of list payload lead to 27, and the nested record's own
  // kind byte sits there, which puts its tag at 28.
  return testing::Written([](TDataStream& ds) {
    auto list = TList::Create();
    list->AddLast(TBank::Create(1));
    ds.WriteObject(list);
    ds.WriteObject(TBank::Create(2));
  });
}

TEST(TypeFilter, AcceptsTheNamedTagsAndRefusesOthersAtTheirTagLine) {
  testing::StartDataStreams();
  const Bytes bytes = ListAndBank();  // the bank's tag line starts at offset 28
  struct Case {
    const char* name;
    DataStreamLimits limits;
    const char* error;  // nullptr: both records read
  } cases[] = {
      {"default: every registered type", DataStreamLimits(), nullptr},
      {"both tags", DataStreamLimits().AcceptingOnly({u"QVN.LinkedList.TList", u"QVN.Bank.TBank"}),
       nullptr},
      {"lists only", DataStreamLimits().AcceptingOnly({u"QVN.LinkedList.TList"}),
       "DataType QVN.Bank.TBank at offset 28 is not one this stream accepts"},
      {"a predicate",
       [] {
         DataStreamLimits l;
         // rfind from position 0 matches a prefix only, so the list's tag fails at offset 1,
         // before the bank is reached.
         l.acceptTag = [](const String& tag) { return tag.rfind(u"QVN.Bank", 0) == 0; };
         return l;
       }(),
       "DataType QVN.LinkedList.TList at offset 1 is not one this stream accepts"},
  };
  for (const Case& c : cases) {
    auto ds = TDataStream::WithStream(CreateBankStream(testing::BankOf(bytes)), c.limits);
    try {
      // With lists only, this first call already throws, because the refused bank sits inside the
      // list.
      EXPECT_TRUE(ds->ReadObject().Is<TList>()) << c.name;
      EXPECT_TRUE(ds->ReadObject().Is<TBank>()) << c.name;
      // Reached only when both records were read, so a case that expects an error fails here.
      EXPECT_EQ(c.error, nullptr) << c.name;
    } catch (const DataStreamError& e) {
      // This has to be an ASSERT: it leaves the test before a null c.error could be turned into a
      // std::string below.
      ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
      EXPECT_STREQ(e.what(), c.error) << c.name;
      EXPECT_EQ(e.GetKind(), DataStreamError::Kind::kTypeRefused) << c.name;
      // The message begins with "DataType " (9 characters), and the tag follows directly.
      EXPECT_EQ(ToUtf8(e.Tag()), std::string(c.error).substr(9, e.Tag().size())) << c.name;
      // For the bank this is 28 + 14 + 2 = 44, for the list 1 + 20 + 2 = 23; the 2 counts the line
      // end.
      EXPECT_EQ(ds->Pos(), e.Offset() + static_cast<int64_t>(e.Tag().size()) + 2)
          << c.name << ": nothing after the refused tag line was read";
    }
  }
}

TEST(TypeFilter, LimitsBelongToTheirStreamAlone) {
  testing::StartDataStreams();
  DataStreamLimits small;
  small.readBudget = 10;
  // Both streams exist at once and the limited one fails first, so a limit kept in shared state
  // would show up in `plain` or in Defaults().
  auto limited = TDataStream::WithStream(CreateBankStream(testing::BankOf(ListAndBank())), small);
  auto plain = testing::ReaderOf(ListAndBank());
  EXPECT_THROW(limited->ReadObject(), DataStreamError);
  EXPECT_TRUE(plain->ReadObject().Is<TList>());
  EXPECT_EQ(DataStreamLimits::Defaults().readBudget, kDefaultReadBudget);
}

TEST(DataStreamErrors, CarryTheirKindOffsetAndTag) {
  testing::StartDataStreams();
  Bytes unknown = {1};
  testing::AppendTag(unknown, "No.Such.Type");
  struct Case {
    const char* name;
    Bytes bytes;
    DataStreamError::Kind kind;
    // Where the item at fault starts, not where the bytes ran out: the Int cut short has its
    // single byte at 17, and 17 is expected rather than 18.
    int64_t offset;
    // Empty for the back reference, as no tag line comes before it.
    const char* tag;
  } cases[] = {
      {"unknown tag", unknown, DataStreamError::Kind::kUnrecognizedType, 1, "No.Such.Type"},
      {"negative bank size", testing::Record("QVN.Bank.TBank", {-1}),
       DataStreamError::Kind::kBadValue, 17, "QVN.Bank.TBank"},
      {"bank larger than the stream", testing::Record("QVN.Bank.TBank", {5}),
       DataStreamError::Kind::kCutShort, 17, "QVN.Bank.TBank"},
      {"back reference outside the table", Bytes{255, 0, 1, 0, 0},
       DataStreamError::Kind::kBadBackReference, 0, ""},
      {"an Int cut short",
       Bytes{1, 'Q', 'V', 'N', '.', 'B', 'a', 'n', 'k', '.', 'T', 'B', 'a', 'n', 'k', 13, 10, 1},
       DataStreamError::Kind::kCutShort, 17, "QVN.Bank.TBank"},
  };
  for (const Case& c : cases) {
    try {
      testing::ReaderOf(c.bytes)->ReadObject();
      ADD_FAILURE() << c.name << " read";
    } catch (const DataStreamError& e) {
      EXPECT_EQ(e.GetKind(), c.kind) << c.name << ": " << e.what();
      EXPECT_EQ(e.Offset(), c.offset) << c.name << ": " << e.what();
      EXPECT_EQ(ToUtf8(e.Tag()), c.tag) << c.name;
    }
  }
}

TEST(OpenFailure, SaysWhyADataUrlDidNotOpen) {
  using Kind = StreamOpenFailure::Kind;
  // Before the data streams' start-up no factory serves "data".
  if (!StreamFactoryHead()) {
    // Checked only while no factory is registered; an earlier test in the same process that called
    // StartDataStreams() makes this block be skipped.
    EXPECT_EQ(ReadStream(u"data::anything"), nullptr);
    EXPECT_EQ(LastStreamOpenFailure().kind, Kind::kNoFactory);
    EXPECT_EQ(LastStreamOpenFailure().protocol, u"data");
  }
  testing::StartDataStreams();
  EXPECT_EQ(ReadStream(u"data::/nonexistent/save.data"), nullptr);
  EXPECT_EQ(LastStreamOpenFailure().kind, Kind::kFileNotOpened);
  EXPECT_EQ(LastStreamOpenFailure().path, u"/nonexistent/save.data");
  EXPECT_NE(LastStreamOpenFailure().error, 0);
  // A directory opens on POSIX, but is no file: the reason says what it met.
  EXPECT_EQ(ReadStream(u"data::/tmp"), nullptr);
  EXPECT_EQ(LastStreamOpenFailure().kind, Kind::kFileNotOpened);
  EXPECT_EQ(LastStreamOpenFailure().error, EISDIR);
  EXPECT_EQ(ReadStream(u"dtaa::/tmp/x"), nullptr);
  EXPECT_EQ(LastStreamOpenFailure().kind, Kind::kNoFactory);
  EXPECT_EQ(LastStreamOpenFailure().protocol, u"dtaa");
  const testing::TempPath file("open.data");
  // The returned stream is a temporary, released at the end of this statement, and TempPath
  // removes the file when the test ends. The successful open must also replace the kNoFactory left
  // by the call before.
  EXPECT_NE(WriteStream(u"data::" + file.text()), nullptr);
  EXPECT_EQ(LastStreamOpenFailure().kind, Kind::kNone);
}

}  // namespace
}  // namespace bp
