/*
 * Checks that calls handed over by worker threads run on the main thread, and that their
 * exceptions come back to the worker. A worker blocks in Synchronize until the main thread has
 * served its call, either in ServeUntil or in ServePendingCalls. The main thread must therefore
 * serve before it joins a worker, or both would wait for each other.
 */
#include "foundation/MainThreadDispatcher.h"

#include "foundation/KorvaneException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MainThreadDispatcher, CallOnTheMainThreadRunsAtOnce) {
  TQueuedMainThreadDispatcher dispatcher;
  int runs = 0;
  dispatcher.Synchronize([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(MainThreadDispatcher, WorkerCallsRunOnTheMainThreadWhileItWaits) {
  TQueuedMainThreadDispatcher dispatcher;
  const auto mainThread = std::this_thread::get_id();
  constexpr int workers = 4;
  constexpr int callsPerWorker = 100;
  int counter = 0;  // touched on the main thread only
  bool allOnMain = true;
  std::atomic<int> done{0};

  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < callsPerWorker; ++i) {
        dispatcher.Synchronize([&] {
          ++counter;
          allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
        });
      }
      ++done;
      // Wake comes after the increment, so that the main thread finds the new count when it tests
      // its condition again. Without it, a main thread with no calls left to serve could go on
      // sleeping.
      dispatcher.Wake();
    });
  }
  dispatcher.ServeUntil([&] { return done.load() == workers; });
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(counter, workers * callsPerWorker);
  EXPECT_TRUE(allOnMain);
}

// Run alone (as ctest runs each suite), nothing in the process has asked for the dispatcher
// before the worker does.
TEST(MainThreadDispatcherFallback, AWorkerAskingFirstStillHasItsCallsRunOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<bool> asked{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    IMainThreadDispatcher& dispatcher = MainThreadDispatcher();
    // Set only once the worker holds the dispatcher. The main thread spins on this flag, which
    // guarantees that the worker's request came first.
    asked = true;
    dispatcher.Synchronize([&] { ranOn = std::this_thread::get_id(); });
    done = true;
    dispatcher.Wake();
  });
  while (!asked.load()) std::this_thread::yield();
  MainThreadDispatcher().ServeUntil([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(ranOn, mainThread);
}

TEST(MainThreadDispatcher, ExceptionOfTheCallIsRaisedInTheWorker) {
  TQueuedMainThreadDispatcher dispatcher;
  std::string caught;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      dispatcher.Synchronize([] { throw EKorvane("handler failed"); });
    } catch (const EKorvane& e) {
      caught = e.what();
    }
    done = true;
    dispatcher.Wake();
  });
  dispatcher.ServeUntil([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(caught, "handler failed");
}

// An event loop that is told about each queued call, as a GUI's would be.
class NotifyingDispatcher : public TQueuedMainThreadDispatcher {
public:
  // Counts down from one, and a latch must not go below zero, so each dispatcher of this kind can
  // take only one queued call.
  std::latch queued{1};

protected:
  void CallQueued() override { queued.count_down(); }
};

TEST(MainThreadDispatcher, QueuedCallIsAnnouncedAndServedByTheEventLoop) {
  NotifyingDispatcher dispatcher;
  bool ran = false;
  std::thread worker([&] { dispatcher.Synchronize([&] { ran = true; }); });
  // Serving before the call is queued would find nothing and return, and the join would then never
  // end.
  dispatcher.queued.wait();
  dispatcher.ServePendingCalls();
  worker.join();
  EXPECT_TRUE(ran);

  dispatcher.ServePendingCalls();  // nothing waits: returns at once
}

TEST(MainThreadDispatcher, WaitingOffTheMainThreadServesNothing) {
  NotifyingDispatcher dispatcher;
  std::atomic<bool> callRan{false};
  std::thread caller([&] { dispatcher.Synchronize([&] { callRan = true; }); });
  dispatcher.queued.wait();

  // The condition is true from the start, so this returns at once, and the call already queued
  // must still be waiting afterwards.
  std::thread other([&] { dispatcher.ServeUntil([] { return true; }); });
  other.join();
  EXPECT_FALSE(callRan.load()) << "only the main thread runs synchronised calls";

  dispatcher.ServeUntil([&] { return callRan.load(); });
  caller.join();
}

}  // namespace
