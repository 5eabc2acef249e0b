#include "boolean3d/MultiCoreCalculation.h"

#include "foundation/ProgressHandler.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Waits for a condition another thread brings about; fails the test instead of hanging.
void AwaitTrue(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Tasks that run a given body; the calculation records which were started and finished.
class ScriptedCalculation : public TMultiCoreCalculation {
public:
  using TBody = std::function<void(int32_t index, TProgressHandler*, const TCancelQuery&)>;

  ScriptedCalculation(int32_t count, TBody body) : Count(count), Body(std::move(body)) {}

  std::unique_ptr<TMultiCoreCalculationTask> GetNextTask() override {
    if (Next >= Count) return nullptr;
    Started.push_back(Next);
    return std::make_unique<Task>(*this, Next++);
  }
  int32_t GetTaskCount() const override { return Count; }

  struct Task : TMultiCoreCalculationTask {
    Task(ScriptedCalculation& owner, int32_t index)
        : TMultiCoreCalculationTask(owner), Owner(owner), Index(index) {}
    void Execute(TProgressHandler* progress, const TCancelQuery& cancel) override {
      Owner.Body(Index, progress, cancel);
    }
    void Finish() override {
      Owner.Finished.push_back(Index);
      Owner.FinishCalled[Index] = true;
    }
    ScriptedCalculation& Owner;
    int32_t Index;
  };

  int32_t Count;
  TBody Body;
  int32_t Next = 0;
  std::vector<int32_t> Started, Finished;
  // For tasks that wait until another task's end has reached the polling thread.
  std::array<std::atomic<bool>, 16> FinishCalled{};
};

TEST(MultiCoreCalculation, ThreadsPerProcessorCount) {
  const int32_t cases[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 8}, {7, 10}, {8, 12}};
  for (const auto& c : cases) EXPECT_EQ(MultiCoreThreadCount(c[0]), c[1]) << c[0];
  EXPECT_GE(MultiCoreThreadCount(), 2);
}

TEST(MultiCoreCalculation, NoTasksFinishInTwoPolls) {
  ScriptedCalculation calculation(0, {});
  TMultiCoreCalculationThreadHandler handler(calculation, 4);
  EXPECT_EQ(handler.Poll(), 2);
  EXPECT_EQ(handler.Poll(), 3);
  EXPECT_EQ(handler.GetProgress(), 0);

  ScriptedCalculation again(0, {});
  TMultiCoreOfflineCalculation runner(again, 4);
  EXPECT_TRUE(runner.Run(nullptr));
  EXPECT_TRUE(runner.GetErrors().empty());
}

TEST(MultiCoreCalculation, EveryTaskRunsOnceWithAtMostTheMaximumAtOnce) {
  std::atomic<int32_t> running{0}, mostAtOnce{0};
  std::vector<std::atomic<int32_t>> runs(12);
  ScriptedCalculation calculation(12, [&](int32_t index, TProgressHandler* progress,
                                          const TCancelQuery&) {
    const int32_t now = ++running;
    for (int32_t seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
    }
    progress->SetProgress(50, "half");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++runs[index];
    --running;
  });
  TMultiCoreOfflineCalculation runner(calculation, 3);
  std::vector<int32_t> percents;
  TProgressHandler progress([&](int32_t percent, const std::string&) { percents.push_back(percent); });
  EXPECT_TRUE(runner.Run(&progress));
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_LE(mostAtOnce.load(), 3);
  EXPECT_EQ(calculation.Finished.size(), 12u);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// The handler starts no more threads than it may run at once: a worker that has finished takes
// the next task, and the handler's end joins every worker.
TEST(MultiCoreCalculation, WorkersTakeOneTaskAfterAnother) {
  std::atomic<int32_t> threadsSeen{0}, mostTasksOnAThread{0};
  ScriptedCalculation calculation(12, [&](int32_t, TProgressHandler* progress, const TCancelQuery&) {
    thread_local int32_t tasksHere = 0;
    if (++tasksHere == 1) ++threadsSeen;
    for (int32_t seen = mostTasksOnAThread; tasksHere > seen &&
                                            !mostTasksOnAThread.compare_exchange_weak(seen, tasksHere);) {
    }
    progress->SetProgress(50, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  {
    TMultiCoreCalculationThreadHandler handler(calculation, 2);
    std::vector<int32_t> progresses;
    AwaitTrue([&] {
      const uint8_t state = handler.Poll();
      progresses.push_back(handler.GetProgress());
      return state == 3;
    });
    EXPECT_EQ(progresses.back(), 100);
  }
  EXPECT_EQ(calculation.Finished.size(), 12u);
  EXPECT_LE(threadsSeen.load(), 2);
  EXPECT_GE(mostTasksOnAThread.load(), 6);
}

// Task 1 fails while task 0 still runs: task 0 ends normally, no other task starts, and the run
// reports the failure with its message.
TEST(MultiCoreCalculation, AFailingTaskStopsNewTasks) {
  std::atomic<bool> firstDone{false};
  ScriptedCalculation* self = nullptr;
  ScriptedCalculation calculation(6, [&](int32_t index, TProgressHandler*, const TCancelQuery&) {
    if (index == 1) throw EKorvane("broken task");
    AwaitTrue([&] { return self->FinishCalled[1].load(); });
    firstDone = true;
  });
  self = &calculation;
  TMultiCoreOfflineCalculation runner(calculation, 2);
  EXPECT_FALSE(runner.Run(nullptr));
  EXPECT_EQ(runner.GetErrors(), std::vector<std::string>{"broken task"});
  EXPECT_TRUE(firstDone.load());
  EXPECT_EQ(calculation.Started, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(calculation.Finished.size(), 2u);
}

// Whether all tasks have been handed out (state 2) or not (state 1), a terminate request
// cancels the running tasks and ends in state 7.
TEST(MultiCoreCalculation, ATerminateRequestCancelsTheRunningTasks) {
  struct Case {
    int32_t tasks, threads;
    uint8_t firstState;
  };
  const Case cases[] = {{5, 2, 1}, {2, 3, 2}};
  for (const Case& c : cases) {
    std::atomic<int32_t> waiting{0};
    ScriptedCalculation calculation(c.tasks, [&](int32_t, TProgressHandler*, const TCancelQuery& cancel) {
      ++waiting;
      AwaitTrue([&] { return cancel(); });
      throw EMultiCoreCalculationTerminated("stopped");
    });
    TMultiCoreCalculationThreadHandler handler(calculation, c.threads);
    EXPECT_EQ(handler.Poll(), c.firstState);
    AwaitTrue([&] { return waiting.load() == 2; });
    handler.RequestTerminate();
    EXPECT_EQ(handler.Poll(), 6);
    uint8_t state = 6;
    AwaitTrue([&] {
      state = handler.Poll();
      return state != 6;
    });
    EXPECT_EQ(state, 7);
    EXPECT_TRUE(handler.GetErrors().empty());
    EXPECT_EQ(calculation.Started.size(), 2u);
    EXPECT_EQ(calculation.Finished.size(), 2u);
  }
}

// A failure after every task has been handed out still fails the run, also one that is no
// standard exception.
TEST(MultiCoreCalculation, AFailureAfterTheLastStartFailsTheRun) {
  struct Case {
    bool standard;
    std::vector<std::string> errors;
  };
  const Case cases[] = {{true, {"broken task"}}, {false, {""}}};
  for (const Case& c : cases) {
    ScriptedCalculation calculation(1, [&](int32_t, TProgressHandler*, const TCancelQuery&) {
      if (c.standard) throw EKorvane("broken task");
      throw 42;
    });
    TMultiCoreCalculationThreadHandler handler(calculation, 2);
    ASSERT_EQ(handler.Poll(), 2);
    uint8_t state = 2;
    AwaitTrue([&] {
      state = handler.Poll();
      return state == 5 || state == 3;
    });
    EXPECT_EQ(state, 5);
    EXPECT_EQ(handler.GetErrors(), c.errors);
  }
}

// A worker whose finish is never acknowledged gives up, tries once more with the failure, and
// ends without taking the program down; the failure is delivered when someone polls at last.
TEST(MultiCoreCalculation, AnUnacknowledgedFinishEndsTheWorkerQuietly) {
  ScriptedCalculation calculation(1, [](int32_t, TProgressHandler*, const TCancelQuery&) {});
  TMultiCoreCalculationThread thread(calculation.GetNextTask());
  thread.SetWaitLimit(2, 3);
  std::vector<uint8_t> codes;
  thread.StartWithCallbacks({}, [&](uint8_t code) { codes.push_back(code); }, {});
  thread.Join();
  thread.PollFromMainThread();
  EXPECT_EQ(codes, std::vector<uint8_t>{3});
  EXPECT_EQ(thread.GetFinishMessage(), "no response from main thread!");
}

TEST(MultiCoreCalculation, StatusReachesThePollingThread) {
  std::atomic<bool> reported{false}, release{false};
  ScriptedCalculation calculation(1, [&](int32_t, TProgressHandler* progress, const TCancelQuery&) {
    progress->SetProgress(40, "forty");
    reported = true;
    AwaitTrue([&] { return release.load(); });
  });
  TMultiCoreCalculationThread thread(calculation.GetNextTask());
  std::vector<std::pair<int32_t, std::string>> statuses;
  std::vector<uint8_t> codes;
  thread.StartWithCallbacks([&](int32_t value, const std::string& text) { statuses.emplace_back(value, text); },
                            [&](uint8_t code) { codes.push_back(code); }, {});
  AwaitTrue([&] { return reported.load(); });
  thread.PollFromMainThread();
  thread.PollFromMainThread();
  // A worker that is not kept takes no further task, not even while it runs.
  ScriptedCalculation more(1, {});
  std::unique_ptr<TMultiCoreCalculationTask> next = more.GetNextTask();
  EXPECT_FALSE(thread.HandOver(next, {}, {}, {}));
  EXPECT_NE(next, nullptr);
  release = true;
  AwaitTrue([&] {
    thread.PollFromMainThread();
    return !codes.empty();
  });
  thread.Join();
  // Only the latest status reaches a poll, once.
  const std::vector<std::pair<int32_t, std::string>> expected = {{40, "forty"}};
  EXPECT_EQ(statuses, expected);
  EXPECT_EQ(codes, std::vector<uint8_t>{1});
}

// A kept worker runs the task handed over after its acknowledged finish, reports that task's
// status afresh (the same value as the task before), and ends at the join.
TEST(MultiCoreCalculation, AKeptWorkerRunsTheHandedOverTask) {
  ScriptedCalculation calculation(2, [](int32_t index, TProgressHandler* progress, const TCancelQuery&) {
    progress->SetProgress(40, "forty");
    if (index == 1) throw EKorvane("second broken");
  });
  TMultiCoreCalculationThread thread(calculation.GetNextTask());
  thread.SetKeptAlive(true);
  std::vector<std::pair<int32_t, std::string>> statuses;
  std::vector<uint8_t> codes;
  const auto status = [&](int32_t value, const std::string& text) { statuses.emplace_back(value, text); };
  const auto finish = [&](uint8_t code) { codes.push_back(code); };
  const auto pollUntilFinished = [&](size_t count) {
    AwaitTrue([&] {
      thread.PollFromMainThread();
      return codes.size() == count;
    });
  };
  thread.StartWithCallbacks(status, finish, {});
  pollUntilFinished(1);
  std::unique_ptr<TMultiCoreCalculationTask> next = calculation.GetNextTask();
  ASSERT_TRUE(thread.HandOver(next, status, finish, {}));
  EXPECT_EQ(next, nullptr);
  pollUntilFinished(2);
  EXPECT_EQ(thread.GetFinishMessage(), "second broken");
  thread.Join();
  // A task's progress starts at (0, ""); a poll that comes before the task's own report sees that.
  std::erase(statuses, std::pair<int32_t, std::string>{0, ""});
  const std::vector<std::pair<int32_t, std::string>> expected = {{40, "forty"}, {40, "forty"}};
  EXPECT_EQ(statuses, expected);
  EXPECT_EQ(codes, (std::vector<uint8_t>{1, 3}));
  // An ended worker takes no task and leaves it with the caller.
  ScriptedCalculation more(1, {});
  std::unique_ptr<TMultiCoreCalculationTask> late = more.GetNextTask();
  EXPECT_FALSE(thread.HandOver(late, status, finish, {}));
  EXPECT_NE(late, nullptr);
}

// Tasks that a worker may hold behind its running one; counts the tasks handed out and run.
class QueueingCalculation : public ScriptedCalculation {
public:
  using ScriptedCalculation::ScriptedCalculation;
  std::unique_ptr<TMultiCoreCalculationTask> GetNextTask() override {
    std::unique_ptr<TMultiCoreCalculationTask> task = ScriptedCalculation::GetNextTask();
    if (task) ++Handed;
    return task;
  }
  bool MayQueueTasks() const override { return true; }
  std::atomic<int32_t> Handed{0};
};

// A task handed over while the worker runs another starts the moment that one has finished,
// before any poll; the finishes reach the polling thread in order, each with its own task's
// status, and the worker never has two of them unacknowledged.
TEST(MultiCoreCalculation, AWorkerGoesStraightOnToATaskHandedOverWhileItRuns) {
  std::atomic<bool> release{false};
  std::array<std::atomic<bool>, 3> ran{};
  ScriptedCalculation calculation(3, [&](int32_t index, TProgressHandler* progress, const TCancelQuery&) {
    ran[index] = true;
    progress->SetProgress(10 * (index + 1), "");
    if (index == 0) AwaitTrue([&] { return release.load(); });
  });
  TMultiCoreCalculationThread thread(calculation.GetNextTask());
  thread.SetKeptAlive(true);
  std::vector<std::pair<int32_t, int32_t>> statuses;
  std::vector<std::pair<int32_t, uint8_t>> codes;
  const auto callbacks = [&](int32_t task) {
    return std::make_pair(
        [&, task](int32_t value, const std::string&) {
          if (value != 0) statuses.emplace_back(task, value);
        },
        [&, task](uint8_t code) { codes.emplace_back(task, code); });
  };
  const auto [status0, finish0] = callbacks(0);
  thread.StartWithCallbacks(status0, finish0, {});
  AwaitTrue([&] { return ran[0].load(); });
  std::unique_ptr<TMultiCoreCalculationTask> second = calculation.GetNextTask();
  const auto [status1, finish1] = callbacks(1);
  ASSERT_TRUE(thread.HandOver(second, status1, finish1, {}));
  // One task waits behind the running one at most.
  std::unique_ptr<TMultiCoreCalculationTask> third = calculation.GetNextTask();
  const auto [status2, finish2] = callbacks(2);
  EXPECT_FALSE(thread.HandOver(third, status2, finish2, {}));
  ASSERT_NE(third, nullptr);
  release = true;
  AwaitTrue([&] { return ran[1].load(); });
  // Task 1 is done as well by now or soon, but its finish waits until task 0's is acknowledged.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  thread.PollFromMainThread();
  EXPECT_EQ(codes, (std::vector<std::pair<int32_t, uint8_t>>{{0, 1}}));
  AwaitTrue([&] {
    thread.PollFromMainThread();
    return codes.size() == 2;
  });
  // Idle now: a task handed over starts at once.
  ASSERT_TRUE(thread.HandOver(third, status2, finish2, {}));
  AwaitTrue([&] {
    thread.PollFromMainThread();
    return codes.size() == 3;
  });
  thread.Join();
  EXPECT_EQ(codes, (std::vector<std::pair<int32_t, uint8_t>>{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(statuses, (std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {1, 20}, {2, 30}}));
}

// A worker that gives up waiting for an acknowledgement fails the task it went on to as well,
// and ends quietly; every finish is delivered when someone polls at last.
TEST(MultiCoreCalculation, AWorkerGivingUpFailsTheTaskItWentOnTo) {
  std::atomic<bool> release{false};
  ScriptedCalculation calculation(2, [&](int32_t index, TProgressHandler*, const TCancelQuery&) {
    if (index == 0) AwaitTrue([&] { return release.load(); });
  });
  TMultiCoreCalculationThread thread(calculation.GetNextTask());
  thread.SetKeptAlive(true);
  thread.SetWaitLimit(2, 3);
  std::vector<std::pair<int32_t, uint8_t>> codes;
  thread.StartWithCallbacks({}, [&](uint8_t code) { codes.emplace_back(0, code); }, {});
  std::unique_ptr<TMultiCoreCalculationTask> second = calculation.GetNextTask();
  ASSERT_TRUE(thread.HandOver(second, {}, [&](uint8_t code) { codes.emplace_back(1, code); }, {}));
  release = true;
  thread.Join();
  thread.PollFromMainThread();
  EXPECT_EQ(codes, (std::vector<std::pair<int32_t, uint8_t>>{{0, 1}, {1, 3}}));
  EXPECT_EQ(thread.GetFinishMessage(), "no response from main thread!");
}

// Once every task is handed out, a task queued behind a long one moves to a worker that has
// nothing left to do.
TEST(MultiCoreCalculation, AQueuedTaskMovesToAWorkerLeftWithout) {
  std::atomic<bool> release{false};
  std::array<std::atomic<int32_t>, 3> runs{};
  QueueingCalculation calculation(3, [&](int32_t index, TProgressHandler*, const TCancelQuery&) {
    ++runs[index];
    if (index == 0) AwaitTrue([&] { return release.load(); });
  });
  TMultiCoreCalculationThreadHandler handler(calculation, 2);
  // Task 0 on one worker with task 2 behind it, task 1 on the other.
  EXPECT_EQ(handler.Poll(), 2);
  EXPECT_EQ(handler.GetActiveThreadCount(), 3);
  AwaitTrue([&] {
    handler.Poll();
    return runs[2].load() == 1;
  });
  // Task 0 is held (on a busy machine its worker may only now start it): task 2 did not wait
  // behind it.
  AwaitTrue([&] { return runs[0].load() == 1; });
  release = true;
  uint8_t state = 0;
  AwaitTrue([&] {
    state = handler.Poll();
    return state == 3;
  });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_EQ(calculation.Finished.size(), 3u);
}

// With a task queued behind a running one: a failure keeps the queued task from starting (on
// the failing worker too), a pause takes it back until the pause ends, and a terminate request
// drops it.
TEST(MultiCoreCalculation, TasksQueuedBehindRunningOnesStartOnlyWhileTheRunGoesOn) {
  enum class Event { Fail, Pause, Terminate };
  for (const Event event : {Event::Fail, Event::Pause, Event::Terminate}) {
    std::atomic<bool> release{false};
    std::array<std::atomic<int32_t>, 4> runs{};
    QueueingCalculation* self = nullptr;
    QueueingCalculation calculation(4, [&](int32_t index, TProgressHandler*, const TCancelQuery&) {
      ++runs[index];
      if (index != 0) return;
      AwaitTrue([&] { return self->Handed.load() == 2; });
      // Handed out is not yet handed over: give the polling thread a moment for that.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (event == Event::Fail) throw EKorvane("broken task");
      AwaitTrue([&] { return release.load(); });
    });
    self = &calculation;
    TMultiCoreCalculationThreadHandler handler(calculation, 1);
    AwaitTrue([&] {
      handler.Poll();
      return calculation.Handed.load() == 2;
    });
    EXPECT_EQ(handler.GetActiveThreadCount(), 2) << static_cast<int>(event);
    uint8_t state = 0;
    if (event == Event::Fail) {
      AwaitTrue([&] {
        state = handler.Poll();
        return state == 5;
      });
      EXPECT_EQ(handler.GetErrors(), std::vector<std::string>{"broken task"});
    } else {
      if (event == Event::Pause) handler.SetPaused(true);
      if (event == Event::Terminate) handler.RequestTerminate();
      handler.Poll();
      release = true;
      AwaitTrue([&] {
        handler.Poll();
        return !calculation.Finished.empty();
      });
      for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state = handler.Poll();
      }
      EXPECT_EQ(runs[1].load(), 0) << static_cast<int>(event);
      if (event == Event::Pause) {
        EXPECT_EQ(state, 1);
        handler.SetPaused(false);
      }
      AwaitTrue([&] {
        state = handler.Poll();
        return state == 3 || state == 7;
      });
    }
    const int32_t expectedRuns = event == Event::Pause ? 1 : 0;
    for (int32_t task = 1; task < 4; ++task) EXPECT_EQ(runs[task].load(), expectedRuns) << task;
    EXPECT_EQ(runs[0].load(), 1);
    EXPECT_EQ(state, event == Event::Fail ? 5 : event == Event::Pause ? 3 : 7);
    EXPECT_EQ(calculation.Finished.size(), event == Event::Pause ? 4u : 1u);
  }
}

// The workers of a run end on threads that the next run's workers take again: the threads that
// went idle last, so that a run right after another starts no thread at all.
TEST(MultiCoreCalculation, TheNextRunTakesTheThreadsOfTheLast) {
  std::mutex lock;
  std::set<std::thread::id> threads;
  const auto record = [&](int32_t, TProgressHandler*, const TCancelQuery&) {
    const std::lock_guard<std::mutex> guard(lock);
    threads.insert(std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  std::set<std::thread::id> first;
  for (int32_t run = 0; run < 3; ++run) {
    ScriptedCalculation calculation(8, record);
    TMultiCoreOfflineCalculation runner(calculation, 3);
    ASSERT_TRUE(runner.Run(nullptr));
    EXPECT_EQ(calculation.Finished.size(), 8u);
    if (run == 0) first = threads;
  }
  EXPECT_LE(first.size(), 3u);
  EXPECT_EQ(threads, first);
}

// Once every task is out, the workers whose tasks have finished end while the last one still
// runs: only it is left to be joined when the run ends, and the threads of the others, idle
// last, are the ones a second run takes meanwhile.
TEST(MultiCoreCalculation, WorkersLeftWithoutTasksEndWhileTheLastRuns) {
  std::mutex lock;
  std::vector<std::thread::id> firstRun;
  std::atomic<bool> release{false};
  ScriptedCalculation calculation(3, [&](int32_t index, TProgressHandler*, const TCancelQuery&) {
    if (index == 2) {
      AwaitTrue([&] { return release.load(); });
      return;
    }
    const std::lock_guard<std::mutex> guard(lock);
    firstRun.push_back(std::this_thread::get_id());
  });
  TMultiCoreCalculationThreadHandler handler(calculation, 3);
  // Lets the last task end before the handler waits for it, also when the test fails early.
  const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> releaseOnExit(
      &release, [](std::atomic<bool>* flag) { *flag = true; });
  handler.Poll();
  EXPECT_EQ(handler.GetWorkerCount(), 3);
  AwaitTrue([&] {
    handler.Poll();
    return handler.GetWorkerCount() == 1;
  });
  EXPECT_EQ(handler.GetActiveThreadCount(), 1);
  EXPECT_EQ(handler.GetState(), TMultiCoreCalculationThreadHandler::STATE_ALL_STARTED);

  std::set<std::thread::id> secondRun;
  ScriptedCalculation other(2, [&](int32_t, TProgressHandler*, const TCancelQuery&) {
    const std::lock_guard<std::mutex> guard(lock);
    secondRun.insert(std::this_thread::get_id());
  });
  TMultiCoreOfflineCalculation runner(other, 2);
  ASSERT_TRUE(runner.Run(nullptr));
  EXPECT_EQ(secondRun, std::set<std::thread::id>(firstRun.begin(), firstRun.end()));

  release = true;
  AwaitTrue([&] { return handler.Poll() == TMultiCoreCalculationThreadHandler::STATE_FINISHED; });
  EXPECT_EQ(calculation.Finished.size(), 3u);
}

TEST(MultiCoreCalculation, VolatileBooleanResetsOnlyWhenAsked) {
  TVolatileBoolean flag;
  flag.SetValue(true);
  flag.Reset();
  EXPECT_TRUE(flag.GetValue());
  flag.SetResetFlag(true);
  flag.Reset();
  EXPECT_FALSE(flag.GetValue());
}

} // namespace
