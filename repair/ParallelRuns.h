// Work over the items of a large mesh spread on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace repairwork {

// Items in a run, and the count from which the runs go to several threads.
constexpr int32_t RunLength = 1024;
constexpr int32_t ParallelCount = 20000;

// Runs work(first, end) over runs of RunLength in 0 .. count - 1: below ParallelCount on the
// calling thread, else on up to eight threads, each taking the next run not yet taken, so that
// a thread the system keeps waiting holds up one run only. The runs may go in any order.
template <typename Work>
void InParallelRuns(int32_t count, const Work& work) {
  const int32_t threadCount =
      count < ParallelCount
          ? 1
          : std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, 8);
  std::atomic<int64_t> next{0};
  const auto share = [count, &next, &work] {
    for (;;) {
      const int64_t first = next.fetch_add(RunLength, std::memory_order_relaxed);
      if (first >= count) return;
      work(static_cast<int32_t>(first),
           static_cast<int32_t>(std::min<int64_t>(count, first + RunLength)));
    }
  };
  std::vector<std::jthread> threads;
  for (int32_t k = 1; k < threadCount; ++k) threads.emplace_back(share);
  share();
}

}  // namespace repairwork
