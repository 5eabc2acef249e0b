// Short passes over independent parts of a large piece of work, spread over the processors.
// Each part writes only what it owns, so what a pass makes never depends on the number of
// threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace parallelparts {

// Calls f(part) once for every part 0 .. parts - 1 on up to `threads` threads, the calling one
// among them; each thread takes the next part not yet taken, so a thread the system keeps
// waiting holds up one part only. Where threads cannot be started, fewer do the same parts.
// When parts raise, the lowest one's exception is raised once every thread is done: the one a
// plain loop over the parts would have met first.
template <class F>
void ForEachPart(size_t parts, size_t threads, F&& f) {
  threads = std::min(parts, threads);
  if (threads <= 1) {
    for (size_t p = 0; p < parts; ++p) f(p);
    return;
  }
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

// Calls f(begin, end) on consecutive ranges that cover 0 .. count, of at least `grain` items
// where count allows, a few per thread so that a thread slowed by others holds up little.
template <class F>
void ForEachRange(size_t count, size_t grain, size_t threads, F&& f) {
  const size_t parts = std::clamp<size_t>(count / std::max<size_t>(grain, 1), 1, 4 * threads);
  ForEachPart(parts, threads, [&](size_t p) { f(count * p / parts, count * (p + 1) / parts); });
}

}  // namespace parallelparts
