// The dump tools tell the truth about their output: the real programs (datastream-dump and a
// program's own, through bp::RunDataStreamDump) with standard output on a full device or closed,
// a file they cannot open, and text from a file that would reorder a terminal line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "tests/datastream/every_kind.h"
#include "tests/datastream/stream_fixtures.h"

namespace bp::testing {
namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  const Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

enum class Stdout { kFile, kFull, kClosed };

// Runs `binary args...` with its standard output as `where` says; standard error to a file.
ToolRun RunTool(const char* binary, const std::vector<std::string>& args, Stdout where) {
  const TempPath out("tool.out"), err("tool.err");
  const pid_t child = ::fork();
  if (child == 0) {
    const int e = ::open(err.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(e, 2);
    if (where == Stdout::kClosed) {
      ::close(1);
    } else {
      const int o = where == Stdout::kFull
                        ? ::open("/dev/full", O_WRONLY)
                        : ::open(out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
    }
    std::vector<char*> argv = {const_cast<char*>(binary)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ToolRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (where == Stdout::kFile) r.out = Slurp(out.path());
  r.err = Slurp(err.path());
  return r;
}

// A file of the fixture's record of every kind whose texts hold right-to-left overrides and
// isolates.
void WriteOwnRecordWithText(const std::string& path, const String& label) {
  DescribeEveryKind();
  auto record = New<TEveryKind>();
  record->text = label;
  record->tags = {ToUtf8(label)};
  record->bank = TBank::Create(0);
  auto ds = TDataStream::WithStream(OpenFileStream(FromUtf8(path), 0, 1));
  ds->WriteObject(record);
  ds->Close();
}

struct Tool {
  const char* name;
  const char* binary;
};
const Tool kTools[] = {{"datastream-dump", BP_DUMP_BINARY}, {"own-dump-tool", BP_OWN_DUMP_BINARY}};

TEST(DumpToolOutput, AListingOrSummaryThatCannotBeWrittenEndsWithTheReasonAndStatus1) {
  // A listing of one line, and one of some MiB (many blocks of the tool's output).
  const TempPath small("small.data"), large("large.data");
  DescribeEveryKind();
  for (const auto& [file, banks] : {std::pair{&small, 1}, std::pair{&large, 60000}}) {
    auto ds = TDataStream::WithStream(OpenFileStream(file->text(), 0, 1));
    for (int i = 0; i < banks; ++i) ds->WriteObject(TBank::CreateZeroed(1));
    ds->Close();
  }
  const struct {
    std::vector<std::string> args;
    const char* what;
  } modes[] = {{{}, "listing"}, {{"--json"}, "JSON listing"}, {{"--check"}, "summary"}};
  const struct {
    Stdout where;
    const char* name;
    int error;
  } outputs[] = {{Stdout::kFull, "/dev/full", ENOSPC}, {Stdout::kClosed, "closed", EBADF}};
  for (const Tool& tool : kTools) {
    for (const auto& mode : modes) {
      for (const auto& output : outputs) {
        for (const std::string& file : {small.path(), large.path()}) {
          std::vector<std::string> args = mode.args;
          args.push_back(file);
          SCOPED_TRACE(std::string(tool.name) + " " + mode.what + " to " + output.name + " of " +
                       file);
          const ToolRun r = RunTool(tool.binary, args, output.where);
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.err, std::string(tool.name) + ": cannot write the " + mode.what +
                               " to standard output: " + std::strerror(output.error) + "\n");
        }
      }
    }
  }
  // The same runs into a file succeed: the failure above is the output's alone.
  for (const Tool& tool : kTools) {
    EXPECT_EQ(RunTool(tool.binary, {small.path()}, Stdout::kFile).status, 0) << tool.name;
    EXPECT_EQ(RunTool(tool.binary, {"--check", large.path()}, Stdout::kFile).status, 0)
        << tool.name;
  }
}

TEST(DumpToolOutput, CannotOpenNamesTheSystemsReason) {
  const TempPath folder("a-folder");
  ASSERT_EQ(::mkdir(folder.path().c_str(), 0700), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {{"/nonexistent/file", ENOENT}, {folder.path(), EISDIR}};
  for (const Tool& tool : kTools) {
    for (const auto& c : cases) {
      for (bool check : {false, true}) {
        std::vector<std::string> args;
        if (check) args.push_back("--check");
        args.push_back(c.path);
        const ToolRun r = RunTool(tool.binary, args, Stdout::kFile);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(tool.name) + ": " + c.path +
                             ": cannot open: " + std::strerror(c.error) + "\n")
            << (check ? "--check" : "listing");
      }
    }
  }
  ::rmdir(folder.path().c_str());
}

TEST(DumpToolOutput, BidirectionalControlsAreEscapedLikeControlBytes) {
  // Every bidirectional control in a payload's text and in a file name: none reaches the output
  // as itself.
  const String controls =
      u"x\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061Cy";
  const char* escaped =
      "x\\u202A\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F\\u061Cy";
  const TempPath file("bidi.data");
  WriteOwnRecordWithText(file.path(), controls);

  ToolRun r = RunTool(BP_OWN_DUMP_BINARY, {file.path()}, Stdout::kFile);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string("text=\"") + escaped + "\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\xE2\x80"), std::string::npos) << "a control as itself: " << r.out;
  EXPECT_EQ(r.out.find("\xD8\x9C"), std::string::npos) << r.out;

  r = RunTool(BP_OWN_DUMP_BINARY, {"--json", file.path()}, Stdout::kFile);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"x\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069"
                       "\\u200e\\u200f\\u061cy\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("\xE2\x80"), std::string::npos) << r.out;

  // A file name of the user's, shown in a message.
  const std::string name = "/nonexistent/a" + ToUtf8(controls);
  for (const Tool& tool : kTools) {
    r = RunTool(tool.binary, {"--check", name}, Stdout::kFile);
    EXPECT_EQ(r.err, std::string(tool.name) + ": /nonexistent/a" + escaped +
                         ": cannot open: " + std::strerror(ENOENT) + "\n");
  }
}

}  // namespace
}  // namespace bp::testing
