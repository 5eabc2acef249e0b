// The move, turn, scale and mirror dialogs of the parts workspace.
#include "shell/form_Model_Transform.h"

#include "foundation/Config.h"
#include "foundation/Statistics.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"
#include "shell/NumberEntry.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Takes a std::string because the frame builds its keys at run time from KeyPrefix and a suffix.
QString Tr(const std::string& key) {
  return QString::fromStdString(StringResources().GetString(key));
}

bool Inch() { return LengthUnit.load() == 2; }

// Rounds up on the display step, so that a moved corner ends on the target or just above it.
float RoundUp(float value) {
  // The step has to match the decimals of FormatDisplay, or printing could round the value down
  // again. With two decimals 1.231 becomes 1.24, and -1.239 becomes -1.23.
  const float p = Inch() ? 10000.0f : 100.0f;
  return std::ceil(value * p) / p;
}

QString FormatDisplay(float value) {
  return QString::asprintf(Inch() ? "%.4f" : "%.2f", static_cast<double>(value));
}

// Both limits belong to the range. A NaN fails both comparisons and so counts as outside.
bool Within(float value, float limit) { return value >= -limit && value <= limit; }

// The edit is created without a parent; adding it to the grid hands it to the widget that carries
// the layout, which then deletes it.
QLineEdit* AddEdit(QGridLayout* grid, int row, int column, const QString& text, bool readOnly) {
  auto* edit = new QLineEdit(text);
  edit->setReadOnly(readOnly);
  grid->addWidget(edit, row, column);
  return edit;
}

QString LengthUnitText() { return QString::fromStdString(GetLengthUnitName()); }

}  // namespace

// A row of three fields, one per axis: the caption in column 0, then for each axis its letter,
// the field and the unit (none when the unit is empty).
std::array<QLineEdit*, 3> TModelTransformForm::AddAxisRow(QGridLayout* grid, int row,
                                                          const QString& caption,
                                                          const QString& text, bool readOnly,
                                                          const QString& unit) {
  std::array<QLineEdit*, 3> edits{};
  if (!caption.isEmpty()) grid->addWidget(new QLabel(caption), row, 0);
  for (int axis = 0; axis < 3; ++axis) {
    static const char* const Letters[] = {"X", "Y", "Z"};
    // The letter's text comes from the dialog's own prefix, so KeyPrefix must be set before the
    // first row is added. Each axis takes three columns: the Y field sits in column 5 and the Z
    // unit in column 9.
    grid->addWidget(new QLabel(Tr(KeyPrefix + Letters[axis])), row, 1 + 3 * axis);
    edits[axis] = AddEdit(grid, row, 2 + 3 * axis, text, readOnly);
    edits[axis]->setMinimumWidth(70);
    if (!unit.isEmpty()) grid->addWidget(new QLabel(unit), row, 3 + 3 * axis);
  }
  return edits;
}

// ---------------------------------------------------------------------------------------------
// The frame.

TModelTransformForm::TModelTransformForm(const char* keyPrefix, const char* keepSetting,
                                         bool hasCallback, bool selectedOnly,
                                         const std::string& partName, int32_t count,
                                         const TOutboxRecord& box)
    : KeyPrefix(keyPrefix), KeepSetting(keepSetting), HasCallback(hasCallback),
      SelectedOnly(selectedOnly), PartName(partName), PartCount(count), Box(box) {
  // The frame shared by the four dialogs: the summary of the selection on top, the parameters
  // below, then the buttons. Each derived constructor adds its own rows to SelectionGrid and Grid
  // afterwards, so both must exist when this constructor ends.
  setWindowTitle(Tr(KeyPrefix + "CAPTION"));
  auto* column = new QVBoxLayout(this);
  GroupBox_CurrentSelection = new QGroupBox(Tr(KeyPrefix + "CURRENTSELECTIONHEADER"));
  GroupBox_Parameters = new QGroupBox;
  column->addWidget(GroupBox_CurrentSelection);
  column->addWidget(GroupBox_Parameters);
  SelectionGrid = new QGridLayout(GroupBox_CurrentSelection);
  Grid = new QGridLayout(GroupBox_Parameters);
  SelectionGrid->addWidget(new QLabel(Tr(KeyPrefix + "CURRENTSELECTION")), 0, 0);
  Edit_SelectedParts = new QLineEdit;
  Edit_SelectedParts->setReadOnly(true);
  SelectionGrid->addWidget(Edit_SelectedParts, 0, 1, 1, 9);
  // The summary fields are for reading, so they are left out of the tab order and the keyboard
  // goes straight to the fields that take input.
  Edit_SelectedParts->setFocusPolicy(Qt::NoFocus);
  Edit_CurrentPos = AddAxisRow(SelectionGrid, 1, Tr(KeyPrefix + "CURRENTPOSITION"), {}, true,
                               LengthUnitText());
  Edit_CurrentSize = AddAxisRow(SelectionGrid, 2, Tr(KeyPrefix + "CURRENTSIZE"), {}, true,
                                LengthUnitText());
  for (int i = 0; i < 3; ++i) {
    Edit_CurrentPos[i]->setFocusPolicy(Qt::NoFocus);
    Edit_CurrentSize[i]->setFocusPolicy(Qt::NoFocus);
  }
  CheckBox_KeepWindowOpen = new QCheckBox(Tr(KeyPrefix + "KEEPWINDOWOPEN"));
  // Staying open makes sense when there is a callback to apply the change at once. Without one the
  // box is disabled and cleared, whatever the setting says.
  CheckBox_KeepWindowOpen->setEnabled(HasCallback);
  CheckBox_KeepWindowOpen->setChecked(HasCallback &&
                                      ConfigHandler().GetBoolDefault("default", KeepSetting, false));
  Button_Perform = new QPushButton(Tr(KeyPrefix + "PERFORMBUTTION"));
  Button_Cancel = new QPushButton(Tr("GENERAL_CLOSE"));
  // Perform is supplied by the derived dialog. It is called at click time, when the derived object
  // is complete.
  connect(Button_Perform, &QPushButton::clicked, this, [this] { Perform(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] {
    ModalResult = 2;
    reject();
  });
  // Row 20 leaves room for the rows of the derived dialogs, which end at row 7, and keeps the
  // check box below them.
  Grid->addWidget(CheckBox_KeepWindowOpen, 20, 0, 1, 10);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button_Perform);
  buttons->addWidget(Button_Cancel);
  column->addLayout(buttons);
  FillSummary();
}

// Shows the part's name for a single part and a counted text otherwise. The position is the lower
// corner of Box and the size its extent, so this has to run again whenever Box changes.
void TModelTransformForm::FillSummary() {
  if (PartCount == 1) {
    Edit_SelectedParts->setText(QString::fromStdString(PartName));
  } else {
    QString text = Tr(KeyPrefix + "MULTIPLEPARTSSELECTED");
    text.replace("%d", QString::number(PartCount));
    Edit_SelectedParts->setText(text);
  }
  const float minimum[3] = {Box.Minimum.x, Box.Minimum.y, Box.Minimum.z};
  const float maximum[3] = {Box.Maximum.x, Box.Maximum.y, Box.Maximum.z};
  for (int i = 0; i < 3; ++i) {
    Edit_CurrentPos[i]->setText(FormatLength(minimum[i]));
    Edit_CurrentSize[i]->setText(FormatLength(maximum[i] - minimum[i]));
  }
}

QString TModelTransformForm::FormatLength(float millimetres) {
  return FormatDisplay(millimetres / LengthUnitFactor.load());
}

float TModelTransformForm::ReadLength(const QLineEdit* edit, float defaultMillimetres) {
  const float factor = LengthUnitFactor.load();
  // The default is divided by the factor because the result is multiplied by it again, so the
  // caller gets its own default back for unreadable text. The rotate dialog passes defaults beyond
  // its limits to make such text fail its range check.
  return StringToFloatDefault(edit->text().toStdString(), defaultMillimetres / factor) * factor;
}

std::optional<double> TModelTransformForm::ReadLengthIn(const QLineEdit* edit,
                                                        const TNumberRange& range) {
  return ReadNumberText(edit->text().toStdString(), range,
                        static_cast<double>(LengthUnitFactor.load()));
}

// Returns the first refused field, or null when all three were read. On a refusal the axes before
// it are already written to point, so the caller must not use point then.
QLineEdit* TModelTransformForm::ReadPointIn(const std::array<QLineEdit*, 3>& edits,
                                            const TNumberRange& range, float (&point)[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<double> value = ReadLengthIn(edits[axis], range);
    if (!value) return edits[axis];
    point[axis] = static_cast<float>(*value);
  }
  return nullptr;
}

// Ends a successful Perform in one of two ways. With the window kept open, apply runs here and
// returns the new outbox, so the summary and the next run start from the moved parts. Otherwise
// apply is not called: the dialog closes with ModalResult 1, and the values wait in the form's
// members.
void TModelTransformForm::FinishPerform(const std::function<TOutboxRecord()>& apply) {
  ConfigHandler().SetBool("default", KeepSetting, CheckBox_KeepWindowOpen->isChecked(), false);
  if (CheckBox_KeepWindowOpen->isChecked()) {
    if (HasCallback) {
      Box = apply();
      FillSummary();
    }
    return;
  }
  ModalResult = 1;
  accept();
}

void TModelTransformForm::ShowOutOfBounds() {
  ShowMessageDialog(StringResources().GetString(KeyPrefix + "OUTOFBOUNDS"), mtError, mbOK);
}

void TModelTransformForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ModalResult = 2;
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Handles keys for the hooked widgets before they see them. Return runs Perform and is swallowed,
// so it does not also reach the dialog and press a default button. Other keys and events go on as
// usual.
bool TModelTransformForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Perform();
      return true;
    }
    if (key == Qt::Key_Escape) {
      ModalResult = 2;
      reject();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TModelTransformForm::HookKeys(QWidget* widget) { widget->installEventFilter(this); }

// ---------------------------------------------------------------------------------------------
// Translate.

TModelTranslateForm::TModelTranslateForm(bool selectedOnly, TApply apply,
                                         const std::string& partName, int32_t count,
                                         const TOutboxRecord& box)
    : TModelTransformForm("FORM_MODELTRANSLATE_", "keeptranslatedialogopen", bool(apply),
                          selectedOnly, partName, count, box),
      Apply(std::move(apply)) {
  // The frame was given bool(apply) before the Apply member took the function over, as base
  // classes are initialised first. Testing apply after the move would not tell whether there was a
  // callback.
  GroupBox_Parameters->setTitle(Tr("FORM_MODELTRANSLATE_TRANSLATIONHEADER"));
  Edit = AddAxisRow(Grid, 3, Tr("FORM_MODELTRANSLATE_TRANSLATION"), "0.00", false, LengthUnitText());
  for (QLineEdit* edit : Edit) HookKeys(edit);
  RadioButton_RelativeMovement = new QRadioButton(Tr("FORM_MODELTRANSLATE_RELATIVE"));
  RadioButton_AbsoluteMovement = new QRadioButton(Tr("FORM_MODELTRANSLATE_ABSOLUTE"));
  RadioButton_RelativeMovement->setChecked(true);
  HookKeys(RadioButton_RelativeMovement);
  HookKeys(RadioButton_AbsoluteMovement);
  Grid->addWidget(RadioButton_RelativeMovement, 4, 0);
  Grid->addWidget(RadioButton_AbsoluteMovement, 4, 1, 1, 5);
  auto* toOrigin = new QPushButton(Tr("FORM_MODELTRANSLATE_TOORIGIN"));
  auto* centre = new QPushButton(Tr("FORM_MODELTRANSLATE_CENTERTOORIGIN"));
  auto* bottom = new QPushButton(Tr("FORM_MODELTRANSLATE_TOBOTTOM"));
  connect(toOrigin, &QPushButton::clicked, this, [this] { ToOrigin(); });
  connect(centre, &QPushButton::clicked, this, [this] { CenterToOrigin(); });
  connect(bottom, &QPushButton::clicked, this, [this] { ToBottom(); });
  Grid->addWidget(toOrigin, 5, 0);
  Grid->addWidget(centre, 5, 1, 1, 4);
  Grid->addWidget(bottom, 5, 5, 1, 4);
}

// In absolute mode the typed point is the target of the lower corner, so the way there is the
// difference: with the corner at 10 and 25 typed, the parts move by 15. A refused field ends the
// call before Translation changes.
void TModelTranslateForm::Perform() {
  float v[3] = {};
  if (ReadPointIn(Edit, TranslationRange, v) != nullptr) {
    ShowOutOfBounds();
    return;
  }
  if (RadioButton_AbsoluteMovement->isChecked())
    Translation = TMVector(v[0] - Box.Minimum.x, v[1] - Box.Minimum.y, v[2] - Box.Minimum.z);
  else
    Translation = TMVector(v[0], v[1], v[2]);
  // The lambda reads members and not locals, so the same values are there for the caller when the
  // dialog closes without running it.
  FinishPerform([this] { return Apply(Translation, SelectedOnly); });
}

// Takes millimetres and converts before rounding, because the rounding step belongs to the shown
// unit. For a corner at 1.237 mm the field gets -1.23 and not -1.24, which leaves the corner at
// 0.007, just above the target.
void TModelTranslateForm::FillRoundedUp(float x, float y, float z) {
  const float factor = LengthUnitFactor.load();
  Edit[0]->setText(FormatDisplay(RoundUp(x / factor)));
  Edit[1]->setText(FormatDisplay(RoundUp(y / factor)));
  Edit[2]->setText(FormatDisplay(RoundUp(z / factor)));
}

void TModelTranslateForm::ToOrigin() {
  // In absolute mode the fields hold a target, so the origin is simply zero; in relative mode they
  // hold the way there, the negated corner.
  if (RadioButton_AbsoluteMovement->isChecked()) return FillRoundedUp(0, 0, 0);
  FillRoundedUp(-Box.Minimum.x, -Box.Minimum.y, -Box.Minimum.z);
}

void TModelTranslateForm::CenterToOrigin() {
  if (RadioButton_AbsoluteMovement->isChecked()) return FillRoundedUp(0, 0, 0);
  // The offset is the negated middle of the box: from 10 to 30 on an axis it is -20.
  FillRoundedUp(-(Box.Minimum.x + Box.Maximum.x) / 2, -(Box.Minimum.y + Box.Maximum.y) / 2,
                -(Box.Minimum.z + Box.Maximum.z) / 2);
}

void TModelTranslateForm::ToBottom() {
  if (RadioButton_AbsoluteMovement->isChecked()) return FillRoundedUp(0, 0, 0);
  // X and Y stay at zero, so the parts drop or rise straight along Z until their lowest point is
  // at height 0 or just above.
  FillRoundedUp(0, 0, -Box.Minimum.z);
}

// ---------------------------------------------------------------------------------------------
// Rotate.

TModelRotateForm::TModelRotateForm(bool selectedOnly, TApply apply, const std::string& partName,
                                   int32_t count, const TOutboxRecord& box, bool zAxisOnly)
    : TModelTransformForm("FORM_MODELROTATE_", "keeprotatedialogopen", bool(apply), selectedOnly,
                          partName, count, box),
      ZAxisOnly(zAxisOnly), Apply(std::move(apply)) {
  // The suggested centre of rotation is the middle of the box; the user may type another.
  const float centre[3] = {(Box.Minimum.x + Box.Maximum.x) * 0.5f,
                           (Box.Minimum.y + Box.Maximum.y) * 0.5f,
                           (Box.Minimum.z + Box.Maximum.z) * 0.5f};
  Edit_RotationCenter =
      AddAxisRow(SelectionGrid, 3, Tr("FORM_MODELROTATE_ROTATIONCENTER"), {}, false, LengthUnitText());
  for (int i = 0; i < 3; ++i) {
    Edit_RotationCenter[i]->setText(FormatLength(centre[i]));
    HookKeys(Edit_RotationCenter[i]);
  }
  GroupBox_Parameters->setTitle(Tr("FORM_MODELROTATE_ROTATIONHEADER"));
  const QString degree = Tr("FORM_MODELROTATE_DEGREE");
  Grid->addWidget(new QLabel(Tr("FORM_MODELROTATE_ROTATION")), 4, 0);
  Edit_Degree = AddEdit(Grid, 4, 2, "0.00", false);
  Grid->addWidget(new QLabel(degree), 4, 3);
  HookKeys(Edit_Degree);
  int column = 1;
  for (int32_t preset : {45, 90, 180, 270}) {
    auto* button = new QPushButton(QString::number(preset) + degree);
    // A preset just fills in the angle; nothing turns until Perform runs.
    connect(button, &QPushButton::clicked, this, [this, preset] { Preset(preset); });
    Grid->addWidget(button, 5, column, 1, 2);
    column += 2;
  }
  const char* keys[4] = {"FORM_MODELROTATE_XAXIS", "FORM_MODELROTATE_YAXIS",
                         "FORM_MODELROTATE_ZAXIS", "FORM_MODELROTATE_FREEAXIS"};
  for (int i = 0; i < 4; ++i) {
    RadioButton_Axis[i] = new QRadioButton(Tr(keys[i]));
    connect(RadioButton_Axis[i], &QRadioButton::clicked, this, [this] { AxisClick(); });
    // The first button has column 0 to itself and the others take two columns each, starting at 1,
    // 3 and 5.
    Grid->addWidget(RadioButton_Axis[i], 6, i == 0 ? 0 : 1 + 2 * (i - 1), 1, i == 0 ? 1 : 2);
  }
  Label_AxisVector = new QLabel(Tr("FORM_MODELROTATE_AXISVECTOR"));
  Grid->addWidget(Label_AxisVector, 7, 0);
  Edit_AxisVector = AddAxisRow(Grid, 7, {}, {}, false, {});
  RadioButton_Axis[2]->setChecked(true);
  // Z was checked just before, so disabling the other three leaves a valid choice. Perform tests
  // ZAxisOnly as well and then ignores these buttons.
  if (ZAxisOnly)
    for (int i : {0, 1, 3}) RadioButton_Axis[i]->setEnabled(false);
  // setChecked does not raise clicked, so the vector fields are filled and disabled by hand here.
  AxisClick();
}

// A fixed axis writes its unit vector into the fields and locks them. Changing to the free axis
// unlocks them with the last vector still in place, as a starting point for typing.
void TModelRotateForm::AxisClick() {
  static const char* const units[3][3] = {
      {"1.00", "0.00", "0.00"}, {"0.00", "1.00", "0.00"}, {"0.00", "0.00", "1.00"}};
  for (int a = 0; a < 3; ++a)
    if (RadioButton_Axis[a]->isChecked())
      for (int i = 0; i < 3; ++i) Edit_AxisVector[i]->setText(units[a][i]);
  for (QLineEdit* edit : Edit_AxisVector) edit->setEnabled(RadioButton_Axis[3]->isChecked());
  Label_AxisVector->setEnabled(RadioButton_Axis[3]->isChecked());
}

void TModelRotateForm::Preset(int32_t degrees) {
  Edit_Degree->setText(QString::asprintf("%.2f", static_cast<double>(degrees)));
}

void TModelRotateForm::Perform() {
  // The default lies far beyond the limit of 1000000 checked below, so an unreadable angle is
  // refused together with one that is too large. The axis and centre use the same scheme, the
  // centre with larger numbers for both.
  const float angle = StringToFloatDefault(Edit_Degree->text().toStdString(), 100000000.0f);
  // Z with index 2 is the starting value and covers two cases: a dialog limited to Z, and the Z
  // button, which has no branch of its own.
  TMVector axis(0, 0, 1);
  int32_t index = 2;
  if (!ZAxisOnly) {
    if (RadioButton_Axis[3]->isChecked()) {
      // ReadLength multiplies by the unit factor, but it does so for all three components alike,
      // so the direction stays as typed.
      axis = TMVector(ReadLength(Edit_AxisVector[0], 100000000.0f),
                      ReadLength(Edit_AxisVector[1], 100000000.0f),
                      ReadLength(Edit_AxisVector[2], 100000000.0f));
      index = 3;
    } else if (RadioButton_Axis[0]->isChecked()) {
      axis = TMVector(1, 0, 0);
      index = 0;
    } else if (RadioButton_Axis[1]->isChecked()) {
      axis = TMVector(0, 1, 0);
      index = 1;
    }
  }
  const TMVector centre(ReadLength(Edit_RotationCenter[0], 10000000000.0f),
                        ReadLength(Edit_RotationCenter[1], 10000000000.0f),
                        ReadLength(Edit_RotationCenter[2], 10000000000.0f));
  // A vector of length zero has no direction to turn around, so it is refused below. Longer or
  // shorter vectors are passed on as they are, not brought to length 1.
  const float length = std::sqrt(axis.GetX() * axis.GetX() + axis.GetY() * axis.GetY() +
                                 axis.GetZ() * axis.GetZ());
  const bool valid = Within(angle, 1000000.0f) && Within(axis.GetX(), 1000000.0f) &&
                     Within(axis.GetY(), 1000000.0f) && Within(axis.GetZ(), 1000000.0f) &&
                     Within(centre.GetX(), 100000000.0f) && Within(centre.GetY(), 100000000.0f) &&
                     Within(centre.GetZ(), 100000000.0f) && length > 0.00001f;
  if (!valid) {
    ShowOutOfBounds();
    return;
  }
  // The members are set after the checks, so a refused input leaves the values of the last
  // accepted run in place.
  Centre = centre;
  Angle = angle;
  Axis = axis;
  AxisIndex = index;
  FinishPerform([this] { return Apply(AxisIndex, Axis, Centre, Angle, SelectedOnly); });
}

// ---------------------------------------------------------------------------------------------
// Scale.

TModelScaleForm::TModelScaleForm(bool selectedOnly, TApply apply, const std::string& partName,
                                 int32_t count, const TOutboxRecord& box, bool fixRatio,
                                 bool lockXY)
    : TModelTransformForm("FORM_MODELSCALE_", "keepscaledialogopen", bool(apply), selectedOnly,
                          partName, count, box),
      LockXY(lockXY), Apply(std::move(apply)) {
  Edit_ScaleCenter =
      AddAxisRow(SelectionGrid, 3, Tr("FORM_MODELSCALE_SCALECENTER"), {}, false, LengthUnitText());
  for (QLineEdit* edit : Edit_ScaleCenter) HookKeys(edit);
  GroupBox_Parameters->setTitle(Tr("FORM_MODELSCALE_SCALEHEADER"));
  const char* rows[3] = {"FORM_MODELSCALE_SCALEFACTOR", "FORM_MODELSCALE_SCALEPERCENTAGE",
                         "FORM_MODELSCALE_TARGETSIZE"};
  // Factors have no unit, percentages the percent sign, target sizes the length unit.
  const QString units[3] = {{}, Tr("GENERAL_PERCENTAGE"), LengthUnitText()};
  // The three rows are views of the same Factors array: factor, percentage and target size. Row
  // and axis are captured by value, because the loop variables are gone by the time the signal
  // fires.
  for (int row = 0; row < 3; ++row) {
    Edit[row] = AddAxisRow(Grid, 4 + row, Tr(rows[row]), {}, false, units[row]);
    for (int axis = 0; axis < 3; ++axis) {
      QLineEdit* edit = Edit[row][axis];
      HookKeys(edit);
      connect(edit, &QLineEdit::textChanged, this,
              [this, row, axis] { FieldChanged(row, axis); });
      // When a field is left, the texts are written again in their fixed formats. While typing
      // this would disturb the cursor, so FieldChanged leaves out the field in use.
      connect(edit, &QLineEdit::editingFinished, this, [this] { WriteFields(nullptr); });
    }
  }
  CheckBox_FixRatio = new QCheckBox(Tr("FORM_MODELSCALE_FIXRATIO"));
  CheckBox_FixRatio->setChecked(fixRatio);
  connect(CheckBox_FixRatio, &QCheckBox::clicked, this, [this] { FixRatioClick(); });
  Grid->addWidget(CheckBox_FixRatio, 7, 0);
  auto* reset = new QPushButton(Tr("FORM_MODELSCALE_RESET"));
  connect(reset, &QPushButton::clicked, this, [this] { Reset(); });
  Grid->addWidget(reset, 7, 7, 1, 3);
  // Comes last because it reads CheckBox_FixRatio and writes to all fields, which must exist by
  // then.
  Reset();
}

// X leads: with a fixed ratio Y and Z follow it, with LockXY just Y does. A value typed for
// another locked axis must therefore be copied to X first, as FieldChanged does, or it would be
// lost here.
void TModelScaleForm::ApplyLocks() {
  if (CheckBox_FixRatio->isChecked()) Factors[1] = Factors[2] = Factors[0];
  if (LockXY) Factors[1] = Factors[0];
}

// Refreshing keeps setText from coming back through FieldChanged, where the rounded text would
// replace the exact factor: 1/3 is shown as 0.3333 and would become that. With a skip field,
// refused texts in the other fields are replaced and their flags cleared; without one they are
// kept.
void TModelScaleForm::WriteFields(const QLineEdit* skip) {
  Refreshing = true;
  const float size[3] = {Box.Maximum.x - Box.Minimum.x, Box.Maximum.y - Box.Minimum.y,
                         Box.Maximum.z - Box.Minimum.z};
  for (int axis = 0; axis < 3; ++axis) {
    const QString texts[3] = {
        QString::asprintf("%.4f", static_cast<double>(Factors[axis])),
        QString::asprintf("%.2f", static_cast<double>(Factors[axis] * 100.0f)),
        FormatLength(size[axis] * Factors[axis])};
    for (int row = 0; row < 3; ++row) {
      QLineEdit* edit = Edit[row][axis];
      if (edit == skip || (skip == nullptr && Refused[row][axis])) continue;
      edit->setText(texts[row]);
      Refused[row][axis] = false;
    }
  }
  Refreshing = false;
}

// Turns the text of any of the three rows into a factor. For an axis 20 mm long, 1.5 as a factor,
// 150 as a percentage and 30 mm as a target size all give 1.5. Refused text gives nothing.
std::optional<float> TModelScaleForm::ReadFactor(int32_t row, int32_t axis) const {
  const std::string text = Edit[row][axis]->text().toStdString();
  std::optional<double> factor;
  if (row == 0) {
    factor = ReadNumberText(text, FactorRange);
  } else if (row == 1) {
    factor = ReadNumberText(text, FactorRange, 0.01);
  } else {
    const float size[3] = {Box.Maximum.x - Box.Minimum.x, Box.Maximum.y - Box.Minimum.y,
                           Box.Maximum.z - Box.Minimum.z};
    // An axis without extent keeps its size whatever target is typed.
    if (size[axis] <= 0.0001f)
      return ParseNumberText(text) ? std::optional<float>(1.0f) : std::nullopt;
    const std::optional<double> target =
        ReadLengthIn(Edit[row][axis], TNumberRange::Above(0.0001));
    // The quotient is tested too, because an acceptable target on a very small part can still ask
    // for a factor out of range.
    if (target && FactorRange.Contains(*target / size[axis])) factor = *target / size[axis];
  }
  if (!factor) return std::nullopt;
  return std::clamp(static_cast<float>(*factor), 0.00001f, 10000000.0f);
}

void TModelScaleForm::FieldChanged(int32_t row, int32_t axis) {
  if (Refreshing) return;
  const std::optional<float> read = ReadFactor(row, axis);
  // Refused text changes no factor; the field keeps it until Scale names it.
  Refused[row][axis] = !read;
  if (!read) return;
  const float value = *read;
  Factors[axis] = value;
  // The typed value goes to X so that ApplyLocks spreads it. With a fixed ratio, a factor of 2
  // typed for Z sets X to 2 and then Y and Z as well; with LockXY alone Z stays independent.
  if (axis == 1 && (LockXY || CheckBox_FixRatio->isChecked())) Factors[0] = value;
  if (axis == 2 && CheckBox_FixRatio->isChecked()) Factors[0] = value;
  ApplyLocks();
  WriteFields(Edit[row][axis]);
}

// Ticking the box makes Y and Z take over X's factor at once. Clearing it leaves the factors as
// they are, free to differ from then on.
void TModelScaleForm::FixRatioClick() {
  ApplyLocks();
  WriteFields(nullptr);
}

void TModelScaleForm::Reset() {
  FillSummary();
  const float centre[3] = {(Box.Minimum.x + Box.Maximum.x) * 0.5f,
                           (Box.Minimum.y + Box.Maximum.y) * 0.5f,
                           (Box.Minimum.z + Box.Maximum.z) * 0.5f};
  for (int i = 0; i < 3; ++i) Edit_ScaleCenter[i]->setText(FormatLength(centre[i]));
  Factors = {1, 1, 1};
  // The flags must be cleared before WriteFields, which would otherwise keep the refused texts on
  // screen.
  Refused = {};
  ApplyLocks();
  WriteFields(nullptr);
}

void TModelScaleForm::Perform() {
  float centre[3] = {};
  if (QLineEdit* refused = ReadPointIn(Edit_ScaleCenter, CentreRange, centre)) {
    ShowOutOfBounds();
    refused->setFocus();
    return;
  }
  // Factors still holds the last accepted value behind a refused field, so without this check the
  // parts would be scaled by a number the user does not see. The focus goes to the first such
  // field.
  for (int row = 0; row < 3; ++row)
    for (int axis = 0; axis < 3; ++axis)
      if (Refused[row][axis]) {
        ShowOutOfBounds();
        Edit[row][axis]->setFocus();
        return;
      }
  Centre = TMVector(centre[0], centre[1], centre[2]);
  FinishPerform([this] {
    const TOutboxRecord box = Apply(Centre, SelectedOnly, Factors[0], Factors[1], Factors[2]);
    // Box is updated before WriteFields because the target sizes are computed from it. The factors
    // stay, so after scaling 10 mm by 2 the size is 20 and the target field offers 40 for the next
    // run.
    Box = box;
    WriteFields(nullptr);
    return box;
  });
}

// ---------------------------------------------------------------------------------------------
// Mirror.

TModelMirrorForm::TModelMirrorForm(bool selectedOnly, TApply apply, const std::string& partName,
                                   int32_t count, const TOutboxRecord& box, bool zAllowed)
    : TModelTransformForm("FORM_MODELMIRROR_", "keepmirrordialogopen", bool(apply), selectedOnly,
                          partName, count, box),
      Apply(std::move(apply)) {
  GroupBox_Parameters->setTitle(Tr("FORM_MODELMIRROR_MIRRORHEADER"));
  Grid->addWidget(new QLabel(Tr("FORM_MODELMIRROR_MIRRORAXIS")), 3, 0);
  const char* keys[3] = {"FORM_MODELMIRROR_XAXIS", "FORM_MODELMIRROR_YAXIS",
                         "FORM_MODELMIRROR_ZAXIS"};
  auto* axes = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    RadioButton_Axis[i] = new QRadioButton(Tr(keys[i]));
    HookKeys(RadioButton_Axis[i]);
    connect(RadioButton_Axis[i], &QRadioButton::clicked, this, [this] {
      if (!Updating) UpdateAxisState();
    });
    axes->addWidget(RadioButton_Axis[i]);
  }
  axes->addStretch(1);
  Grid->addLayout(axes, 3, 1, 1, 9);
  RadioButton_Axis[0]->setChecked(true);
  // Without Z the button is hidden as well as disabled; X is checked, so a valid axis remains
  // chosen.
  RadioButton_Axis[2]->setVisible(zAllowed);
  RadioButton_Axis[2]->setEnabled(zAllowed);
  CheckBox_MirrorCenter = new QCheckBox(Tr("FORM_MODELMIRROR_MIRRORCENTER"));
  connect(CheckBox_MirrorCenter, &QCheckBox::clicked, this, [this] {
    if (!Updating) UpdateAxisState();
  });
  Grid->addWidget(CheckBox_MirrorCenter, 4, 0, 1, 10);
  Label_PlaneDescription = new QLabel;
  Label_PlaneDescription->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Grid->addWidget(Label_PlaneDescription, 5, 0);
  Edit_PlaneAxis = AddEdit(Grid, 5, 2, "0.00", false);
  Label_PlaneUnit = new QLabel(LengthUnitText());
  Grid->addWidget(Label_PlaneUnit, 5, 3);
  HookKeys(Edit_PlaneAxis);
  connect(Edit_PlaneAxis, &QLineEdit::textChanged, this, [this] { PlaneChanged(); });
  // The label is singular or plural depending on the number of parts.
  CheckBox_DeleteOriginalParts = new QCheckBox(Tr(count == 1 ? "FORM_MODELMIRROR_DELETEORIGINALPART"
                                                             : "FORM_MODELMIRROR_DELETEORIGINALPARTS"));
  CheckBox_DeleteOriginalParts->setChecked(
      ConfigHandler().GetBoolDefault("default", "deletemirroredparts", true));
  Grid->addWidget(CheckBox_DeleteOriginalParts, 6, 0, 1, 10);
  UpdateAxisState();
}

// Brings Axis, the plane field and its label in line with the buttons. While the check box is
// clear, the plane is the middle of the box on each axis, 20 for a box from 10 to 30. Once it is
// ticked, PlaneTexts is left alone, so each axis keeps its own typed value, starting from the
// middle.
void TModelMirrorForm::UpdateAxisState() {
  Updating = true;
  for (int i = 0; i < 3; ++i)
    if (RadioButton_Axis[i]->isChecked()) Axis = i;
  if (!CheckBox_MirrorCenter->isChecked()) {
    PlaneTexts[0] = FormatLength((Box.Minimum.x + Box.Maximum.x) / 2);
    PlaneTexts[1] = FormatLength((Box.Minimum.y + Box.Maximum.y) / 2);
    PlaneTexts[2] = FormatLength((Box.Minimum.z + Box.Maximum.z) / 2);
  }
  const char* keys[3] = {"FORM_MODELMIRROR_PLANEXDESCRIPTION",
                         "FORM_MODELMIRROR_PLANEYDESCRIPTION",
                         "FORM_MODELMIRROR_PLANEZDESCRIPTION"};
  Label_PlaneDescription->setText(Tr(keys[Axis]));
  // Updating is still set here, so PlaneChanged ignores this text and does not store it again.
  Edit_PlaneAxis->setText(PlaneTexts[Axis]);
  const bool typed = CheckBox_MirrorCenter->isChecked();
  Label_PlaneDescription->setEnabled(typed);
  Edit_PlaneAxis->setEnabled(typed);
  Label_PlaneUnit->setEnabled(typed);
  Updating = false;
}

// Keeps the raw text, not a number, so even half-typed input comes back when the user changes to
// another axis and returns.
void TModelMirrorForm::PlaneChanged() {
  if (Updating) return;
  for (int i = 0; i < 3; ++i)
    if (RadioButton_Axis[i]->isChecked()) PlaneTexts[i] = Edit_PlaneAxis->text();
}

void TModelMirrorForm::Perform() {
  // After a run with the window kept open, Box has changed, so a centred plane has to be computed
  // again. Typed text survives this, as PlaneChanged has already stored it.
  if (!Updating) UpdateAxisState();
  // The plane is read from the field even when it is centred, so it is used as shown: a middle of
  // 10.126 with two decimals becomes 10.13.
  const std::optional<double> plane = ReadLengthIn(Edit_PlaneAxis, TranslationRange);
  if (!plane) {
    ShowOutOfBounds();
    // A disabled field cannot take the focus, so it is moved there just when the plane is typed by
    // the user.
    if (Edit_PlaneAxis->isEnabled()) Edit_PlaneAxis->setFocus();
    return;
  }
  RemoveOriginals = CheckBox_DeleteOriginalParts->isChecked();
  Plane = static_cast<float>(*plane);
  // The choice is stored after the plane was accepted, so a refused run does not change the
  // setting.
  ConfigHandler().SetBool("default", "deletemirroredparts", RemoveOriginals, false);
  FinishPerform([this] { return Apply(Axis, RemoveOriginals, SelectedOnly, Plane); });
}
