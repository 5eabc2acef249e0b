// A cloud client against the fake platform, with its state and progress reports kept.
#pragma once

#include "foundation/CrashLogger.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/XmlNode.h"
#include "network/ZephraClient.h"
#include "tests/common/FakeZephraPlatform.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Runs each test against its own fake platform, scratch folder and certificate, and holds one
// client whose two callbacks append to States and Progress. The constructor body saves the
// certificate before a test can build a client, because Settings hands the client that file.
// Members are built in declaration order, and later ones are initialised from earlier ones, so
// moving them breaks construction.
class ZephraClientFixture : public testing::Test {
protected:
  ZephraClientFixture() { Certificate.Save(CAFile); }
  ~ZephraClientFixture() override {
    // The client goes before the queue is drained, so events it left behind are processed here and
    // not in the next test.
    Client.reset();
    ModuleEventHandler().ProcessQueue();
  }

  TZephraPlatform Settings() const {
    TZephraPlatform settings;
    settings.ApiBase = Platform.ApiBase();
    settings.ClientId = "0123456789abcdefABCDEF0123456789";
    settings.CAFile = CAFile;
    settings.LoginPort = LoginPort;
    settings.CacheFileName = CacheFile;
    return settings;
  }

  TZephraClient& MakeClient() {
    // The old client is destroyed before the new one is built. The assignment alone would let both
    // exist for a moment with the same login port and cache file.
    Client.reset();
    Client = std::make_unique<TZephraClient>(
        Settings(),
        [this](uint8_t state, const std::string& text) { States.emplace_back(state, text); },
        [this](uint8_t code, const std::string& text) { Progress.emplace_back(code, text); },
        "Logged in", "You may close the window");
    return *Client;
  }

  // The client as after a login (the token event handled), without a browser.
  TZephraClient& LoggedInClient() {
    TZephraClient& client = MakeClient();
    // Calling the handler directly skips the login server, but the client still asks the platform
    // for the member, so one request is already recorded.
    client.OnAccessTokenReceived(TFakeZephraPlatform::Token);
    return client;
  }

  // A cache file holding the assets (id, name, source ids).
  void WriteCache(const std::vector<std::pair<int, std::vector<int>>>& assets) {
    TXMLFile document(true);
    for (const auto& [id, sources] : assets) {
      TZephraNodeData asset;
      asset.Kind = TZephraNodeKind::Asset;
      asset.ID = std::to_string(id);
      asset.Name = "Asset " + std::to_string(id);
      for (int source : sources) {
        auto record = std::make_unique<TZephraNodeData>();
        record->ID = std::to_string(source);
        // Each source repeats the id of the asset that holds it.
        record->AssetID = asset.ID;
        record->Name = "file" + std::to_string(source) + ".stl";
        asset.Sources.push_back(std::move(record));
      }
      SaveZephraNodeToXML(asset, *document.Root);
    }
    document.SaveToFile(CacheFile, true);
  }

  std::vector<uint8_t> ProgressCodes() const {
    std::vector<uint8_t> codes;
    for (const auto& [code, text] : Progress) codes.push_back(code);
    return codes;
  }

  TScratchFolder Scratch;
  const std::string CAFile = Scratch.File("ca.pem");
  const std::string CacheFile = Scratch.File("zephra_cache.xml");
  const int32_t LoginPort = UnusedLoopbackPort();
  TTestCertificate Certificate;
  // Built from Certificate, which must therefore stay declared above.
  TFakeZephraPlatform Platform{Certificate};
  std::vector<std::pair<uint8_t, std::string>> States;
  std::vector<std::pair<uint8_t, std::string>> Progress;
  std::unique_ptr<TZephraClient> Client;
};
