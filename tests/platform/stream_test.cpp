// Stream failures, WriteLine's two writes, the wrapper, and the file stream's own cases.
#include "blockpuzzle/platform/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "blockpuzzle/platform/raise.h"
#include "tests/platform/test_streams.h"

namespace bp {
namespace {

using testing::Bytes;
using testing::ScriptedWriteStream;
using testing::TrickleStream;

// Runs f and returns the text of the Raised it throws; other exception types pass through. The
// fallback text matches none of the expected messages, so a call that fails to raise shows up as a
// failed comparison.
template <typename F>
String RaisedText(F&& f) {
  try {
    f();
  } catch (const Raised& e) {
    return e.Text();
  }
  return u"(nothing raised)";
}

TEST(StreamErrors, AWriteThatAcceptsNothingRaises) {
  for (bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "through a wrapper" : "plain");
    // With an empty script not one byte is accepted, which is what turns a write into an error.
    // The wrapped pass checks that the same text comes through TStreamWrapper.
    auto refuse = New<ScriptedWriteStream>(std::vector<int64_t>{});
    Ref<TStream> s = refuse;
    if (wrapped) s = TStreamWrapper::Create(refuse);
    const uint8_t b[3] = {1, 2, 3};
    EXPECT_EQ(RaisedText([&] { s->WriteBytes(b, 3); }), u"Error writing to stream");
    EXPECT_EQ(RaisedText([&] { s->WriteByte(1); }), u"Error writing to stream");
    EXPECT_EQ(RaisedText([&] { s->WriteInt(1); }), u"Error writing to stream");
    EXPECT_EQ(RaisedText([&] { s->WriteFloat(1); }), u"Error writing to stream");
    EXPECT_THROW(s->WriteBytes(b, 3), TStreamWriteException);
    // WriteLine reports with its result instead.
    EXPECT_EQ(s->WriteLine(u"abc"), 0);
  }
}

TEST(StreamErrors, ShortWritesAreRetriedUntilOneAcceptsNothing) {
  // WriteInt has four bytes to place: the first call takes 1, the second 2 and the third the last
  // 1. Each retry must start after the bytes already taken, or the order 11 22 33 44 would break.
  auto s = New<ScriptedWriteStream>(std::vector<int64_t>{1, 2, 1});
  EXPECT_EQ(s->WriteInt(0x44332211), 0);
  EXPECT_EQ(s->written, (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(s->calls.size(), 3u);

  // Two of the four bytes are taken and the next call takes none, so WriteInt raises. What was
  // accepted stays written: 7 and 0, the low half of the value.
  auto part = New<ScriptedWriteStream>(std::vector<int64_t>{2, 0});
  EXPECT_THROW(part->WriteInt(7), TStreamWriteException);
  EXPECT_EQ(part->written, (Bytes{7, 0}));
}

TEST(StreamErrors, AReadThatDeliversNothingBeforeTheEndRaises) {
  // The backend claims more bytes but delivers only two.
  auto liar = New<TrickleStream>(Bytes{1, 2}, 100, /*liar=*/true);
  uint8_t buf[4] = {9, 9, 9, 9};
  // The two real bytes reach the buffer before the read that delivers nothing raises, so a caller
  // that catches the error may find its buffer partly overwritten.
  EXPECT_EQ(RaisedText([&] { liar->ReadBytes(buf, 4); }), u"Error reading from stream");
  EXPECT_EQ(buf[0], 1);
  // With no data but no end reported either, ReadInt and ReadLine must raise. A genuine end of
  // stream would quietly give 0 and an empty line.
  auto liar2 = TStreamWrapper::Create(New<TrickleStream>(Bytes{}, 100, true));
  EXPECT_THROW(liar2->ReadInt(), TStreamReadException);
  EXPECT_THROW(liar2->ReadLine(), TStreamReadException);
}

TEST(StreamErrors, ShortReadsAreAssembled) {
  // At one byte per read the Int takes exactly four reads, least significant byte first. ReadLine
  // then drops the 13 and stops at the 10.
  auto s = New<TrickleStream>(Bytes{0x78, 0x56, 0x34, 0x12, 'o', 'k', 13, 10}, 1);
  EXPECT_EQ(s->ReadInt(), 0x12345678);
  EXPECT_EQ(s->reads, 4);
  EXPECT_EQ(s->ReadLine(), u"ok");
}

TEST(WriteLine, TheTextThenTheTerminatorInASecondWrite) {
  struct Case {
    const char* what;
    std::vector<int64_t> accepts;
    String text;
    Int result;
    size_t calls;
  };
  // Each accepts entry is the number of bytes one call takes. WriteLine makes a single attempt for
  // the text and one for the terminator, without the retries WriteInt makes, so 2 of 3 bytes
  // already means result 0. Empty text still makes its call: 0 of 0 bytes is complete, and the
  // terminator follows.
  const Case cases[] = {
      {"both complete", {3, 2}, u"abc", 1, 2},
      {"text cut short: no terminator tried", {2}, u"abc", 0, 1},
      {"terminator cut short", {3, 1}, u"abc", 0, 2},
      {"terminator refused", {3, 0}, u"abc", 0, 2},
      {"empty text", {0, 2}, u"", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = New<ScriptedWriteStream>(c.accepts);
    Int result = -1;
    EXPECT_NO_THROW(result = s->WriteLine(c.text));
    EXPECT_EQ(result, c.result);
    // This must stop the case on a mismatch, because the lines below index into calls.
    ASSERT_EQ(s->calls.size(), c.calls);
    EXPECT_EQ(s->calls[0].size(), c.text.size());
    if (c.calls == 2) {
      EXPECT_EQ(s->calls[1], (Bytes{13, 10}));
    }
  }
}

// A wrapper with no target reports its end at once, so reads give zero and empty text, while
// writes raise because nothing takes the bytes.
TEST(StreamWrapper, WithoutAStreamItIsEmptyAndAcceptsNothing) {
  auto w = New<TStreamWrapper>();
  EXPECT_EQ(w->Eof(), 1);
  EXPECT_EQ(w->ReadInt(), 0);
  EXPECT_EQ(w->ReadLine(), u"");
  EXPECT_THROW(w->WriteInt(1), TStreamWriteException);
  EXPECT_THROW(w->ReadObject(), NoObjectRecordsError);
}

TEST(StreamWrapper, SetStreamSwitchesTheTarget) {
  auto a = New<TrickleStream>(Bytes{1}, 10);
  auto b = New<TrickleStream>(Bytes{2}, 10);
  auto w = TStreamWrapper::Create(a);
  EXPECT_EQ(w->Stream(), a);
  w->SetStream(b);
  EXPECT_EQ(w->ReadByte(), 2);
  // The first stream is still at 0, so the read after the switch touched only the new target.
  EXPECT_EQ(a->Pos(), 0);
}

// ---- file stream ----

TEST(FileStream, WhatCannotBeOpenedGivesNull) {
  testing::TempPath existing("exists");
  // Creates the file and lets the stream go again, so that the "neither readable nor writeable"
  // case below fails because of its flags and not because the file is missing.
  ASSERT_TRUE(OpenFileStream(existing.Text(), 0, 1));
  const String missing = u"/nonexistent_bp_dir/file";
  struct Case {
    const char* what;
    String path;
    Int readable, writeable;
  };
  // Update mode (1, 1) needs an existing file, while write mode (0, 1) creates one but not its
  // directory. OpenStreamUrl must refuse the same paths.
  const Case cases[] = {
      {"missing file for reading", missing, 1, 0},
      {"missing file for update", missing, 1, 1},
      {"file in a missing directory for writing", missing, 0, 1},
      {"a directory", u"/tmp", 1, 0},
      {"neither readable nor writeable", existing.Text(), 0, 0},
      {"empty path", u"", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(OpenFileStream(c.path, c.readable, c.writeable));
    EXPECT_FALSE(OpenStreamUrl(c.path, c.readable, c.writeable));
  }
}

TEST(FileStream, WritingTruncatesAndUpdateMixesReadsAndWrites) {
  testing::TempPath path("update");
  {
    // Writes 13 bytes first, so that if the next open did not truncate, the size check would see
    // 13 instead of 10.
    auto w = OpenFileStream(path.Text(), 0, 1);
    w->WriteBytes("0123456789xyz", 13);
    w->Close();
  }
  {
    auto w = OpenFileStream(path.Text(), 0, 1);  // truncates
    w->WriteBytes("0123456789", 10);
  }  // released without Close: the buffer still reaches the file
  ASSERT_EQ(testing::ReadWholeFile(path.Utf8()).size(), 10u);
  auto s = OpenFileStream(path.Text(), 1, 1);
  ASSERT_TRUE(s);
  uint8_t b[3];
  s->ReadBytes(b, 3);  // the stream has read ahead far beyond these
  // Three bytes were read, so "ab" replaces positions 3 and 4 and the position becomes 5. The next
  // read gives '5', 'w' then replaces position 6, and reading goes on with '7'.
  s->WriteBytes("ab", 2);
  EXPECT_EQ(s->Pos(), 5);
  EXPECT_EQ(s->ReadByte(), '5');
  s->WriteByte('w');  // at the logical position, not after the read-ahead
  EXPECT_EQ(s->ReadByte(), '7');
  s->Seek(9);
  // From position 9, 'X' replaces the '9' and 'Y' adds an eleventh byte. Size is asked before
  // Close, so it has to include bytes that may still be buffered.
  s->WriteBytes("XY", 2);  // grows the file
  EXPECT_EQ(s->Size(), 11);
  s->Close();
  const Bytes want = {'0', '1', '2', 'a', 'b', '5', 'w', '7', '8', 'X', 'Y'};
  EXPECT_EQ(testing::ReadWholeFile(path.Utf8()), want);

  // A closed stream serves nothing, not even read-ahead it still had.
  auto r = OpenFileStream(path.Text(), 1, 0);
  EXPECT_EQ(r->ReadByte(), '0');
  r->Close();
  EXPECT_EQ(r->ReadByte(), 0);
  EXPECT_EQ(r->ReadInt(), 0);
  Int v = -1;
  EXPECT_EQ(r->ReadIntExact(v), 0);
  uint8_t rest[2] = {0xEE, 0xEE};
  EXPECT_EQ(r->ReadBytes(rest, 2), 0);
}

TEST(FileStream, BytesTheFileRefusesAreReportedNotLost) {
  struct stat st {};
  // /dev/full is a Linux device that opens normally but fails writes as if the disk were full.
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full on this machine";
  auto s = OpenFileStream(u"/dev/full", 0, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->WriteBytes("abc", 3), 3);  // buffered
  EXPECT_THROW(s->Flush(), TStreamWriteException);
  // After the failed Flush the stream still takes bytes into its buffer, and Close must report
  // their loss as well.
  EXPECT_EQ(s->WriteBytes("abc", 3), 3);
  EXPECT_THROW(s->Close(), TStreamWriteException);

  auto big = OpenFileStream(u"/dev/full", 0, 1);
  std::vector<uint8_t> run(200000, 1);  // larger than the buffer: goes straight to the file
  EXPECT_THROW(big->WriteBytes(run.data(), static_cast<int64_t>(run.size())),
               TStreamWriteException);
}

TEST(FileStream, NamesAreUtf8AtTheSystemBoundary) {
  testing::TempPath path("\xc3\xa9t\xc3\xa9");
  {
    auto w = OpenFileStream(path.Text(), 0, 1);
    ASSERT_TRUE(w);
    w->WriteLine(u"hi");
  }
  EXPECT_EQ(testing::ReadWholeFile(path.Utf8()), (Bytes{'h', 'i', 13, 10}));
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // FIFOs are POSIX's: no Windows or browser
TEST(FileStream, APipeHasNoSizeAndEndsWhereItsWriterStops) {
  testing::TempPath path("fifo");
  ASSERT_EQ(mkfifo(path.Utf8().c_str(), 0600), 0);
  // Opening a FIFO waits for the other end, so the writer runs beside the reader.
  std::thread writer([&] {
    auto w = OpenFileStream(path.Text(), 0, 1);
    ASSERT_TRUE(w);
    w->WriteInt(0x01020304);
    w->WriteLine(u"end");
    w->Close();
  });
  auto r = OpenFileStream(path.Text(), 1, 0);
  ASSERT_TRUE(r);
  // A size of -1 means it is unknown, so Eof cannot be settled by comparing Pos with Size.
  EXPECT_EQ(r->Size(), -1);
  EXPECT_EQ(r->Eof(), 0);
  EXPECT_EQ(r->ReadInt(), 0x01020304);
  EXPECT_EQ(r->ReadLine(), u"end");
  // Once the thread has ended, the writer has closed its end, so the following Eof sees a finished
  // pipe and not one that is merely empty for now.
  writer.join();
  EXPECT_EQ(r->Eof(), 1);
  EXPECT_EQ(r->ReadByte(), 0);
}
#endif

}  // namespace
}  // namespace bp
