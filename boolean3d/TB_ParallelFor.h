// Short parallel passes of the boolean kernel over independent items, on threads of their own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tbparallel {

// Calls work(0) … work(count − 1) on up to threadCount threads, the calling one among them;
// the first exception raised is raised again once all have stopped.
template <class F>
void ParallelFor(int32_t threadCount, int32_t count, const F& work) {
  std::atomic<int32_t> next{0};
  std::mutex errorLock;
  std::exception_ptr error;
  const auto run = [&] {
    for (int32_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(errorLock);
        if (!error) error = std::current_exception();
        next.store(count);
        return;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int32_t k = 1; k < std::min(threadCount, count); ++k) {
      try {
        helpers.emplace_back(run);
      } catch (const std::system_error&) {
        break;  // fewer threads do the same work
      }
    }
    run();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace tbparallel
