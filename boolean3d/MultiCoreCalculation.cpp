// The multi-core framework on POSIX threads.
#include "boolean3d/MultiCoreCalculation.h"

#include "foundation/ProgressHandler.h"
#include "foundation/SystemInformation.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

std::atomic<int32_t> gNextThreadID{1};

void SleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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
    : ID(gNextThreadID.fetch_add(1)), Task(std::move(task)) {}

TMultiCoreCalculationThread::~TMultiCoreCalculationThread() { Join(); }

void TMultiCoreCalculationThread::SetWaitLimit(int32_t intervalMs, int32_t limit) {
  WaitInterval = intervalMs;
  WaitLimit = limit;
}

void TMultiCoreCalculationThread::StartWithCallbacks(TStatusCallback status,
                                                     TFinishCallback finish,
                                                     TCancelQuery cancel) {
  StatusCallback = std::move(status);
  FinishCallback = std::move(finish);
  CancelCallback = std::move(cancel);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, STACK_SIZE);
  const int error = pthread_create(&Thread, &attributes, &ThreadBody, this);
  pthread_attr_destroy(&attributes);
  if (error != 0) throw EKorvane(std::string("cannot start a worker thread: ") + std::strerror(error));
  Started = true;
}

void TMultiCoreCalculationThread::Join() {
  if (!Started) return;
  {
    std::lock_guard<std::mutex> guard(Lock);
    EndRequested = true;
  }
  WorkerWake.notify_all();
  pthread_join(Thread, nullptr);
  Started = false;
}

bool TMultiCoreCalculationThread::HandOver(std::unique_ptr<TMultiCoreCalculationTask>& task,
                                           TStatusCallback status, TFinishCallback finish,
                                           TCancelQuery cancel) {
  // The finished task goes once the lock is released.
  std::unique_ptr<TMultiCoreCalculationTask> finished;
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Started || !KeptAlive || Ending || EndRequested || TaskHandedOver) return false;
    // The worker touches none of these between its acknowledged finish and the hand-over.
    finished = std::move(Task);
    Task = std::move(task);
    StatusCallback = std::move(status);
    FinishCallback = std::move(finish);
    CancelCallback = std::move(cancel);
    StatusChanged = false;
    StatusText.clear();
    StatusValue = -1;
    Terminated.store(false);
    TaskHandedOver = true;
  }
  WorkerWake.notify_all();
  return true;
}

bool TMultiCoreCalculationThread::TryJoin() {
  if (!Started) return true;
  if (pthread_tryjoin_np(Thread, nullptr) != 0) return false;
  Started = false;
  return true;
}

void* TMultiCoreCalculationThread::ThreadBody(void* self) {
  auto& thread = *static_cast<TMultiCoreCalculationThread*>(self);
  for (;;) {
    thread.Execute();
    std::unique_lock<std::mutex> lock(thread.Lock);
    if (thread.Ending || !thread.KeptAlive || !thread.AwaitNextTask(lock)) {
      thread.Ending = true;
      return nullptr;
    }
  }
}

bool TMultiCoreCalculationThread::AwaitNextTask(std::unique_lock<std::mutex>& lock) {
  WorkerWake.wait(lock, [this] { return TaskHandedOver || EndRequested; });
  if (!TaskHandedOver) return false;
  TaskHandedOver = false;
  return true;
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
      Task->Execute(&progress, [this] { return IsCancelled(); });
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
  return CancelCallback && CancelCallback();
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
  FinishCode = code;
  FinishMessage = message;
  Acknowledged = false;
  Finished = true;
  if (WakeUp != nullptr) WakeUp->Signal();
  // At most WaitLimit waits of WaitInterval; the acknowledgement ends a wait at once.
  for (int32_t waits = 0;;) {
    if (WorkerWake.wait_for(lock, std::chrono::milliseconds(WaitInterval),
                            [this] { return Acknowledged; }))
      return;
    if (++waits > WaitLimit) {
      // Set with the lock still held: an acknowledgement that comes later hands this worker
      // no other task.
      Ending = true;
      throw EKorvane("no response from main thread!");
    }
  }
}

std::string TMultiCoreCalculationThread::GetFinishMessage() const {
  std::lock_guard<std::mutex> guard(Lock);
  return FinishMessage;
}

void TMultiCoreCalculationThread::PollFromMainThread() {
  std::string text;
  int32_t value;
  bool changed, finished;
  uint8_t code;
  {
    std::lock_guard<std::mutex> guard(Lock);
    text = StatusText;
    value = StatusValue;
    changed = StatusChanged;
    finished = Finished;
    code = FinishCode;
    StatusChanged = false;
  }
  if (changed && StatusCallback) StatusCallback(value, text);
  if (!finished) return;
  if (FinishCallback) FinishCallback(code);
  StatusCallback = nullptr;
  FinishCallback = nullptr;
  {
    std::lock_guard<std::mutex> guard(Lock);
    Finished = false;
    Acknowledged = true;
  }
  // A kept worker is woken by its next task (or the join) instead, which the polling thread
  // hands over moments later: one wake-up per task, not two. Its wait runs out at the latest
  // after a wait interval.
  if (!KeptAlive) WorkerWake.notify_all();
}

// A thread still here has not been acknowledged: wait for its end.
TMultiCoreCalculationThreadHandlerEntry::~TMultiCoreCalculationThreadHandlerEntry() {
  if (Thread) Thread->Join();
}

TMultiCoreCalculationThreadHandler::TMultiCoreCalculationThreadHandler(
    TMultiCoreCalculation& calculation, int32_t maximumThreads)
    : Calculation(calculation), MaximumThreads(maximumThreads) {}

TMultiCoreCalculationThreadHandler::~TMultiCoreCalculationThreadHandler() {
  // Workers wait for their finish to be acknowledged: keep serving them until all have ended.
  CancelAll();
  while (!Entries.empty()) {
    for (auto& [id, entry] : Entries) entry->Thread->PollFromMainThread();
    RemoveFinishedEntries();
    if (!Entries.empty()) SleepMs(1);
  }
  for (auto& thread : Idle) thread->Join();
  for (auto& thread : Retired) thread->Join();
}

void TMultiCoreCalculationThreadHandler::RemoveFinishedEntries() {
  for (auto it = Entries.begin(); it != Entries.end();) {
    if (it->second->FinishCode == 0) {
      ++it;
      continue;
    }
    Idle.push_back(std::move(it->second->Thread));
    it = Entries.erase(it);
  }
  std::erase_if(Retired, [](const auto& thread) { return thread->TryJoin(); });
}

void TMultiCoreCalculationThreadHandler::SetError(const std::string& message) {
  if (State == STATE_RUNNING || State == STATE_ALL_STARTED || State == STATE_TERMINATING)
    State = STATE_FAILING;
  Errors.push_back(message);
}

void TMultiCoreCalculationThreadHandler::CancelAll() {
  for (auto& [id, entry] : Entries) entry->CancelFlag.SetValue(true);
}

bool TMultiCoreCalculationThreadHandler::StartNextTask() {
  std::unique_ptr<TMultiCoreCalculationTask> task = Calculation.GetNextTask();
  if (!task) return false;
  auto entry = std::make_unique<TMultiCoreCalculationThreadHandlerEntry>(*this);
  TMultiCoreCalculationThreadHandlerEntry* e = entry.get();
  const auto status = [e](int32_t value, const std::string&) { e->TaskProgress = value; };
  const auto finish = [e](uint8_t code) {
    e->FinishCode = code;
    e->Thread->GetTask().Finish();
    if (code == TMultiCoreCalculationThread::FINISH_FAILED)
      e->Handler.SetError(e->Thread->GetFinishMessage());
    ++e->Handler.FinishedTaskCount;
  };
  const auto cancel = [e] { return e->CancelFlag.GetValue(); };

  // The most recently idle worker first: its stack and data are the likeliest still cached.
  while (!Idle.empty()) {
    std::unique_ptr<TMultiCoreCalculationThread> thread = std::move(Idle.back());
    Idle.pop_back();
    if (thread->HandOver(task, status, finish, cancel)) {
      e->Thread = std::move(thread);
      e->ThreadID = e->Thread->GetID();
      Entries.emplace(e->ThreadID, std::move(entry));
      return true;
    }
    Retired.push_back(std::move(thread));
  }

  e->Thread = std::make_unique<TMultiCoreCalculationThread>(std::move(task));
  e->ThreadID = e->Thread->GetID();
  const int32_t id = e->ThreadID;
  Entries.emplace(id, std::move(entry));
  TMultiCoreCalculationThread& thread = *e->Thread;
  thread.SetWakeUp(&WakeUp);
  thread.SetKeptAlive(true);
  try {
    thread.StartWithCallbacks(status, finish, cancel);
  } catch (...) {
    Entries.erase(id);
    throw;
  }
  return true;
}

uint8_t TMultiCoreCalculationThreadHandler::Poll() {
  for (auto& [id, entry] : Entries) entry->Thread->PollFromMainThread();
  RemoveFinishedEntries();

  const int32_t taskCount = Calculation.GetTaskCount();
  if (taskCount <= 0) {
    Progress = 0;
  } else {
    double done = FinishedTaskCount;
    for (const auto& [id, entry] : Entries) done += entry->TaskProgress / 100.0;
    Progress = static_cast<int32_t>(std::nearbyint(done * 100.0 / taskCount));
  }

  switch (State) {
  case STATE_RUNNING:
    if (TerminateRequest.GetValue()) {
      CancelAll();
      State = STATE_TERMINATING;
      break;
    }
    if (Paused) break;
    for (int32_t free = MaximumThreads - static_cast<int32_t>(Entries.size()); free > 0; --free)
      if (!StartNextTask()) {
        State = STATE_ALL_STARTED;
        break;
      }
    break;
  case STATE_ALL_STARTED:
    if (TerminateRequest.GetValue()) {
      CancelAll();
      State = Entries.empty() ? STATE_FINISHED : STATE_TERMINATING;
    } else if (Entries.empty()) {
      State = STATE_FINISHED;
    }
    break;
  case STATE_FAILING:
    if (Entries.empty()) State = STATE_FAILED;
    break;
  case STATE_TERMINATING:
    if (Entries.empty()) State = STATE_TERMINATED;
    break;
  default:
    break;
  }
  return State;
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
    Handler->WaitForNews(PollInterval);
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
