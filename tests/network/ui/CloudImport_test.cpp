// Opening a part from the cloud through the whole way: the workspace's import command, the
// explorer dialog shown modally and the cloud client against the fake HTTPS platform.
#include "network/ui/Form_ZephraExplorer.h"

#include "mesh/QGM_Mesh.h"
#include "tests/common/FakeZephraPlatform.h"
#include "tests/workspace/DefaultModuleFixture.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The explorer over the test's client: the workspace's own client knows no test platform.
class TTestExplorer : public TFormZephraExplorer {
public:
  explicit TTestExplorer(TZephraClient& client) : TestClient(client) {}
  void SetClient(TZephraClient*) override { TFormZephraExplorer::SetClient(&TestClient); }

private:
  TZephraClient& TestClient;
};

class CloudImport : public DefaultModule {
protected:
  void SetUp() override {
    DefaultModule::SetUp();
    Certificate.Save(CAFile);
    TZephraPlatform settings;
    settings.ApiBase = Platform.ApiBase();
    settings.ClientId = "0123456789abcdefABCDEF0123456789";
    settings.CAFile = CAFile;
    settings.CacheFileName = Scratch.File("zephra_cache.xml");
    Client = std::make_unique<TZephraClient>(settings, nullptr, nullptr, "t", "c");
    Client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
  }
  void TearDown() override {
    DefaultToolHooks() = {};
    Client.reset();
    ModuleEventHandler().ProcessQueue();
    DefaultModule::TearDown();
  }

  TTestCertificate Certificate;
  TFakeZephraPlatform Platform{Certificate};
  const std::string CAFile = Scratch.File("ca.pem");
  std::unique_ptr<TZephraClient> Client;
};

}  // namespace

// The user opens the source part.stl of an asset: the part is named as the file, without its
// extension, as the same file opened from the disk is; its row shows it as that part's does,
// after the level of detail every part row shows ("(100%) part ").
TEST_F(CloudImport, APartOpenedFromTheCloudIsNamedAsItsFile) {
  WriteBinaryStlBox(Scratch.File("part.stl"), 10);
  std::ifstream box(Scratch.File("part.stl"), std::ios::binary);
  const std::string stl((std::istreambuf_iterator<char>(box)), {});
  Platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  Platform.SetOverride([stl](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/api/v1/files/download") return false;
    response.status = 200;
    response.set_content(stl, "application/octet-stream");
    return true;
  });
  Client->LoadAllAssets(nullptr);
  DefaultToolHooks().CreateCloudExplorer = [this] {
    auto explorer = std::make_unique<TTestExplorer>(*Client);
    // Once the dialog runs: the asset's only source chosen, and Open.
    QTimer::singleShot(0, explorer.get(), [open = explorer.get()] {
      QStandardItem* source = open->Model->item(1, 0)->child(0, 0);
      open->VirtualTree->setCurrentIndex(source->index());
      open->ClickRow(source);
      open->Button_OK->click();
      // A download that failed keeps the dialog open: the test ends, and says so below.
      if (open->isVisible()) open->reject();
    });
    return explorer;
  };
  ASSERT_EQ(Tree().GetMeshCount(), 0);
  Module->ImportFromCloud();
  ASSERT_EQ(Tree().GetMeshCount(), 1);
  EXPECT_EQ(Tree().GetMesh(0)->Name, "part");
  EXPECT_EQ(Tree().GetMesh(0)->GetMesh()->GetFaceCount(), 12);
  EXPECT_EQ(Platform.Targets("/api/v1/files/download").size(), 1u);
  Import({"part.stl"});
  ASSERT_EQ(Tree().GetMeshCount(), 2);
  EXPECT_EQ(Tree().GetMesh(1)->Name, "part");
  const auto rowCaption = [this](int32_t index) {
    const auto* row = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
        static_cast<uintptr_t>(Tree().GetMesh(index)->GetID()));
    return row != nullptr ? row->GetCaption() : std::string();
  };
  EXPECT_EQ(rowCaption(0), "(100%) part ");
  EXPECT_EQ(rowCaption(1), rowCaption(0));
}
