// The pooled integer tree against std::map: one million inserts, look-ups and deletes of integer
// keys in random order.
#include "foundation/IntMapRBTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Times filling, searching and emptying TIntMapRBTree and std::map with one shared set of keys.
// ShuffledKeys gives all six benchmarks the same permutation, so each pair of timings differs by
// container and not by input. Look-ups and deletes go through that permutation backwards, starting
// with the key inserted last. Each loop hands a result to DoNotOptimize so that the work isn't
// optimised away.
constexpr int32_t kKeys = 1000000;

// Built on the first call and kept for the process; callers ask for it before their timed loop, so
// the shuffle is never measured. The fixed seed repeats the same order on each run, and iota makes
// every key from 0 to 999,999 occur exactly once, so each insert adds a new entry.
const std::vector<int32_t>& ShuffledKeys() {
  static const std::vector<int32_t> keys = [] {
    std::vector<int32_t> k(kKeys);
    std::iota(k.begin(), k.end(), 0);
    std::shuffle(k.begin(), k.end(), std::mt19937(12345));
    return k;
  }();
  return keys;
}

void BM_PooledTreeInsert(benchmark::State& state) {
  const auto& keys = ShuffledKeys();
  for (auto _ : state) {
    // The tree lives inside the loop body, so its destruction is timed along with the inserts, as
    // it is for the map below.
    TIntMapRBTree tree;
    for (int32_t key : keys) tree.Put(key, key);
    benchmark::DoNotOptimize(tree.Count);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StdMapInsert(benchmark::State& state) {
  const auto& keys = ShuffledKeys();
  for (auto _ : state) {
    std::map<int32_t, int32_t> map;
    for (int32_t key : keys) map[key] = key;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_PooledTreeLookup(benchmark::State& state) {
  const auto& keys = ShuffledKeys();
  TIntMapRBTree tree;
  for (int32_t key : keys) tree.Put(key, key);
  std::vector<int32_t> order(keys.rbegin(), keys.rend());
  for (auto _ : state) {
    // The values equal their keys, so a full pass sums to 499,999,500,000, which needs 64 bits.
    int64_t sum = 0;
    for (int32_t key : order) {
      int32_t value = 0;
      tree.TryGet(key, value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StdMapLookup(benchmark::State& state) {
  const auto& keys = ShuffledKeys();
  std::map<int32_t, int32_t> map;
  for (int32_t key : keys) map[key] = key;
  std::vector<int32_t> order(keys.rbegin(), keys.rend());
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t key : order) {
      const auto it = map.find(key);
      // An absent key is skipped, as end() must not be dereferenced.
      if (it != map.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_PooledTreeDelete(benchmark::State& state) {
  const auto& keys = ShuffledKeys();
  std::vector<int32_t> order(keys.rbegin(), keys.rend());
  for (auto _ : state) {
    // The deletes empty the tree, so each iteration needs a fresh one; filling it is kept out of
    // the timing.
    state.PauseTiming();
    TIntMapRBTree tree;
    for (int32_t key : keys) tree.Put(key, key);
    state.ResumeTiming();
    for (int32_t key : order) tree.Delete({key, 0});
    benchmark::DoNotOptimize(tree.Count);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StdMapDelete(benchmark::State& state) {
  const auto& keys = ShuffledKeys();
  std::vector<int32_t> order(keys.rbegin(), keys.rend());
  for (auto _ : state) {
    state.PauseTiming();
    std::map<int32_t, int32_t> map;
    for (int32_t key : keys) map[key] = key;
    state.ResumeTiming();
    for (int32_t key : order) map.erase(key);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_PooledTreeInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PooledTreeLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PooledTreeDelete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapDelete)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
