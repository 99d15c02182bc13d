// The document model as plain C++ for cereal: shared pointers for the shapes two layers hold,
// std::string names in UTF-8, a class version on every type, a binary archive over a file stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bp::bench {

struct PeerShape {
  int32_t kind = 0, z = 0, color = 0;
  float x = 0, y = 0, width = 0, height = 0;
  double rotation = 0;
  bool visible = true;
  std::string name;

  template <class Archive>
  void serialize(Archive& a, std::uint32_t /*version*/) {  // cereal's, with the class version
    a(kind, z, color, x, y, width, height, rotation, visible, name);
  }
};

struct PeerLayer {
  std::string name;
  std::vector<std::shared_ptr<PeerShape>> shapes;

  template <class Archive>
  void serialize(Archive& a, std::uint32_t /*version*/) {
    a(name, shapes);
  }
};

struct PeerDocument {
  std::string title;
  std::vector<std::shared_ptr<PeerLayer>> layers;

  template <class Archive>
  void serialize(Archive& a, std::uint32_t /*version*/) {
    a(title, layers);
  }
};

std::shared_ptr<PeerDocument> BuildPeerDocument();
// Saves to the file at `path` (created or truncated) and closes it; returns the file's size in
// bytes, -1 when it could not be written.
int64_t SavePeerDocument(const std::shared_ptr<PeerDocument>& project, const std::string& path);
std::shared_ptr<PeerDocument> LoadPeerDocument(const std::string& path);
// As CheckOurDocument: an empty text when `loaded` is the project of document_model.h.
std::string CheckPeerDocument(const std::shared_ptr<PeerDocument>& loaded);

}  // namespace bp::bench
