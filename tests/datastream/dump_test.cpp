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
#include "tests/datastream/own_types.h"
#include "tests/datastream/sample_streams.h"
#include "tests/datastream/stream_fixtures.h"
#include "tools/dump_parser.h"

namespace bp {
namespace {

using testing::Append;
using testing::AppendInt;
using testing::AppendTag;
using testing::Bytes;

// Walks the bytes into a string through the text sink. No description finder is passed, so the
// parser's default lookup applies, and a DataStreamError from malformed bytes goes straight on to
// the caller.
std::string Text(const Bytes& b) {
  std::string out;
  dump::TextSink sink(out);
  dump::ParseRecords(b.data(), b.size(), sink);
  return out;
}

// The JSON sink needs a Finish call after the walk to complete the outer array, which the text
// sink does not. If the walk throws, Finish is skipped and the caller gets the exception instead
// of a string.
std::string Json(const Bytes& b) {
  std::string out;
  dump::JsonSink sink(out);
  dump::ParseRecords(b.data(), b.size(), sink);
  sink.Finish();
  return out;
}

// Finds a sample stream by name. The samples are built once, after StartDataStreams has run, and
// the returned reference points into that static list, so it stays valid between calls. An unknown
// name throws, which fails the test that asked for it.
const Bytes& Sample(const std::string& name) {
  testing::StartDataStreams();
  static const auto samples = testing::SampleStreams();
  for (const auto& s : samples) {
    if (s.name == name) return s.bytes;
  }
  throw std::runtime_error("no sample " + name);
}

TEST(DumpParser, TextListsEveryRecordWithNestingAndTagsOnFirstUse) {
  // The offsets follow from the record layout: one byte of type id, the tag plus two bytes of line
  // end on first use, then the payload. The list takes 1 + 20 + 2 + 4 = 27 bytes before its first
  // element, and the bank 1 + 14 + 2 + 4 + 1 = 22, which puts the null at 49. A back reference
  // shares the object's number, not its type id.
  EXPECT_EQ(Text(Sample("list_shared_bank")),
            "         0  object #1 type 1 \"QVN.LinkedList.TList\" (tag line)  list count=3\n"
            "        27    object #2 type 2 \"QVN.Bank.TBank\" (tag line)  bank size=1\n"
            "        49    null\n"
            "        50    backref -> #2  QVN.Bank.TBank\n");
  // The inner list reuses type id 1, so it carries no tag line and needs only 1 + 4 bytes, from 32
  // to 37. Both back references name object #1 while its own payload is still being read, hence
  // the cycle wording in place of a type name.
  EXPECT_EQ(Text(Sample("self_containing_list")),
            "         0  object #1 type 1 \"QVN.LinkedList.TList\" (tag line)  list count=2\n"
            "        27    backref -> #1  reads as null: closes a cycle\n"
            "        32    object #2 type 1 \"QVN.LinkedList.TList\"  list count=1\n"
            "        37      backref -> #1  reads as null: closes a cycle\n");
}

TEST(DumpParser, JsonHasTheNamedFieldsAndNestedChildren) {
  // Keys that do not apply to a record stay present as null. The bank at offset 30 still has its
  // type, but its tag is null because the tag line was spent on the record at offset 0.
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
  // Only a fragment is compared here: the image's payload and the start of its first child. The
  // whole listing goes into the failure message, since a failed find says nothing about where the
  // texts differ.
  const std::string image = Json(Sample("image_shared_pixmap"));
  EXPECT_NE(image.find("\"payload\":{\"width\":2,\"height\":2,\"flags\":1,\"mask_r\":0,"
                       "\"mask_g\":0,\"mask_b\":0,\"handle_x\":1.5,\"handle_y\":0,\"count\":3},"
                       "\"children\":[\n{\"offset\":82,\"kind\":\"object\",\"type_id\":3,"
                       "\"type\":\"QVN.Pixmap.TPixmap\",\"tag\":\"QVN.Pixmap.TPixmap\""),
            std::string::npos)
      << image;
}

TEST(DumpParser, GraphicsRecordsAreDescribed) {
  // Type id 1 is new to this stream, so the tag must follow it. The four Ints after the tag are
  // width, height, depth and hertz, in that order.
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
  // The finder ignores the tag and hands out the bank's description, which gives an otherwise
  // unknown tag a payload the parser can walk. The record is 1 + 4 + 2 + 4 = 11 bytes long: the
  // accented letter is one byte in the stream and becomes the two bytes C3 A9 in the UTF-8
  // listing.
  dump::ParseRecords(b.data(), b.size(), sink,
                     [](const String&) { return FindPayloadDescription(kBankTag); });
  EXPECT_EQ(out,
            "         0  object #1 type 1 \"Caf\xC3\xA9\" (tag line)  bank size=0\n"
            "        11  backref -> #1  Caf\xC3\xA9\n");
}

TEST(DumpParser, EveryTruncationOfEverySampleParsesOrFailsInsideTheInput) {
  testing::StartDataStreams();
  for (const auto& s : testing::SampleStreams()) {
    // The bound is inclusive, so the empty input and the complete stream are tried along with each
    // cut between them.
    for (size_t n = 0; n <= s.bytes.size(); ++n) {
      const Bytes cut(s.bytes.begin(), s.bytes.begin() + static_cast<long>(n));
      try {
        // Both outcomes pass, because a cut that falls between two top-level records leaves a
        // shorter but well-formed stream. When the walk throws, the reported offset has to lie
        // within 0 to n, and an exception of another type escapes the handler and fails the test.
        Json(cut);
      } catch (const DataStreamError& e) {
        EXPECT_GE(e.Offset(), 0) << s.name << " cut at " << n;
        EXPECT_LE(e.Offset(), static_cast<int64_t>(n)) << s.name << " cut at " << n;
      }
    }
  }
}

// ---- fields of a program's own types ----

// A description of a payload of every field kind, by hand: the values are fixed, the nested
// records are read from the bytes (a reference, then an Int count and that many records).
void DescribeNode(TDataStream& stream, PayloadSink& sink, const void*) {
  // Fixed values keep the expected text independent of the stream: these calls consume no bytes,
  // so the stream position moves only at the ReadObject and ReadInt calls below.
  sink.IntField("version", 1);
  sink.IntField("kind", -3);
  sink.FloatField("x", 1.5f);
  sink.DoubleField("ratio", 0.1);
  sink.BoolField("visible", true);
  // One label covers the escaping cases: a quote, a backslash, a control character, a letter
  // outside ASCII and a character that takes a surrogate pair in UTF-16.
  sink.TextField("label", u"a\"b\\c\x1b\u00e9\U0001F600");
  // The sink is given a length and no content, so the listings can show only the size, as (5
  // bytes) or {"bytes":5}.
  sink.BytesField("blob", 5);
  // RefField names the record that the next ReadObject reads, so it has to come directly before
  // that call. Here it produces the "owner:" prefix in text and the "field" key in JSON.
  sink.RefField("owner");
  stream.ReadObject();
  sink.IntField("after", 7);  // a field after a nested record still goes on the record's line
  // Ten values are more than the text listing prints: it shows the first eight, 0 to 49, and then
  // "... 2 more". JSON lists all ten. Elements are passed with a null name because the sequence
  // already has one.
  sink.BeginSequence("scores", 10);
  for (int i = 0; i < 10; ++i) sink.IntField(nullptr, i * i);
  sink.EndSequence();
  sink.BeginSequence("names", 2);
  sink.TextField(nullptr, u"x");
  sink.TextField(nullptr, u"y\n");
  sink.EndSequence();
  // The count comes from the stream and is announced before the records are read. Each ReadObject
  // inside the sequence is then labelled with its index, from parts[0] to parts[n-1]. With n of 0
  // the loop reads nothing and the field shows as [].
  const Int n = stream.ReadInt();
  sink.BeginSequence("parts", n);
  for (Int i = 0; i < n; ++i) stream.ReadObject();
  sink.EndSequence();
  sink.BeginSequence("none", 0);
  sink.EndSequence();
}

// The middle member is the word the text listing prints ahead of the fields, as in "described
// version=1". The JSON listing does not show it.
constexpr PayloadDescription kNode = {u"Test.Node", "described", &DescribeNode};

// Falls back to the built-in descriptions, which the walk needs for the bank nested inside a node.
const PayloadDescription* FindWithNode(const String& tag) {
  return tag == kNode.tag ? &kNode : FindBuiltInPayloadDescription(tag);
}

// A node owning a bank, with three parts: null, a back reference to the bank, and a node that
// owns nothing and has no parts (an empty sequence, of records or of values, shows as []).
Bytes NodeBytes() {
  Bytes b = {1};
  AppendTag(b, "Test.Node");
  // Type ids count distinct tags in order of first use: the node took 1, so the bank takes 2 and
  // brings its tag along.
  b.push_back(2);
  AppendTag(b, "QVN.Bank.TBank");
  AppendInt(b, 0);  // the bank's size
  AppendInt(b, 3);  // parts
  b.push_back(0);
  b.push_back(255);
  // The number is an object id and not a type id. The outer node is object 1 and the bank is
  // object 2; nulls and back references take no number.
  AppendInt(b, 2);
  // Type id 1 has been seen already, so no tag follows and the payload starts at once with the
  // owner's null. The node sits at offset 43 and its owner at 44.
  Append(b, {1, 0});  // a node: owner null
  AppendInt(b, 0);    // no parts
  return b;
}

// The fields both nodes have in common, as the text listing prints them. It stops before "parts"
// because the outer node has three and the inner one none, so each expectation adds its own
// ending. Doubles are printed with enough digits to read back exactly, which turns 0.1 into
// 0.10000000000000001.
const char kNodeFields[] =
    "described version=1 kind=-3 x=1.5 ratio=0.10000000000000001 visible=true "
    "label=\"a\\\"b\\\\c\\x1B\xC3\xA9\xF0\x9F\x98\x80\" blob=(5 bytes) after=7 "
    "scores=[0, 1, 4, 9, 16, 25, 36, 49, ... 2 more] names=[\"x\", \"y\\x0A\"]";

TEST(DumpParser, DescribedFieldsListByNameAndNestedRecordsByTheirField) {
  std::string out;
  dump::TextSink sink(out);
  // The two NodeBytes() temporaries are separate but equal, and both live until the full call
  // ends, so the pointer from the first stays valid throughout the walk.
  dump::ParseRecords(NodeBytes().data(), NodeBytes().size(), sink, &FindWithNode);
  // Fields described after the owner still stand on the node's own line, ahead of the owner's
  // line, so the sink has to hold nested lines back until the record's fields are in. The owner
  // starts at 1 + 9 + 2 = 12, and its 21 bytes plus the parts count of 4 lead to 37.
  EXPECT_EQ(out, "         0  object #1 type 1 \"Test.Node\" (tag line)  " +
                     std::string(kNodeFields) +
                     " parts=(3 records) none=[]\n"
                     "        12    owner: object #2 type 2 \"QVN.Bank.TBank\" (tag line)  bank "
                     "size=0\n"
                     "        37    parts[0]: null\n"
                     "        38    parts[1]: backref -> #2  QVN.Bank.TBank\n"
                     "        43    parts[2]: object #3 type 1 \"Test.Node\"  " +
                     kNodeFields +
                     " parts=[] none=[]\n"
                     "        44      owner: null\n");
}

TEST(DumpParser, DescribedFieldsInJson) {
  std::string out;
  dump::JsonSink sink(out);
  dump::ParseRecords(NodeBytes().data(), NodeBytes().size(), sink, &FindWithNode);
  sink.Finish();
  const std::string payload =
      "\"payload\":{\"version\":1,\"kind\":-3,\"x\":1.5,\"ratio\":0.10000000000000001,"
      "\"visible\":true,\"label\":\"a\\\"b\\\\c\\u001b\xC3\xA9\xF0\x9F\x98\x80\","
      "\"blob\":{\"bytes\":5},\"after\":7,\"scores\":[0,1,4,9,16,25,36,49,64,81],"
      "\"names\":[\"x\",\"y\\u000a\"],";
  // A sequence of records appears in the payload only as a count, {"records":3}. The records
  // themselves are in "children", tied back to the payload by "field" names such as parts[1].
  EXPECT_EQ(out,
            "[\n{\"offset\":0,\"kind\":\"object\",\"type_id\":1,\"type\":\"Test.Node\","
            "\"tag\":\"Test.Node\",\"object_id\":1,\"ref\":null," +
                payload +
                "\"parts\":{\"records\":3},\"none\":[]},\"children\":[\n"
                "{\"offset\":12,\"field\":\"owner\",\"kind\":\"object\",\"type_id\":2,"
                "\"type\":\"QVN.Bank.TBank\",\"tag\":\"QVN.Bank.TBank\",\"object_id\":2,"
                "\"ref\":null,\"payload\":{\"size\":0},\"children\":[]},\n"
                "{\"offset\":37,\"field\":\"parts[0]\",\"kind\":\"null\",\"type_id\":null,"
                "\"type\":null,\"tag\":null,\"object_id\":null,\"ref\":null,\"payload\":null,"
                "\"children\":[]},\n"
                "{\"offset\":38,\"field\":\"parts[1]\",\"kind\":\"backref\",\"type_id\":null,"
                "\"type\":null,\"tag\":null,\"object_id\":null,\"ref\":2,\"payload\":null,"
                "\"children\":[]},\n"
                "{\"offset\":43,\"field\":\"parts[2]\",\"kind\":\"object\",\"type_id\":1,"
                "\"type\":\"Test.Node\",\"tag\":null,\"object_id\":3,\"ref\":null," +
                payload +
                "\"parts\":[],\"none\":[]},\"children\":[\n"
                "{\"offset\":44,\"field\":\"owner\",\"kind\":\"null\",\"type_id\":null,"
                "\"type\":null,\"tag\":null,\"object_id\":null,\"ref\":null,\"payload\":null,"
                "\"children\":[]}]}]}\n]\n");
}

// A fault inside a described payload: what came before it is listed (the record's line with the
// fields read so far, where records nested in it are out), then the walk's error.
TEST(DumpParser, AFaultInsideADescribedPayloadListsWhatCameBefore) {
  const Bytes whole = NodeBytes();
  // Bytes 0 to 43 remain. The last of them is the type id of parts[2], so that node is begun and
  // the read of its owner at offset 44 runs out of input.
  const Bytes cut(whole.begin(), whole.begin() + 44);  // inside the third part's payload
  std::string out;
  dump::TextSink sink(out);
  // The sink is still alive when the text is compared, so the held-back lines must have reached
  // the string by the time the exception leaves ParseRecords, and not in the sink's destructor.
  EXPECT_THROW(dump::ParseRecords(cut.data(), cut.size(), sink, &FindWithNode), DataStreamError);
  // The outer line has no "parts=" because its sequence never ended. The third part has no line at
  // all: none of its nested records had been read when the input stopped.
  EXPECT_EQ(out, "         0  object #1 type 1 \"Test.Node\" (tag line)  " +
                     std::string(kNodeFields) +
                     "\n"
                     "        12    owner: object #2 type 2 \"QVN.Bank.TBank\" (tag line)  bank "
                     "size=0\n"
                     "        37    parts[0]: null\n"
                     "        38    parts[1]: backref -> #2  QVN.Bank.TBank\n");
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
  // The "after" field comes behind all the items, so putting it on the record's first line would
  // mean holding back a line for each of them.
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
  // Each zero byte is one Null record. The header takes 1 + 9 + 2 + 4 = 16 bytes, so items[i] lies
  // at offset 16 + i and the last one at 100015.
  b.resize(b.size() + kItems, 0);
  const dump::FindDescription find = [](const String&) { return &kMany; };
  std::string text;
  dump::TextSink textSink(text);
  dump::ParseRecords(b.data(), b.size(), textSink, find);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "         0  object #1 type 1 \"Test.Many\" (tag line)  described\n");
  // The late fields go on a line that repeats the record's offset and object number, marked as
  // continued, so a reader can match it with the line far above.
  EXPECT_NE(text.find("    100015    items[99999]: null\n"
                      "         0  object #1 (continued)  items=(100000 records) after=1\n"),
            std::string::npos);
  // One line per item, plus the record's first line and its continued line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kItems + 2);

  std::string json;
  dump::JsonSink jsonSink(json);
  dump::ParseRecords(b.data(), b.size(), jsonSink, find);
  jsonSink.Finish();
  // The payload object is already closed as {} when the children start. The fields that come later
  // are put under "payload_rest", after the children array, which keeps the output valid JSON
  // without rewriting what has gone out.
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
  // The exit code, or 128 plus the signal number when the shell itself was killed by a signal.
  int status;
  std::string out, err;
};

// Runs the program with `args` under `sh`, after the shell commands `setup`.
void WriteFile(const std::string& path, const Bytes& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before a program is started on it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Runs a binary through the shell and collects its exit status, standard output and standard
// error. `setup` is pasted directly in front of the binary's name, so it has to end with its own
// separator, as "ulimit -s 512; " does.
DumpRun Dump(const std::string& args, const std::string& setup = "",
             const char* binary = BP_DUMP_BINARY) {
  const std::string out = testing::TempPath("dump.out").path() + "x";
  const std::string err = out + ".err";
  // The parentheses make a subshell, which confines a ulimit in `setup` to this one run. The
  // redirections apply to the whole group, so a redirection inside `args` takes precedence for the
  // program itself.
  const std::string cmd = "(" + setup + binary + " " + args + ") >" + out + " 2>" + err;
  const int raw = std::system(cmd.c_str());
  DumpRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), "", ""};
  // Reads a captured file and deletes it, so repeated runs leave nothing behind.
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
      // Tests for the prefix: rfind with position 0 can match only at the start of the name. The
      // prefix decides which outcome is expected from the file.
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
  // ulimit -v counts in KiB, so the address space is held to 256 MiB, less than the listing would
  // need if it were kept whole. The inner redirection discards the output, which leaves r.out
  // empty and spares the test from loading it.
  const DumpRun r = Dump("--json " + file.path() + " >/dev/null", "ulimit -v 262144; ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
#endif
}

// ---- a program's own tool ----

DumpRun OwnDump(const std::string& args) { return Dump(args, "", BP_OWN_DUMP_BINARY); }

// A record of every field kind, its part shared with its sequence of parts (a back reference
// there), written by the library's writer into `path`.
void WriteOwnRecord(const std::string& path) {
  // The writer needs the serializers of these types in place before the first WriteObject.
  testing::StartOwnTypes();
  auto part = New<testing::OwnPart>();
  part->n = 7;
  auto other = New<testing::OwnPart>();
  other->n = 8;
  auto r = New<testing::OwnRecord>();
  r->count = -3;
  r->scale = 0.5f;
  r->ratio = 1.0 / 3;
  r->on = true;
  r->label = u"tab\t\"q\" caf\u00e9";
  r->blob = {1, 2, 3};
  r->bank = TBank::Create(2);
  // The same object goes into `part` here and into `parts` below, so the second occurrence is
  // written as a back reference to #3.
  r->part = part;
  r->ints = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  r->floats = {1.5f};
  r->doubles = {0.1, -2};
  r->names = {u"a", u"b\x1b"};
  r->parts = {part, nullptr, other};
  r->last = 9;
  Ref<TStream> out = OpenStreamUrl(u"data::" + FromUtf8(path), 0, 1);
  // A failed assertion returns from this helper only; the calling test carries on.
  ASSERT_TRUE(out);
  out->WriteObject(r);
  out->WriteObject(other);  // at the top level again: a back reference
  // Closes the file before the callers hand its path to another process.
  out->Close();
}

TEST(DumpOwnTool, ListsItsTypesFieldByField) {
  const testing::TempPath file("own.data");
  WriteOwnRecord(file.path());
  DumpRun r = OwnDump(file.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The version on each type's first record; a field after nested records on its record's line.
  EXPECT_EQ(
      r.out,
      "         0  object #1 type 1 \"Own.Record\" (tag line)  described version=2 count=-3 "
      "scale=0.5 ratio=0.33333333333333331 on=true label=\"tab\\x09\\\"q\\\" caf\xC3\xA9\" "
      "blob=(3 bytes) ints=[1, 2, 3, 4, 5, 6, 7, 8, ... 2 more] floats=[1.5] "
      "doubles=[0.10000000000000001, -2] names=[\"a\", \"b\\x1B\"] parts=(3 records) last=9\n"
      "       270    bank: object #2 type 2 \"QVN.Bank.TBank\" (tag line)  bank size=2\n"
      "       293    part: object #3 type 3 \"Own.Part\" (tag line)  described version=1 n=7\n"
      "       426    parts[0]: backref -> #3  Own.Part\n"
      "       431    parts[1]: null\n"
      "       432    parts[2]: object #4 type 3 \"Own.Part\"  described n=8\n"
      "       441  backref -> #4  Own.Part\n");

  r = OwnDump("--json " + file.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      "[\n{\"offset\":0,\"kind\":\"object\",\"type_id\":1,\"type\":\"Own.Record\","
      "\"tag\":\"Own.Record\",\"object_id\":1,\"ref\":null,\"payload\":{\"version\":2,"
      "\"count\":-3,\"scale\":0.5,\"ratio\":0.33333333333333331,\"on\":true,"
      "\"label\":\"tab\\u0009\\\"q\\\" caf\xC3\xA9\",\"blob\":{\"bytes\":3},"
      "\"ints\":[1,2,3,4,5,6,7,8,9,10],\"floats\":[1.5],\"doubles\":[0.10000000000000001,-2],"
      "\"names\":[\"a\",\"b\\u001b\"],\"parts\":{\"records\":3},\"last\":9},\"children\":[\n"
      "{\"offset\":270,\"field\":\"bank\",\"kind\":\"object\",\"type_id\":2,"
      "\"type\":\"QVN.Bank.TBank\",\"tag\":\"QVN.Bank.TBank\",\"object_id\":2,\"ref\":null,"
      "\"payload\":{\"size\":2},\"children\":[]},\n"
      "{\"offset\":293,\"field\":\"part\",\"kind\":\"object\",\"type_id\":3,\"type\":\"Own.Part\","
      "\"tag\":\"Own.Part\",\"object_id\":3,\"ref\":null,\"payload\":{\"version\":1,\"n\":7},"
      "\"children\":[]},\n"
      "{\"offset\":426,\"field\":\"parts[0]\",\"kind\":\"backref\",\"type_id\":null,"
      "\"type\":null,\"tag\":null,\"object_id\":null,\"ref\":3,\"payload\":null,"
      "\"children\":[]},\n"
      "{\"offset\":431,\"field\":\"parts[1]\",\"kind\":\"null\",\"type_id\":null,\"type\":null,"
      "\"tag\":null,\"object_id\":null,\"ref\":null,\"payload\":null,\"children\":[]},\n"
      "{\"offset\":432,\"field\":\"parts[2]\",\"kind\":\"object\",\"type_id\":3,"
      "\"type\":\"Own.Part\",\"tag\":null,\"object_id\":4,\"ref\":null,\"payload\":{\"n\":8},"
      "\"children\":[]}]},\n"
      "{\"offset\":441,\"kind\":\"backref\",\"type_id\":null,\"type\":null,\"tag\":null,"
      "\"object_id\":null,\"ref\":4,\"payload\":null,\"children\":[]}\n]\n");

  // --check reads through the library's reader with the program's serializers.
  r = OwnDump("--check " + file.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "records          2\n"
            "objects          4\n"
            "  Own.Record             1\n"
            "  QVN.Bank.TBank         1\n"
            "  Own.Part               2\n"
            "bytes            446\n"
            "deepest nesting  2\n"
            "read budget used 3457 of 1073741824 bytes\n");
}

// The package's tool, which links none of the program's types, lists the program's file by the
// descriptions the file carries, as the program's own tool lists it, as text and as JSON; --check,
// which reads as a program would, still needs the program's types.
TEST(DumpProgram, ListsTheDescribedTypesOfAProgramItNeverLinked) {
  const testing::TempPath file("foreign.data");
  WriteOwnRecord(file.path());
  for (const char* mode : {"", " --json"}) {
    const DumpRun own = OwnDump(file.path() + mode);
    ASSERT_EQ(own.status, 0) << mode << ": " << own.err;
    const DumpRun r = Dump(file.path() + mode);
    EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
    EXPECT_EQ(r.err, "") << mode;
    EXPECT_EQ(r.out, own.out) << mode;
  }
  const DumpRun check = Dump("--check " + file.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("Unrecognized DataType: Own.Record"), std::string::npos) << check.err;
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
  WriteOwnRecord(file.path());
  Bytes cut = testing::ReadFile(file.path());
  cut.resize(100);  // inside the record's sequences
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
  // Two file names are refused like none at all, with the usage text and status 2.
  r = Dump("a b");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "usage: datastream-dump FILE [--json]\n"
            "       datastream-dump --check [--allow TAG,...] FILE\n");
}

}  // namespace
}  // namespace bp
