/*
 * Covers running statistics, from adding values through finishing to storing them as XML, and the
 * conversion of text to float. Count, extremes and sums grow with each added value, while mean and
 * deviation are valid only after Finish or after loading.
 */
#include "foundation/Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/NumberText.h"
#include "foundation/XmlNode.h"
#include "tests/RaisedMessage.h"

namespace {

TEST(SimpleStat, OneTwoThree) {
  TSimpleStat stat;
  for (double x : {1.0, 2.0, 3.0}) stat.Add(x);
  stat.Finish();
  EXPECT_EQ(stat.Count, 3);
  EXPECT_EQ(stat.Min, 1);
  EXPECT_EQ(stat.Max, 3);
  EXPECT_EQ(stat.Sum, 6);
  EXPECT_EQ(stat.SumSquared, 14);
  EXPECT_EQ(stat.Mean, 2);
  // The variance divides by the count, not by the count less one: 14 / 3 - 2 * 2 = 2 / 3.
  EXPECT_DOUBLE_EQ(stat.StdDev, std::sqrt(2.0 / 3.0));
}

TEST(SimpleStat, EmptyAndSingleNegative) {
  TSimpleStat empty;
  // Finishing without values must not divide by the zero count.
  empty.Finish();
  EXPECT_EQ(empty.Count, 0);
  EXPECT_EQ(empty.Mean, 0);
  EXPECT_EQ(empty.StdDev, 0);

  TSimpleStat one;
  one.Add(-4);
  one.Finish();
  EXPECT_EQ(one.Min, -4);
  EXPECT_EQ(one.Max, -4);
  EXPECT_EQ(one.Mean, -4);
  EXPECT_EQ(one.StdDev, 0);

  TSimpleStat equal;
  // 0.1 has no exact binary form, so the mean of squares less the squared mean can come out
  // slightly negative, and its root would be NaN.
  for (int i = 0; i < 3; ++i) equal.Add(0.1);
  equal.Finish();
  EXPECT_EQ(equal.StdDev, 0) << "a variance rounded below zero gives no deviation";
}

TEST(SimpleStat, XmlRoundTrip) {
  TSimpleStat stat;
  for (double x : {0.1, -2.5, 7.25, 1e-3}) stat.Add(x);
  stat.Finish();
  TXMLNode node;
  stat.SaveToXML(node);
  // Mean and deviation are not stored, so loading has to derive them from these five.
  ASSERT_EQ(node.GetChildCount(), 5);
  const char* names[] = {"count", "min", "max", "sum", "sumsquared"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(node.GetChild(i)->Name, names[i]);
  EXPECT_EQ(node.ReadValue("count"), "4");
  EXPECT_EQ(node.ReadValue("min"), "-2.5");

  TSimpleStat back;
  back.LoadFromXML(node);
  EXPECT_EQ(back.Count, 4);
  EXPECT_EQ(back.Min, -2.5);
  EXPECT_EQ(back.Max, 7.25);
  EXPECT_DOUBLE_EQ(back.Sum, stat.Sum);
  EXPECT_DOUBLE_EQ(back.SumSquared, stat.SumSquared);
  EXPECT_DOUBLE_EQ(back.Mean, stat.Mean);
  EXPECT_DOUBLE_EQ(back.StdDev, stat.StdDev);

  TXMLNode partial;
  // With only the count present, min is the first value found missing and is the one named in the
  // error.
  partial.WriteInteger("count", 1);
  try {
    back.LoadFromXML(partial);
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Value min not found");
  }
}

TEST(StringToFloat, CommaOrPointAsDecimalPoint) {
  struct Case {
    const char* text;
    bool valid;
    float value;
  };
  // A comma is read as a decimal point, never as a thousands separator: "1,234.5" becomes
  // "1.234.5" and fails. 1e40 is beyond the float range but counts as valid and gives infinity.
  const Case cases[] = {
      {"1,5", true, 1.5f},     {"1.5", true, 1.5f},    {"-0,25", true, -0.25f},
      {"+3", true, 3.0f},      {"0.1", true, 0.1f},    {"1e40", true, INFINITY},
      {"1,234.5", false, 0},   {"1 000", false, 0},    {"", false, 0},
      {"1,2,3", false, 0},     {"abc", false, 0},
  };
  for (const auto& c : cases) {
    // No valid row yields -7, so this result can only be the default.
    EXPECT_EQ(StringToFloatDefault(c.text, -7.0f), c.valid ? c.value : -7.0f) << c.text;
    if (c.valid) {
      EXPECT_EQ(StringToFloat(c.text), c.value) << c.text;
    } else {
      // The message shows the text with its commas already turned into points.
      std::string shown = c.text;
      std::replace(shown.begin(), shown.end(), ',', '.');
      EXPECT_EQ(RaisedMessageOf<EConvertError>([&] { StringToFloat(c.text); }),
                "\"" + shown + "\" is an invalid float");
    }
  }
}

}  // namespace
