// A settings loader over a map in memory that records every call, and can be told to fail.
#pragma once

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"

#include <map>
#include <string>
#include <vector>

class TRecordingConfigLoader : public TConfigLoader {
public:
  using TValues = std::map<std::string, std::string>;

  // Shared with the test, so that it outlives the store that owns the loader.
  std::map<std::string, TValues>& Storage;
  std::vector<std::string>& Calls;
  // A call whose record equals this text raises "storage failure" after being recorded.
  std::string FailAt;

  TRecordingConfigLoader(std::map<std::string, TValues>& storage, std::vector<std::string>& calls)
      : Storage(storage), Calls(calls) {}

  void SaveSetting(const TConfigSetting& setting) override {
    Record("save " + Open + "/" + setting.Name);
    Storage[Open][setting.Name] = setting.Value;
  }
  void LoadSetting(TConfigSetting& setting) override {
    Record("load " + Open + "/" + setting.Name);
    const auto& values = Storage[Open];
    const auto it = values.find(setting.Name);
    if (it != values.end()) setting.Value = it->second;
  }
  void DeleteSetting(const std::string& name) override {
    Record("delete " + Open + "/" + name);
    Storage[Open].erase(name);
  }
  bool OpenGroup(const TConfigSettingGroup& group, bool create) override {
    Record("open " + group.Name + (create ? " create" : ""));
    if (!create && !Storage.count(group.Name)) return false;
    Storage[group.Name];
    Open = group.Name;
    return true;
  }
  void CloseGroup(const TConfigSettingGroup& group) override {
    Record("close " + group.Name);
    Open.clear();
  }
  void GetSettingNames(const TConfigSettingGroup& group,
                       std::vector<std::string>& names) override {
    Record("names " + group.Name);
    const auto it = Storage.find(group.Name);
    if (it == Storage.end()) return;
    for (const auto& [name, value] : it->second) names.push_back(name);
  }

private:
  void Record(const std::string& call) {
    Calls.push_back(call);
    if (call == FailAt) throw EKorvane("storage failure");
  }

  std::string Open;
};
