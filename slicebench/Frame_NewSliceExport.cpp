// The five format pages of the slice export dialog.
#include "slicebench/Frame_NewSliceExport.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/NumberRange.h"
#include "foundation/Statistics.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/ExtensionHandler.h"
#include "shell/LocalizedDialogs.h"
#include "slices/QGS_CLI.h"
#include "slices/QGS_DirectMeshSlicing.h"
#include "slices/QGS_SLC.h"
#include "slices/QGS_SLI.h"
#include "slices/QGS_SSL.h"
#include "slices/QGS_USF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace {

// All pages keep their settings in this one config group, so a load or save done for one page
// covers the keys of the other pages too.
constexpr const char* Group = "sliceexport";
// The largest coordinate the 16-bit formats take, in units: the writers refuse anything above,
// so the page refuses it before the export starts and shows this as the limit.
constexpr float MaxSteps = 65530;

// Whether a coordinate (millimetres) lies beyond the 16-bit limit at the unit.
bool BeyondSteps(float value, float unit) { return value / unit > MaxSteps; }

// The text is looked up at each call, so a caption follows a changed language only when the code
// that sets it runs again; the InitFrame methods do that.
QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// QString::asprintf formats in the C locale, so the decimal separator is a dot whatever the system
// language is. The unit list depends on this, since its text is read back as a number by
// GetUnitLength.
QString Fixed(const char* format, double value) { return QString::asprintf(format, value); }

// Millimetres per displayed length unit: lengths are held in millimetres and divided by this for
// display. With a factor of 25.4, 50.8 mm is shown as 2.
float Factor() { return LengthUnitFactor.load(); }

// Takes millimetres and shows them in the display unit, so callers must not convert beforehand.
QString Pair(float x, float y) {
  return QString::asprintf("(%.3f, %.3f)", static_cast<double>(x / Factor()),
                           static_cast<double>(y / Factor()));
}

void Register(const char* key, const std::string& value) {
  ConfigHandler().RegisterDefault(Group, key, value);
}

// Runs at the start of each CreateExporter, before an exporter object exists; 0 and negative
// counts both throw.
void CheckLayerCount(int32_t layerCount) {
  if (layerCount <= 0) throw EKorvane("invalid layer count");
}

// A combo box's index as the settings keep it: -1 (nothing chosen) becomes 0.
void SelectStored(QComboBox* box, const char* key) {
  // The box has to be filled before this is called: an index past its last entry leaves a
  // QComboBox with nothing selected.
  const int32_t index = ConfigHandler().GetIntDefault(Group, key, 0);
  box->setCurrentIndex(index < 0 ? 0 : index);
}

// A combo box reports -1 while it is empty or nothing is selected; skipping it keeps the last real
// choice in the settings.
void StoreIndex(const char* key, int32_t index) {
  if (index != -1) ConfigHandler().SetInt(Group, key, index, false);
}

// The units of the SLI and CLI pages, millimetres.
constexpr float UnitList[] = {0.005f, 0.01f, 0.015f, 0.02f, 0.05f, 0.1f};

}  // namespace

// Height for a number of whole text lines plus the frame and the document margin, each counted at
// top and bottom. With a line spacing of 15, 4 lines, a frame of 1 and a margin of 4 this gives 60
// + 2 * 5 = 70. The margin is a floating-point value and is rounded up so that the last line is
// not clipped.
int TextLinesHeight(const QPlainTextEdit& memo, int lines) {
  return memo.fontMetrics().lineSpacing() * lines +
         2 * (memo.frameWidth() + static_cast<int>(std::ceil(memo.document()->documentMargin())));
}

// The pages share this frame.

namespace {
// One replacement dialog shared by all pages, created on first use. While it is empty,
// Button_ChangeFileNameClick opens the normal save dialog.
TSliceExportFrame::TFileNameDialog& FileNameDialog() {
  static TSliceExportFrame::TFileNameDialog dialog;
  return dialog;
}
}  // namespace

// Builds the file name row that each page has on top. Layout stays a member so that the derived
// constructors can append their own rows below it. The widgets are children of the frame and are
// deleted with it by Qt.
TSliceExportFrame::TSliceExportFrame(QWidget* owner, std::string extension)
    : QWidget(owner), Extension(std::move(extension)) {
  Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  Label_FileName = new QLabel(this);
  Edit_FileName = new QLineEdit(this);
  Button_ChangeFileName = new QPushButton(QStringLiteral("..."), this);
  Button_ChangeFileName->setFixedWidth(25);
  row->addWidget(Label_FileName);
  row->addWidget(Edit_FileName, 1);
  row->addWidget(Button_ChangeFileName);
  Layout->addLayout(row);
  // textChanged also fires when the code sets a different text, so SetSliceFile and SetFileName
  // report a change just as typing does.
  connect(Edit_FileName, &QLineEdit::textChanged, this, [this] { Changed(this); });
  connect(Button_ChangeFileName, &QPushButton::clicked, this,
          [this] { Button_ChangeFileNameClick(); });
}

std::string TSliceExportFrame::GetFileName() const { return Edit_FileName->text().toStdString(); }

// The basic condition is only that some file name is entered; TSLIExportFrame::CanExport adds its
// checks of position and unit to it.
bool TSliceExportFrame::CanExport() { return !GetFileName().empty(); }

// Keeps the folder and the stem and swaps the last extension: "box.stl" with "cli" becomes
// "box.cli", and a name without an extension gets one. An empty name stays empty, as otherwise the
// proposal would be a bare ".cli", which CanExport would accept as a name.
std::string TSliceExportFrame::ProposedFileName(const std::string& name,
                                                const std::string& extension) {
  if (name.empty()) return {};
  return std::filesystem::path(name).replace_extension("." + extension).string();
}

// A null file clears the name field, which also makes CanExport false.
void TSliceExportFrame::SetSliceFile(TQGS_SliceFile_ExportPreparation* file) {
  Edit_FileName->setText(
      QString::fromStdString(ProposedFileName(file == nullptr ? std::string() : file->Name,
                                              Extension)));
}

void TSliceExportFrame::SetFileName(const std::string& fileName) {
  Edit_FileName->setText(QString::fromStdString(fileName));
}

// Takes effect for every page, including those already built, because the function is held in one
// shared static. Passing an empty function brings the normal save dialog back.
void TSliceExportFrame::SetFileNameDialog(TFileNameDialog dialog) {
  FileNameDialog() = std::move(dialog);
}

void TSliceExportFrame::Button_ChangeFileNameClick() {
  std::string fileName = GetFileName();
  bool chosen = false;
  if (FileNameDialog()) {
    // The replacement gets the current name in fileName and leaves its choice there; its result
    // tells whether the choice counts.
    chosen = FileNameDialog()(Extension, fileName);
  } else {
    TLocalizedSaveDialog dialog(this);
    std::string filter;
    ExtensionHandler().GetExtensionFilter(Extension, filter);
    dialog.SetFilter(filter);
    dialog.SetDefaultExt(Extension);
    dialog.selectFile(QString::fromStdString(fileName));
    chosen = dialog.exec() == QDialog::Accepted;
    if (chosen) fileName = dialog.GetFileName();
  }
  if (chosen) Edit_FileName->setText(QString::fromStdString(fileName));
  // Reported after a cancelled dialog as well. After a new name was chosen, OnChange has already
  // run once through textChanged, so a listener must cope with being called twice.
  Changed(nullptr);
}

// The sender is the page itself for edits of the file name, the unit or the CLI type, and null
// after a button or the translate check box. Without a listener nothing happens.
void TSliceExportFrame::Changed(QObject* sender) {
  if (OnChange) OnChange(sender);
}

void TSliceExportFrame::InitFileNameCaption() {
  Label_FileName->setText(Tr("FORM_LAMINOR_NEWEXPORT_FILENAME"));
}

void TSliceExportFrame::SaveSettings() { ConfigHandler().SaveGroupByName(Group); }

// SLI.

TSLIExportFrame::TSLIExportFrame(QWidget* owner, TSliceExportSetZRange setZRange,
                                 TSliceExportGetZRange getZRange)
    : TSliceExportFrame(owner, "sli"),
      GetZRange(std::move(getZRange)),
      SetZRange(std::move(setZRange)) {
  auto* grid = new QGridLayout;
  Label_Units = new QLabel(this);
  ComboBox_Units = new QComboBox(this);
  ComboBox_Units->setEditable(true);
  ComboBox_Units->setEditText(QStringLiteral("0.01"));
  Label_mm1 = new QLabel(this);
  grid->addWidget(Label_Units, 0, 0);
  grid->addWidget(ComboBox_Units, 0, 1);
  grid->addWidget(Label_mm1, 0, 2);
  Label_Outbox = new QLabel(this);
  Edit_OutboxMin = new QLineEdit(this);
  Edit_OutboxMax = new QLineEdit(this);
  Label_mm2 = new QLabel(this);
  Label_MaxOutbox = new QLabel(this);
  Edit_MaxOutboxMin = new QLineEdit(this);
  Edit_MaxOutboxMax = new QLineEdit(this);
  Label_mm3 = new QLabel(this);
  int32_t line = 1;
  // Both rows have the same shape: label, lower corner, "x", upper corner, unit. The fields are
  // read-only because UpdateBounds computes their contents.
  for (auto [label, low, high, unit] :
       {std::tuple{Label_Outbox, Edit_OutboxMin, Edit_OutboxMax, Label_mm2},
        std::tuple{Label_MaxOutbox, Edit_MaxOutboxMin, Edit_MaxOutboxMax, Label_mm3}}) {
    low->setReadOnly(true);
    high->setReadOnly(true);
    grid->addWidget(label, line, 0);
    grid->addWidget(low, line, 1);
    grid->addWidget(new QLabel(QStringLiteral("x"), this), line, 2);
    grid->addWidget(high, line, 3);
    grid->addWidget(unit, line, 4);
    ++line;
  }
  Layout->addLayout(grid);
  CheckBox_TranslatePartToOriginXY = new QCheckBox(this);
  CheckBox_ConvertToHatches = new QCheckBox(this);
  Layout->addWidget(CheckBox_TranslatePartToOriginXY);
  Layout->addWidget(CheckBox_ConvertToHatches);
  // Creates one warning panel with its text and fix button and stores the three pointers in the
  // members passed by reference. The panel starts hidden; UpdateBounds and CanExport decide when
  // it is visible.
  auto panel = [this](QWidget*& panel, QPlainTextEdit*& memo, QPushButton*& fix) {
    panel = new QWidget(this);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    memo = new QPlainTextEdit(panel);
    memo->setReadOnly(true);
    // A few lines, scrolled within when longer: the dialog must fit a small screen with both
    // warnings shown.
    memo->setFixedHeight(TextLinesHeight(*memo, 4));
    fix = new QPushButton(panel);
    row->addWidget(memo, 1);
    row->addWidget(fix);
    panel->setVisible(false);
    Layout->addWidget(panel);
  };
  panel(Panel_PartsAreInNegativeSpace, Memo_PartsInNegativeSpace, Button_FixNegativeSpaceProblem);
  panel(Panel_PartsOutOfBounds, Memo_PartsOutOfBounds, Button_FixPartsOutOfBounds);
  Layout->addStretch(1);
  // The form has the box checked; the page starts without.
  CheckBox_ConvertToHatches->setChecked(false);

  // Connected only after the initial "0.01" was set, so building the page does not run
  // UpdateBounds, which calls the dialog's range functions.
  connect(ComboBox_Units, &QComboBox::editTextChanged, this, [this] { ComboBox_UnitsChange(); });
  connect(CheckBox_TranslatePartToOriginXY, &QCheckBox::clicked, this,
          [this] { CheckBox_TranslatePartToOriginXYClick(); });
  connect(Button_FixNegativeSpaceProblem, &QPushButton::clicked, this,
          [this] { Button_FixNegativeSpaceProblemClick(); });
  connect(Button_FixPartsOutOfBounds, &QPushButton::clicked, this,
          [this] { Button_FixPartsOutOfBoundsClick(); });
  ConfigHandler().LoadGroupByName(Group);
}

// Virtual, as is OutOfBoundsKey, so that the CLI page can show its own wording while the panel
// logic in InitFrame and CanExport stays shared.
const char* TSLIExportFrame::NegativeSpaceKey() const {
  return "FORM_LAMINOR_NEWEXPORT_SLI_PARTSINNEGATIVEXYSPACE";
}

const char* TSLIExportFrame::OutOfBoundsKey() const {
  return "FORM_LAMINOR_NEWEXPORT_SLI_PARTSOUTOFBOUNDS";
}

void TSLIExportFrame::InitFrame() {
  InitFileNameCaption();
  Label_Outbox->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_OUTBOX"));
  Label_MaxOutbox->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_MAXOUTBOX"));
  Label_Units->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_UNITS"));
  CheckBox_TranslatePartToOriginXY->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_TRANSLATETOORIGIN"));
  CheckBox_ConvertToHatches->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_CONVERTSLICESTOHATCHES"));
  Button_FixNegativeSpaceProblem->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_FIXPROBLEM"));
  Button_FixPartsOutOfBounds->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_FIXPROBLEM"));
  Memo_PartsInNegativeSpace->setPlainText(Tr(NegativeSpaceKey()));
  Memo_PartsOutOfBounds->setPlainText(Tr(OutOfBoundsKey()));
  // The typed unit stays while the list is refilled.
  const QString typed = ComboBox_Units->currentText();
  {
    // Without the blocker each step of the refill would run ComboBox_UnitsChange and write a
    // height range back to the dialog.
    const QSignalBlocker blocker(ComboBox_Units);
    // Clearing an editable box also empties its edit field, and the first item added to an empty
    // box becomes the current one. The typed text therefore has to be saved before and put back
    // after.
    ComboBox_Units->clear();
    for (float unit : UnitList)
      ComboBox_Units->addItem(Fixed("%.4f", static_cast<double>(unit / Factor())));
    ComboBox_Units->setEditText(typed);
  }
  for (QLabel* label : {Label_mm1, Label_mm2, Label_mm3})
    label->setText(QString::fromStdString(GetLengthUnitName()));
}

int32_t TSLIExportFrame::GetFormatID() const { return QGS_EXPORT_SLI; }

std::string TSLIExportFrame::GetDescription() const {
  return StringResources().GetString("FORM_LAMINOR_NEWEXPORT_SLI_DESCRIPTION");
}

float TSLIExportFrame::GetUnitLength() const {
  // 0 for a unit that is none: 0 or less, or one past a single, which would write every
  // coordinate as 0.
  return static_cast<float>(ReadNumberText(ComboBox_Units->currentText().toStdString(),
                                           TNumberRange::Above(0), static_cast<double>(Factor()))
                                .value_or(0));
}

// The order matters: SuggestUnits needs the new file, and UpdateBounds needs the unit that
// SuggestUnits puts into the box. With a null file the unit stays as it is and the box is reset to
// its default apart from the heights.
void TSLIExportFrame::SetSliceFile(TQGS_SliceFile_ExportPreparation* file) {
  TSliceExportFrame::SetSliceFile(file);
  SliceFile = file;
  SuggestUnits();
  UpdateBounds(true);
}

// Picks the smallest listed unit that keeps the extent below 65000 steps, a little under MaxSteps:
// 325 / 0.005 and 6500 / 0.1 are both 65000. An extent of 400 gives 0.01, and exactly 325 also
// gives 0.01 because the comparison is strict.
float TSLIExportFrame::SuggestedUnit(float extent) {
  constexpr float Limits[] = {325, 650, 975, 1300, 3250, 6500};
  for (size_t i = 0; i < std::size(Limits); ++i)
    if (extent < Limits[i]) return UnitList[i];
  // Beyond the list the unit is the extent spread over 65000 steps, rounded to whole thousandths
  // of a millimetre: 7000 / 65 = 107.7, rounded to 108, gives 0.108.
  return static_cast<float>(std::nearbyint(extent / 65.0f) / 1000.0);
}

// Replaces the unit text with the suggestion for the file's largest coordinate. It does not
// refresh the bounds itself; callers follow it with UpdateBounds.
void TSLIExportFrame::SuggestUnits() {
  if (SliceFile == nullptr) return;
  const TOutboxRecord box = SliceFile->GetOutbox();
  const float low[] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const float high[] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  float extent = 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    // Moved to the origin, a part reaches as far as its size; otherwise the coordinate farthest
    // from zero counts. For x from -400 to 300 the extent is 700 when translated, which suggests
    // 0.015, and 400 when not, which suggests 0.01.
    if (CheckBox_TranslatePartToOriginXY->isChecked()) {
      extent = std::max(extent, high[axis] - low[axis]);
    } else {
      extent = std::max({extent, std::fabs(low[axis]), std::fabs(high[axis])});
    }
  }
  // Keeps the new text from running ComboBox_UnitsChange, so the bounds are computed once by the
  // caller.
  const QSignalBlocker blocker(ComboBox_Units);
  ComboBox_Units->setEditText(
      Fixed("%.4f", static_cast<double>(SuggestedUnit(extent) / Factor())));
}

// Recomputes Box, NegativeSpace and OutOfBounds and shows them in the fields and panels. CanExport
// judges by these stored values, so this must run after a change of file, unit, translation or CLI
// type. With writeBack the resulting height range goes to the dialog, where the next call reads it
// again.
void TSLIExportFrame::UpdateBounds(bool writeBack) {
  Box = SliceFile == nullptr ? TOutboxRecord{} : SliceFile->GetOutbox();
  float layerSize = 0;
  // The heights come from the dialog.
  GetZRange(layerSize, Box.Minimum.z, Box.Maximum.z);
  // Shifts the box so that its lower corner is the origin: x from -10 to 30 becomes 0 to 40. The
  // maxima must be reduced before the minima are zeroed. Afterwards no minimum is negative, so the
  // negative space warning cannot appear.
  if (CheckBox_TranslatePartToOriginXY->isChecked()) {
    Box.Maximum.x -= Box.Minimum.x;
    Box.Maximum.y -= Box.Minimum.y;
    Box.Maximum.z -= Box.Minimum.z;
    Box.Minimum.x = Box.Minimum.y = Box.Minimum.z = 0;
  }
  NegativeSpace = Box.Minimum.x < 0 || Box.Minimum.y < 0 || Box.Minimum.z < 0;
  Panel_PartsAreInNegativeSpace->setVisible(NegativeSpace);
  // CanExport may have disabled the button while the panel showed only the layer size warning.
  Button_FixNegativeSpaceProblem->setEnabled(true);
  Edit_OutboxMin->setText(Pair(Box.Minimum.x, Box.Minimum.y));
  Edit_OutboxMax->setText(Pair(Box.Maximum.x, Box.Maximum.y));
  const float unit = GetUnitLength();
  // Without a valid unit, or for a format without the 16-bit limit, there is no largest box to
  // show, so the fields get dashes. The test for a positive unit also keeps BeyondSteps from
  // dividing by 0.
  if (unit > 0 && HasStepBound()) {
    Edit_MaxOutboxMin->setText(Pair(0, 0));
    Edit_MaxOutboxMax->setText(Pair(unit * MaxSteps, unit * MaxSteps));
    // Raised only when the part is not in negative space, so at most one of the two panels is
    // shown from here. At a unit of 0.01 the limit is 655.3 mm: a maximum of 700 would need 70000
    // steps and is out of bounds.
    OutOfBounds = !NegativeSpace && (BeyondSteps(Box.Maximum.x, unit) ||
                                     BeyondSteps(Box.Maximum.y, unit) ||
                                     BeyondSteps(Box.Maximum.z, unit));
  } else {
    Edit_MaxOutboxMin->setText(QStringLiteral("---"));
    Edit_MaxOutboxMax->setText(QStringLiteral("---"));
    OutOfBounds = false;
  }
  Panel_PartsOutOfBounds->setVisible(OutOfBounds);
  float startZ = 0;
  float endZ = 0;
  GetZRange(layerSize, startZ, endZ);
  if (writeBack) SetZRange(layerSize, Box.Minimum.z, Box.Maximum.z);
}

// Besides giving the answer, this updates the warning texts and panels, so it is not a plain
// query. It relies on Box and the two flags from the last UpdateBounds and does not refresh them.
bool TSLIExportFrame::CanExport() {
  bool result = TSliceExportFrame::CanExport() && Box.Minimum.x >= 0 && Box.Minimum.y >= 0 &&
                Box.Minimum.z >= 0;
  const float unit = GetUnitLength();
  if (unit <= 0 ||
      (HasStepBound() && (BeyondSteps(Box.Maximum.x, unit) || BeyondSteps(Box.Maximum.y, unit) ||
                          BeyondSteps(Box.Maximum.z, unit))))
    result = false;
  // Both texts are reset first, because an earlier call may have appended the layer size warning
  // to one of them.
  Memo_PartsInNegativeSpace->setPlainText(Tr(NegativeSpaceKey()));
  Memo_PartsOutOfBounds->setPlainText(Tr(OutOfBoundsKey()));
  bool warn = false;
  if (HasStepWarning()) {
    float layerSize = 0;
    float startZ = 0;
    float endZ = 0;
    GetZRange(layerSize, startZ, endZ);
    // Layer size and unit are compared as whole ten-thousandths of a millimetre, since a remainder
    // of the floats would pick up rounding noise. The warning is due when neither is a multiple of
    // the other: a layer of 0.1 with a unit of 0.015 gives 1000 and 150, remainder 100, so it
    // warns; a layer of 0.03 gives 300 and does not.
    const long long a = std::llrint(10000.0 * layerSize);
    const long long b = std::llrint(10000.0 * unit);
    // A very small unit can round to 0 here, so both values are tested before the divisions. The
    // warning alone does not make the result false.
    warn = a > 0 && b > 0 && a % b != 0 && b % a != 0;
  }
  if (warn) {
    const QString warning = Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_WARNING");
    if (NegativeSpace) {
      Memo_PartsInNegativeSpace->setPlainText(Tr(NegativeSpaceKey()) + "\n" + warning);
      Button_FixNegativeSpaceProblem->setEnabled(true);
    } else if (OutOfBounds) {
      Memo_PartsOutOfBounds->setPlainText(Tr(OutOfBoundsKey()) + "\n" + warning);
    } else {
      // With no other problem the negative space panel is borrowed for the warning. Its button is
      // disabled because moving the part would not change the layer size or the unit.
      Panel_PartsAreInNegativeSpace->setVisible(true);
      Memo_PartsInNegativeSpace->setPlainText(warning);
      Button_FixNegativeSpaceProblem->setEnabled(false);
    }
  } else if (!NegativeSpace && !OutOfBounds) {
    Panel_PartsAreInNegativeSpace->setVisible(false);
    Panel_PartsOutOfBounds->setVisible(false);
  }
  return result;
}

// Sets only the x and y shift; the height shift goes to the exporter as zOffset in CreateExporter.
// The box is read afresh from the file because the member Box has already been moved to the
// origin. A minimum x of -12.5 gives a translation of 12.5. Without translation the options stay
// untouched.
void TSLIExportFrame::GetExportOptions(TSliceExportOptions& options) {
  if (SliceFile == nullptr || !CheckBox_TranslatePartToOriginXY->isChecked()) return;
  const TOutboxRecord box = SliceFile->GetOutbox();
  options.TranslationX = -box.Minimum.x;
  options.TranslationY = -box.Minimum.y;
}

std::unique_ptr<TQGS_SliceExporter> TSLIExportFrame::CreateExporter(int32_t layerCount,
                                                                    const TOutboxRecord& box,
                                                                    float) {
  if (SliceFile == nullptr) throw EKorvane("no slicefile found");
  CheckLayerCount(layerCount);
  const float unit = GetUnitLength();
  if (unit <= 0) throw EKorvane("invalid units");
  // The offset comes from the box passed in by the caller, not from the member: a lowest height of
  // 2 gives -2, which brings the first layer down to 0.
  const float zOffset = CheckBox_TranslatePartToOriginXY->isChecked() ? -box.Minimum.z : 0.0f;
  auto exporter =
      std::make_unique<TQGS_SliceExporter_SLI>(GetFileName(), layerCount, unit, zOffset);
  exporter->ContoursAsHatches = CheckBox_ConvertToHatches->isChecked();
  // Saved only once the exporter exists, so an exception before this point leaves the saved
  // settings as they were.
  SaveSettings();
  return exporter;
}

// With the box checked, UpdateBounds also writes a height range starting at 0 back to the dialog.
void TSLIExportFrame::CheckBox_TranslatePartToOriginXYClick() {
  UpdateBounds(true);
  Changed(nullptr);
}

void TSLIExportFrame::Button_FixNegativeSpaceProblemClick() {
  CheckBox_TranslatePartToOriginXY->setChecked(true);
  // setChecked does not emit clicked, so the handler has to be called directly to update the
  // bounds and report the change.
  CheckBox_TranslatePartToOriginXYClick();
}

// Chooses a new unit from the part's extent. SuggestUnits blocks the combo box's signal, so the
// bounds update and the change report are done here.
void TSLIExportFrame::Button_FixPartsOutOfBoundsClick() {
  SuggestUnits();
  UpdateBounds(true);
  Changed(nullptr);
}

// Runs on each edit of the text, so half-typed input arrives here too; GetUnitLength turns what is
// not a valid unit into 0, which blocks the export.
void TSLIExportFrame::ComboBox_UnitsChange() {
  UpdateBounds(true);
  Changed(this);
}

// CLI.

TCLIExportFrame::TCLIExportFrame(QWidget* owner, TSliceExportSetZRange setZRange,
                                 TSliceExportGetZRange getZRange)
    : TSLIExportFrame(owner, std::move(setZRange), std::move(getZRange)) {
  // The SLI constructor has set "sli"; the extension is used only later, for the proposed file
  // name and the save dialog.
  Extension = "cli";
  auto* row = new QHBoxLayout;
  Label_ExportType = new QLabel(this);
  ComboBox_ExportType = new QComboBox(this);
  row->addWidget(Label_ExportType);
  row->addWidget(ComboBox_ExportType, 1);
  // Index 0 is the file name row, so the type and the two check boxes land below it and above the
  // unit grid of the SLI page.
  Layout->insertLayout(1, row);
  CheckBox_ExportContours = new QCheckBox(this);
  CheckBox_ExportHatches = new QCheckBox(this);
  CheckBox_ExportContours->setChecked(true);
  CheckBox_ExportHatches->setChecked(true);
  Layout->insertWidget(2, CheckBox_ExportContours);
  Layout->insertWidget(3, CheckBox_ExportHatches);
  connect(ComboBox_ExportType, &QComboBox::currentIndexChanged, this,
          [this] { ComboBox_ExportTypeChange(); });
  Register("cliexporttype", "0");
  // The SLI constructor loaded the group before this default was registered, so it is loaded once
  // more.
  ConfigHandler().LoadGroupByName(Group);
}

const char* TCLIExportFrame::NegativeSpaceKey() const {
  return "FORM_LAMINOR_NEWEXPORT_CLI_PARTSINNEGATIVEXYSPACE";
}

const char* TCLIExportFrame::OutOfBoundsKey() const {
  return "FORM_LAMINOR_NEWEXPORT_CLI_PARTSOUTOFBOUNDS";
}

// Only the short binary type is held to MaxSteps. For the other two, UpdateBounds shows dashes as
// the limit and CanExport accepts any size.
bool TCLIExportFrame::HasStepBound() const { return GetExportType() == CLI_EXPORT_BINARY_SHORT; }

// The ASCII type gets no warning when the layer size and the unit do not divide evenly; both
// binary types do.
bool TCLIExportFrame::HasStepWarning() const { return GetExportType() != CLI_EXPORT_ASCII; }

void TCLIExportFrame::InitFrame() {
  TSLIExportFrame::InitFrame();
  CheckBox_ExportHatches->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_EXPORTHATCHES"));
  CheckBox_ExportContours->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLISLI_EXPORTCONTOURS"));
  Label_ExportType->setText(Tr("FORM_LAMINOR_NEWEXPORT_CLI_EXPORTTYPE"));
  // Clearing and refilling would otherwise run ComboBox_ExportTypeChange, which updates the bounds
  // and the dialog's height range for a type nobody chose.
  const QSignalBlocker blocker(ComboBox_ExportType);
  ComboBox_ExportType->clear();
  for (const char* key : {"FORM_LAMINOR_NEWEXPORT_CLI_EXPORTTYPE_ASCIICLI",
                          "FORM_LAMINOR_NEWEXPORT_CLI_EXPORTTYPE_BINARYEOS",
                          "FORM_LAMINOR_NEWEXPORT_CLI_EXPORTTYPE_BINARYREAL"})
    ComboBox_ExportType->addItem(Tr(key));
  const int32_t stored = ConfigHandler().GetIntDefault(Group, "cliexporttype", 3);
  // The setting holds the export type's value, not the list index: 2 selects the second entry, 3
  // the third, and any other value the first, ASCII.
  ComboBox_ExportType->setCurrentIndex(stored == 2 ? 1 : stored == 3 ? 2 : 0);
}

int32_t TCLIExportFrame::GetFormatID() const { return QGS_EXPORT_CLI; }

std::string TCLIExportFrame::GetDescription() const {
  return StringResources().GetString("FORM_LAMINOR_NEWEXPORT_CLI_DESCRIPTION");
}

// An empty box, as it is until InitFrame fills it, has index -1 and counts as ASCII.
uint8_t TCLIExportFrame::GetExportType() const {
  switch (ComboBox_ExportType->currentIndex()) {
    case 1: return CLI_EXPORT_BINARY_SHORT;
    case 2: return CLI_EXPORT_BINARY_LONG;
    default: return CLI_EXPORT_ASCII;
  }
}

std::unique_ptr<TQGS_SliceExporter> TCLIExportFrame::CreateExporter(int32_t layerCount,
                                                                    const TOutboxRecord& box,
                                                                    float) {
  CheckLayerCount(layerCount);
  const float unit = GetUnitLength();
  if (unit <= 0) throw EKorvane("invalid units");
  const float zOffset = CheckBox_TranslatePartToOriginXY->isChecked() ? -box.Minimum.z : 0.0f;
  const auto type = static_cast<TQGS_CLIExportType>(GetExportType());
  auto exporter = std::make_unique<TQGS_SliceExporter_CLI>(GetFileName(), layerCount, unit,
                                                           zOffset, type, true);
  exporter->WriteHatches = CheckBox_ExportHatches->isChecked();
  exporter->WriteContours = CheckBox_ExportContours->isChecked();
  exporter->WriteContoursAsHatches = CheckBox_ConvertToHatches->isChecked();
  // Unlike the choices on the SLC and SSL pages, which are stored at each change, the type is
  // stored here, when an export is set up.
  ConfigHandler().SetInt(Group, "cliexporttype", type, false);
  SaveSettings();
  return exporter;
}

// The type decides whether the 16-bit limit applies, so the limit fields and the out-of-bounds
// state have to be computed again.
void TCLIExportFrame::ComboBox_ExportTypeChange() {
  UpdateBounds(true);
  Changed(this);
}

// USF.

TUSFExportFrame::TUSFExportFrame(QWidget* owner) : TSliceExportFrame(owner, "usf") {
  Layout->addStretch(1);
  ConfigHandler().LoadGroupByName(Group);
}

void TUSFExportFrame::InitFrame() { InitFileNameCaption(); }

int32_t TUSFExportFrame::GetFormatID() const { return QGS_EXPORT_USF; }

std::string TUSFExportFrame::GetDescription() const {
  return StringResources().GetString("FORM_LAMINOR_NEWEXPORT_USF_DESCRIPTION");
}

// The box and the layer size are not used for this format; only the layer count is checked.
std::unique_ptr<TQGS_SliceExporter> TUSFExportFrame::CreateExporter(int32_t layerCount,
                                                                    const TOutboxRecord&, float) {
  CheckLayerCount(layerCount);
  auto exporter = std::make_unique<TQGS_SliceExporter_USF>(GetFileName(), layerCount, 0.001f);
  SaveSettings();
  return exporter;
}

// SLC.

TSLCExportFrame::TSLCExportFrame(QWidget* owner) : TSliceExportFrame(owner, "slc") {
  auto* grid = new QGridLayout;
  Label_Units = new QLabel(this);
  ComboBox_Units = new QComboBox(this);
  Label_SLCType = new QLabel(this);
  ComboBox_SLCType = new QComboBox(this);
  grid->addWidget(Label_Units, 0, 0);
  grid->addWidget(ComboBox_Units, 0, 1);
  grid->addWidget(Label_SLCType, 1, 0);
  grid->addWidget(ComboBox_SLCType, 1, 1);
  Layout->addLayout(grid);
  Layout->addStretch(1);
  connect(ComboBox_Units, &QComboBox::currentIndexChanged, this,
          [this] { ComboBox_UnitsChange(); });
  connect(ComboBox_SLCType, &QComboBox::currentIndexChanged, this,
          [this] { ComboBox_SLCTypeChange(); });
  Register("slc_type", "0");
  // The default follows the length unit in use when the page is built: 2 selects index 1, the inch
  // entry, and anything else millimetres.
  Register("slc_units", LengthUnit.load() == 2 ? "1" : "0");
  ConfigHandler().LoadGroupByName(Group);
}

void TSLCExportFrame::InitFrame() {
  InitFileNameCaption();
  Label_Units->setText(Tr("FORM_LAMINOR_NEWEXPORT_SLC_UNITS"));
  Label_SLCType->setText(Tr("FORM_LAMINOR_NEWEXPORT_SLC_TYPE"));
  // Both boxes are blocked during the refill: the first item added to an empty box becomes
  // current, and the change handlers would then store 0 over the saved choices before SelectStored
  // reads them.
  const QSignalBlocker units(ComboBox_Units);
  const QSignalBlocker type(ComboBox_SLCType);
  ComboBox_Units->clear();
  ComboBox_Units->addItems({Tr("GENERAL_MM"), Tr("GENERAL_INCH")});
  ComboBox_SLCType->clear();
  for (const char* key : {"FORM_LAMINOR_NEWEXPORT_SLCTYPE_PART",
                          "FORM_LAMINOR_NEWEXPORT_SLCTYPE_SUPPORT",
                          "FORM_LAMINOR_NEWEXPORT_SLCTYPE_WEB"})
    ComboBox_SLCType->addItem(Tr(key));
  SelectStored(ComboBox_SLCType, "slc_type");
  SelectStored(ComboBox_Units, "slc_units");
}

int32_t TSLCExportFrame::GetFormatID() const { return QGS_EXPORT_SLC; }

std::string TSLCExportFrame::GetDescription() const {
  return StringResources().GetString("FORM_LAMINOR_NEWEXPORT_SLC_DESCRIPTION");
}

std::unique_ptr<TQGS_SliceExporter> TSLCExportFrame::CreateExporter(int32_t layerCount,
                                                                    const TOutboxRecord&,
                                                                    float layerSize) {
  CheckLayerCount(layerCount);
  const int32_t typeIndex = ComboBox_SLCType->currentIndex();
  // The list index maps to part types starting at 1: support (index 1) gives 2, web (index 2)
  // gives 3, and part or no selection gives 1.
  const uint8_t partType = typeIndex == 1 ? 2 : typeIndex == 2 ? 3 : 1;
  auto exporter = std::make_unique<TQGS_SliceExporter_SLC>(
      GetFileName(), layerCount, layerSize, ComboBox_Units->currentIndex() != 1, partType);
  SaveSettings();
  return exporter;
}

// Puts the choice into the settings at once, so a repeated InitFrame finds it again; SaveSettings
// saves the group when an export is set up.
void TSLCExportFrame::ComboBox_UnitsChange() {
  StoreIndex("slc_units", ComboBox_Units->currentIndex());
}

void TSLCExportFrame::ComboBox_SLCTypeChange() {
  StoreIndex("slc_type", ComboBox_SLCType->currentIndex());
}

// SSL.

TSSLExportFrame::TSSLExportFrame(QWidget* owner) : TSliceExportFrame(owner, "ssl") {
  auto* row = new QHBoxLayout;
  Label_SSLVersion = new QLabel(this);
  ComboBox_SSLVersion = new QComboBox(this);
  row->addWidget(Label_SSLVersion);
  row->addWidget(ComboBox_SSLVersion, 1);
  Layout->addLayout(row);
  CheckBoxForceOpenContours = new QCheckBox(this);
  Layout->addWidget(CheckBoxForceOpenContours);
  Layout->addStretch(1);
  connect(ComboBox_SSLVersion, &QComboBox::currentIndexChanged, this,
          [this] { ComboBox_SSLVersionChange(); });
  connect(CheckBoxForceOpenContours, &QCheckBox::clicked, this,
          [this] { CheckBoxForceOpenContoursClick(); });
  Register("ssl_version", "0");
  Register("ssl_forceopencontours", "true");
  ConfigHandler().LoadGroupByName(Group);
}

void TSSLExportFrame::InitFrame() {
  InitFileNameCaption();
  Label_SSLVersion->setText(Tr("FORM_LAMINOR_NEWEXPORT_SSL_VERSION"));
  CheckBoxForceOpenContours->setText(Tr("FORM_LAMINOR_NEWEXPORT_SSL_FORCEOPENCONTOURS"));
  // As on the SLC page, an unblocked refill would overwrite the stored version with 0 before it is
  // read.
  const QSignalBlocker blocker(ComboBox_SSLVersion);
  ComboBox_SSLVersion->clear();
  ComboBox_SSLVersion->addItems(
      {Tr("FORM_LAMINOR_NEWEXPORT_SSLVERSION_0"), Tr("FORM_LAMINOR_NEWEXPORT_SSLVERSION_20")});
  SelectStored(ComboBox_SSLVersion, "ssl_version");
  CheckBoxForceOpenContours->setChecked(
      ConfigHandler().GetBoolDefault(Group, "ssl_forceopencontours", true));
  // The blocked signal means ComboBox_SSLVersionChange did not run, so the check box state is set
  // here by the same rule: it can be used only with the second version.
  CheckBoxForceOpenContours->setEnabled(ComboBox_SSLVersion->currentIndex() == 1);
}

int32_t TSSLExportFrame::GetFormatID() const { return QGS_EXPORT_SSL; }

std::string TSSLExportFrame::GetDescription() const {
  return StringResources().GetString("FORM_LAMINOR_NEWEXPORT_SSL_DESCRIPTION");
}

std::unique_ptr<TQGS_SliceExporter> TSSLExportFrame::CreateExporter(int32_t layerCount,
                                                                    const TOutboxRecord&,
                                                                    float layerSize) {
  CheckLayerCount(layerCount);
  auto exporter = std::make_unique<TQGS_SliceExporter_SSL>(
      GetFileName(), layerCount, layerSize, ComboBox_SSLVersion->currentIndex() == 1 ? 20 : 0);
  exporter->ForceOpenContours = CheckBoxForceOpenContours->isChecked();
  SaveSettings();
  return exporter;
}

// Disabling the check box does not clear it, so its check is still there when the second version
// is chosen again.
void TSSLExportFrame::ComboBox_SSLVersionChange() {
  StoreIndex("ssl_version", ComboBox_SSLVersion->currentIndex());
  CheckBoxForceOpenContours->setEnabled(ComboBox_SSLVersion->currentIndex() == 1);
}

// Connected to clicked, which fires for the user's clicks but not for setChecked, so InitFrame can
// restore the check without storing it again.
void TSSLExportFrame::CheckBoxForceOpenContoursClick() {
  ConfigHandler().SetBool(Group, "ssl_forceopencontours", CheckBoxForceOpenContours->isChecked(),
                          false);
}
