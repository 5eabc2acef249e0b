// The progress window.
#include "shell/form_Progress.h"

#include "foundation/ScopeGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Only what paints: no input, no timers (idle passes, animations), no sockets, so the job's own
// state cannot change under it. The glib event dispatcher serves the sockets all the same (the
// signal pipe that closes the window among them): the window defers a close while a job runs.
constexpr QEventLoop::ProcessEventsFlags PaintOnly =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
    QEventLoop::X11ExcludeTimers;
constexpr int ExposeWaitMs = 2000;

void PaintPass(int32_t& passes) {
  ++passes;
  TScopeGuard done([&passes] { --passes; });
  QCoreApplication::processEvents(PaintOnly);
}
constexpr auto PaintPassInterval = std::chrono::milliseconds(200);

}  // namespace

TProgressForm::TProgressForm(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog) {
  setFixedSize(517, 49);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Box);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(8, 4, 8, 4);
  InfoText = new QLabel(panel);
  // The work's text names files and parts as they are called.
  InfoText->setTextFormat(Qt::PlainText);
  InfoText->setAlignment(Qt::AlignCenter);
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  layout->addWidget(InfoText);
  layout->addWidget(ProgressBar);
  ++LiveForms;
}

TProgressForm::~TProgressForm() { --LiveForms; }

void TProgressForm::SetProgress(int32_t percent, const std::string& text) {
  if (!text.empty()) {
    InfoText->setText(QString::fromStdString(text));
    InfoText->repaint();
  }
  ProgressBar->setValue(percent);
  ProgressBar->repaint();
  if (!isVisible()) return;
  if (!Exposed)
    PaintWhenExposed();
  else
    PaintOtherWindows();
}

void TProgressForm::PaintWhenExposed() {
  // Shown, the window is mapped by the window system a moment later; painted before, nothing
  // of it would be seen until the job ends.
  QElapsedTimer waited;
  waited.start();
  QWindow* window = windowHandle();
  while (window != nullptr && !window->isExposed() && waited.elapsed() < ExposeWaitMs) {
    PaintPass(PaintPasses);
    QThread::msleep(2);
  }
  Exposed = true;
  PaintPass(PaintPasses);
  repaint();
  LastPaintPass = std::chrono::steady_clock::now();
}

void TProgressForm::PaintOtherWindows() {
  const auto now = std::chrono::steady_clock::now();
  if (now - LastPaintPass < PaintPassInterval) return;
  LastPaintPass = now;
  PaintPass(PaintPasses);
}
