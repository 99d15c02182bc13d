// custom-serializer [DIR]: the score board of scores.h saved and loaded through a data stream. A
// player in two scores comes back as one player, a team as a team; the writer refuses what a
// reader would, before the record's first byte; a reader that takes only the board's types
// refuses a file of anything else. With DIR it leaves board.data and untrusted.data there, for
// the dump tools (README.md); without, it works in a temporary folder that it removes. Exit
// status 0 when all came back as expected, 1 with the reason on standard error.
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/save.h"
#include "blockpuzzle/platform/bank.h"
#include "scores.h"

namespace {

using namespace scores;
namespace fs = std::filesystem;

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("check failed: " + what);
}

bp::Ref<TScore> NewScore(bp::Ref<TPlayer> player, bp::Int points, bp::Int seconds) {
  auto score = bp::New<TScore>();
  score->player = std::move(player);
  score->points = points;
  score->seconds = seconds;
  return score;
}

// Names in three scripts; Ада holds two scores: one player object in two places.
bp::Ref<TBoard> ThisWeek() {
  auto ada = bp::New<TPlayer>();
  ada->name = u"\u0410\u0434\u0430";
  auto team = bp::New<TTeam>();
  team->name = u"Blue";
  team->members = {"\xE4\xBD\x90\xE8\x97\xA4", "Zo\xC3\xAB \xF0\x9F\x8E\xB2"};
  auto zoe = bp::New<TPlayer>();
  zoe->name = u"Zo\u00eb";
  auto board = bp::New<TBoard>();
  board->title = bp::FromUtf8("Weekly best \xE9\x80\xB1\xE9\x96\x93");
  board->week = {2027, 1};
  board->scores = {NewScore(ada, 1200, 95), NewScore(team, 1100, 120), NewScore(ada, 900, 61),
                   NewScore(zoe, 800, -1)};
  return board;
}

// A file from elsewhere is read taking the board's types only, within a budget that holds the
// largest board; the board is written with the same limits, so the writer refuses what it would.
bp::DataStreamLimits BoardLimits() {
  auto limits = bp::DataStreamLimits::Defaults().AcceptingOnly(
      {TBoard::kTag, TScore::kTag, TPlayer::kTag, TTeam::kTag});
  limits.readBudget = 1 << 20;
  return limits;
}

// A player of a class that is not described: never written as a plain player.
class TGuest final : public TPlayer {};

int Run(const fs::path& dir) {
  StartScores();
  const bp::String boardFile = bp::FromUtf8((dir / "board.data").string());
  bp::SaveGraph(boardFile, {ThisWeek()}, BoardLimits());
  const bp::LoadedGraph loaded = bp::LoadGraph(boardFile, BoardLimits());
  Check(loaded.objects.size() == 1, "board.data holds one record");
  const auto board = loaded.objects[0].As<TBoard>();
  Check(board && board->title == bp::FromUtf8("Weekly best \xE9\x80\xB1\xE9\x96\x93") &&
            board->week.year == 2027 && board->week.number == 1 && board->scores.size() == 4,
        "the board's title, week and four scores");
  const auto& s = board->scores;
  Check(s[0]->player->name == u"\u0410\u0434\u0430" && s[0]->points == 1200 &&
            s[0]->seconds == 95 && s[3]->seconds == -1,
        "Ada's 1200 in 95 s, Zoe's 800 not timed");
  Check(s[0]->player == s[2]->player, "Ada is one player in two scores");
  const auto team = s[1]->player.As<TTeam>();
  Check(team && team->name == u"Blue" && team->members.size() == 2 &&
            team->members[1] == "Zo\xC3\xAB \xF0\x9F\x8E\xB2",
        "the team comes back as a team, its members' names whole");
  std::printf("saved and loaded %s: a board of %zu scores, Ada's two as one player\n",
              (dir / "board.data").string().c_str(), s.size());

  // The writer refuses, before the record's first byte, what a reader would refuse.
  auto longName = bp::New<TPlayer>();
  for (int i = 0; i < 22; ++i) longName->name += u"\u4f50";  // 3 bytes of UTF-8 each
  auto guest = bp::New<TGuest>();
  const bp::Ref<TBoard> unwritable[] = {ThisWeek(), ThisWeek(), ThisWeek()};
  unwritable[0]->scores[1]->player = longName;
  unwritable[1]->scores[1]->player = guest;
  unwritable[2]->scores[1]->player = nullptr;
  for (const auto& bad : unwritable) {
    auto bytes = bp::TBank::Create(0);
    try {
      bp::TDataStream::WithStream(bp::CreateBankStream(bytes), BoardLimits())->WriteObject(bad);
      Check(false, "a board with a bad player is refused");
    } catch (const bp::DataStreamError& e) {
      Check(e.GetKind() == bp::DataStreamError::Kind::kNotWritable && bytes->Size() == 0,
            std::string("refused before the first byte: ") + e.what());
      std::printf("refused to write: %s\n", e.what());
    }
  }

  // A file of another type, read as a board: refused at its tag line.
  const bp::String untrusted = bp::FromUtf8((dir / "untrusted.data").string());
  bp::SaveGraph(untrusted, {bp::TBank::CreateZeroed(4096)});
  try {
    bp::LoadGraph(untrusted, BoardLimits());
    Check(false, "a bank is refused where a board should be");
  } catch (const bp::DataStreamError& e) {
    Check(e.GetKind() == bp::DataStreamError::Kind::kTypeRefused && e.Offset() == 1,
          std::string("a bank refused at its tag line: ") + e.what());
    std::printf("refused to read untrusted.data: %s\n", e.what());
  }
  std::printf("custom-serializer: ok\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: custom-serializer [DIR]\n");
    return 2;
  }
  const bool temporary = argc < 2;
  const fs::path dir = temporary
                           ? fs::temp_directory_path() /
                                 ("custom-serializer-" + std::to_string(std::random_device{}()))
                           : fs::path(argv[1]);
  int status = 1;
  try {
    fs::create_directories(dir);
    status = Run(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "custom-serializer: %s\n", e.what());
  }
  std::error_code ignored;
  if (temporary) fs::remove_all(dir, ignored);
  return status;
}
