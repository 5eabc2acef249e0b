// The settings loader over korvane's per-user registry file.
#include "shell/ConfigLoader_Registry.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/UnitsAndShell.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// Keeps settings in memory as keys with ordered name and value lists, and mirrors them in one text
// file. The constructor reads the file; after that OpenGroup selects a key, the save, load and
// delete methods work on that key, and CloseGroup writes the whole file if something changed.
// Values stay encoded in memory and are decoded when a setting is loaded, while names are decoded
// as the file is read. Outside an open group, saving, loading and deleting do nothing.
const char* const KeyRoot = "Software\\Korvane7\\";
const char* const RegistryFileName = "registry.txt";
const char HexDigits[] = "0123456789ABCDEF";

void AppendEscape(std::string& text, unsigned char byte) {
  text += '{';
  text += HexDigits[byte >> 4];
  text += HexDigits[byte & 15];
  text += '}';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The file holds one line per value: control bytes, which the value codec keeps, are escaped
// the same way so that a line never breaks; in names also "=", "[" and "{".
std::string EscapeForLine(const std::string& text, bool isName) {
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // An escaped "=" lets ReadFile split at the first one, and an escaped "[" keeps a name from
    // starting a line that looks like a key header. Names need "{" escaped here because, unlike
    // values, they do not pass through EncodeRegistryValue.
    if (byte < 32 || (isName && (c == '=' || c == '[' || c == '{')))
      AppendEscape(line, byte);
    else
      line += c;
  }
  return line;
}

std::string KeyPath(const TConfigSettingGroup& group) { return KeyRoot + group.Name; }

}  // namespace

std::string EncodeRegistryValue(const std::string& value) {
  std::string stored;
  stored.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // 123 is "{" itself, so a literal brace is stored as "{7B}" and cannot be taken for an escape
    // when decoded. Control bytes pass here and are escaped when the line is written.
    if (byte < 123)
      stored += c;
    else
      AppendEscape(stored, byte);
  }
  return stored;
}

std::string DecodeRegistryValue(const std::string& stored) {
  std::string value;
  value.reserve(stored.size());
  for (size_t p = 0; p < stored.size(); ++p) {
    if (stored[p] == '{' && p + 3 < stored.size() && stored[p + 3] == '}') {
      const int high = HexValue(stored[p + 1]);
      const int low = HexValue(stored[p + 2]);
      // For "{E9}" high is 14 and low is 9, giving byte 233; the loop's own step then moves past
      // the closing brace.
      value += (high < 0 || low < 0) ? '?' : static_cast<char>(high * 16 + low);
      p += 3;
    } else {
      value += stored[p];
    }
  }
  return value;
}

TConfigLoader_Registry::TConfigLoader_Registry(std::string folder)
    : Folder(std::move(folder)), FileName(Folder + "/" + RegistryFileName) {
  ReadFile();
}

TConfigLoader_Registry::TConfigLoader_Registry()
    : TConfigLoader_Registry(GetConfigFolder() + "/korvane") {}

void TConfigLoader_Registry::ReadFile() {
  std::ifstream file(FileName, std::ios::binary);
  if (!file) return;
  TKeyValues* key = nullptr;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // Map nodes do not move, so the pointer stays good while later keys are added. A header that
      // occurs twice continues the same list.
      key = &Keys[line.substr(1, line.size() - 2)];
      continue;
    }
    const size_t equals = line.find('=');
    // Lines before the first header, without "=" or with an empty name are dropped, and the next
    // WriteFile does not bring them back.
    if (key == nullptr || equals == std::string::npos || equals == 0) continue;
    key->emplace_back(DecodeRegistryValue(line.substr(0, equals)), line.substr(equals + 1));
  }
}

void TConfigLoader_Registry::WriteFile() {
  std::error_code error;
  std::filesystem::create_directories(Folder, error);
  if (error) throw EKorvane("Could not create the settings folder " + Folder + ": " + error.message());
  std::ostringstream text;
  for (const auto& [path, values] : Keys) {
    text << '[' << EscapeForLine(path, false) << "]\n";
    for (const auto& [name, stored] : values)
      text << EscapeForLine(name, true) << '=' << EscapeForLine(stored, false) << '\n';
  }
  // A registry file is replaced only once the new one is complete.
  TReplacingFileStream file(FileName);
  file.WriteString(text.str());
  file.finish();
}

// The pointer leads into the open key's vector and is void after a value is added or erased. With
// duplicate names the first one wins.
std::pair<std::string, std::string>* TConfigLoader_Registry::FindValue(const std::string& name) {
  if (OpenKey == nullptr) return nullptr;
  for (auto& value : *OpenKey)
    if (value.first == name) return &value;
  return nullptr;
}

void TConfigLoader_Registry::SaveSetting(const TConfigSetting& setting) {
  if (OpenKey == nullptr) return;
  const std::string stored = EncodeRegistryValue(setting.Value);
  if (auto* value = FindValue(setting.Name)) {
    // An unchanged value leaves Changed alone, so closing the group does not rewrite the file for
    // it.
    if (value->second == stored) return;
    value->second = stored;
  } else {
    OpenKey->emplace_back(setting.Name, stored);
  }
  Changed = true;
}

void TConfigLoader_Registry::LoadSetting(TConfigSetting& setting) {
  if (!Opened) return;
  if (const auto* value = FindValue(setting.Name)) setting.Value = DecodeRegistryValue(value->second);
}

void TConfigLoader_Registry::DeleteSetting(const std::string& name) {
  if (OpenKey == nullptr) return;
  for (auto it = OpenKey->begin(); it != OpenKey->end(); ++it) {
    if (it->first == name) {
      OpenKey->erase(it);
      Changed = true;
      // The erase invalidates the iterator, so the loop must not go on.
      return;
    }
  }
}

bool TConfigLoader_Registry::OpenGroup(const TConfigSettingGroup& group, bool create) {
  OpenKey = nullptr;
  const std::string path = KeyPath(group);
  auto it = Keys.find(path);
  if (it == Keys.end() && create) {
    it = Keys.emplace(path, TKeyValues()).first;
    // A new key counts as a change even without values, so its bare header reaches the file.
    Changed = true;
  }
  if (it != Keys.end()) OpenKey = &it->second;
  Opened = OpenKey != nullptr;
  return Opened;
}

void TConfigLoader_Registry::CloseGroup(const TConfigSettingGroup&) {
  // The group is closed before writing, so it is closed even if WriteFile throws. Changed then
  // stays true, and the next CloseGroup of whichever group tries the write again.
  OpenKey = nullptr;
  Opened = false;
  if (!Changed) return;
  try {
    WriteFile();
  } catch (const std::exception& failure) {
    if (WriteFailure.empty()) WriteFailure = failure.what();
    throw;
  }
  Changed = false;
}

std::string TConfigLoader_Registry::TakeWriteFailure() { return std::exchange(WriteFailure, {}); }

void SaveAllSettingsOrRaise(TConfigHandler& config) {
  auto* registry = dynamic_cast<TConfigLoader_Registry*>(config.GetLoader());
  // An older failure is discarded first, so that what is raised below comes from this SaveAll.
  if (registry != nullptr) registry->TakeWriteFailure();
  config.SaveAll();
  if (registry == nullptr) return;
  const std::string failure = registry->TakeWriteFailure();
  if (!failure.empty()) throw EKorvane(failure);
}

void TConfigLoader_Registry::GetSettingNames(const TConfigSettingGroup& group,
                                             std::vector<std::string>& names) {
  if (OpenGroup(group, false))
    for (const auto& value : *OpenKey) names.push_back(value.first);
  // Runs even if the group was not found, and leaves no group open, including one the caller had
  // opened before. Names are appended to what the vector already holds.
  CloseGroup(group);
}
