#include "tools/check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "blockpuzzle/datastream/data_stream.h"
#include "blockpuzzle/datastream/module_startup.h"
#include "blockpuzzle/platform/graphics.h"
#include "blockpuzzle/platform/raise.h"
#include "tools/dump_parser.h"

namespace bp::tools {

namespace {

// A graphics driver without a window: its contexts only remember what they were opened with.
class TWindowlessGraphicsDriver final : public TGraphicsDriver {
 public:
  bool GraphicsModes(Int, Int, Int, Int) override { return true; }
  Ref<TGraphics> CreateGraphics(Int width, Int height, Int depth, Int hertz, Int flags) override {
    // The new context holds a counted reference to this driver, so the driver itself must be owned
    // by a Ref, as StartReader's New makes it.
    return New<TOpenedGraphics>(Ref<TGraphicsDriver>(this),
                                OpenedSettings{width, height, depth, hertz, flags});
  }
  void SetGraphics(TGraphics*) override {}
  void Flip(TGraphics&, Int) override {}
};

// The data streams' own start-up, then the windowless driver as the current one. Once.
void StartReader() {
  // Kept across calls, so checking several files in one process installs the driver once.
  static bool started = false;
  if (started) return;
  started = true;
  StartDataStreams();
  ChooseGraphicsDriver(New<TWindowlessGraphicsDriver>(), 0);  // joins the serializer chain
}

// Without a tag list the "data::" URL gives a stream with its usual limits. With one, the plain
// file is opened and wrapped by hand, because the limits have to be passed in. The result is Null
// when the file does not open, which the caller reports as "cannot open".
Ref<TDataStream> Open(const char* path, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return OpenStreamUrl(u"data::" + FromUtf8(path), 1, 0).As<TDataStream>();
  std::vector<String> tags;
  for (const std::string& t : allowed) tags.push_back(FromUtf8(t));
  Ref<TStream> file = OpenStreamUrl(FromUtf8(path), 1, 0);
  if (!file) return nullptr;
  return TDataStream::WithStream(file, DataStreamLimits::Defaults().AcceptingOnly(tags));
}

}  // namespace

int CheckDataStreamFile(const char* path, std::FILE* out, std::FILE* err,
                        const std::vector<std::string>& allowed, const std::string& program) {
  StartReader();
  Ref<TDataStream> stream;
  std::string failure;
  int64_t records = 0;
  try {
    stream = Open(path, allowed);
    if (!stream) {
      // The file's own reason, where the opening got as far as the file.
      const StreamOpenFailure& why = LastStreamOpenFailure();
      const bool known = why.kind == StreamOpenFailure::Kind::kFileNotOpened && why.error != 0;
      std::fprintf(err, "%s: %s: cannot open%s%s\n", program.c_str(), dump::PathText(path).c_str(),
                   known ? ": " : "", known ? std::strerror(why.error) : "");
      return 1;
    }
    while (!stream->Eof()) {
      stream->ReadObject();
      ++records;
    }
  } catch (const std::exception& e) {  // the reader's errors, the stream's, out of memory
    failure = dump::ErrorMessage(e, stream ? stream->Pos() : -1);
  }
  if (!failure.empty()) {
    std::fprintf(err, "%s: %s: %s\n", program.c_str(), dump::PathText(path).c_str(),
                 failure.c_str());
    return 1;
  }

  TDataStream& ds = *stream;
  int64_t objects = 0;
  // One line per tag, in the order tags first occurred, even for a tag read under two type ids.
  std::vector<TDataStream::TypeCount> byType;
  for (const auto& t : ds.ObjectsReadByType()) {
    objects += t.objects;
    auto same = std::find_if(byType.begin(), byType.end(),
                             [&](const TDataStream::TypeCount& c) { return c.tag == t.tag; });
    if (same != byType.end()) {
      same->objects += t.objects;
    } else {
      byType.push_back(t);
    }
  }
  errno = 0;  // what the first failing write of the summary says stays
  std::fprintf(out, "records          %lld\n", static_cast<long long>(records));
  std::fprintf(out, "objects          %lld\n", static_cast<long long>(objects));
  for (const auto& t : byType) {
    std::fprintf(out, "  %-22s %lld\n", dump::TerminalText(t.tag).c_str(),
                 static_cast<long long>(t.objects));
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
               static_cast<long long>(ds.Limits().readBudget));
  // A summary that did not reach its reader is no success.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "%s: cannot write the summary to standard output: %s\n", program.c_str(),
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  return 0;
}

}  // namespace bp::tools
