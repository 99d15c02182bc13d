#include "bench/peak_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/document_model.h"
#include "bench/our_document.h"
#include "bench/our_graphs.h"
#include "bench/peer_document.h"
#include "bench/peer_graphs.h"

namespace bp::bench {
namespace {

// A "Vm..." figure of /proc/self/status in KiB, or -1. These sum the kernel's per-CPU counters;
// getrusage's ru_maxrss and /proc/self/statm read them unsummed, which for a figure of a few
// hundred KiB was off by up to 64 KiB from run to run, either way, for every library alike.
int64_t StatusKib(const char* field) {
  int64_t value = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
        value = std::strtoll(line + n + 1, nullptr, 10);
        break;
      }
    }
    std::fclose(f);
  }
  return value;
}

struct Span {
  int64_t before = 0;      // resident set just before
  int64_t highBefore = 0;  // high-water mark just before
};

// The high-water mark is first brought down to the resident set (clear_refs 5), so that memory
// the set-up held and freed cannot hide the operation's growth.
Span Begin() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return Span{StatusKib("VmRSS"), StatusKib("VmHWM")};
}

void Report(const char* dir, const char* name, int64_t objects, const std::string& lib,
            const Span& s, int64_t bytes) {
  const int64_t high = StatusKib("VmHWM");
  // When the operation never rose above an earlier high-water mark the growth is not visible;
  // the figure is then a lower bound and says so.
  const bool exact = high > s.highBefore;
  std::printf(
      "{\"dir\": \"%s\", \"case\": \"%s\", \"lib\": \"%s\", \"peak_kib\": %lld, "
      "\"bytes\": %lld, \"objects\": %lld, \"exact\": %s}\n",
      dir, name, lib.c_str(), static_cast<long long>(high - s.before),
      static_cast<long long>(bytes), static_cast<long long>(objects), exact ? "true" : "false");
}

bool Save(const std::string& path, const char* data, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(data, static_cast<std::streamsize>(n));
  return static_cast<bool>(out);
}

int64_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<int64_t>(in.tellg()) : -1;
}

// Reads the file straight into `into`, which holds exactly its size.
bool Load(const std::string& path, char* into, int64_t n) {
  std::ifstream in(path, std::ios::binary);
  in.read(into, static_cast<std::streamsize>(n));
  return static_cast<bool>(in);
}

void Report(const char* dir, Case c, const std::string& lib, const Span& s, int64_t bytes) {
  Report(dir, CaseName(c), CaseObjects(c), lib, s, bytes);
}

// The document model: saved to FILE from the built model, or loaded from FILE and then checked
// (after the measurement), each library through its own file streams.
int DocumentPeak(const std::string& dir, const std::string& lib, const std::string& file) {
  StartOurModules();
  DescribeOurDocument();
  const bool ours = lib == "datastream";
  if (!ours && lib != "cereal") return 2;
  if (dir == "write") {
    ObjectRef graph;
    std::shared_ptr<PeerDocument> peer;
    if (ours)
      graph = BuildOurDocument();
    else
      peer = BuildPeerDocument();
    const Span s = Begin();
    const int64_t n = ours ? SaveOurDocument(graph, file) : SavePeerDocument(peer, file);
    Report("write", kDocumentCase, kDocObjects, lib, s, n);
    return n >= 0 ? 0 : 1;
  }
  if (dir != "read") return 2;
  const int64_t size = FileSize(file);
  if (size < 0) return 1;
  const Span s = Begin();
  if (ours) {
    ObjectRef got = LoadOurDocument(file);
    Report("read", kDocumentCase, kDocObjects, lib, s, size);
    const std::string e = CheckOurDocument(got);
    if (!e.empty()) std::fprintf(stderr, "peak memory: data stream round trip: %s\n", e.c_str());
    return e.empty() ? 0 : 1;
  }
  std::shared_ptr<PeerDocument> got = LoadPeerDocument(file);
  Report("read", kDocumentCase, kDocObjects, lib, s, size);
  const std::string e = CheckPeerDocument(got);
  if (!e.empty()) std::fprintf(stderr, "peak memory: cereal round trip: %s\n", e.c_str());
  return e.empty() ? 0 : 1;
}

}  // namespace

int PeakMemoryMain(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kDocumentCase) == 0)
    return DocumentPeak(argv[0], argv[2], argv[3]);
  Case c;
  if (argc != 4 || !CaseFromName(argv[1], c)) {
    std::fprintf(stderr, "usage: datastream_bench --peak-memory write|read CASE LIB FILE\n");
    return 2;
  }
  const std::string dir = argv[0], lib = argv[2], file = argv[3];
  StartOurModules();
  if (dir == "write") {
    if (lib == "datastream") {
      ObjectRef graph = BuildOurGraph(c);
      auto out = TBank::Create(0);
      const Span s = Begin();
      const int64_t n = OurWrite(graph, out);
      Report("write", c, lib, s, n);
      return Save(file, reinterpret_cast<const char*>(out->Buf()), static_cast<size_t>(n)) ? 0 : 1;
    }
    PeerGraph graph = BuildPeerGraph(c);
    OutBuffer out;
    const Span s = Begin();
    size_t n = 0;
    if (lib == "cereal")
      n = CerealWrite(c, graph, out);
    else if (lib == "boost")
      n = BoostWrite(c, graph, out);
    else
      return 2;
    Report("write", c, lib, s, static_cast<int64_t>(n));
    return Save(file, out.Data(), n) ? 0 : 1;
  }
  if (dir == "read") {
    const int64_t size = FileSize(file);
    if (size < 0) return 1;
    if (lib == "datastream") {
      auto in = TBank::Create(static_cast<Int>(size));
      if (!Load(file, reinterpret_cast<char*>(in->Buf()), size)) return 1;
      const Span s = Begin();
      ObjectRef got = OurRead(in);
      Report("read", c, lib, s, in->Size());
      return got ? 0 : 1;
    }
    std::vector<char> bytes(static_cast<size_t>(size));
    if (!Load(file, bytes.data(), size)) return 1;
    const Span s = Begin();
    PeerGraph got;
    if (lib == "cereal")
      got = CerealRead(c, bytes.data(), bytes.size());
    else if (lib == "boost")
      got = BoostRead(c, bytes.data(), bytes.size());
    else
      return 2;
    Report("read", c, lib, s, static_cast<int64_t>(bytes.size()));
    return 0;
  }
  return 2;
}

}  // namespace bp::bench
