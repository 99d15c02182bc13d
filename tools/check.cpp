#include "tools/check.h"

#include <string>

#include "datastream/data_stream.h"
#include "datastream/module_startup.h"
#include "platform/graphics.h"
#include "platform/raise.h"

namespace bp::tools {

namespace {

// A graphics driver without a window: its contexts only remember what they were opened with.
class TWindowlessGraphicsDriver final : public TGraphicsDriver {
 public:
  bool GraphicsModes(Int, Int, Int, Int) override { return true; }
  Ref<TGraphics> CreateGraphics(Int width, Int height, Int depth, Int hertz, Int flags) override {
    return New<TOpenedGraphics>(Ref<TGraphicsDriver>(this),
                                OpenedSettings{width, height, depth, hertz, flags});
  }
  void SetGraphics(TGraphics*) override {}
  void Flip(TGraphics&, Int) override {}
};

// The data streams' own start-up, then the windowless driver as the current one. Once.
void StartReader() {
  static bool started = false;
  if (started) return;
  started = true;
  StartDataStreams();
  ChooseGraphicsDriver(New<TWindowlessGraphicsDriver>(), 0);  // joins the serializer chain
}

}  // namespace

int CheckDataStreamFile(const char* path, std::FILE* out, std::FILE* err) {
  StartReader();
  Ref<TDataStream> stream;
  std::string failure;
  int64_t records = 0;
  int64_t stoppedAt = -1;
  try {
    stream = OpenStreamUrl(u"data::" + FromUtf8(path), 1, 0).As<TDataStream>();
    if (!stream) {
      std::fprintf(err, "datastream-dump: %s: cannot open\n", path);
      return 1;
    }
    while (!stream->Eof()) {
      stream->ReadObject();
      ++records;
    }
  } catch (const Raised& e) {
    failure = e.what();
    if (stream) stoppedAt = stream->Pos();
  } catch (const std::exception& e) {  // out of memory below the budget, say
    failure = e.what();
    if (stream) stoppedAt = stream->Pos();
  }
  if (!failure.empty()) {
    // The data stream's own messages name their offset; the platform's stream errors and
    // "Unrecognized DataType: " do not, so say where reading stopped.
    if (failure.find(" offset") == std::string::npos && stoppedAt >= 0) {
      failure += " (reading stopped at offset " + std::to_string(stoppedAt) + ")";
    }
    std::fprintf(err, "datastream-dump: %s: %s\n", path, failure.c_str());
    return 1;
  }

  TDataStream& ds = *stream;
  int64_t objects = 0;
  const auto byType = ds.ObjectsReadByType();
  for (const auto& t : byType) objects += t.objects;
  std::fprintf(out, "records          %lld\n", static_cast<long long>(records));
  std::fprintf(out, "objects          %lld\n", static_cast<long long>(objects));
  for (const auto& t : byType) {
    std::fprintf(out, "  %-22s %lld\n", ToUtf8(t.tag).c_str(), static_cast<long long>(t.objects));
  }
  const int64_t bytes = ds.Pos();
  if (bytes >= 0) {
    std::fprintf(out, "bytes            %lld\n", static_cast<long long>(bytes));
  } else {
    std::fprintf(out, "bytes            unknown\n");
  }
  std::fprintf(out, "deepest nesting  %d\n", static_cast<int>(ds.DeepestNesting()));
  std::fprintf(out, "read budget used %lld of %lld bytes\n",
               static_cast<long long>(ds.ReadBudgetUsed()),
               static_cast<long long>(ds.limits.readBudget));
  return 0;
}

}  // namespace bp::tools
