// The small borderless window that shows the progress of a long job on the main thread: the
// display end of a progress handler. It repaints at once on every report, without running the
// event loop, so it stays current while the main thread is busy.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QProgressBar;

class TProgressForm : public QDialog {
  Q_OBJECT

public:
  explicit TProgressForm(QWidget* owner);

  // A non-empty text replaces the label's; the bar moves to the percentage.
  void SetProgress(int32_t percent, const std::string& text);

  QLabel* InfoText;
  QProgressBar* ProgressBar;
};
