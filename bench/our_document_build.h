// The document model of document_model.h built from, and checked against, our data types: the
// described ones (our_document.cpp) and the hand-written ones (our_document_native.cpp) hold the
// same members under the same names, so one build and one check serve both.
#pragma once

#include <string>
#include <vector>

#include "bench/document_model.h"
#include "blockpuzzle/platform/object.h"

namespace bp::bench {

// A project P of layers L of shapes S: P has `title` and `layers`, L `name` and `shapes`, S the
// fields of DocShape, names as UTF-8 std::string.
template <typename P, typename L, typename S>
ObjectRef BuildDocumentOf() {
  std::vector<Ref<S>> shapes;
  shapes.reserve(kDocShapes);
  for (int k = 0; k < kDocShapes; ++k) {
    DocShape v = DocShapeOf(k);
    auto s = New<S>();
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
  auto project = New<P>();
  project->title = DocTitle();
  for (int l = 0; l < kDocLayers; ++l) {
    auto layer = New<L>();
    layer->name = DocLayerName(l);
    const std::vector<int>& held = DocLayerShapes(l);
    layer->shapes.reserve(held.size());
    for (int k : held) layer->shapes.push_back(shapes[static_cast<size_t>(k)]);
    project->layers.push_back(std::move(layer));
  }
  return project;
}

// The project as CheckDocument reads it.
template <typename P, typename L, typename S>
struct DocumentView {
  const P& p;
  std::string Title() const { return p.title; }
  size_t Layers() const { return p.layers.size(); }
  std::string LayerName(int l) const { return Of(l).name; }
  size_t LayerSize(int l) const { return Of(l).shapes.size(); }
  const S* ShapeAt(int l, size_t i) const { return Of(l).shapes[i].get(); }
  bool Matches(const S& s, const DocShape& v) const {
    return s.kind == v.kind && s.z == v.z && s.color == v.color && s.x == v.x && s.y == v.y &&
           s.width == v.width && s.height == v.height && s.rotation == v.rotation &&
           s.visible == v.visible && s.name == v.name;
  }
  const L& Of(int l) const { return *p.layers[static_cast<size_t>(l)]; }
};

template <typename P, typename L, typename S>
std::string CheckDocumentOf(const ObjectRef& loaded) {
  auto project = loaded.As<P>();
  if (!project) return "not a project";
  for (const auto& layer : project->layers)
    if (!layer) return "a null layer";
  return CheckDocument(DocumentView<P, L, S>{*project});
}

}  // namespace bp::bench
