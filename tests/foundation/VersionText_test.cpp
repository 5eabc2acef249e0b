/*
 * Pins the short version text and the full three-part one.
 */
#include "foundation/VersionText.h"

#include <gtest/gtest.h>

TEST(VersionText, ShortAndFullTexts) {
  EXPECT_EQ(GetVersionText(), "7.4");
  EXPECT_EQ(GetVersionTextFull(), "7.4.0");
}
