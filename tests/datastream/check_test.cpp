// datastream-dump --check: the real program on files and pipes that this test writes, its summary,
// its refusals with the reader's own words and offset, and its peak resident memory (taken from
// the kernel's account of the finished child, so no timing or sampling is involved).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/datastream/stream_fixtures.h"

namespace bp {
namespace {

using testing::Append;
using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;
using testing::Padded;
using testing::Record;

// The defaults are also what RunCheck returns when it cannot make its pipe: status -1 matches no
// exit code, so a test comparing the status fails.
struct CheckRun {
  int status = -1;
  std::string out, err;
  long peakKiB = 0;  // the child's resident high-water mark
};

// Deletes the file after reading it, so each output can be taken once.
std::string Slurp(const std::string& path) {
  const Bytes b = testing::ReadFile(path);
  std::remove(path.c_str());
  return std::string(b.begin(), b.end());
}

// Runs `datastream-dump <args>` with `input` on its standard input through a pipe when `piped`.
CheckRun RunCheck(const std::vector<std::string>& args, const Bytes* piped = nullptr) {
  const testing::TempPath out("check.out"), err("check.err");
  int in[2] = {-1, -1};
  if (piped && ::pipe(in) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    // The child must not keep the write end: while it holds one, its standard input never reaches
    // an end, even after the parent closes its own.
    if (piped) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
    }
    // Output goes to files, not pipes: the parent is busy feeding standard input and drains
    // nothing, so a child blocked on a full output pipe would leave both waiting for each other.
    const int o = ::open(out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv = {const_cast<char*>(BP_DUMP_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(BP_DUMP_BINARY, argv.data());
    ::_exit(127);
  }
  // With the parent's read end closed, the child holds the last one. If it exits early, the next
  // write fails instead of blocking on a pipe nobody reads.
  if (piped) {
    ::close(in[0]);
    size_t done = 0;
    // A write may take fewer bytes than offered, so `done` carries on from what was accepted.
    while (done < piped->size()) {
      const ssize_t n = ::write(in[1], piped->data() + done, piped->size() - done);
      if (n <= 0) break;  // the reader stopped early
      done += static_cast<size_t>(n);
    }
    ::close(in[1]);
  }
  CheckRun r;
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  // A signal is reported the way shells do it, so a segmentation fault (11) gives 139 and cannot
  // pass for an expected status of 0, 1 or 2. 127 means the program could not be started.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.peakKiB = usage.ru_maxrss;
  r.out = Slurp(out.path());
  r.err = Slurp(err.path());
  return r;
}

class CheckProgram : public ::testing::Test {
 protected:
  // Without this the signal would end the whole test binary during RunCheck's write, which now
  // returns -1 and leaves its loop.
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }  // a reader that stops early
  // Each call overwrites the same file, so run the check before asking for the next one. The
  // stream is a temporary, closed at the end of its statement, so the bytes are on disk when the
  // path is returned.
  std::string File(const Bytes& bytes) {
    std::ofstream(_file.path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return _file.path();
  }
  testing::TempPath _file{"check.in"};
};

TEST_F(CheckProgram, TwentyMillionNullsAreRefusedAtTheirCountWithoutBuildingThem) {
  // Written first, so that the child does not start out holding this process's copy.
  const std::string path = File(Padded(Record("QVN.LinkedList.TList", {20000000}), 20000000));
  const CheckRun r = RunCheck({"--check", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Offset 23 is one kind byte, the 20 characters of the tag and its two line-end bytes. The need
  // is 64 bytes for each of 20,000,000 entries, and the 144 bytes missing from the budget are
  // already charged for the list itself.
  EXPECT_EQ(r.err, "datastream-dump: " + _file.path() +
                       ": List count 20000000 at offset 23 needs 1280000000 bytes of memory, but "
                       "only 1073741680 are left of the read budget of 1073741824\n");
  // Building the list would take 1.3 GB; the refusal takes a few MB (about 3 measured).
  EXPECT_LT(r.peakKiB, 1300 * 1000) << "peak resident " << r.peakKiB << " KiB";
  // Printed because a passing expectation shows no figure.
  std::printf("peak resident size refusing 20,000,000 Nulls: %ld KiB\n", r.peakKiB);
}

TEST_F(CheckProgram, SummariesOfGraphsThatRead) {
  // A list of a graphics context and a list holding a bank: three levels, three tags.
  Bytes nested = Record("QVN.LinkedList.TList", {2});
  // The leading byte is a type id. A tag line follows where the id is new, as for 2 here and 3
  // below; the inner list reuses id 1 and goes straight to its count.
  Append(nested, {2});
  AppendTag(nested, "QVN.Graphics.TGraphics");
  for (int32_t v : {800, 600, 0, 0}) AppendInt(nested, v);
  Append(nested, {1});
  AppendInt(nested, 1);
  Append(nested, {3});
  AppendTag(nested, "QVN.Bank.TBank");
  AppendInt(nested, 2);
  Append(nested, {7, 8, 0});  // then a Null record at the top level

  const Bytes bank = Padded(Record("QVN.Bank.TBank", {4000}), 4000);
  // Id 2 declares the tag id 1 already has. The summary counts by tag, so both banks share one
  // line.
  Bytes twoIds = Record("QVN.Bank.TBank", {0});
  Append(twoIds, {2});
  AppendTag(twoIds, "QVN.Bank.TBank");
  AppendInt(twoIds, 0);
  // The budget figures add up as 144 bytes per object, 64 per list entry and one per bank byte.
  // The nested case has 4 objects, 3 entries and 2 bank bytes: 576 + 192 + 2 = 770. Its closing
  // Null counts as a record but not as an object.
  struct Case {
    const char* name;
    Bytes bytes;
    bool piped;
    const char* summary;
  } cases[] = {
      {"a million Nulls in one list", Padded(Record("QVN.LinkedList.TList", {1000000}), 1000000),
       false,
       "records          1\n"
       "objects          1\n"
       "  QVN.LinkedList.TList   1\n"
       "bytes            1000027\n"
       "deepest nesting  1\n"
       "read budget used 64000144 of 1073741824 bytes\n"},
      {"a whole bank from a pipe", bank, true,
       "records          1\n"
       "objects          1\n"
       "  QVN.Bank.TBank         1\n"
       "bytes            4021\n"
       "deepest nesting  1\n"
       "read budget used 4144 of 1073741824 bytes\n"},
      {"nested lists, a graphics context read without a window", nested, false,
       "records          2\n"
       "objects          4\n"
       "  QVN.LinkedList.TList   2\n"
       "  QVN.Graphics.TGraphics 1\n"
       "  QVN.Bank.TBank         1\n"
       "bytes            97\n"
       "deepest nesting  3\n"
       "read budget used 770 of 1073741824 bytes\n"},
      {"one tag under two type ids", twoIds, false,
       "records          2\n"
       "objects          2\n"
       "  QVN.Bank.TBank         2\n"
       "bytes            42\n"
       "deepest nesting  1\n"
       "read budget used 288 of 1073741824 bytes\n"},
  };
  for (const Case& c : cases) {
    const CheckRun r = c.piped ? RunCheck({"--check", "/dev/stdin"}, &c.bytes)
                               : RunCheck({"--check", File(c.bytes)});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.summary) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST_F(CheckProgram, RefusalsGiveTheReadersMessageWithItsOffset) {
  // The header promises 4000 bytes and 3 follow. The pipe must give the same text as the file,
  // although its size cannot be asked for beforehand.
  const Bytes cutBank = Padded(Record("QVN.Bank.TBank", {4000}), 3);
  const std::string cut =
      ": Bank size 4000 at offset 17 needs 4000 bytes, but only 3 are left in "
      "the stream\n";
  // Bytes from the file are shown escaped, and its backslashes doubled: byte 0x18 prints as \x18,
  // while the four characters \x18 print as \\x18, so the two stay distinct.
  struct Case {
    const char* name;
    Bytes bytes;
    bool piped;
    std::string err;  // after "datastream-dump: <path>"
    std::string allow = "";
  } cases[] = {
      {"a bank cut short in a file", cutBank, false, cut},
      {"a bank cut short in a pipe", cutBank, true, cut},
      {"an Int cut short",
       Bytes{1, 'Q', 'V', 'N', '.', 'B', 'a', 'n', 'k', '.', 'T', 'B', 'a', 'n', 'k', 13, 10, 5, 0},
       false, ": Bank size at offset 17 is cut short by the end of the stream\n"},
      {"an unknown tag, which names no offset", Record("Some.Other.TThing", {}), false,
       ": Unrecognized DataType: Some.Other.TThing (tag line at offset 1)\n"},
      {"control characters of the file, escaped", Record("Evil\x1b]0;x\x07", {}), false,
       ": Unrecognized DataType: Evil\\x1B]0;x\\x07 (tag line at offset 1)\n"},
      {"a control byte and a backslash of the file, told apart", Record("A\x18\\x18", {}), false,
       ": Unrecognized DataType: A\\x18\\\\x18 (tag line at offset 1)\n"},
      {"a type the --allow list leaves out", Record("QVN.Bank.TBank", {0}), false,
       ": DataType QVN.Bank.TBank at offset 1 is not one this stream accepts\n",
       "QVN.LinkedList.TList,QVN.Pixmap.TPixmap"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--check"};
    // An empty `allow` leaves the option out altogether, which differs from passing a list without
    // names.
    if (!c.allow.empty()) args.insert(args.end(), {"--allow", c.allow});
    args.push_back(c.piped ? "/dev/stdin" : File(c.bytes));
    const CheckRun r = RunCheck(args, c.piped ? &c.bytes : nullptr);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "datastream-dump: " + (c.piped ? "/dev/stdin" : _file.path()) + c.err)
        << c.name;
  }
}

TEST_F(CheckProgram, MissingFileAndBadArguments) {
  CheckRun r = RunCheck({"--check", "/nonexistent/file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "datastream-dump: /nonexistent/file: cannot open: No such file or directory\n");
  // The user's own file name is shown as given: a backslash (Windows' folder separator) stays one.
  r = RunCheck({"--check", "/nonexistent/C:\\games\\board.data"});
  // No doubling here, unlike tags read from a file: this text came from the command line.
  EXPECT_EQ(r.err,
            "datastream-dump: /nonexistent/C:\\games\\board.data: cannot open: No such file or "
            "directory\n");
  // Status 2 marks a bad command line, 1 an input that could not be read: here no path, then
  // --json beside --check, then a list holding no name. The last two pass a file that exists, so a
  // missing one cannot be the cause.
  EXPECT_EQ(RunCheck({"--check"}).status, 2);
  EXPECT_EQ(RunCheck({"--check", "--json", File({})}).status, 2);
  EXPECT_EQ(RunCheck({"--check", "--allow", ",", File({})}).status, 2);
}

}  // namespace
}  // namespace bp
