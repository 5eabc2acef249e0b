// The modal dialog in which a calculation running on a worker thread is watched: status text,
// progress and elapsed time, Pause/Resume and Cancel. It closes itself when the thread reports
// its finish and hands a completed thread to the caller's callback first. Pausing is
// cooperative: the worker waits at its next poll.
#pragma once

#include "foundation/MainThreadDispatcher.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TCalculationThread;

// Serves the workers' synchronised calls from the Qt event loop: every queued call posts a
// serving pass onto the loop, so the dialog's modal loop runs the thread's events. Made on the
// main thread; a pass still posted when it goes is dropped with its receiver.
class TQtMainThreadDispatcher : public TQueuedMainThreadDispatcher {
public:
  TQtMainThreadDispatcher();
  ~TQtMainThreadDispatcher() override;

protected:
  void CallQueued() override;

private:
  class TServer;
  std::unique_ptr<TServer> Server;
};

class TCalculationThreadForm : public QDialog {
public:
  using TFinishedCallback = std::function<void(TCalculationThread&)>;
  using TClock = std::function<double()>;

  // Half a second in days: the elapsed time is written at most this often.
  static constexpr double DisplayInterval = 5.787037037037037e-06;

  TCalculationThreadForm(QWidget* owner, TFinishedCallback finished, TCalculationThread* thread);

  // The events handed to the thread (StartWithEvents); they run on the main thread.
  void OnThreadStatus(int32_t code, const std::string& text);
  void OnThreadFinished(uint8_t code);

  void TimerTimer();
  void Button_PauseClick();
  void Button_CancelClick();
  // Asks "MESSAGE_THREAD_BREAK" with the thread paused; it runs again afterwards.
  bool ConfirmCancel();

  // "HH:MM:SS" of an elapsed time in days; whole days start again at 00:00:00.
  static std::string FormatElapsed(double days);
  // The time in days; the tests set their own clock before the dialog is made.
  static void SetClock(TClock clock);

  QLabel* InfoText;
  QLabel* Panel_Timer;
  QProgressBar* ProgressBar;
  QPushButton* Button_Pause;
  QPushButton* Button_Cancel;
  QTimer* Timer;

  TCalculationThread* GetThread() const { return Thread; }
  uint8_t GetFinishCode() const { return FinishCode; }
  bool IsPaused() const { return Paused; }

  // Escape and the window's close: the dialog stays until its thread has reported the end.
  void reject() override;

private:
  TCalculationThread* Thread;
  TFinishedCallback Finished;
  uint8_t FinishCode = 0;
  bool FinishArrived = false;
  bool Blocked = false;
  bool Paused = false;
  double StartTime;
  double LastDisplayTime;
};
