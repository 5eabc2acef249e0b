// The main module's services that reach outside the project: the home page, the online help,
// the user manual and the update check (on request and at start-up).
#pragma once

#include "network/VersionQuery.h"

#include <functional>
#include <string>

class TKorvaneServices {
public:
  // The program's version that the update check compares with.
  static constexpr const char* ProgramVersion = "7.4";
  static constexpr const char* OnlineHelpAddress = "https://korvane.example.org/help/";
  static constexpr const char* UpdateAddress = "https://korvane.example.org/download/";

  // <folder>korvane_basic7_manual_<de|en>.pdf: "de" only for German.
  static std::string GetManualFileName(const std::string& programFolder,
                                       const std::string& language);

  static void OpenHomepage();
  static void OpenOnlineHelp();
  // A missing manual does nothing; one the desktop cannot open is reported.
  static void OpenManual();
  // The same for a manual in the given folder.
  static void OpenManualIn(const std::string& programFolder);

  // Asks the version service (within its deadline) on a thread of its own, then the user;
  // stores the time of the check (days) unless the query failed, which is reported. A reply
  // that is not there at once is waited for behind a progress window whose Cancel gives the
  // check up, silently; the window keeps answering meanwhile.
  static void CheckForUpdatesNow();
  // Ends a check given up that still runs, waiting for it.
  static void StopCheckForUpdatesNow();
  // Only when the last check is at least five days old: asks the version service on a thread
  // of its own, so that a slow or silent service holds up nothing, then, on the main thread,
  // the user, only about a newer version; silent on errors. Nothing while a check runs.
  static void CheckForUpdatesAtStart();
  // On the main thread: waits for the running start-up check, serving its calls.
  static void WaitForCheckForUpdatesAtStart();
  // On the main thread: ends the running start-up check at once, without its question.
  static void StopCheckForUpdatesAtStart();

  // The time in days since 30 December 1899, as the setting stores it.
  static double NowInDays();

  // Replaceable for the tests: the version query and the clock.
  static std::function<TVersionRecord(const TVersionQueryOptions&)>& VersionQuery();
  static std::function<double()>& Clock();
};
