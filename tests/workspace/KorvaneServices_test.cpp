/*
 * Checks the update check, on request and at start, and the opening of the help pages and the
 * manual. The fixture replaces the outer world with handlers: dialogs get a preset answer, opened
 * documents are noted, and the version query and the clock return set values. A test sets these
 * values and the stored time of the last check, runs the service, and then compares dialogs,
 * opened documents and the stored time. Queries run on another thread, so a check at start has to
 * be waited for or stopped before its results are read.
 */
#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"
#include "tests/common/LoopbackServer.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/KorvaneServices.h"
#include "workspace/Module_korvane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers the dialogs, records them and the opened documents, and replaces the version query
// and the clock for one test.
class KorvaneServices : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    RegisterModuleDefaults_korvane(ConfigHandler());
    // Notes the calling thread with each dialog, so that a test can tell on which one the user was
    // asked.
    SetMessageDialogHandler([this](const std::string& text, uint8_t type, uint16_t) {
      DialogThreads.push_back(std::this_thread::get_id());
      Dialogs.push_back(text);
      Types.push_back(type);
      return Answer;
    });
    SetShellOpenHandler([this](const std::string& file, const std::string&, const std::string&, bool) {
      Opened.push_back(file);
      return OpenSucceeds;
    });
    // Counts the call before it may fail, so a failed query is counted too.
    TKorvaneServices::VersionQuery() = [this](const TVersionQueryOptions&) {
      ++Queries;
      if (QueryFails) throw EKorvane("no reply");
      return Online;
    };
    TKorvaneServices::Clock() = [this] { return Now; };
    // The configuration is shared between tests, so the time of the last check starts from zero
    // each time.
    ConfigHandler().SetString("default", "lastupdatecheck", "0", false);
  }
  // The handlers hold a pointer to this fixture and must be gone before it is destroyed. Running
  // checks are stopped before the query and the clock are replaced, as such a check may still be
  // using them.
  void TearDown() override {
    SetMessageDialogHandler({});
    SetShellOpenHandler({});
    TKorvaneServices::StopCheckForUpdatesAtStart();
    TKorvaneServices::StopCheckForUpdatesNow();
    TKorvaneServices::VersionQuery() = [](const TVersionQueryOptions& options) {
      return QueryOnlineVersion(options);
    };
    TKorvaneServices::Clock() = [] { return TKorvaneServices::NowInDays(); };
  }
  // The start-up check, waited for.
  void CheckAtStart() {
    TKorvaneServices::CheckForUpdatesAtStart();
    // Without the wait the test would read the dialogs and the stored time before the check is
    // through.
    TKorvaneServices::WaitForCheckForUpdatesAtStart();
  }
  float Stored() { return ConfigHandler().GetFloat("default", "lastupdatecheck"); }

  std::vector<std::string> Dialogs;
  std::vector<std::thread::id> DialogThreads;
  std::vector<uint8_t> Types;
  std::vector<std::string> Opened;
  int32_t Answer = mrNo;
  bool OpenSucceeds = true;
  bool QueryFails = false;
  // Atomic because the query may count on another thread than the one that reads.
  std::atomic<int32_t> Queries{0};
  // Equal to the installed version, so by default there is nothing newer.
  TVersionRecord Online{7, 4, 0};
  // A value that a float holds exactly, so the time survives being stored as one.
  double Now = 46000.5;
};

// The questions are compared word for word: this one belongs to a newer version online, the next
// to one that is the same or older.
const char* const NewVersion =
    "A new version of korvane is available. It is recommended to update your installation. Do "
    "you want to update now?";
const char* const ForceUpdate =
    "The installed version of korvane seems to be up-to-date. Update anyway?";

// The language is matched without regard to case, a missing slash after the folder is added, and a
// language without a manual of its own gets the English one.
TEST_F(KorvaneServices, ManualNameByLanguage) {
  EXPECT_EQ(TKorvaneServices::GetManualFileName("/opt/korvane/", "german"),
            "/opt/korvane/korvane_basic7_manual_de.pdf");
  EXPECT_EQ(TKorvaneServices::GetManualFileName("/opt/korvane", "German"),
            "/opt/korvane/korvane_basic7_manual_de.pdf");
  EXPECT_EQ(TKorvaneServices::GetManualFileName("/opt/korvane/", "french"),
            "/opt/korvane/korvane_basic7_manual_en.pdf");
}

// A check on request ignores the age of the last one: from the second case on the stored time is
// already now, and the question still comes.
TEST_F(KorvaneServices, OnRequestEveryVersionIsAskedAbout) {
  struct Case {
    TVersionRecord online;
    const char* question;
  };
  // 7.4.1 and 8.0.0 are newer than the installed 7.4.0; 7.4.0 itself and 7.3.9 are not and lead to
  // the question whether to update anyway.
  for (const Case& c : {Case{{7, 4, 0}, ForceUpdate}, Case{{7, 4, 1}, NewVersion},
                        Case{{8, 0, 0}, NewVersion}, Case{{7, 3, 9}, ForceUpdate}}) {
    Dialogs.clear();
    Online = c.online;
    TKorvaneServices::CheckForUpdatesNow();
    EXPECT_EQ(Dialogs, std::vector<std::string>{c.question});
    EXPECT_EQ(Types.back(), mtConfirmation);
    EXPECT_FLOAT_EQ(Stored(), static_cast<float>(Now));
  }
  // The answer was No in the four cases, so no page may have been opened.
  EXPECT_TRUE(Opened.empty());
  Answer = mrYes;
  TKorvaneServices::CheckForUpdatesNow();
  EXPECT_EQ(Opened, std::vector<std::string>{TKorvaneServices::UpdateAddress});
}

TEST_F(KorvaneServices, AFailedQueryOnRequestIsReportedAndKeepsTheTime) {
  // A known time is stored first, so the test can see that a failed query does not count as a
  // check.
  ConfigHandler().SetFloat("default", "lastupdatecheck", 45000.f, false);
  QueryFails = true;
  TKorvaneServices::CheckForUpdatesNow();
  EXPECT_EQ(Dialogs, std::vector<std::string>{
                         "Could not get version information. Please check your internet connection."});
  EXPECT_EQ(Types.back(), mtError);
  EXPECT_EQ(Stored(), 45000.f);
}

TEST_F(KorvaneServices, OnRequestASilentServiceLeavesTheWindowAnsweringUntilCancelOrDeadline) {
  // The real query, against a server on this machine that takes the connection and never
  // answers. A timer of the main thread ticks meanwhile; in the first case the user cancels the
  // check from its progress window at the fifth tick, in the second the service's deadline ends
  // it.
  struct Case {
    const char* Name;
    int32_t DeadlineMs;
    bool Cancel;
    std::vector<std::string> Dialogs;
  };
  const Case cases[] = {
      {"cancelled", 60000, true, {}},
      {"past the deadline", 2000, false,
       {"Could not get version information. Please check your internet connection."}},
  };
  // The service settings are global, so they are kept here and put back at the end.
  const TVersionService before = GetVersionService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A server for each case, declared inside the loop so that it lasts until the query of that
    // case has been stopped.
    const TLoopbackServer silent([](int socket) { WaitForClose(socket); });
    SetVersionService({"https://127.0.0.1:" + std::to_string(silent.GetPort()), "",
                       c.DeadlineMs, c.DeadlineMs});
    std::string failure;
    // Runs the real query, notes its error text and throws on, so that the service sees the
    // failure as usual.
    TKorvaneServices::VersionQuery() = [&failure](const TVersionQueryOptions& options) {
      try {
        return QueryOnlineVersion(options);
      } catch (const std::exception& error) {
        failure = error.what();
        throw;
      }
    };
    ConfigHandler().SetFloat("default", "lastupdatecheck", 45000.f, false);
    Dialogs.clear();
    int ticksWhileShown = 0;
    bool cancelled = false;
    QTimer tick;
    // The timer can fire only while the progress window handles events. A check that blocked the
    // main thread would leave the tick count at zero.
    QObject::connect(&tick, &QTimer::timeout, [&] {
      auto* progress = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (progress == nullptr || !progress->isVisible()) return;
      // A picture of the window is saved at the first tick if the environment variable names a
      // folder.
      if (++ticksWhileShown == 1)
        if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
          progress->grab().save(QString(folder) + "/update_check_progress.png");
      const auto* info = progress->findChild<QLabel*>();
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->text().toStdString(), "Asking the korvane server for a newer version...");
      EXPECT_EQ(progress->windowTitle().toStdString(), "Check for Updates");
      auto* cancel = progress->findChild<QPushButton*>("Button_Cancel");
      ASSERT_NE(cancel, nullptr);
      EXPECT_EQ(cancel->text().toStdString(), "Cancel");
      // By the fifth tick the window has already answered four times, which shows it alive before
      // the cancel. The flag keeps the click to one.
      if (c.Cancel && ticksWhileShown == 5 && !cancelled) {
        cancelled = true;
        cancel->click();
      }
    });
    tick.start(20);
    TKorvaneServices::CheckForUpdatesNow();
    tick.stop();
    // The cancelled case must reach its fifth tick; for the deadline it is enough that the window
    // was seen once.
    EXPECT_GE(ticksWhileShown, c.Cancel ? 5 : 1);
    EXPECT_EQ(cancelled, c.Cancel);
    EXPECT_EQ(Dialogs, c.Dialogs);
    // Neither a cancel nor a missed deadline counts as a check, so the old time stays.
    EXPECT_EQ(Stored(), 45000.f);
    // The query given up ends on its cancel, long before its deadline.
    TKorvaneServices::StopCheckForUpdatesNow();
    // The error text is written by the thread of the query, so it is read after the stop. The word
    // "aborted" shows that the cancel ended the query and not the deadline of 60 seconds.
    if (c.Cancel) EXPECT_NE(failure.find("aborted"), std::string::npos) << failure;
  }
  SetVersionService(before);
}

// Cancel in the progress window of a check the user asked for ends the query at once: the query
// is waited for here without being stopped, and it must have seen the cancel.
TEST_F(KorvaneServices, CancelOnRequestEndsTheQueryAtOnce) {
  // Shared because a std::function must be copyable and a promise is not; the copy in the query
  // also keeps the promise alive until it is set.
  const auto ended = std::make_shared<std::promise<bool>>();
  std::future<bool> sawCancel = ended->get_future();
  TKorvaneServices::VersionQuery() = [ended](const TVersionQueryOptions& options) -> TVersionRecord {
    // As the real query does: it ends when the flag turns, or at its deadline.
    const auto cancelled = [&] { return options.Cancelled != nullptr && *options.Cancelled; };
    // Polls for at most 500 times 10 ms, about 5 seconds, so a cancel that never arrives fails the
    // test instead of hanging it.
    for (int i = 0; i < 500 && !cancelled(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Set before the throw, since the waiting test needs the answer on this path.
    ended->set_value(cancelled());
    throw EKorvane("aborted");
  };
  ConfigHandler().SetFloat("default", "lastupdatecheck", 45000.f, false);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [] {
    auto* progress = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (progress == nullptr || !progress->isVisible()) return;
    if (auto* cancel = progress->findChild<QPushButton*>("Button_Cancel")) cancel->click();
  });
  tick.start(20);
  TKorvaneServices::CheckForUpdatesNow();
  tick.stop();
  // Blocks until the query has ended, and is false if the query ran through its whole wait without
  // seeing the flag.
  EXPECT_TRUE(sawCancel.get());
  // The query ends with an exception here too, but after a cancel by the user it must not be
  // reported as an error.
  EXPECT_TRUE(Dialogs.empty());
  EXPECT_EQ(Stored(), 45000.f);
}

// Checks the age limit from both sides first, then the answer Yes, and last a failing query.
TEST_F(KorvaneServices, AtStartOnlyAfterFiveDaysAndOnlyAboutNewerVersions) {
  struct Case {
    double age;
    TVersionRecord online;
    int32_t queries;
    std::vector<std::string> dialogs;
    bool stored;
  };
  // The age is in days. At 4.99 days the stored time plus five is 46000.51, later than the clock's
  // 46000.5, so nothing is asked; at 5.0 the two are equal and the query runs.
  const Case cases[] = {
      {1.0, {8, 0, 0}, 0, {}, false},
      {4.99, {8, 0, 0}, 0, {}, false},
      // Exactly five days: not later than now minus five days, so the check runs.
      {5.0, {8, 0, 0}, 1, {NewVersion}, true},
      {6.0, {8, 0, 0}, 1, {NewVersion}, true},
      {6.0, {7, 4, 0}, 1, {}, true},
      {6.0, {7, 3, 9}, 1, {}, true},
  };
  for (const Case& c : cases) {
    Dialogs.clear();
    Queries = 0;
    Online = c.online;
    // Rounded to a float as the configuration stores it, so that an unchanged time compares equal
    // below.
    const float before = static_cast<float>(Now - c.age);
    ConfigHandler().SetFloat("default", "lastupdatecheck", before, false);
    CheckAtStart();
    EXPECT_EQ(Queries, c.queries) << c.age;
    EXPECT_EQ(Dialogs, c.dialogs) << c.age;
    // A query that succeeds renews the time even if it finds nothing newer and no dialog appears.
    EXPECT_EQ(Stored(), c.stored ? static_cast<float>(Now) : before) << c.age;
  }
  // Answered No, nothing was opened; Yes opens the update page.
  EXPECT_TRUE(Opened.empty());
  Answer = mrYes;
  Online = {8, 0, 0};
  // The last case has stored the present time, so it is moved ten days back to make the check due
  // again.
  ConfigHandler().SetFloat("default", "lastupdatecheck", static_cast<float>(Now - 10), false);
  CheckAtStart();
  EXPECT_EQ(Opened, std::vector<std::string>{TKorvaneServices::UpdateAddress});
  // A failure at start is silent and keeps the time.
  Dialogs.clear();
  QueryFails = true;
  ConfigHandler().SetFloat("default", "lastupdatecheck", 40000.f, false);
  CheckAtStart();
  EXPECT_TRUE(Dialogs.empty());
  EXPECT_EQ(Stored(), 40000.f);
}

TEST_F(KorvaneServices, AtStartTheServiceIsAskedOffTheMainThreadTheUserOnIt) {
  // The query waits until the caller has gone on: a check on the caller's thread would wait
  // there in vain (up to the bound) and find itself not released.
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  std::atomic<bool> sawRelease{false};
  // Written by the query under the lock and read after the check has been waited for, so the two
  // threads do not touch it at once.
  std::thread::id queryThread;
  TKorvaneServices::VersionQuery() = [&](const TVersionQueryOptions&) {
    std::unique_lock held(lock);
    queryThread = std::this_thread::get_id();
    // Gives up the lock while waiting and returns false if the release does not come within 5
    // seconds. The condition is tested first, so a release given before the wait starts is not
    // missed.
    sawRelease = changed.wait_for(held, std::chrono::seconds(5), [&] { return released; });
    return TVersionRecord{8, 0, 0};
  };
  ConfigHandler().SetFloat("default", "lastupdatecheck", static_cast<float>(Now - 10), false);
  TKorvaneServices::CheckForUpdatesAtStart();
  // A second call while the first check runs starts no other.
  TKorvaneServices::CheckForUpdatesAtStart();
  {
    // Reached at once if the check runs on its own thread; otherwise the query would have timed
    // out before this point.
    std::lock_guard held(lock);
    released = true;
  }
  changed.notify_all();
  TKorvaneServices::WaitForCheckForUpdatesAtStart();
  EXPECT_TRUE(sawRelease);
  EXPECT_NE(queryThread, std::this_thread::get_id());
  // A single question also shows that the second call started no check, as that one would have
  // asked again.
  EXPECT_EQ(Dialogs, std::vector<std::string>{NewVersion});
  // The query ran elsewhere, yet the dialog has to come up on the thread that waits, here the main
  // one.
  EXPECT_EQ(DialogThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_FLOAT_EQ(Stored(), static_cast<float>(Now));
}

// The query still returns 8.0.0 after the stop, which would normally raise the question, so the
// test shows that a stopped check drops its result.
TEST_F(KorvaneServices, AStoppedCheckAtStartAsksNothingAndKeepsTheTime) {
  std::atomic<bool> cancelled{false};
  TKorvaneServices::VersionQuery() = [&](const TVersionQueryOptions& options) {
    // As the real query does: it ends when the flag turns (or at its deadline).
    for (int i = 0; i < 500 && !*options.Cancelled; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Records whether the flag ended the loop; after 5 seconds without it the value stays false.
    cancelled = options.Cancelled->load();
    return TVersionRecord{8, 0, 0};
  };
  ConfigHandler().SetFloat("default", "lastupdatecheck", 40000.f, false);
  TKorvaneServices::CheckForUpdatesAtStart();
  TKorvaneServices::StopCheckForUpdatesAtStart();
  // Can be read here because stopping also waits for the query to end.
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(Dialogs.empty());
  EXPECT_EQ(Stored(), 40000.f);
}

TEST_F(KorvaneServices, HelpPagesOpenTheirAddresses) {
  TKorvaneServices::OpenHomepage();
  TKorvaneServices::OpenOnlineHelp();
  // The address of the online help carries the installed version without its last number: 7.4 for
  // 7.4.0.
  EXPECT_EQ(Opened, (std::vector<std::string>{StringResources().GetString("MENU_WEBPAGE_URL"),
                                              std::string(TKorvaneServices::OnlineHelpAddress) +
                                                  "?version=7.4"}));
  // The manual is looked for in the program's folder, where the tests have none.
  Opened.clear();
  TKorvaneServices::OpenManual();
  EXPECT_TRUE(Opened.empty());
  EXPECT_TRUE(Dialogs.empty());
  // The folder is still empty: a missing manual opens nothing and is passed over without a
  // message.
  TScratchFolder folder;
  TKorvaneServices::OpenManualIn(folder.GetPath());
  EXPECT_TRUE(Opened.empty());
  { std::ofstream(folder.File("korvane_basic7_manual_en.pdf")) << "%PDF"; }
  TKorvaneServices::OpenManualIn(folder.GetPath());
  // The fixture sets the language to English, so the English file is the one looked for.
  EXPECT_EQ(Opened, std::vector<std::string>{folder.File("korvane_basic7_manual_en.pdf")});
  EXPECT_TRUE(Dialogs.empty());
  // The file exists now but the system refuses to open it; unlike a missing manual, this is
  // reported to the user.
  OpenSucceeds = false;
  TKorvaneServices::OpenManualIn(folder.GetPath());
  EXPECT_EQ(Dialogs, std::vector<std::string>{"Could not open PDF file."});
  EXPECT_EQ(Types.back(), mtError);
}

}  // namespace
