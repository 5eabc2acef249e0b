// Runs a calculation that is split into independent tasks on a pool of worker threads. The
// calling thread never blocks on a worker: it polls every 25 ms, starts the next tasks, and
// finishes and merges them itself, so the calculations need no locks of their own.
#pragma once

#include "foundation/CalculationThread.h"
#include "foundation/KorvaneException.h"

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
  // Whether a worker may hold a second task, which it starts the moment its running one has
  // finished instead of waiting for the polling thread: up to twice as many tasks as workers are
  // then out at once, so only calculations whose tasks can have that many may say yes.
  virtual bool MayQueueTasks() const { return false; }
  // For calculations whose tasks go on to the next pieces of work themselves, on the worker,
  // instead of ending and waiting for the polling thread to hand out the next: held (a pause, a
  // failure, a terminate request), they start no further piece. Called on the polling thread at
  // every poll while the run goes on, and once more when it stops starting tasks.
  virtual void SetHeld(bool) {}
  // The tasks done so far, for the progress: by default those whose finish the polling thread
  // has delivered; a calculation whose tasks go on to further pieces counts the pieces done.
  virtual int32_t GetDoneTaskCount(int32_t delivered) const { return delivered; }
};

// Tasks on a POSIX thread with a 4 MiB stack, one of the process's worker threads: those are
// kept once started and run the next worker's body when this one's has ended, since starting and
// ending a thread costs as much as a short package of work. Status and each finish are exchanged
// with the polling thread under the worker's own lock, and every finish waits for the polling
// thread's acknowledgement, at most WaitLimit waits of WaitInterval. A kept worker takes further
// tasks: one handed over while it runs starts as soon as the running one has finished, whose
// acknowledgement then comes while the next runs; a worker never has more than one finish
// unacknowledged. A worker that is not kept ends after its first task, and its handler joins it.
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
  // Joins a started worker (waits for its body's end); a kept worker waiting for a task is told to
  // end first.
  ~TMultiCoreCalculationThread();
  TMultiCoreCalculationThread(const TMultiCoreCalculationThread&) = delete;
  TMultiCoreCalculationThread& operator=(const TMultiCoreCalculationThread&) = delete;

  // The cancel callback is asked on the worker thread. Raises when no thread can be started.
  void StartWithCallbacks(TStatusCallback status, TFinishCallback finish, TCancelQuery cancel);
  // Polling thread only: delivers the running task's changed status and the finishes not yet
  // delivered, oldest first, each through its own task's callbacks, and acknowledges them.
  void PollFromMainThread();
  // Set before the start: after a finish the worker takes the next task handed over (or ends
  // at the join) instead of ending.
  void SetKeptAlive(bool kept) { KeptAlive = kept; }
  // Polling thread only: the next task of a kept worker with its callbacks. An idle worker
  // starts it at once, a busy one as soon as its running task has finished. False, and the task
  // left with the caller, when the worker holds a next task already or has ended.
  bool HandOver(std::unique_ptr<TMultiCoreCalculationTask>& task, TStatusCallback status,
                TFinishCallback finish, TCancelQuery cancel);
  // Polling thread only: the handed-over task back, when the worker has not started it yet.
  std::unique_ptr<TMultiCoreCalculationTask> TakeBack();
  // True once the worker takes no further task.
  bool IsEnding() const;
  // Asks the running task to stop at its next cancel query.
  void Terminate() { Terminated.store(true); }
  // Asks a kept worker to end once its current task is finished, without waiting for it.
  void RequestEnd();
  // Waits for the thread's end; a kept worker ends once its current task is finished.
  void Join();
  // Joins the thread when it has ended already; true when it is joined (or never started).
  bool TryJoin();

  int32_t GetID() const { return ID; }
  // The message of the finish delivered last: valid in the finish callback and after it.
  std::string GetFinishMessage() const;
  // How often the worker looks for its acknowledgement (ms) and how often before giving up.
  void SetWaitLimit(int32_t intervalMs, int32_t limit);
  // Signalled whenever the worker has finished a task; set before the start.
  void SetWakeUp(TMultiCoreWakeUp* wakeUp) { WakeUp = wakeUp; }

private:
  // A task with the callbacks of its entry.
  struct TSlot {
    std::unique_ptr<TMultiCoreCalculationTask> Task;
    TStatusCallback Status;
    TFinishCallback Finish;
    TCancelQuery Cancel;
  };
  struct TFinished {
    TSlot Slot;
    uint8_t Code = 0;
    std::string Message;
    // The task's last status, when no poll has delivered it yet.
    bool StatusChanged = false;
    int32_t StatusValue = -1;
    std::string StatusText;
  };

  static void ThreadBody(void* self);
  // After the body, once its thread is free for the next worker: the worker's last touch.
  static void OnBodyEnded(void* self);
  // The running task, to its recorded finish; afterwards Running holds the next task if the
  // worker went straight on to it.
  void Execute();
  // Under Lock: until a task is handed over (true) or the thread is to end (false).
  bool AwaitNextTask(std::unique_lock<std::mutex>& lock);
  // Under Lock: the handed-over task becomes the running one, unless the worker is ending.
  bool TakeNext();
  // Under Lock: until no finish is unacknowledged, or, with takeNext, a task is handed over and
  // taken. Raises "no response from main thread!" after WaitLimit waits.
  void AwaitAcknowledgement(std::unique_lock<std::mutex>& lock, bool takeNext);
  // Under Lock, on the way out: the tasks still held finish as failed, with the message.
  void RecordHeldTasks(const std::string& message);
  bool IsCancelled() const;
  void OnProgress(int32_t value, const std::string& text);
  // Records the running task's finish and goes on to the next task or waits for the
  // acknowledgement; raises "no response from main thread!" when none comes in time.
  void Finish(uint8_t code, const std::string& message);

  int32_t ID;
  // The task on the worker. The worker runs it without the lock; it is replaced under the lock
  // only, by the worker, or by a hand-over while the worker is idle.
  TSlot Running;
  mutable std::mutex Lock;
  // Acknowledgements, hand-overs and the end request wake the worker here, when it waits.
  std::condition_variable WorkerWake;
  TMultiCoreWakeUp* WakeUp = nullptr;
  // Under Lock.
  TSlot Next;
  std::vector<TFinished> Finished;
  // Finishes recorded and not yet acknowledged (the delivered ones among them included until
  // their callbacks have returned).
  int32_t Unacknowledged = 0;
  bool WorkerWaiting = false;
  // While WorkerWaiting: it waits for an acknowledgement or the next task, whichever comes first.
  bool WaitingForNext = false;
  std::string FinishMessage;
  bool StatusChanged = false;
  std::string StatusText;
  int32_t StatusValue = -1;
  bool EndRequested = false;
  // The worker gave up waiting for an acknowledgement or has left its loop: it takes no task.
  bool Ending = false;
  // Set before the thread starts.
  bool KeptAlive = false;
  int32_t WaitInterval = 25;
  int32_t WaitLimit = 1000;
  std::atomic<bool> Terminated{false};
  bool Started = false;
  // The body's end, for the joins.
  std::mutex EndLock;
  std::condition_variable BodyEnd;
  bool BodyEnded = false;
};

class TMultiCoreCalculationThreadHandler;
struct TMultiCoreCalculationThreadHandlerEntry;

// A worker of the handler and how many of its tasks have not been delivered as finished.
struct TMultiCoreCalculationWorker {
  std::unique_ptr<TMultiCoreCalculationThread> Thread;
  int32_t Outstanding = 0;
  // The entry of the task handed to it last: taken back on a pause, a failure or a terminate
  // request when the worker has not started it yet.
  TMultiCoreCalculationThreadHandlerEntry* LastHanded = nullptr;
  // It refused a task: it has ended, or is ending; it gets none any more.
  bool Refused = false;
};

// The handler's view of one task handed to a worker.
struct TMultiCoreCalculationThreadHandlerEntry {
  explicit TMultiCoreCalculationThreadHandlerEntry(TMultiCoreCalculationThreadHandler& handler)
      : Handler(handler) {}

  TMultiCoreCalculationThreadHandler& Handler;
  int32_t TaskProgress = 0;
  uint8_t FinishCode = 0;
  TMultiCoreCalculationWorker* Worker = nullptr;
  int32_t ThreadID = 0;
  // The entry's key: handed-out tasks are numbered in order.
  int32_t Serial = 0;
  // Owned by the worker until it is finished; the finish callback finishes it.
  TMultiCoreCalculationTask* Task = nullptr;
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

  // Collects the workers' news, frees the finished entries, hands out new tasks; returns the
  // state.
  uint8_t Poll();
  uint8_t GetState() const { return State; }
  int32_t GetProgress() const { return Progress; }
  const std::vector<std::string>& GetErrors() const { return Errors; }
  // Tasks handed out and not yet delivered as finished, the queued ones included.
  int32_t GetActiveThreadCount() const { return static_cast<int32_t>(Entries.size()); }
  // Workers started and not yet joined. Once no task is left to hand out, those without a task
  // end while the others still run.
  int32_t GetWorkerCount() const {
    return static_cast<int32_t>(Workers.size() + Retired.size());
  }
  void RequestTerminate() { TerminateRequest.SetValue(true); }
  // While paused no task is started: the tasks queued behind running ones are taken back until
  // the pause ends. Finished workers are still acknowledged, so none of them gives up waiting.
  void SetPaused(bool paused) { Paused = paused; }
  // True when the state is final, or the next poll makes it final without waiting for a worker.
  bool IsDecided() const;
  // Sleeps for the poll interval, or less when a worker has finished in the meantime.
  void WaitForNews(int32_t milliseconds) { WakeUp.Wait(milliseconds); }
  // A worker's failure: no new tasks from now on.
  void SetError(const std::string& message);

private:
  friend struct TMultiCoreCalculationThreadHandlerEntry;
  // The next task: one taken back first, else the calculation's.
  std::unique_ptr<TMultiCoreCalculationTask> NextTask();
  // Hands the task to the worker (nullptr: a new one) under a new entry; false when the worker
  // refuses it, the task then left with the caller.
  bool HandTo(TMultiCoreCalculationWorker* worker, std::unique_ptr<TMultiCoreCalculationTask>& task);
  // Fills the free workers, starts new ones up to the maximum and, where the calculation allows
  // it, queues a second task behind each running one. False once no task is left.
  bool StartTasks();
  // Once no task is left: tasks queued behind running ones move to workers without a task.
  void Rebalance();
  // Once no task is left, none queued or held and no pause on: the workers without a task are
  // told to end now, so that only the last ones are still to be woken and joined when the run
  // ends, and their threads are free for other work meanwhile.
  void EndIdleWorkers();
  // Handed-out tasks that no worker has started yet: back into Held, or dropped.
  void TakeBackQueued(bool keep);
  // No task is started any more: a failure or a terminate request.
  void StopStarting(bool cancel);
  void CancelAll();
  // Frees the entries whose task has finished and joins the workers that have ended.
  void RemoveFinishedEntries();

  // By a serial number in the order the tasks were handed out.
  std::map<int32_t, std::unique_ptr<TMultiCoreCalculationThreadHandlerEntry>> Entries;
  int32_t NextEntry = 0;
  // Workers in the order they were started; kept for the calculation's further tasks, since
  // starting a thread and ending it for every task cost more than many a task's work.
  std::vector<std::unique_ptr<TMultiCoreCalculationWorker>> Workers;
  // Workers that take no further task, on their way out: joined once they have ended, so that
  // the polling thread never waits for a worker to be scheduled again.
  std::vector<std::unique_ptr<TMultiCoreCalculationThread>> Retired;
  // Tasks taken back during a pause, handed out again first.
  std::vector<std::unique_ptr<TMultiCoreCalculationTask>> Held;
  // The calculation has said that no task is left.
  bool NoTaskLeft = false;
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
