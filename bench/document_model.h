// The document model of the save and load benchmarks: a project holding named layers of shapes,
// some shapes held by two layers, with names in many scripts. Both sides (our described types and
// cereal's) are built from these functions, so that they save the same contents and each load can
// be checked against them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bp::bench {

// The name of the document benchmarks and of their peak-memory runs.
inline constexpr char kDocumentCase[] = "document1M";

inline constexpr int kDocLayers = 10;
inline constexpr int kDocShapes = 1000000;  // distinct shapes in all
inline constexpr int kDocShapesPerLayer = kDocShapes / kDocLayers;
inline constexpr int kDocSharedPerLayer = 9000;  // shapes of the next layer held too
inline constexpr int kDocShared = kDocLayers * kDocSharedPerLayer;  // 90,000
// The objects of the model (project, layers, shapes) and the shape references it holds.
inline constexpr int64_t kDocObjects = 1 + kDocLayers + kDocShapes;
inline constexpr int64_t kDocReferences = kDocShapes + kDocShared;

// The field values of shape k, 0 <= k < kDocShapes. Names are UTF-8 and mix ASCII, Cyrillic,
// CJK and emoji (several outside the Basic Multilingual Plane).
struct DocShape {
  int32_t kind, z, color;
  float x, y, width, height;
  double rotation;
  bool visible;
  std::string name;
};
DocShape DocShapeOf(int k);

std::string DocTitle();
std::string DocLayerName(int layer);

// The shapes a layer holds, in order: its own kDocShapesPerLayer and, spread among them,
// kDocSharedPerLayer of the next layer's (the last layer's come from the first), so that the
// first meeting of a shared shape is sometimes before and sometimes after its own layer's.
const std::vector<int>& DocLayerShapes(int layer);

// The layer that owns shape k.
inline int DocOwner(int k) { return k / kDocShapesPerLayer; }

// Checks that a loaded project is the one above: every count, name and value, and its sharing
// (each shared shape is one object in both of its layers; no two shapes are one object). `doc`
// answers Title(), Layers(), LayerName(l), LayerSize(l), ShapeAt(l, i) (a pointer, null for a
// null reference) and Matches(shape, DocShape). An empty text when it is, else what differs.
template <typename Doc>
std::string CheckDocument(const Doc& doc) {
  if (doc.Title() != DocTitle()) return "the title differs";
  if (doc.Layers() != kDocLayers) return "not " + std::to_string(kDocLayers) + " layers";
  // Each shape's object as its own layer holds it, before the layers that share it are looked at.
  std::vector<const void*> own(kDocShapes, nullptr);
  for (int l = 0; l < kDocLayers; ++l) {
    const std::vector<int>& want = DocLayerShapes(l);
    if (doc.LayerName(l) != DocLayerName(l)) return "the name of layer " + std::to_string(l);
    if (doc.LayerSize(l) != want.size())
      return "layer " + std::to_string(l) + " holds " + std::to_string(doc.LayerSize(l));
    for (size_t i = 0; i < want.size(); ++i) {
      if (DocOwner(want[i]) != l) continue;
      const auto* s = doc.ShapeAt(l, i);
      if (!s) return "a null shape in layer " + std::to_string(l);
      if (!doc.Matches(*s, DocShapeOf(want[i]))) return "shape " + std::to_string(want[i]);
      own[static_cast<size_t>(want[i])] = s;
    }
  }
  for (int l = 0; l < kDocLayers; ++l) {
    const std::vector<int>& want = DocLayerShapes(l);
    for (size_t i = 0; i < want.size(); ++i) {
      if (DocOwner(want[i]) == l) continue;
      if (doc.ShapeAt(l, i) != own[static_cast<size_t>(want[i])])
        return "sharing lost: shape " + std::to_string(want[i]) + " in layer " + std::to_string(l);
    }
  }
  std::sort(own.begin(), own.end());
  if (std::adjacent_find(own.begin(), own.end()) != own.end()) return "two shapes are one object";
  return "";
}

}  // namespace bp::bench
