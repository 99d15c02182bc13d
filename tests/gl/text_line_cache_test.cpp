// Which lines the 2D batch's line cache admits, keeps and gives up, frame by frame, with a map of
// slot to line standing in for the texels: a slot that `Find` returns must hold that very line.
#include "platform/gl/text_line_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/gl/text_line_cache_peer.h"

namespace bp {
namespace {

using Lines = std::vector<String>;

class Frames {
 public:
  // Draws `lines` in one frame and presents it; true for each line drawn from a slot.
  std::vector<bool> Draw(const Lines& lines) {
    std::vector<bool> fromSlot;
    for (const String& line : lines) {
      const int slot = cache.Find(line);
      if (slot >= 0) {
        EXPECT_LT(slot, TextLineCache::kSlots);
        EXPECT_EQ(texels[slot], line) << "slot " << slot << " holds other pixels";
      }
      fromSlot.push_back(slot >= 0);
    }
    cache.Presented([this](int slot, const String& line) {
      EXPECT_TRUE(slot >= 0 && slot < TextLineCache::kSlots) << slot;
      if (refuse) return false;
      texels[slot] = line;
      ++renders;
      return true;
    });
    return fromSlot;
  }
  int Held() const { return TextLineCachePeer::HeldLines(cache); }

  TextLineCache cache;
  std::map<int, String> texels;  // what the cache had rendered into each slot
  bool refuse = false;           // rendering fails, as without a context
  int renders = 0;
};

TEST(TextLineCacheTest, ALineDrawnInTwoFramesInARowIsDrawnFromASlotInTheThird) {
  const String longest(TextLineCache::kCells, u'W');
  struct Case {
    const char* what;
    std::vector<Lines> frames;
    std::vector<bool> lastFrame;
    int held;
  } cases[] = {
      {"steady", {{u"FPS: 60"}, {u"FPS: 60"}, {u"FPS: 60"}}, {true}, 1},
      {"not before its third frame", {{u"FPS: 60"}, {u"FPS: 60"}}, {false}, 1},
      {"changing every frame", {{u"tick 0"}, {u"tick 1"}, {u"tick 2"}, {u"tick 3"}}, {false}, 0},
      {"with a frame between", {{u"FPS: 60"}, {}, {u"FPS: 60"}}, {false}, 0},
      {"twice in each frame, one slot",
       {{u"FPS: 60", u"FPS: 60"}, {u"FPS: 60", u"FPS: 60"}, {u"FPS: 60", u"FPS: 60"}},
       {true, true},
       1},
      {"the longest a slot holds", {{longest}, {longest}, {longest}}, {true}, 1},
      {"one glyph too long", {{longest + u"W"}, {longest + u"W"}, {longest + u"W"}}, {false}, 0},
      {"empty", {{u""}, {u""}, {u""}}, {false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frames f;
    std::vector<bool> last;
    for (const Lines& frame : c.frames) last = f.Draw(frame);
    EXPECT_EQ(last, c.lastFrame);
    EXPECT_EQ(f.Held(), c.held);
  }
}

Lines Numbered(const char16_t* prefix, int n) {
  Lines lines;
  for (int i = 0; i < n; ++i) lines.push_back(prefix + String(1, u'A' + i));
  return lines;
}

// A frame that draws from every slot keeps them all: the line beyond them stays glyph by glyph
// instead of pushing out a line the next frame needs, and nothing is rendered again.
TEST(TextLineCacheTest, MoreSteadyLinesThanSlotsKeepTheSlotsTheyHave) {
  Lines lines = Numbered(u"line ", TextLineCache::kSlots + 1);
  Frames f;
  for (int frame = 0; frame < 3; ++frame) f.Draw(lines);
  const int rendered = f.renders;
  EXPECT_EQ(rendered, TextLineCache::kSlots);
  std::vector<bool> all(TextLineCache::kSlots, true);
  all.push_back(false);
  for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(f.Draw(lines), all) << "frame " << frame;
  EXPECT_EQ(f.renders, rendered);
}

TEST(TextLineCacheTest, TheSlotUsedLongestAgoMakesRoom) {
  Lines lines = Numbered(u"line ", TextLineCache::kSlots);
  Frames f;
  for (int frame = 0; frame < 3; ++frame) f.Draw(lines);
  // "line H" stays away from now on; a new steady line takes its slot, not that of a line the
  // frames still draw.
  Lines next = lines;
  next.erase(next.begin() + 7);
  next.push_back(u"new line");
  f.Draw(next);
  f.Draw(next);
  EXPECT_EQ(f.Draw(next), std::vector<bool>(TextLineCache::kSlots, true));
  EXPECT_EQ(f.Draw({u"line H"}), std::vector<bool>{false});
  EXPECT_EQ(f.Held(), TextLineCache::kSlots);
}

TEST(TextLineCacheTest, ALineWhoseRenderingFailedIsNotDrawnFromItsSlot) {
  Frames f;
  f.refuse = true;
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(f.Draw({u"a"}), std::vector<bool>{false});
  EXPECT_EQ(f.Held(), 0);
  f.refuse = false;  // the line is still steady: admitted after the next frame
  EXPECT_EQ(f.Draw({u"a"}), std::vector<bool>{false});
  EXPECT_EQ(f.Draw({u"a"}), std::vector<bool>{true});
}

// Random frames over more lines than slots, some steady, some not: every line drawn from a slot
// finds its own pixels there (checked inside Draw), whatever was given up before.
TEST(TextLineCacheTest, RandomFramesAlwaysDrawALineFromItsOwnSlot) {
  const Lines pool = Numbered(u"pool ", 2 * TextLineCache::kSlots);
  std::mt19937 random(7);
  Frames f;
  int fromSlots = 0;
  for (int frame = 0; frame < 2000; ++frame) {
    Lines lines;
    const size_t steady = random() % 4;  // a few frames in a row keep the same lines
    for (size_t i = 0; i < pool.size(); ++i) {
      if ((i + frame / 8 + steady) % 3 == 0 || random() % 5 == 0) lines.push_back(pool[i]);
    }
    for (bool hit : f.Draw(lines)) fromSlots += hit;
    ASSERT_FALSE(testing::Test::HasFailure()) << "frame " << frame;
  }
  EXPECT_GT(fromSlots, 0);
}

}  // namespace
}  // namespace bp
