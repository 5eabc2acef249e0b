// The cloud asset explorer: a tree of the member's assets with their source files over the
// cloud client, which runs every platform call while the dialog shows its progress.
#include "network/ui/Form_ZephraExplorer.h"

#include "foundation/NumberText.h"
#include "foundation/ProgramResources.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "network/ui/Form_ZephraCreateAsset.h"
#include "shell/MessageDialogs.h"
#include "shell/PlainText.h"
#include "shell/form_Progress.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTreeView>

#include <charconv>

namespace {

// Shows the cloud assets as a two-level tree and turns clicks on it into client calls that create,
// edit, delete, download or upload. Asset and source rows hold plain pointers to the client's
// records, so the tree is rebuilt after a successful change and patched by the change callback in
// between. Asset and file requests run inside a TBusy scope, which blocks the click handlers and
// shows progress while events still run. Stream and FileName carry the file between the dialog and
// its caller. The client has to be set before the first show, since that is where the login
// starts.
constexpr int RecordRole = Qt::UserRole + 1;
// By column: asset name, source file name, size, add icon, delete icon. The width of column 1 is
// replaced in resizeEvent, so its 200 is just a starting value.
constexpr int ColumnWidths[5] = {150, 200, 150, 35, 35};
const char* const DefaultDescription = "Created by Korvane";

std::string Translate(const char* key) { return StringResources().GetString(key); }
QString QText(const std::string& text) { return QString::fromStdString(text); }

// Decodes an embedded PNG from memory. If the bytes cannot be decoded the pixmap stays null, and
// the icon or logo is simply blank.
QPixmap ResourcePixmap(const char* name) {
  const std::string_view content = ProgramResourceList().GetContent(name, "PNG");
  QPixmap pixmap;
  pixmap.loadFromData(reinterpret_cast<const uchar*>(content.data()),
                      static_cast<uint>(content.size()), "PNG");
  return pixmap;
}

// The comparison is case-sensitive: "part.stl" ends with ".stl", "PART.STL" does not. The size
// test comes first because the subtraction would wrap around for a text shorter than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One runner shared by all explorer forms, kept in a function-local static so that it exists
// before its first use. While it is empty, RunCreateAssetDialog runs the dialog itself.
TFormZephraExplorer::TCreateAssetRunner& CreateAssetRunner() {
  static TFormZephraExplorer::TCreateAssetRunner runner;
  return runner;
}

// The tags as the platform should keep them: always with "Korvane".
std::string WithKorvaneTag(const std::string& tags) {
  // A plain, case-sensitive substring search: "art" becomes "art Korvane", while "art Korvane"
  // stays as it is. CreateNewAsset applies this; EditSelectedAsset just fills in an empty field.
  return tags.find("Korvane") == std::string::npos ? tags + " Korvane" : tags;
}

}  // namespace

// Stores a factory and builds no form yet; each call of the hook makes a new explorer that the
// caller owns.
void RegisterCloudExplorer() {
  DefaultToolHooks().CreateCloudExplorer = [] { return std::make_unique<TFormZephraExplorer>(); };
}

// Rounds down to whole kilobytes but shows at least 1: "3000" gives "2 kb" and "1000" gives "1
// kb". The whole text must be a number that fits 64 bits; otherwise, as with "12a" or an empty
// text, it counts as 0 bytes and also shows "1 kb".
std::string ZephraSizeText(const std::string& fileSize) {
  int64_t bytes = 0;
  const char* end = fileSize.data() + fileSize.size();
  const auto read = std::from_chars(fileSize.data(), end, bytes);
  if (read.ec != std::errc() || read.ptr != end) bytes = 0;
  const int64_t kilobytes = bytes / 1024;
  return kilobytes <= 0 ? "1 kb" : std::to_string(kilobytes) + " kb";
}

// A cancellable call (a download) keeps Cancel at hand and lets the events through at every
// turn of the transfer, also while no byte comes: Cancel, the dialog's close and a termination
// signal (which closes the modal dialogs) end it there.
class TFormZephraExplorer::TBusy {
public:
  explicit TBusy(TFormZephraExplorer& form, bool cancellable = false)
      : Form(form), Cancellable(cancellable) {
    // Busy has to be set before ShowProgress, which processes events: a click delivered there
    // would otherwise start a second request inside this one.
    Form.Busy = true;
    Form.CancelRequested = false;
    // Remembered before the button is disabled, so that the destructor can put back the state from
    // before the call.
    WasOK = Form.Button_OK->isEnabled();
    Form.VirtualTree->setEnabled(false);
    Form.Button_OK->setEnabled(false);
    Form.Button_Cancel->setEnabled(Cancellable);
    Form.ShowProgress();
    if (Cancellable && Form.Client != nullptr)
      Form.Client->SetTransferPoll([&form = Form] {
        QApplication::processEvents();
        return !form.CancelRequested;
      });
  }
  // Also runs when the client call throws, so the dialog is usable again by the time a handler's
  // catch block shows the message. CancelRequested is left as it is, because the download code
  // reads it after the scope has ended.
  ~TBusy() {
    if (Cancellable && Form.Client != nullptr) Form.Client->SetTransferPoll(nullptr);
    Form.EndProgress();
    Form.VirtualTree->setEnabled(true);
    // This brings back the old state, so code that wants OK enabled by the result of a call must
    // do so after the scope, as CreateNewAsset does.
    Form.Button_OK->setEnabled(WasOK);
    Form.Button_Cancel->setEnabled(true);
    Form.Busy = false;
  }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

private:
  TFormZephraExplorer& Form;
  const bool Cancellable;
  bool WasOK = false;
};

// Replaces the way the create and edit dialogs are run, for every explorer at once. An empty
// runner restores the normal modal run.
void TFormZephraExplorer::SetCreateAssetRunner(TCreateAssetRunner runner) {
  CreateAssetRunner() = std::move(runner);
}

TFormZephraExplorer::TFormZephraExplorer(QWidget* owner) : QDialog(owner) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  resize(926, 569);
  ZephraImage = new QLabel(this);
  ZephraImage->setGeometry(8, 8, 202, 58);
  Label_Status = new QLabel(this);
  // The server's own reasons are shown here as it sent them.
  Label_Status->setTextFormat(Qt::PlainText);
  Label_Status->setGeometry(256, 8, 672, 56);
  QFont statusFont = Label_Status->font();
  statusFont.setPointSize(14);
  statusFont.setBold(true);
  Label_Status->setFont(statusFont);
  Label_Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label_Status->setWordWrap(true);
  // The model belongs to the form and in turn owns the items of its rows, so removing rows deletes
  // their items.
  Model = new QStandardItemModel(0, 5, this);
  VirtualTree = new QTreeView(this);
  VirtualTree->setModel(Model);
  VirtualTree->setHeaderHidden(true);
  VirtualTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  VirtualTree->setSelectionMode(QAbstractItemView::SingleSelection);
  VirtualTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VirtualTree->setUniformRowHeights(true);
  VirtualTree->setIconSize(QSize(16, 16));
  VirtualTree->header()->setStretchLastSection(false);
  for (int column = 0; column < 5; ++column)
    VirtualTree->setColumnWidth(column, ColumnWidths[column]);
  // The presses arrive at the viewport, not at the tree view itself, so the filter has to be
  // installed there for eventFilter to see them.
  VirtualTree->viewport()->installEventFilter(this);
  Button_OK = new QPushButton(this);
  Button_Cancel = new QPushButton(this);
  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);
  connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  // Only the item in column 0 carries the record, so a click on another column is first mapped to
  // that cell of the same row.
  connect(VirtualTree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    ClickRow(Model->itemFromIndex(index.siblingAtColumn(0)));
  });
  // The column comes from the last mouse press recorded by eventFilter, not from the index.
  connect(VirtualTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    DoubleClickRow(Model->itemFromIndex(index.siblingAtColumn(0)), ClickedColumn);
  });
  SetMode(0);
}

// The client is not owned here and must still be alive at this point. Its callback captures this
// form, so it has to be removed before the form is gone.
TFormZephraExplorer::~TFormZephraExplorer() {
  if (Client != nullptr) {
    Client->StopLoginServer();
    Client->SetChangeCallback(nullptr);
  }
}

void TFormZephraExplorer::SetClient(TZephraClient* client) {
  Client = client;
  if (Client != nullptr)
    Client->SetChangeCallback([this](TZephraUpdateAssetType what, TZephraNodeData* record) {
      OnAssetChange(what, record);
    });
}

// Any value other than zemOpenFile gives the save caption. OK starts disabled in both modes, until
// a suitable row is clicked or a new asset has been created for saving.
void TFormZephraExplorer::SetMode(int32_t mode) {
  Mode = static_cast<TZephraExplorerMode>(mode);
  Button_OK->setText(QText(Translate(Mode == TZephraExplorerMode::zemOpenFile
                                         ? "ZEPHRA_BUTTON_OPENFILE"
                                         : "ZEPHRA_BUTTON_SAVEFILE")));
  Button_Cancel->setText(QText(Translate("ZEPHRA_BUTTON_CANCEL")));
  Button_OK->setEnabled(false);
}

// Translates Qt's dialog result into the mrOk and mrCancel codes; closing the window counts as
// mrCancel.
int32_t TFormZephraExplorer::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TFormZephraExplorer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The setup and login run on the first show only; a later show keeps the tree and the status as
  // they were.
  if (WasShown) return;
  ZephraImage->setPixmap(ResourcePixmap("zephra_logo"));
  ClickedColumn = -1;
  Label_Status->clear();
  setWindowTitle(QText(Translate("ZEPHRA_EXPLORER_CAPTION")));
  // Set before the client is used, because OnTransferProgress ignores reports until then.
  WasShown = true;
  if (Client == nullptr) return;
  try {
    // With an access token at hand the tree is filled from the assets the client already holds,
    // without a new load. Otherwise the login starts, and the assets are loaded when ShowState is
    // called with zpAccessToken.
    if (Client->GetState() == TZephraClientState::zpAccessToken)
      RefreshTree();
    else
      Client->StartLogin();
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
    ShowState(TZephraClientState::zpError);
    // The reason stays in the dialog once the message is gone.
    if (Client->GetLoginError().empty()) Label_Status->setText(QText(error.what()));
  }
}

void TFormZephraExplorer::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int w = width();
  const int h = height();
  const int statusHeight = StatusBar->sizeHint().height();
  // Follows the label's left edge at 256: a form 926 wide gives 926 - 254 = 672, the width set in
  // the constructor. The max keeps a very narrow form from asking for a negative size.
  Label_Status->resize(std::max(0, w - 254), 56);
  VirtualTree->setGeometry(0, 72, w, std::max(0, h - 72 - 65));
  Button_OK->setGeometry(w - 262, h - 57, 143, 25);
  Button_Cancel->setGeometry(w - 111, h - 57, 104, 26);
  StatusBar->setGeometry(0, h - statusHeight, w, statusHeight);
  // Column 1 takes the room that the other four leave. They need 150 + 150 + 35 + 35 = 370, so at
  // a width of 926 it gets 526 and 30 pixels remain free at the right.
  VirtualTree->setColumnWidth(1, std::max(20, w - 400));
}

// Notes the column of each press for the double-click handler. The event is passed on to the base
// class, so the tree still handles it for its selection.
bool TFormZephraExplorer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == VirtualTree->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    // The position is relative to the visible part, so the scroll offset is added to get the
    // position across the full row that ColumnAt expects.
    ClickedColumn = ColumnAt(static_cast<int32_t>(press->position().x()) +
                             VirtualTree->horizontalScrollBar()->value());
  }
  return QDialog::eventFilter(watched, event);
}

// Adds up the widths until the sum reaches x; a position on a border belongs to the column at its
// left. With a first column of 150, x = 150 gives 0 and x = 151 gives 1. Beyond the last column
// the result is -1, which matches no column action.
int32_t TFormZephraExplorer::ColumnAt(int32_t x) const {
  int32_t right = 0;
  for (int32_t column = 0; column < 5; ++column) {
    right += VirtualTree->columnWidth(column);
    if (right >= x) return column;
  }
  return -1;
}

void TFormZephraExplorer::SetStatus(const std::string& text) {
  if (text.empty())
    StatusBar->clearMessage();
  else
    StatusBar->showMessage(QText(text));
}

// Returns null both for a missing row and for the "add new asset" row, whose stored pointer is
// null. Callers that must tell the two apart check the row first, as DoubleClickRow does.
TZephraNodeData* TFormZephraExplorer::RecordOf(const QStandardItem* row) {
  if (row == nullptr) return nullptr;
  return reinterpret_cast<TZephraNodeData*>(row->data(RecordRole).value<quintptr>());
}

// Builds one of three kinds of row: a null record gives the "add new asset" row, otherwise the
// record's kind decides between asset and source. A null parent places it at the top level. The
// model takes over the cells, and the column 0 cell is returned so that children can be added
// under it.
QStandardItem* TFormZephraExplorer::AddRow(QStandardItem* parent, TZephraNodeData* record) {
  QList<QStandardItem*> cells;
  for (int column = 0; column < 5; ++column) cells.append(new QStandardItem());
  // The pointer is kept as an integer and gives no ownership. The row must go or be rebuilt before
  // its record is destroyed, as RecordOf casts the number back without a check.
  cells[0]->setData(QVariant::fromValue(reinterpret_cast<quintptr>(record)), RecordRole);
  const bool save = Mode == TZephraExplorerMode::zemSaveFile;
  const QIcon add(ResourcePixmap("button_add"));
  const QIcon remove(ResourcePixmap("button_delete"));
  if (record == nullptr) {
    cells[0]->setText(QText(Translate("ZEPHRA_ADD_NEW_ASSET")));
    cells[3]->setText(" ");
    cells[3]->setIcon(add);
    for (QStandardItem* cell : cells) {
      cell->setBackground(QColor(237, 153, 74));
      cell->setToolTip(QText(Translate("ZEPHRA_HINT_NEW_ASSET")));
    }
  } else if (record->Kind == TZephraNodeKind::Asset) {
    cells[0]->setText(QText(record->Name));
    QFont bold = cells[0]->font();
    bold.setBold(true);
    cells[0]->setFont(bold);
    cells[3]->setText(" ");
    cells[4]->setText(" ");
    if (save) cells[3]->setIcon(add);
    cells[4]->setIcon(remove);
    // The text's "\n" are its line breaks; the names from the platform stay as written.
    std::string lines = Translate("ZEPHRA_HINT_ASSET");
    // Each two-character mark shrinks to one character, so the search goes on right behind it.
    // This is done before FormatText inserts the names, which keeps a backslash and n inside a
    // name untouched.
    for (size_t at = lines.find("\\n"); at != std::string::npos; at = lines.find("\\n", at + 1))
      lines.replace(at, 2, "\n");
    const std::string hint = FormatText(
        lines, {record->ID, record->Name, record->Artist, record->DateCreate, record->DateModify});
    for (int column = 0; column < 5; ++column) {
      cells[column]->setBackground(QColor(246, 191, 105));
      std::string text = hint;
      // The columns with an action get an extra first line above the common hint; adding a file
      // applies to save mode only, like its icon.
      if (column == 3 && save) text = Translate("ZEPHRA_HINT_ASSET_1") + "\n" + hint;
      if (column == 4) text = Translate("ZEPHRA_HINT_ASSET_2") + "\n" + hint;
      cells[column]->setToolTip(PlainToolTip(QText(text)));
    }
  } else {
    cells[1]->setText(QText(record->Name));
    cells[2]->setText(QText(ZephraSizeText(record->FileSize)));
    cells[3]->setText(" ");
    cells[4]->setText(" ");
    cells[4]->setIcon(remove);
    // Only STL files open as parts; the others are shown slanted.
    if (!EndsWith(record->Name, ".stl")) {
      for (QStandardItem* cell : cells) {
        QFont italic = cell->font();
        italic.setItalic(true);
        cell->setFont(italic);
      }
    }
    const std::string hint =
        FormatTranslation("ZEPHRA_HINT_SOURCE", {record->ID, record->Name, record->FileSize});
    for (int column = 0; column < 5; ++column)
      cells[column]->setToolTip(PlainToolTip(
          QText(column == 4 ? Translate("ZEPHRA_HINT_SOURCE_1") + "\n" + hint : hint)));
  }
  // The record points back to its column 0 cell. The model owns that cell, so the pointer is good
  // only while the row stays in the tree.
  if (record != nullptr) record->TreeNode = cells[0];
  if (parent == nullptr)
    Model->appendRow(cells);
  else
    parent->appendRow(cells);
  return cells[0];
}

// Rebuilds everything from the client's list, with the "add new asset" row first. All old items
// are deleted, so callers must not keep a QStandardItem pointer across this call. The selection is
// found again by the asset's id.
void TFormZephraExplorer::RefreshTree() {
  Model->removeRows(0, Model->rowCount());
  AddRow(nullptr, nullptr);
  QStandardItem* selected = nullptr;
  for (int32_t i = 0; Client != nullptr && i < Client->GetAssetCount(); ++i) {
    TZephraNodeData* asset = Client->Asset(i);
    QStandardItem* row = AddRow(nullptr, asset);
    for (const auto& source : asset->Sources) AddRow(row, source.get());
    VirtualTree->expand(row->index());
    if (asset->ID == Client->GetSelectedAsset()) selected = row;
  }
  if (selected != nullptr) SelectRow(selected);
  // Saving needs an asset to put the file in, so an empty list leads straight to the create
  // dialog. This can therefore open a dialog, and must not be called inside a TBusy scope.
  if (Client != nullptr && Client->GetAssetCount() == 0 &&
      Mode == TZephraExplorerMode::zemSaveFile)
    CreateNewAsset();
}

// Looks the record up anew by its id, and returns null once the client no longer lists it. Use
// this instead of a kept pointer after anything that processes events.
TZephraNodeData* TFormZephraExplorer::FindAssetRecord(const std::string& id) const {
  for (int32_t i = 0; Client != nullptr && i < Client->GetAssetCount(); ++i)
    if (Client->Asset(i)->ID == id) return Client->Asset(i);
  return nullptr;
}

// Makes the row current without a click, so ClickRow does not run: the OK button and the client's
// selected asset stay as they are.
void TFormZephraExplorer::SelectRow(QStandardItem* row) {
  const QModelIndex index = row->index();
  VirtualTree->setCurrentIndex(index);
  VirtualTree->scrollTo(index);
}

QStandardItem* TFormZephraExplorer::FocusedRow() const {
  const QModelIndex index = VirtualTree->currentIndex();
  return index.isValid() ? Model->itemFromIndex(index.siblingAtColumn(0)) : nullptr;
}

void TFormZephraExplorer::ShowClientState() {
  if (Client != nullptr) ShowState(Client->GetState());
}

// Puts the state into words and, on zpAccessToken, also loads the assets and fills the tree. It
// processes events at the end, so other handlers may run before it returns.
void TFormZephraExplorer::ShowState(TZephraClientState state) {
  switch (state) {
    case TZephraClientState::zpError: {
      // Why the login failed (a refused address, no browser) says more than the general text.
      const std::string reason = Client != nullptr ? Client->GetLoginError() : std::string();
      Label_Status->setText(QText(reason.empty() ? Translate("ZEPHRA_STATE_ERROR") : reason));
      break;
    }
    case TZephraClientState::zpNotAuthorized:
      Label_Status->setText(QText(Translate("ZEPHRA_STATE_NOT_AUTHENTICATED")));
      break;
    case TZephraClientState::zpAuthorizationPending:
      Label_Status->setText(QText(Translate("ZEPHRA_STATE_AUTHENTICATION_PENDING")));
      break;
    case TZephraClientState::zpAccessToken:
      Label_Status->setText(QText(Translate("ZEPHRA_STATE_ACCESS_TOKEN")));
      // When a call is already running, a second load is skipped: a nested TBusy would clear Busy
      // and close the progress window while the outer call still needs them.
      if (Client != nullptr && !Busy) {
        try {
          {
            // The inner block ends the busy state before RefreshTree, which may open the create
            // dialog and start a TBusy of its own.
            TBusy busy(*this);
            Client->LoadAllAssets(Progress.get());
          }
          RefreshTree();
        } catch (const std::exception& error) {
          ShowMessageDialog(error.what(), mtError, mbOK);
        }
      }
      break;
    default:
      break;
  }
  QApplication::processEvents();
}

// Shows a fixed translated message, whatever text is passed in, and then sets the status line to
// the error state.
void TFormZephraExplorer::ShowError(const std::string&) {
  ShowMessageDialog(Translate("ZEPHRA_ERROR_CREATESERVER"), mtError, mbOK);
  ShowState(TZephraClientState::zpError);
}

// Whole kilobytes, rounded down: 5000 bytes give 4, and a negative count gives 0.
std::string ZephraReceivedText(int64_t bytes) {
  return FormatTranslation("ZEPHRA_DOWNLOAD_RECEIVED",
                           {std::to_string(std::max<int64_t>(bytes, 0) / 1024)});
}

TZephraDownloadProgress ZephraDownloadProgress(int64_t received, int64_t total) {
  // Without a size, or past the size announced, the bar could only stand still or full: the
  // bytes received say how far the download is.
  if (total > 0 && received <= total)
    return {static_cast<int32_t>(std::max<int64_t>(received, 0) * 100 / total), ""};
  return {0, ZephraReceivedText(received)};
}

// Codes 15 and 14 store the download and upload totals; codes 10 and 11 use them to move the bar.
// The totals must therefore be reported before the counts. Reports outside a TBusy scope are
// dropped, as Progress is null there.
void TFormZephraExplorer::OnTransferProgress(int32_t code, int64_t count, int64_t total) {
  if (!WasShown || Progress == nullptr) return;
  if (code == 15) DownloadTotal = total;
  if (code == 14) UploadTotal = total;
  if (code == 10) {
    const TZephraDownloadProgress shown = ZephraDownloadProgress(count, DownloadTotal);
    Progress->SetProgress(shown.Percent, shown.Text);
  }
  // Without a total there is nothing to divide by, so the bar is left alone. 512 of 2048 gives 25,
  // and a count past the total is held at 100.
  if (code == 11 && UploadTotal > 0)
    Progress->SetProgress(static_cast<int32_t>(std::min<int64_t>(count * 100 / UploadTotal, 100)),
                          "");
  QApplication::processEvents();
}

void TFormZephraExplorer::ShowProgress() {
  // The handler goes first, because its callback holds a bare pointer to the progress window.
  // EndProgress keeps the same order.
  Progress.reset();
  ProgressDialog.reset();
  // The sizes are those of this call's exchange: an earlier reply's must not stand for them.
  DownloadTotal = 0;
  UploadTotal = 0;
  ProgressDialog = std::make_unique<TProgressForm>(this);
  ProgressDialog->show();
  Progress = std::make_unique<TProgressHandler>(
      [form = ProgressDialog.get()](int32_t percent, const std::string& text) {
        form->SetProgress(percent, text);
      });
  QApplication::processEvents();
}

void TFormZephraExplorer::EndProgress() {
  Progress.reset();
  ProgressDialog.reset();
}

// Tells the client which asset is selected and decides whether OK applies. Clicking a source
// selects the asset it belongs to. Opening needs a source named ".stl", saving needs an asset row;
// the "add new asset" row disables OK and leaves the client's selection unchanged.
void TFormZephraExplorer::ClickRow(QStandardItem* row) {
  if (Busy || Client == nullptr) return;
  TZephraNodeData* record = RecordOf(row);
  if (record == nullptr) {
    Button_OK->setEnabled(false);
    return;
  }
  const bool asset = record->Kind == TZephraNodeKind::Asset;
  Client->SetSelectedAsset(asset ? record->ID : record->AssetID);
  if (Mode == TZephraExplorerMode::zemOpenFile)
    Button_OK->setEnabled(!asset && EndsWith(record->Name, ".stl"));
  else
    Button_OK->setEnabled(asset);
}

// The column chooses the action: on an asset, 4 deletes, 3 adds the file in save mode, and the
// rest edit. On a source just column 4 does something, and on the "add new asset" row columns 0
// and 3. Exceptions are caught here because Qt does not support letting them leave a slot.
void TFormZephraExplorer::DoubleClickRow(QStandardItem* row, int32_t column) {
  if (Busy || Client == nullptr || row == nullptr) return;
  try {
    TZephraNodeData* record = RecordOf(row);
    if (record == nullptr) {
      if (column == 0 || column == 3) CreateNewAsset();
    } else if (record->Kind == TZephraNodeKind::Asset) {
      if (column == 4) {
        DeleteSelectedAsset();
      } else if (column == 3 && Mode == TZephraExplorerMode::zemSaveFile) {
        if (AddSourceToSelectedAsset()) {
          ShowMessageDialog(Translate("ZEPHRA_ASSET_SOURCE_ADDED"), mtInformation, mbOK);
          accept();
        }
      } else {
        EditSelectedAsset();
      }
    } else if (column == 4) {
      DeleteSelectedSource();
    }
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
  }
}

void TFormZephraExplorer::Button_OKClick() {
  if (Busy) return;
  try {
    if (Mode == TZephraExplorerMode::zemOpenFile) {
      DownloadSelectedSource();
      // A failed download keeps the dialog open with its message in the status bar; a
      // cancelled one has closed it.
      if (!FileName.empty() && !CancelRequested) accept();
    } else if (AddSourceToSelectedAsset()) {
      ShowMessageDialog(Translate("ZEPHRA_ASSET_SOURCE_ADDED"), mtInformation, mbOK);
      accept();
    }
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
  }
}

void TFormZephraExplorer::Button_CancelClick() { reject(); }

// Cancel, Escape and the window's close all come through here. While a call runs, the flag is set
// before the dialog closes, and a cancellable transfer sees it at its next poll.
void TFormZephraExplorer::reject() {
  if (Busy) CancelRequested = true;
  QDialog::reject();
}

// Goes through the assets once, in list order, and moves on to the next number at each match. With
// "New Asset" followed by "New Asset 1" the proposal ends as "New Asset 2".
std::string TFormZephraExplorer::ProposedAssetName() const {
  std::string proposal = "New Asset";
  int32_t n = 0;
  for (int32_t i = 0; Client != nullptr && i < Client->GetAssetCount(); ++i)
    if (Client->Asset(i)->Name == proposal) proposal = "New Asset " + std::to_string(++n);
  return proposal;
}

int TFormZephraExplorer::RunCreateAssetDialog(TFormZephraCreateAsset& dialog) {
  if (CreateAssetRunner()) return CreateAssetRunner()(dialog);
  return dialog.exec();
}

// Asks for the details, creates the asset and selects it in the rebuilt tree. An empty description
// gets the default text, while an empty title ends the method without a request.
void TFormZephraExplorer::CreateNewAsset() {
  SetStatus("Creating Asset");
  TFormZephraCreateAsset dialog(this);
  dialog.Edit_AssetName->setText(QText(ProposedAssetName()));
  dialog.Edit_AssetDescription->setText(DefaultDescription);
  dialog.Edit_AssetTags->setText("Korvane");
  if (RunCreateAssetDialog(dialog) != QDialog::Accepted) return;
  const std::string title = dialog.Edit_AssetName->text().toStdString();
  std::string description = dialog.Edit_AssetDescription->text().toStdString();
  if (description.empty()) description = DefaultDescription;
  const std::string tags = WithKorvaneTag(dialog.Edit_AssetTags->text().toStdString());
  if (title.empty()) return;
  bool created = false;
  {
    TBusy busy(*this);
    created = Client->CreateAsset(title, description, tags);
  }
  if (!created) {
    SetStatus(Translate("ZEPHRA_ASSET_CREATED_ERROR"));
    return;
  }
  const std::string id = Client->GetLastResult()->GetValue("asset_id");
  // Must come before RefreshTree, which looks for the client's selected asset to choose the row.
  Client->SetSelectedAsset(id);
  RefreshTree();
  SetStatus(Translate("ZEPHRA_ASSET_CREATED"));
  for (int row = 0; row < Model->rowCount(); ++row) {
    QStandardItem* item = Model->item(row, 0);
    const TZephraNodeData* record = RecordOf(item);
    if (record != nullptr && record->ID == id) {
      SelectRow(item);
      // The row was selected by code and no click follows, so OK is enabled by hand; in save mode
      // the new asset can then take the file at once.
      if (Mode == TZephraExplorerMode::zemSaveFile) Button_OK->setEnabled(true);
      break;
    }
  }
}

// Fetches the asset's keywords first, lets the user edit all three texts, and sends the update in
// a second request. An empty title is refused with a message, and nothing is sent. Each request
// has its own TBusy scope, so the edit dialog runs between them without the progress window.
void TFormZephraExplorer::EditSelectedAsset() {
  TZephraNodeData* asset = RecordOf(FocusedRow());
  int32_t id = 0;
  if (asset == nullptr || asset->Kind != TZephraNodeKind::Asset || !TryStrToInt(asset->ID, id))
    return;
  // Read before the request, which lets the synchronisation's reports in: one may drop the
  // record.
  const std::string name = asset->Name;
  const std::string oldDescription = asset->Description;
  std::string tags = DefaultDescription;
  {
    TBusy busy(*this);
    if (Client->GetAsset(id) && Client->GetLastResult() != nullptr)
      tags = Client->GetLastResult()->GetValue("keywords");
  }
  TFormZephraCreateAsset dialog(this);
  dialog.Edit_AssetName->setText(QText(name));
  dialog.Edit_AssetDescription->setText(QText(oldDescription));
  dialog.Edit_AssetTags->setText(QText(tags));
  if (RunCreateAssetDialog(dialog) != QDialog::Accepted) return;
  const std::string title = dialog.Edit_AssetName->text().toStdString();
  if (title.empty()) {
    ShowMessageDialog(Translate("ZEPHRA_ASSET_NAME_EMPTY"), mtError, mbOK);
    return;
  }
  std::string description = dialog.Edit_AssetDescription->text().toStdString();
  if (description.empty()) description = DefaultDescription;
  std::string newTags = dialog.Edit_AssetTags->text().toStdString();
  if (newTags.empty()) newTags = "Korvane";
  bool updated = false;
  {
    TBusy busy(*this);
    updated = Client->UpdateAsset(id, title, description, newTags, false);
  }
  if (updated) RefreshTree();
}

// Works on the current row and does nothing unless it is an asset with a numeric id. The number is
// taken before the question, so the record is no longer needed once the user has answered.
void TFormZephraExplorer::DeleteSelectedAsset() {
  TZephraNodeData* asset = RecordOf(FocusedRow());
  int32_t id = 0;
  if (asset == nullptr || asset->Kind != TZephraNodeKind::Asset || !TryStrToInt(asset->ID, id))
    return;
  SetStatus("Deleting Asset");
  if (ShowMessageDialog(FormatTranslation("ZEPHRA_ASSET_DELETE_CONFIRM", {asset->Name}),
                        mtConfirmation, mbYes | mbNo) != mrYes) {
    SetStatus("");
    return;
  }
  bool deleted = false;
  {
    TBusy busy(*this);
    deleted = Client->DeleteAsset(id);
  }
  if (deleted) RefreshTree();
  SetStatus(Translate(deleted ? "ZEPHRA_ASSET_DELETED" : "ZEPHRA_ASSET_DELETED_ERROR"));
}

void TFormZephraExplorer::DeleteSelectedSource() {
  TZephraNodeData* source = RecordOf(FocusedRow());
  int32_t assetId = 0;
  int32_t fileId = 0;
  // Both numbers are needed, as the client deletes a source by its asset and file id together. If
  // either text is not a number, nothing is asked or sent.
  if (source == nullptr || source->Kind != TZephraNodeKind::Source ||
      !TryStrToInt(source->AssetID, assetId) || !TryStrToInt(source->ID, fileId))
    return;
  SetStatus(Translate("ZEPHRA_SOURCE_DELETE"));
  if (ShowMessageDialog(FormatTranslation("ZEPHRA_SOURCE_DELETE_CONFIRM", {source->Name}),
                        mtConfirmation, mbYes | mbNo) != mrYes) {
    SetStatus("");
    return;
  }
  bool deleted = false;
  {
    TBusy busy(*this);
    deleted = Client->DeleteSources(assetId, fileId);
  }
  if (deleted) RefreshTree();
  SetStatus(Translate(deleted ? "ZEPHRA_SOURCE_DELETE_OK" : "ZEPHRA_SOURCE_DELETE_ERROR"));
}

// Appends nothing to FileName's meaning until the transfer has succeeded: the source's name is
// stored there only then, and Button_OKClick needs a name before it accepts. The target Stream
// must have been set, or the method returns at once.
void TFormZephraExplorer::DownloadSelectedSource() {
  SetStatus(Translate("ZEPHRA_DOWNLOAD_SOURCE"));
  TZephraNodeData* source = RecordOf(FocusedRow());
  int32_t assetId = 0;
  int32_t fileId = 0;
  if (source == nullptr || source->Kind != TZephraNodeKind::Source || Stream == nullptr ||
      !TryStrToInt(source->ID, fileId))
    return;
  // Unlike a bad file id, an asset id that is not a number does not stop the download; -1 is
  // passed in its place.
  if (!TryStrToInt(source->AssetID, assetId)) assetId = -1;
  // The record may go while the file comes: the transfer lets the synchronisation's reports in.
  const std::string name = source->Name;
  const int64_t start = Stream->GetSize();
  bool done = false;
  {
    TBusy busy(*this, true);
    done = Client->DownloadFile(fileId, assetId, *Stream);
  }
  // Tested before the result, because Cancel may arrive during a transfer that still completes.
  // The stream is then cut back to its size from before the download.
  if (CancelRequested) {
    // Given up: what came is no file of the user's.
    if (done) Stream->SetSize(start);
    SetStatus("");
  } else if (done) {
    FileName = name;
  } else {
    SetStatus(Translate("ZEPHRA_DOWNLOAD_SOURCE_ERROR"));
  }
}

// Replaces sources of the same name, uploads the stream, then attaches the uploaded file to the
// asset. Returns true only when the last step succeeds, which is what lets the callers close the
// dialog.
bool TFormZephraExplorer::AddSourceToSelectedAsset() {
  TZephraNodeData* asset = RecordOf(FocusedRow());
  int32_t assetId = 0;
  if (asset == nullptr || asset->Kind != TZephraNodeKind::Asset || Stream == nullptr ||
      !TryStrToInt(asset->ID, assetId))
    return false;
  SetStatus(Translate("ZEPHRA_ASSET_ADD_SOURCE"));
  // Keeps the part after the last slash, so "models/part.stl" is uploaded as "part.stl"; a name
  // without a slash is used whole.
  const size_t slash = FileName.find_last_of('/');
  const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  // The asset is looked up by its id each round: the question and the requests let the
  // synchronisation's reports in, which may drop it; its sources are those after each deletion.
  const std::string assetKey = asset->ID;
  // Each round removes one source of this name after asking, so two of them mean two questions.
  // Answering no, or a failed deletion, ends the method before anything is uploaded.
  for (;;) {
    asset = FindAssetRecord(assetKey);
    if (asset == nullptr) break;
    const auto same = std::find_if(asset->Sources.begin(), asset->Sources.end(),
                                   [&name](const auto& source) { return source->Name == name; });
    if (same == asset->Sources.end()) break;
    int32_t fileId = 0;
    const bool numbered = TryStrToInt((*same)->ID, fileId);
    if (ShowMessageDialog(Translate("ZEPHRA_CONFIRM_OVERWRITE"), mtConfirmation, mbYes | mbNo) !=
        mrYes)
      return false;
    if (!numbered) return false;
    bool deleted = false;
    {
      TBusy busy(*this);
      deleted = Client->DeleteSources(assetId, fileId);
    }
    // The old rows still point at records from before the deletion, so the tree is rebuilt before
    // the next question processes events.
    RefreshTree();
    if (!deleted) {
      SetStatus(Translate("ZEPHRA_SOURCE_DELETE_ERROR"));
      return false;
    }
  }
  bool uploaded = false;
  {
    TBusy busy(*this);
    uploaded = Client->UploadFile(*Stream, name, false);
  }
  const TZephraData* reply = Client->GetLastResult();
  // With no reply to read, the client's result code is put in place of "%d" in the message.
  if (reply == nullptr) {
    std::string text = Translate("ZEPHRA_ERROR_INTERNALE");
    const size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(Client->GetResultCode()));
    ShowMessageDialog(text, mtError, mbOK);
    return false;
  }
  // The upload's reply lists the stored file under "files"; its id is what ties the file to the
  // asset in the next request.
  const TZephraData* file = reply->GetChild("files", 0);
  int32_t fileId = 0;
  if (!uploaded || file == nullptr || !TryStrToInt(file->GetValue("file_id"), fileId)) {
    if (!uploaded) SetStatus(Translate("ZEPHRA_ASSET_ADD_SOURCE_ERROR"));
    return false;
  }
  bool added = false;
  {
    TBusy busy(*this);
    added = Client->AddSources(assetId, fileId);
  }
  if (added) RefreshTree();
  SetStatus(Translate(added ? "ZEPHRA_ASSET_SOURCE_ADDED" : "ZEPHRA_ASSET_ADD_SOURCE_ERROR"));
  return added;
}

// Patches single rows when the client reports a change, without a full rebuild. Rows are matched
// by id, and the "add new asset" row is passed over because its record is null.
void TFormZephraExplorer::OnAssetChange(TZephraUpdateAssetType what, TZephraNodeData* record) {
  const auto topRow = [this](const std::string& id) -> QStandardItem* {
    for (int row = 0; row < Model->rowCount(); ++row) {
      const TZephraNodeData* candidate = RecordOf(Model->item(row, 0));
      if (candidate != nullptr && candidate->ID == id) return Model->item(row, 0);
    }
    return nullptr;
  };
  switch (what) {
    case TZephraUpdateAssetType::zuaAddAsset: {
      QStandardItem* row = AddRow(nullptr, record);
      for (const auto& source : record->Sources) AddRow(row, source.get());
      VirtualTree->expand(row->index());
      break;
    }
    case TZephraUpdateAssetType::zuaDeleteAsset:
      if (QStandardItem* row = topRow(record->ID)) Model->removeRow(row->row());
      break;
    case TZephraUpdateAssetType::zuaAddSource:
      for (int row = 0; row < Model->rowCount(); ++row) {
        const TZephraNodeData* asset = RecordOf(Model->item(row, 0));
        if (asset != nullptr && asset->ID == record->AssetID) AddRow(Model->item(row, 0), record);
      }
      break;
    case TZephraUpdateAssetType::zuaDeleteSource:
      if (QStandardItem* row = topRow(record->AssetID)) {
        for (int child = 0; child < row->rowCount(); ++child) {
          const TZephraNodeData* source = RecordOf(row->child(child, 0));
          if (source != nullptr && source->ID == record->ID) {
            row->setText(row->text() + "[del]");
            row->removeRow(child);
            // Removing the child shifts the indexes behind it, so the loop stops here.
            break;
          }
        }
      }
      break;
    case TZephraUpdateAssetType::zuaDeleteAssetDone:
      // One row left means just the "add new asset" row. In save mode the refresh then opens the
      // create dialog, provided the client has no assets either.
      if (Model->rowCount() == 1 && Mode == TZephraExplorerMode::zemSaveFile) RefreshTree();
      break;
    default:
      break;
  }
}
