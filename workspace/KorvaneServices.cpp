// Help and update services of the main module.
#include "workspace/KorvaneServices.h"

#include "foundation/Config.h"
#include "foundation/FileStreams.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"

#include <atomic>
#include <chrono>
#include <cmath>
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
  bool newer = false;
  try {
    newer = CompareOnlineVersion(VersionQuery()({})) == 0;
  } catch (const std::exception&) {
    ShowMessageDialog(StringResources().GetString("MESSAGE_GETVERSIONFAILED"), mtError, mbOK);
    return;
  }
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
