// The process-wide settings store and translation table as the settings pages find them in the
// program: every default declared, English loaded. Each test starts from the defaults and the
// store is put back to what it held when the test ends; the secret store is a fake.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/KorvaneProxySettings.h"
#include "shell/SecretStore.h"
#include "shell/SettingGUIHandler_korvane.h"

// Keeps secrets in memory; "no service" refuses every job as a desktop without one does.
class TFakeSecretStore : public ISecretStore {
public:
  explicit TFakeSecretStore(bool serviceAnswers = true) : ServiceAnswers(serviceAnswers) {}
  // The answer is what the service held when asked; the events the wait for it serves run
  // before it arrives.
  std::optional<std::string> Read(const std::string& key) override {
    auto found = Secrets.find(key);
    std::optional<std::string> answer;
    if (ServiceAnswers && found != Secrets.end()) answer = found->second;
    const std::function<void()> meanwhile = std::move(WhileReading);
    WhileReading = nullptr;
    if (meanwhile) meanwhile();
    return answer;
  }
  bool Write(const std::string& key, const std::string& secret) override {
    if (!ServiceAnswers) return false;
    Secrets[key] = secret;
    return true;
  }
  bool Delete(const std::string& key) override {
    if (!ServiceAnswers) return false;
    Secrets.erase(key);
    return true;
  }

  bool ServiceAnswers;
  std::map<std::string, std::string> Secrets;
  // Served once, while the next read waits for its answer.
  std::function<void()> WhileReading;
};

class SettingsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    TConfigHandler& config = ConfigHandler();
    config.RegisterAllDefaults();
    RegisterSettingPageDefaults(config);
    for (int g = 0; g < config.GroupCount(); ++g) {
      TConfigSettingGroup* group = config.GetGroup(g);
      for (int s = 0; s < group->Count(); ++s) {
        TConfigSetting* setting = group->GetSetting(s);
        Saved[{group->Name, setting->Name}] = setting->Value;
        setting->Value = setting->Default;
      }
    }
    OldUnit = LengthUnit;
    SetLengthUnit(1);
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    auto fake = std::make_unique<TFakeSecretStore>();
    Secrets = fake.get();
    OldStore = SetSecretStore(std::move(fake));
    TKorvaneProxySettings::ClearSessionPassword();
  }

  void TearDown() override {
    TConfigHandler& config = ConfigHandler();
    for (const auto& [where, value] : Saved)
      if (TConfigSetting* setting = config.FindSetting(where.first, where.second, false))
        setting->Value = value;
    config.RegisterColorDefaults();
    SetLengthUnit(OldUnit);
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    TKorvaneProxySettings::ClearSessionPassword();
    SetSecretStore(std::move(OldStore));
  }

  TFakeSecretStore* Secrets = nullptr;

private:
  std::map<std::pair<std::string, std::string>, std::string> Saved;
  int OldUnit = 1;
  std::unique_ptr<ISecretStore> OldStore;
};
