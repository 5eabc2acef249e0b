// The settings loader of korvane: each settings group is one key "Software\Korvane7\<group>"
// of a small per-user registry kept in $XDG_CONFIG_HOME/korvane/registry.txt, each setting one
// string value of its key. Values are stored with every byte from "{" upwards written as "{XX}",
// so that the stored text is plain ASCII apart from those escapes.
#pragma once

#include "foundation/Config.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Every byte below 123 as it is, every other byte as "{", two upper-case hex digits and "}".
std::string EncodeRegistryValue(const std::string& value);
// The reverse: "{XX}" gives the byte XX, or "?" when XX are not two hex digits; a "{" whose
// third following byte is not "}" stays as it is.
std::string DecodeRegistryValue(const std::string& stored);

class TConfigLoader_Registry : public TConfigLoader {
public:
  // The registry file in the folder, read at once; a missing file is an empty registry.
  explicit TConfigLoader_Registry(std::string folder);
  // The folder "korvane" under the user's configuration folder.
  TConfigLoader_Registry();

  void SaveSetting(const TConfigSetting& setting) override;
  void LoadSetting(TConfigSetting& setting) override;
  void DeleteSetting(const std::string& name) override;
  bool OpenGroup(const TConfigSettingGroup& group, bool create) override;
  // Writes the registry file when the group was changed.
  void CloseGroup(const TConfigSettingGroup& group) override;
  void GetSettingNames(const TConfigSettingGroup& group, std::vector<std::string>& names) override;

  const std::string& GetFileName() const { return FileName; }
  // The message of the first failed write since the last call, then forgotten; empty if none.
  // The settings store only logs what its loader raises.
  std::string TakeWriteFailure();

private:
  using TKeyValues = std::vector<std::pair<std::string, std::string>>;

  void ReadFile();
  void WriteFile();
  std::pair<std::string, std::string>* FindValue(const std::string& name);

  std::string Folder;
  std::string FileName;
  // Key path to its values (names with their stored, encoded texts), in the order written.
  std::map<std::string, TKeyValues> Keys;
  TKeyValues* OpenKey = nullptr;
  bool Opened = false;
  bool Changed = false;
  std::string WriteFailure;
};

// Saves every setting through the store's loader and raises the first write failure of a
// registry loader, which the store itself would only log.
void SaveAllSettingsOrRaise(TConfigHandler& config);
