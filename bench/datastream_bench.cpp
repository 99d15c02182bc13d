// Data-stream throughput beside cereal's and Boost.Serialization's binary archives and beside
// memcpy, on the graphs of bench_cases.h. Every library writes into a reused in-memory buffer
// (ours: a bank stream over a bank) and reads from one; what a read builds is released outside
// the timed region. The document model (document_model.h, case "document1M") is saved to a file
// and loaded from one instead, ours through "data::" URLs (described types as "datastream", the
// hand-written serializers of the same payloads as "native"), cereal's through file streams.
//
//   datastream_bench [benchmark flags]            the timed runs (BENCH_MIN_TIME=SECONDS for
//                                                 longer ones, when profiling)
//   datastream_bench --peak-memory DIR CASE LIB FILE
//                                                 one peak-memory measurement (peak_memory.cpp)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "bench/document_files.h"
#include "bench/document_model.h"
#include "bench/our_document.h"
#include "bench/our_graphs.h"
#include "bench/peak_memory.h"
#include "bench/peer_document.h"
#include "bench/peer_graphs.h"

namespace bp::bench {
namespace {

// Everything one case needs, built on first use and dropped when the next case starts (the
// benchmarks run case by case), so that only one case's graphs are in memory at a time.
struct Fixture {
  explicit Fixture(Case c) : which(c) {}
  Case which;
  ObjectRef ours;
  PeerGraph peer;
  Ref<TBank> ourOut = TBank::Create(0);
  OutBuffer cerealOut, boostOut;
  Ref<TBank> ourBytes;  // exactly what our writer produced
  std::string error;    // a failed round trip, reported by every benchmark of the case
};

std::unique_ptr<Fixture>& Current() {
  static std::unique_ptr<Fixture> f;
  return f;
}

Fixture& Get(Case c) {
  auto& f = Current();
  if (f && f->which == c) return *f;
  f.reset();
  f = std::make_unique<Fixture>(c);
  f->ours = BuildOurGraph(c);
  f->peer = BuildPeerGraph(c);
  // One write each sizes the reused buffers and gives the bytes that the reads consume; one read
  // each checks that the round trip holds before anything is timed.
  const int64_t n = OurWrite(f->ours, f->ourOut);
  f->ourBytes = TBank::Create(static_cast<Int>(n));
  std::memcpy(f->ourBytes->Buf(), f->ourOut->Buf(), static_cast<size_t>(n));
  CerealWrite(c, f->peer, f->cerealOut);
  BoostWrite(c, f->peer, f->boostOut);
  std::string e = CheckOurGraph(c, OurRead(f->ourBytes));
  if (!e.empty()) f->error = "data stream round trip: " + e;
  e = CheckPeerGraph(c, CerealRead(c, f->cerealOut.Data(), f->cerealOut.Size()));
  if (!e.empty()) f->error += "cereal round trip: " + e;
  e = CheckPeerGraph(c, BoostRead(c, f->boostOut.Data(), f->boostOut.Size()));
  if (!e.empty()) f->error += "boost round trip: " + e;
  // The checks' reads leave the heap as any read does, strewn with the chunks of the graphs they
  // released, and the first write after them took twice as long as the next ones. One more write
  // each leaves the heap as a write leaves it, as every timed write after the first meets it.
  OurWrite(f->ours, f->ourOut);
  CerealWrite(c, f->peer, f->cerealOut);
  BoostWrite(c, f->peer, f->boostOut);
  return *f;
}

// glibc keeps freed small chunks in fast bins and merges them only when a large request comes;
// after a graph of a million objects is released, that merge would land in the next timed read,
// whichever library it belongs to. One large request here, outside the timed region, settles it.
void SettleHeap() {
  void* p = std::malloc(64 * 1024);
  benchmark::DoNotOptimize(p);
  std::free(p);
}

void Count(benchmark::State& state, Case c, int64_t bytesWritten) {
  state.counters["bytes_written"] = static_cast<double>(bytesWritten);
  state.counters["objects"] = static_cast<double>(CaseObjects(c));
  if (CaseIsBulk(c))
    state.SetBytesProcessed(state.iterations() * CaseItems(c));
  else
    state.SetItemsProcessed(state.iterations() * CaseItems(c));
}

void OursWrite(benchmark::State& state, Case c) {
  Fixture& f = Get(c);
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  int64_t n = 0;
  for (auto _ : state) n = OurWrite(f.ours, f.ourOut);
  Count(state, c, n);
}

void OursRead(benchmark::State& state, Case c) {
  Fixture& f = Get(c);
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) {
    ObjectRef got = OurRead(f.ourBytes);
    benchmark::DoNotOptimize(got.get());
    state.PauseTiming();
    got = nullptr;
    SettleHeap();
    state.ResumeTiming();
  }
  Count(state, c, f.ourBytes->Size());
}

template <size_t (*Write)(Case, const PeerGraph&, OutBuffer&), OutBuffer Fixture::*Out>
void PeerWrite(benchmark::State& state, Case c) {
  Fixture& f = Get(c);
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  size_t n = 0;
  for (auto _ : state) n = Write(c, f.peer, f.*Out);
  Count(state, c, static_cast<int64_t>(n));
}

template <PeerGraph (*Read)(Case, const char*, size_t), OutBuffer Fixture::*Out>
void PeerRead(benchmark::State& state, Case c) {
  Fixture& f = Get(c);
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const OutBuffer& in = f.*Out;
  for (auto _ : state) {
    std::optional<PeerGraph> got = Read(c, in.Data(), in.Size());
    benchmark::DoNotOptimize(&got);
    state.PauseTiming();
    got.reset();
    SettleHeap();
    state.ResumeTiming();
  }
  Count(state, c, static_cast<int64_t>(in.Size()));
}

// The floor of a bulk write: copying the bytes into memory that is already there.
void MemcpyWarm(benchmark::State& state, Case c) {
  const size_t n = static_cast<size_t>(CaseItems(c));
  std::unique_ptr<uint8_t[]> src(new uint8_t[n]), dst(new uint8_t[n]);
  FillBulk(src.get(), static_cast<int64_t>(n));
  std::memset(dst.get(), 0, n);
  for (auto _ : state) {
    std::memcpy(dst.get(), src.get(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// The floor of a bulk read: a reader must build a new object, so the copy goes into freshly
// allocated memory (released outside the timed region, as the readers' objects are).
void MemcpyFresh(benchmark::State& state, Case c) {
  const size_t n = static_cast<size_t>(CaseItems(c));
  std::unique_ptr<uint8_t[]> src(new uint8_t[n]);
  FillBulk(src.get(), static_cast<int64_t>(n));
  for (auto _ : state) {
    void* dst = std::malloc(n);
    std::memcpy(dst, src.get(), n);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    state.PauseTiming();
    std::free(dst);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// ---- the document model, saved to files and loaded from them ----

// Both models and their saved files, made on first use. Each library saves to a file of its own
// and loads the file the set-up saved, which was checked by a load before anything is timed.
struct DocumentFixture {
  ObjectRef ours, native;  // described types, hand-written serializers
  std::shared_ptr<PeerDocument> peer;
  DocumentFiles files;
  int64_t ourBytes = 0, nativeBytes = 0, peerBytes = 0;
  std::string error;
};

std::unique_ptr<DocumentFixture>& CurrentDocument() {
  static std::unique_ptr<DocumentFixture> f;
  return f;
}

DocumentFixture& GetDocument() {
  auto& f = CurrentDocument();
  if (f) return *f;
  Current().reset();  // the graph cases' memory, if one ran before
  f = std::make_unique<DocumentFixture>();
  f->ours = BuildOurDocument();
  f->native = BuildNativeDocument();
  f->peer = BuildPeerDocument();
  f->ourBytes = SaveOurDocument(f->ours, f->files.Ours());
  f->nativeBytes = SaveOurDocument(f->native, f->files.Native());
  f->peerBytes = SavePeerDocument(f->peer, f->files.Peer());
  if (f->ourBytes < 0 || f->nativeBytes < 0 || f->peerBytes < 0) {
    f->error = "could not save in " + f->files.Dir();
    return *f;
  }
  std::string e = CheckOurDocument(LoadOurDocument(f->files.Ours()));
  if (!e.empty()) f->error = "data stream round trip: " + e;
  e = CheckNativeDocument(LoadOurDocument(f->files.Native()));
  if (!e.empty()) f->error += "hand-written round trip: " + e;
  e = CheckPeerDocument(LoadPeerDocument(f->files.Peer()));
  if (!e.empty()) f->error += "cereal round trip: " + e;
  return *f;
}

void CountDocument(benchmark::State& state, int64_t bytes) {
  state.counters["bytes_written"] = static_cast<double>(bytes);
  state.counters["objects"] = static_cast<double>(kDocObjects);
  state.SetItemsProcessed(state.iterations() * kDocObjects);
}

// Ours: the described types, or the hand-written serializers of the same payloads.
template <bool kNative>
void OursSaveDocument(benchmark::State& state) {
  DocumentFixture& f = GetDocument();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const std::string path = kNative ? f.files.NativeSaved() : f.files.OursSaved();
  const ObjectRef& project = kNative ? f.native : f.ours;
  for (auto _ : state) benchmark::DoNotOptimize(SaveOurDocument(project, path));
  CountDocument(state, kNative ? f.nativeBytes : f.ourBytes);
}

template <bool kNative>
void OursLoadDocument(benchmark::State& state) {
  DocumentFixture& f = GetDocument();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const std::string path = kNative ? f.files.Native() : f.files.Ours();
  for (auto _ : state) {
    ObjectRef got = LoadOurDocument(path);
    benchmark::DoNotOptimize(got.get());
    state.PauseTiming();
    got = nullptr;
    SettleHeap();
    state.ResumeTiming();
  }
  CountDocument(state, kNative ? f.nativeBytes : f.ourBytes);
}

void PeerSaveDocument(benchmark::State& state) {
  DocumentFixture& f = GetDocument();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const std::string path = f.files.PeerSaved();
  for (auto _ : state) benchmark::DoNotOptimize(SavePeerDocument(f.peer, path));
  CountDocument(state, f.peerBytes);
}

void PeerLoadDocument(benchmark::State& state) {
  DocumentFixture& f = GetDocument();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) {
    std::shared_ptr<PeerDocument> got = LoadPeerDocument(f.files.Peer());
    benchmark::DoNotOptimize(got.get());
    state.PauseTiming();
    got.reset();
    SettleHeap();
    state.ResumeTiming();
  }
  CountDocument(state, f.peerBytes);
}

// Seconds each benchmark runs for at least: 0.3, or BENCH_MIN_TIME (longer runs for profiling).
double MinTime() {
  const char* env = std::getenv("BENCH_MIN_TIME");
  const double seconds = env ? std::atof(env) : 0.0;
  return seconds > 0.0 ? seconds : 0.3;
}

// Rounds of each case and direction. Google Benchmark runs benchmarks in the order they are
// registered, so they are registered round by round: each round runs every library once, one
// after another, the first of a round moving on by one each round, and the table sets each
// library's figure against another's of the same round. A slow spell of the shared machine then
// falls on both of a pair; the best repetition of each, taken apart, let one quiet spell decide a
// ratio (1M distinct banks written at 1.55, 1.64 and 0.82 times cereal's rate in three runs).
constexpr int kRounds = 7;

void Register() {
  using Fn = void (*)(benchmark::State&, Case);
  struct Entry {
    const char* dir;
    const char* lib;
    Fn fn;
  };
  const Entry entries[] = {
      {"write", "memcpy", MemcpyWarm},
      {"read", "memcpy", MemcpyFresh},
      {"write", "datastream", OursWrite},
      {"read", "datastream", OursRead},
      {"write", "cereal", PeerWrite<CerealWrite, &Fixture::cerealOut>},
      {"read", "cereal", PeerRead<CerealRead, &Fixture::cerealOut>},
      {"write", "boost", PeerWrite<BoostWrite, &Fixture::boostOut>},
      {"read", "boost", PeerRead<BoostRead, &Fixture::boostOut>},
  };
  for (Case c : kAllCases) {
    for (const char* dir : {"write", "read"}) {
      std::vector<const Entry*> libs;
      for (const Entry& e : entries) {
        if (std::strcmp(e.dir, dir) != 0) continue;
        if ((e.fn == MemcpyWarm || e.fn == MemcpyFresh) && !CaseIsBulk(c)) continue;
        libs.push_back(&e);
      }
      for (size_t round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < libs.size(); ++k) {
          const Entry& e = *libs[(round + k) % libs.size()];
          const std::string name = std::string(CaseName(c)) + "/" + e.dir + "/" + e.lib +
                                   "/round:" + std::to_string(round + 1);
          auto* b = benchmark::RegisterBenchmark(name.c_str(), e.fn, c);
          b->UseRealTime()->Unit(c == Case::kNested500 ? benchmark::kMicrosecond
                                                       : benchmark::kMillisecond);
          b->MinTime(MinTime());
        }
      }
    }
  }
  // The document model: saves and loads, the described types, the hand-written serializers
  // ("native") and cereal's taking turns as above.
  using DocFn = void (*)(benchmark::State&);
  constexpr size_t kDocLibs = 3;
  const struct {
    const char* dir;
    DocFn libs[kDocLibs];
  } document[] = {{"write", {OursSaveDocument<false>, OursSaveDocument<true>, PeerSaveDocument}},
                  {"read", {OursLoadDocument<false>, OursLoadDocument<true>, PeerLoadDocument}}};
  const char* const docLibs[kDocLibs] = {"datastream", "native", "cereal"};
  for (const auto& d : document) {
    for (size_t round = 0; round < kRounds; ++round) {
      for (size_t k = 0; k < kDocLibs; ++k) {
        const size_t lib = (round + k) % kDocLibs;
        const std::string name = std::string(kDocumentCase) + "/" + d.dir + "/" + docLibs[lib] +
                                 "/round:" + std::to_string(round + 1);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), d.libs[lib]);
        b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(MinTime());
      }
    }
  }
}

}  // namespace
}  // namespace bp::bench

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peak-memory") == 0)
    return bp::bench::PeakMemoryMain(argc - 2, argv + 2);
  bp::bench::StartOurModules();
  bp::bench::DescribeOurDocument();
  bp::bench::StartNativeDocument();
  bp::bench::Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  bp::bench::Current().reset();
  bp::bench::CurrentDocument().reset();
  benchmark::Shutdown();
  return 0;
}
