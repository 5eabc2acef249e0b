// Running statistics and comma-tolerant number reading.
#include "foundation/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/NumberText.h"
#include "foundation/XmlNode.h"

namespace {

// Accumulates count, extremes, sum and sum of squares value by value, and derives mean and
// deviation from them in Finish. XML keeps just the accumulators, so loading ends with Finish to
// rebuild the derived pair. Number text goes through CommaAsPoint, is parsed as a double and is
// then narrowed by ToSingle.
std::string CommaAsPoint(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

// Beyond the single range the value becomes an infinity, as the masked overflow gives.
float ToSingle(double value) {
  // Tested before the cast, because converting a double outside the float range is undefined in
  // C++.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

void TSimpleStat::Add(double x) {
  // With Count still 0 the first value replaces the initial zeros: a first -5 makes Max -5.
  if (x > Max || Count == 0) Max = x;
  if (x < Min || Count == 0) Min = x;
  ++Count;
  Sum += x;
  SumSquared += x * x;
}

void TSimpleStat::Finish() {
  if (Count <= 0) {
    *this = TSimpleStat();
    return;
  }
  // Values 1, 2, 3 give Sum 6 and SumSquared 14: (14 - 36 / 3) / 3 = 0.667, so StdDev is about
  // 0.816.
  const double variance = (SumSquared - Sum * Sum / Count) / Count;
  // Rounding can make the variance of nearly equal values slightly negative.
  StdDev = variance > 0 ? std::sqrt(variance) : 0;
  Mean = Sum / Count;
}

void TSimpleStat::SaveToXML(TXMLNode& node) const {
  node.WriteInteger("count", Count);
  node.WriteFloat("min", Min);
  node.WriteFloat("max", Max);
  node.WriteFloat("sum", Sum);
  node.WriteFloat("sumsquared", SumSquared);
}

void TSimpleStat::LoadFromXML(const TXMLNode& node) {
  Count = node.ReadInteger("count");
  Min = node.ReadFloat("min");
  Max = node.ReadFloat("max");
  Sum = node.ReadFloat("sum");
  SumSquared = node.ReadFloat("sumsquared");
  Finish();
}

float StringToFloat(const std::string& text) { return ToSingle(StrToFloat(CommaAsPoint(text))); }

float StringToFloatDefault(const std::string& text, float defaultValue) {
  double value;
  return TryStrToFloat(CommaAsPoint(text), value) ? ToSingle(value) : defaultValue;
}
