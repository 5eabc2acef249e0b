// Reading typed numbers against the range of their field.
#include "foundation/NumberRange.h"

#include "foundation/NumberText.h"

#include <cmath>

// Turns typed text into a number, scales it by the unit factor and tests it against a field's
// range. Commas become points and outer blanks go before the number reader sees the text. The two
// range functions build on this parse, so text that is no number yields nothing from one and false
// from the other.
std::optional<double> ParseNumberText(const std::string& text) {
  std::string pointed = text;
  // A grouped "1,234.5" becomes "1.234.5", which the number reader refuses.
  for (char& c : pointed)
    if (c == ',') c = '.';
  // The number reader ignores control characters around a number, not blanks.
  const size_t first = pointed.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  pointed = pointed.substr(first, pointed.find_last_not_of(' ') - first + 1);
  double value = 0;
  if (!TryStrToFloat(pointed, value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> ReadNumberText(const std::string& text, const TNumberRange& range,
                                     double unitFactor) {
  const std::optional<double> number = ParseNumberText(text);
  if (!number) return std::nullopt;
  // The range applies after scaling: "2" with factor 25.4 is tested as 50.8.
  const double value = *number * unitFactor;
  if (!range.Contains(value)) return std::nullopt;
  return value;
}

bool NumberAboveRange(const std::string& text, const TNumberRange& range, double unitFactor) {
  const std::optional<double> number = ParseNumberText(text);
  if (!number) return false;
  const double value = *number * unitFactor;
  return range.MaximumIncluded ? value > range.Maximum : value >= range.Maximum;
}
