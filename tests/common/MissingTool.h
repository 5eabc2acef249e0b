// A test that needs a program, a data package, a locale or a display that tools/deps.sh installs
// skips itself where that is missing on a developer's machine, but fails under CI=true: there
// everything is installed, and a skip would only hide that the case never ran.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

// True when the run is a CI run (the environment variable CI is "true").
inline bool MissingToolFailsTheTest() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Ends the test as skipped, or as failed under CI=true; `what` says what is missing.
#define KORVANE_SKIP_MISSING(what)                                                       \
  do {                                                                                   \
    if (MissingToolFailsTheTest()) GTEST_FAIL() << (what) << " (CI=true: a missing tool fails)"; \
    GTEST_SKIP() << (what);                                                              \
  } while (false)
