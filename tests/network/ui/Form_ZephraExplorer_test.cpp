// The cloud explorer and the create-asset dialog on Qt's offscreen platform, over a cloud
// client that talks to the fake HTTPS platform.
#include "network/ui/Form_ZephraExplorer.h"

#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "network/ui/Form_ZephraCreateAsset.h"
#include "shell/MessageDialogs.h"
#include "shell/form_Progress.h"
#include "tests/network/ZephraClientFixture.h"
#include "tests/shell/ScreenTexts.h"
#include "tests/shell/WidgetApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace {

class ZephraExplorer : public ZephraClientFixture {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Messages.push_back(text);
      ServeMeanwhile();
      return Answer;
    });
    TFormZephraExplorer::SetCreateAssetRunner([this](TFormZephraCreateAsset& dialog) {
      Proposals.push_back({dialog.Edit_AssetName->text().toStdString(),
                           dialog.Edit_AssetDescription->text().toStdString(),
                           dialog.Edit_AssetTags->text().toStdString()});
      if (!NewTitle.empty()) dialog.Edit_AssetName->setText(QString::fromStdString(NewTitle));
      return CreateAnswer;
    });
  }
  void TearDown() override {
    Explorer.reset();
    SetMessageDialogHandler({});
    TFormZephraExplorer::SetCreateAssetRunner({});
  }

  // A logged-in client with its assets loaded and the explorer over it, shown.
  TFormZephraExplorer& Open(TZephraExplorerMode mode) {
    if (Client == nullptr) LoggedInClient();
    if (Client->GetState() == TZephraClientState::zpAccessToken) Client->LoadAllAssets(nullptr);
    Explorer = std::make_unique<TFormZephraExplorer>();
    Explorer->SetClient(Client.get());
    Explorer->SetMode(static_cast<int32_t>(mode));
    Explorer->SetAssetStream(&Stream);
    Explorer->show();
    return *Explorer;
  }

  // A logged-in client whose transfer progress, as the explorer's does, lets the events through
  // that wait meanwhile: a synchronisation report among them is served there.
  void ClientServingEventsMeanwhile() {
    Client = std::make_unique<TZephraClient>(
        Settings(), nullptr,
        [this](uint8_t, const std::string&) {
          if (Explorer != nullptr) ServeMeanwhile();
        },
        "t", "c");
    Client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
  }
  // What waits to be served at a place that lets events through, until it says it was served.
  void ServeMeanwhile() {
    if (Meanwhile && Meanwhile()) Meanwhile = nullptr;
  }
  // The synchronisation's report, as its thread hands it to the client on the main thread.
  void Report(TZephraUpdateAssetType what, TZephraNodeKind kind, const char* id,
              const char* assetId) {
    auto record = std::make_unique<TZephraNodeData>();
    record->Kind = kind;
    record->ID = id;
    record->AssetID = assetId;
    Client->OnAssetChange(what, record);
  }

  // Top-level row i (0 is the placeholder) or its child.
  QStandardItem* Row(int top, int child = -1) {
    QStandardItem* row = Explorer->Model->item(top, 0);
    return child < 0 ? row : row->child(child, 0);
  }
  std::string Cell(int top, int child, int column) {
    const QStandardItemModel* model = Explorer->Model;
    const QModelIndex parent = child < 0 ? QModelIndex() : model->index(top, 0);
    return model->index(child < 0 ? top : child, column, parent).data().toString().toStdString();
  }
  void Focus(QStandardItem* row) {
    Explorer->VirtualTree->setCurrentIndex(row->index());
    Explorer->ClickRow(row);
  }
  std::string StatusText() {
    return Explorer->StatusBar->currentMessage().toStdString();
  }
  static void Shot(QWidget& widget, const char* name) {
    if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
      widget.grab().save(QString(folder) + "/" + name);
  }

  static void ShotOfTheScreen(const char* name) {
    QApplication::processEvents();
    if (QScreen* screen = QGuiApplication::primaryScreen())
      screen->grabWindow(0).save(QString(std::getenv("KORVANE_SCREENSHOTS")) + "/" + name);
  }

  struct TFields {
    std::string Name, Description, Tags;
    bool operator==(const TFields&) const = default;
  };
  std::unique_ptr<TFormZephraExplorer> Explorer;
  TMemoryStream Stream;
  std::vector<std::string> Messages;
  int32_t Answer = mrYes;
  std::vector<TFields> Proposals;
  std::string NewTitle;
  int CreateAnswer = QDialog::Rejected;
  std::function<bool()> Meanwhile;
};

}  // namespace

TEST(ZephraSizeText, WholeKilobytesAndAtLeastOne) {
  struct Case {
    const char* size;
    const char* text;
  };
  const Case cases[] = {{"500", "1 kb"},  {"5000", "4 kb"}, {"", "1 kb"},     {"x", "1 kb"},
                        {"1023", "1 kb"}, {"1024", "1 kb"}, {"2048", "2 kb"}, {"-5000", "1 kb"},
                        {"0", "1 kb"},    {"2047", "1 kb"}, {"3000000000", "2929687 kb"},
                        {"5000000000", "4882812 kb"}};
  for (const Case& c : cases) EXPECT_EQ(ZephraSizeText(c.size), c.text) << c.size;
}

// Downloads past 2 and 4 GiB: the kilobytes received and the share of a size that large are
// counted in full, not through 32 bits.
TEST(ZephraDownloadProgress, CountsPast32BitsKeepTheirKilobytesAndShare) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  constexpr int64_t GiB = int64_t{1} << 30;
  struct Case {
    int64_t received;
    int64_t total;  // 0 or less: no size announced
    int32_t percent;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, "0 kb received"},
      {2047, -1, 0, "1 kb received"},
      {2 * GiB + 1024, 0, 0, "2097153 kb received"},
      {4 * GiB + 5 * 1024, 0, 0, "4194309 kb received"},
      // Past the size announced.
      {4 * GiB, 2 * GiB, 0, "4194304 kb received"},
      {3 * GiB, 6 * GiB, 50, ""},
      {2 * GiB, 4 * GiB, 50, ""},
      {5 * GiB, 5 * GiB, 100, ""},
      {1024, 8 * GiB, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.received) + " of " + std::to_string(c.total));
    if (c.total <= 0 || c.received > c.total)
      EXPECT_EQ(ZephraReceivedText(c.received), c.text);
    const TZephraDownloadProgress shown = ZephraDownloadProgress(c.received, c.total);
    EXPECT_EQ(shown.Percent, c.percent);
    EXPECT_EQ(shown.Text, c.text);
  }
}

TEST_F(ZephraExplorer, TreeRowsTextsAndTheNewAssetProposal) {
  Platform.AddAsset(1, "New Asset", {{10, "part.STL"}, {11, "a.stl"}});
  Platform.AddAsset(2, "New Asset 1", {{12, "b.obj"}});
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
  ASSERT_EQ(explorer.Model->rowCount(), 3);
  EXPECT_EQ(Cell(0, -1, 0), "<add new asset>");
  EXPECT_EQ(TFormZephraExplorer::RecordOf(Row(0)), nullptr);
  EXPECT_EQ(Cell(1, -1, 0), "New Asset");
  EXPECT_TRUE(Row(1)->font().bold());
  EXPECT_EQ(Row(1)->background().color(), QColor(246, 191, 105));
  EXPECT_EQ(Row(0)->background().color(), QColor(237, 153, 74));
  EXPECT_EQ(Cell(1, 0, 1), "part.STL");
  EXPECT_EQ(Cell(1, 0, 2), "1 kb");
  EXPECT_TRUE(explorer.VirtualTree->isExpanded(Row(1)->index()));
  EXPECT_EQ(TFormZephraExplorer::RecordOf(Row(1, 1))->TreeNode, Row(1, 1));
  EXPECT_EQ(explorer.ProposedAssetName(), "New Asset 2");
  explorer.ShowState(TZephraClientState::zpAccessToken);
  EXPECT_EQ(explorer.Label_Status->text().toStdString(), "Signed in. Loading assets...");
  EXPECT_EQ(explorer.Label_Status->text().toStdString().find(TFakeZephraPlatform::Token),
            std::string::npos);
  EXPECT_EQ(explorer.Button_OK->text().toStdString(), "Open");
  for (const std::string& fault : ScreenTextFaults(&explorer)) ADD_FAILURE() << fault;
  Shot(explorer, "zephra_explorer.png");

  // Only an STL source opens; part.STL is slanted and keeps OK disabled.
  EXPECT_TRUE(Row(1, 0)->font().italic());
  EXPECT_FALSE(Row(1, 1)->font().italic());
  Focus(Row(1, 0));
  EXPECT_FALSE(explorer.Button_OK->isEnabled());
  EXPECT_EQ(Client->GetSelectedAsset(), "1");
  Focus(Row(1, 1));
  EXPECT_TRUE(explorer.Button_OK->isEnabled());
  Focus(Row(2));
  EXPECT_FALSE(explorer.Button_OK->isEnabled());
  EXPECT_EQ(Client->GetSelectedAsset(), "2");
  Focus(Row(0));
  EXPECT_FALSE(explorer.Button_OK->isEnabled());
}

// Asset and file names come from the platform as other users typed them: the rows and their
// tool tips show them as written, and so does the status line a reason of the server's.
TEST_F(ZephraExplorer, NamesFromThePlatformShowAsWritten) {
  // A "\n" in a name is no line break.
  const std::string asset =
      "<h1>Your project\\nis damaged</h1><a href=\"https://example.org/repair\">Repair it here</a>";
  const std::string file = "<b>part<i>.stl";
  Platform.AddAsset(1, asset, {{10, file}});
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemSaveFile);
  ASSERT_EQ(explorer.Model->rowCount(), 2);
  EXPECT_EQ(Cell(1, -1, 0), asset);
  EXPECT_EQ(Cell(1, 0, 1), file);
  for (int column = 0; column < 5; ++column) {
    SCOPED_TRACE(column);
    const QModelIndex assetCell = explorer.Model->index(1, column);
    const std::string assetTip =
        screentexts::ToolTipAsShown(assetCell.data(Qt::ToolTipRole).toString()).toStdString();
    EXPECT_NE(assetTip.find("Asset 1: " + asset + "\nArtist: "), std::string::npos) << assetTip;
    const std::string fileTip =
        screentexts::ToolTipAsShown(explorer.Model->index(0, column, explorer.Model->index(1, 0))
                                        .data(Qt::ToolTipRole)
                                        .toString())
            .toStdString();
    EXPECT_NE(fileTip.find("File 10: " + file + " ("), std::string::npos) << fileTip;
  }
  EXPECT_EQ(explorer.Label_Status->textFormat(), Qt::PlainText);
}

TEST_F(ZephraExplorer, TheProposalFollowsTheAssetsOnce) {
  Platform.AddAsset(1, "New Asset 1");
  Platform.AddAsset(2, "New Asset");
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
  EXPECT_EQ(explorer.ProposedAssetName(), "New Asset 1");
}

TEST_F(ZephraExplorer, SaveModeWithoutAssetsCreatesOneAfterTheLogin) {
  MakeClient();
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemSaveFile);
  // Shown before the login: the login starts, and the token brings the assets.
  EXPECT_TRUE(Proposals.empty());
  EXPECT_EQ(Client->GetState(), TZephraClientState::zpAuthorizationPending);
  Client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
  explorer.ShowState(Client->GetState());
  EXPECT_EQ(Proposals, (std::vector<TFields>{{"New Asset", "Created by Korvane", "Korvane"}}));
  EXPECT_EQ(explorer.Model->rowCount(), 1);
  // Accepted, the asset is created and selected, and OK can save into it.
  NewTitle = "Bracket";
  CreateAnswer = QDialog::Accepted;
  explorer.CreateNewAsset();
  ASSERT_EQ(explorer.Model->rowCount(), 2);
  EXPECT_EQ(Cell(1, -1, 0), "Bracket");
  EXPECT_EQ(Platform.GetAssets().at(1000).Tags, "Korvane");
  EXPECT_EQ(explorer.VirtualTree->currentIndex(), Row(1)->index());
  EXPECT_TRUE(explorer.Button_OK->isEnabled());
  EXPECT_EQ(StatusText(), "Asset created.");
  // An empty title creates nothing.
  bool asked = false;
  TFormZephraExplorer::SetCreateAssetRunner([&asked](TFormZephraCreateAsset& dialog) {
    asked = dialog.Edit_AssetName->text() == "New Asset";
    dialog.Edit_AssetName->clear();
    return static_cast<int>(QDialog::Accepted);
  });
  explorer.CreateNewAsset();
  EXPECT_TRUE(asked);
  EXPECT_EQ(Platform.GetAssets().size(), 1u);
}

TEST_F(ZephraExplorer, DoubleClicksByColumnAndMode) {
  Platform.AddAsset(1, "Gear", {{10, "a.stl"}});
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
  // Column 3 of an asset in open mode edits it.
  Focus(Row(1));
  explorer.DoubleClickRow(Row(1), 3);
  EXPECT_EQ(Proposals, (std::vector<TFields>{{"Gear", "about Gear", "Korvane"}}));
  EXPECT_EQ(Platform.Targets("/api/v1/assets/1"), std::vector<std::string>{"/api/v1/assets/1"});
  // The placeholder's columns 0 and 3 create an asset; the others do nothing.
  Proposals.clear();
  explorer.DoubleClickRow(Row(0), 1);
  explorer.DoubleClickRow(Row(0), 4);
  EXPECT_TRUE(Proposals.empty());
  explorer.DoubleClickRow(Row(0), 3);
  explorer.DoubleClickRow(Row(0), 0);
  EXPECT_EQ(Proposals.size(), 2u);
  // Column 4 of a source deletes it after the question; No keeps it.
  Answer = mrNo;
  Focus(Row(1, 0));
  explorer.DoubleClickRow(Row(1, 0), 4);
  EXPECT_EQ(Messages.back(), "Do you really want to delete the file a.stl?");
  EXPECT_EQ(Platform.GetAssets().at(1).Sources.size(), 1u);
  Answer = mrYes;
  explorer.DoubleClickRow(Row(1, 0), 4);
  EXPECT_TRUE(Platform.GetAssets().at(1).Sources.empty());
  EXPECT_EQ(Row(1)->rowCount(), 0);
  EXPECT_EQ(StatusText(), "File deleted.");
  // Column 4 of an asset deletes the asset.
  Focus(Row(1));
  explorer.DoubleClickRow(Row(1), 4);
  EXPECT_TRUE(Platform.GetAssets().empty());
  EXPECT_EQ(explorer.Model->rowCount(), 1);
  EXPECT_EQ(StatusText(), "Asset deleted.");
}

TEST_F(ZephraExplorer, EditingNeedsATitleAndFillsDefaults) {
  Platform.AddAsset(1, "Gear");
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
  Focus(Row(1));
  CreateAnswer = QDialog::Accepted;
  NewTitle = "";
  TFormZephraExplorer::SetCreateAssetRunner([](TFormZephraCreateAsset& dialog) {
    dialog.Edit_AssetName->clear();
    return static_cast<int>(QDialog::Accepted);
  });
  explorer.EditSelectedAsset();
  EXPECT_EQ(Messages, std::vector<std::string>{"Please enter a name for the asset."});
  TFormZephraExplorer::SetCreateAssetRunner([](TFormZephraCreateAsset& dialog) {
    dialog.Edit_AssetName->setText("Wheel");
    dialog.Edit_AssetDescription->clear();
    dialog.Edit_AssetTags->clear();
    return static_cast<int>(QDialog::Accepted);
  });
  explorer.EditSelectedAsset();
  EXPECT_EQ(Platform.Targets("/api/v1/assets/1?").back(),
            "/api/v1/assets/1?title=Wheel&description=Created%20by%20Korvane&tags=Korvane"
            "&publish=false");
  EXPECT_EQ(Cell(1, -1, 0), "Wheel");
}

TEST_F(ZephraExplorer, SaveAndOpenAPartThroughThePlatform) {
  Platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  std::string stl(80, ' ');
  const uint32_t triangles = 2;
  stl.append(reinterpret_cast<const char*>(&triangles), 4);
  stl.append(std::string(2 * 50, '\x01'));
  Stream.WriteString(stl);
  TFormZephraExplorer& save = Open(TZephraExplorerMode::zemSaveFile);
  save.SetFileName("/tmp/exports/part.stl");
  Focus(Row(1));
  EXPECT_TRUE(save.Button_OK->isEnabled());
  // The asset already has part.stl: No keeps it and stores nothing.
  Answer = mrNo;
  save.Button_OKClick();
  EXPECT_EQ(Messages.back(),
            "A file of this name already exists in the asset. Do you want to overwrite it?");
  EXPECT_EQ(save.result(), 0);
  EXPECT_TRUE(Platform.Targets("/api/v1/files/upload").empty());
  Answer = mrYes;
  save.Button_OKClick();
  EXPECT_EQ(save.result(), QDialog::Accepted);
  EXPECT_EQ(Messages.back(), "The file was added to the asset.");
  ASSERT_EQ(Platform.GetAssets().at(1).Sources, std::vector<int>{1000});
  EXPECT_EQ(Platform.GetFiles().at(1000).Bytes, stl);

  Stream.Clear();
  TFormZephraExplorer& open = Open(TZephraExplorerMode::zemOpenFile);
  ASSERT_EQ(Row(1)->rowCount(), 1);
  EXPECT_EQ(Cell(1, 0, 1), "part.stl");
  Focus(Row(1, 0));
  open.Button_OKClick();
  EXPECT_EQ(open.result(), QDialog::Accepted);
  EXPECT_EQ(open.GetAssetName(), "part.stl");
  EXPECT_EQ(Stream.ToString(), stl);
}

TEST_F(ZephraExplorer, AFailedDownloadKeepsTheDialogOpen) {
  Platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  TFormZephraExplorer& open = Open(TZephraExplorerMode::zemOpenFile);
  Platform.SetOverride([](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/api/v1/files/download") return false;
    response.status = 500;
    response.set_content("failure", "text/plain");
    return true;
  });
  Focus(Row(1, 0));
  open.Button_OKClick();
  EXPECT_EQ(open.result(), 0);
  EXPECT_EQ(Stream.GetSize(), 0);
  EXPECT_EQ(StatusText(), "The file could not be downloaded.");
  EXPECT_TRUE(open.isVisible());
}

TEST_F(ZephraExplorer, ABrowserThatCannotStartAndARefusedAddressAreSaidInTheDialog) {
  // The desktop cannot start a browser with an address beyond the system's bound for one
  // argument (128 KiB): the shell's open handler says so as the desktop's does.
  const std::string longBase = Platform.ApiBase() + "/" + std::string(200 * 1024, 'a');
  const std::string noBrowser = "The web browser could not be started for the sign-in.";
  const std::string notHttps =
      "The cloud platform's address must begin with https://. Correct it on the Cloud page of "
      "the settings.";
  const std::string unset =
      "The cloud platform's address (https) and client id are not set. Enter them on the Cloud "
      "page of the settings.";
  struct Case {
    const char* Name;
    const char* Shot;
    std::string ApiBase;
    std::string Said;
    std::vector<std::string> Messages;
    TZephraClientState State;
  };
  const Case cases[] = {
      {"a 200 KB address", "zephra_nobrowser.png", longBase, noBrowser, {}, TZephraClientState::zpError},
      {"an http address", "zephra_nothttps.png", "http://127.0.0.1:1", notHttps, {notHttps},
       TZephraClientState::zpNotAuthorized},
      {"no address", "zephra_unset.png", "", unset, {unset}, TZephraClientState::zpNotAuthorized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<size_t> launches;
    SetShellOpenHandler([&launches](const std::string& file, const std::string&,
                                    const std::string&, bool) {
      launches.push_back(file.size());
      return file.size() < 128 * 1024;
    });
    TZephraPlatform settings = Settings();
    settings.ApiBase = c.ApiBase;
    Client = std::make_unique<TZephraClient>(
        settings,
        [this](uint8_t, const std::string&) {
          if (Explorer != nullptr) Explorer->ShowClientState();
        },
        nullptr, "t", "c");
    Messages.clear();
    TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
    // The login server reports that it listens; the browser is started then.
    if (c.State == TZephraClientState::zpError)
      MainThreadDispatcher().ServeUntil([&launches] { return !launches.empty(); });
    EXPECT_EQ(Client->GetState(), c.State);
    EXPECT_EQ(explorer.Label_Status->text().toStdString(), c.Said);
    EXPECT_EQ(Client->GetLoginError(), c.Said);
    EXPECT_EQ(Messages, c.Messages);
    Shot(explorer, c.Shot);
    Explorer.reset();
    Client.reset();
  }
  SetShellOpenHandler({});
}

TEST_F(ZephraExplorer, ClicksDuringARequestAreIgnored) {
  Platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  TFormZephraExplorer* explorer = nullptr;
  bool reentered = false;
  Client = std::make_unique<TZephraClient>(
      Settings(), nullptr,
      [&](uint8_t code, const std::string& text) {
        if (explorer == nullptr || reentered) return;
        reentered = true;
        explorer->OnTransferProgress(code, std::atoll(text.c_str()), 100);
        // A second click while the download runs.
        explorer->Button_OKClick();
        explorer->DoubleClickRow(Row(1), 4);
      },
      "t", "c");
  Client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
  TFormZephraExplorer& open = Open(TZephraExplorerMode::zemOpenFile);
  Focus(Row(1, 0));
  explorer = &open;
  open.Button_OKClick();
  EXPECT_TRUE(reentered);
  EXPECT_EQ(Platform.Targets("/api/v1/files/download").size(), 1u);
  EXPECT_TRUE(Platform.Targets("/api/v1/assets/1").empty());
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(open.result(), QDialog::Accepted);
}

// A source whose download does not end (its size is not what the platform sends): Cancel stays
// at hand and ends it at once, as does the dialog's close, which a termination signal makes;
// nothing of it is kept, the platform stops sending, and the bar meanwhile shows the bytes
// received instead of a size an earlier reply announced.
TEST_F(ZephraExplorer, ARunningDownloadEndsWithCancelOrTheDialogsClose) {
  Platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  const auto sent = Platform.ServeEndlessDownloads();
  TFormZephraExplorer* explorer = nullptr;
  std::function<void(int32_t received)> meanwhile;
  Client = std::make_unique<TZephraClient>(
      Settings(), nullptr,
      [&](uint8_t code, const std::string& text) {
        if (explorer == nullptr) return;
        // As the workspace hands the reports on.
        const int64_t total = code == 10 || code == 15 ? Client->GetDownloadSize()
                                                       : Client->GetUploadSize();
        explorer->OnTransferProgress(code, std::atoll(text.c_str()), total);
        if (code == 10 && meanwhile) std::exchange(meanwhile, nullptr)(std::atoll(text.c_str()));
      },
      "t", "c");
  Client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
  struct Case {
    const char* Name;
    std::function<void(TFormZephraExplorer&)> End;
    const char* Shot;
  };
  const Case cases[] = {
      {"Cancel", [](TFormZephraExplorer& open) { open.Button_Cancel->click(); },
       "zephra_download_cancel.png"},
      // What a termination signal does to the modal dialogs: the one in front is cancelled.
      {"a termination signal",
       [](TFormZephraExplorer& open) {
         auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
         EXPECT_EQ(modal, &open);
         if (modal != nullptr) modal->reject();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    *sent = 0;
    Stream.Clear();
    TFormZephraExplorer& open = Open(TZephraExplorerMode::zemOpenFile);
    explorer = &open;
    // Modal, as the workspace shows it.
    open.hide();
    open.setModal(true);
    open.show();
    // A reply of announced size comes first: its size is not the download's.
    Focus(Row(1));
    open.EditSelectedAsset();
    Focus(Row(1, 0));
    bool cancelAtHand = false;
    std::string shown;
    std::string expected;
    int bar = -1;
    meanwhile = [&](int32_t received) {
      expected = std::to_string(received / 1024) + " kb received";
      cancelAtHand = open.Button_Cancel->isEnabled();
      const auto* progress = open.findChild<TProgressForm*>();
      ASSERT_NE(progress, nullptr);
      shown = progress->InfoText->text().toStdString();
      bar = progress->ProgressBar->value();
      // The screen as the user sees it: the dialog with Cancel at hand and the progress over it.
      if (std::getenv("KORVANE_SCREENSHOTS") != nullptr && c.Shot != nullptr)
        ShotOfTheScreen(c.Shot);
      c.End(open);
    };
    open.Button_OKClick();
    EXPECT_FALSE(meanwhile);
    EXPECT_TRUE(cancelAtHand);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(bar, 0);
    EXPECT_EQ(open.result(), QDialog::Rejected);
    EXPECT_FALSE(open.isVisible());
    EXPECT_EQ(open.GetAssetName(), "");
    EXPECT_EQ(Stream.GetSize(), 0);
    EXPECT_LT(sent->load(), TFakeZephraPlatform::EndlessMostChunks);
    EXPECT_TRUE(open.Button_Cancel->isEnabled());
    explorer = nullptr;
    Explorer.reset();
  }
}

// A platform that stops sending in the middle of a download: no progress comes, and still the
// dialog's close, coming while nothing moves, ends the download without waiting for the
// platform.
TEST_F(ZephraExplorer, AStalledDownloadEndsWithTheDialogsClose) {
  Platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  // Shared with the platform's thread, which may still wake after the test is done.
  struct TStall {
    std::mutex Lock;
    std::condition_variable Wake;
    bool Released = false;
    bool Over = false;
  };
  const auto stall = std::make_shared<TStall>();
  Platform.SetOverride([stall](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/api/v1/files/download") return false;
    response.status = 200;
    response.set_chunked_content_provider(
        "application/octet-stream", [stall](size_t offset, httplib::DataSink& sink) {
          if (offset == 0) return sink.write("0123456789", 10);
          // Nothing more until the test lets go, or for 20 seconds.
          std::unique_lock held(stall->Lock);
          stall->Wake.wait_for(held, std::chrono::seconds(20), [&] { return stall->Released; });
          stall->Over = true;
          return false;
        });
    return true;
  });
  TFormZephraExplorer* explorer = nullptr;
  bool scheduled = false;
  Client = std::make_unique<TZephraClient>(
      Settings(), nullptr,
      [&](uint8_t code, const std::string& text) {
        if (explorer == nullptr) return;
        explorer->OnTransferProgress(code, std::atoll(text.c_str()), Client->GetDownloadSize());
        // Closed a while after the last byte, while the transfer waits for more.
        if (code == 10 && !scheduled) {
          scheduled = true;
          QTimer::singleShot(300, explorer, [explorer] { explorer->reject(); });
        }
      },
      "t", "c");
  Client->OnAccessTokenReceived(TFakeZephraPlatform::Token);
  TFormZephraExplorer& open = Open(TZephraExplorerMode::zemOpenFile);
  explorer = &open;
  Focus(Row(1, 0));
  open.Button_OKClick();
  bool platformWasDone = false;
  {
    std::lock_guard held(stall->Lock);
    platformWasDone = stall->Over;
    stall->Released = true;
  }
  stall->Wake.notify_all();
  explorer = nullptr;
  EXPECT_TRUE(scheduled);
  EXPECT_FALSE(platformWasDone);
  EXPECT_EQ(open.result(), QDialog::Rejected);
  EXPECT_EQ(Stream.GetSize(), 0);
}

TEST_F(ZephraExplorer, SynchronisationReportsReachTheTree) {
  Platform.AddAsset(1, "Gear", {{10, "a.stl"}});
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
  TZephraNodeData asset;
  asset.Kind = TZephraNodeKind::Asset;
  asset.ID = "5";
  asset.Name = "Late";
  explorer.OnAssetChange(TZephraUpdateAssetType::zuaAddAsset, &asset);
  ASSERT_EQ(explorer.Model->rowCount(), 3);
  EXPECT_EQ(asset.TreeNode, Row(2));
  TZephraNodeData source;
  source.ID = "10";
  source.AssetID = "1";
  explorer.OnAssetChange(TZephraUpdateAssetType::zuaDeleteSource, &source);
  EXPECT_EQ(Cell(1, -1, 0), "Gear[del]");
  EXPECT_EQ(Row(1)->rowCount(), 0);
  source.ID = "11";
  source.Name = "b.stl";
  explorer.OnAssetChange(TZephraUpdateAssetType::zuaAddSource, &source);
  EXPECT_EQ(Cell(1, 0, 1), "b.stl");
  explorer.OnAssetChange(TZephraUpdateAssetType::zuaDeleteAsset, &asset);
  EXPECT_EQ(explorer.Model->rowCount(), 2);
}

// The synchronisation runs beside the explorer; its reports are served wherever the explorer
// lets events through, in the transfer progress of a platform call or in a message box. A report
// that drops the record the user chose leaves the action to go on with what it read before.
TEST_F(ZephraExplorer, ADownloadWhoseSourceTheSynchronisationDropsMeanwhileOpensThePart) {
  Platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  ClientServingEventsMeanwhile();
  TFormZephraExplorer& open = Open(TZephraExplorerMode::zemOpenFile);
  Focus(Row(1, 0));
  Meanwhile = [this] {
    Report(TZephraUpdateAssetType::zuaDeleteSource, TZephraNodeKind::Source, "10", "1");
    return true;
  };
  open.Button_OKClick();
  EXPECT_FALSE(Meanwhile);
  EXPECT_EQ(Row(1)->rowCount(), 0);
  EXPECT_EQ(open.result(), QDialog::Accepted);
  EXPECT_EQ(open.GetAssetName(), "part.stl");
}

TEST_F(ZephraExplorer, AnEditOfAnAssetTheSynchronisationDropsMeanwhileShowsItsFields) {
  Platform.AddAsset(1, "Gear");
  ClientServingEventsMeanwhile();
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
  Focus(Row(1));
  Meanwhile = [this] {
    Report(TZephraUpdateAssetType::zuaDeleteAsset, TZephraNodeKind::Asset, "1", "");
    return true;
  };
  explorer.EditSelectedAsset();
  EXPECT_FALSE(Meanwhile);
  EXPECT_EQ(explorer.Model->rowCount(), 1);
  ASSERT_EQ(Proposals.size(), 1u);
  EXPECT_EQ(Proposals[0].Name, "Gear");
  EXPECT_EQ(Proposals[0].Description, "about Gear");
}

TEST_F(ZephraExplorer, AFileStoredInAnAssetTheSynchronisationDropsMeanwhileIsAddedOnce) {
  Platform.AddAsset(1, "Gear", {{10, "part.stl"}});
  Stream.WriteString("solid part");
  ClientServingEventsMeanwhile();
  TFormZephraExplorer& save = Open(TZephraExplorerMode::zemSaveFile);
  save.SetFileName("/tmp/exports/part.stl");
  Focus(Row(1));
  // Served while the user is asked whether to overwrite the asset's part.stl.
  Meanwhile = [this] {
    Report(TZephraUpdateAssetType::zuaDeleteAsset, TZephraNodeKind::Asset, "1", "");
    return true;
  };
  Answer = mrYes;
  save.Button_OKClick();
  EXPECT_FALSE(Meanwhile);
  EXPECT_EQ(Messages, (std::vector<std::string>{
                          "A file of this name already exists in the asset. Do you want to "
                          "overwrite it?",
                          "The file was added to the asset."}));
  EXPECT_EQ(Platform.Targets("/api/v1/files/upload").size(), 1u);
  EXPECT_EQ(Platform.GetAssets().at(1).Sources, std::vector<int>{1000});
  EXPECT_EQ(save.result(), QDialog::Accepted);
}

// After a deletion the asset's sources are read again; a report served meanwhile still finds
// the rows' records.
TEST_F(ZephraExplorer, ASourceReportServedWhileTheSourcesAreReadAgainFindsTheRows) {
  Platform.AddAsset(1, "Gear", {{10, "a.stl"}, {11, "b.stl"}});
  std::atomic<bool> reading{false};
  Platform.SetOverride([&reading](const httplib::Request& request, httplib::Response&) {
    if (request.method == "GET" && request.path == "/api/v1/assets/1/sources") reading = true;
    return false;
  });
  ClientServingEventsMeanwhile();
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
  Focus(Row(1, 0));
  Meanwhile = [this, &reading] {
    if (!reading) return false;
    Report(TZephraUpdateAssetType::zuaDeleteSource, TZephraNodeKind::Source, "11", "1");
    return true;
  };
  explorer.DeleteSelectedSource();
  EXPECT_FALSE(Meanwhile);
  EXPECT_EQ(StatusText(), "File deleted.");
  ASSERT_EQ(Row(1)->rowCount(), 1);
  EXPECT_EQ(Cell(1, 0, 1), "b.stl");
}

TEST_F(ZephraExplorer, ColumnsUnderTheMouse) {
  TFormZephraExplorer& explorer = Open(TZephraExplorerMode::zemOpenFile);
  explorer.resize(926, 569);
  const int w1 = explorer.VirtualTree->columnWidth(1);
  EXPECT_EQ(w1, 926 - 400);
  EXPECT_EQ(explorer.ColumnAt(0), 0);
  EXPECT_EQ(explorer.ColumnAt(150), 0);
  EXPECT_EQ(explorer.ColumnAt(151), 1);
  EXPECT_EQ(explorer.ColumnAt(150 + w1 + 150 + 35), 3);
  EXPECT_EQ(explorer.ColumnAt(150 + w1 + 150 + 36), 4);
  EXPECT_EQ(explorer.ColumnAt(150 + w1 + 150 + 71), -1);
}

TEST(ZephraCreateAssetDialog, LayoutTextsAndClosing) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  TFormZephraCreateAsset dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Create Asset");
  EXPECT_EQ(dialog.size(), QSize(321, 125));
  EXPECT_EQ(dialog.Edit_AssetName->geometry(), QRect(112, 8, 200, 23));
  EXPECT_EQ(dialog.Edit_AssetTags->geometry(), QRect(112, 56, 200, 23));
  EXPECT_EQ(dialog.Button_OK->geometry(), QRect(160, 88, 75, 25));
  EXPECT_EQ(dialog.Button_Cancel->text().toStdString(), "Cancel");
  EXPECT_TRUE(dialog.Edit_AssetName->text().isEmpty());
  EXPECT_TRUE(ScreenTextFaults(&dialog).empty());
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    dialog.grab().save(QString(folder) + "/zephra_create_asset.png");
  dialog.close();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  dialog.show();
  dialog.Button_OK->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
