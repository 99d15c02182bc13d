// datastream-dump: its parser on the sample streams and on malformed bytes, and the program's
// exit status and messages on the fuzzer's corpus.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "datastream/payload_description.h"
#include "datastream/record_format.h"
#include "platform/raise.h"
#include "tests/datastream/sample_streams.h"
#include "tests/datastream/stream_fixtures.h"
#include "tools/dump_parser.h"

namespace bp {
namespace {

using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;

std::string Text(const Bytes& b) {
  std::string out;
  dump::TextSink sink(out);
  dump::ParseRecords(b.data(), b.size(), sink);
  return out;
}

std::string Json(const Bytes& b) {
  std::string out;
  dump::JsonSink sink(out);
  dump::ParseRecords(b.data(), b.size(), sink);
  sink.Finish();
  return out;
}

const Bytes& Sample(const std::string& name) {
  testing::StartDataStreams();
  static const auto samples = testing::SampleStreams();
  for (const auto& s : samples) {
    if (s.name == name) return s.bytes;
  }
  throw std::runtime_error("no sample " + name);
}

TEST(DumpParser, TextListsEveryRecordWithNestingAndTagsOnFirstUse) {
  EXPECT_EQ(Text(Sample("list_shared_bank")),
            "         0  object #1 type 1 \"QVN.LinkedList.TList\" (tag line)  list count=3\n"
            "        27    object #2 type 2 \"QVN.Bank.TBank\" (tag line)  bank size=1\n"
            "        49    null\n"
            "        50    backref -> #2  QVN.Bank.TBank\n");
  EXPECT_EQ(Text(Sample("self_containing_list")),
            "         0  object #1 type 1 \"QVN.LinkedList.TList\" (tag line)  list count=2\n"
            "        27    backref -> #1  reads as null: closes a cycle\n"
            "        32    object #2 type 1 \"QVN.LinkedList.TList\"  list count=1\n"
            "        37      backref -> #1  reads as null: closes a cycle\n");
}

TEST(DumpParser, JsonHasTheNamedFieldsAndNestedChildren) {
  EXPECT_EQ(Json(Sample("bank_twice_null_bank")),
            "[\n"
            "{\"offset\":0,\"kind\":\"object\",\"type_id\":1,\"type\":\"QVN.Bank.TBank\","
            "\"tag\":\"QVN.Bank.TBank\",\"object_id\":1,\"ref\":null,\"payload\":{\"size\":3},"
            "\"children\":[]},\n"
            "{\"offset\":24,\"kind\":\"backref\",\"type_id\":null,\"type\":null,\"tag\":null,"
            "\"object_id\":null,"
            "\"ref\":1,\"payload\":null,\"children\":[]},\n"
            "{\"offset\":29,\"kind\":\"null\",\"type_id\":null,\"type\":null,\"tag\":null,"
            "\"object_id\":null,"
            "\"ref\":null,\"payload\":null,\"children\":[]},\n"
            "{\"offset\":30,\"kind\":\"object\",\"type_id\":1,\"type\":\"QVN.Bank.TBank\","
            "\"tag\":null,\"object_id\":2,\"ref\":null,\"payload\":{\"size\":2},\"children\":[]}\n"
            "]\n");
  const std::string image = Json(Sample("image_shared_pixmap"));
  EXPECT_NE(image.find("\"payload\":{\"width\":2,\"height\":2,\"flags\":1,\"mask_r\":0,"
                       "\"mask_g\":0,\"mask_b\":0,\"handle_x\":1.5,\"handle_y\":0,\"count\":3},"
                       "\"children\":[\n{\"offset\":82,\"kind\":\"object\",\"type_id\":3,"
                       "\"type\":\"QVN.Pixmap.TPixmap\",\"tag\":\"QVN.Pixmap.TPixmap\""),
            std::string::npos)
      << image;
}

TEST(DumpParser, GraphicsRecordsAreDescribed) {
  Bytes b = {1};
  AppendTag(b, "QVN.Graphics.TGraphics");
  for (int v : {800, 600, 0, 0}) AppendInt(b, v);
  EXPECT_EQ(
      Text(b),
      "         0  object #1 type 1 \"QVN.Graphics.TGraphics\" (tag line)  graphics width=800 "
      "height=600 depth=0 hertz=0\n");
}

// A tag's bytes are Latin-1 characters: the object line and a back reference's line show the same
// characters (a byte above 0x7F once came out on the back reference as another character).
TEST(DumpParser, ATagOutsideAsciiReadsTheSameOnObjectAndBackReferenceLines) {
  Bytes b = {1};
  AppendTag(b, "Caf\xE9");
  AppendInt(b, 0);  // a bank payload: size 0
  b.push_back(255);
  AppendInt(b, 1);
  std::string out;
  dump::TextSink sink(out);
  dump::ParseRecords(b.data(), b.size(), sink,
                     [](const String&) { return FindPayloadDescription(kBankTag); });
  EXPECT_EQ(out,
            "         0  object #1 type 1 \"Caf\xC3\xA9\" (tag line)  bank size=0\n"
            "        11  backref -> #1  Caf\xC3\xA9\n");
}

TEST(DumpParser, EveryTruncationOfEverySampleParsesOrFailsInsideTheInput) {
  testing::StartDataStreams();
  for (const auto& s : testing::SampleStreams()) {
    for (size_t n = 0; n <= s.bytes.size(); ++n) {
      const Bytes cut(s.bytes.begin(), s.bytes.begin() + static_cast<long>(n));
      try {
        Json(cut);
      } catch (const DataStreamError& e) {
        EXPECT_GE(e.Offset(), 0) << s.name << " cut at " << n;
        EXPECT_LE(e.Offset(), static_cast<int64_t>(n)) << s.name << " cut at " << n;
      }
    }
  }
}

// ---- the program ----

struct DumpRun {
  int status;
  std::string out, err;
};

// Runs the program with `args` under `sh`, after the shell commands `setup`.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

DumpRun Dump(const std::string& args, const std::string& setup = "") {
  const std::string out = testing::TempPath("dump.out").path() + "x";
  const std::string err = out + ".err";
  const std::string cmd =
      "(" + setup + std::string(BP_DUMP_BINARY) + " " + args + ") >" + out + " 2>" + err;
  const int raw = std::system(cmd.c_str());
  DumpRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), "", ""};
  auto slurp = [](const std::string& p) {
    const Bytes b = testing::ReadFile(p);
    std::remove(p.c_str());
    return std::string(b.begin(), b.end());
  };
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

TEST(DumpProgram, CorpusFilesGiveAListingOrAMessageWithTheOffset) {
  for (const char* name : {"bank_twice_null_bank", "image_shared_pixmap", "graphics_800x600",
                           "hostile_bank_2GB", "hostile_backrefs", "hostile_unknown_tag"}) {
    const std::string path = std::string(BP_CORPUS_DIR) + "/" + name;
    for (const char* mode : {"", " --json"}) {
      const DumpRun r = Dump(path + mode);
      const bool hostile = std::string(name).rfind("hostile", 0) == 0;
      EXPECT_EQ(r.status, hostile ? 1 : 0) << name << mode << ": " << r.err;
      if (hostile) {
        EXPECT_NE(r.err.find(": malformed: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" offset "), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.err, "") << name;
        EXPECT_NE(r.out.find(mode[0] ? "\"kind\":\"object\"" : "object #1"), std::string::npos);
      }
    }
  }
}

// The deepest input the reader's limits accept lists, as text and as JSON, and checks on a 512 KiB
// main-thread stack.
TEST(DumpProgram, TheDeepestAcceptedNestingListsAndChecksOnASmallStack) {
  const int levels = DataStreamLimits::Defaults().maxDepth;
  Bytes deep = {1};
  AppendTag(deep, "QVN.LinkedList.TList");
  AppendInt(deep, 1);
  for (int i = 1; i < levels; ++i) {
    deep.push_back(1);
    AppendInt(deep, i + 1 < levels ? 1 : 0);
  }
  const testing::TempPath file("deep.data");
  WriteFile(file.path(), deep);
  for (const char* mode : {"", " --json", " --check"}) {
    const std::string args = std::string(mode) + " " + file.path();
    const DumpRun r = Dump(args, "ulimit -s 512; ");
    EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
    EXPECT_EQ(r.err, "") << mode;
    if (!*mode) {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), levels);
    }
  }
}

// The listing goes out as the walk goes: a list of 4 million Nulls (4 MB of input, 600 MB of
// JSON) lists in a few megabytes of memory.
TEST(DumpProgram, AListingIsWrittenAsItGoes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  Bytes nulls = {1};
  AppendTag(nulls, "QVN.LinkedList.TList");
  AppendInt(nulls, 4000000);
  nulls.resize(nulls.size() + 4000000, 0);
  const testing::TempPath file("nulls.data");
  WriteFile(file.path(), nulls);
  const DumpRun r = Dump("--json " + file.path() + " >/dev/null", "ulimit -v 262144; ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
#endif
}

TEST(DumpProgram, MissingFileAndBadArguments) {
  DumpRun r = Dump("/nonexistent/file");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
  EXPECT_EQ(Dump("").status, 2);
  EXPECT_EQ(Dump("a b").status, 2);
}

}  // namespace
}  // namespace bp
