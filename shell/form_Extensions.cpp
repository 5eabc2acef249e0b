/*
 * Lets the user choose which file types the desktop opens with this program. The constructor adds
 * a checkable row for each registry entry of a fitting kind and stores the entry's registry index
 * in the row, through which Reset and Save find it again. All, None and Reset change check marks
 * alone; associations change when Save is clicked, which acts on the rows whose mark differs from
 * the current state. The dialog keeps a reference to the extension handler, so the handler must
 * outlive it.
 */
#include "shell/form_Extensions.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "foundation/StringResources.h"
#include "shell/ExtensionHandler.h"

namespace {

QString Text(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

constexpr int RegistryIndexRole = Qt::UserRole;

}  // namespace

TExtensionSettingForm::TExtensionSettingForm(QWidget* parent, TExtensionHandler& extensions,
                                             bool administrator)
    : QDialog(parent), Extensions(extensions), Administrator(administrator) {
  // The minimum height is larger than the height asked for here, so the dialog opens 260 high. The
  // widgets are placed by fixed coordinates, without a layout.
  resize(467, 237);
  setMinimumSize(460, 260);
  setWindowTitle(Text("SETTINGS_EXTENSIONS_CAPTION"));
  Label_FileTypes = new QLabel(Text("SETTINGS_EXTENSIONS_FILETYPES") + ":", this);
  Label_FileTypes->setGeometry(8, 7, 441, 18);
  ListView_FileTypes = new QTreeWidget(this);
  ListView_FileTypes->setGeometry(8, 31, 327, 194);
  ListView_FileTypes->setColumnCount(2);
  ListView_FileTypes->setHeaderHidden(true);
  ListView_FileTypes->setRootIsDecorated(false);
  ListView_FileTypes->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView_FileTypes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView_FileTypes->setColumnWidth(0, 90);

  const auto button = [this](const char* key, int y) {
    auto* result = new QPushButton(Text(key), this);
    result->setGeometry(344, y, 107, 25);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // one of them.
    result->setAutoDefault(false);
    return result;
  };
  Button_All = button("SETTINGS_EXTENSIONS_ALL", 31);
  Button_None = button("SETTINGS_EXTENSIONS_NONE", 63);
  Button_Reset = button("SETTINGS_EXTENSIONS_RESET", 95);
  Button_Cancel = button("GENERAL_CANCEL", 144);
  Button_Save = button("GENERAL_SAVE", 176);
  CheckBox_AllUsers = new QCheckBox(Text("SETTINGS_EXTENSIONS_ALLUSERS"), this);
  CheckBox_AllUsers->move(344, 208);
  connect(Button_All, &QPushButton::clicked, this, &TExtensionSettingForm::Button_AllClick);
  connect(Button_None, &QPushButton::clicked, this, &TExtensionSettingForm::Button_NoneClick);
  connect(Button_Reset, &QPushButton::clicked, this, &TExtensionSettingForm::Button_ResetClick);
  connect(Button_Save, &QPushButton::clicked, this, &TExtensionSettingForm::Button_SaveClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);

  for (int32_t i = 0; i < Extensions.GetExtensionCount(); ++i) {
    const TExtension* extension = Extensions.GetExtension(i);
    // Skipped entries get no row, so row numbers and registry indexes drift apart; hence the index
    // stored with the item.
    if (extension->Kind != ExtensionKindOpen && extension->Kind != ExtensionKindBoth) continue;
    auto* item = new QTreeWidgetItem(ListView_FileTypes);
    item->setText(0, QString::fromStdString(extension->Extension));
    item->setText(1, QString::fromStdString(
                         StringResources().GetString(extension->DescriptionKey)));
    item->setData(0, RegistryIndexRole, i);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, IsAssociated(i) ? Qt::Checked : Qt::Unchecked);
  }
  CheckBox_AllUsers->setEnabled(Administrator);
}

// Asks for both scopes, so a type counts as associated as soon as one of them has it.
bool TExtensionSettingForm::IsAssociated(int32_t registryIndex) const {
  const TExtension* extension = Extensions.GetExtension(registryIndex);
  return extension->IsAssociated(false) || extension->IsAssociated(true);
}

void TExtensionSettingForm::SetAllChecked(bool checked) {
  for (int i = 0; i < ListView_FileTypes->topLevelItemCount(); ++i)
    ListView_FileTypes->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TExtensionSettingForm::Button_AllClick() { SetAllChecked(true); }

void TExtensionSettingForm::Button_NoneClick() { SetAllChecked(false); }

void TExtensionSettingForm::Button_ResetClick() {
  for (int i = 0; i < ListView_FileTypes->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = ListView_FileTypes->topLevelItem(i);
    item->setCheckState(0, IsAssociated(item->data(0, RegistryIndexRole).toInt()) ? Qt::Checked
                                                                                   : Qt::Unchecked);
  }
}

void TExtensionSettingForm::Button_SaveClick() {
  // The administrator flag is tested again here, so the system-wide scope does not depend on the
  // check box being disabled.
  const bool allUsers = CheckBox_AllUsers->isChecked() && Administrator;
  for (int i = 0; i < ListView_FileTypes->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = ListView_FileTypes->topLevelItem(i);
    const int32_t index = item->data(0, RegistryIndexRole).toInt();
    const bool checked = item->checkState(0) == Qt::Checked;
    if (checked == IsAssociated(index)) continue;
    if (checked)
      Extensions.GetExtension(index)->Associate(allUsers);
    else
      Extensions.GetExtension(index)->RemoveAssociation(allUsers);
  }
  accept();
}

// Column 1 takes what column 0 leaves, less 22 pixels: a viewport 325 wide gives 325 - 90 - 22 =
// 213. Qt holds back the resize event of a hidden widget until it is shown, so the list exists by
// the first call.
void TExtensionSettingForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ListView_FileTypes->setColumnWidth(1, ListView_FileTypes->viewport()->width() -
                                            ListView_FileTypes->columnWidth(0) - 22);
}
