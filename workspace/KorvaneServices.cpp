// Help and update services of the main module.
#include "workspace/KorvaneServices.h"

#include "foundation/Config.h"
#include "foundation/FileStreams.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr double UnixEpochInDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
constexpr double StartupInterval = 5.0;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Stored as a single, as the setting always was: about five minutes of resolution.
void StoreCheckTime(double days) {
  ConfigHandler().SetFloat("default", "lastupdatecheck", static_cast<float>(days), false);
}

// On the main thread: the start-up check's question about a newer version.
void AnswerCheckAtStart(const TVersionRecord& online, double now) {
  try {
    if (CompareOnlineVersion(online) == 0 &&
        ShowMessageDialog(StringResources().GetString("MESSAGE_NEWVERSIONAVAILABLE"),
                          mtConfirmation, mbYes | mbNo) == mrYes)
      ShellOpenDocument(TKorvaneServices::UpdateAddress);
    StoreCheckTime(now);
  } catch (const std::exception&) {
  }
}

// The start-up check's thread: the query runs there, the question on the main thread.
class TCheckAtStart {
public:
  ~TCheckAtStart() { Stop(); }

  bool IsRunning() const { return Thread.joinable() && !Finished; }

  void Start(double now) {
    if (IsRunning()) return;
    if (Thread.joinable()) Thread.join();
    Cancelled = false;
    Finished = false;
    TVersionQueryOptions options;
    options.Proxy = GetProxyValues();
    options.Cancelled = &Cancelled;
    Thread = std::thread([this, options, now, query = TKorvaneServices::VersionQuery()] {
      std::optional<TVersionRecord> online;
      try {
        online = query(options);
      } catch (const std::exception&) {
      }
      if (online && !Cancelled) {
        MainThreadDispatcher().Synchronize([this, &online, now] {
          if (!Cancelled) AnswerCheckAtStart(*online, now);
        });
      }
      Finished = true;
      MainThreadDispatcher().Wake();
    });
  }

  void Wait() {
    if (!Thread.joinable()) return;
    MainThreadDispatcher().ServeUntil([this] { return Finished.load(); });
    Thread.join();
  }

  void Stop() {
    Cancelled = true;
    Wait();
  }

private:
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Finished{false};
  std::thread Thread;
};

TCheckAtStart& CheckAtStart() {
  static TCheckAtStart check;
  return check;
}

// The on-request check's query, on a thread of its own, so that a slow or silent service does
// not hold the window. The main thread watches for its end and may give it up: a cancelled
// query ends at its next progress call, and is joined by the next check or at the end.
class TCheckNow {
public:
  ~TCheckNow() { Stop(); }

  void Start() {
    Stop();
    Cancelled = false;
    Finished = false;
    Online.reset();
    TVersionQueryOptions options;
    options.Proxy = GetProxyValues();
    options.Cancelled = &Cancelled;
    Thread = std::thread([this, options, query = TKorvaneServices::VersionQuery()] {
      std::optional<TVersionRecord> online;
      try {
        online = query(options);
      } catch (const std::exception&) {
      }
      {
        std::lock_guard held(Lock);
        Online = online;
        Finished = true;
      }
      Changed.notify_all();
    });
  }

  // True once the query is over, waiting for it no longer than the time given.
  bool WaitFor(std::chrono::milliseconds time) {
    std::unique_lock held(Lock);
    return Changed.wait_for(held, time, [this] { return Finished; });
  }
  bool IsFinished() {
    std::lock_guard held(Lock);
    return Finished;
  }
  // Once it is over: the version the service named, or nothing when the query failed.
  std::optional<TVersionRecord> GetOnline() {
    std::lock_guard held(Lock);
    return Online;
  }

  void Cancel() { Cancelled = true; }
  void Stop() {
    Cancelled = true;
    if (Thread.joinable()) Thread.join();
  }

private:
  std::atomic<bool> Cancelled{false};
  std::mutex Lock;
  std::condition_variable Changed;
  bool Finished = false;
  std::optional<TVersionRecord> Online;
  std::thread Thread;
};

TCheckNow& CheckNow() {
  static TCheckNow check;
  return check;
}

// A reply within this time needs no progress window.
constexpr std::chrono::milliseconds QuickReply{300};
// How often the progress window looks whether the query is over.
constexpr int FinishPollMs = 25;

QString Text(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// The progress of a check the user asked for: what runs, a moving bar and Cancel. It closes
// itself once the query is over; Cancel, Escape and the program's close give the query up.
class TUpdateCheckForm : public QDialog {
public:
  TUpdateCheckForm(QWidget* owner, TCheckNow& check) : QDialog(owner) {
    setModal(true);
    setWindowTitle(Text("MENU_UPDATE"));
    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(Text("MESSAGE_CHECKINGFORUPDATES"), this);
    layout->addWidget(info);
    auto* row = new QHBoxLayout();
    auto* bar = new QProgressBar(this);
    // No total is known: the bar only shows that the check goes on.
    bar->setRange(0, 0);
    bar->setMinimumWidth(240);
    auto* cancel = new QPushButton(Text("GENERAL_CANCEL"), this);
    cancel->setObjectName("Button_Cancel");
    row->addWidget(bar, 1);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, &check] {
      if (check.IsFinished()) accept();
    });
    poll->start(FinishPollMs);
  }
};

}  // namespace

std::function<TVersionRecord(const TVersionQueryOptions&)>& TKorvaneServices::VersionQuery() {
  static std::function<TVersionRecord(const TVersionQueryOptions&)> query =
      [](const TVersionQueryOptions& options) { return QueryOnlineVersion(options); };
  return query;
}

std::function<double()>& TKorvaneServices::Clock() {
  static std::function<double()> clock = [] { return NowInDays(); };
  return clock;
}

double TKorvaneServices::NowInDays() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return UnixEpochInDays + std::chrono::duration<double>(now).count() / 86400.0;
}

std::string TKorvaneServices::GetManualFileName(const std::string& programFolder,
                                                const std::string& language) {
  std::string folder = programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string code = Lower(language) == "german" ? "de" : "en";
  return folder + "korvane_" + "basic" + "7" + "_manual_" + code + ".pdf";
}

void TKorvaneServices::OpenHomepage() {
  ShellOpenDocument(StringResources().GetString("MENU_WEBPAGE_URL"));
}

void TKorvaneServices::OpenOnlineHelp() {
  ShellOpenDocument(std::string(OnlineHelpAddress) + "?version=" + ProgramVersion);
}

void TKorvaneServices::OpenManual() { OpenManualIn(GetProgramFolder()); }

void TKorvaneServices::OpenManualIn(const std::string& programFolder) {
  const std::string manual = GetManualFileName(programFolder, StringResources().Language);
  if (!UniCodeFileExists(manual)) return;
  if (!ShellOpenDocument(manual))
    ShowMessageDialog(StringResources().GetString("MESSAGE_OPEN_PDF_ERROR"), mtError, mbOK);
}

void TKorvaneServices::CheckForUpdatesNow() {
  TCheckNow& check = CheckNow();
  check.Start();
  if (!check.WaitFor(QuickReply)) {
    TUpdateCheckForm form(QApplication::activeWindow(), check);
    if (form.exec() != QDialog::Accepted) {
      // Given up: nothing is asked and the time of the last check stays.
      check.Cancel();
      return;
    }
  }
  const std::optional<TVersionRecord> online = check.GetOnline();
  if (!online) {
    ShowMessageDialog(StringResources().GetString("MESSAGE_GETVERSIONFAILED"), mtError, mbOK);
    return;
  }
  const bool newer = CompareOnlineVersion(*online) == 0;
  const char* question = newer ? "MESSAGE_NEWVERSIONAVAILABLE" : "MESSAGE_FORCEUPDATE";
  if (ShowMessageDialog(StringResources().GetString(question), mtConfirmation, mbYes | mbNo) == mrYes)
    ShellOpenDocument(UpdateAddress);
  StoreCheckTime(Clock()());
}

void TKorvaneServices::CheckForUpdatesAtStart() {
  const double now = Clock()();
  // Days, compared as days: the stored single rounds the time to minutes.
  const double last = ConfigHandler().GetFloatDefault("default", "lastupdatecheck", 0.0f);
  if (last > now - StartupInterval) return;
  CheckAtStart().Start(now);
}

void TKorvaneServices::WaitForCheckForUpdatesAtStart() { CheckAtStart().Wait(); }

void TKorvaneServices::StopCheckForUpdatesAtStart() { CheckAtStart().Stop(); }

void TKorvaneServices::StopCheckForUpdatesNow() { CheckNow().Stop(); }
