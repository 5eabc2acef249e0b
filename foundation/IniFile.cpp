// The INI reader.
#include "foundation/IniFile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace {

// The result is a view into the caller's buffer, so it must not outlive that text. The carriage
// return of a CRLF line end is stripped at the back only.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Folds only A-Z, so the bytes of non-ASCII UTF-8 letters must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// A file that cannot be opened raises nothing: it leaves no sections, and every read then gives
// its default.
TIniFile::TIniFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) return;
  Parse(std::string(std::istreambuf_iterator<char>(file), {}));
}

TIniFile TIniFile::FromText(const std::string& text) {
  TIniFile ini;
  ini.Parse(text);
  return ini;
}

void TIniFile::Parse(const std::string& text) {
  TSection* current = nullptr;
  size_t start = 0;
  // A last line without a newline sets start to size + 1, which ends the loop; after a final
  // newline one empty line is still seen and skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // Text after the bracket is ignored, and without a closing bracket the rest of the line is
      // the name: "[ Main ] x" and "[Main" both give "Main".
      const std::string name(Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1
                                                                                  : close - 1)));
      current = nullptr;
      for (TSection& section : Sections)
        if (SameName(section.Name, name)) current = &section;
      // A repeated section adds to the first one, which keeps its spelling. Taking the pointer
      // afresh here matters, as adding an element may move the others.
      if (current == nullptr) current = &Sections.emplace_back(TSection{name, {}});
      continue;
    }
    // Only the first equals sign splits, so "a=b=c" stores "b=c" under "a". Lines before any
    // section are dropped.
    const size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    current->Values.emplace_back(std::string(Trim(line.substr(0, equals))),
                                 std::string(Trim(line.substr(equals + 1))));
  }
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const TSection& section : Sections) names.push_back(section.Name);
  return names;
}

// The first of duplicate keys wins. The pointer refers to the stored value, so it is valid only
// while that entry stays in place.
const std::string* TIniFile::Find(const std::string& section, const std::string& key) const {
  for (const TSection& s : Sections) {
    if (!SameName(s.Name, section)) continue;
    for (const auto& [name, value] : s.Values)
      if (SameName(name, key)) return &value;
  }
  return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const std::string* value = Find(section, key);
  // A key present with nothing after its equals sign gives an empty string, not the default.
  return value != nullptr ? *value : defaultValue;
}

int64_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int64_t defaultValue) const {
  const std::string* value = Find(section, key);
  if (value == nullptr) return defaultValue;
  std::string_view text = *value;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix needs a digit after it: "-0x10" gives -16, while a bare "0x" is tried as decimal
  // and ends in the default.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return defaultValue;
  int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  // Trailing characters or overflow reject the whole value, so "12px" gives the default rather
  // than 12.
  if (error != std::errc() || end != text.data() + text.size()) return defaultValue;
  return negative ? -number : number;
}
