// Where the parts workspace's cloud client finds the platform: the "zephra" group of the
// settings file, which the settings dialog's cloud page edits.
#include "foundation/Config.h"
#include "network/ZephraClient.h"
#include "shell/ConfigLoader_Registry.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"
#include "tests/network/ZephraClientFixture.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/SettingGUIHandler.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using ZephraPlatformSettings = ZephraClientFixture;

// How the address a login opens in the browser begins: the platform's authorisation page for
// a token, for this client.
std::string AuthorizationStart(const std::string& apiBase, const std::string& clientId) {
  // Ends at the bare redirect_uri key, because the value after it belongs to the login at hand.
  // Callers therefore compare only the beginning of the address.
  return apiBase + "/api/v1/oauth/authorize?response_type=token&client_id=" + clientId +
         "&redirect_uri=";
}

// Follows the two values from text on disk through the config store and ZephraPlatformFromSettings
// into a client, then proves with a real request that the client talks to that platform.
TEST_F(ZephraPlatformSettings, TheSettingsFilePointsTheClientAtThePlatform) {
  TConfigHandler& config = ConfigHandler();
  RegisterModuleDefaults_Default(config);
  EXPECT_EQ(config.GetString("zephra", "apibase"), "");
  EXPECT_EQ(config.GetString("zephra", "clientid"), "");
  const TScopedSetting keepBase("zephra", "apibase", "");
  const TScopedSetting keepId("zephra", "clientid", "");

  // Upper and lower case digits are mixed, so a step that changed the case of the id would fail
  // the comparison.
  const std::string clientId = "fedcba9876543210FEDCBA9876543210";
  const std::string folder = Scratch.File("korvane");
  std::filesystem::create_directories(folder);
  // The stream is a temporary that closes at the end of this statement, so the text is fully on
  // disk before the loader reads it. The slash after the address is there for the trimming checked
  // below.
  std::ofstream(folder + "/registry.txt")
      << "[Software\\Korvane7\\zephra]\napibase=" << Platform.ApiBase() << "/\nclientid=" << clientId
      << "\n";
  config.SetLoader(std::make_unique<TConfigLoader_Registry>(folder));
  config.LoadGroupByName("zephra");
  // The loader is needed for this one read only. The loaded values stay in the store, which is
  // where ZephraPlatformFromSettings finds them.
  config.SetLoader(nullptr);

  // The address loses its closing slash.
  TZephraPlatform settings = ZephraPlatformFromSettings();
  EXPECT_EQ(settings.ApiBase, Platform.ApiBase());
  EXPECT_EQ(settings.ClientId, clientId);
  settings.CAFile = CAFile;
  settings.CacheFileName = CacheFile;
  TZephraClient client(settings, nullptr, nullptr, "t", "c");
  // rfind with position 0 tries only the start of the string, so 0 means the address begins with
  // the expected text and anything else is a mismatch.
  EXPECT_EQ(
      client.AuthorizationAddress().rfind(AuthorizationStart(Platform.ApiBase(), clientId), 0), 0u)
      << client.AuthorizationAddress();
  // The token is handed over directly, without a browser. The one recorded request under /api/v1/
  // is the member lookup, which yields the id 42.
  client.OnAccessTokenReceived(TFakeZephraPlatform::Token);
  EXPECT_EQ(client.GetMemberId(), "42");
  EXPECT_EQ(Platform.Targets("/api/v1/"), (std::vector<std::string>{"/api/v1/members"}));
}

// The cloud page shows both settings; what it saves is what the next login of a running client
// uses, with no restart.
TEST_F(ZephraPlatformSettings, TheCloudPageSetsThePlatformTheNextLoginUses) {
  // The captions, the placeholder and the error text below are compared in English.
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  TConfigHandler& config = ConfigHandler();
  RegisterModuleDefaults_Default(config);
  const TScopedSetting keepBase("zephra", "apibase", "");
  const TScopedSetting keepId("zephra", "clientid", "");
  std::vector<std::string> opened;
  // Takes the place of opening a browser: the address is recorded and true reports success to the
  // caller.
  SetShellOpenHandler([&opened](const std::string& file, const std::string&, const std::string&,
                                bool) {
    opened.push_back(file);
    return true;
  });

  TGUISettingHandler root;
  ModuleFactoryClass_Default().AddSettingsNodes(root);
  TGUISettingHandlerModule* page = nullptr;
  for (int i = 0; i < root.GetModuleNodeCount(); ++i)
    if (root.GetModuleNode(i)->GetCaption() == "Cloud") page = root.GetModuleNode(i);
  // Both checks must stop the test, since the lines after them use the page and its first two
  // settings.
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->GetSettingCount(), 2);
  TGUISettingHandlerSetting* address = page->GetSetting(0);
  TGUISettingHandlerSetting* id = page->GetSetting(1);
  EXPECT_EQ(address->GetCaption(), "Platform Address (https)");
  EXPECT_EQ(id->GetCaption(), "Client ID");
  for (TGUISettingHandlerSetting* row : {address, id}) {
    EXPECT_EQ(row->GetValueText(), "<not set>");
    EXPECT_EQ(row->GetEditorKind(), TSettingEditorKind::TextField);
  }

  TZephraPlatform settings = ZephraPlatformFromSettings();
  settings.CAFile = CAFile;
  settings.CacheFileName = CacheFile;
  settings.LoginPort = LoginPort;
  TZephraClient client(settings, nullptr, nullptr, "t", "c");
  // The client was built while address and id were still empty. The source lets it fetch the
  // current values when a login starts.
  client.SetPlatformSource(ZephraPlatformFromSettings);
  const std::string unset =
      "The cloud platform's address (https) and client id are not set. Enter them on the Cloud "
      "page of the settings.";
  EXPECT_EQ(RaisedMessageOf<EZephraError>([&] { client.StartLogin(); }), unset);

  const std::string clientId = "fedcba9876543210FEDCBA9876543210";
  // The space in front and the line break behind imitate a careless paste. The field drops both
  // but keeps the slash, which is removed only when the platform settings are read.
  address->TextFieldEditResult(u" " + QString::fromStdString(Platform.ApiBase()).toStdU16String() +
                               u"/\r\n");
  id->TextFieldEditResult(QString::fromStdString(clientId).toStdU16String());
  EXPECT_EQ(address->GetValueText(), Platform.ApiBase() + "/");
  EXPECT_EQ(id->GetValueText(), clientId);
  // Edits wait for the dialog's save.
  EXPECT_EQ(RaisedMessageOf<EZephraError>([&] { client.StartLogin(); }), unset);
  // Moves the edited values from the page into the config store. Until then the client's source
  // still reads the empty ones, hence the second refusal above.
  root.SaveAll();
  EXPECT_EQ(config.GetString("zephra", "apibase"), Platform.ApiBase() + "/");
  EXPECT_EQ(config.GetString("zephra", "clientid"), clientId);

  // This is the same client object that refused twice, so success here shows that no restart is
  // needed.
  client.StartLogin();
  EXPECT_EQ(client.GetState(), TZephraClientState::zpAuthorizationPending);
  EXPECT_EQ(
      client.AuthorizationAddress().rfind(AuthorizationStart(Platform.ApiBase(), clientId), 0), 0u)
      << client.AuthorizationAddress();
  client.StopLoginServer();
  // The handler holds a reference to the local list of opened addresses, so it has to go before
  // that list does.
  SetShellOpenHandler({});
}

}  // namespace
