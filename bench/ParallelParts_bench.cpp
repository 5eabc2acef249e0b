// Short passes over 8 tiny parts, 10,000 calls each: threads started and joined for every pass
// (as the passes did before the pool) against the threads of the pool kept between passes. The
// second pair gives each thread a spare array of its own, as the kernels keep per thread, which
// a thread started anew must fault in again.
#include "foundation/ParallelParts.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The passes as they ran before the pool: a thread started for every helper, joined at the end.
template <class F>
void StartAndJoin(size_t parts, size_t threads, F&& f) {
  threads = std::min(parts, threads);
  std::vector<std::exception_ptr> errors(parts);
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t p = next.fetch_add(1); p < parts; p = next.fetch_add(1)) {
      try {
        f(p);
      } catch (...) {
        errors[p] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& thread : pool) thread.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

constexpr size_t Parts = 8;
constexpr size_t Threads = 8;
constexpr int64_t Calls = 10000;

// A tiny part: a few hundred additions.
void TinyPart(std::vector<uint32_t>& out, size_t p) {
  uint32_t sum = 0;
  for (uint32_t k = 0; k < 512; ++k) sum += k * static_cast<uint32_t>(p + 1);
  out[p] = sum;
}

// A tiny part using a 256 KB spare array of its thread's own.
void PartWithSpare(std::vector<uint32_t>& out, size_t p) {
  thread_local std::vector<uint32_t> spare(65536);
  for (size_t k = 0; k < spare.size(); k += 1024) spare[k] += static_cast<uint32_t>(p);
  out[p] = spare[0];
}

template <void (*Part)(std::vector<uint32_t>&, size_t)>
void BM_StartAndJoin(benchmark::State& state) {
  std::vector<uint32_t> out(Parts);
  for (auto _ : state) {
    StartAndJoin(Parts, Threads, [&](size_t p) { Part(out, p); });
    benchmark::DoNotOptimize(out.data());
  }
}

template <void (*Part)(std::vector<uint32_t>&, size_t)>
void BM_Pool(benchmark::State& state) {
  std::vector<uint32_t> out(Parts);
  for (auto _ : state) {
    parallelparts::ForEachPart(Parts, Threads, [&](size_t p) { Part(out, p); });
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK_TEMPLATE(BM_StartAndJoin, TinyPart)->Iterations(Calls)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Pool, TinyPart)->Iterations(Calls)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StartAndJoin, PartWithSpare)->Iterations(Calls)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Pool, PartWithSpare)->Iterations(Calls)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
