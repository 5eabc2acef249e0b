/*
 * Runs a guard through normal exit, exception and dismissal, counting how often its action is
 * executed.
 */
#include "foundation/ScopeGuard.h"

#include "foundation/KorvaneException.h"

#include <gtest/gtest.h>

#include <string>

TEST(ScopeGuard, RunsOnEveryWayOutUnlessDismissed) {
  struct Case {
    const char* name;
    bool raise;
    bool dismiss;
    int expectedRuns;
  };
  const Case cases[] = {
      {"normal exit", false, false, 1},
      {"exception", true, false, 1},
      {"dismissed after success", false, true, 0},
  };
  for (const Case& c : cases) {
    // Lives outside the try block so that the count can still be read after the guard is gone.
    int runs = 0;
    try {
      TScopeGuard guard([&runs] { ++runs; });
      // Unwinding destroys the guard before the handler is entered, so the action has already run
      // there.
      if (c.raise) throw EKorvane("failed");
      if (c.dismiss) guard.Dismiss();
      EXPECT_EQ(runs, 0) << c.name << ": not before the scope ends";
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), "failed") << c.name;
    }
    EXPECT_EQ(runs, c.expectedRuns) << c.name;
  }
}
