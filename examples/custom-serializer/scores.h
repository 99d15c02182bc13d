// The score board's own data types, each described once by its Fields: main.cpp saves and reads
// them, saves.cpp keeps them in a save file, dump.cpp lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/datastream/module_startup.h"

namespace scores {

// The week a board is of: a value, written inside the board's record.
struct Week {
  uint16_t year = 0;
  uint8_t number = 0;  // 1 to 53
  static void Fields(auto& f) { f(BP_FIELD(year), BP_FIELD(number)); }
};

// A player: any name, in any script.
class TPlayer : public bp::TDescribed<TPlayer> {
 public:
  static constexpr char16_t kTag[] = u"Example.Scores.Player";
  bp::String name;
  static void Fields(auto& f) { f(BP_FIELD(name, bp::MaxBytes(64))); }
};

// A team plays as one player: a Ref<TPlayer> holds it, and it reads back as a team.
class TTeam final : public bp::TDescribed<TTeam, TPlayer> {
 public:
  static constexpr char16_t kTag[] = u"Example.Scores.Team";
  std::vector<std::string> members;  // UTF-8
  static void Fields(auto& f) { f(BP_FIELD(members, bp::MaxCount(8), bp::MaxBytes(64))); }
};

// One game's result. Version 1 of the program did not time its games; version 2 added `seconds`.
class TScore final : public bp::TDescribed<TScore> {
 public:
  static constexpr char16_t kTag[] = u"Example.Scores.Score";
  static constexpr bp::Int kVersion = 2;
  bp::Ref<TPlayer> player;  // one player may hold many scores
  bp::Int points = 0;
  bp::Int seconds = -1;  // -1: not timed
  static void Fields(auto& f) {
    f(BP_FIELD(player, bp::NotNull), BP_FIELD(points), BP_FIELD(seconds, bp::Since(2)));
  }
};

// The board: the week's best scores, best first.
class TBoard final : public bp::TDescribed<TBoard> {
 public:
  static constexpr char16_t kTag[] = u"Example.Scores.Board";
  static constexpr bp::Int kVersion = 2;
  bp::String title;
  Week week;
  std::vector<bp::Ref<TScore>> scores;
  static void Fields(auto& f) {
    f(BP_FIELD(title, bp::MaxBytes(128)), BP_FIELD(week, bp::Since(2)),
      BP_FIELD(scores, bp::NotNull, bp::MaxCount(100)));
  }
};

// Before the first stream, in every program that reads or lists these files; again is harmless.
inline void StartScores() {
  bp::StartDataStreams();
  bp::Describe<TPlayer, TTeam, TScore, TBoard>();
}

}  // namespace scores
