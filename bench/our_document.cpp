#include "bench/our_document.h"

#include <vector>

#include "bench/document_model.h"
#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/platform/stream.h"

namespace bp::bench {

namespace {

class Shape final : public TDescribed<Shape> {
 public:
  static constexpr char16_t kTag[] = u"Bench.Doc.Shape";
  Int kind = 0, z = 0, color = 0;
  Float x = 0, y = 0, width = 0, height = 0;
  Double rotation = 0;
  bool visible = true;
  String name;
};

class Layer final : public TDescribed<Layer> {
 public:
  static constexpr char16_t kTag[] = u"Bench.Doc.Layer";
  String name;
  std::vector<Ref<Shape>> shapes;
};

class Project final : public TDescribed<Project> {
 public:
  static constexpr char16_t kTag[] = u"Bench.Doc.Project";
  String title;
  std::vector<Ref<Layer>> layers;
};

Ref<Shape> MakeShape(int k) {
  const DocShape v = DocShapeOf(k);
  auto s = New<Shape>();
  s->kind = v.kind;
  s->z = v.z;
  s->color = v.color;
  s->x = v.x;
  s->y = v.y;
  s->width = v.width;
  s->height = v.height;
  s->rotation = v.rotation;
  s->visible = v.visible;
  s->name = FromUtf8(v.name);
  return s;
}

// The project as CheckDocument reads it.
struct OurView {
  const Project& p;
  std::string Title() const { return ToUtf8(p.title); }
  size_t Layers() const { return p.layers.size(); }
  std::string LayerName(int l) const { return ToUtf8(Of(l).name); }
  size_t LayerSize(int l) const { return Of(l).shapes.size(); }
  const Shape* ShapeAt(int l, size_t i) const { return Of(l).shapes[i].get(); }
  bool Matches(const Shape& s, const DocShape& v) const {
    return s.kind == v.kind && s.z == v.z && s.color == v.color && s.x == v.x && s.y == v.y &&
           s.width == v.width && s.height == v.height && s.rotation == v.rotation &&
           s.visible == v.visible && ToUtf8(s.name) == v.name;
  }
  const Layer& Of(int l) const { return *p.layers[static_cast<size_t>(l)]; }
};

}  // namespace

void DescribeOurDocument() {
  static const bool once = [] {
    Describe<Shape>(1)
        .Field("kind", &Shape::kind)
        .Field("z", &Shape::z)
        .Field("color", &Shape::color)
        .Field("x", &Shape::x)
        .Field("y", &Shape::y)
        .Field("width", &Shape::width)
        .Field("height", &Shape::height)
        .Field("rotation", &Shape::rotation)
        .Field("visible", &Shape::visible)
        .Field("name", &Shape::name);
    Describe<Layer>(1).Field("name", &Layer::name).Field("shapes", &Layer::shapes);
    Describe<Project>(1).Field("title", &Project::title).Field("layers", &Project::layers, NotNull);
    return true;
  }();
  (void)once;
}

ObjectRef BuildOurDocument() {
  std::vector<Ref<Shape>> shapes;
  shapes.reserve(kDocShapes);
  for (int k = 0; k < kDocShapes; ++k) shapes.push_back(MakeShape(k));
  auto project = New<Project>();
  project->title = FromUtf8(DocTitle());
  for (int l = 0; l < kDocLayers; ++l) {
    auto layer = New<Layer>();
    layer->name = FromUtf8(DocLayerName(l));
    const std::vector<int>& held = DocLayerShapes(l);
    layer->shapes.reserve(held.size());
    for (int k : held) layer->shapes.push_back(shapes[static_cast<size_t>(k)]);
    project->layers.push_back(layer);
  }
  return project;
}

int64_t SaveOurDocument(const ObjectRef& project, const std::string& path) {
  Ref<TStream> out = WriteStream(u"data::" + FromUtf8(path));
  if (!out) return -1;
  out->WriteObject(project);
  const int64_t size = out->Pos();
  out->Close();
  return size;
}

ObjectRef LoadOurDocument(const std::string& path) {
  Ref<TStream> in = ReadStream(u"data::" + FromUtf8(path));
  if (!in) return nullptr;
  ObjectRef project = in->ReadObject();
  in->Close();
  return project;
}

std::string CheckOurDocument(const ObjectRef& loaded) {
  auto project = loaded.As<Project>();
  if (!project) return "not a project";
  return CheckDocument(OurView{*project});
}

}  // namespace bp::bench
