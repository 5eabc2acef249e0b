// Short passes over independent parts of a large piece of work, spread over the processors.
// Each part writes only what it owns, so what a pass makes never depends on the number of
// threads.
//
// The passes run on one pool of threads kept for the whole process (ParallelParts.cpp): a pass
// of a few milliseconds, many times a second, would otherwise spend more on starting and joining
// threads, and on faulting in their spare arrays again, than it saves.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

namespace parallelparts {

namespace detail {
// Runs run(context) on this thread and on up to `helpers` threads of the pool that are idle, or
// can be started, at this moment, and returns once every one of them has returned from it. A
// thread of the pool that comes too late, after this thread is back, does not run it at all;
// when no thread can be had, only this one runs it. Nested and concurrent calls never wait for
// one another: each waits only for the threads that took its own work.
void RunOnPool(size_t helpers, void (*run)(void*), void* context);
}  // namespace detail

// While one lives, on any thread, a few threads of the pool that have finished their share of a
// pass wait a short while, awake, for the next pass before they go to sleep, and wake the others
// for it. A layer's passes follow one another within a fraction of a millisecond, and a sleeping
// thread takes about as long to be woken, longer on a busy machine. The wait is bounded, and
// outside such a series the threads sleep at once, so that no processor is kept busy between
// layers.
class TPassSeries {
 public:
  TPassSeries();
  ~TPassSeries();
  TPassSeries(const TPassSeries&) = delete;
  TPassSeries& operator=(const TPassSeries&) = delete;
};

// The threads the pool holds now (started when first needed, kept until the process ends): at
// most one fewer than the processors the process may run on, the caller of a pass being the last.
size_t PoolThreadCount();

// Calls f(part) once for every part 0 .. parts - 1 on up to `threads` threads, the calling one
// among them; each thread takes the next part not yet taken, so a thread the system keeps
// waiting holds up one part only. Where no thread of the pool can be had (all busy with other
// passes), fewer do the same parts, down to the calling thread alone; a part may itself call
// ForEachPart. When parts raise, the lowest one's exception is raised once every thread is done:
// the one a plain loop over the parts would have met first.
template <class F>
void ForEachPart(size_t parts, size_t threads, F&& f) {
  threads = std::min(parts, threads);
  if (threads <= 1) {
    for (size_t p = 0; p < parts; ++p) f(p);
    return;
  }
  std::vector<std::exception_ptr> errors(parts);
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t p = next.fetch_add(1); p < parts; p = next.fetch_add(1)) {
      try {
        f(p);
      } catch (...) {
        errors[p] = std::current_exception();
      }
    }
  };
  detail::RunOnPool(
      threads - 1, [](void* context) { (*static_cast<decltype(run)*>(context))(); }, &run);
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
