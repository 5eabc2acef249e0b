#include "foundation/ParallelParts.h"

#include "foundation/KorvaneException.h"
#include "foundation/SystemInformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

TEST(ParallelParts, EveryPartRunsOnceForAnyNumberOfThreads) {
  for (const size_t threads : {size_t{1}, size_t{3}, size_t{8}}) {
    for (const size_t parts : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}}) {
      std::vector<std::atomic<int>> runs(parts);
      parallelparts::ForEachPart(parts, threads, [&](size_t p) { runs[p].fetch_add(1); });
      for (size_t p = 0; p < parts; ++p)
        EXPECT_EQ(runs[p].load(), 1) << threads << " threads, part " << p << " of " << parts;
    }
  }
}

TEST(ParallelParts, TheLowestFailingPartsErrorIsRaisedAfterAllPartsRan) {
  // Parts 700 and 300 fail; a plain loop meets 300 first, whatever thread ran which.
  for (const size_t threads : {size_t{1}, size_t{3}, size_t{8}}) {
    std::atomic<int> ran{0};
    try {
      parallelparts::ForEachPart(1000, threads, [&](size_t p) {
        if (p == 700) throw EKorvane("part 700");
        if (p == 300) throw EKorvane("part 300");
        ran.fetch_add(1);
      });
      ADD_FAILURE() << threads << " threads: nothing raised";
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), "part 300") << threads << " threads";
    }
    // With one thread the loop stops at its first failure; with several, every part runs.
    if (threads > 1) {
      EXPECT_EQ(ran.load(), 998) << threads << " threads";
    }
  }
}

TEST(ParallelParts, RangesCoverTheItemsInOrderWithoutGaps) {
  struct Case {
    size_t count, grain, threads, expectedRanges;
  };
  const Case cases[] = {
      {0, 1024, 8, 1},        // one empty range
      {1000, 1024, 8, 1},     // fewer items than a grain
      {10240, 1024, 8, 10},   // a range a grain
      {1000000, 1024, 4, 16}, // at most four ranges a thread
      {7, 0, 3, 7},           // a grain of 0 counts as 1
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, size_t>> ranges(c.expectedRanges + 1, {1, 0});
    std::atomic<size_t> seen{0};
    parallelparts::ForEachRange(c.count, c.grain, c.threads, [&](size_t begin, size_t end) {
      const size_t k = seen.fetch_add(1);
      if (k < ranges.size()) ranges[k] = {begin, end};
    });
    ASSERT_EQ(seen.load(), c.expectedRanges) << c.count << " items";
    std::sort(ranges.begin(), ranges.begin() + c.expectedRanges);
    size_t covered = 0;
    for (size_t k = 0; k < c.expectedRanges; ++k) {
      EXPECT_EQ(ranges[k].first, covered) << c.count << " items, range " << k;
      EXPECT_GE(ranges[k].second, ranges[k].first) << c.count << " items, range " << k;
      covered = ranges[k].second;
    }
    EXPECT_EQ(covered, c.count) << c.count << " items";
  }
}

namespace {

// The threads of this process, from /proc/self/task.
size_t ProcessThreads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Parts nested `levels` deep, `parts` at each level, each innermost one counting itself at its
// place in `runs`.
void Nest(size_t levels, size_t parts, size_t threads, size_t place,
          std::vector<std::atomic<int>>& runs) {
  parallelparts::ForEachPart(parts, threads, [&](size_t p) {
    if (levels == 1)
      runs[place * parts + p].fetch_add(1);
    else
      Nest(levels - 1, parts, threads, place * parts + p, runs);
  });
}

size_t Power(size_t base, size_t exponent) {
  size_t result = 1;
  while (exponent-- > 0) result *= base;
  return result;
}

}  // namespace

TEST(ParallelParts, PassesUpToTheThreadsAskedForTheCallerAmongThem) {
  // Each part holds its thread until two threads, the caller one of them, have been seen (or a
  // while has passed), so a pass that took no thread of the pool, or more threads than asked
  // for, or left the caller idle, shows.
  const size_t processors = static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
  for (const size_t threads : {size_t{2}, size_t{3}, size_t{8}}) {
    std::mutex lock;
    std::set<std::thread::id> seen;
    const std::thread::id caller = std::this_thread::get_id();
    parallelparts::ForEachPart(64, threads, [&](size_t) {
      {
        const std::lock_guard<std::mutex> hold(lock);
        seen.insert(std::this_thread::get_id());
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      for (;;) {
        {
          const std::lock_guard<std::mutex> hold(lock);
          if (seen.size() >= std::min<size_t>(2, processors) && seen.count(caller) == 1) break;
        }
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::yield();
      }
    });
    EXPECT_LE(seen.size(), std::min(threads, processors)) << threads << " threads";
    if (processors > 1) {
      EXPECT_GE(seen.size(), size_t{2}) << threads << " threads";
    }
    EXPECT_EQ(seen.count(caller), size_t{1}) << threads << " threads";
  }
}

TEST(ParallelParts, APassStartedWhileEveryThreadIsBusyIsHelpedOnceOneComesFree) {
  // Another caller holds every thread of the pool; this pass starts then, lets the other one
  // go, and must be joined by a thread of the pool as soon as one is free, not run on its caller
  // alone. Every wait ends at one deadline, so a failure costs seconds, not minutes.
  const size_t processors = static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
  if (processors < 2) GTEST_SKIP() << "one processor: the pool has no thread";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::atomic<size_t> holding{0};
  std::atomic<bool> release{false};
  std::thread other([&] {
    parallelparts::ForEachPart(processors, processors, [&](size_t) {
      holding.fetch_add(1);
      while (!release.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    });
  });
  // Every thread of the pool and the other caller are inside the other pass.
  while (holding.load() < processors && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(holding.load(), processors);
  std::mutex lock;
  std::set<std::thread::id> seen;
  const std::thread::id caller = std::this_thread::get_id();
  parallelparts::ForEachPart(64, 2, [&](size_t) {
    release.store(true);
    {
      const std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
    }
    for (;;) {
      {
        const std::lock_guard<std::mutex> hold(lock);
        if (seen.size() >= 2) break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::yield();
    }
  });
  other.join();
  EXPECT_EQ(seen.size(), size_t{2});
  EXPECT_EQ(seen.count(caller), size_t{1});
}

TEST(ParallelParts, NestedPassesRunEveryPartOnce) {
  struct Case {
    size_t levels, parts, threads;
  };
  const Case cases[] = {
      {2, 8, 8},    // every part of the outer pass starts a pass of its own on a full pool
      {3, 6, 4},    // three deep
      {2, 100, 8},  // more parts than threads at both levels
      {2, 5, 2},    // a few threads each
      {4, 3, 3},    // deeper than the pool is wide on a small machine
  };
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> runs(Power(c.parts, c.levels));
    Nest(c.levels, c.parts, c.threads, 0, runs);
    for (size_t k = 0; k < runs.size(); ++k)
      ASSERT_EQ(runs[k].load(), 1) << c.levels << " levels of " << c.parts << " parts, place " << k;
  }
}

TEST(ParallelParts, CallersOnEightThreadsAtOnceEachRunTheirOwnPartsOnce) {
  struct Case {
    size_t parts, threads, levels, passes;
  };
  const Case cases[] = {
      {8, 8, 1, 200},    // tiny passes, each wanting the whole pool
      {1000, 8, 1, 20},  // long passes: the pool is busy for most calls
      {6, 4, 2, 30},     // nested passes from every caller
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::atomic<int>>> runs;
    for (int caller = 0; caller < 8; ++caller) runs.emplace_back(Power(c.parts, c.levels));
    std::vector<std::thread> callers;
    for (size_t caller = 0; caller < 8; ++caller)
      callers.emplace_back([&, caller] {
        for (size_t pass = 0; pass < c.passes; ++pass) Nest(c.levels, c.parts, c.threads, 0, runs[caller]);
      });
    for (std::thread& caller : callers) caller.join();
    for (size_t caller = 0; caller < 8; ++caller)
      for (size_t k = 0; k < runs[caller].size(); ++k)
        ASSERT_EQ(runs[caller][k].load(), static_cast<int>(c.passes))
            << c.parts << " parts, caller " << caller << ", place " << k;
  }
}

TEST(ParallelParts, PassesInASeriesRunEveryPartOnce) {
  // Threads of the pool wait awake for the next pass of a series: the passes of several callers,
  // some in a series and some not, nested or not, must each still run every part once.
  struct Case {
    size_t parts, threads, levels, passes, callers;
    bool everyCallerInASeries;
  };
  const Case cases[] = {
      {8, 8, 1, 300, 1, true},    // one caller's tiny passes back to back
      {64, 8, 1, 100, 1, true},   // more parts than threads
      {6, 4, 2, 40, 1, true},     // nested passes within the series
      {8, 8, 1, 100, 4, true},    // four series at once
      {8, 8, 1, 100, 4, false},   // half the callers outside any series
      {6, 4, 2, 20, 4, false},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::atomic<int>>> runs;
    for (size_t caller = 0; caller < c.callers; ++caller) runs.emplace_back(Power(c.parts, c.levels));
    std::vector<std::thread> callers;
    for (size_t caller = 0; caller < c.callers; ++caller)
      callers.emplace_back([&, caller] {
        const auto passes = [&] {
          for (size_t pass = 0; pass < c.passes; ++pass) Nest(c.levels, c.parts, c.threads, 0, runs[caller]);
        };
        if (c.everyCallerInASeries || caller % 2 == 0) {
          const parallelparts::TPassSeries series;
          passes();
        } else {
          passes();
        }
      });
    for (std::thread& caller : callers) caller.join();
    for (size_t caller = 0; caller < c.callers; ++caller)
      for (size_t k = 0; k < runs[caller].size(); ++k)
        ASSERT_EQ(runs[caller][k].load(), static_cast<int>(c.passes))
            << c.parts << " parts, " << c.callers << " callers, caller " << caller << ", place " << k;
  }
}

namespace {

// Processor time of the whole process, all threads, in milliseconds.
double ProcessMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

}  // namespace

TEST(ParallelParts, ThreadsWaitingAwakeInASeriesSoonSleep) {
  // Within a series the threads of the pool wait awake after a pass, but only briefly: while the
  // caller then does nothing for a tenth of a second, with the series still open, the process
  // uses a small fraction of the processor time threads kept awake would.
  if (TSystemInformation::GetProcessorCount() < 2) GTEST_SKIP() << "one processor: no pool threads";
  const parallelparts::TPassSeries series;
  std::vector<std::atomic<int>> runs(64);
  std::mutex lock;
  std::set<std::thread::id> seen;
  for (int pass = 0; pass < 10; ++pass) {
    // Parts of a fifth of a millisecond each, so that the threads of the pool take some.
    parallelparts::ForEachPart(64, 64, [&](size_t p) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      while (std::chrono::steady_clock::now() < until) {
      }
      runs[p].fetch_add(1);
      const std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
    });
  }
  ASSERT_GE(seen.size(), size_t{2}) << "no thread of the pool took a part";
  const double before = ProcessMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double used = ProcessMs() - before;
  EXPECT_LT(used, 40.0) << "ms of processor time while " << parallelparts::PoolThreadCount()
                        << " threads of the pool had no pass";
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 10);
}

TEST(ParallelParts, NestedPassesRaiseTheLowestPartsErrorAtEachLevel) {
  // Failing (outer, inner) parts of an 8 by 8 nested pass: each outer part raises what its own
  // pass raised first, and the outer pass what its lowest failing part raised.
  struct Case {
    std::vector<std::pair<size_t, size_t>> failing;
    std::string expected;
  };
  const Case cases[] = {
      {{{5, 6}}, "5.6"},
      {{{5, 6}, {5, 2}}, "5.2"},          // the lower inner part within one outer part
      {{{5, 2}, {3, 7}}, "3.7"},          // the lower outer part, though its inner part is higher
      {{{7, 0}, {0, 7}, {0, 1}}, "0.1"},  // the first of all, met last by a plain loop's order
  };
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> ran(64);
    try {
      parallelparts::ForEachPart(8, 8, [&](size_t outer) {
        parallelparts::ForEachPart(8, 8, [&](size_t inner) {
          for (const auto& [o, i] : c.failing) {
            if (o == outer && i == inner)
              throw EKorvane(std::to_string(outer) + "." + std::to_string(inner));
          }
          ran[outer * 8 + inner].fetch_add(1);
        });
      });
      ADD_FAILURE() << c.expected << ": nothing raised";
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
    // Every part that did not fail ran once: no pass is left behind by another's error.
    for (size_t k = 0; k < ran.size(); ++k) {
      const bool fails = std::any_of(c.failing.begin(), c.failing.end(),
                                     [&](const auto& f) { return f.first * 8 + f.second == k; });
      EXPECT_EQ(ran[k].load(), fails ? 0 : 1) << c.expected << ", part " << k;
    }
  }
}

TEST(ParallelParts, ThePoolKeepsItsThreadsOverManyPasses) {
  const size_t processors = static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
  std::vector<std::atomic<int>> runs(64);
  const auto passes = [&](size_t count) {
    for (size_t k = 0; k < count; ++k) {
      parallelparts::ForEachPart(8, 8, [&](size_t p) { runs[p].fetch_add(1); });
      Nest(2, 8, 8, 0, runs);
    }
  };
  passes(50);
  const size_t pool = parallelparts::PoolThreadCount();
  const size_t threads = ProcessThreads();
  EXPECT_LE(pool, processors - 1);
  passes(2000);
  EXPECT_LE(parallelparts::PoolThreadCount(), processors - 1);
  // Threads of earlier tests may still be going away, never more may come.
  EXPECT_LE(ProcessThreads(), threads + (processors - 1 - pool));
  for (size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), k < 8 ? 4100 : 2050) << k;
}

namespace {

// Says so on the error stream when its thread ends.
struct TSaysGone {
  bool Used = false;
  ~TSaysGone() {
    if (Used) std::fputs("[gone]", stderr);
  }
};

}  // namespace

TEST(ParallelParts, AtExitThePoolsThreadsEndCleanlyAlsoInAForkedChild) {
  // The parent has used the pool: the child, forked, has none of its threads, runs passes of its
  // own and ends; the threads of the child's pool end at exit, their thread-local objects too.
  parallelparts::ForEachPart(8, 8, [](size_t) {});
  if (TSystemInformation::GetProcessorCount() < 2) GTEST_SKIP() << "one processor: no pool threads";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child forked from several threads";
#endif
  EXPECT_EXIT(
      {
        std::mutex lock;
        std::set<std::thread::id> seen;
        parallelparts::ForEachPart(64, 2, [&](size_t) {
          thread_local TSaysGone gone;
          gone.Used = true;
          const std::lock_guard<std::mutex> hold(lock);
          seen.insert(std::this_thread::get_id());
        });
        // The caller's own, then a thread of the pool's, however many parts each took.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (seen.size() < 2 && std::chrono::steady_clock::now() < until)
          parallelparts::ForEachPart(64, 2, [&](size_t) {
            thread_local TSaysGone gone;
            gone.Used = true;
            const std::lock_guard<std::mutex> hold(lock);
            seen.insert(std::this_thread::get_id());
          });
        std::exit(seen.size() == 2 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "(\\[gone\\]){2}");
}
