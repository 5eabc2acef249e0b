// Work over the items of a large mesh spread on several threads.
#pragma once

#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"

#include <algorithm>
#include <cstdint>

namespace repairwork {

// Items in a run, and the count from which the runs go to several threads.
constexpr int32_t RunLength = 1024;
constexpr int32_t ParallelCount = 20000;

// Runs work(first, end) over runs of RunLength in 0 .. count - 1: below ParallelCount on the
// calling thread, else on up to eight threads, each taking the next run not yet taken, so that
// a thread the system keeps waiting holds up one run only. The runs may go in any order.
template <typename Work>
void InParallelRuns(int32_t count, const Work& work) {
  if (count <= 0) return;
  const size_t threadCount =
      count < ParallelCount
          ? 1
          : std::clamp<size_t>(static_cast<size_t>(TSystemInformation::GetProcessorCount()), 1, 8);
  const size_t runs = (static_cast<size_t>(count) + RunLength - 1) / RunLength;
  parallelparts::ForEachPart(runs, threadCount, [count, &work](size_t run) {
    const int64_t first = static_cast<int64_t>(run) * RunLength;
    work(static_cast<int32_t>(first), static_cast<int32_t>(std::min<int64_t>(count, first + RunLength)));
  });
}

}  // namespace repairwork
