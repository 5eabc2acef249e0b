// Translation table: parsing of the embedded KEY=text tables and key lookup.
#include "foundation/StringResources.h"

#include <vector>

#include "foundation/ProgramResources.h"
#include "foundation/StringCollation.h"

namespace {

// Turns embedded KEY=text tables into one sorted map and answers key lookups from it. LoadLanguage
// fetches the tables and hands them to AddTable, which splits them into lines, cleans each pair
// and stores it through AddString, where a later text replaces an earlier one. GetString trims its
// key but does not upper-case it, while table keys are stored upper-cased. LoadTextResource uses
// the same line splitting but leaves the map alone.
constexpr std::string_view kTableKind = "TXT";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The cast keeps UTF-8 bytes from 128 up out of the range; as signed characters they would be
// negative and be trimmed as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

// Changes only a to z, so multi-byte UTF-8 characters survive and the result does not depend on
// the locale.
std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lines end with CR LF, a lone LF or a lone CR; a line end after the last line adds no empty
// line. A leading byte order mark is not part of the text.
std::vector<std::string_view> SplitLines(std::string_view text) {
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    // The lines are views into the caller's text, which must outlive them.
    lines.push_back(text.substr(start, i - start));
    // CR LF is one line end: without this step "a", CR LF, "b" would give an empty line in
    // between.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

bool TStringResourceHandler::KeyLess::operator()(std::string_view a, std::string_view b) const {
  return CompareStringLocale(a, b) < 0;
}

void TStringResourceHandler::Clear() { Strings.clear(); }

void TStringResourceHandler::AddString(std::string_view key, std::string_view text) {
  const auto it = Strings.find(key);
  if (it != Strings.end())
    it->second = text;
  else
    Strings.emplace(std::string(key), std::string(text));
}

std::string TStringResourceHandler::GetString(std::string_view key) const {
  const auto it = Strings.find(Trim(key));
  if (it != Strings.end()) return it->second;
  return "%%%%" + std::string(key);
}

void TStringResourceHandler::LoadLanguage() {
  Clear();
  AddTable(ProgramResourceList().GetContent("korvane_common_english", kTableKind));
  // Lower-casing lets "German" and "german" name the same table. For "english" the same table is
  // simply added twice.
  AddTable(ProgramResourceList().GetContent("korvane_common_" + AsciiLower(Language), kTableKind));
}

void TStringResourceHandler::AddTable(std::string_view table) {
  for (std::string_view line : SplitLines(table)) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    // Blanks before the "=" are no key either.
    if (key.empty()) continue;
    // A line "general_mm = a = b" stores the text "a = b" under "GENERAL_MM".
    AddString(AsciiUpper(key), Trim(line.substr(equals + 1)));
  }
}

std::string TStringResourceHandler::LoadTextResource(std::string_view baseName) const {
  const std::string name = std::string(baseName) + "_" + AsciiLower(Language);
  std::string text;
  for (std::string_view line : SplitLines(ProgramResourceList().GetContent(name, kTableKind))) {
    text += line;
    text += "\r\n";
  }
  return text;
}

TStringResourceHandler& StringResources() {
  static TStringResourceHandler handler;
  return handler;
}
