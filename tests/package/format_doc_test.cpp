// docs/format.md against the library: every ```hex example=NAME block holds exactly the bytes that
// the library writes for the graph NAME below, every ```dump example=NAME block is exactly what
// datastream-dump prints for them, and every ```hex refused=NAME block makes the reader raise the
// text on its `raises:` line (with the read budget the fence gives, if any).
//
// A hex line holds two-digit hex bytes up to its first other word; the rest is a comment.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"
#include "blockpuzzle/platform/raise.h"
#include "examples/custom-serializer/scores.h"
#include "platform/testing/recording_driver.h"
#include "tests/datastream/stream_fixtures.h"
#include "tools/dump_parser.h"

namespace bp {
namespace {

using testing::Bytes;

// ---------------------------------------------------------------------------------------------
// The document's blocks
// ---------------------------------------------------------------------------------------------

struct Block {
  std::string lang;  // "hex" or "dump"
  std::string key;   // "example" or "refused"
  std::string name;
  std::string body;
  int line = 0;                     // of the opening fence
  int64_t budget = -1;              // refused blocks: the reader's read budget, -1 for the default
  std::vector<std::string> accept;  // refused blocks: the tags the reader accepts, empty for all
};

// Reads the document once, counting lines from 1. Outside a block only a fence matters; inside
// one, every line up to the closing fence is body, even if it looks like a fence itself. An
// opening fence that ends in "refused=cut budget=64 accept=A,B" gives name "cut", budget 64 and
// accept {"A", "B"}.
std::vector<Block> BlocksOf(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  const std::regex fence(
      R"(^```(hex|dump) (example|refused)=([a-z0-9-]+)(?: budget=([0-9]+))?(?: accept=([^ ]+))?\s*$)");
  std::vector<Block> blocks;
  std::string line;
  // Points into `blocks`, whose elements may move on push_back. That happens only while no block
  // is open, so the pointer stays valid as long as it is used.
  Block* open = nullptr;
  for (int n = 1; std::getline(in, line); ++n) {
    std::smatch m;
    if (open) {
      if (line == "```") {
        open = nullptr;
      } else {
        // getline strips the newline; putting it back lets a dump body be compared with the tool's
        // output character for character.
        open->body += line + "\n";
      }
    } else if (std::regex_match(line, m, fence)) {
      // The budget group is optional, and stoll would throw on its empty text, so the match is
      // tested first.
      blocks.push_back({m[1], m[2], m[3], "", n, m[4].matched ? std::stoll(m[4]) : -1, {}});
      if (m[5].matched) {
        std::istringstream tags(m[5].str());
        for (std::string t; std::getline(tags, t, ',');) blocks.back().accept.push_back(t);
      }
      open = &blocks.back();
    }
  }
  // Still set here means the document ended inside a block, which would have swallowed all the
  // text after its fence.
  EXPECT_EQ(open, nullptr) << "a block is not closed";
  return blocks;
}

// The casts matter: isxdigit is undefined for negative values, which a plain char holds for
// non-ASCII text where char is signed.
bool IsHexByte(const std::string& word) {
  return word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
         std::isxdigit(static_cast<unsigned char>(word[1]));
}

// Collects the bytes of all lines in order. "07 08 x 09" gives 7 and 8 only, because the first
// word that is not a hex byte ends its line.
Bytes HexOf(const std::string& body, std::string* raises = nullptr) {
  Bytes bytes;
  std::istringstream lines(body);
  std::string line;
  while (std::getline(lines, line)) {
    // Without `raises` such a line falls through and still adds no bytes, since its first word is
    // no hex byte.
    if (raises && line.rfind("raises: ", 0) == 0) {
      *raises = line.substr(8);
      continue;
    }
    std::istringstream words(line);
    std::string word;
    while (words >> word && IsHexByte(word)) {
      bytes.push_back(static_cast<uint8_t>(std::stoi(word, nullptr, 16)));
    }
  }
  return bytes;
}

// Both sides of a comparison go through this layout, so the document may break its lines and
// comment them as it likes. Rows hold 16 bytes: 18 bytes give a row of 16 and a row of 2, each
// ending in a newline, and no bytes give an empty string.
std::string HexText(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
    out += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The graphs of the examples, built with the library
// ---------------------------------------------------------------------------------------------

Ref<TBank> BankOf(std::initializer_list<uint8_t> bytes) {
  auto bank = TBank::Create(static_cast<Int>(bytes.size()));
  Int i = 0;
  for (uint8_t b : bytes) bank->Buf()[i++] = b;
  return bank;
}

// A pixmap whose bytes count up from 1, spare row bytes included.
Ref<TPixmap> CountingPixmap(Int width, Int height, Int format) {
  auto pm = TPixmap::Create(width, height, format, 4);
  for (Int i = 0; i < pm->capacity; ++i) pm->pixels[i] = static_cast<uint8_t>(i + 1);
  return pm;
}

// One driver for the whole test binary, created on the first call and shared by later ones.
testing::TRecordingDriver& Driver() {
  static const Ref<testing::TRecordingDriver> driver = New<testing::TRecordingDriver>();
  return *driver;
}

// Maps the name in a fence to the function that writes that graph; the hex and the dump test both
// look it up here. A new entry also needs its own hex block in the document, or
// EveryHexExampleIsWhatTheLibraryWrites fails.
const std::map<std::string, std::function<void(TDataStream&)>>& Examples() {
  static const std::map<std::string, std::function<void(TDataStream&)>> examples = {
      {"null", [](TDataStream& ds) { ds.WriteObject(nullptr); }},
      {"bank-3",
       [](TDataStream& ds) {
         ds.WriteObject(BankOf({7, 8, 9}));
       }},
      {"bank-twice-null-bank",
       [](TDataStream& ds) {
         auto a = BankOf({7, 8, 9});
         // The same object twice, then null, then a different bank: the graph shows how a repeated
         // object is written beside a new one.
         ds.WriteObject(a);
         ds.WriteObject(a);
         ds.WriteObject(nullptr);
         ds.WriteObject(BankOf({42}));
       }},
      {"list-shared-bank",
       [](TDataStream& ds) {
         auto b = BankOf({5, 6});
         auto list = TList::Create();
         list->AddLast(b);
         list->AddLast(TString::Create(u"not data"));
         list->AddLast(b);
         ds.WriteObject(list);
       }},
      {"self-containing-list",
       [](TDataStream& ds) {
         auto outer = TList::Create();
         auto inner = TList::Create();
         outer->AddLast(inner);
         inner->AddLast(outer);
         ds.WriteObject(outer);
         // Must follow the write, which needs the cycle intact. Left in place, the two lists would
         // hold each other and never be freed.
         inner->Clear();  // break the cycle of counts
       }},
      {"pixmap-3x2", [](TDataStream& ds) { ds.WriteObject(CountingPixmap(3, 2, PF_RGB888)); }},
      {"image-two-slots",
       [](TDataStream& ds) {
         auto image = TImage::Create(2, 1, 2, 0);
         image->mask_r = 0xff;
         image->handle_x = 0.5f;
         image->handle_y = -1.0f;
         image->pixmaps[0] = CountingPixmap(2, 1, PF_A8);
         ds.WriteObject(image);
       }},
      {"graphics-800x600",
       [](TDataStream& ds) {
         ds.WriteObject(New<testing::TRecordingGraphics>(Ref<testing::TRecordingDriver>(&Driver()),
                                                         800, 600, 0, 60, GraphicsBackBuffer));
       }},
      {"score-board",
       [](TDataStream& ds) {
         auto zoe = New<scores::TPlayer>();
         zoe->name = u"Zo\u00eb";
         auto board = New<scores::TBoard>();
         board->title = u"Club";
         board->week = {2027, 1};
         // Both scores refer to the one player object, so the graph has a shared object inside a
         // described type.
         for (const auto& [points, seconds] : {std::pair{700, 95}, std::pair{420, -1}}) {
           auto score = New<scores::TScore>();
           score->player = zoe;
           score->points = points;
           score->seconds = seconds;
           board->scores.push_back(score);
         }
         ds.WriteObject(board);
       }},
      {"raw-values-and-records",
       [](TDataStream& ds) {
         ds.WriteInt(2);
         ds.WriteObject(BankOf({1}));
         ds.WriteFloat(1.0f);
         ds.WriteObject(BankOf({}));
       }},
  };
  return examples;
}

class FormatDoc : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the start-up calls repeat and the document
  // is read again each time.
  void SetUp() override {
    testing::StartDataStreams();
    scores::StartScores();  // the score board of the described example
    Driver();               // the graphics serializer, before any graphics record is written
    blocks = BlocksOf(BP_FORMAT_DOC);
  }
  std::vector<Block> blocks;
};

// Checks both directions: each hex example in the document has a graph, and each graph has exactly
// one hex example.
TEST_F(FormatDoc, EveryHexExampleIsWhatTheLibraryWrites) {
  std::map<std::string, int> seen;
  for (const Block& b : blocks) {
    if (b.lang != "hex" || b.key != "example") continue;
    ++seen[b.name];
    auto it = Examples().find(b.name);
    if (it == Examples().end()) {
      ADD_FAILURE() << "line " << b.line << ": no graph for example " << b.name;
      continue;
    }
    const Bytes written = testing::Written(it->second);
    EXPECT_EQ(HexText(HexOf(b.body)), HexText(written))
        << "line " << b.line << ": example " << b.name << " (expected: the document)";
  }
  for (const auto& [name, write] : Examples()) {
    // operator[] adds a zero for a name the document lacks, so a missing example fails with 0 and
    // a repeated one with 2 or more.
    EXPECT_EQ(seen[name], 1) << "example " << name << " should be in the document once";
  }
}

// Writes the graph's bytes to a temporary file and runs the real tool on it, so the listing
// depends on the library's output and not on the document's hex.
TEST_F(FormatDoc, EveryListingIsWhatTheDumpToolPrints) {
  int listings = 0;
  for (const Block& b : blocks) {
    if (b.lang != "dump") continue;
    ++listings;
    auto it = Examples().find(b.name);
    ASSERT_NE(it, Examples().end()) << "line " << b.line << ": no graph for listing " << b.name;
    testing::TempPath file("format_doc_" + b.name);
    {
      const Bytes bytes = testing::Written(it->second);
      // The stream is a temporary: it is flushed and closed at the end of this statement, before
      // the tool opens the file.
      std::ofstream(file.path(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    FILE* pipe = popen((std::string(BP_DUMP_BINARY) + " " + file.path()).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    // Reads to the end of the output before pclose, so that the tool is not cut off while still
    // writing.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << b.name;
    EXPECT_EQ(b.body, out) << "line " << b.line << ": listing " << b.name
                           << " (expected: the document)";
  }
  // Guards against passing on nothing: if no dump fence matched, the loop would check nothing.
  EXPECT_GT(listings, 0);
}

// Feeds the bytes to the reader and then to the dump tool's walk under the same limits, and
// expects the same text from both.
TEST_F(FormatDoc, EveryRefusedExampleRaisesItsText) {
  int refused = 0;
  for (const Block& b : blocks) {
    if (b.key != "refused") continue;
    ++refused;
    std::string expected;
    const Bytes bytes = HexOf(b.body, &expected);
    ASSERT_FALSE(expected.empty()) << "line " << b.line << ": no raises: line";
    DataStreamLimits limits;
    // A budget of 0 in the fence is applied too; only -1, no budget given, leaves the default.
    if (b.budget >= 0) limits.readBudget = b.budget;
    if (!b.accept.empty()) {
      std::vector<String> tags;
      for (const std::string& t : b.accept) tags.push_back(FromUtf8(t));
      limits = limits.AcceptingOnly(tags);
    }
    auto reader = TDataStream::WithStream(CreateBankStream(testing::BankOf(bytes)), limits);
    // This text stays if the reader reaches the end without raising, so the comparison then fails
    // and says why.
    std::string raised = "(nothing raised)";
    try {
      while (!reader->Eof()) reader->ReadObject();
    } catch (const Raised& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised, expected) << "line " << b.line << ": " << b.name;
    // The dump tool's walk refuses the same bytes in the same words.
    std::string listing, refused = "(nothing raised)";
    dump::TextSink sink(listing);
    try {
      // Takes a new stream over the same bytes, as the reader has already consumed its own.
      dump::WalkRecords(CreateBankStream(testing::BankOf(bytes)), sink, limits);
    } catch (const Raised& e) {
      refused = e.what();
    }
    EXPECT_EQ(refused, expected) << "line " << b.line << ": " << b.name << " (listed)";
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace bp
