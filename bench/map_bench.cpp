// Maps from an object to an Int on their own: the data stream writer's object map (an
// open-addressing hash, `ObjectIdMap`) and the platform's ordered map (`TMap::FindOrInsertInt`,
// the writer's map before it), each over 500,000 identity keys, each looked up twice (the first
// time it goes in with a new Int, the second it is found), in the order of creation and shuffled.
// Reported as nanoseconds per lookup.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "blockpuzzle/platform/map.h"
#include "datastream/object_id_map.h"

namespace bp::bench {
namespace {

constexpr int kObjects = 500000;

class TKey final : public Object {};

const std::vector<Ref<TKey>>& Keys() {
  static const std::vector<Ref<TKey>> keys = [] {
    std::vector<Ref<TKey>> v;
    v.reserve(kObjects);
    for (int k = 0; k < kObjects; ++k) v.push_back(New<TKey>());
    return v;
  }();
  return keys;
}

std::vector<ObjectRef> Order(bool shuffled) {
  std::vector<ObjectRef> order;
  order.reserve(2 * kObjects);
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& k : Keys()) order.push_back(k);
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937_64(20240607));
  return order;
}

void Lookups(benchmark::State& state, bool shuffled) {
  const std::vector<ObjectRef> order = Order(shuffled);
  for (auto _ : state) {
    auto map = TMap::Create();
    Int next = 0;
    for (const ObjectRef& key : order) {
      Int id;
      map->FindOrInsertInt(key, id, [&] { return ++next; });
      benchmark::DoNotOptimize(id);
    }
    state.PauseTiming();
    map = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
}

void WriterLookups(benchmark::State& state, bool shuffled) {
  const std::vector<ObjectRef> order = Order(shuffled);
  for (auto _ : state) {
    auto map = std::make_unique<ObjectIdMap>();
    Int next = 0;
    for (const ObjectRef& key : order) {
      ObjectIdMap::Slot& slot = map->Probe(key.get());
      if (!slot.key) map->Fill(slot, key.get(), ++next);
      benchmark::DoNotOptimize(next);
    }
    state.PauseTiming();
    map = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
}

BENCHMARK_CAPTURE(WriterLookups, in_order, false)
    ->Name("idmap/find_or_insert/in_order")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK_CAPTURE(WriterLookups, shuffled, true)
    ->Name("idmap/find_or_insert/shuffled")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK_CAPTURE(Lookups, in_order, false)
    ->Name("map/find_or_insert/in_order")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK_CAPTURE(Lookups, shuffled, true)
    ->Name("map/find_or_insert/shuffled")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

}  // namespace
}  // namespace bp::bench

BENCHMARK_MAIN();
