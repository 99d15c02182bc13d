// The score board's own data types, described once for the data streams: main.cpp saves and
// reads them, dump.cpp lists them. A description names a type's fields in payload order; the data
// streams derive from it the writing, the reading with its checks, the versions and the listing.
#pragma once

#include <vector>

#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/datastream/module_startup.h"

namespace scores {

// A player: any name, in any script.
class TPlayer final : public bp::TDescribed<TPlayer> {
 public:
  static constexpr char16_t kTag[] = u"Example.Scores.Player";
  static constexpr bp::Int kVersion = 1;
  static constexpr int64_t kMaxNameBytes = 64;  // of UTF-8

  bp::String name;
};

// One game's result. Version 1 of the program did not time its games; version 2 added `seconds`
// at the end, so a score from a file of version 1 reads with the -1 a new score starts with.
class TScore final : public bp::TDescribed<TScore> {
 public:
  static constexpr char16_t kTag[] = u"Example.Scores.Score";
  static constexpr bp::Int kVersion = 2;

  bp::Ref<TPlayer> player;  // never Null; one player may hold many scores
  bp::Int points = 0;
  bp::Int seconds = -1;  // since version 2; -1: not timed
};

// The board: the best scores, best first.
class TBoard final : public bp::TDescribed<TBoard> {
 public:
  static constexpr char16_t kTag[] = u"Example.Scores.Board";
  static constexpr bp::Int kVersion = 1;
  static constexpr int64_t kMaxTitleBytes = 128;
  static constexpr bp::Int kMaxScores = 100;

  bp::String title;
  std::vector<bp::Ref<TScore>> scores;  // none Null, at most kMaxScores
};

// Starts the data streams and describes the types above, once; later calls do nothing. Every
// program that reads or lists these files calls it before its first stream.
inline void StartScores() {
  static bool started = false;
  if (started) return;
  started = true;
  bp::StartDataStreams();
  bp::Describe<TPlayer>(TPlayer::kVersion)
      .Field("name", &TPlayer::name, bp::MaxBytes(TPlayer::kMaxNameBytes));
  bp::Describe<TScore>(TScore::kVersion)
      .Field("player", &TScore::player, bp::NotNull)
      .Field("points", &TScore::points)
      .Field("seconds", &TScore::seconds, bp::Since(2));
  bp::Describe<TBoard>(TBoard::kVersion)
      .Field("title", &TBoard::title, bp::MaxBytes(TBoard::kMaxTitleBytes))
      .Field("scores", &TBoard::scores, bp::NotNull, bp::MaxCount(TBoard::kMaxScores));
}

}  // namespace scores
