// Worker threads of background calculations and their reports to the main thread.
#include "foundation/CalculationThread.h"

#include "foundation/CrashLogger.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/ProgressHandler.h"

#include <cstring>
#include <utility>

namespace {

constexpr int32_t CATEGORY_GENERAL = 4096;
constexpr int32_t LEVEL_WARNING = 3;

std::atomic<int32_t> gNextThreadID{1};

// The calculation thread whose Execute runs on this thread, so that its polls can pause.
thread_local TCalculationThread* tCurrentThread = nullptr;

}  // namespace

ECalculationTerminated::ECalculationTerminated() : EKorvane("calculation terminated") {}

// fetch_add returns the value before the increment, so threads constructed at the same time still
// get different ids.
int32_t TCalculationThread_IDGenerator::NextID() { return gNextThreadID.fetch_add(1); }

TCalculationThread::TCalculationThread() : TCalculationThread(MainThreadDispatcher()) {}

TCalculationThread::TCalculationThread(IMainThreadDispatcher& dispatcher)
    : FDispatcher(dispatcher), FID(TCalculationThread_IDGenerator::NextID()) {}

// Terminate has to come before WaitFor: a suspended worker would otherwise stay at its poll and
// the wait would not end. A thread that was not started has no handle to join.
TCalculationThread::~TCalculationThread() {
  if (FStarted && !FJoined) {
    Terminate();
    WaitFor();
  }
}

void TCalculationThread::StartWithEvents(TCalculationStatusEvent statusEvent,
                                         TCalculationFinishEvent finishEvent) {
  // Stored before the start, because the worker may report as soon as it exists.
  FStatusEvent = std::move(statusEvent);
  FFinishEvent = std::move(finishEvent);
  Start();
}

void TCalculationThread::Start() {
  // FStarted is not reset, so an object runs once. After a failed creation it is still false, and
  // Start may be tried again.
  if (FStarted) {
    throw EKorvane("Cannot call Start on a running or terminated thread");
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int result = pthread_attr_setstacksize(&attributes, STACK_SIZE);
  if (result == 0) {
    result = pthread_create(&FHandle, &attributes, &TCalculationThread::ThreadMain, this);
  }
  pthread_attr_destroy(&attributes);
  // The pthread calls return their error code rather than setting errno, so result itself is what
  // strerror gets.
  if (result != 0) {
    throw EKorvane(std::string("Thread creation error: ") + std::strerror(result));
  }
  FStarted = true;
}

void* TCalculationThread::ThreadMain(void* self) {
  static_cast<TCalculationThread*>(self)->Run();
  return nullptr;
}

// The inner try turns a failure of Execute into a finish report; the outer one catches what the
// reporting itself raises, since an exception leaving a thread's entry function would end the
// process.
void TCalculationThread::Run() {
  tCurrentThread = this;
  try {
    try {
      Execute();
    } catch (const std::exception& e) {
      // A runner waits for the finish event: a failure that escapes Execute still reports one.
      if (!FFinishCalled) {
        Finish(FINISH_FAILED, e.what());
      } else {
        LogException(e, CATEGORY_GENERAL, LEVEL_WARNING);
      }
    } catch (...) {
      if (!FFinishCalled) {
        Finish(FINISH_FAILED, {});
      }
    }
    if (!FFinishCalled) {
      Finish(GetTerminated() ? FINISH_TERMINATED : FINISH_COMPLETED, {});
    }
  } catch (const std::exception& e) {
    LogException(e, CATEGORY_GENERAL, LEVEL_WARNING);
  } catch (...) {
    // Nothing can be told about an exception of unknown kind; the thread ends all the same.
  }
  tCurrentThread = nullptr;
  // Set before Wake, so that the woken WaitFor finds its condition true. The members remain usable
  // for the Wake call because WaitFor still joins the thread before it returns.
  FFinished.store(true);
  FDispatcher.Wake();
}

void TCalculationThread::Terminate() {
  {
    // The flag changes under the lock so that it cannot slip between the worker's check and its
    // wait, where the notification would be lost.
    std::lock_guard lock(FPauseLock);
    FTerminated.store(true);
  }
  FPauseChanged.notify_all();
}

void TCalculationThread::Suspend() {
  std::lock_guard lock(FPauseLock);
  FSuspended.store(true);
}

void TCalculationThread::Resume() {
  {
    std::lock_guard lock(FPauseLock);
    FSuspended.store(false);
  }
  FPauseChanged.notify_all();
}

void TCalculationThread::WaitFor() {
  if (!FStarted || FJoined) {
    return;
  }
  // A plain join would deadlock with a worker that waits in Synchronize for the main thread. Calls
  // are served until FFinished is set, and the join then only has the thread's last steps to wait
  // for.
  FDispatcher.ServeUntil([this] { return FFinished.load(); });
  pthread_join(FHandle, nullptr);
  FJoined = true;
}

bool TCalculationThread::GetTerminated() {
  // Only the worker itself pauses here; a call from another thread just reads the flag. The test
  // without the lock keeps frequent polls cheap.
  if (tCurrentThread == this && FSuspended.load()) {
    std::unique_lock lock(FPauseLock);
    const auto released = [this] { return !FSuspended.load() || FTerminated.load(); };
    if (!released()) {
      FPaused.store(true);
      // Wake runs without the lock, so that a main thread reacting to the pause can call Resume or
      // Terminate. If that happens before the lock is taken again, wait tests the condition first
      // and returns at once.
      lock.unlock();
      FDispatcher.Wake();
      lock.lock();
      FPauseChanged.wait(lock, released);
      FPaused.store(false);
    }
  }
  return FTerminated.load();
}

TCancelQuery TCalculationThread::GetCancelQuery() {
  // Captures the bare pointer: the query must not be called after the thread object is gone.
  return [this] { return GetTerminated(); };
}

bool TCalculationThread::IsSuspended() const { return FSuspended.load(); }

bool TCalculationThread::IsPaused() const { return FPaused.load(); }

bool TCalculationThread::GetFinished() const { return FFinished.load(); }

void TCalculationThread::SetStatus(int32_t code, const std::string& text) {
  // A repeated code without text is dropped: (40, "") after code 40 reports nothing, while (40,
  // "saving") does.
  if (text.empty() && code == FStatusCode) {
    return;
  }
  FStatusCode = code;
  FStatusText = text;
  FDispatcher.Synchronize([this] {
    if (FStatusEvent) {
      FStatusEvent(FStatusCode, FStatusText);
    }
  });
}

void TCalculationThread::Finish(uint8_t finishCode, const std::string& message) {
  // Set before the event fires, so that Run does not report a second time when the event raises.
  FFinishCalled = true;
  FFinishCode = finishCode;
  FFinishMessage = message;
  FDispatcher.Synchronize([this] {
    // Cleared before firing, so that they are cleared also when the finish event raises.
    const TCalculationFinishEvent finishEvent = std::exchange(FFinishEvent, nullptr);
    FStatusEvent = nullptr;
    if (finishEvent) {
      finishEvent(FFinishCode);
    }
  });
}

void TCalculationThread::RunWithProgress(
    const std::function<void(TProgressHandler& progress)>& work) {
  try {
    TProgressHandler progress(
        [this](int32_t percent, const std::string& text) { SetStatus(percent, text); });
    work(progress);
    // The handler is closed before Finish, which clears the status event; later reports would
    // reach nobody.
    progress.Finish();
    progress.Reset();
    Finish(GetTerminated() ? FINISH_TERMINATED : FINISH_COMPLETED, {});
  } catch (const std::exception& e) {
    Finish(FINISH_FAILED, e.what());
  }
}
