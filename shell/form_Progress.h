// The small borderless window that shows the progress of a long job on the main thread: the
// display end of a progress handler. It repaints at once on every report, so it stays current
// while the main thread is busy; the window system only shows what is painted once the window is
// exposed, so the first report after showing waits for that, and reports now and then let the
// other windows answer their paint requests.
#pragma once

#include <QDialog>

#include <chrono>
#include <string>

class QLabel;
class QProgressBar;

class TProgressForm : public QDialog {
  Q_OBJECT

public:
  explicit TProgressForm(QWidget* owner);
  ~TProgressForm() override;

  // A non-empty text replaces the label's; the bar moves to the percentage.
  void SetProgress(int32_t percent, const std::string& text);
  // True while a progress form lets the windows paint in the middle of a job: the program's
  // idle work (queued events, animations) waits until the job is over.
  static bool IsInPaintPass() { return PaintPasses > 0; }
  // True while a progress form exists: its job holds the main thread and goes on after what
  // its paint passes and its questions let through, a close of the main window among them.
  static bool IsJobRunning() { return LiveForms > 0; }

  QLabel* InfoText;
  QProgressBar* ProgressBar;

private:
  // Waits (a bounded time) until the window system exposed the shown form, then paints it.
  void PaintWhenExposed();
  // Paint requests of the program's windows, at most every fifth of a second.
  void PaintOtherWindows();

  static inline int32_t PaintPasses = 0;
  static inline int32_t LiveForms = 0;
  bool Exposed = false;
  std::chrono::steady_clock::time_point LastPaintPass;
};
