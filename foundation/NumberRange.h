// The numbers a field of the program takes: a typed text is read with a comma or a point as the
// decimal point and taken only when its number lies in the range its action can use.
#pragma once

#include <limits>
#include <optional>
#include <string>

// Each bound may be included or not. A value that compares unordered (not a number) lies in no
// range.
struct TNumberRange {
  double Minimum = -std::numeric_limits<double>::infinity();
  double Maximum = std::numeric_limits<double>::infinity();
  bool MinimumIncluded = true;
  bool MaximumIncluded = true;

  // [minimum, maximum].
  static constexpr TNumberRange Closed(double minimum, double maximum) {
    return {minimum, maximum, true, true};
  }
  // [minimum, the largest single].
  static constexpr TNumberRange AtLeast(double minimum) {
    return Closed(minimum, std::numeric_limits<float>::max());
  }
  // (minimum, the largest single].
  static constexpr TNumberRange Above(double minimum) {
    return {minimum, std::numeric_limits<float>::max(), false, true};
  }
  // What a single-precision record can hold.
  static constexpr TNumberRange Single() {
    return Closed(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
  }
  constexpr bool Contains(double value) const {
    // Written so that not-a-number fails both comparisons.
    const bool aboveMinimum = MinimumIncluded ? value >= Minimum : value > Minimum;
    const bool belowMaximum = MaximumIncluded ? value <= Maximum : value < Maximum;
    return aboveMinimum && belowMaximum;
  }
};

// The text as a number: optional sign, digits with '.' or ',' as the decimal point, optional
// exponent; blanks around it are ignored. Nothing for any other text, infinities included.
std::optional<double> ParseNumberText(const std::string& text);

// The text's number times the unit factor, when that lies in the range (the range is in the
// unit the caller works in: millimetres for a length the user types in inches).
std::optional<double> ReadNumberText(const std::string& text, const TNumberRange& range,
                                     double unitFactor = 1.0);

// Whether the text is a number, times the unit factor, that lies above the range: such a text
// is refused as too large, not as no number or as below the range.
bool NumberAboveRange(const std::string& text, const TNumberRange& range, double unitFactor = 1.0);
