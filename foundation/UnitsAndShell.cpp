// Length unit factors and words; user folders after the XDG base directory rules; the
// administrator test; opening documents through the handler the GUI installs.
#include "foundation/UnitsAndShell.h"

#include "foundation/StringResources.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// Holds the display unit with its conversion factors, finds the user's folders and passes open
// requests to an installed handler. SetLengthUnit writes the unit and all factors together, and
// the unit names follow the same unit through the translation table. Folder lookups go from an
// environment variable to a default below the home folder, with the documents folder also
// consulting user-dirs.dirs. An empty string means "unknown" throughout the folder functions, so
// each step tests for it before joining paths. The starting values here equal those of
// SetLengthUnit(1), so the factors are usable before any call.
std::atomic<int> LengthUnit{1};
std::atomic<float> LengthUnitFactor{1.0f};
std::atomic<float> AreaUnitFactor{1.0f};
std::atomic<float> AreaUnitFactorCm{100.0f};
std::atomic<float> VolumeUnitFactor{1.0f};
std::atomic<float> VolumeUnitFactorCm{1000.0f};

namespace {

bool IsInch() { return LengthUnit == 2; }

// Looked up on every call, so the words follow a change of language. Before a language is loaded
// the result is the marked key, such as "%%%%GENERAL_MM".
std::string Translate(const char* key) { return StringResources().GetString(key); }

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// A relative path counts as unset, just like a missing variable, so callers need to test only for
// the empty string.
std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && IsAbsolute(value) ? std::string(value) : std::string();
}

// "/home/a//" becomes "/home/a", but the root "/" keeps its only character.
std::string StripDelimiters(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder must not be empty, because its last character is read; callers check this first.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string HomeFolder() {
  std::string home = AbsoluteVariable("HOME");
  if (home.empty()) {
    // No usable $HOME: the home folder of the password database.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives result 0 with found still null, so both are tested. The
    // strings of the entry lie in buffer, so the path is copied into home while buffer still
    // exists.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        IsAbsolute(found->pw_dir ? found->pw_dir : ""))
      home = found->pw_dir;
  }
  return StripDelimiters(home);
}

// An absolute path from the variable, else the default below the home folder.
std::string XdgFolder(const char* variable, const char* belowHome) {
  const std::string folder = AbsoluteVariable(variable);
  if (!folder.empty()) return StripDelimiters(folder);
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : Join(home, belowHome);
}

// A line of user-dirs.dirs: NAME="$HOME/sub/folder" or NAME="/absolute/folder", with
// backslash escapes inside the quotes. Empty when the line does not set the name.
std::string UserDirFromLine(const std::string& line, const std::string& name) {
  size_t pos = line.find_first_not_of(" \t");
  // This matches only the start of the word; the "=" required next rejects longer names such as
  // "XDG_DOCUMENTS_DIRS".
  if (pos == std::string::npos || line.compare(pos, name.size(), name) != 0) return {};
  pos = line.find_first_not_of(" \t", pos + name.size());
  if (pos == std::string::npos || line[pos] != '=') return {};
  pos = line.find_first_not_of(" \t", pos + 1);
  if (pos == std::string::npos || line[pos] != '"') return {};
  std::string value;
  for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
    // Skips the backslash and takes the next character literally, so an escaped quote does not end
    // the value.
    if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
    value += line[pos];
  }
  if (pos >= line.size()) return {};  // no closing quote
  // "$HOME" must stand alone or be followed by "/". A value such as "$HOMEX/a" falls through, is
  // not absolute and gives the empty string.
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    // "$HOME" and "$HOME/" have 5 and 6 characters and mean the home folder itself; from
    // "$HOME/Docs" the part from index 6, "Docs", is joined to it.
    return value.size() <= 6 ? home : StripDelimiters(Join(home, value.substr(6)));
  }
  return IsAbsolute(value) ? StripDelimiters(value) : std::string();
}

std::string DocumentsFolder() {
  std::string folder = AbsoluteVariable("XDG_DOCUMENTS_DIR");
  if (!folder.empty()) return StripDelimiters(folder);
  const std::string config = GetConfigFolder();
  if (!config.empty()) {
    std::ifstream file(Join(config, "user-dirs.dirs"));
    std::string line;
    // If the file is missing the first read fails, folder stays empty and the home folder is
    // returned.
    while (std::getline(file, line)) {
      const std::string value = UserDirFromLine(line, "XDG_DOCUMENTS_DIR");
      if (!value.empty()) folder = value;  // the last assignment counts, as in the shell
    }
  }
  return folder.empty() ? HomeFolder() : folder;
}

TShellOpenHandler& ShellOpenHandler() {
  // Created at the first call, so a handler can be installed even while other static objects are
  // being initialised.
  static TShellOpenHandler handler;
  return handler;
}

}  // namespace

void SetLengthUnit(int unit) {
  LengthUnit = unit;
  const bool inch = unit == 2;
  // 50.8 mm divided by 25.4 shows as 2 inches. The area and volume factors are powers of the
  // length: 25.4 squared is 645.16 and cubed 16387.064, as 10 mm gives 100 and 1000 for the
  // centimetre factors.
  LengthUnitFactor = inch ? 25.4f : 1.0f;
  AreaUnitFactorCm = inch ? 645.16f : 100.0f;
  VolumeUnitFactorCm = inch ? 16387.064f : 1000.0f;
  AreaUnitFactor = inch ? 645.16f : 1.0f;
  VolumeUnitFactor = inch ? 16387.064f : 1.0f;
}

std::string GetLengthUnitName() { return Translate(IsInch() ? "GENERAL_INCH" : "GENERAL_MM"); }

std::string GetAreaUnitName() {
  return Translate(IsInch() ? "GENERAL_INCHSQUARE" : "GENERAL_MMSQUARE");
}

std::string GetAreaUnitNameCm() {
  return Translate(IsInch() ? "GENERAL_INCHSQUARE" : "GENERAL_CMSQUARE");
}

std::string GetVolumeUnitName() {
  return Translate(IsInch() ? "GENERAL_INCHCUBE" : "GENERAL_MMCUBE");
}

std::string GetVolumeUnitNameCm() {
  return Translate(IsInch() ? "GENERAL_INCHCUBE" : "GENERAL_CMCUBE");
}

bool IsUserAdministrator() { return geteuid() == 0; }

std::string GetSpecialFolderPath(int folder) {
  switch (folder) {
    case CSIDL_APPDATA: return XdgFolder("XDG_DATA_HOME", ".local/share");
    case CSIDL_PERSONAL: return DocumentsFolder();
    default: return {};
  }
}

std::string GetShellFolder(int folder, const std::string& /*valueName*/) {
  return GetSpecialFolderPath(folder);
}

std::string GetAppDataFolder() { return GetShellFolder(CSIDL_APPDATA, "AppData"); }

std::string GetPersonalFolder() { return GetShellFolder(CSIDL_PERSONAL, "Personal"); }

std::string GetProgramDataFolder() {
  const std::string folder = GetAppDataFolder();
  if (folder.empty()) return {};
  // Join leaves the final "/" in place, so a file name can be appended directly. Only the path is
  // built; the folder is not created here.
  return Join(folder, "korvane/");
}

std::string GetConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string GetCacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

void SetShellOpenHandler(TShellOpenHandler handler) { ShellOpenHandler() = std::move(handler); }

bool ShellExecuteOpenW(const std::string& file, const std::string& parameters,
                       const std::string& directory, bool hidden) {
  const TShellOpenHandler& handler = ShellOpenHandler();
  // Calling an empty std::function would throw, so a missing handler is answered with false.
  if (file.empty() || !handler) return false;
  return handler(file, parameters, directory, hidden);
}

bool ShellExecuteOpen(const std::string& file) { return ShellExecuteOpenW(file, "", "", false); }

bool ShellOpenDocument(const std::string& document) {
  return ShellExecuteOpenW(document, "", "", false);
}
