// The guards that tests share for locales and missing tools: a decimal-comma case that silently
// ran in the C locale, or a skipped case under CI, would pass without testing anything.
#include "tests/common/MissingTool.h"
#include "tests/common/ProcessSettings.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// tools/deps.sh generates the German locale; without it every decimal-comma case is void.
TEST(TestGuards, TheGermanLocaleIsSetAndWritesADecimalComma) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  {
    const TScopedLocale german("de_DE.UTF-8");
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_EQ(std::string(text), "1,5");
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(TestGuards, ALocaleThatCannotBeSetRaisesAndChangesNothing) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  EXPECT_THROW(TScopedLocale("xx_NONE.UTF-8"), std::runtime_error);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(TestGuards, AMissingToolFailsOnlyUnderCI) {
  struct Case {
    const char* ci;
    bool fails;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"false", false}, Case{"true", true}}) {
    const TScopedVariable ci("CI", c.ci);
    EXPECT_EQ(MissingToolFailsTheTest(), c.fails) << (c.ci ? c.ci : "(unset)");
  }
}

TEST(TestGuards, ASkipForAMissingToolIsAFailureUnderCI) {
  const TScopedVariable ci("CI", "true");
  EXPECT_FATAL_FAILURE(KORVANE_SKIP_MISSING("zip missing"), "zip missing (CI=true: a missing tool fails)");
}

}  // namespace
