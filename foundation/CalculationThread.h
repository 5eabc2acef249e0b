// The base of background calculations that run behind a modal progress dialog: a worker
// thread with an id, status reports and one final report delivered to the main thread, and
// the cancellation that long kernels poll.
#pragma once

#include "foundation/KorvaneException.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class IMainThreadDispatcher;
class TProgressHandler;

// Raised by kernels that abandon their work because the calculation was asked to stop.
class ECalculationTerminated : public EKorvane {
public:
  ECalculationTerminated();
};

// Polled by long calculations; true when they are to stop.
using TCancelQuery = std::function<bool()>;

class TCalculationThread_IDGenerator {
public:
  // Process-wide ids from 1.
  static int32_t NextID();
};

using TCalculationStatusEvent = std::function<void(int32_t code, const std::string& text)>;
using TCalculationFinishEvent = std::function<void(uint8_t finishCode)>;

// The thread is created suspended: StartWithEvents (or Start) runs Execute on a worker with a
// 4 MiB stack. Status and finish events run on the main thread while the worker waits, so the
// thread's fields are stable while the events read them. Its owner waits for it (WaitFor)
// before destroying it, and a derived class whose Execute uses its own members calls WaitFor
// in its destructor: the base destructor terminates and waits too, but by then the derived
// part is gone. The finish event must not destroy the thread.
class TCalculationThread {
public:
  static constexpr uint8_t FINISH_COMPLETED = 1;
  static constexpr uint8_t FINISH_TERMINATED = 3;
  static constexpr uint8_t FINISH_FAILED = 4;  // the message is the exception's
  static constexpr std::size_t STACK_SIZE = 4194304;

  // Reports go through the process's main-thread dispatcher.
  TCalculationThread();
  explicit TCalculationThread(IMainThreadDispatcher& dispatcher);
  virtual ~TCalculationThread();

  TCalculationThread(const TCalculationThread&) = delete;
  TCalculationThread& operator=(const TCalculationThread&) = delete;

  // Main thread.
  void StartWithEvents(TCalculationStatusEvent statusEvent, TCalculationFinishEvent finishEvent);
  void Start();
  // Asks the calculation to stop; it stops at its next poll.
  void Terminate();
  // Cooperative pause: the worker waits at its next poll of GetTerminated until Resume or
  // Terminate (a thread cannot be suspended from outside on this platform).
  void Suspend();
  void Resume();
  // Waits for the worker to end, serving its synchronised calls meanwhile on the main thread.
  // Not from inside one of this thread's own events.
  void WaitFor();

  // Any thread.
  // On the worker this is also the point where a suspended calculation waits.
  bool GetTerminated();
  // GetTerminated bound to this thread, for kernels.
  TCancelQuery GetCancelQuery();
  bool IsSuspended() const;  // a pause was asked for
  bool IsTerminateRequested() const { return FTerminated.load(); }  // without waiting
  bool IsPaused() const;     // the worker waits at a poll
  bool GetFinished() const;  // Execute has returned
  int32_t GetID() const { return FID; }
  uint8_t GetFinishCode() const { return FFinishCode; }
  const std::string& GetFinishMessage() const { return FFinishMessage; }
  int32_t GetStatusCode() const { return FStatusCode; }
  const std::string& GetStatusText() const { return FStatusText; }

  // Worker. Reports when the text is not empty or the code changed.
  void SetStatus(int32_t code, const std::string& text);
  // Fires the finish event once on the main thread and then clears both events.
  void Finish(uint8_t finishCode, const std::string& message);

protected:
  virtual void Execute() = 0;

  // The usual course of Execute: the work reports through a progress handler whose event is
  // SetStatus; then the handler is finished and reset, and the thread finishes with 3 when it
  // was terminated, else 1; an exception (ECalculationTerminated included) finishes with 4.
  void RunWithProgress(const std::function<void(TProgressHandler& progress)>& work);

private:
  static void* ThreadMain(void* self);
  void Run();

  IMainThreadDispatcher& FDispatcher;
  const int32_t FID;
  std::string FFinishMessage;
  TCalculationStatusEvent FStatusEvent;
  TCalculationFinishEvent FFinishEvent;
  std::string FStatusText;
  int32_t FStatusCode = -1;
  uint8_t FFinishCode = 0;

  pthread_t FHandle{};
  bool FStarted = false;
  bool FJoined = false;
  bool FFinishCalled = false;  // worker only
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FSuspended{false};
  std::atomic<bool> FPaused{false};
  std::mutex FPauseLock;
  std::condition_variable FPauseChanged;
};
