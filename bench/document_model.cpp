#include "bench/document_model.h"

#include <array>

namespace bp::bench {

namespace {

// Words of four scripts; a name takes one of each kind in turn, so that every script occurs
// about as often as the others.
constexpr std::array<const char*, 6> kAscii = {"circle", "square", "arrow",
                                               "label",  "frame",  "path"};
constexpr std::array<const char*, 6> kCyrillic = {"круг",    "квадрат", "стрелка",
                                                  "надпись", "рамка",   "контур"};
constexpr std::array<const char*, 6> kCjk = {"圆形", "方块", "箭头", "标签", "框架", "路径"};
constexpr std::array<const char*, 6> kEmoji = {"🔵", "🟥", "➡️", "⭐", "🎨", "📐"};

const char* Word(int k) {
  switch (k % 4) {
    case 0:
      return kAscii[(k / 4) % 6];
    case 1:
      return kCyrillic[(k / 4) % 6];
    case 2:
      return kCjk[(k / 4) % 6];
    default:
      return kEmoji[(k / 4) % 6];
  }
}

}  // namespace

DocShape DocShapeOf(int k) {
  DocShape s;
  s.kind = k % 7;
  s.z = k;
  s.color = static_cast<int32_t>(0xFF000000u | static_cast<uint32_t>(k) * 2654435761u >> 8);
  s.x = static_cast<float>(k % 1000) * 0.5f;
  s.y = static_cast<float>(k / 1000) * 0.25f;
  s.width = 1.0f + static_cast<float>(k % 37);
  s.height = 1.0f + static_cast<float>(k % 41);
  s.rotation = static_cast<double>(k % 360) * 0.017453292519943295;
  s.visible = k % 3 != 0;
  s.name = std::string(Word(k)) + " " + std::to_string(k) + " " + Word(k + 1);  // two scripts
  return s;
}

std::string DocTitle() { return "План этажа 设计图 🏠 floor plan"; }

std::string DocLayerName(int layer) {
  return std::string(Word(layer)) + " слой 图层 " + std::to_string(layer + 1);
}

const std::vector<int>& DocLayerShapes(int layer) {
  static const std::vector<std::vector<int>> layers = [] {
    std::vector<std::vector<int>> all(kDocLayers);
    for (int l = 0; l < kDocLayers; ++l) {
      std::vector<int>& shapes = all[static_cast<size_t>(l)];
      shapes.reserve(kDocShapesPerLayer + kDocSharedPerLayer);
      const int next = (l + 1) % kDocLayers;
      int shared = 0;
      for (int i = 0; i < kDocShapesPerLayer; ++i) {
        shapes.push_back(l * kDocShapesPerLayer + i);
        // 11 m + 5 for m < 9000 are distinct below 100,000, and so are their multiples by 37
        // modulo 100,000 (37 has an inverse there): each shared shape is held once more.
        if (i % 11 == 5 && shared < kDocSharedPerLayer) {
          shapes.push_back(next * kDocShapesPerLayer + (i * 37) % kDocShapesPerLayer);
          ++shared;
        }
      }
    }
    return all;
  }();
  return layers[static_cast<size_t>(layer)];
}

}  // namespace bp::bench
