#include "foundation/CalculationThread.h"

#include "foundation/CrashLogger.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/ProgressHandler.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Status = std::pair<int32_t, std::string>;
using Statuses = std::vector<Status>;

// A calculation whose Execute is the test's function.
class ScriptedThread : public TCalculationThread {
public:
  using Body = std::function<void(ScriptedThread&)>;

  ScriptedThread(IMainThreadDispatcher& dispatcher, Body body)
      : TCalculationThread(dispatcher), FBody(std::move(body)) {}
  ~ScriptedThread() override { WaitFor(); }

  using TCalculationThread::RunWithProgress;

protected:
  void Execute() override { FBody(*this); }

private:
  Body FBody;
};

// A long kernel as the mesh code writes them: it polls the query it was given.
void PollingKernel(const TCancelQuery& cancel) {
  for (;;) {
    if (cancel()) {
      throw ECalculationTerminated();
    }
  }
}

// The test's thread is the main thread: it runs the events, recorded here.
class CalculationThreadTest : public ::testing::Test {
protected:
  // Starts the thread with recording events and waits until it has ended.
  void Run(ScriptedThread& thread) {
    thread.StartWithEvents(
        [&](int32_t code, const std::string& text) {
          onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
          statuses.emplace_back(code, text);
          if (onStatus) {
            onStatus(thread, text);
          }
        },
        [&](uint8_t code) {
          onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
          finishes.push_back(code);
          finishMessages.push_back(thread.GetFinishMessage());
        });
    thread.WaitFor();
    EXPECT_TRUE(thread.GetFinished());
    EXPECT_TRUE(onMainThread) << "events run on the main thread";
  }

  TQueuedMainThreadDispatcher dispatcher;
  const std::thread::id mainThread = std::this_thread::get_id();
  bool onMainThread = true;
  Statuses statuses;
  std::vector<int> finishes;
  std::vector<std::string> finishMessages;
  std::function<void(ScriptedThread&, const std::string&)> onStatus;
};

TEST_F(CalculationThreadTest, ThreadsGetConsecutiveIds) {
  ScriptedThread first(dispatcher, {});
  ScriptedThread second(dispatcher, {});
  EXPECT_GE(first.GetID(), 1);
  EXPECT_EQ(second.GetID(), first.GetID() + 1);
  EXPECT_EQ(first.GetStatusCode(), -1);
}

TEST_F(CalculationThreadTest, StatusFiresForNewCodeOrAnyTextAndNothingAfterFinish) {
  ScriptedThread thread(dispatcher, [](ScriptedThread& t) {
    t.SetStatus(-1, "");  // the code it starts with: nothing
    t.SetStatus(0, "");
    t.SetStatus(0, "phase");
    t.SetStatus(0, "phase");  // a text always reports, even repeated
    t.SetStatus(0, "");
    t.SetStatus(5, "");
    t.Finish(TCalculationThread::FINISH_COMPLETED, "");
    t.SetStatus(7, "after finish");
    t.Finish(TCalculationThread::FINISH_FAILED, "second finish");
  });
  Run(thread);

  EXPECT_EQ(statuses, (Statuses{{0, ""}, {0, "phase"}, {0, "phase"}, {5, ""}}));
  EXPECT_EQ(finishes, std::vector<int>{1});
  EXPECT_EQ(thread.GetStatusCode(), 7) << "stored all the same";
  EXPECT_EQ(thread.GetStatusText(), "after finish");
}

TEST_F(CalculationThreadTest, ProgressOfTheWorkArrivesAsStatus) {
  ScriptedThread thread(dispatcher, [](ScriptedThread& t) {
    t.RunWithProgress([](TProgressHandler& progress) {
      progress.PushInterval(40);
      progress.SetProgress(50, "half of the first phase");
      progress.PopInterval();
      progress.SetProgress(100, "");
    });
  });
  Run(thread);

  // Finishing the handler reports 100 twice; the second has no text and the same code.
  EXPECT_EQ(statuses, (Statuses{{0, ""}, {20, "half of the first phase"}, {40, ""}, {100, ""},
                                {0, " "}}));
  EXPECT_EQ(finishes, std::vector<int>{1});
  EXPECT_EQ(finishMessages, std::vector<std::string>{""});
}

TEST_F(CalculationThreadTest, FinishCodes) {
  struct Case {
    const char* name;
    std::function<void(TCalculationThread&, TProgressHandler&)> work;
    int finishCode;
    const char* message;
  };
  const Case cases[] = {
      {"completes", [](TCalculationThread&, TProgressHandler&) {}, 1, ""},
      {"stops at its own check after a cancel",
       [](TCalculationThread& t, TProgressHandler& progress) {
         progress.SetProgress(10, "cancel me");
         if (t.GetTerminated()) {
           return;
         }
         ADD_FAILURE() << "the cancel was not seen";
       },
       3, ""},
      {"a kernel raises after a cancel",
       [](TCalculationThread& t, TProgressHandler& progress) {
         progress.SetProgress(10, "cancel me");
         PollingKernel(t.GetCancelQuery());
       },
       4, "calculation terminated"},
      {"fails", [](TCalculationThread&, TProgressHandler&) { throw EKorvane("invalid array index"); },
       4, "invalid array index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    statuses.clear();
    finishes.clear();
    finishMessages.clear();
    // The cancel button: pressed on the main thread while the worker waits for its report.
    onStatus = [](ScriptedThread& t, const std::string& text) {
      if (text == "cancel me") {
        t.Terminate();
      }
    };
    ScriptedThread thread(dispatcher, [&c](ScriptedThread& t) {
      t.RunWithProgress([&](TProgressHandler& progress) { c.work(t, progress); });
    });
    Run(thread);
    EXPECT_EQ(finishes, std::vector<int>{c.finishCode});
    EXPECT_EQ(thread.GetFinishCode(), c.finishCode);
    EXPECT_EQ(finishMessages, std::vector<std::string>{c.message});
  }
}

TEST_F(CalculationThreadTest, KernelRaisesCalculationTerminatedInsideTheWorker) {
  std::string caught;
  bool caughtOnWorker = false;
  onStatus = [](ScriptedThread& t, const std::string&) { t.Terminate(); };
  ScriptedThread thread(dispatcher, [&](ScriptedThread& t) {
    t.SetStatus(0, "running");
    try {
      PollingKernel(t.GetCancelQuery());
    } catch (const ECalculationTerminated& e) {
      caught = e.what();
      caughtOnWorker = std::this_thread::get_id() != mainThread;
    }
    t.Finish(TCalculationThread::FINISH_TERMINATED, "");
  });
  Run(thread);
  EXPECT_EQ(caught, "calculation terminated");
  EXPECT_TRUE(caughtOnWorker);
  EXPECT_EQ(finishes, std::vector<int>{3});
}

TEST_F(CalculationThreadTest, FailingFinishEventStillClearsTheEvents) {
  std::string raisedInWorker;
  ScriptedThread thread(dispatcher, [&](ScriptedThread& t) {
    try {
      t.Finish(TCalculationThread::FINISH_COMPLETED, "");
    } catch (const EKorvane& e) {
      raisedInWorker = e.what();
    }
    t.SetStatus(1, "after a failed finish");
  });
  thread.StartWithEvents(
      [&](int32_t code, const std::string& text) { statuses.emplace_back(code, text); },
      [&](uint8_t code) {
        finishes.push_back(code);
        throw EKorvane("finish handler failed");
      });
  thread.WaitFor();

  EXPECT_EQ(finishes, std::vector<int>{1});
  EXPECT_EQ(raisedInWorker, "finish handler failed");
  EXPECT_TRUE(statuses.empty());
}

TEST_F(CalculationThreadTest, WorkThatNeverFinishesStillReportsOnce) {
  struct Case {
    const char* name;
    ScriptedThread::Body body;
    int finishCode;
    const char* message;
  };
  const Case cases[] = {
      {"returns without Finish", [](ScriptedThread&) {}, 1, ""},
      {"lets an exception escape",
       [](ScriptedThread&) { throw EKorvane("tried to pop from empty stack"); }, 4,
       "tried to pop from empty stack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    finishes.clear();
    finishMessages.clear();
    ScriptedThread thread(dispatcher, c.body);
    Run(thread);
    EXPECT_EQ(finishes, std::vector<int>{c.finishCode});
    EXPECT_EQ(finishMessages, std::vector<std::string>{c.message});
  }
}

// A failure that escapes once the calculation has finished has no event left to go to: it is
// logged as a general warning, and the one finish stands.
TEST_F(CalculationThreadTest, FailureAfterTheFinishIsLogged) {
  struct LoggerWhileInScope {
    LoggerWhileInScope() { SetCrashLogger(std::make_unique<TCrashLogger>()); }
    ~LoggerWhileInScope() { SetCrashLogger(nullptr); }
  } logger;
  ScriptedThread thread(dispatcher, [](ScriptedThread& t) {
    t.Finish(TCalculationThread::FINISH_COMPLETED, "");
    throw EKorvane("clean-up failed");
  });
  Run(thread);

  EXPECT_EQ(finishes, std::vector<int>{1});
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  const TCrashLoggerWarning warning = GetCrashLogger()->GetWarning(0);
  EXPECT_EQ(warning.Text, "clean-up failed");
  EXPECT_EQ(warning.Category, 4096);
  EXPECT_EQ(warning.Level, 3);
}

// The C library hands a new thread the stack of an ended one when that is large enough, and
// the thread then reports that stack's size: after a thread of the default 8 MiB has ended, the
// worker would run on its stack. A fresh process, which the threadsafe style starts with only
// this test, has no such stack to hand out.
TEST(CalculationThreadDeathTest, WorkerRunsOnAFourMebibyteStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TQueuedMainThreadDispatcher dispatcher;
        std::size_t stackSize = 0;
        ScriptedThread thread(dispatcher, [&](ScriptedThread&) {
          pthread_attr_t attributes;
          if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
          pthread_attr_getstacksize(&attributes, &stackSize);
          pthread_attr_destroy(&attributes);
        });
        thread.Start();
        thread.WaitFor();
        std::fprintf(stderr, "stack of %zu bytes\n", stackSize);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "stack of 4194304 bytes\n");
  GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(CalculationThreadTest, SuspendedWorkerWaitsAtItsNextPollUntilResumed) {
  std::atomic<bool> passedPoll{false};
  onStatus = [](ScriptedThread& t, const std::string& text) {
    if (text == "before the poll") {
      t.Suspend();
    }
  };
  ScriptedThread thread(dispatcher, [&](ScriptedThread& t) {
    t.SetStatus(0, "before the poll");
    t.GetTerminated();
    passedPoll = true;
    t.Finish(TCalculationThread::FINISH_COMPLETED, "");
  });
  thread.StartWithEvents(
      [&](int32_t, const std::string& text) { onStatus(thread, text); },
      [&](uint8_t code) { finishes.push_back(code); });

  dispatcher.ServeUntil([&] { return thread.IsPaused(); });
  EXPECT_FALSE(passedPoll.load());
  EXPECT_TRUE(thread.IsSuspended());
  EXPECT_FALSE(thread.GetTerminated()) << "a poll off the worker never waits";

  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(passedPoll.load());
  EXPECT_FALSE(thread.IsPaused());
  EXPECT_EQ(finishes, std::vector<int>{1});
}

TEST_F(CalculationThreadTest, CancelReleasesASuspendedWorker) {
  ScriptedThread thread(dispatcher, [](ScriptedThread& t) {
    t.RunWithProgress([&](TProgressHandler&) { PollingKernel(t.GetCancelQuery()); });
  });
  thread.Suspend();
  thread.StartWithEvents({}, [&](uint8_t code) {
    finishes.push_back(code);
    finishMessages.push_back(thread.GetFinishMessage());
  });
  dispatcher.ServeUntil([&] { return thread.IsPaused(); });

  thread.Terminate();
  thread.WaitFor();
  EXPECT_EQ(finishes, std::vector<int>{4});
  EXPECT_EQ(finishMessages, std::vector<std::string>{"calculation terminated"});
}

// The cancel pressed while the worker computes, not while it waits for a report: nothing but
// the flag orders the two threads.
TEST_F(CalculationThreadTest, CancelWhileTheKernelRuns) {
  ScriptedThread thread(dispatcher, [](ScriptedThread& t) {
    t.RunWithProgress([&](TProgressHandler& progress) {
      progress.SetProgress(1, "kernel started");
      PollingKernel(t.GetCancelQuery());
    });
  });
  thread.StartWithEvents(
      [&](int32_t code, const std::string& text) { statuses.emplace_back(code, text); },
      [&](uint8_t code) {
        finishes.push_back(code);
        finishMessages.push_back(thread.GetFinishMessage());
      });
  dispatcher.ServeUntil([&] { return statuses.size() == 2; });

  thread.Terminate();
  thread.WaitFor();
  EXPECT_EQ(statuses, (Statuses{{0, ""}, {1, "kernel started"}}));
  EXPECT_EQ(finishes, std::vector<int>{4});
  EXPECT_EQ(finishMessages, std::vector<std::string>{"calculation terminated"});
}

// A pause asked for while the worker computes holds it at its next poll, so that the main
// thread may read what the worker wrote before it; then the worker goes on until cancelled.
TEST_F(CalculationThreadTest, PauseResumeAndCancelWhileTheKernelRuns) {
  std::atomic<bool> started{false};
  int64_t polls = 0;  // written by the worker, read here only while it is paused or ended
  ScriptedThread thread(dispatcher, [&](ScriptedThread& t) {
    started = true;
    dispatcher.Wake();
    while (!t.GetTerminated()) {
      ++polls;
    }
  });
  thread.StartWithEvents({}, [&](uint8_t code) { finishes.push_back(code); });
  dispatcher.ServeUntil([&] { return started.load(); });

  thread.Suspend();
  dispatcher.ServeUntil([&] { return thread.IsPaused(); });
  const int64_t pollsWhilePaused = polls;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::yield();
  }
  EXPECT_EQ(polls, pollsWhilePaused) << "the worker went on while paused";

  thread.Resume();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_FALSE(thread.IsPaused());
  EXPECT_GE(polls, pollsWhilePaused);
  EXPECT_EQ(finishes, std::vector<int>{3});
}

// Several calculations at once through one dispatcher: each one's reports reach its own events,
// in the order its worker made them, while the main thread waits for one after the other.
TEST_F(CalculationThreadTest, SeveralCalculationsReportAtTheSameTime) {
  constexpr int count = 4;
  const auto work = [](TProgressHandler& progress) {
    for (int step = 1; step <= 50; ++step) {
      progress.SetProgress(step * 2, step % 10 == 0 ? "tenth step" : "");
    }
  };
  // What one calculation reports when it runs alone: a status repeats only with a text.
  Statuses expected;
  {
    TProgressHandler reference([&](int32_t code, const std::string& text) {
      if (!text.empty() || expected.empty() || expected.back().first != code) {
        expected.emplace_back(code, text);
      }
    });
    work(reference);
    reference.Finish();
    reference.Reset();
  }

  std::vector<std::unique_ptr<ScriptedThread>> threads;
  std::vector<Statuses> seen(count);
  std::vector<std::vector<int>> finished(count);
  for (int i = 0; i < count; ++i) {
    threads.push_back(std::make_unique<ScriptedThread>(
        dispatcher, [&](ScriptedThread& t) { t.RunWithProgress(work); }));
  }
  for (int i = 0; i < count; ++i) {
    threads[i]->StartWithEvents(
        [&, i](int32_t code, const std::string& text) {
          onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
          seen[i].emplace_back(code, text);
        },
        [&, i](uint8_t code) { finished[i].push_back(code); });
  }
  for (auto& thread : threads) {
    thread->WaitFor();
  }
  EXPECT_TRUE(onMainThread);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i], expected);
    EXPECT_EQ(finished[i], std::vector<int>{1});
  }
}

// A thread destroyed while it computes is cancelled and waited for. Its Execute uses no member
// of its own, and the destruction starts only once Execute runs, as the class asks.
TEST(CalculationThread, DestroyingARunningThreadCancelsAndWaits) {
  static std::atomic<bool> started;
  static std::atomic<bool> cancelled;
  started = false;
  cancelled = false;
  class Kernel : public TCalculationThread {
  public:
    using TCalculationThread::TCalculationThread;

  protected:
    void Execute() override {
      started = true;
      try {
        PollingKernel(GetCancelQuery());
      } catch (const ECalculationTerminated&) {
        cancelled = true;
      }
    }
  };
  TQueuedMainThreadDispatcher dispatcher;
  {
    Kernel thread(dispatcher);
    thread.Start();
    while (!started.load()) {
      std::this_thread::yield();
    }
  }
  EXPECT_TRUE(cancelled.load());
}

TEST(CalculationThread, ProcessDispatcherServesAThreadCreatedWithoutOne) {
  std::vector<int> finishes;
  class Plain : public TCalculationThread {
  protected:
    void Execute() override { SetStatus(0, "on the worker"); }
  } thread;
  Statuses statuses;
  thread.StartWithEvents(
      [&](int32_t code, const std::string& text) { statuses.emplace_back(code, text); },
      [&](uint8_t code) { finishes.push_back(code); });
  thread.WaitFor();
  EXPECT_EQ(statuses, (Statuses{{0, "on the worker"}}));
  EXPECT_EQ(finishes, std::vector<int>{1});
}

}  // namespace
