// Carries calls from worker threads to the main thread: a worker hands over a call and waits
// until the main thread has run it. The GUI plugs in its event loop; without one the queued
// dispatcher serves calls whenever the main thread waits for a worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class IMainThreadDispatcher {
public:
  virtual ~IMainThreadDispatcher() = default;

  // Runs the call on the main thread and returns once it has run there; an exception it raises
  // is raised again in the caller. On the main thread itself the call runs at once.
  virtual void Synchronize(const std::function<void()>& call) = 0;
  // Waits until finished() holds. On the main thread it serves synchronised calls meanwhile,
  // so that a worker waiting in Synchronize cannot deadlock against it. finished() is checked
  // again after every served call and every Wake; it must not call into the dispatcher.
  virtual void ServeUntil(const std::function<bool()>& finished) = 0;
  // From any thread: a waiting ServeUntil checks its condition again.
  virtual void Wake() = 0;
};

// Queues the calls of workers until the main thread serves them. A GUI derives from it and
// posts a call of ServePendingCalls onto its event loop in CallQueued.
class TQueuedMainThreadDispatcher : public IMainThreadDispatcher {
public:
  // The constructing thread is the main thread.
  TQueuedMainThreadDispatcher();
  ~TQueuedMainThreadDispatcher() override;

  TQueuedMainThreadDispatcher(const TQueuedMainThreadDispatcher&) = delete;
  TQueuedMainThreadDispatcher& operator=(const TQueuedMainThreadDispatcher&) = delete;

  void Synchronize(const std::function<void()>& call) override;
  void ServeUntil(const std::function<bool()>& finished) override;
  void Wake() override;

  // On the main thread: runs the calls that wait now and returns; nothing when none waits.
  void ServePendingCalls();
  bool IsMainThread() const;

protected:
  // Called on the worker right after its call was queued, before it starts waiting.
  virtual void CallQueued() {}

private:
  struct TPendingCall;

  const std::thread::id FMainThread;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TPendingCall*> FQueue;
  uint64_t FWakeCount = 0;
};

// The dispatcher of the process: the one set by the GUI, else a queued dispatcher whose main
// thread is the thread that first asks for it.
IMainThreadDispatcher& MainThreadDispatcher();
// Not owned; it must outlive every thread that uses it. Null returns to the queued default.
void SetMainThreadDispatcher(IMainThreadDispatcher* dispatcher);
