// The modal dialog in which the user browses the member's assets on the cloud platform with
// their source files, opens a source as a part (open mode) or stores the prepared file as a new
// source of an asset (save mode), and creates, edits and deletes assets and sources.
#pragma once

#include "network/ZephraClient.h"
#include "workspace/Module_Default.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QStatusBar;
class QTreeView;
class TFormZephraCreateAsset;
class TProgressForm;
class TProgressHandler;
class TStream;

enum class TZephraExplorerMode : int32_t { zemOpenFile = 0, zemSaveFile = 1 };

// "1 kb" for sizes below 1,024 bytes (also an empty or unreadable size), else whole kilobytes.
std::string ZephraSizeText(const std::string& fileSize);
// What the progress shows of a download whose size is unknown or already passed: the whole
// kilobytes received so far ("12 kb received").
std::string ZephraReceivedText(int64_t bytes);
// What the progress shows of a download: the share of the size announced, or, without a size
// or past it, the bar at 0 and the kilobytes received.
struct TZephraDownloadProgress {
  int32_t Percent = 0;
  std::string Text;
};
TZephraDownloadProgress ZephraDownloadProgress(int64_t received, int64_t total);

class TFormZephraExplorer : public QDialog, public ICloudExplorer {
  Q_OBJECT

public:
  explicit TFormZephraExplorer(QWidget* owner = nullptr);
  ~TFormZephraExplorer() override;

  void SetClient(TZephraClient* client) override;
  void SetMode(int32_t mode) override;
  TZephraExplorerMode GetMode() const { return Mode; }
  void SetAssetStream(TStream* stream) override { Stream = stream; }
  void SetFileName(const std::string& name) override { FileName = name; }
  const std::string& GetFileName() const { return FileName; }
  int32_t ShowModal() override;
  std::string GetAssetName() const override { return FileName; }
  void ShowClientState() override;
  void ShowError(const std::string& text) override;
  void ShowTransfer(int32_t kind, int64_t value, int64_t total) override {
    OnTransferProgress(kind, value, total);
  }

  void ShowState(TZephraClientState state);
  void OnTransferProgress(int32_t code, int64_t count, int64_t total);
  // The client's synchronisation reports.
  void OnAssetChange(TZephraUpdateAssetType what, TZephraNodeData* record);

  void RefreshTree();
  // The name proposed for a new asset: "New Asset", or with a number while the assets have it.
  std::string ProposedAssetName() const;
  // The row's record: nullptr for the placeholder row of a new asset.
  static TZephraNodeData* RecordOf(const QStandardItem* row);
  // The first column whose right edge reaches x, counting the widths from 0; -1 when none.
  int32_t ColumnAt(int32_t x) const;

  // What a click and a double click on a row do; row null: no row.
  void ClickRow(QStandardItem* row);
  void DoubleClickRow(QStandardItem* row, int32_t column);
  void Button_OKClick();
  void Button_CancelClick();
  // Also what the dialog's close, Escape and a termination signal do: a running download is
  // given up.
  void reject() override;

  void CreateNewAsset();
  void EditSelectedAsset();
  void DeleteSelectedAsset();
  void DeleteSelectedSource();
  void DownloadSelectedSource();
  bool AddSourceToSelectedAsset();

  // Shows the create-asset dialog; tests answer it in place of the user.
  using TCreateAssetRunner = std::function<int(TFormZephraCreateAsset& dialog)>;
  static void SetCreateAssetRunner(TCreateAssetRunner runner);

  QLabel* ZephraImage;
  QLabel* Label_Status;
  QTreeView* VirtualTree;
  QStandardItemModel* Model;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
  QStatusBar* StatusBar;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QStandardItem* AddRow(QStandardItem* parent, TZephraNodeData* record);
  QStandardItem* FocusedRow() const;
  // The client's asset with the id; nullptr when it has none.
  TZephraNodeData* FindAssetRecord(const std::string& id) const;
  void SelectRow(QStandardItem* row);
  void SetStatus(const std::string& key);
  // The progress display of one platform call: the dialog takes no input meanwhile, so that a
  // second click cannot start another call while one runs.
  class TBusy;
  void ShowProgress();
  void EndProgress();
  int RunCreateAssetDialog(TFormZephraCreateAsset& dialog);

  TZephraClient* Client = nullptr;
  TZephraExplorerMode Mode = TZephraExplorerMode::zemOpenFile;
  TStream* Stream = nullptr;
  std::string FileName;
  int32_t ClickedColumn = -1;
  int64_t DownloadTotal = 0;
  int64_t UploadTotal = 0;
  std::unique_ptr<TProgressHandler> Progress;
  std::unique_ptr<TProgressForm> ProgressDialog;
  bool WasShown = false;
  bool Busy = false;
  // Set when the dialog is closed while a download runs.
  bool CancelRequested = false;
};

// Makes the explorer the parts workspace's cloud explorer.
void RegisterCloudExplorer();
