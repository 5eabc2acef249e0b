// A small reader of INI files as Windows writes them: "[section]" lines and "key=value" lines,
// section and key names compared without regard to letter case, values taken as they stand
// (no escapes, no lists), so that file names with "\" and "," survive.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TIniFile {
public:
  // Reads the whole file; a missing file reads as empty. Lines are cut at CR LF or LF; blank
  // lines and lines starting with ";" are skipped; spaces around names and values go.
  explicit TIniFile(const std::string& fileName);
  // The same from the file's text.
  static TIniFile FromText(const std::string& text);

  // In file order; a section named twice is listed once and keeps the keys of both.
  std::vector<std::string> ReadSections() const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // The default for a missing value or one that is no decimal integer (a leading sign and
  // "0x" hexadecimal included, as Windows reads them).
  int64_t ReadInteger(const std::string& section, const std::string& key,
                      int64_t defaultValue) const;

private:
  TIniFile() = default;
  void Parse(const std::string& text);
  const std::string* Find(const std::string& section, const std::string& key) const;

  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  std::vector<TSection> Sections;
};
