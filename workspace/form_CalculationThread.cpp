// The calculation-thread dialog.
#include "workspace/form_CalculationThread.h"

#include "foundation/CalculationThread.h"
#include "foundation/StringResources.h"
#include "shell/MessageDialogs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

double SystemDays() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0;
}

TCalculationThreadForm::TClock& Clock() {
  static TCalculationThreadForm::TClock clock = SystemDays;
  return clock;
}

QString Tr(const char* key) {
  return QString::fromStdString(StringResources().GetString(key));
}

// A scope guard for the blocked flag, cleared also when the question fails.
struct TBlock {
  bool& Flag;
  explicit TBlock(bool& flag) : Flag(flag) { Flag = true; }
  ~TBlock() { Flag = false; }
};

}  // namespace

namespace {

QEvent::Type ServeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

// The pass is a plain event Qt allocates, delivers and frees itself: no functor object is shared
// between the worker that posts and the main thread that serves.
class TQtMainThreadDispatcher::TServer : public QObject {
public:
  explicit TServer(TQtMainThreadDispatcher& dispatcher) : Dispatcher(dispatcher) {}

protected:
  // Only the dispatcher posts to its server, and only serving passes. The event is not read
  // here: it was written on the worker, which hands it over through Qt's locks.
  void customEvent(QEvent*) override { Dispatcher.ServePendingCalls(); }

private:
  TQtMainThreadDispatcher& Dispatcher;
};

TQtMainThreadDispatcher::TQtMainThreadDispatcher()
    : Server(std::make_unique<TServer>(*this)) {
  ServeEventType();
}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() = default;

void TQtMainThreadDispatcher::CallQueued() {
  QCoreApplication::postEvent(Server.get(), new QEvent(ServeEventType()));
}

TCalculationThreadForm::TCalculationThreadForm(QWidget* owner, TFinishedCallback finished,
                                               TCalculationThread* thread)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      Thread(thread),
      Finished(std::move(finished)),
      StartTime(Clock()()),
      LastDisplayTime(StartTime) {
  setModal(true);
  resize(724, 55);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  InfoText = new QLabel(this);
  // The calculation's text names files and parts as they are called.
  InfoText->setTextFormat(Qt::PlainText);
  InfoText->setAlignment(Qt::AlignCenter);
  layout->addWidget(InfoText);
  auto* row = new QHBoxLayout();
  Panel_Timer = new QLabel("00:00:00", this);
  QFont bold = Panel_Timer->font();
  bold.setBold(true);
  Panel_Timer->setFont(bold);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setRange(0, 100);
  Button_Pause = new QPushButton(Tr("GENERAL_PAUSE"), this);
  Button_Cancel = new QPushButton(Tr("GENERAL_CANCEL"), this);
  Button_Pause->setVisible(true);
  row->addWidget(Panel_Timer);
  // The bar ends 4 pixels left of the Pause button.
  row->addWidget(ProgressBar, 1);
  row->addSpacing(4);
  row->addWidget(Button_Pause);
  row->addWidget(Button_Cancel);
  layout->addLayout(row);
  Timer = new QTimer(this);
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  connect(Button_Pause, &QPushButton::clicked, this, [this] { Button_PauseClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  Timer->start();
}

void TCalculationThreadForm::SetClock(TClock clock) { Clock() = clock ? std::move(clock) : SystemDays; }

std::string TCalculationThreadForm::FormatElapsed(double days) {
  const auto seconds = static_cast<int64_t>(std::floor(days * 86400.0 + 1e-6)) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

void TCalculationThreadForm::OnThreadStatus(int32_t code, const std::string& text) {
  if (!text.empty()) InfoText->setText(QString::fromStdString(text));
  ProgressBar->setValue(code);
  InfoText->repaint();
  ProgressBar->repaint();
}

void TCalculationThreadForm::OnThreadFinished(uint8_t code) {
  FinishCode = code;
  // The caller takes the results while the dialog is still open.
  if (code == TCalculationThread::FINISH_COMPLETED && Finished && Thread != nullptr)
    Finished(*Thread);
  FinishArrived = true;
}

void TCalculationThreadForm::TimerTimer() {
  if (Blocked) return;
  const double now = Clock()();
  if (now - LastDisplayTime > DisplayInterval) {
    LastDisplayTime = now;
    Panel_Timer->setText(QString::fromStdString(FormatElapsed(now - StartTime)));
  }
  if (FinishCode == 0 || !FinishArrived) return;
  FinishArrived = false;
  Blocked = true;
  if (Thread != nullptr) {
    if (FinishCode == TCalculationThread::FINISH_FAILED)
      ShowMessageDialog(Thread->GetFinishMessage(), mtWarning, mbOK);
    Thread = nullptr;
  }
  done(FinishCode == 1 ? mrOk : FinishCode == 4 ? mrCancel : mrAbort);
}

void TCalculationThreadForm::reject() {
  // Closed before, the dialog would go while the thread still reports to it, and the caller
  // would take the calculation for ended; Cancel is the way to stop it.
  if (Thread != nullptr) return;
  QDialog::reject();
}

void TCalculationThreadForm::Button_PauseClick() {
  if (Thread == nullptr) return;
  if (Paused) {
    Paused = false;
    if (Thread->IsSuspended()) {
      Button_Pause->setText(Tr("GENERAL_PAUSE"));
      Thread->Resume();
    }
  } else {
    Paused = true;
    if (!Thread->IsSuspended()) {
      Button_Pause->setText(Tr("GENERAL_RESUME"));
      Thread->Suspend();
    }
  }
}

void TCalculationThreadForm::Button_CancelClick() {
  if (Thread == nullptr || !Button_Cancel->isEnabled()) return;
  if (!ConfirmCancel()) return;
  Button_Pause->setEnabled(false);
  Button_Cancel->setEnabled(false);
  // A paused calculation must run to notice that it is to stop.
  if (Thread->IsSuspended()) Thread->Resume();
  Thread->Terminate();
}

bool TCalculationThreadForm::ConfirmCancel() {
  const TBlock block(Blocked);
  Thread->Suspend();
  bool yes = false;
  try {
    yes = ShowMessageDialog(StringResources().GetString("MESSAGE_THREAD_BREAK"), mtConfirmation,
                            mbYes | mbNo) == mrYes;
  } catch (...) {
    Thread->Resume();
    throw;
  }
  Thread->Resume();
  return yes;
}
