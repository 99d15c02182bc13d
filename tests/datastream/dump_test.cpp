// datastream-dump: its parser on the sample streams and on malformed bytes, and the program's
// exit status and messages on the fuzzer's corpus.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/record_format.h"
#include "blockpuzzle/platform/raise.h"
#include "datastream/payload_description.h"
#include "tests/datastream/every_kind.h"
#include "tests/datastream/sample_streams.h"
#include "tests/datastream/stream_fixtures.h"
#include "tools/dump_parser.h"

namespace bp {
namespace {

using testing::Append;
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

// ---- fields of a program's own types ----

// The fixture's streams as the real writer wrote them, listed by the descriptions they carry.
const Bytes& EveryKindBytes() {
  static const Bytes bytes = [] {
    testing::DescribeEveryKind();
    return testing::EveryKindStreams()[1].bytes;
  }();
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// In JSON every kind keeps its value exactly: 64-bit integers at their ends, an absent optional as
// null, a struct as an object, a map as its entries, a text's escapes.
TEST(DumpParser, DescribedFieldsInJsonKeepEveryKind) {
  const std::string json = Json(EveryKindBytes());
  for (const char* part :
       {"\"i64\":-9223372036854775808", "\"u64\":18446744073709551615", "\"u32\":4294967295",
        "\"mood\":7", "\"maybe\":42", "\"absent\":null", "\"triple\":[-1,0,1]",
        "\"origin\":{\"x\":0.25,\"y\":-0.75}", "\"primes\":[2,3,5,7]",
        "\"places\":[{\"key\":\"home\",\"value\":{\"x\":1,\"y\":1}}",
        "\"tags\":[\"blue\",\"cyan\",\"green\",\"red\"]", "\"temperature\":-4025",
        "\"field\":\"byId[1].value\"", "\"at\":{\"x\":0.5,\"y\":0.5}", "\"radius\":0.5"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << " not in " << json;
  }
}

// A stream cut anywhere: what came before the cut is listed, as the whole listing has it (a
// record's line with the fields read before the cut, where records nested in it are out), then
// the walk's error, at the cut or before it, unless the cut falls between top-level records.
TEST(DumpParser, AFaultInsideADescribedPayloadListsWhatCameBefore) {
  const Bytes& whole = EveryKindBytes();
  const std::vector<std::string> full = Lines(Text(whole));
  for (size_t n = 1; n < whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
    std::string out;
    dump::TextSink sink(out);
    try {
      dump::ParseRecords(cut.data(), cut.size(), sink);  // a cut between top-level records
    } catch (const DataStreamError& e) {
      EXPECT_LE(e.Offset(), static_cast<int64_t>(n)) << "cut at " << n;
    }
    for (const std::string& line : Lines(out)) {
      const bool known = std::any_of(full.begin(), full.end(), [&](const std::string& l) {
        return l.compare(0, line.size(), line) == 0;
      });
      EXPECT_TRUE(known) << "cut at " << n << ": " << line;
      if (!known) return;
    }
  }
}

// The wider kinds, by hand: 64-bit integers at their ends, optionals with and without a value,
// a struct value holding a reference, a sequence of structs (one with a reference), maps (one of
// references), a sequence of sequences. The nested records: the struct's owner (null), the
// second point's tag (a bank), the map's value (a back reference to the bank).
void DescribeWide(TDataStream& stream, PayloadSink& sink, const void*) {
  sink.Int64Field("big", INT64_MIN);
  sink.UInt64Field("huge", UINT64_MAX);
  sink.UInt64Field("id", UINT32_MAX);
  sink.AbsentField("nick");
  sink.IntField("opt", 3);  // an optional with its value: the value alone
  sink.BeginStruct("pos");
  sink.DoubleField("x", 0.5);
  sink.Int64Field("y", (int64_t{1} << 53) + 1);
  sink.RefField("owner");
  stream.ReadObject();
  sink.EndStruct();
  sink.BeginSequence("points", 9);
  for (Int i = 0; i < 9; ++i) {
    sink.BeginStruct(nullptr);
    sink.IntField("x", i);
    if (i == 1) {
      sink.RefField("tag");
      stream.ReadObject();
    }
    sink.EndStruct();
  }
  sink.EndSequence();
  sink.BeginSequence("scores", 2);
  sink.BeginStruct(nullptr);
  sink.TextField("key", u"a");
  sink.IntField("value", 1);
  sink.EndStruct();
  sink.BeginStruct(nullptr);
  sink.TextField("key", u"b\"");
  sink.AbsentField("value");
  sink.EndStruct();
  sink.EndSequence();
  sink.BeginSequence("owners", 1);
  sink.BeginStruct(nullptr);
  sink.TextField("key", u"k");
  sink.RefField("value");
  stream.ReadObject();
  sink.EndStruct();
  sink.EndSequence();
  sink.BeginSequence("grid", 2);
  sink.BeginSequence(nullptr, 2);
  sink.IntField(nullptr, 1);
  sink.IntField(nullptr, 2);
  sink.EndSequence();
  sink.BeginSequence(nullptr, 0);
  sink.EndSequence();
  sink.EndSequence();
  sink.BeginSequence("maybe", 2);
  sink.AbsentField(nullptr);
  sink.UInt64Field(nullptr, uint64_t{1} << 63);
  sink.EndSequence();
  sink.BeginStruct("empty");
  sink.EndStruct();
}

constexpr PayloadDescription kWide = {u"Test.Wide", "described", &DescribeWide};

const PayloadDescription* FindWithWide(const String& tag) {
  return tag == kWide.tag ? &kWide : FindBuiltInPayloadDescription(tag);
}

Bytes WideBytes() {
  Bytes b = {1};
  AppendTag(b, "Test.Wide");
  b.push_back(0);  // pos.owner
  b.push_back(2);  // points[1].tag
  AppendTag(b, "QVN.Bank.TBank");
  AppendInt(b, 0);
  b.push_back(255);  // owners[0].value
  AppendInt(b, 2);
  return b;
}

// Each struct value is a group of its fields, in the line and in JSON; the records inside one are
// named by where they are in it.
TEST(DumpParser, StructsMapsOptionalsAndWideIntegersListExactly) {
  const Bytes b = WideBytes();
  std::string text;
  dump::TextSink textSink(text);
  dump::ParseRecords(b.data(), b.size(), textSink, &FindWithWide);
  EXPECT_EQ(text,
            "         0  object #1 type 1 \"Test.Wide\" (tag line)  described "
            "big=-9223372036854775808 huge=18446744073709551615 id=4294967295 nick=none opt=3 "
            "pos={x=0.5 y=9007199254740993} points=[{x=0}, {x=1}, {x=2}, {x=3}, {x=4}, {x=5}, "
            "{x=6}, {x=7}, ... 1 more] scores=[{key=\"a\" value=1}, {key=\"b\\\"\" value=none}] "
            "owners=[{key=\"k\"}] grid=[[1, 2], []] maybe=[none, 9223372036854775808] empty={}\n"
            "        12    pos.owner: null\n"
            "        13    points[1].tag: object #2 type 2 \"QVN.Bank.TBank\" (tag line)  bank "
            "size=0\n"
            "        34    owners[0].value: backref -> #2  QVN.Bank.TBank\n");

  std::string json;
  dump::JsonSink jsonSink(json);
  dump::ParseRecords(b.data(), b.size(), jsonSink, &FindWithWide);
  jsonSink.Finish();
  EXPECT_EQ(json,
            "[\n{\"offset\":0,\"kind\":\"object\",\"type_id\":1,\"type\":\"Test.Wide\","
            "\"tag\":\"Test.Wide\",\"object_id\":1,\"ref\":null,\"payload\":{"
            "\"big\":-9223372036854775808,\"huge\":18446744073709551615,\"id\":4294967295,"
            "\"nick\":null,\"opt\":3,\"pos\":{\"x\":0.5,\"y\":9007199254740993},"
            "\"points\":[{\"x\":0},{\"x\":1},{\"x\":2},{\"x\":3},{\"x\":4},{\"x\":5},"
            "{\"x\":6},{\"x\":7},{\"x\":8}],"
            "\"scores\":[{\"key\":\"a\",\"value\":1},{\"key\":\"b\\\"\",\"value\":null}],"
            "\"owners\":[{\"key\":\"k\"}],\"grid\":[[1,2],[]],"
            "\"maybe\":[null,9223372036854775808],\"empty\":{}},\"children\":[\n"
            "{\"offset\":12,\"field\":\"pos.owner\",\"kind\":\"null\",\"type_id\":null,"
            "\"type\":null,\"tag\":null,\"object_id\":null,\"ref\":null,\"payload\":null,"
            "\"children\":[]},\n"
            "{\"offset\":13,\"field\":\"points[1].tag\",\"kind\":\"object\",\"type_id\":2,"
            "\"type\":\"QVN.Bank.TBank\",\"tag\":\"QVN.Bank.TBank\",\"object_id\":2,"
            "\"ref\":null,\"payload\":{\"size\":0},\"children\":[]},\n"
            "{\"offset\":34,\"field\":\"owners[0].value\",\"kind\":\"backref\",\"type_id\":null,"
            "\"type\":null,\"tag\":null,\"object_id\":null,\"ref\":2,\"payload\":null,"
            "\"children\":[]}]}\n]\n");
}

// A described payload of very many nested records before its last field: what is held back for
// its line is bounded, so its line goes out early and the later fields follow on one of their own.
void DescribeMany(TDataStream& stream, PayloadSink& sink, const void*) {
  const Int n = stream.ReadInt();
  sink.BeginSequence("items", n);
  for (Int i = 0; i < n; ++i) stream.ReadObject();
  sink.EndSequence();
  sink.IntField("after", 1);
}

constexpr PayloadDescription kMany = {u"Test.Many", "described", &DescribeMany};

TEST(DumpParser, FieldsAfterVeryManyNestedRecordsFollowTheirRecordsOnALineOfTheirOwn) {
  constexpr int kItems = 100000;
  Bytes b = {1};
  AppendTag(b, "Test.Many");
  AppendInt(b, kItems);
  b.resize(b.size() + kItems, 0);
  const dump::FindDescription find = [](const String&) { return &kMany; };
  std::string text;
  dump::TextSink textSink(text);
  dump::ParseRecords(b.data(), b.size(), textSink, find);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "         0  object #1 type 1 \"Test.Many\" (tag line)  described\n");
  EXPECT_NE(text.find("    100015    items[99999]: null\n"
                      "         0  object #1 (continued)  items=(100000 records) after=1\n"),
            std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kItems + 2);

  std::string json;
  dump::JsonSink jsonSink(json);
  dump::ParseRecords(b.data(), b.size(), jsonSink, find);
  jsonSink.Finish();
  EXPECT_EQ(json.substr(0, 130),
            "[\n{\"offset\":0,\"kind\":\"object\",\"type_id\":1,\"type\":\"Test.Many\","
            "\"tag\":\"Test.Many\",\"object_id\":1,\"ref\":null,\"payload\":{},\"children\":[\n");
  const std::string end =
      "\"children\":[]}],\"payload_rest\":{\"items\":{\"records\":100000},"
      "\"after\":1}}\n]\n";
  EXPECT_EQ(json.substr(json.size() - end.size()), end);
}

TEST(DumpParser, JsonTextIsUtf8WithControlsAndLoneSurrogatesEscaped) {
  const struct {
    String text;
    std::string json;
  } cases[] = {
      {u"plain", "\"plain\""},
      {u"q\"b\\", "\"q\\\"b\\\\\""},
      {u"\x01\x7f\x85", "\"\\u0001\\u007f\\u0085\""},
      {u"\u00e9\u20ac\U0001F600", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {String(u"a") + char16_t(0xD800) + u"b", "\"a\\ud800b\""},
      {String(1, char16_t(0xDC00)), "\"\\udc00\""},
  };
  for (const auto& c : cases) EXPECT_EQ(dump::JsonText(c.text), c.json) << c.json;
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

DumpRun Dump(const std::string& args, const std::string& setup = "",
             const char* binary = BP_DUMP_BINARY) {
  const std::string out = testing::TempPath("dump.out").path() + "x";
  const std::string err = out + ".err";
  const std::string cmd = "(" + setup + binary + " " + args + ") >" + out + " 2>" + err;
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

// Lists nested a million deep list, as text and as JSON, and check on a 512 KiB main-thread
// stack: the walk keeps the open payloads on a stack of its own.
TEST(DumpProgram, AMillionNestedListsListAndCheckOnASmallStack) {
  const int levels = 1000000;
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

// ---- the fixture of every member kind, with and without its program ----

DumpRun OwnDump(const std::string& args) { return Dump(args, "", BP_OWN_DUMP_BINARY); }

// The fixture's record of every kind, its project, a layer of it again (a back reference) and a
// later shape, written by the library's file writer into `path`.
void WriteEveryKind(const std::string& path) {
  testing::DescribeEveryKind();
  auto project = testing::SampleProject();
  Ref<TStream> out = OpenStreamUrl(u"data::" + FromUtf8(path), 0, 1);
  ASSERT_TRUE(out);
  out->WriteObject(testing::SampleEveryKind());
  out->WriteObject(project);
  out->WriteObject(project->layers[1]);
  out->WriteObject(New<testing::TShape>());
  out->Close();
}

// The listing of the fixture's file (WriteEveryKind), and --check's summary of it.
const char kEveryKindListing[] =
    "         0  object #1 type 1 \"Test.EveryKind\" (tag line)  described version=1 flag=true "
    "i8=-128 u8=255 i16=-32768 u16=65535 i32=-2147483648 u32=4294967295 i64=-9223372036854775808 "
    "u64=18446744073709551615 mood=7 f32=-0.5 f64=1.0000000000000001e+300 text=\"caf\xC3\xA9 "
    "\xF0\x9F\x94\xB7 \xEF\xBF\xBD\" utf8=\"\xD0\x92\xD0\xB5\xD1\x80\xD1\x85\" bytes=(5 bytes) "
    "maybe=42 absent=none triple=[-1, 0, 1] numbers=[0.10000000000000001, -0, \"inf\"] "
    "words=[\"one\", "
    "\"\", \"\xC3\xA9\xC3\xA8\"] points=[{x=1 y=2}, {x=-3 y=4.5}] shapes=(4 records) primes=[2, "
    "3, 5, 7] tags=[\"blue\", \"cyan\", \"green\", \"red\"] places=[{key=\"home\" value={x=1 "
    "y=1}}, {key=\"work\" value={x=2 y=-2}}] byId=[{key=-1}, {key=3}, {key=10}] origin={x=0.25 "
    "y=-0.75} tree={label=\"root\" children=[{label=\"a\" children=[]}, {label=\"b\" "
    "children=[{label=\"b1\" "
    "children=[]}, {label=\"b2\" children=[]}]}]} temperature=-4025\n"
    "       696    shapes[0]: object #2 type 2 \"Test.Disc\" (tag line)  described version=2 "
    "kind=3 at={x=0.5 y=0.5} name=\"small disc\" visible=true radius=0.5\n"
    "       846    shapes[1]: null\n"
    "       847    shapes[2]: object #3 type 3 \"Test.Shape\" (tag line)  described version=2 "
    "kind=1 at={x=3 y=-3} name=\"box\" visible=true\n"
    "       961    shapes[3]: backref -> #2  Test.Disc\n"
    "      1066    byId[0].value: null\n"
    "      1071    byId[1].value: backref -> #3  Test.Shape\n"
    "      1080    byId[2].value: backref -> #2  Test.Disc\n"
    "      1147    shape: backref -> #2  Test.Disc\n"
    "      1152    bank: object #4 type 4 \"QVN.Bank.TBank\" (tag line)  bank size=3\n"
    "      1176    anything: object #5 type 5 \"QVN.LinkedList.TList\" (tag line)  list count=2\n"
    "      1203      backref -> #4  QVN.Bank.TBank\n"
    "      1208      backref -> #3  Test.Shape\n"
    "      1213  object #6 type 6 \"Test.Project\" (tag line)  described version=1 title=\"Plan "
    "\xC3\xA9t\xC3\xA9\" layers=(2 records)\n"
    "      1332    layers[0]: object #7 type 7 \"Test.Layer\" (tag line)  described version=1 "
    "name=\"Base\" shapes=(3 records)\n"
    "      1414      shapes[0]: object #8 type 3 \"Test.Shape\"  described kind=1 at={x=0.25 "
    "y=-0.25} name=\"box\" visible=true\n"
    "      1433      shapes[1]: object #9 type 3 \"Test.Shape\"  described kind=2 at={x=1.5 "
    "y=-1.5} "
    "name=\"\xE5\x85\xB1\xE6\x9C\x89 \xF0\x9F\x94\xB7\" visible=false\n"
    "      1460      shapes[2]: object #10 type 2 \"Test.Disc\"  described kind=3 at={x=2.5 y=2.5} "
    "name=\"disc\" visible=true radius=2.5\n"
    "      1484    layers[1]: object #11 type 7 \"Test.Layer\"  described "
    "name=\"\xD0\x92\xD0\xB5\xD1\x80\xD1\x85\" "
    "shapes=(3 records)\n"
    "      1501      shapes[0]: backref -> #9  Test.Shape\n"
    "      1506      shapes[1]: object #12 type 3 \"Test.Shape\"  described kind=3 at={x=-2 y=2} "
    "name=\"\" visible=true\n"
    "      1522      shapes[2]: backref -> #10  Test.Disc\n"
    "      1527    selected: backref -> #9  Test.Shape\n"
    "      1532  backref -> #11  Test.Layer\n"
    "      1537  object #13 type 3 \"Test.Shape\"  described kind=1 at={x=0 y=0} name=\"\" "
    "visible=true\n";
const char kEveryKindSummary[] =
    "records          4\n"
    "objects          13\n"
    "  Test.EveryKind         1\n"
    "  Test.Disc              2\n"
    "  Test.Shape             5\n"
    "  QVN.Bank.TBank         1\n"
    "  QVN.LinkedList.TList   1\n"
    "  Test.Project           1\n"
    "  Test.Layer             2\n"
    "bytes            1553\n"
    "deepest nesting  3\n"
    "read budget used 12822 of 1073741824 bytes\n";

// The package's tool, which links none of the program's types, lists a program's described
// records by the descriptions the file carries, as the program's own tool lists them, as text and
// as JSON.
TEST(DumpProgram, ListsDescribedRecordsWithoutTheirProgram) {
  const testing::TempPath file("every_kind.data");
  WriteEveryKind(file.path());
  const DumpRun r = Dump(file.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kEveryKindListing);
  for (const char* mode : {"", "--json "}) {
    const DumpRun own = OwnDump(mode + file.path());
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out, Dump(mode + file.path()).out) << mode;
  }
  // --check reads as a program would: it needs the program's types.
  const DumpRun check = Dump("--check " + file.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("Unrecognized DataType: Test.EveryKind"), std::string::npos)
      << check.err;
}

// --check reads through the library's reader with the program's serializers.
TEST(DumpOwnTool, ChecksItsTypesWithItsReader) {
  const testing::TempPath file("own.data");
  WriteEveryKind(file.path());
  const DumpRun r = OwnDump("--check " + file.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kEveryKindSummary);
}

// The tool's texts name the program; a file its reader refuses gets the reader's words, in the
// listing and in --check alike.
TEST(DumpOwnTool, ItsMessagesNameTheProgram) {
  DumpRun r = OwnDump("");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "usage: own-dump-tool FILE [--json]\n"
            "       own-dump-tool --check [--allow TAG,...] FILE\n");
  r = OwnDump("/nonexistent/file");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "own-dump-tool: /nonexistent/file: cannot open: No such file or directory\n");

  const testing::TempPath file("own-cut.data");
  WriteEveryKind(file.path());
  Bytes cut = testing::ReadFile(file.path());
  cut.resize(cut.size() / 2);  // inside the project's records
  WriteFile(file.path(), cut);
  r = OwnDump(file.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("own-dump-tool: " + file.path() + ": malformed: ", 0), 0u) << r.err;
  r = OwnDump("--check " + file.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("own-dump-tool: " + file.path() + ": ", 0), 0u) << r.err;
}

// The tool stops at a record of a type it does not know that carries no description (a hand-written
// serializer's, or of the described layout of the 1.0 releases, which begins with its version):
// the reader's error at the record's payload, then how a program's own tool lists past it.
TEST(DumpProgram, AnUnknownTypeGivesTheErrorAndTheWayToATool) {
  const testing::TempPath file("unknown.data");
  WriteFile(file.path(), testing::Record("Doc.Shape", {1, 2}));
  for (const char* mode : {"", " --json"}) {
    const DumpRun r = Dump(file.path() + mode);
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err,
              "datastream-dump: " + file.path() +
                  ": malformed: Unrecognized DataType: Doc.Shape (a record without a description "
                  "at offset 12)\n"
                  "datastream-dump: cannot list past a record of a type this tool does not "
                  "know. A program's own dump tool knows its types: its main describes them "
                  "(datastream/described.h) and returns bp::RunDataStreamDump(argc, argv) "
                  "(datastream/dump_tool.h); see docs/datastream.md, \"A dump tool of your "
                  "own\".\n")
        << mode;
  }
}

TEST(DumpProgram, MissingFileAndBadArguments) {
  DumpRun r = Dump("/nonexistent/file");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
  EXPECT_EQ(Dump("").status, 2);
  r = Dump("a b");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "usage: datastream-dump FILE [--json]\n"
            "       datastream-dump --check [--allow TAG,...] FILE\n");
}

}  // namespace
}  // namespace bp
