// The mesh loader's side frame.
#include "workspace/Frame_Module_MeshLoader.h"

#include "foundation/Config.h"
#include "foundation/ProgramResources.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "meshformats/FileImportList.h"
#include "shell/ExtensionHandler.h"
#include "shell/LocalizedDialogs.h"
#include "workspace/MeshLoader_ShellListView.h"
#include "workspace/Module_MeshLoader.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <filesystem>

namespace {

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// The program's picture of that name; without one, the style's folder or file picture.
QIcon ResourceIcon(const char* name, QStyle::StandardPixmap fallback) {
  // Two kinds of failure end at the style's icon: an exception from the lookup is swallowed, and
  // bytes that QPixmap cannot decode skip the return.
  try {
    const std::string_view bytes = ProgramResourceList().GetContent(name, "PNG");
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<uint>(bytes.size())))
      return QIcon(pixmap);
  } catch (const std::exception&) {
  }
  return QApplication::style()->standardIcon(fallback);
}

}  // namespace

TMeshLoaderFrame::TMeshLoaderFrame(QWidget* owner, TKorvaneModule_MeshLoader* module)
    : QWidget(owner), Module(module) {
  // The base size of the layout; the offsets in Arrange are measured against 271 by 347. Qt holds
  // back the resize event of a widget that is not yet shown, so Arrange does not run here, before
  // the children exist.
  resize(271, 347);
  ShellComboBox = new TShellComboBox(this);
  Button_ShowDialog = new QPushButton("...", this);
  SpeedButton_Up = new QToolButton(this);
  SpeedButton_Up->setArrowType(Qt::UpArrow);
  ShellListView = new TMeshLoaderShellListView(this);
  CheckBox_ShowAll = new QCheckBox(this);
  Button_OpenFile = new QPushButton(this);
  // Stays disabled until ShellListViewSelectItem sees a file selected.
  Button_OpenFile->setEnabled(false);
  Button_Cancel = new QPushButton(this);
  ShellListView->installEventFilter(this);

  const QIcon folderIcon = ResourceIcon("bttree_folder_closed", QStyle::SP_DirIcon);
  const QIcon fileIcon = ResourceIcon("bttree_korvane", QStyle::SP_FileIcon);
  ShellListView->FolderIcon = folderIcon;
  ShellListView->FileIcon = fileIcon;

  // Must come before ApplyFilter, which reads the check box to choose the masks.
  CheckBox_ShowAll->setChecked(
      ConfigHandler().GetBoolDefault("meshloader", "showallfilesinmeshloader", false));
  ApplyFilter();
  Translate();

  connect(CheckBox_ShowAll, &QCheckBox::clicked, this, [this] { CheckBox_ShowAllClick(); });
  // The signal also comes when the selection is cleared. That case is ignored here, and
  // Button_OpenFileClick tests for an empty selection itself.
  connect(ShellListView, &QTreeWidget::itemSelectionChanged, this, [this] {
    const QList<QTreeWidgetItem*> selected = ShellListView->selectedItems();
    if (!selected.isEmpty()) ShellListViewSelectItem(selected.front());
  });
  connect(ShellListView, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem*, int) { Button_OpenFileClick(); });
  connect(Button_OpenFile, &QPushButton::clicked, this, [this] { Button_OpenFileClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  connect(SpeedButton_Up, &QToolButton::clicked, this, [this] { Button_UpClick(); });
  connect(Button_ShowDialog, &QPushButton::clicked, this, [this] { Button_ShowDialogClick(); });
  // textChanged fires for each typed character and also when the program sets the text, which is
  // why ListFolder raises Updating around SetPath.
  connect(ShellComboBox, &QLineEdit::textChanged, this, [this] { ShellComboBoxChange(); });
  Arrange();
}

void TMeshLoaderFrame::Translate() {
  ShellListView->setHeaderLabels({Tr("MESHLOADER_FILENAME"), Tr("MESHLOADER_FILESIZE")});
  CheckBox_ShowAll->setText(Tr("MESHLOADER_SHOWALLFILES"));
  Button_OpenFile->setText(Tr("MESHLOADER_OPENFILE"));
  Button_Cancel->setText(Tr("GENERAL_CANCEL"));
}

void TMeshLoaderFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

// Places the children by hand, anchored to the right and bottom edges by their distance from the
// base size. At 371 by 447 the dialog button sits at x 316, leaving the combo box 312 wide; the
// list ends at y 394, just above the check box at 397, and the lower buttons move to y 420.
void TMeshLoaderFrame::Arrange() {
  const int w = width();
  const int h = height();
  Button_ShowDialog->setGeometry(w - 271 + 216, 1, 24, 21);
  SpeedButton_Up->setGeometry(w - 271 + 242, 1, 25, 21);
  ShellComboBox->setGeometry(0, 0, Button_ShowDialog->x() - 4, 22);
  ShellListView->setGeometry(0, 28, w - 2, h - 81);
  CheckBox_ShowAll->setGeometry(16, h - 347 + 297, 240, 17);
  Button_OpenFile->setGeometry(0, h - 347 + 320, 153, 25);
  // Only the width follows the frame: 109 at the base width, 209 at 371, so the right edge stays 2
  // pixels inside the frame.
  Button_Cancel->setGeometry(160, h - 347 + 320, w - 271 + 109, 25);
}

// Return and Enter in the list act like the open button. Returning true consumes the key, so the
// tree does not handle it as well.
bool TMeshLoaderFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ShellListView && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Button_OpenFileClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Rebuilds the masks from the check box without listing anything; a caller with a folder already
// on show must call Refresh afterwards. When all files are shown, KnownExtensions stays empty.
void TMeshLoaderFrame::ApplyFilter() {
  ShellListView->FileMasks.clear();
  ShellListView->KnownExtensions.clear();
  if (CheckBox_ShowAll->isChecked()) {
    ShellListView->FileMasks.push_back("*");
    return;
  }
  const TExtensionHandler& extensions = ExtensionHandler();
  for (int32_t i = 0; i < extensions.GetExtensionCount(); ++i) {
    const TExtension* extension = extensions.GetExtension(i);
    if (!extension->IsInGroup("allknown")) continue;
    if (extension->Kind != ExtensionKindOpen && extension->Kind != ExtensionKindBoth) continue;
    // An extension without its own pattern gets a plain one: "stl" gives the mask "*.stl".
    // KnownExtensions receives ".stl" in either case.
    ShellListView->FileMasks.push_back(extension->FilterPattern.empty()
                                           ? "*." + extension->Extension
                                           : extension->FilterPattern);
    ShellListView->KnownExtensions.push_back("." + extension->Extension);
  }
}

void TMeshLoaderFrame::CheckBox_ShowAllClick() {
  ConfigHandler().SetBool("meshloader", "showallfilesinmeshloader", CheckBox_ShowAll->isChecked(),
                          false);
  ApplyFilter();
  ShellListView->Refresh();
}

void TMeshLoaderFrame::ListFolder(const std::string& folder) {
  // SetPath changes the text and so triggers ShellComboBoxChange; the flag stops that handler from
  // setting the root a second time.
  Updating = true;
  ShellComboBox->SetPath(folder);
  Updating = false;
  ShellListView->SetRoot(folder);
}

void TMeshLoaderFrame::ShellListViewSelectItem(QTreeWidgetItem* item) {
  if (item == nullptr || !item->isSelected()) return;
  Button_OpenFile->setEnabled(!ShellListView->IsFolder(item));
  // Runs for folders too, so LoadPreview also receives paths that are not files.
  if (Module != nullptr) Module->LoadPreview(ShellListView->GetFullPath(item));
}

// Shared by the button, a double click and the Return key. It works on the first selected item: a
// folder is entered, a file is handed over for import.
void TMeshLoaderFrame::Button_OpenFileClick() {
  const QList<QTreeWidgetItem*> selected = ShellListView->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.front();
  const std::string path = ShellListView->GetFullPath(item);
  if (ShellListView->IsFolder(item)) {
    ListFolder(path);
    return;
  }
  auto files = std::make_unique<TFileImportList>();
  files->Add(path);
  // After this move files is null; only payload may be used.
  std::unique_ptr<TObject> payload = std::move(files);
  // The switch to the default module is queued ahead of the files meant for it.
  ModuleEventHandler().QueueStringValue("activatemodule", "default");
  ModuleEventHandler().QueueNotifyOwned("addfiles", payload);
}

void TMeshLoaderFrame::Button_CancelClick() {
  ModuleEventHandler().CallStringValue("activatemodule", "default");
}

void TMeshLoaderFrame::Button_UpClick() {
  try {
    // Trailing slashes are dropped first, otherwise "/home/user/" would only lead to itself. It
    // becomes "/home/user" and then "/home/"; "/home" leads to "/". An empty path also goes to the
    // root, and a name without any slash is listed as it is.
    std::string path = ShellComboBox->GetPath();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") {
      ListFolder("/");
      return;
    }
    const size_t delimiter = path.rfind('/');
    // "Up" stops at the root: there are no drives above it.
    ListFolder(delimiter == std::string::npos ? path : path.substr(0, delimiter + 1));
  } catch (const std::exception&) {
  }
}

void TMeshLoaderFrame::ShellComboBoxChange() {
  if (Updating) return;
  try {
    // With the error code, is_directory reports a missing path as false instead of throwing.
    // Half-typed paths therefore leave the list on its last folder.
    std::error_code error;
    const std::string path = ShellComboBox->GetPath();
    if (std::filesystem::is_directory(path, error)) ShellListView->SetRoot(path);
  } catch (const std::exception&) {
  }
}

void TMeshLoaderFrame::Button_ShowDialogClick() {
  TLocalizedOpenDialog dialog(this);
  dialog.SetDefaultExt("stl");
  std::string filter;
  std::string list;
  ExtensionHandler().GetGroupFilter("allknown", ExtensionMaskOpenable, filter);
  ExtensionHandler().GetGroupFilterList("allknown", ExtensionMaskOpenable, list);
  dialog.SetFilter(filter + "|" + list);
  dialog.setWindowTitle(Tr("DEFAULT_OPENFILEDIALOG_TITLE"));
  dialog.setDirectory(QString::fromStdString(ShellComboBox->GetPath()));
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string fileName = dialog.GetFileName();
  // The folder must be listed before the search below, which looks through the items of the new
  // listing.
  ListFolder(std::filesystem::path(fileName).parent_path().string());
  // The chosen file is only selected, which enables the open button and loads the preview;
  // importing it takes a further step. The paths must match exactly, and a file the masks keep out
  // of the list leaves nothing selected.
  for (int i = 0; i < ShellListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = ShellListView->topLevelItem(i);
    if (ShellListView->GetFullPath(item) == fileName) {
      ShellListView->setCurrentItem(item);
      item->setSelected(true);
      break;
    }
  }
}

void TMeshLoaderFrame::OnActivation() {
  // Without this, clicking the file selected last time would not change the selection, so no
  // signal would come and no preview would load.
  ShellListView->clearSelection();
  // The first activation starts in the home folder.
  if (ShellListView->GetRoot().empty()) ListFolder(QDir::homePath().toStdString());
}
