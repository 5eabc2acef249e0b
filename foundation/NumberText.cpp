// Locale-free number text through std::to_chars and std::from_chars.
#include "foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Converts integers and doubles to text and back, independent of the locale. Reading checks the
// syntax first, because from_chars alone would stop quietly after a numeric prefix and would
// accept words such as "inf". The Try functions write their output only on success, and the
// throwing forms wrap them. Writing takes correctly rounded scientific digits from to_chars, which
// the two float writers rearrange into their own layouts.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Removes the control characters (below the blank) around a number.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) < ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < ' ') text.remove_suffix(1);
  return text;
}

// [sign] (digits [. [digits]] | . digits) [(E|e) [sign] digits], the whole text.
bool IsFloatSyntax(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "1." and ".5" pass while "." and a lone
  // sign fail.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++exponentDigits;
    // An exponent mark needs digits after it: "1e" and "1e+" are refused.
    if (exponentDigits == 0) return false;
  }
  return i == t.size();
}

}  // namespace

std::string IntToStr(int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

bool TryStrToInt(const std::string& text, int32_t& value) {
  std::string_view t = text;
  const size_t start = !t.empty() && (t.front() == '+' || t.front() == '-') ? 1 : 0;
  // Refuses empty text and a lone sign; the front() call below relies on the text not being empty.
  if (t.size() == start) return false;
  for (size_t i = start; i < t.size(); ++i)
    if (!IsDigit(t[i])) return false;
  // from_chars takes no leading '+'.
  if (t.front() == '+') t.remove_prefix(1);
  int32_t parsed;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), parsed);
  // Digits alone do not ensure a fit: "2147483648" passes the loop above but sets ec here, and
  // value stays untouched.
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return false;
  value = parsed;
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t value;
  if (!TryStrToInt(text, value)) throw EConvertError("\"" + text + "\" is an invalid integer");
  return value;
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero compares equal to 0 too, so it loses its sign here.
  if (value == 0) return "0";

  // 15 significant digits, correctly rounded: d.dddddddddddddde±x
  char buffer[32];
  // Precision 14 counts the digits after the point, which makes 15 in all. The sum 0.1 + 0.2
  // becomes 3.00000000000000e-01 and ends as "0.3".
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 14);
  const std::string_view text(buffer, result.ptr - buffer);
  const bool negative = text.front() == '-';
  const size_t ePos = text.find('e');
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0)))
    if (IsDigit(c)) digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string_view exponentText = text.substr(ePos + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  std::string out = negative ? "-" : "";
  // The exponent places the point among the stripped digits: 0.00012 has digits "12" and exponent
  // -4, giving "0." + "000" + "12"; 1500 has "15" and 3, so two zeros are appended; 1234.5 has
  // "12345" and 3, so the point goes after four digits.
  if (exponent >= -5 && exponent <= 14) {
    if (exponent < 0) {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
      const size_t integerDigits = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integerDigits) {
        out += digits + std::string(integerDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
      }
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  }
  return out;
}

bool TryStrToFloat(const std::string& text, double& value) {
  std::string_view t = TrimControls(text);
  if (!IsFloatSyntax(t)) return false;
  // from_chars takes no leading '+'.
  if (t.front() == '+') t.remove_prefix(1);
  double parsed;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), parsed);
  // A well-formed number outside the range of a double, such as "1e999", sets ec and is refused.
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return false;
  value = parsed;
  return true;
}

double StrToFloat(const std::string& text) {
  double value;
  if (!TryStrToFloat(text, value)) throw EConvertError("\"" + text + "\" is an invalid float");
  return value;
}

std::string FloatToStrExponent(double value, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Holds up to 57 significant digits along with sign, point and a three-digit exponent.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, digits - 1);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = text.find('e');
  std::string out(text.substr(0, e));
  out += 'E';
  out += text[e + 1];
  const std::string_view exponent = text.substr(e + 2);
  // to_chars writes at least two exponent digits, so 1500 with 4 digits arrives as 1.500e+03 and
  // leaves as 1.500E+003.
  if (exponent.size() < 3) out.append(3 - exponent.size(), '0');
  out += exponent;
  return out;
}
