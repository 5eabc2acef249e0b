#include "workspace/form_CalculationThread.h"

#include "foundation/CalculationThread.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "shell/MessageDialogs.h"
#include "tests/shell/WidgetApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Polls until it is told to stop or terminated.
class TLoopThread : public TCalculationThread {
public:
  ~TLoopThread() override {
    Stop = true;
    WaitFor();
  }
  std::atomic<int> Polls{0};
  std::atomic<bool> Stop{false};

protected:
  void Execute() override {
    RunWithProgress([this](TProgressHandler&) {
      while (!Stop && !GetTerminated()) {
        ++Polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
};

// Serves the thread's reports meanwhile, as the dialog's loop does. A loaded machine may leave
// the worker waiting for a core for a long while: only a worker that never polls fails.
bool Polling(TLoopThread& thread) {
  auto& dispatcher = dynamic_cast<TQueuedMainThreadDispatcher&>(MainThreadDispatcher());
  const int before = thread.Polls;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (thread.Polls == before && std::chrono::steady_clock::now() < deadline) {
    dispatcher.ServePendingCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return thread.Polls != before;
}

class CalculationThreadForm : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    SetMessageDialogHandler([this](const std::string& text, uint8_t type, uint16_t) {
      Questions.push_back(text);
      Types.push_back(type);
      return Answer;
    });
  }
  void TearDown() override {
    SetMessageDialogHandler({});
    TCalculationThreadForm::SetClock({});
  }
  std::vector<std::string> Questions;
  std::vector<uint8_t> Types;
  int32_t Answer = mrNo;
};

TEST_F(CalculationThreadForm, TheCallbackRunsOnlyOnCompletionAndTheFinishClosesTheDialog) {
  struct Case {
    uint8_t Code;
    int Callbacks;
    int Result;
    size_t Warnings;
  };
  for (const Case c : {Case{1, 1, mrOk, 0}, Case{3, 0, mrAbort, 0}, Case{4, 0, mrCancel, 1}}) {
    Questions.clear();
    TLoopThread thread;
    int callbacks = 0;
    TCalculationThreadForm form(nullptr, [&](TCalculationThread&) { ++callbacks; }, &thread);
    form.TimerTimer();
    EXPECT_EQ(form.GetThread(), &thread);  // nothing arrived yet
    form.OnThreadFinished(c.Code);
    EXPECT_EQ(callbacks, c.Callbacks) << int(c.Code);
    form.TimerTimer();
    EXPECT_EQ(form.result(), c.Result) << int(c.Code);
    EXPECT_EQ(form.GetThread(), nullptr);
    EXPECT_EQ(Questions.size(), c.Warnings) << int(c.Code);
    form.TimerTimer();
    EXPECT_EQ(callbacks, c.Callbacks);
  }
}

TEST_F(CalculationThreadForm, CancelAsksWithTheThreadPausedAndStopsItOnlyOnYes) {
  TLoopThread thread;
  TCalculationThreadForm form(nullptr, {}, &thread);
  thread.StartWithEvents([&](int32_t code, const std::string& text) { form.OnThreadStatus(code, text); },
                         [&](uint8_t code) { form.OnThreadFinished(code); });
  ASSERT_TRUE(Polling(thread));
  bool suspendedWhileAsked = false;
  SetMessageDialogHandler([&](const std::string& text, uint8_t, uint16_t) {
    Questions.push_back(text);
    suspendedWhileAsked = thread.IsSuspended();
    return Answer;
  });
  // No: the calculation goes on, also after a pause, and the pause state stays the user's.
  form.Button_PauseClick();
  EXPECT_TRUE(thread.IsSuspended());
  form.Button_CancelClick();
  ASSERT_EQ(Questions, (std::vector<std::string>{"Do you really want to cancel the calculation?"}));
  EXPECT_TRUE(suspendedWhileAsked);
  EXPECT_FALSE(thread.IsSuspended());
  EXPECT_TRUE(form.IsPaused());
  EXPECT_TRUE(Polling(thread));
  EXPECT_FALSE(thread.GetTerminated());
  // Yes: both buttons go off, the thread runs to notice the stop and finishes with 3.
  Answer = mrYes;
  form.Button_CancelClick();
  EXPECT_FALSE(form.Button_Cancel->isEnabled());
  EXPECT_FALSE(form.Button_Pause->isEnabled());
  form.Button_CancelClick();
  EXPECT_EQ(Questions.size(), 2u);
  thread.WaitFor();
  EXPECT_EQ(thread.GetFinishCode(), TCalculationThread::FINISH_TERMINATED);
  form.TimerTimer();
  EXPECT_EQ(form.result(), mrAbort);
}

// Escape and the window's close come while the calculation runs: the dialog stays open and
// closes when the thread reports its end, so that the caller's wait follows the thread and the
// thread's reports never reach a dialog that is gone.
TEST_F(CalculationThreadForm, EscapeAndTheWindowsCloseLeaveTheDialogOpenUntilTheThreadEnds) {
  struct Case {
    const char* Name;
    std::function<void(TCalculationThreadForm&)> Close;
  };
  const Case cases[] = {
      {"Escape",
       [](TCalculationThreadForm& form) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&form, &escape);
       }},
      {"close", [](TCalculationThreadForm& form) { form.close(); }},
  };
  auto& dispatcher = dynamic_cast<TQueuedMainThreadDispatcher&>(MainThreadDispatcher());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoopThread thread;
    TCalculationThreadForm form(nullptr, {}, &thread);
    thread.StartWithEvents(
        [&](int32_t code, const std::string& text) { form.OnThreadStatus(code, text); },
        [&](uint8_t code) { form.OnThreadFinished(code); });
    // The thread's reports are served in the dialog's loop, as the program's dispatcher does.
    QTimer serve;
    QObject::connect(&serve, &QTimer::timeout, [&] { dispatcher.ServePendingCalls(); });
    serve.start(5);
    bool openAfterClose = false;
    QMetaObject::invokeMethod(
        &form,
        [&] {
          c.Close(form);
          openAfterClose = form.isVisible();
          thread.Stop = true;
        },
        Qt::QueuedConnection);
    EXPECT_EQ(form.exec(), mrOk);
    EXPECT_TRUE(openAfterClose);
    EXPECT_EQ(form.GetFinishCode(), TCalculationThread::FINISH_COMPLETED);
    thread.Stop = true;
    thread.WaitFor();
  }
  // Without a thread to wait for, each closes the dialog as any other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCalculationThreadForm form(nullptr, {}, nullptr);
    form.show();
    c.Close(form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
}

TEST_F(CalculationThreadForm, TheElapsedTimeIsShownEveryHalfSecondInHoursOfTheDay) {
  double now = 1000.0;
  TCalculationThreadForm::SetClock([&] { return now; });
  TLoopThread thread;
  TCalculationThreadForm form(nullptr, {}, &thread);
  now += 0.4 / 86400;
  form.TimerTimer();
  EXPECT_EQ(form.Panel_Timer->text().toStdString(), "00:00:00");
  now += 1.7 / 86400;
  form.TimerTimer();
  EXPECT_EQ(form.Panel_Timer->text().toStdString(), "00:00:02");
  struct Case {
    double Seconds;
    const char* Text;
  };
  for (const Case c : {Case{0, "00:00:00"}, Case{3661, "01:01:01"}, Case{86399, "23:59:59"},
                       Case{86405, "00:00:05"}})
    EXPECT_EQ(TCalculationThreadForm::FormatElapsed(c.Seconds / 86400), c.Text) << c.Seconds;
}

}  // namespace
