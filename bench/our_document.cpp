#include "bench/our_document.h"

#include <cstdint>
#include <string>
#include <vector>

#include "bench/our_document_build.h"
#include "blockpuzzle/datastream/described.h"
#include "blockpuzzle/platform/stream.h"

namespace bp::bench {

namespace {

// The model as a program of the library's describes it: the same members as cereal's peer
// (peer_document.h), each field named once beside its options. bench/model_lines.py counts these
// types' lines and the Describe statement against the peer's.
struct Shape final : TDescribed<Shape> {
  static constexpr char16_t kTag[] = u"Bench.Doc.Shape";
  int32_t kind = 0, z = 0, color = 0;
  float x = 0, y = 0, width = 0, height = 0;
  double rotation = 0;
  bool visible = true;
  std::string name;
  static void Fields(auto& f) {
    f(BP_FIELD(kind), BP_FIELD(z), BP_FIELD(color), BP_FIELD(x), BP_FIELD(y), BP_FIELD(width),
      BP_FIELD(height), BP_FIELD(rotation), BP_FIELD(visible), BP_FIELD(name));
  }
};

struct Layer final : TDescribed<Layer> {
  static constexpr char16_t kTag[] = u"Bench.Doc.Layer";
  std::string name;
  std::vector<Ref<Shape>> shapes;
  static void Fields(auto& f) { f(BP_FIELD(name), BP_FIELD(shapes)); }
};

struct Project final : TDescribed<Project> {
  static constexpr char16_t kTag[] = u"Bench.Doc.Project";
  std::string title;
  std::vector<Ref<Layer>> layers;
  static void Fields(auto& f) { f(BP_FIELD(title), BP_FIELD(layers, NotNull)); }
};

}  // namespace

void DescribeOurDocument() { Describe<Shape, Layer, Project>(); }

ObjectRef BuildOurDocument() { return BuildDocumentOf<Project, Layer, Shape>(); }

int64_t SaveOurDocument(const ObjectRef& project, const std::string& path) {
  Ref<TStream> out = WriteStream(u"data::" + FromUtf8(path));
  if (!out) return -1;
  out->WriteObject(project);
  // Taken while the stream is still open; after this single record the position is the number of
  // bytes written. A stream that failed to open has already returned -1.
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
  return CheckDocumentOf<Project, Layer, Shape>(loaded);
}

}  // namespace bp::bench
