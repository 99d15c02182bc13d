// custom-serializer-saves [DIR]: what a program adds around the data streams for the score board
// of scores.h. A replay, whose payload's layout depends on a value, has a serializer written by
// hand, with the checks a description makes. The board and its replay are kept in a save file of
// the program's own (a magic text, a format number, the data stream's length and a CRC-32),
// saved and loaded whole (bp::SaveFile, bp::LoadFile: the old save survives a failed save, and
// only a regular file loads), and read back as a file from elsewhere is read: with a type filter
// and a read budget of its own. It reads a save of version 1 of the program, and shows what
// damaged and hostile files give. With DIR it leaves its files there (README.md); without, it
// works in a temporary folder that it removes. Exit status 0 when everything came back and every
// bad file was refused as expected, 1 with the reason on standard error otherwise.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/raise.h"
#include "blockpuzzle/platform/save_file.h"
#include "blockpuzzle/platform/stream.h"
#include "scores.h"

namespace {

namespace fs = std::filesystem;
using bp::Int;
using bp::ObjectRef;
using bp::Ref;
using bp::String;
using Kind = bp::DataStreamError::Kind;
using Bytes = std::vector<uint8_t>;
using scores::TBoard;
using scores::TPlayer;
using scores::TScore;

// A failed check of this program: the reason, for standard error.
struct CheckFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Check(bool ok, const std::string& what) {
  if (!ok) throw CheckFailed("check failed: " + what);
}

// ---------------------------------------------------------------------------------------------
// The replay: a payload that a description cannot say
// ---------------------------------------------------------------------------------------------

// The cells a game clicked, in order. A cell is one byte on a board of up to 256 cells and two
// on a larger one: the payload's layout depends on the board's size, which a description cannot
// say, so the replay has a serializer written by hand, with the checks a description would make.
class TReplay final : public bp::TData {
 public:
  static constexpr char16_t kTag[] = u"Example.Scores.Replay";
  static constexpr Int kMaxSide = 256;

  Ref<bp::TDataType> DataType() const override { return Serializer(); }
  // The one serializer of replays, made by StartReplays.
  static Ref<bp::TDataType>& Serializer() {
    static Ref<bp::TDataType> type;
    return type;
  }

  Int width = 0, height = 0;  // the board's cells, 1 to kMaxSide each
  std::vector<Int> cells;     // y * width + x of each click
};

// Payload: version Int (1), width Int, height Int, count Int, then count cells, each 1 byte when
// width x height <= 256 and 2 bytes (little-endian) otherwise.
class TReplayDataType final : public bp::TDataType {
 public:
  static constexpr Int kVersion = 1;

  String Tag() const override { return TReplay::kTag; }

  // What the reader would refuse, refused before the record's first byte.
  void CheckWritable(const ObjectRef& object) const override {
    const auto* replay = dynamic_cast<const TReplay*>(object.get());
    if (!replay) Refuse(u"The replay serializer cannot write " + object->ToString());
    if (!SideFits(replay->width) || !SideFits(replay->height)) {
      Refuse(String(u"Replay of ") + replay->width + u" x " + replay->height +
             u" cells is outside 1 to 256 a side");
    }
    if (replay->cells.size() > static_cast<size_t>(INT32_MAX)) Refuse(u"Replay too long");
    for (size_t i = 0; i < replay->cells.size(); ++i) {
      const Int cell = replay->cells[i];
      if (cell < 0 || cell >= replay->width * replay->height) {
        Refuse(String(u"Replay cell ") + static_cast<Int>(i + 1) + u" " + cell +
               u" lies outside the board of " + replay->width + u" x " + replay->height);
      }
    }
  }

  Int WriteObject(const ObjectRef& object, bp::TStream& stream) override {
    bp::TDataStream& ds = bp::DataStreamToWrite(stream);
    CheckWritable(object);
    const auto& replay = static_cast<const TReplay&>(*object);
    const Int count = static_cast<Int>(replay.cells.size());
    const int cellBytes = CellBytes(replay.width, replay.height);
    // The writer counts what the reader will charge, so that what is written reads back.
    ds.ChargeRead(Memory(count, cellBytes),
                  [&] { return ds.ValueBack(0, String(u"Replay count ") + count); });
    ds.WriteInt(kVersion);
    ds.WriteInt(replay.width);
    ds.WriteInt(replay.height);
    ds.WriteInt(count);
    Bytes raw(static_cast<size_t>(count) * static_cast<size_t>(cellBytes));
    for (size_t i = 0; i < replay.cells.size(); ++i) {
      for (int b = 0; b < cellBytes; ++b) {
        raw[i * cellBytes + b] = static_cast<uint8_t>(replay.cells[i] >> (8 * b));
      }
    }
    ds.WriteBytes(raw.data(), static_cast<int64_t>(raw.size()));
    return 0;
  }

  // Every number is checked before it is used, and the memory of the cells is claimed (the
  // read budget, the bytes the stream holds) before anything is allocated.
  ObjectRef ReadObject(bp::TStream& stream) override {
    bp::TDataStream& ds = bp::DataStreamOf(stream);
    const Int version = ds.ReadInt(u"Replay version");
    if (version > kVersion) {
      throw bp::PayloadError(ds.ValueBack(4, String(u"Replay version ") + version),
                             u"is newer than the 1 this program reads", Kind::kNewerVersion,
                             TReplay::kTag);
    }
    if (version < 1) {
      ds.RaiseBadValue(ds.ValueBack(4, String(u"Replay version ") + version), u"is not a version");
    }
    auto replay = bp::New<TReplay>();
    replay->width = ReadSide(ds, u"Replay width");
    replay->height = ReadSide(ds, u"Replay height");
    const Int count = ds.ReadSize(u"Replay count");
    const int cellBytes = CellBytes(replay->width, replay->height);
    const int64_t bytes = int64_t{count} * cellBytes;
    auto subject = [&] { return ds.ValueBack(4, String(u"Replay count ") + count); };
    auto countBack = [&](int64_t got) {
      return ds.ValueBack(4 + got, String(u"Replay count ") + count);
    };
    Bytes raw;
    if (count > 0 && ds.ClaimBlock(bytes, Memory(count, cellBytes), subject)) {
      raw.resize(static_cast<size_t>(bytes));
      ds.ReadBlock(raw.data(), bytes, countBack);
    } else if (count > 0) {
      raw = ds.ReadGrowingBlock(bytes, countBack);  // a pipe: memory grows as the bytes come
    }
    const Int cellCount = replay->width * replay->height;
    replay->cells.resize(static_cast<size_t>(count));
    for (Int i = 0; i < count; ++i) {
      Int cell = 0;
      for (int b = 0; b < cellBytes; ++b) {
        cell |= Int{raw[static_cast<size_t>(i) * cellBytes + b]} << (8 * b);
      }
      if (cell >= cellCount) {
        ds.RaiseBadValue(
            ds.ValueBack(bytes - int64_t{i} * cellBytes,
                         String(u"Replay cell ") + (i + 1) + u" " + cell),
            String(u"lies outside the board of ") + replay->width + u" x " + replay->height);
      }
      replay->cells[static_cast<size_t>(i)] = cell;
    }
    return replay;
  }

 private:
  static bool SideFits(Int side) { return side >= 1 && side <= TReplay::kMaxSide; }
  static int CellBytes(Int width, Int height) { return width * height <= 256 ? 1 : 2; }
  // What reading builds: the bytes read and the cells.
  static int64_t Memory(Int count, int cellBytes) {
    return int64_t{count} * (cellBytes + static_cast<int64_t>(sizeof(Int)));
  }
  static Int ReadSide(bp::TDataStream& ds, const char16_t* what) {
    const Int side = ds.ReadInt(what);
    if (!SideFits(side)) {
      ds.RaiseBadValue(ds.ValueBack(4, String(what) + u" " + side), u"is outside 1 to 256");
    }
    return side;
  }
  [[noreturn]] static void Refuse(const String& text) {
    throw bp::DataStreamError(text, Kind::kNotWritable, -1, TReplay::kTag);
  }
};

// Constructing the serializer puts it on the serializer chain for good: once, after the data
// streams have started.
void StartReplays() {
  if (!TReplay::Serializer()) TReplay::Serializer() = bp::New<TReplayDataType>();
}

// ---------------------------------------------------------------------------------------------
// The save file: what the data stream format does not give
// ---------------------------------------------------------------------------------------------
//
// A data stream has no magic number, no format number of its own, no length and no checksum: a
// file cut at a record boundary reads as a shorter file, and a changed byte inside a value reads
// as another value. The save file puts these before the data stream, little-endian:
//   8 bytes  "BPSCORES"
//   Int      the save format, 1
//   Int      the data stream's length in bytes
//   Int      CRC-32 (the ISO-HDLC one of zip and PNG) of those bytes
// and loading checks all four before a data stream reads any record.

constexpr char kSaveMagic[8] = {'B', 'P', 'S', 'C', 'O', 'R', 'E', 'S'};
constexpr uint32_t kSaveFormat = 1;
constexpr size_t kSaveHeader = 20;
constexpr uint32_t kMaxSaveBytes = 16u << 20;  // a board of 100 scores takes a few KiB

struct SaveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t U32At(const Bytes& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{in[at + i]} << (8 * i);
  return v;
}

Bytes BytesOf(const bp::TBank& bank) { return Bytes(bank.Buf(), bank.Buf() + bank.Size()); }

// `object` alone as a bare data stream.
Bytes Written(const ObjectRef& object) {
  auto bytes = bp::TBank::Create(0);
  bp::TDataStream::WithStream(bp::CreateBankStream(bytes))->WriteObject(object);
  return BytesOf(*bytes);
}

Ref<bp::TBank> BankOf(const Bytes& bytes) {
  auto bank = bp::TBank::Create(static_cast<Int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(bank->Buf(), bytes.data(), bytes.size());
  return bank;
}

// The save file around the bytes of a data stream.
Bytes Sealed(const Bytes& stream) {
  Bytes file(kSaveMagic, kSaveMagic + sizeof kSaveMagic);
  PutU32(file, kSaveFormat);
  PutU32(file, static_cast<uint32_t>(stream.size()));
  PutU32(file, Crc32(stream.data(), stream.size()));
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

// The data stream of a save file, once the file has proved whole; raises SaveError otherwise.
Ref<bp::TBank> Unsealed(const Bytes& file) {
  if (file.size() < kSaveHeader || std::memcmp(file.data(), kSaveMagic, sizeof kSaveMagic) != 0) {
    throw SaveError("not a score board save (no BPSCORES at its start)");
  }
  const uint32_t format = U32At(file, 8);
  if (format != kSaveFormat) {
    throw SaveError("a save of format " + std::to_string(format) + "; this program reads format " +
                    std::to_string(kSaveFormat));
  }
  const uint32_t length = U32At(file, 12);
  if (length != file.size() - kSaveHeader) {
    throw SaveError("the save says " + std::to_string(length) + " bytes of data, but holds " +
                    std::to_string(file.size() - kSaveHeader) + ": cut short or extended");
  }
  if (Crc32(file.data() + kSaveHeader, length) != U32At(file, 16)) {
    throw SaveError("the save's checksum does not match: the file is damaged");
  }
  return BankOf(Bytes(file.begin() + kSaveHeader, file.end()));
}

// A save replaces the file only once the whole new one is on the disk (bp::SaveFile: a temporary
// beside it, created exclusively, flushed, renamed over it), so a failed or killed save leaves
// the last good one; what failed comes with the system's reason (bp::FileError).
void WriteFile(const fs::path& path, const Bytes& bytes) {
  bp::SaveFile(bp::FromUtf8(path.string()), bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A regular file only (a folder, a FIFO or a device is refused with its reason, never waited on),
// and none larger than any save.
Bytes ReadFile(const fs::path& path) {
  return BytesOf(*bp::LoadFile(bp::FromUtf8(path.string()), kSaveHeader + kMaxSaveBytes));
}

// ---------------------------------------------------------------------------------------------
// Reading a file from elsewhere
// ---------------------------------------------------------------------------------------------

// A save may come from another player: it is read accepting only the board's own types (a
// graphics record would open a window, a list of millions of Nulls would build memory for each),
// within a read budget that holds the largest board with room to spare. The saves are written
// with the same limits, so the writer refuses what this reader would.
bp::DataStreamLimits SaveLimits() {
  bp::DataStreamLimits limits = bp::DataStreamLimits::Defaults().AcceptingOnly(
      {TBoard::kTag, TScore::kTag, TPlayer::kTag, scores::TTeam::kTag, TReplay::kTag});
  limits.readBudget = 1 << 20;
  return limits;
}

// A save: the board, then the replay of the week's best game if there is one (version 1 of the
// program had no replays).
struct Save {
  Ref<TBoard> board;
  Ref<TReplay> replay;  // may be Null
};

Bytes SaveStream(const Save& save) {
  auto bytes = bp::TBank::Create(0);
  auto ds = bp::TDataStream::WithStream(bp::CreateBankStream(bytes), SaveLimits());
  ds->WriteObject(save.board);
  if (save.replay) ds->WriteObject(save.replay);
  return BytesOf(*bytes);
}

// The records of a save's data stream: a board, perhaps a replay, and nothing after them.
Save ReadSave(const Ref<bp::TBank>& stream) {
  auto ds = bp::TDataStream::WithStream(bp::CreateBankStream(stream), SaveLimits());
  Save save;
  save.board = ds->ReadObject().As<TBoard>();
  if (!save.board) throw SaveError("the save holds no board");
  ObjectRef next;
  if (ds->ReadObjectOrEnd(next)) {
    save.replay = next.As<TReplay>();
    if (!save.replay || ds->ReadObjectOrEnd(next)) {
      throw SaveError("the save holds more than a board and a replay");
    }
  }
  return save;
}

Save Load(const fs::path& path) { return ReadSave(Unsealed(ReadFile(path))); }

// ---------------------------------------------------------------------------------------------
// The board
// ---------------------------------------------------------------------------------------------

Ref<TPlayer> NewPlayer(const char* utf8) {
  auto player = bp::New<TPlayer>();
  player->name = bp::FromUtf8(utf8);
  return player;
}

Ref<TScore> NewScore(Ref<TPlayer> player, Int points, Int seconds) {
  auto score = bp::New<TScore>();
  score->player = std::move(player);
  score->points = points;
  score->seconds = seconds;
  return score;
}

// Ада holds two scores: one player object in two places.
Save ThisWeek() {
  auto ada = NewPlayer("\xD0\x90\xD0\xB4\xD0\xB0");
  Save save;
  save.board = bp::New<TBoard>();
  save.board->title = u"Club";
  save.board->week = {2027, 1};
  save.board->scores = {NewScore(ada, 1200, 95), NewScore(NewPlayer("Zo\xC3\xAB"), 900, -1),
                        NewScore(ada, 800, 61)};
  save.replay = bp::New<TReplay>();
  save.replay->width = save.replay->height = 12;
  save.replay->cells = {0, 13, 14, 143, 77};
  return save;
}

void CheckThisWeek(const Save& save, const char* from) {
  const std::string in = std::string(" (") + from + ")";
  const TBoard& b = *save.board;
  Check(b.title == u"Club" && b.week.year == 2027 && b.scores.size() == 3, "the board" + in);
  Check(b.scores[0]->player->name == u"\u0410\u0434\u0430" && b.scores[0]->seconds == 95 &&
            b.scores[1]->seconds == -1,
        "Ada's 1200 in 95 s, Zoe's not timed" + in);
  Check(b.scores[0]->player == b.scores[2]->player, "Ada is one player in two scores" + in);
  Check(save.replay && save.replay->width == 12 &&
            save.replay->cells == std::vector<Int>{0, 13, 14, 143, 77},
        "the replay" + in);
}

// The data stream of a save of version 1 of the program: a board whose scores have no
// `seconds`, and no replay. Zoë holds two scores.
// clang-format off
const Bytes kBoardOfVersion1 = {
    0x01,                                             // 0: object #1, type id 1, tag line:
    'E', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'S', 'c', //    "Example.Scores.Board"
    'o', 'r', 'e', 's', '.', 'B', 'o', 'a', 'r', 'd', 13, 10,
    1, 0, 0, 0,                                       // 23: board version 1
    4, 0, 0, 0, 'C', 'l', 'u', 'b',                   // 27: title "Club"
    3, 0, 0, 0,                                       // 35: scores count 3
    0x02,                                             // 39: score #2, type id 2, tag line:
    'E', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'S', 'c', //    "Example.Scores.Score"
    'o', 'r', 'e', 's', '.', 'S', 'c', 'o', 'r', 'e', 13, 10,
    1, 0, 0, 0,                                       // 62: score version 1
    0x03,                                             // 66: player #3, type id 3, tag line:
    'E', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'S', 'c', //    "Example.Scores.Player"
    'o', 'r', 'e', 's', '.', 'P', 'l', 'a', 'y', 'e', 'r', 13, 10,
    1, 0, 0, 0,                                       // 90: player version 1
    4, 0, 0, 0, 'Z', 'o', 0xC3, 0xAB,                 // 94: name "Zoë" (4 bytes of UTF-8)
    0xBC, 0x02, 0, 0,                                 // 102: points 700
    0x02,                                             // 106: score #4
    0x03, 3, 0, 0, 0, 'A', 'd', 'a',                  // 107: player #5, "Ada"
    0x8A, 0x02, 0, 0,                                 // 115: points 650
    0x02,                                             // 119: score #6
    0xFF, 3, 0, 0, 0,                                 // 120: back reference to #3, Zoë
    0xA4, 0x01, 0, 0,                                 // 125: points 420
};
// clang-format on

void CheckVersion1(const Ref<TBoard>& board) {
  Check(board && board->title == u"Club" && board->scores.size() == 3,
        "the version 1 board holds three scores");
  const auto& s = board->scores;
  Check(s[0]->player->name == u"Zo\u00eb" && s[0]->points == 700 && s[1]->points == 650 &&
            s[2]->points == 420,
        "the version 1 scores");
  Check(s[0]->seconds == -1 && s[1]->seconds == -1 && s[2]->seconds == -1,
        "scores of version 1 read as not timed");
  Check(s[0]->player == s[2]->player, "Zoe is one player in the version 1 board too");
}

// ---------------------------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------------------------

struct Refused {
  const char* what;
  Bytes bytes;
  Kind kind;
  int64_t offset;
};

// Reads `bytes` as a save's data stream is read and returns the refusal; fails when none comes.
bp::DataStreamError RefusalOf(const Refused& c) {
  try {
    ReadSave(BankOf(c.bytes));
  } catch (const bp::DataStreamError& e) {
    return e;
  } catch (const SaveError&) {
  }
  throw CheckFailed(std::string("check failed: ") + c.what + " was read without a refusal");
}

Bytes Patched(Bytes bytes, size_t at, std::initializer_list<uint8_t> with) {
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// The first record of a replay of a 12 x 12 board whose count is `count`, and `cells` bytes of
// the cell `cell`.
Bytes ReplayClaiming(Int count, size_t cells, uint8_t cell = 0) {
  Bytes b = {0x01};
  for (char c : std::string("Example.Scores.Replay\r\n")) b.push_back(static_cast<uint8_t>(c));
  for (Int v : {Int{1}, Int{12}, Int{12}, count}) PutU32(b, static_cast<uint32_t>(v));
  b.insert(b.end(), cells, cell);
  return b;
}

int Run(const fs::path& dir) {
  scores::StartScores();
  StartReplays();
  const char check[] = "123456789";
  Check(Crc32(reinterpret_cast<const uint8_t*>(check), 9) == 0xCBF43926u, "CRC-32 of 123456789");

  // This week's board, saved and loaded as a file from elsewhere.
  const Save week = ThisWeek();
  const Bytes stream = SaveStream(week);
  WriteFile(dir / "scores.save", Sealed(stream));
  CheckThisWeek(Load(dir / "scores.save"), "scores.save");
  std::printf("saved %s: a board of %zu scores and a replay in %zu bytes of data stream\n",
              (dir / "scores.save").string().c_str(), week.board->scores.size(), stream.size());

  // The replay's two layouts: a cell is one byte on a board of 256 cells, two on one of 400.
  const struct {
    Int width, height;
    std::vector<Int> cells;
    size_t payload;  // bytes: four Ints and the cells
  } replays[] = {{16, 16, {0, 255}, 16 + 2}, {20, 20, {0, 255, 256, 399}, 16 + 8}, {1, 1, {}, 16}};
  for (const auto& c : replays) {
    auto replay = bp::New<TReplay>();
    replay->width = c.width;
    replay->height = c.height;
    replay->cells = c.cells;
    auto bytes = bp::TBank::Create(0);
    bp::TDataStream::WithStream(bp::CreateBankStream(bytes))->WriteObject(replay);
    const auto back =
        bp::TDataStream::WithStream(bp::CreateBankStream(bytes))->ReadObject().As<TReplay>();
    const std::string board = std::to_string(c.width) + " x " + std::to_string(c.height);
    Check(static_cast<size_t>(bytes->Size()) == 24 + c.payload,
          "a replay of " + board + " takes " + std::to_string(c.payload) + " bytes of payload");
    Check(back && back->width == c.width && back->height == c.height && back->cells == c.cells,
          "a replay of " + board + " comes back");
  }

  // The writer refuses what the reader would, before the record's first byte: here a replay's
  // cell off its board.
  {
    auto offBoard = bp::New<TReplay>();
    offBoard->width = offBoard->height = 12;
    offBoard->cells = {3, 144};
    auto bytes = bp::TBank::Create(0);
    auto ds = bp::TDataStream::WithStream(bp::CreateBankStream(bytes), SaveLimits());
    try {
      ds->WriteObject(offBoard);
      Check(false, "a replay with a cell off the board is refused");
    } catch (const bp::DataStreamError& e) {
      Check(e.GetKind() == Kind::kNotWritable && bytes->Size() == 0,
            std::string("a replay off its board is refused before the first byte: ") + e.what());
      std::printf("refused to write a replay with a cell off the board: %s\n", e.what());
    }
  }

  // A save of version 1 of the program reads with the values new objects start with.
  WriteFile(dir / "version1.save", Sealed(kBoardOfVersion1));
  const Save old = Load(dir / "version1.save");
  CheckVersion1(old.board);
  Check(!old.replay, "a save of version 1 holds no replay");
  std::printf("read version1.save: a board saved by version 1, its scores not timed\n");

  // Files from elsewhere that the reader refuses, each with its kind and the offset of the fault.
  const Bytes bank = Written(bp::TBank::CreateZeroed(4096));
  const Refused refused[] = {
      {"a bank where a board should be", bank, Kind::kTypeRefused, 1},
      {"a board of version 1 with a score of version 3", Patched(kBoardOfVersion1, 62, {3}),
       Kind::kNewerVersion, 62},
      {"a board of 101 scores", Patched(kBoardOfVersion1, 35, {101}), Kind::kBadValue, 35},
      {"a replay of 1000 cells in 3 bytes", ReplayClaiming(1000, 3), Kind::kCutShort, 36},
      {"a replay with a cell off its board", ReplayClaiming(1, 1, 144), Kind::kBadValue, 40},
      {"a replay of 300000 cells, past the read budget", ReplayClaiming(300000, 0),
       Kind::kOverReadBudget, 36},
  };
  for (const Refused& c : refused) {
    const bp::DataStreamError e = RefusalOf(c);
    Check(e.GetKind() == c.kind && e.Offset() == c.offset,
          std::string(c.what) + " is refused as " + bp::KindName(c.kind) + " at offset " +
              std::to_string(c.offset) + ", not " + bp::KindName(e.GetKind()) + " at " +
              std::to_string(e.Offset()) + ": " + e.what());
    std::printf("refused %s: %s at offset %lld: %s\n", c.what, bp::KindName(e.GetKind()),
                static_cast<long long>(e.Offset()), e.what());
  }

  // Damaged saves are refused before any record is read. The last byte of the data is the
  // replay's last cell: changed, the data stream alone reads another cell without complaint.
  const Bytes good = Sealed(stream);
  Bytes changed = good;
  changed.back() ^= 1;
  Check(
      ReadSave(BankOf(Bytes(changed.begin() + kSaveHeader, changed.end()))).replay->cells.back() ==
          76,
      "the data stream alone reads the changed cell as 76");
  const struct {
    const char* what;
    Bytes file;
    const char* refusal;
  } damaged[] = {
      {"a save with one byte changed", changed, "checksum does not match"},
      {"a save cut short by a byte", Bytes(good.begin(), good.end() - 1), "cut short"},
      {"a save of a later format", Patched(good, 8, {2}), "format 2"},
      {"a bare data stream", stream, "not a score board save"},
  };
  for (const auto& c : damaged) {
    WriteFile(dir / "damaged.save", c.file);
    try {
      Load(dir / "damaged.save");
      Check(false, std::string(c.what) + " is refused");
    } catch (const SaveError& e) {
      Check(std::string(e.what()).find(c.refusal) != std::string::npos,
            std::string(c.what) + " is refused for its " + c.refusal + ", not: " + e.what());
      std::printf("refused %s: %s\n", c.what, e.what());
    }
  }
  fs::remove(dir / "damaged.save");

  // A folder where the save should be is neither replaced nor read as a damaged save: both are
  // refused with the system's reason.
  fs::create_directory(dir / "folder.save");
  for (const bool saving : {true, false}) {
    try {
      if (saving) {
        WriteFile(dir / "folder.save", good);
      } else {
        Load(dir / "folder.save");
      }
      Check(false, std::string("a folder is ") + (saving ? "saved over" : "loaded"));
    } catch (const bp::FileError& e) {
      Check(e.SystemError() == EISDIR && fs::is_directory(dir / "folder.save"),
            std::string("a folder is refused as one, not: ") + e.what());
      std::printf("refused %s a folder: %s\n", saving ? "to save over" : "to load", e.what());
    }
  }
  fs::remove(dir / "folder.save");

  std::printf("custom-serializer-saves: ok\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: custom-serializer-saves [DIR]\n");
    return 2;
  }
  fs::path dir;
  bool temporary = argc < 2;
  try {
    if (temporary) {
      dir = fs::temp_directory_path() /
            ("custom-serializer-saves-" + std::to_string(std::random_device{}()));
    } else {
      dir = argv[1];
    }
    fs::create_directories(dir);
    const int status = Run(dir);
    if (temporary) fs::remove_all(dir);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "custom-serializer-saves: %s\n", e.what());
    std::error_code ignored;
    if (temporary && !dir.empty()) fs::remove_all(dir, ignored);
    return 1;
  }
}
