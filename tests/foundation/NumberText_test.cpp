/*
 * Checks the conversions between numbers and text in both directions: the exact text FloatToStr
 * produces, which texts the float and integer readers accept, and the message raised when they
 * refuse. A random round trip ties writing and reading together, and the last test repeats a few
 * conversions under a locale with a decimal comma.
 */
#include "foundation/NumberText.h"

#include "tests/common/ProcessSettings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <string>

namespace {

TEST(NumberText, FloatToStrGeneralFormatWith15Digits) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation is used down to 0.00001 and below 1e15, exponents outside that. The choice
  // follows rounding to 15 digits, so 999999999999999.9 becomes 1E15. Negative zero loses its
  // sign.
  const Case cases[] = {
      {2.0, "2"},
      {0.5, "0.5"},
      {0.00001, "0.00001"},
      {1.5e20, "1.5E20"},
      {1e-6, "1E-6"},
      {static_cast<double>(0.1f), "0.100000001490116"},
      {-3.25, "-3.25"},
      {100, "100"},
      {0, "0"},
      {-0.0, "0"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},
      {-1.5e-7, "-1.5E-7"},
      {0.000012345, "0.000012345"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

TEST(NumberText, StrToFloatAcceptsOnlyPlainNumbers) {
  struct Case {
    const char* text;
    bool valid;
    double value;
  };
  // Tabs and line breaks around a number are ignored, but a blank is not, so callers have to trim
  // blanks themselves.
  const Case cases[] = {
      {"1.5", true, 1.5},
      {"+1.5", true, 1.5},
      {"-1.5", true, -1.5},
      {"1e3", true, 1000},
      {"1E+3", true, 1000},
      {"+2.5e-1", true, 0.25},
      {".5", true, 0.5},
      {"5.", true, 5},
      {"\t7\r\n", true, 7},
      {"1.5E20", true, 1.5e20},
      {"", false, 0},
      {"1,5", false, 0},
      {"1 000", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"abc", false, 0},
      {"1.2.3", false, 0},
      {"+-1", false, 0},
      {"++1", false, 0},
      {"1e", false, 0},
      {"e5", false, 0},
      {".", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x10", false, 0},
      {"1e999", false, 0},
  };
  for (const auto& c : cases) {
    double value = -99;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.valid) << c.text;
    // For refused text only the return value is checked, not what the output then holds.
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  try {
    StrToFloat("abc");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "\"abc\" is an invalid float");
  }
}

TEST(NumberText, StrToIntWithinThe32BitRange) {
  struct Case {
    const char* text;
    bool valid;
    int32_t value;
  };
  // The largest and smallest 32-bit values are accepted, and 2147483648, one past the maximum, is
  // refused instead of wrapping round.
  const Case cases[] = {
      {"0", true, 0},           {"42", true, 42},          {"+42", true, 42},
      {"-42", true, -42},       {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"", false, 0},            {"-", false, 0},
      {"+-1", false, 0},        {"1.0", false, 0},         {"12a", false, 0},
      {" 1", false, 0},         {"abc", false, 0},
  };
  for (const auto& c : cases) {
    int32_t value = -99;
    EXPECT_EQ(TryStrToInt(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  try {
    StrToInt("abc");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "\"abc\" is an invalid integer");
  }
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
}

TEST(NumberText, FloatTextRoundTripsTo15Digits) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  // The low end reaches numbers near 1e-320, where doubles carry few digits; the high end stays
  // below 1e302, so no value becomes infinite.
  std::uniform_int_distribution<int> exponent(-320, 300);
  for (int i = 0; i < 2000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const std::string text = FloatToStr(value);
    const double back = StrToFloat(text);
    EXPECT_NEAR(back, value, std::abs(value) * 1e-14) << text;
    // The 15 digits may not restore the same double, but writing the result again must give the
    // same text.
    EXPECT_EQ(FloatToStr(back), text);
  }
}

// A decimal comma in both the C and the C++ locale (the C one where the machine has German).
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(NumberText, IgnoresTheUserLocale) {
  std::string written;
  double read = 0;
  bool valid = false;
  bool commaValid = true;
  {
    // The results are collected while the comma locales are active and checked after the block,
    // when both guards are gone, so the test's own output does not depend on them. The std::locale
    // object owns the new facet and deletes it.
    const TScopedGlobalLocale comma(std::locale(std::locale::classic(), new CommaPunct));
    const TScopedLocale german("de_DE.UTF-8");
    written = FloatToStr(1.5);
    valid = TryStrToFloat("2.25", read);
    commaValid = TryStrToFloat("2,25", read);
  }
  EXPECT_EQ(written, "1.5");
  EXPECT_TRUE(valid);
  EXPECT_FALSE(commaValid);
  // The refused "2,25" came after the accepted "2.25" and left its value in place.
  EXPECT_EQ(read, 2.25);
}

}  // namespace
