// The slicer dialog and the boolean dialog of the slice workbench.
#include "slicebench/form_SliceDialogs.h"

#include "foundation/Config.h"
#include "foundation/Statistics.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"
#include "shell/NumberEntry.h"
#include "slicebench/QGS_SliceObject.h"
#include "slices/QGS_SliceFile_Grouped.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

std::string Tr(const char* key) { return StringResources().GetString(key); }
QString QTr(const char* key) { return QString::fromStdString(Tr(key)); }

// Gives three decimals whatever the unit, so 0.15 shows as 0.150.
QString Fixed3(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return QString::fromLatin1(buffer);
}

}  // namespace

// ---- slicer dialog --------------------------------------------------------------------------

TQGSSliceForm::TQGSSliceForm(QWidget* owner, TSliceObject* request)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Request(request) {
  setWindowTitle(QTr("FORM_DEFAULT_SLICEPART_TITLE"));
  const QString unit = QString::fromStdString(GetLengthUnitName());
  const auto label = [this](const QString& text) { return new QLabel(text, this); };
  Label_LayerSize = label(QTr("FORM_DEFAULT_SLICEPART_LAYERSIZE") + ":");
  Edit_Layersize = new QLineEdit(this);
  Label_LayerSize_Units = label(unit);
  Label_Start = label(QTr("FORM_DEFAULT_SLICEPART_START") + ":");
  Edit_Start = new QLineEdit(this);
  Label_Start_Units = label(unit);
  Label_Stop = label(QTr("FORM_DEFAULT_SLICEPART_STOP") + ":");
  Edit_Stop = new QLineEdit(this);
  Label_Stop_Units = label(unit);
  Button_Start = new QPushButton(QTr("GENERAL_START"), this);
  Button_Cancel = new QPushButton(QTr("GENERAL_CANCEL"), this);
  // Return in any field confirms the dialog as Start does.
  Button_Start->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  // The list's type is spelled out because the labels and edits are of different classes, and a
  // plain braced list could not settle on one pointer type.
  for (QWidget* w : std::initializer_list<QWidget*>{Label_LayerSize, Edit_Layersize,
                                                    Label_LayerSize_Units, Label_Start, Edit_Start,
                                                    Label_Start_Units, Label_Stop, Edit_Stop,
                                                    Label_Stop_Units})
    row->addWidget(w);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(Button_Start);
  buttons->addWidget(Button_Cancel);
  layout->addLayout(buttons);
  // An exception must not travel on into Qt's event handling, so it ends here. Button_StartClick
  // calls accept as its last step, so a throw before that cannot have closed the dialog.
  connect(Button_Start, &QPushButton::clicked, this, [this] {
    try {
      Button_StartClick();
    } catch (const std::exception&) {
      // A field that is no number leaves the dialog open.
    }
  });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  resize(458, 71);

  const double factor = LengthUnitFactor.load();
  // The start values go into the request right away, before Start is pressed, and the height range
  // is that of its box. Without a request the fields stay blank.
  if (Request != nullptr) {
    const TOutboxRecord box = Request->GetOutbox();
    // This is the setting that Button_StartClick writes, so the thickness confirmed last comes
    // back as the proposal. It is held in millimetres and divided by the factor just for display.
    Request->LayerThickness = ConfigHandler().GetFloat("module_default", "sliceformlayerthickness");
    Request->StartZ = box.Minimum.z;
    Request->StopZ = box.Maximum.z;
    Edit_Layersize->setText(Fixed3(Request->LayerThickness / factor));
    Edit_Start->setText(Fixed3(Request->StartZ / factor));
    Edit_Stop->setText(Fixed3(Request->StopZ / factor));
  }
}

// Checks the thickness, then the two heights, and stops at the first field that fails, so the user
// deals with one message at a time and neither the request nor the settings change before
// everything has been read. The readers are given the factor and return millimetres, which is why
// the results are stored without another conversion.
void TQGSSliceForm::Button_StartClick() {
  const double factor = LengthUnitFactor.load();
  // All three are read before any is taken: a layer from a ten-thousandth of a millimetre up to
  // a centimetre, far thicker than printers lay down; a thicker one is a slip that slices past
  // the part (140 mm layers on a 10 mm part end 280 mm up). Start and stop are heights, a
  // negative one included.
  const TNumberRange layerSizes = TNumberRange::Closed(0.0001f, MaximumLayerSize);
  const std::string typed = Edit_Layersize->text().toStdString();
  const std::optional<double> thickness = ReadNumberText(typed, layerSizes, factor);
  // A number above the range gets a message of its own, built from the range and the unit. Text
  // that is no number, or a size below the range such as 0, falls through to the general message
  // below.
  if (!thickness && NumberAboveRange(typed, layerSizes, factor)) {
    RefuseNumberField(Edit_Layersize, TooLargeMessage(Tr("FORM_DEFAULT_SLICEPART_LAYERSIZE"),
                                                      layerSizes, factor, GetLengthUnitName()));
    return;
  }
  if (!thickness) {
    ShowMessageDialog(Tr("FORM_DEFAULT_SLICEPART_INVALIDLAYERSIZE"), mtInformation, mbOK);
    // With the focus on the field and its text selected, the next key typed replaces the refused
    // value.
    Edit_Layersize->setFocus();
    Edit_Layersize->selectAll();
    return;
  }
  std::optional<double> heights[2];
  const std::pair<QLineEdit*, const char*> fields[2] = {
      {Edit_Start, "FORM_DEFAULT_SLICEPART_START"}, {Edit_Stop, "FORM_DEFAULT_SLICEPART_STOP"}};
  for (int i = 0; i < 2; ++i) {
    // The message is built with the field's own name, so one loop serves both heights. Start is
    // read before stop, and an empty result ends the method with the dialog still open.
    heights[i] = ReadNumberField(fields[i].first, TNumberRange::Single(),
                                 FormatTranslation("GENERAL_NOTANUMBER", {Tr(fields[i].second)}),
                                 factor);
    if (!heights[i]) return;
  }
  // Without a request the input is still checked and the dialog accepted, but nothing is stored.
  if (Request != nullptr) {
    Request->LayerThickness = static_cast<float>(*thickness);
    Request->StartZ = static_cast<float>(*heights[0]);
    Request->StopZ = static_cast<float>(*heights[1]);
    ConfigHandler().SetFloat("module_default", "sliceformlayerthickness", Request->LayerThickness,
                             true);
  }
  accept();
}

// ---- boolean dialog -------------------------------------------------------------------------

TSliceManagerBooleanTransformationForm::TSliceManagerBooleanTransformationForm(
    QWidget* owner, TQGS_SliceFileList& list)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), List(list) {
  // The dialog works on the caller's list by reference: moves and deletions take effect as their
  // buttons are clicked, while OK and Cancel set Confirmed and close. The list therefore has to
  // outlive the dialog.
  setWindowTitle(QTr("FORM_LAMINOR_BOOLEAN_TITLE"));
  Label_Listbox_Add = new QLabel(QTr("FORM_LAMINOR_BOOLEAN_ADD") + ":", this);
  Label_Listbox_Subtract = new QLabel(QTr("FORM_LAMINOR_BOOLEAN_SUBTRACT") + ":", this);
  ListBox_Add = new QListWidget(this);
  ListBox_Subtract = new QListWidget(this);
  // Extended selection lets Ctrl and Shift mark several rows, and the handlers act on the whole
  // selection.
  for (QListWidget* box : {ListBox_Add, ListBox_Subtract})
    box->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Button_AddtoSubtract = new QPushButton("->", this);
  Button_SubtractToAdd = new QPushButton("<-", this);
  Button_Delete = new QPushButton("X", this);
  Button_OK = new QPushButton(QTr("FORM_LAMINOR_BOOLEAN_EXECUTE"), this);
  Button_Cancel = new QPushButton(QTr("GENERAL_CANCEL"), this);
  auto* grid = new QGridLayout(this);
  grid->addWidget(Label_Listbox_Add, 0, 0);
  grid->addWidget(Label_Listbox_Subtract, 0, 2);
  grid->addWidget(ListBox_Add, 1, 0);
  auto* middle = new QVBoxLayout();
  middle->addWidget(Button_AddtoSubtract);
  middle->addWidget(Button_SubtractToAdd);
  middle->addWidget(Button_Delete);
  middle->addStretch();
  grid->addLayout(middle, 1, 1);
  grid->addWidget(ListBox_Subtract, 1, 2);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  grid->addLayout(buttons, 2, 0, 1, 3);
  connect(Button_AddtoSubtract, &QPushButton::clicked, this, [this] { Button_AddtoSubtractClick(); });
  connect(Button_SubtractToAdd, &QPushButton::clicked, this, [this] { Button_SubtractToAddClick(); });
  connect(Button_Delete, &QPushButton::clicked, this, [this] { Button_DeleteClick(); });
  connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  resize(674, 222);
  FillLists();
}

// Rebuilds both boxes from List, so the handlers change the entries and then call this instead of
// moving rows themselves. An entry with a nonzero Invert goes to the subtract box and the others
// to the add box, so each has one row. Clearing deletes the old items and with them the selection.
void TSliceManagerBooleanTransformationForm::FillLists() {
  ListBox_Add->clear();
  ListBox_Subtract->clear();
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    TQGS_SliceFileListEntry* entry = List.GetEntry(i);
    auto* item = new QListWidgetItem(QString::fromStdString(entry->Name));
    // The row carries the entry's address as an integer. It is of use just as long as the entry
    // stays in the list, so a removal has to be followed by a refill before the rows are read
    // again.
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
    (entry->Invert != 0 ? ListBox_Subtract : ListBox_Add)->addItem(item);
  }
}

namespace {
// Reverses the cast made in FillLists; both sides have to agree on the integer type and the role.
TQGS_SliceFileListEntry* EntryOf(const QListWidgetItem* item) {
  return reinterpret_cast<TQGS_SliceFileListEntry*>(item->data(Qt::UserRole).value<quintptr>());
}
}  // namespace

// The flags are changed first and the boxes refilled after the loop, because FillLists deletes the
// very items the loop walks over.
void TSliceManagerBooleanTransformationForm::Button_AddtoSubtractClick() {
  for (QListWidgetItem* item : ListBox_Add->selectedItems()) EntryOf(item)->Invert = 1;
  FillLists();
}

void TSliceManagerBooleanTransformationForm::Button_SubtractToAddClick() {
  for (QListWidgetItem* item : ListBox_Subtract->selectedItems()) EntryOf(item)->Invert = 0;
  FillLists();
}

// Takes the selection of both boxes in one go. An entry has its row in one box, so it is removed
// once. The rows stay in place during the loop, which keeps the remaining items readable, and the
// refill then drops those of the removed entries.
void TSliceManagerBooleanTransformationForm::Button_DeleteClick() {
  for (QListWidget* box : {ListBox_Add, ListBox_Subtract})
    for (QListWidgetItem* item : box->selectedItems()) List.Remove(EntryOf(item));
  FillLists();
}

void TSliceManagerBooleanTransformationForm::Button_OKClick() {
  // Set before accept, which ends a modal run, so the caller finds the value in place when the
  // dialog returns.
  Confirmed = true;
  accept();
}

void TSliceManagerBooleanTransformationForm::Button_CancelClick() {
  Confirmed = false;
  reject();
}
