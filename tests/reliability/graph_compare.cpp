/*
 * Walks two object graphs in step, depth first, and returns the first mismatch as text, or an
 * empty string when there is none. Compare settles Null and already met objects first, then picks
 * a branch by the expected object's kind; images and lists recurse into their elements with a
 * longer path, such as record[3].slot0. A non-empty result from a nested call is passed straight
 * up, which ends the walk. The pairs met so far are shared by the whole walk.
 */
#include "tests/reliability/graph_compare.h"

#include <cstring>
#include <unordered_map>

#include "blockpuzzle/platform/bank.h"
#include "blockpuzzle/platform/list.h"
#include "blockpuzzle/platform/pixmap.h"

namespace bp::testing {

namespace {

class Comparer {
 public:
  std::string Compare(const ObjectRef& want, const ObjectRef& got, const std::string& path) {
    if (!want || !got) {
      if (!want && !got) return "";
      return path + ": " + (want ? "object" : "Null") + " expected, " + (got ? "object" : "Null") +
             " read";
    }
    // A shared (or cyclic) object was compared where it was met first; here only identity counts.
    if (auto seen = _pairs.find(want.get()); seen != _pairs.end()) {
      return seen->second == got.get() ? "" : path + ": a shared object came back as a copy";
    }
    // Recorded before descending: when a list contains itself, the inner visit finds this pair and
    // returns instead of recursing forever.
    _pairs[want.get()] = got.get();

    if (auto w = want.As<TBank>()) {
      auto g = got.As<TBank>();
      if (!g) return path + ": bank expected";
      if (w->Size() != g->Size()) {
        return path + ": bank of " + std::to_string(w->Size()) + " bytes came back with " +
               std::to_string(g->Size());
      }
      // memcmp needs valid pointers even for a count of zero, so empty banks skip it.
      if (w->Size() > 0 && std::memcmp(w->Buf(), g->Buf(), static_cast<size_t>(w->Size())) != 0) {
        return path + ": bank bytes differ";
      }
      return "";
    }
    if (auto w = want.As<TPixmap>()) {
      auto g = got.As<TPixmap>();
      if (!g) return path + ": pixmap expected";
      if (w->width != g->width || w->height != g->height || w->format != g->format) {
        return path + ": pixmap size or format differs";
      }
      // Each row is located through PixelPtr, so the two pixmaps may differ in pitch.
      const size_t row =
          static_cast<size_t>(w->width) * static_cast<size_t>(BytesPerPixel[w->format]);
      for (Int y = 0; y < w->height; ++y) {
        if (row && std::memcmp(w->PixelPtr(0, y), g->PixelPtr(0, y), row) != 0) {
          return path + ": pixmap row " + std::to_string(y) + " differs";
        }
      }
      return "";
    }
    if (auto w = want.As<TImage>()) {
      auto g = got.As<TImage>();
      if (!g) return path + ": image expected";
      if (w->width != g->width || w->height != g->height || w->flags != g->flags ||
          w->mask_r != g->mask_r || w->mask_g != g->mask_g || w->mask_b != g->mask_b ||
          w->handle_x != g->handle_x || w->handle_y != g->handle_y) {
        return path + ": image fields differ";
      }
      if (w->pixmaps.size() != g->pixmaps.size()) return path + ": image slot count differs";
      for (size_t i = 0; i < w->pixmaps.size(); ++i) {
        std::string d = Compare(w->pixmaps[i], g->pixmaps[i], path + ".slot" + std::to_string(i));
        if (!d.empty()) return d;
      }
      return "";
    }
    if (auto w = want.As<TList>()) {
      auto g = got.As<TList>();
      if (!g) return path + ": list expected";
      if (w->Count() != g->Count()) {
        return path + ": list of " + std::to_string(w->Count()) + " came back with " +
               std::to_string(g->Count());
      }
      // The counts are equal here, so gi stays valid for each element of w.
      auto gi = g->begin();
      size_t i = 0;
      for (const ObjectRef& we : *w) {
        std::string d = Compare(we, *gi, path + "[" + std::to_string(i++) + "]");
        if (!d.empty()) return d;
        ++gi;
      }
      return "";
    }
    return path + ": no comparison for this kind of object";
  }

 private:
  // Maps an expected object to the one read in its place; the pointers are raw, so both graphs
  // must outlive the walk.
  std::unordered_map<const Object*, const Object*> _pairs;
};

}  // namespace

std::string GraphDifference(const ObjectRef& want, const ObjectRef& got) {
  return Comparer().Compare(want, got, "record");
}

}  // namespace bp::testing
