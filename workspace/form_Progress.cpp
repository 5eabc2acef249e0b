// The progress window.
#include "workspace/form_Progress.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

// Builds a frameless dialog of fixed size with a centred label above a bar that runs from 0 to
// 100, and moves them whenever the running job calls SetProgress.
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
  InfoText->setAlignment(Qt::AlignCenter);
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  layout->addWidget(InfoText);
  layout->addWidget(ProgressBar);
}

void TProgressForm::SetProgress(int32_t percent, const std::string& text) {
  // An empty text leaves the label alone, so a job can report 40 percent without wiping the stage
  // it named earlier.
  if (!text.empty()) {
    InfoText->setText(QString::fromStdString(text));
    InfoText->repaint();
  }
  ProgressBar->setValue(percent);
  ProgressBar->repaint();
}
