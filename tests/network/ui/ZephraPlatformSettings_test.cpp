// Where the parts workspace's cloud client finds the platform: the "zephra" group of the
// settings file.
#include "foundation/Config.h"
#include "network/ZephraClient.h"
#include "shell/ConfigLoader_Registry.h"
#include "tests/common/ProcessSettings.h"
#include "tests/network/ZephraClientFixture.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using ZephraPlatformSettings = ZephraClientFixture;

TEST_F(ZephraPlatformSettings, TheSettingsFilePointsTheClientAtThePlatform) {
  TConfigHandler& config = ConfigHandler();
  RegisterModuleDefaults_Default(config);
  EXPECT_EQ(config.GetString("zephra", "apibase"), "");
  EXPECT_EQ(config.GetString("zephra", "clientid"), "");
  const TScopedSetting keepBase("zephra", "apibase", "");
  const TScopedSetting keepId("zephra", "clientid", "");

  const std::string clientId = "fedcba9876543210FEDCBA9876543210";
  const std::string folder = Scratch.File("korvane");
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/registry.txt")
      << "[Software\\Korvane7\\zephra]\napibase=" << Platform.ApiBase() << "/\nclientid=" << clientId
      << "\n";
  config.SetLoader(std::make_unique<TConfigLoader_Registry>(folder));
  config.LoadGroupByName("zephra");
  config.SetLoader(nullptr);

  // The address loses its closing slash.
  TZephraPlatform settings = ZephraPlatformFromSettings();
  EXPECT_EQ(settings.ApiBase, Platform.ApiBase());
  EXPECT_EQ(settings.ClientId, clientId);
  settings.CAFile = CAFile;
  settings.CacheFileName = CacheFile;
  TZephraClient client(settings, nullptr, nullptr, "t", "c");
  EXPECT_EQ(client.AuthorizationAddress().rfind(Platform.ApiBase() +
                                                    "/api/v1/oauth/authorize?response_type=token"
                                                    "&client_id=" +
                                                    clientId + "&redirect_uri=",
                                                0),
            0u)
      << client.AuthorizationAddress();
  client.OnAccessTokenReceived(TFakeZephraPlatform::Token);
  EXPECT_EQ(client.GetMemberId(), "42");
  EXPECT_EQ(Platform.Targets("/api/v1/"), (std::vector<std::string>{"/api/v1/members"}));
}

}  // namespace
