#include "foundation/ParallelParts.h"

#include "foundation/SystemInformation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace parallelparts {
namespace {

// Threads that a thread of the pool, about to take a pass, wakes for it; the caller wakes only
// the first. A wake-up can cost the waker its processor for a while on a busy machine, and the
// caller's time is the pass's, so the others share that cost. Two wake the seven helpers of an
// eight-processor machine in three rounds.
constexpr size_t WakesPerThread = 2;

// How long a thread of the pool stays awake after a pass, within a series of passes, for the
// next one: about the longest step a layer takes on its calling thread between two passes.
constexpr std::chrono::microseconds SeriesSpin{150};

// At most this many threads of the pool wait awake at once; the others sleep. Each wakes
// WakesPerThread sleepers as it takes the next pass, so that all are at work after one round of
// wake-ups, for a fraction of the processor time all waiting awake would take.
constexpr size_t SeriesSpinners = 3;

// Series of passes open now, over all callers.
std::atomic<size_t> OpenSeries{0};

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// A pass offered to the threads of the pool. It lives on its caller's stack: the caller takes it
// back from the queue once its own share is done and waits only for the threads inside it.
struct TPass {
  TPass(void (*run)(void*), void* context, size_t wanted) : Run(run), Context(context), Wanted(wanted) {}
  void (*Run)(void*);
  void* Context;
  size_t Wanted;       // threads of the pool that may still take it
  size_t Running = 0;  // threads of the pool inside Run now
  size_t ToWake = 0;   // sleeping threads still to be woken for it, by those woken before
  bool Queued = false;
  std::condition_variable Done;
};

// Threads kept for the whole process, started as passes first need them, asleep on a condition
// variable while no pass waits. There are never more than one fewer than the processors the
// process may run on: each pass's caller works too.
class TPool {
 public:
  TPool()
      : Limit(static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount())) - 1) {}

  // A child of fork() has none of the pool's threads: it forgets them (held, never joined) and
  // the passes that were waiting for them, and starts threads of its own where it needs them.
  // The lock is held across the fork, so the child finds the pool in order.
  void BeforeFork() { Lock.lock(); }
  void AfterForkInParent() { Lock.unlock(); }
  void AfterForkInChild() {
    for (std::thread& thread : Threads) Forsaken.push_back(std::move(thread));
    Threads.clear();
    Waiting.clear();
    Idle = 0;
    Spinners = 0;
    // Its count of waiters is the parent's: made anew in place, not destroyed, since destroying
    // it would wait for those waiters.
    new (&Wake) std::condition_variable;
    Lock.unlock();
  }

  void Run(size_t helpers, void (*run)(void*), void* context) {
    TPass pass(run, context, helpers);
    bool wake = false;
    {
      const std::lock_guard<std::mutex> hold(Lock);
      if (!Stopping) {
        // Idle threads are counted loosely (one woken but not yet back at work still counts):
        // a miscount costs a helper at most, never a part.
        size_t asleep = Idle;
        while (asleep < helpers && Threads.size() < Limit) {
          try {
            Threads.emplace_back([this] { Work(); });
            ++asleep;
          } catch (const std::system_error&) {
            break;  // the system has no thread to give now: this pass does with fewer
          }
        }
        // Offered whenever the pool has a thread, also when none is asleep now: a thread just
        // started may not have reached its first wait yet, and a busy one takes the pass as soon
        // as its own is done. The caller takes the pass back once its share is done.
        if (!Threads.empty()) {
          Waiting.push_back(&pass);
          Offered.fetch_add(1, std::memory_order_release);
          pass.Queued = true;
          pass.ToWake = std::min(asleep, helpers);
          wake = pass.ToWake > 0;
          if (wake) --pass.ToWake;
        }
      }
    }
    // Woken once the lock is let go, so that it does not wake only to wait for the lock.
    if (wake) Wake.notify_one();
    run(context);
    std::unique_lock<std::mutex> hold(Lock);
    if (pass.Queued) Waiting.erase(std::find(Waiting.begin(), Waiting.end(), &pass));
    pass.Done.wait(hold, [&] { return pass.Running == 0; });
  }

  size_t ThreadCount() {
    const std::lock_guard<std::mutex> hold(Lock);
    return Threads.size();
  }

  // At process exit: the threads finish the passes they are in, take no new one and are joined.
  // A pass started afterwards runs on its caller alone.
  void Stop() {
    std::vector<std::thread> threads;
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Stopping = true;
      threads.swap(Threads);
    }
    Wake.notify_all();
    for (std::thread& thread : threads) {
      if (thread.get_id() == std::this_thread::get_id())
        thread.detach();  // the process is ending from inside a pass
      else
        thread.join();
    }
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> hold(Lock);
    bool spun = true;  // it waits awake only after a pass, once
    for (;;) {
      if (!Waiting.empty()) {
        TPass& pass = *Waiting.front();
        // The next threads are woken before this one joins: the caller waits for the threads
        // inside its pass, and should not wait for their wake-ups as well.
        if (size_t wake = std::min({pass.ToWake, Idle, WakesPerThread}); wake > 0) {
          pass.ToWake -= wake;
          hold.unlock();
          for (; wake > 0; --wake) Wake.notify_one();
          hold.lock();
          continue;  // the pass may be gone, or taken by the threads it needed
        }
        ++pass.Running;
        if (--pass.Wanted == 0) {
          Waiting.erase(Waiting.begin());
          pass.Queued = false;
        }
        hold.unlock();
        pass.Run(pass.Context);
        hold.lock();
        if (--pass.Running == 0) pass.Done.notify_one();
        spun = false;
        continue;
      }
      if (Stopping) return;
      if (!spun && OpenSeries.load(std::memory_order_relaxed) > 0 &&
          Spinners < SeriesSpinners) {
        // Not counted idle meanwhile: a caller that queues a pass wakes only the sleeping.
        spun = true;
        ++Spinners;
        const size_t seen = Offered.load(std::memory_order_relaxed);
        hold.unlock();
        AwaitOffer(seen);
        hold.lock();
        --Spinners;
        continue;
      }
      spun = true;
      // A wake-up can be lost (the C library's condition variables have been known to drop a
      // signal under heavy load): an idle thread also looks for waiting passes now and then, so a
      // pass never waits for it longer than that.
      ++Idle;
      Wake.wait_for(hold, std::chrono::milliseconds(100));
      --Idle;
    }
  }

  // Until a pass is offered after `seen` passes were, the series ends or SeriesSpin has passed.
  void AwaitOffer(size_t seen) const {
    const auto until = std::chrono::steady_clock::now() + SeriesSpin;
    for (unsigned round = 1;; ++round) {
      if (Offered.load(std::memory_order_acquire) != seen) return;
      if (round % 64 == 0 && (OpenSeries.load(std::memory_order_relaxed) == 0 ||
                              std::chrono::steady_clock::now() >= until))
        return;
      CpuRelax();
    }
  }

  std::mutex Lock;
  std::condition_variable Wake;
  std::atomic<size_t> Offered{0};  // passes queued so far, changed under Lock
  std::vector<TPass*> Waiting;  // passes that may still take threads, oldest first
  std::vector<std::thread> Threads;
  std::vector<std::thread> Forsaken;  // the parent's threads, in a child of fork()
  size_t Idle = 0;  // threads asleep on Wake
  size_t Spinners = 0;  // threads waiting awake for the next pass of a series
  size_t Limit;
  bool Stopping = false;
};

TPool* Made = nullptr;  // for the fork handlers, which must not wait on the pool's first start

TPool& ThePool() {
  // Never freed: a pass run by a static destructor after the threads are stopped still finds the
  // pool, stopped, and runs on its caller alone.
  static TPool* const pool = [] {
    Made = new TPool;
    pthread_atfork([] { Made->BeforeFork(); }, [] { Made->AfterForkInParent(); },
                   [] { Made->AfterForkInChild(); });
    return Made;
  }();
  static const struct TStopper {
    ~TStopper() { pool->Stop(); }
  } stopper;
  return *pool;
}

}  // namespace

void detail::RunOnPool(size_t helpers, void (*run)(void*), void* context) {
  ThePool().Run(helpers, run, context);
}

size_t PoolThreadCount() { return ThePool().ThreadCount(); }

TPassSeries::TPassSeries() { OpenSeries.fetch_add(1, std::memory_order_relaxed); }

TPassSeries::~TPassSeries() { OpenSeries.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace parallelparts
