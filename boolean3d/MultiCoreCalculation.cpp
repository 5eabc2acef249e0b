// The multi-core framework on POSIX threads.
#include "boolean3d/MultiCoreCalculation.h"

#include "foundation/ProgressHandler.h"
#include "foundation/SystemInformation.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

namespace {

std::atomic<int32_t> gNextThreadID{1};

void SleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The process's worker threads, with the workers' stack size, kept once started: a stage that
// runs for 20 ms on eight workers would otherwise spend a millisecond of its calling thread on
// starting them (one after the other, so the last starts that much later) and more on ending
// them. An idle thread sleeps on its own condition variable; the one that went idle last runs the
// next body, its stack and caches the warmest.
class TKeptThreads {
public:
  static TKeptThreads& Get() {
    // Never destroyed: idle threads wait in it until the process ends.
    static TKeptThreads* const threads = new TKeptThreads;
    return *threads;
  }

  // body(context) on an idle thread, or on a new one; then, once the thread is idle again,
  // ended(context). Raises when no thread can be started.
  void Run(void (*body)(void*), void (*ended)(void*), void* context) {
    TThread* thread = nullptr;
    {
      const std::lock_guard<std::mutex> guard(Lock);
      if (!Idle.empty()) {
        thread = Idle.back();
        Idle.pop_back();
      }
    }
    if (thread == nullptr) {
      thread = new TThread;
      thread->Body = body;
      thread->Ended = ended;
      thread->Context = context;
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setstacksize(&attributes, TMultiCoreCalculationThread::STACK_SIZE);
      pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
      pthread_t id;
      const int error = pthread_create(&id, &attributes, &Loop, thread);
      pthread_attr_destroy(&attributes);
      if (error != 0) {
        delete thread;
        throw EKorvane(std::string("cannot start a worker thread: ") + std::strerror(error));
      }
      return;
    }
    {
      const std::lock_guard<std::mutex> guard(thread->Lock);
      thread->Body = body;
      thread->Ended = ended;
      thread->Context = context;
    }
    thread->Wake.notify_one();
  }

private:
  struct TThread {
    std::mutex Lock;
    std::condition_variable Wake;
    void (*Body)(void*) = nullptr;
    void (*Ended)(void*) = nullptr;
    void* Context = nullptr;
  };

  TKeptThreads() {
    // A child of fork() has none of the threads: it forgets the idle ones (their records stay
    // allocated) and starts its own. The lock is held across the fork, so the child finds the
    // list in order.
    pthread_atfork([] { Get().Lock.lock(); }, [] { Get().Lock.unlock(); },
                   [] {
                     TKeptThreads& threads = Get();
                     threads.Idle.clear();
                     threads.Lock.unlock();
                   });
  }

  static void* Loop(void* record) {
    auto* thread = static_cast<TThread*>(record);
    for (;;) {
      void (*body)(void*), (*ended)(void*);
      void* context;
      {
        std::unique_lock<std::mutex> lock(thread->Lock);
        thread->Wake.wait(lock, [thread] { return thread->Body != nullptr; });
        body = std::exchange(thread->Body, nullptr);
        ended = thread->Ended;
        context = thread->Context;
      }
      body(context);
      // Idle before the end is told: a worker joined is one whose thread is free for the next.
      {
        const std::lock_guard<std::mutex> guard(Get().Lock);
        Get().Idle.push_back(thread);
      }
      ended(context);
    }
  }

  std::mutex Lock;
  std::vector<TThread*> Idle;
};

} // namespace

int32_t MultiCoreThreadCount(int32_t processorCount) {
  return static_cast<int32_t>(std::nearbyint(1.5 * processorCount));
}

int32_t MultiCoreThreadCount() {
  return MultiCoreThreadCount(TSystemInformation::GetProcessorCount());
}

void TMultiCoreWakeUp::Signal() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Signalled = true;
  }
  Changed.notify_all();
}

void TMultiCoreWakeUp::Wait(int32_t milliseconds) {
  std::unique_lock<std::mutex> lock(Lock);
  Changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return Signalled; });
  Signalled = false;
}

void TVolatileBoolean::Reset() {
  if (ResetFlag) Value.store(false);
}

TMultiCoreCalculationThread::TMultiCoreCalculationThread(
    std::unique_ptr<TMultiCoreCalculationTask> task)
    : ID(gNextThreadID.fetch_add(1)) {
  Running.Task = std::move(task);
}

TMultiCoreCalculationThread::~TMultiCoreCalculationThread() { Join(); }

void TMultiCoreCalculationThread::SetWaitLimit(int32_t intervalMs, int32_t limit) {
  WaitInterval = intervalMs;
  WaitLimit = limit;
}

void TMultiCoreCalculationThread::StartWithCallbacks(TStatusCallback status,
                                                     TFinishCallback finish,
                                                     TCancelQuery cancel) {
  Running.Status = std::move(status);
  Running.Finish = std::move(finish);
  Running.Cancel = std::move(cancel);
  TKeptThreads::Get().Run(&ThreadBody, &OnBodyEnded, this);
  Started = true;
}

void TMultiCoreCalculationThread::RequestEnd() {
  if (!Started) return;
  {
    std::lock_guard<std::mutex> guard(Lock);
    EndRequested = true;
  }
  WorkerWake.notify_all();
}

void TMultiCoreCalculationThread::Join() {
  if (!Started) return;
  RequestEnd();
  std::unique_lock<std::mutex> lock(EndLock);
  BodyEnd.wait(lock, [this] { return BodyEnded; });
  Started = false;
}

bool TMultiCoreCalculationThread::HandOver(std::unique_ptr<TMultiCoreCalculationTask>& task,
                                           TStatusCallback status, TFinishCallback finish,
                                           TCancelQuery cancel) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Started || !KeptAlive || Ending || EndRequested || Next.Task) return false;
    Next.Task = std::move(task);
    Next.Status = std::move(status);
    Next.Finish = std::move(finish);
    Next.Cancel = std::move(cancel);
    wake = WorkerWaiting;
  }
  // A busy worker finds it when its task is done; only a waiting one needs waking.
  if (wake) WorkerWake.notify_all();
  return true;
}

std::unique_ptr<TMultiCoreCalculationTask> TMultiCoreCalculationThread::TakeBack() {
  std::lock_guard<std::mutex> guard(Lock);
  std::unique_ptr<TMultiCoreCalculationTask> task = std::move(Next.Task);
  Next = {};
  return task;
}

bool TMultiCoreCalculationThread::IsEnding() const {
  std::lock_guard<std::mutex> guard(Lock);
  return Ending || EndRequested;
}

bool TMultiCoreCalculationThread::TryJoin() {
  if (!Started) return true;
  const std::lock_guard<std::mutex> guard(EndLock);
  if (!BodyEnded) return false;
  Started = false;
  return true;
}

void TMultiCoreCalculationThread::OnBodyEnded(void* self) {
  auto& thread = *static_cast<TMultiCoreCalculationThread*>(self);
  // Told under the lock: a join that sees the end may free the worker once the lock is let go.
  const std::lock_guard<std::mutex> guard(thread.EndLock);
  thread.BodyEnded = true;
  thread.BodyEnd.notify_all();
}

void TMultiCoreCalculationThread::ThreadBody(void* self) {
  auto& thread = *static_cast<TMultiCoreCalculationThread*>(self);
  for (;;) {
    thread.Execute();
    std::unique_lock<std::mutex> lock(thread.Lock);
    if (!thread.Ending && thread.Running.Task) continue;
    if (thread.Ending || !thread.KeptAlive || !thread.AwaitNextTask(lock)) {
      thread.Ending = true;
      thread.RecordHeldTasks("no response from main thread!");
      return;
    }
  }
}

bool TMultiCoreCalculationThread::TakeNext() {
  if (!Next.Task || Ending) return false;
  Running = std::move(Next);
  Next = {};
  StatusChanged = false;
  StatusText.clear();
  StatusValue = -1;
  Terminated.store(false);
  return true;
}

bool TMultiCoreCalculationThread::AwaitNextTask(std::unique_lock<std::mutex>& lock) {
  WorkerWaiting = true;
  WorkerWake.wait(lock, [this] { return Next.Task || EndRequested; });
  WorkerWaiting = false;
  return TakeNext();
}

void TMultiCoreCalculationThread::AwaitAcknowledgement(std::unique_lock<std::mutex>& lock,
                                                       bool takeNext) {
  // At most WaitLimit waits of WaitInterval; an acknowledgement or a hand-over ends a wait at
  // once.
  WorkerWaiting = true;
  WaitingForNext = takeNext;
  for (int32_t waits = 0;;) {
    if (WorkerWake.wait_for(lock, std::chrono::milliseconds(WaitInterval), [&] {
          return Unacknowledged == 0 || (takeNext && Next.Task);
        }))
      break;
    if (++waits > WaitLimit) {
      WorkerWaiting = false;
      // Set with the lock still held: a later acknowledgement hands this worker no other task.
      Ending = true;
      throw EKorvane("no response from main thread!");
    }
  }
  WorkerWaiting = false;
  if (takeNext) TakeNext();
}

void TMultiCoreCalculationThread::RecordHeldTasks(const std::string& message) {
  TSlot* held[] = {&Running, &Next};
  bool recorded = false;
  for (TSlot* slot : held) {
    if (!slot->Task) continue;
    TFinished& finished = Finished.emplace_back();
    finished.Slot = std::move(*slot);
    finished.Code = FINISH_FAILED;
    finished.Message = message;
    *slot = {};
    ++Unacknowledged;
    recorded = true;
  }
  if (recorded && WakeUp != nullptr) WakeUp->Signal();
}

void TMultiCoreCalculationThread::Execute() {
  // A finish that raises again (no acknowledgement a second time) ends the thread quietly: an
  // exception leaving a thread's body would end the program.
  const auto finishQuietly = [this](uint8_t code, const std::string& message) {
    try {
      Finish(code, message);
    } catch (...) {
    }
  };
  try {
    {
      TProgressHandler progress(
          [this](int32_t value, const std::string& text) { OnProgress(value, text); });
      Running.Task->Execute(&progress, [this] { return IsCancelled(); });
    }
    Finish(FINISH_DONE, "");
  } catch (const EMultiCoreCalculationTerminated& e) {
    finishQuietly(FINISH_TERMINATED, e.what());
  } catch (const std::exception& e) {
    finishQuietly(FINISH_FAILED, e.what());
  } catch (...) {
    finishQuietly(FINISH_FAILED, "");
  }
}

bool TMultiCoreCalculationThread::IsCancelled() const {
  if (Terminated.load()) return true;
  return Running.Cancel && Running.Cancel();
}

void TMultiCoreCalculationThread::OnProgress(int32_t value, const std::string& text) {
  std::lock_guard<std::mutex> guard(Lock);
  if (text == StatusText && value == StatusValue) return;
  StatusText = text;
  StatusValue = value;
  StatusChanged = true;
}

void TMultiCoreCalculationThread::Finish(uint8_t code, const std::string& message) {
  std::unique_lock<std::mutex> lock(Lock);
  if (Running.Task) {
    // One unacknowledged finish at a time: the task before may still wait for its own.
    if (Unacknowledged > 0) AwaitAcknowledgement(lock, false);
    TFinished finished;
    finished.Slot = std::move(Running);
    finished.Code = code;
    finished.Message = message;
    Running = {};
    // The task's last status goes with its finish.
    finished.StatusChanged = StatusChanged;
    finished.StatusValue = StatusValue;
    finished.StatusText = StatusText;
    StatusChanged = false;
    Finished.push_back(std::move(finished));
    ++Unacknowledged;
    if (WakeUp != nullptr) WakeUp->Signal();
    // A task handed over meanwhile starts at once; its finish is acknowledged while it runs.
    // After a failure or a stop the polling thread decides first whether it is to run at all.
    if (code == FINISH_DONE && TakeNext()) return;
  } else if (!Finished.empty()) {
    // Once more after giving up: the finish not yet delivered is this task's.
    Finished.back().Code = code;
    Finished.back().Message = message;
  }
  AwaitAcknowledgement(lock, KeptAlive && code == FINISH_DONE);
}

std::string TMultiCoreCalculationThread::GetFinishMessage() const {
  std::lock_guard<std::mutex> guard(Lock);
  return FinishMessage;
}

void TMultiCoreCalculationThread::PollFromMainThread() {
  std::vector<TFinished> finished;
  TStatusCallback status;
  std::string text;
  int32_t value = -1;
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(Lock);
    finished.swap(Finished);
    changed = StatusChanged;
    if (changed) {
      text = StatusText;
      value = StatusValue;
      status = Running.Status;
      StatusChanged = false;
    }
  }
  for (TFinished& f : finished) {
    if (f.StatusChanged && f.Slot.Status) f.Slot.Status(f.StatusValue, f.StatusText);
    {
      std::lock_guard<std::mutex> guard(Lock);
      FinishMessage = f.Message;
    }
    if (f.Slot.Finish) f.Slot.Finish(f.Code);
  }
  if (changed && status) status(value, text);
  if (finished.empty()) return;
  // The finished tasks go before the worker hears of the acknowledgement.
  const auto count = static_cast<int32_t>(finished.size());
  finished.clear();
  bool wake;
  {
    std::lock_guard<std::mutex> guard(Lock);
    Unacknowledged -= count;
    // A worker that waits for its next task as well is woken by that task, which follows
    // moments later (or its wait interval runs out): one wake-up instead of two.
    wake = WorkerWaiting && !WaitingForNext;
  }
  if (wake) WorkerWake.notify_all();
}

TMultiCoreCalculationThreadHandler::TMultiCoreCalculationThreadHandler(
    TMultiCoreCalculation& calculation, int32_t maximumThreads)
    : Calculation(calculation), MaximumThreads(maximumThreads) {}

TMultiCoreCalculationThreadHandler::~TMultiCoreCalculationThreadHandler() {
  // Workers wait for their finish to be acknowledged: keep serving them until all have ended.
  TakeBackQueued(false);
  Held.clear();
  CancelAll();
  while (!Entries.empty()) {
    for (auto& worker : Workers) worker->Thread->PollFromMainThread();
    RemoveFinishedEntries();
    if (!Entries.empty()) SleepMs(1);
  }
  // Every worker hears of its end before the first is waited for: they end side by side.
  for (auto& worker : Workers) worker->Thread->RequestEnd();
  for (auto& worker : Workers) worker->Thread->Join();
  for (auto& thread : Retired) thread->Join();
}

void TMultiCoreCalculationThreadHandler::RemoveFinishedEntries() {
  std::erase_if(Entries, [](const auto& item) { return item.second->FinishCode != 0; });
  for (auto it = Workers.begin(); it != Workers.end();) {
    if ((*it)->Refused && (*it)->Outstanding == 0) {
      Retired.push_back(std::move((*it)->Thread));
      it = Workers.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(Retired, [](const auto& thread) { return thread->TryJoin(); });
}

void TMultiCoreCalculationThreadHandler::SetError(const std::string& message) {
  if (State == STATE_RUNNING || State == STATE_ALL_STARTED || State == STATE_TERMINATING)
    State = STATE_FAILING;
  Errors.push_back(message);
}

void TMultiCoreCalculationThreadHandler::CancelAll() {
  for (auto& [serial, entry] : Entries) entry->CancelFlag.SetValue(true);
}

void TMultiCoreCalculationThreadHandler::TakeBackQueued(bool keep) {
  for (auto& worker : Workers) {
    TMultiCoreCalculationThreadHandlerEntry* entry = worker->LastHanded;
    if (entry == nullptr) continue;
    worker->LastHanded = nullptr;
    std::unique_ptr<TMultiCoreCalculationTask> task = worker->Thread->TakeBack();
    // Started already: it runs to its finish like any other.
    if (!task) continue;
    --worker->Outstanding;
    Entries.erase(entry->Serial);
    if (keep) Held.push_back(std::move(task));
  }
}

void TMultiCoreCalculationThreadHandler::StopStarting(bool cancel) {
  Calculation.SetHeld(true);
  TakeBackQueued(false);
  Held.clear();
  if (cancel) CancelAll();
}

std::unique_ptr<TMultiCoreCalculationTask> TMultiCoreCalculationThreadHandler::NextTask() {
  if (!Held.empty()) {
    std::unique_ptr<TMultiCoreCalculationTask> task = std::move(Held.front());
    Held.erase(Held.begin());
    return task;
  }
  if (NoTaskLeft) return nullptr;
  std::unique_ptr<TMultiCoreCalculationTask> task = Calculation.GetNextTask();
  NoTaskLeft = !task;
  return task;
}

bool TMultiCoreCalculationThreadHandler::HandTo(TMultiCoreCalculationWorker* worker,
                                                std::unique_ptr<TMultiCoreCalculationTask>& task) {
  auto entry = std::make_unique<TMultiCoreCalculationThreadHandlerEntry>(*this);
  TMultiCoreCalculationThreadHandlerEntry* e = entry.get();
  e->Task = task.get();
  e->Serial = NextEntry;
  const auto status = [e](int32_t value, const std::string&) { e->TaskProgress = value; };
  const auto finish = [e](uint8_t code) {
    TMultiCoreCalculationThreadHandler& handler = e->Handler;
    e->FinishCode = code;
    e->Task->Finish();
    if (code == TMultiCoreCalculationThread::FINISH_FAILED) {
      handler.SetError(e->Worker->Thread->GetFinishMessage());
      // Before the worker hears of this acknowledgement: the tasks handed out behind running
      // ones do not start.
      handler.StopStarting(false);
    }
    ++handler.FinishedTaskCount;
    --e->Worker->Outstanding;
    if (e->Worker->LastHanded == e) e->Worker->LastHanded = nullptr;
  };
  const auto cancel = [e] { return e->CancelFlag.GetValue(); };

  if (worker != nullptr) {
    if (!worker->Thread->HandOver(task, status, finish, cancel)) {
      if (worker->Thread->IsEnding()) worker->Refused = true;
      return false;
    }
  } else {
    auto created = std::make_unique<TMultiCoreCalculationWorker>();
    created->Thread = std::make_unique<TMultiCoreCalculationThread>(std::move(task));
    created->Thread->SetWakeUp(&WakeUp);
    created->Thread->SetKeptAlive(true);
    created->Thread->StartWithCallbacks(status, finish, cancel);
    worker = created.get();
    Workers.push_back(std::move(created));
  }
  e->Worker = worker;
  e->ThreadID = worker->Thread->GetID();
  worker->LastHanded = e;
  ++worker->Outstanding;
  Entries.emplace(NextEntry++, std::move(entry));
  return true;
}

bool TMultiCoreCalculationThreadHandler::StartTasks() {
  // Workers with nothing to do first, then new workers up to the maximum, then, where the
  // calculation allows it, a second task behind each running one.
  const bool queue = Calculation.MayQueueTasks();
  for (const int32_t outstanding : {0, 1}) {
    if (outstanding == 1 && !queue) break;
    for (size_t i = 0; i < Workers.size(); ++i) {
      TMultiCoreCalculationWorker* worker = Workers[i].get();
      if (worker->Refused || worker->Outstanding != outstanding) continue;
      std::unique_ptr<TMultiCoreCalculationTask> task = NextTask();
      if (!task) return false;
      if (!HandTo(worker, task)) Held.insert(Held.begin(), std::move(task));
    }
    if (outstanding == 1) break;
    int32_t active = 0;
    for (const auto& worker : Workers) active += worker->Refused ? 0 : 1;
    for (; active < MaximumThreads; ++active) {
      std::unique_ptr<TMultiCoreCalculationTask> task = NextTask();
      if (!task) return false;
      HandTo(nullptr, task);
    }
  }
  return true;
}

void TMultiCoreCalculationThreadHandler::Rebalance() {
  // Near the end a worker may still hold a task behind its running one while another has
  // nothing left: that task goes to the free worker instead of waiting.
  for (auto& idle : Workers) {
    if (idle->Refused || idle->Outstanding != 0) continue;
    for (auto& busy : Workers) {
      if (busy->Outstanding < 2 || busy->LastHanded == nullptr) continue;
      TMultiCoreCalculationThreadHandlerEntry* entry = busy->LastHanded;
      busy->LastHanded = nullptr;
      std::unique_ptr<TMultiCoreCalculationTask> task = busy->Thread->TakeBack();
      if (!task) continue;
      --busy->Outstanding;
      Entries.erase(entry->Serial);
      if (!HandTo(idle.get(), task)) Held.push_back(std::move(task));
      break;
    }
  }
}

void TMultiCoreCalculationThreadHandler::EndIdleWorkers() {
  if (!NoTaskLeft || !Held.empty() || Paused) return;
  for (const auto& worker : Workers)
    if (worker->Outstanding > 1) return;
  for (auto& worker : Workers)
    if (!worker->Refused && worker->Outstanding == 0) {
      worker->Thread->RequestEnd();
      worker->Refused = true;
    }
}

uint8_t TMultiCoreCalculationThreadHandler::Poll() {
  for (auto& worker : Workers) worker->Thread->PollFromMainThread();
  RemoveFinishedEntries();

  const int32_t taskCount = Calculation.GetTaskCount();
  if (taskCount <= 0) {
    Progress = 0;
  } else {
    double done = Calculation.GetDoneTaskCount(FinishedTaskCount);
    for (const auto& [serial, entry] : Entries) done += entry->TaskProgress / 100.0;
    Progress = static_cast<int32_t>(std::nearbyint(done * 100.0 / taskCount));
  }

  switch (State) {
  case STATE_RUNNING:
    if (TerminateRequest.GetValue()) {
      StopStarting(true);
      State = STATE_TERMINATING;
      break;
    }
    Calculation.SetHeld(Paused);
    if (Paused) {
      TakeBackQueued(true);
      break;
    }
    if (!StartTasks()) {
      State = STATE_ALL_STARTED;
      Rebalance();
      EndIdleWorkers();
    }
    break;
  case STATE_ALL_STARTED:
    if (TerminateRequest.GetValue()) {
      StopStarting(true);
      State = Entries.empty() ? STATE_FINISHED : STATE_TERMINATING;
      break;
    }
    Calculation.SetHeld(Paused);
    // Tasks taken back during a pause wait for its end.
    if (Paused)
      TakeBackQueued(true);
    else if (!Held.empty())
      StartTasks();
    else
      Rebalance();
    EndIdleWorkers();
    if (Entries.empty() && Held.empty()) State = STATE_FINISHED;
    break;
  case STATE_FAILING:
    StopStarting(false);
    if (Entries.empty()) State = STATE_FAILED;
    break;
  case STATE_TERMINATING:
    StopStarting(false);
    if (Entries.empty()) State = STATE_TERMINATED;
    break;
  default:
    break;
  }
  return State;
}

bool TMultiCoreCalculationThreadHandler::IsDecided() const {
  if (State == STATE_FINISHED || State == STATE_FAILED || State == STATE_TERMINATED) return true;
  return State != STATE_RUNNING && Entries.empty() && Held.empty();
}

TMultiCoreOfflineCalculation::TMultiCoreOfflineCalculation(TMultiCoreCalculation& calculation,
                                                           int32_t threadCount)
    : Handler(std::make_unique<TMultiCoreCalculationThreadHandler>(calculation, threadCount)),
      Calculation(calculation), ThreadCount(threadCount) {}

bool TMultiCoreOfflineCalculation::Run(TProgressHandler* progress) {
  int32_t last = -1;
  for (;;) {
    Handler->SetPaused(PauseQuery && PauseQuery());
    const uint8_t state = Handler->Poll();
    // No sleep when the outcome no longer depends on a worker.
    if (!Handler->IsDecided()) Handler->WaitForNews(PollInterval);
    const int32_t p = Handler->GetProgress();
    if (p != last && progress != nullptr) progress->SetProgress(p, "");
    last = p;
    if (state == TMultiCoreCalculationThreadHandler::STATE_FAILED) {
      Errors = Handler->GetErrors();
      return false;
    }
    if (state == TMultiCoreCalculationThreadHandler::STATE_FINISHED) return true;
    if (state == TMultiCoreCalculationThreadHandler::STATE_TERMINATED) return false;
  }
}
