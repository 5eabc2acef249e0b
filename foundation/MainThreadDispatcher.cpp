// Synchronised calls from worker threads onto the main thread.
#include "foundation/MainThreadDispatcher.h"

#include <atomic>
#include <exception>
#include <utility>

namespace {

std::atomic<IMainThreadDispatcher*> gDispatcher{nullptr};

}  // namespace

// Lives on the stack of the waiting worker; the main thread touches it only under the lock.
struct TQueuedMainThreadDispatcher::TPendingCall {
  const std::function<void()>* Call;
  std::exception_ptr Failure;
  bool Done = false;
};

TQueuedMainThreadDispatcher::TQueuedMainThreadDispatcher()
    : FMainThread(std::this_thread::get_id()) {}

TQueuedMainThreadDispatcher::~TQueuedMainThreadDispatcher() = default;

bool TQueuedMainThreadDispatcher::IsMainThread() const {
  return std::this_thread::get_id() == FMainThread;
}

void TQueuedMainThreadDispatcher::Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  TPendingCall pending{&call, nullptr};
  {
    std::lock_guard lock(FLock);
    FQueue.push_back(&pending);
  }
  FChanged.notify_all();
  CallQueued();
  {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return pending.Done; });
  }
  if (pending.Failure) {
    std::rethrow_exception(pending.Failure);
  }
}

void TQueuedMainThreadDispatcher::ServePendingCalls() {
  std::deque<TPendingCall*> calls;
  {
    std::lock_guard lock(FLock);
    calls.swap(FQueue);
  }
  for (TPendingCall* pending : calls) {
    std::exception_ptr failure;
    try {
      (*pending->Call)();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(FLock);
      // Handed over whole: from here on the worker alone holds the exception, reads it and
      // frees it. Were a share kept here, the exception could be freed on this thread after
      // the worker's reads, ordered only by the standard library's reference count, which
      // ThreadSanitizer does not see.
      pending->Failure = std::move(failure);
      pending->Done = true;
    }
    FChanged.notify_all();
  }
}

void TQueuedMainThreadDispatcher::ServeUntil(const std::function<bool()>& finished) {
  const bool serve = IsMainThread();
  std::unique_lock lock(FLock);
  for (;;) {
    if (serve && !FQueue.empty()) {
      lock.unlock();
      ServePendingCalls();
      lock.lock();
      continue;
    }
    if (finished()) {
      return;
    }
    const uint64_t wakeCount = FWakeCount;
    FChanged.wait(lock, [&] { return (serve && !FQueue.empty()) || FWakeCount != wakeCount; });
  }
}

void TQueuedMainThreadDispatcher::Wake() {
  {
    std::lock_guard lock(FLock);
    ++FWakeCount;
  }
  FChanged.notify_all();
}

namespace {

// The queue that serves when no other dispatcher is set. Its main thread is the thread that
// made it, so it is made while the program's statics are initialised, on the thread that runs
// main: made by whichever thread asked first, a worker started before the main thread ever
// asked would take its calls for the main thread's and run them at once, on itself.
TQueuedMainThreadDispatcher& FallbackDispatcher() {
  static TQueuedMainThreadDispatcher queued;
  return queued;
}

[[maybe_unused]] const bool gFallbackMadeAtStart = (FallbackDispatcher(), true);

}  // namespace

IMainThreadDispatcher& MainThreadDispatcher() {
  if (IMainThreadDispatcher* dispatcher = gDispatcher.load()) {
    return *dispatcher;
  }
  return FallbackDispatcher();
}

void SetMainThreadDispatcher(IMainThreadDispatcher* dispatcher) { gDispatcher.store(dispatcher); }
