// cereal's binary archive on the document model.
#include <cereal/archives/binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <fstream>
#include <vector>

#include "bench/document_model.h"
#include "bench/peer_document.h"

// The macro specialises a template in cereal's own namespace, so these lines must stay outside
// bp::bench. The number reaches serialize as its version argument.
CEREAL_CLASS_VERSION(bp::bench::PeerShape, 1);
CEREAL_CLASS_VERSION(bp::bench::PeerLayer, 1);
CEREAL_CLASS_VERSION(bp::bench::PeerDocument, 1);

namespace bp::bench {

// Makes the shapes once, in a table indexed by shape number, and then hands them out to the
// layers. The table dies on return, which leaves the layers as the owners.
std::shared_ptr<PeerDocument> BuildPeerDocument() {
  std::vector<std::shared_ptr<PeerShape>> shapes;
  shapes.reserve(kDocShapes);
  for (int k = 0; k < kDocShapes; ++k) {
    DocShape v = DocShapeOf(k);
    auto s = std::make_shared<PeerShape>();
    s->kind = v.kind;
    s->z = v.z;
    s->color = v.color;
    s->x = v.x;
    s->y = v.y;
    s->width = v.width;
    s->height = v.height;
    s->rotation = v.rotation;
    s->visible = v.visible;
    s->name = std::move(v.name);
    shapes.push_back(std::move(s));
  }
  auto project = std::make_shared<PeerDocument>();
  project->title = DocTitle();
  for (int l = 0; l < kDocLayers; ++l) {
    auto layer = std::make_shared<PeerLayer>();
    layer->name = DocLayerName(l);
    const std::vector<int>& held = DocLayerShapes(l);
    layer->shapes.reserve(held.size());
    // Copies the pointer, not the shape: a number held by two layers gives both the same object,
    // and the archive then stores it once.
    for (int k : held) layer->shapes.push_back(shapes[static_cast<size_t>(k)]);
    project->layers.push_back(std::move(layer));
  }
  return project;
}

int64_t SavePeerDocument(const std::shared_ptr<PeerDocument>& project, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  {
    cereal::BinaryOutputArchive archive(out);
    archive(project);
  }
  // The position has to be taken while the file is open, because tellp gives -1 after close.
  // Closing flushes the last buffered bytes and sets the fail state if that goes wrong, so the
  // stream is tested after it.
  const int64_t size = static_cast<int64_t>(out.tellp());
  out.close();
  return out ? size : -1;
}

std::shared_ptr<PeerDocument> LoadPeerDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that does not open gives null; one that ends too early makes cereal throw instead.
  if (!in) return nullptr;
  std::shared_ptr<PeerDocument> project;
  cereal::BinaryInputArchive archive(in);
  archive(project);
  return project;
}

namespace {
// Gives CheckDocument the accessors it works through. It holds a reference, so the document must
// outlive the view.
struct PeerView {
  const PeerDocument& p;
  std::string Title() const { return p.title; }
  size_t Layers() const { return p.layers.size(); }
  std::string LayerName(int l) const { return Of(l).name; }
  size_t LayerSize(int l) const { return Of(l).shapes.size(); }
  const PeerShape* ShapeAt(int l, size_t i) const { return Of(l).shapes[i].get(); }
  // Floating-point fields are compared exactly, since a binary round trip keeps their bits.
  bool Matches(const PeerShape& s, const DocShape& v) const {
    return s.kind == v.kind && s.z == v.z && s.color == v.color && s.x == v.x && s.y == v.y &&
           s.width == v.width && s.height == v.height && s.rotation == v.rotation &&
           s.visible == v.visible && s.name == v.name;
  }
  const PeerLayer& Of(int l) const { return *p.layers[static_cast<size_t>(l)]; }
};
}  // namespace

std::string CheckPeerDocument(const std::shared_ptr<PeerDocument>& project) {
  if (!project) return "no project";
  return CheckDocument(PeerView{*project});
}

}  // namespace bp::bench
