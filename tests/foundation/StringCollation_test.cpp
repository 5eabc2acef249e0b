/*
 * Runs one table of string pairs through the case-sensitive and the case-insensitive comparison.
 * Letters decide first; case breaks a tie, lower before upper, in the sensitive form alone.
 */
#include "foundation/StringCollation.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* a;
  const char* b;
  int sensitive;    // expected CompareStringLocale
  int insensitive;  // expected CompareTextLocale
};

TEST(StringCollation, AlphabeticalLowerBeforeUpper) {
  const Case cases[] = {
      {"a", "B", -1, -1},      {"B", "c", -1, -1},   {"a", "A", -1, 0},
      {"Name", "NAME", -1, 0}, {"NAME", "Name", 1, 0}, {"", "", 0, 0},
      {"", "a", -1, -1},       {"ab", "a", 1, 1},     {"abc", "abc", 0, 0},
      {"aB", "Ab", -1, 0},     {"a_b", "ab", -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStringLocale(c.a, c.b), c.sensitive) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareTextLocale(c.a, c.b), c.insensitive) << c.a << " vs " << c.b;
    // Swapping the arguments has to flip the sign exactly, and 0 stays 0.
    EXPECT_EQ(CompareStringLocale(c.b, c.a), -c.sensitive) << c.b << " vs " << c.a;
  }
}

}  // namespace
