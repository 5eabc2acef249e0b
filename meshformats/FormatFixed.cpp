// Locale-free fixed-point number text.
#include "meshformats/FormatFixed.h"

#include <charconv>
#include <string_view>

void AppendFixed(std::string& text, double value, int decimals) {
  char buffer[400];  // the longest double in fixed notation has 309 digits before the point
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string_view number(buffer, static_cast<size_t>(result.ptr - buffer));
  if (number.front() == '-' && number.find_first_not_of("-0.") == std::string_view::npos) {
    number.remove_prefix(1);
  }
  text += number;
}
