/*
 * Checks how typed text becomes a number and whether that number fits a range. ParseNumberText
 * settles what counts as a number, ReadNumberText also applies a unit factor and the bounds, and
 * NumberAboveRange tells a number that is too large from other refusals.
 */
#include "foundation/NumberRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

TEST(NumberRange, TextIsANumberOnlyWhenItReadsWholeAndFinite) {
  struct Case {
    const char* Text;
    std::optional<double> Number;
  };
  // A comma serves as decimal sign here and blanks at the ends are ignored. The whole text must be
  // used up, so "2mm" fails, and 1e999 fails because it is not finite.
  const Case cases[] = {
      {"2", 2},          {"-2", -2},          {"+1.5", 1.5},   {"1,5", 1.5},   {" 7 ", 7},
      {"1e3", 1000},     {"abc", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
      {"-", std::nullopt}, {"1..", std::nullopt}, {"1 2", std::nullopt}, {"1e999", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt}, {"2mm", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumberText(c.Text), c.Number) << c.Text;
}

TEST(NumberRange, BoundsAreKeptIncludedOrNotAndTheUnitFactorComesFirst) {
  struct Case {
    TNumberRange Range;
    const char* Text;
    double Factor;
    std::optional<double> Read;
  };
  // The bounds apply to the product of number and factor. AtLeast has an upper bound too, which is
  // why 1e39 is refused.
  const Case cases[] = {
      {TNumberRange::Closed(-1, 1), "1", 1, 1},
      {TNumberRange::Closed(-1, 1), "-1", 1, -1},
      {TNumberRange::Closed(-1, 1), "1.0001", 1, std::nullopt},
      {TNumberRange::Above(0), "0", 1, std::nullopt},
      {TNumberRange::Above(0), "0.000001", 1, 0.000001},
      {TNumberRange::AtLeast(0), "0", 1, 0},
      {TNumberRange::AtLeast(0), "-0.5", 1, std::nullopt},
      {TNumberRange::AtLeast(0), "1e39", 1, std::nullopt},
      // 1 inch is 25.4 mm: in a range of millimetres up to 25 it is refused.
      {TNumberRange::Closed(0, 25), "1", 25.4, std::nullopt},
      {TNumberRange::Closed(0, 26), "1", 25.4, 25.4},
      {TNumberRange::Single(), "-3.4e38", 1, -3.4e38},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadNumberText(c.Text, c.Range, c.Factor), c.Read) << c.Text;
  // NaN lies in no range, not even in a default one.
  EXPECT_FALSE(TNumberRange{}.Contains(std::nan("")));
}

// Only a number past the upper bound is too large: one below the lower bound, and text that is
// no number, are refused for another reason.
TEST(NumberRange, OnlyANumberPastTheMaximumLiesAboveTheRange) {
  struct Case {
    TNumberRange Range;
    const char* Text;
    double Factor;
    bool Above;
  };
  // A maximum that is itself excluded counts as exceeded: 1 is above the range from 0 up to but
  // without 1. The first text is a large number written out in digits, so size is judged by value
  // and not by the presence of an exponent.
  const Case cases[] = {
      {TNumberRange::AtLeast(0), "10000000000000000000000000000000000000000", 1, true},
      {TNumberRange::AtLeast(0), "1e39", 1, true},
      {TNumberRange::AtLeast(0), "3e38", 1, false},
      {TNumberRange::AtLeast(0), "-1e40", 1, false},
      {TNumberRange::AtLeast(0), "-1", 1, false},
      {TNumberRange::AtLeast(0), "abc", 1, false},
      {TNumberRange::AtLeast(0), "", 1, false},
      {TNumberRange::Closed(0, 1), "1", 1, false},
      {TNumberRange{0, 1, true, false}, "1", 1, true},
      // 1 inch is 25.4 mm: above a range of millimetres up to 25.
      {TNumberRange::Closed(0, 25), "1", 25.4, true},
      {TNumberRange::Closed(0, 26), "1", 25.4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumberAboveRange(c.Text, c.Range, c.Factor), c.Above) << c.Text;
}

}  // namespace
