// The program's own data type, described once for the writer and the dump tool alike.
#pragma once

#include <vector>

#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/datastream/module_startup.h"

class Shape final : public bp::TDescribed<Shape> {
 public:
  static constexpr char16_t kTag[] = u"Doc.Shape";
  bp::Int kind = 0;
  bp::Double x = 0;
  bp::String label;
  bool visible = true;
  std::vector<bp::Int> corners;
  bp::Ref<Shape> next;
};

inline void StartShapes() {
  bp::StartDataStreams();
  bp::Describe<Shape>(1)
      .Field("kind", &Shape::kind)
      .Field("x", &Shape::x)
      .Field("label", &Shape::label)
      .Field("visible", &Shape::visible)
      .Field("corners", &Shape::corners)
      .Field("next", &Shape::next);
}
