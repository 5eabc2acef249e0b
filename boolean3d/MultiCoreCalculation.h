// Runs a calculation that is split into independent tasks on a pool of worker threads. The
// calling thread never blocks on a worker: it polls every 25 ms, starts the next tasks, and
// finishes and merges them itself, so the calculations need no locks of their own.
#pragma once

#include "foundation/CalculationThread.h"
#include "foundation/KorvaneException.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TProgressHandler;
class TMultiCoreCalculation;

// Worker threads for a processor count: 1.5 per processor, rounded half to even.
int32_t MultiCoreThreadCount(int32_t processorCount);
// For the processors of this machine.
int32_t MultiCoreThreadCount();

// Raised by a task that stopped because it was asked to.
class EMultiCoreCalculationTerminated : public EKorvane {
public:
  using EKorvane::EKorvane;
};

class TVolatileObject {
public:
  virtual ~TVolatileObject() = default;
  virtual void Reset() = 0;
};

// A flag written by one thread and read by others without a lock.
class TVolatileBoolean : public TVolatileObject {
public:
  bool GetValue() const { return Value.load(); }
  void SetValue(bool value) { Value.store(value); }
  // Clears the value only when resetting was asked for.
  void Reset() override;
  void SetResetFlag(bool reset) { ResetFlag = reset; }

private:
  std::atomic<bool> Value{false};
  bool ResetFlag = false;
};

// Wakes the polling thread before its poll interval is over when a worker has finished, so
// that a short task does not leave its core idle for the rest of the interval.
class TMultiCoreWakeUp {
public:
  void Signal();
  // Until signalled or the time is over; clears the signal.
  void Wait(int32_t milliseconds);

private:
  std::mutex Lock;
  std::condition_variable Changed;
  bool Signalled = false;
};

class TMultiCoreCalculationTask {
public:
  explicit TMultiCoreCalculationTask(TMultiCoreCalculation& calculation)
      : Calculation(calculation) {}
  virtual ~TMultiCoreCalculationTask() = default;
  TMultiCoreCalculationTask(const TMultiCoreCalculationTask&) = delete;
  TMultiCoreCalculationTask& operator=(const TMultiCoreCalculationTask&) = delete;

  // On a worker thread.
  virtual void Execute(TProgressHandler* progress, const TCancelQuery& cancel) = 0;
  // On the polling thread, after Execute has ended, however it ended.
  virtual void Finish() = 0;

protected:
  TMultiCoreCalculation& Calculation;
};

// Hands out its tasks one by one; called on the polling thread only.
class TMultiCoreCalculation {
public:
  virtual ~TMultiCoreCalculation() = default;
  // nullptr when no task is left.
  virtual std::unique_ptr<TMultiCoreCalculationTask> GetNextTask() = 0;
  virtual int32_t GetTaskCount() const = 0;
};

// One task at a time on a POSIX thread with a 4 MiB stack. Status and the end are exchanged with
// the polling thread under the thread's own lock; the worker waits in its finish until the
// polling thread has acknowledged it. A worker that is kept then waits for its next task, so
// that a calculation of many short tasks starts each thread once; otherwise it ends, and its
// handler joins it.
class TMultiCoreCalculationThread {
public:
  static constexpr size_t STACK_SIZE = 4194304;
  static constexpr uint8_t FINISH_DONE = 1;
  static constexpr uint8_t FINISH_TERMINATED = 2;
  static constexpr uint8_t FINISH_FAILED = 3;

  using TStatusCallback = std::function<void(int32_t value, const std::string& text)>;
  using TFinishCallback = std::function<void(uint8_t code)>;

  // Not started yet; owns the task.
  explicit TMultiCoreCalculationThread(std::unique_ptr<TMultiCoreCalculationTask> task);
  // Joins a started thread; a kept worker waiting for a task is told to end first.
  ~TMultiCoreCalculationThread();
  TMultiCoreCalculationThread(const TMultiCoreCalculationThread&) = delete;
  TMultiCoreCalculationThread& operator=(const TMultiCoreCalculationThread&) = delete;

  // The cancel callback is asked on the worker thread. Raises when no thread can be started.
  void StartWithCallbacks(TStatusCallback status, TFinishCallback finish, TCancelQuery cancel);
  // Polling thread only: delivers a changed status and, once, the end, which it acknowledges.
  void PollFromMainThread();
  // Set before the start: after an acknowledged finish the worker waits for HandOver (or the
  // join) instead of ending.
  void SetKeptAlive(bool kept) { KeptAlive = kept; }
  // Polling thread only, after the finish has been acknowledged: the next task and callbacks of
  // a kept worker. False, and the task left with the caller, when the worker has ended.
  bool HandOver(std::unique_ptr<TMultiCoreCalculationTask>& task, TStatusCallback status,
                TFinishCallback finish, TCancelQuery cancel);
  // Asks the task to stop at its next cancel query.
  void Terminate() { Terminated.store(true); }
  // Waits for the thread's end; a kept worker ends once its current task is finished.
  void Join();
  // Joins the thread when it has ended already; true when it is joined (or never started).
  bool TryJoin();

  int32_t GetID() const { return ID; }
  TMultiCoreCalculationTask& GetTask() const { return *Task; }
  // Valid in the finish callback and after it.
  std::string GetFinishMessage() const;
  // How often the worker looks for its acknowledgement (ms) and how often before giving up.
  void SetWaitLimit(int32_t intervalMs, int32_t limit);
  // Signalled when the worker has finished; set before the start.
  void SetWakeUp(TMultiCoreWakeUp* wakeUp) { WakeUp = wakeUp; }

private:
  static void* ThreadBody(void* self);
  // The task on hand, to its acknowledged (or given up) finish.
  void Execute();
  // Under Lock: until a task is handed over (true) or the thread is to end (false).
  bool AwaitNextTask(std::unique_lock<std::mutex>& lock);
  bool IsCancelled() const;
  void OnProgress(int32_t value, const std::string& text);
  // Raises "no response from main thread!" when no acknowledgement comes in time.
  void Finish(uint8_t code, const std::string& message);

  int32_t ID;
  std::unique_ptr<TMultiCoreCalculationTask> Task;
  TStatusCallback StatusCallback;
  TFinishCallback FinishCallback;
  TCancelQuery CancelCallback;
  mutable std::mutex Lock;
  // The acknowledgement, a hand-over and the end request all wake the worker here.
  std::condition_variable WorkerWake;
  TMultiCoreWakeUp* WakeUp = nullptr;
  // Under Lock.
  uint8_t FinishCode = 0;
  bool Finished = false;
  bool Acknowledged = false;
  std::string FinishMessage;
  bool StatusChanged = false;
  std::string StatusText;
  int32_t StatusValue = -1;
  bool TaskHandedOver = false;
  bool EndRequested = false;
  // The worker gave up waiting for an acknowledgement or has left its loop: it takes no task.
  bool Ending = false;
  // Set before the thread starts.
  bool KeptAlive = false;
  int32_t WaitInterval = 25;
  int32_t WaitLimit = 1000;
  std::atomic<bool> Terminated{false};
  pthread_t Thread{};
  bool Started = false;
};

class TMultiCoreCalculationThreadHandler;

// The handler's view of one running task.
struct TMultiCoreCalculationThreadHandlerEntry {
  explicit TMultiCoreCalculationThreadHandlerEntry(TMultiCoreCalculationThreadHandler& handler)
      : Handler(handler) {}
  ~TMultiCoreCalculationThreadHandlerEntry();

  TMultiCoreCalculationThreadHandler& Handler;
  int32_t TaskProgress = 0;
  uint8_t FinishCode = 0;
  std::unique_ptr<TMultiCoreCalculationThread> Thread;
  int32_t ThreadID = 0;
  TVolatileBoolean CancelFlag;
};

// Keeps at most the given number of workers busy with the calculation's tasks.
class TMultiCoreCalculationThreadHandler {
public:
  static constexpr uint8_t STATE_RUNNING = 1;
  static constexpr uint8_t STATE_ALL_STARTED = 2;
  static constexpr uint8_t STATE_FINISHED = 3;
  static constexpr uint8_t STATE_FAILING = 4;
  static constexpr uint8_t STATE_FAILED = 5;
  static constexpr uint8_t STATE_TERMINATING = 6;
  static constexpr uint8_t STATE_TERMINATED = 7;

  TMultiCoreCalculationThreadHandler(TMultiCoreCalculation& calculation, int32_t maximumThreads);
  // Cancels the workers still running and joins every worker.
  ~TMultiCoreCalculationThreadHandler();
  TMultiCoreCalculationThreadHandler(const TMultiCoreCalculationThreadHandler&) = delete;
  TMultiCoreCalculationThreadHandler& operator=(const TMultiCoreCalculationThreadHandler&) = delete;

  // Collects the workers' news, frees the finished ones, starts new tasks; returns the state.
  uint8_t Poll();
  uint8_t GetState() const { return State; }
  int32_t GetProgress() const { return Progress; }
  const std::vector<std::string>& GetErrors() const { return Errors; }
  int32_t GetActiveThreadCount() const { return static_cast<int32_t>(Entries.size()); }
  void RequestTerminate() { TerminateRequest.SetValue(true); }
  // While paused no task is started; finished workers are still acknowledged, so none of them
  // gives up waiting.
  void SetPaused(bool paused) { Paused = paused; }
  // Sleeps for the poll interval, or less when a worker has finished in the meantime.
  void WaitForNews(int32_t milliseconds) { WakeUp.Wait(milliseconds); }
  // A worker's failure: no new tasks from now on.
  void SetError(const std::string& message);

private:
  friend struct TMultiCoreCalculationThreadHandlerEntry;
  bool StartNextTask();
  void CancelAll();
  // Frees the entries whose task has finished; their threads wait among the idle ones.
  void RemoveFinishedEntries();

  std::map<int32_t, std::unique_ptr<TMultiCoreCalculationThreadHandlerEntry>> Entries;
  // Acknowledged workers waiting for their next task: starting a thread and ending it for every
  // task cost more than many a task's work. Joined when the handler goes.
  std::vector<std::unique_ptr<TMultiCoreCalculationThread>> Idle;
  // Workers that took no further task, on their way out: joined once they have ended, so that
  // the polling thread never waits for a worker to be scheduled again.
  std::vector<std::unique_ptr<TMultiCoreCalculationThread>> Retired;
  TMultiCoreCalculation& Calculation;
  int32_t MaximumThreads;
  uint8_t State = STATE_RUNNING;
  std::vector<std::string> Errors;
  int32_t Progress = 0;
  int32_t FinishedTaskCount = 0;
  TVolatileBoolean TerminateRequest;
  TMultiCoreWakeUp WakeUp;
  bool Paused = false;
};

// Runs one calculation to its end on the calling thread's behalf.
class TMultiCoreOfflineCalculation {
public:
  TMultiCoreOfflineCalculation(TMultiCoreCalculation& calculation, int32_t threadCount);
  // True when every task finished; otherwise the errors hold the workers' messages.
  bool Run(TProgressHandler* progress);
  // Asked before every poll: the calculation thread's pause, which on this platform is
  // cooperative.
  void SetPauseQuery(std::function<bool()> query) { PauseQuery = std::move(query); }
  const std::vector<std::string>& GetErrors() const { return Errors; }

private:
  std::unique_ptr<TMultiCoreCalculationThreadHandler> Handler;
  TMultiCoreCalculation& Calculation;
  int32_t ThreadCount;
  std::vector<std::string> Errors;
  int32_t PollInterval = 25;
  std::function<bool()> PauseQuery;
};
