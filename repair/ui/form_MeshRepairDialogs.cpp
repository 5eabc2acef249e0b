// The auto-repair and stitching dialogs of the repair workbench.
#include "repair/ui/form_MeshRepairDialogs.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"
#include "shell/NumberEntry.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <optional>

namespace {

// Builds two dialogs whose button handlers copy the user's choice into public fields and then end
// the dialog through done(). The script list is filled from outside, and the chosen row comes back
// as an index. The stitching dialog works in two units: the field shows and accepts the user's
// length unit, while checks, the result and the stored default are in millimetres. Refused input
// leaves it open, so its results count only once it has ended with Accepted. Texts come from the
// string resources by key.
QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// Four decimals with a point, whatever the locale.
QString FourDecimals(float value) {
  // The longest single in fixed notation has a sign, 39 digits, the point and four decimals, 45
  // characters in all, so 64 cannot run out.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                    std::chars_format::fixed, 4);
  // to_chars writes no terminating zero, so the length comes from the end pointer it returns. 0.05
  // gives "0.0500".
  return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

constexpr Qt::WindowFlags DialogFlags =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint;

}  // namespace

// ---- auto repair ----------------------------------------------------------------------------

TForm_Autorepair::TForm_Autorepair(QWidget* owner) : QDialog(owner, DialogFlags) {
  setObjectName("TForm_Autorepair");
  auto* layout = new QVBoxLayout(this);
  // Made without a parent: adding it to the layout, which already belongs to the dialog, hands
  // ownership to the dialog. The buttons get their owner the same way.
  ListBox_AutoRepairscripts = new QListWidget;
  ListBox_AutoRepairscripts->setObjectName("ListBox_AutoRepairscripts");
  ListBox_AutoRepairscripts->setMinimumSize(280, 89);
  layout->addWidget(ListBox_AutoRepairscripts);
  auto* buttons = new QHBoxLayout;
  Button_Execute = new QPushButton;
  Button_Execute->setObjectName("Button_Execute");
  Button_Execute->setDefault(true);
  Button_Cancel = new QPushButton;
  Button_Cancel->setObjectName("Button_Cancel");
  buttons->addWidget(Button_Execute);
  buttons->addWidget(Button_Cancel);
  layout->addLayout(buttons);
  connect(Button_Execute, &QPushButton::clicked, this, [this] { Button_ExecuteClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  // A double click on an entry ends the dialog exactly as the execute button does.
  connect(ListBox_AutoRepairscripts, &QListWidget::itemDoubleClicked, this,
          [this] { Button_ExecuteClick(); });
  // Its callers only fill the list: the texts come with the dialog.
  Translate();
}

void TForm_Autorepair::Translate() {
  setWindowTitle(Tr("MESHREPAIR_AUTOREPAIRFORM_CAPTION"));
  Button_Execute->setText(Tr("GENERAL_EXECUTE"));
  Button_Cancel->setText(Tr("GENERAL_CANCEL"));
}

void TForm_Autorepair::ClearScripts() { ListBox_AutoRepairscripts->clear(); }

void TForm_Autorepair::AddScriptName(const std::string& name) {
  ListBox_AutoRepairscripts->addItem(QString::fromStdString(name));
  // An empty list has current row -1, so the first name added after construction or ClearScripts
  // becomes the default choice. Later names leave the user's selection alone.
  if (ListBox_AutoRepairscripts->currentRow() < 0) ListBox_AutoRepairscripts->setCurrentRow(0);
}

void TForm_Autorepair::Button_ExecuteClick() {
  // With nothing selected, as in an empty list, this is -1 although the dialog ends with Accepted,
  // so a caller has to look at the index as well as the dialog result.
  SelectedIndex = ListBox_AutoRepairscripts->currentRow();
  done(QDialog::Accepted);
}

void TForm_Autorepair::Button_CancelClick() {
  SelectedIndex = -1;
  done(QDialog::Rejected);
}

// ---- stitching ------------------------------------------------------------------------------

TMeshRepairStitchingForm::TMeshRepairStitchingForm(QWidget* owner, bool preCheckOnlySelected,
                                                   bool selectionExists)
    : QDialog(owner, DialogFlags) {
  setObjectName("TMeshRepairStitchingForm");
  setWindowTitle(Tr("MESHREPAIR_STITCHINGFORM_CAPTION"));
  auto* layout = new QVBoxLayout(this);
  GroupBoxSettings = new QGroupBox;
  auto* grid = new QGridLayout(GroupBoxSettings);
  Label_Tolerance = new QLabel(Tr("MESHREPAIR_STITCHINGFORM_TOLERANCE"));
  Edit_Tolerance = new QLineEdit;
  Edit_Tolerance->setObjectName("Edit_Tolerance");
  Edit_Tolerance->setMaximumWidth(70);
  Label_mm = new QLabel(QString::fromStdString(GetLengthUnitName()));
  CheckBox_OnlySelectedTriangles = new QCheckBox(Tr("MESHREPAIR_STITCHINGFORM_ONLYSELECTED"));
  CheckBox_VerifyOrientation = new QCheckBox(Tr("MESHREPAIR_STITCHINGFORM_IGNOREORIENTATION"));
  grid->addWidget(Label_Tolerance, 0, 0);
  grid->addWidget(Edit_Tolerance, 0, 1);
  grid->addWidget(Label_mm, 0, 2);
  grid->addWidget(CheckBox_OnlySelectedTriangles, 1, 0, 1, 3);
  grid->addWidget(CheckBox_VerifyOrientation, 2, 0, 1, 3);
  layout->addWidget(GroupBoxSettings);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  Button_OK = new QPushButton(Tr("GENERAL_OK"));
  Button_OK->setDefault(true);
  Button_Cancel = new QPushButton(Tr("GENERAL_CANCEL"));
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  layout->addLayout(buttons);
  connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });

  // Without a selection the box is both unchecked and disabled, so Button_OKClick then reads
  // OnlySelected as false whatever the caller asked for.
  CheckBox_OnlySelectedTriangles->setChecked(preCheckOnlySelected && selectionExists);
  CheckBox_OnlySelectedTriangles->setEnabled(selectionExists);
  CheckBox_VerifyOrientation->setChecked(false);
  const float stored = ConfigHandler().GetFloat("meshrepair", "defaultstitchtolerance");
  // The default is stored in millimetres and the factor is millimetres per user unit: with a
  // factor of 25.4, a stored 2.54 shows as "0.1000".
  Edit_Tolerance->setText(FourDecimals(stored / LengthUnitFactor.load()));
}

void TMeshRepairStitchingForm::Button_OKClick() {
  OnlySelected = CheckBox_OnlySelectedTriangles->isChecked();
  // The box carries the ignore-orientation text, so a checked box means the orientation is not
  // respected, whatever the member's name suggests.
  RespectOrientation = !CheckBox_VerifyOrientation->isChecked();
  // Loaded once, so that the range test, the message and the conversion use the same factor.
  const float factor = LengthUnitFactor.load();
  const std::string typed = Edit_Tolerance->text().toStdString();
  // A number past what a single holds is refused as too large, which it is; any other text
  // that is not a number is refused as a tolerance that is too small.
  // The same error as every field gives a number that is too large.
  if (NumberAboveRange(typed, TNumberRange::AtLeast(0), factor)) {
    RefuseNumberField(Edit_Tolerance,
                      TooLargeMessage(StringResources().GetString("MESHREPAIR_STITCHINGFORM_TOLERANCE"),
                                      TNumberRange::AtLeast(0), factor, GetLengthUnitName()));
    return;
  }
  const std::optional<double> entered = ParseNumberText(typed);
  // The entry is converted before it is judged, because the minimum is in millimetres: 0.01 at a
  // factor of 25.4 is tested as 0.254.
  const float tolerance = entered ? static_cast<float>(*entered) * factor : 0.0f;
  if (!entered || !AcceptsTolerance(tolerance)) {
    ShowMessageDialog(StringResources().GetString("MESHREPAIR_STITCHINGFORM_INVALIDVALUE"),
                      mtInformation, mbOK);
    Edit_Tolerance->setFocus();
    return;
  }
  Tolerance = tolerance;
  // Stored only after the checks have passed, so a refused entry never replaces the default that
  // the constructor shows next time.
  ConfigHandler().SetFloat("meshrepair", "defaultstitchtolerance", Tolerance, true);
  done(QDialog::Accepted);
}

bool TMeshRepairStitchingForm::AcceptsTolerance(float millimetres) {
  // The comparison is made in the wider type. Rounded to a single, the minimum would equal the
  // single nearest to 0.0001 and let it through. Infinity would pass the comparison, hence the
  // separate test; NaN fails both.
  return std::isfinite(millimetres) && static_cast<long double>(millimetres) >= MinimumTolerance;
}

void TMeshRepairStitchingForm::Button_CancelClick() { done(QDialog::Rejected); }
