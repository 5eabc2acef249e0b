// Unique file names of a batch export.
#include "workspace/FileNameList.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

// Folds only A to Z, byte by byte, so the result does not depend on the locale and bytes outside
// ASCII pass unchanged.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return text;
}

std::string Clean(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  const auto low = [](char c) { return static_cast<unsigned char>(c) < 33; };
  size_t first = 0;
  while (first < name.size() && low(name[first])) ++first;
  size_t last = name.size();
  while (last > first && low(name[last - 1])) --last;
  return name.substr(first, last - first);
}

// The stored counter; a text that is not a whole number counts as 1.
int64_t ReadCounter(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text has to be used up: "12" gives 12, while "12x" stops before the end and gives 1.
  if (ec != std::errc() || ptr != end) return 1;
  return value;
}

}  // namespace

TFileNameList::TFileNameList(const std::string& defaultName) : DefaultName(defaultName) {}

std::string TFileNameList::GetUniqueName(const std::string& name) {
  std::string cleaned = Clean(name);
  if (cleaned.empty()) cleaned = DefaultName;
  const std::string key = Lower(cleaned);
  const auto known = Names.find(key);
  if (known == Names.end()) {
    Names[key] = "1";
    return cleaned;
  }
  int64_t counter = ReadCounter(known->second);
  // Only the last dot splits the name: "a.b.stl" becomes "a.b" and ".stl", so a repeat is
  // "a.b_2.stl".
  const size_t dot = cleaned.rfind('.');
  const std::string base = dot == std::string::npos ? cleaned : cleaned.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : cleaned.substr(dot);
  std::string result;
  // Skips suffixes already taken: after "a.txt" and "a_2.txt", a second "a.txt" tries 2, finds it
  // in use and returns "a_3.txt".
  do {
    ++counter;
    result = base + "_" + std::to_string(counter) + extension;
  } while (Names.count(Lower(result)) != 0);
  // The made name is recorded too, so a later request for "a_3.txt" itself gets "a_3_2.txt".
  Names[Lower(result)] = "1";
  Names[key] = std::to_string(counter);
  return result;
}
