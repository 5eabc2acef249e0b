// The duplicate-parts dialog.
#include "shell/form_CopyParts.h"

#include "foundation/Config.h"
#include "foundation/Statistics.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"
#include "shell/NumberEntry.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <cmath>

namespace {

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// Rounds the quotient up, for a and b of at least 1: 7 over 2 gives (7 + 2 - 1) / 2 = 4. Rounding
// down would leave copies without a cell.
int32_t DivideUp(int32_t a, int32_t b) { return (a + b - 1) / b; }

// The tables are indexed by axis: 0 is X, 1 is Y, 2 is Z. The first two hold the names the choices
// are stored under, so renaming one loses the saved value.
const char* const AxisSettings[3] = {"duplicate_in_x", "duplicate_in_y", "duplicate_in_z"};
const char* const GapSettings[3] = {"duplicategapx", "duplicategapy", "duplicategapz"};
const char* const AxisCaptions[3] = {"GENERAL_X", "GENERAL_Y", "GENERAL_Z"};

// A gap is the space between the outboxes of neighbouring copies: below 0 the copies would
// run into each other.
constexpr TNumberRange GapRange = TNumberRange::AtLeast(0);

// The most copies the count takes, stepped or typed.
constexpr int32_t MaxCount = 1000000;

}  // namespace

// Fixed axes divide the count down first, then each free axis takes a root of what is left. With a
// count of 10 and all axes free, Z gets floor(2.15) = 2 and leaves 5, Y gets floor(2.24) = 2 and
// leaves 3, and X takes 3. The count and the fixed rows must be at least 1. With no free axis the
// rows stay as they are, even if they hold too few.
void GrowFreeAxes(int32_t count, std::array<int32_t, 3>& rows, const std::array<bool, 3>& free) {
  int32_t remaining = count;
  int32_t c = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (free[axis])
      ++c;
    else
      remaining = DivideUp(remaining, rows[axis]);
  }
  // Here c is the number of free axes still to fill, and so the degree of the root. The last one
  // takes the whole remainder, which makes up for the rounding down before it.
  for (int axis = 2; axis >= 0 && c > 0; --axis) {
    if (!free[axis]) continue;
    // Rounded to double before the floor, so that an exact root such as 8^(1/3) gives 2.
    const double root =
        c == 1 ? remaining
               : static_cast<double>(std::exp(std::log(static_cast<long double>(remaining)) / c));
    rows[axis] = std::max(1, static_cast<int32_t>(c >= 2 ? std::floor(root) : std::ceil(root)));
    remaining = DivideUp(remaining, rows[axis]);
    --c;
  }
}

// A box 10 wide with a gap of 2 steps by 12, so three in a row reach 34. If the grid has fewer
// cells than count, the result covers the whole grid.
TOutboxRecord ExpectedExtent(const TOutboxRecord& box, const std::array<float, 3>& gaps,
                             const std::array<int32_t, 3>& rows, int32_t count) {
  const float step[3] = {box.Maximum.x - box.Minimum.x + gaps[0],
                         box.Maximum.y - box.Minimum.y + gaps[1],
                         box.Maximum.z - box.Minimum.z + gaps[2]};
  TOutboxRecord extent = box;
  int32_t used = 0;
  for (int32_t z = 0; z < rows[2]; ++z)
    for (int32_t y = 0; y < rows[1]; ++y)
      for (int32_t x = 0; x < rows[0]; ++x) {
        if (++used > count) return extent;
        if (used == 1) continue;
        TOutboxFunctons::AddOffsetBox(extent, box,
                                      {static_cast<float>(x) * step[0],
                                       static_cast<float>(y) * step[1],
                                       static_cast<float>(z) * step[2]});
      }
  return extent;
}

TCopyPartsForm::TCopyPartsForm(bool zDisallowed, float platformX, float platformY,
                               float platformZ, const TOutboxRecord& box)
    : Box(box), Platform{platformX, platformY, platformZ} {
  // All widgets are built before settings and gap texts are filled in, because the handlers
  // connected on the way read widgets that are created further down.
  setWindowTitle(Tr("FORM_DEFAULT_DUPLICATE_PARTS_TITLE"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(Tr("FORM_DEFAULT_DUPLICATE_PARTS_COUNT") + ":"), 0, 0);
  Edit_Count = new QLineEdit("2");
  layout->addWidget(Edit_Count, 0, 1);
  auto* up = new QPushButton("+");
  auto* down = new QPushButton("-");
  connect(up, &QPushButton::clicked, this, [this] { StepCount(true); });
  connect(down, &QPushButton::clicked, this, [this] { StepCount(false); });
  layout->addWidget(up, 0, 2);
  layout->addWidget(down, 0, 3);
  CheckBox_Arrangement = new QCheckBox(Tr("FORM_DEFAULT_DUPLICATE_ARRANGEPARTS"));
  layout->addWidget(CheckBox_Arrangement, 1, 0, 1, 2);

  GroupBox_Display = new QGroupBox(Tr("FORM_DEFAULT_DUPLICATE_PARTS_DISPLAY"));
  auto* display = new QGridLayout(GroupBox_Display);
  display->addWidget(new QLabel(Tr("FORM_DEFAULT_DUPLICATE_PARTS_ROWS") + ":"), 0, 0);
  display->addWidget(new QLabel(Tr("FORM_DEFAULT_DUPLICATE_PARTS_GAPS") + ":"), 1, 0);
  const char* axisKeys[3] = {"GENERAL_X", "GENERAL_Y", "GENERAL_Z"};
  // Typing keeps to digits, the separators and the sign.
  auto* gapFilter = new QRegularExpressionValidator(QRegularExpression("[0-9,.\\-]*"), this);
  const QString axisHeads[3] = {Tr(axisKeys[0]) + ":", Tr(axisKeys[1]) + ":",
                                Tr(axisKeys[2]) + ":"};
  const QString unit = QString::fromStdString(GetLengthUnitName());
  // Per axis three columns: the axis, the field and the unit.
  for (int axis = 0; axis < 3; ++axis) {
    // Row 0 holds the rows and row 1 the gaps. For Y the letter, field and unit land in columns 4,
    // 5 and 6; Z ends at column 9, so a full-width widget spans 10.
    for (int row = 0; row < 2; ++row)
      display->addWidget(new QLabel(axisHeads[axis]), row, 1 + 3 * axis);
    display->addWidget(new QLabel(unit), 1, 3 + 3 * axis);
    UpDown_Rows[axis] = new QSpinBox;
    // The range is set before the signal is connected: the new minimum moves the value from 0 to
    // 1, and RowsChanged would then read CheckBox_AutoAdjust, which does not exist yet.
    UpDown_Rows[axis]->setRange(1, 30000);
    display->addWidget(UpDown_Rows[axis], 0, 2 + 3 * axis);
    connect(UpDown_Rows[axis], &QSpinBox::valueChanged, this, [this, axis] { RowsChanged(axis); });
    Edit_Size[axis] = new QLineEdit;
    Edit_Size[axis]->setValidator(gapFilter);
    ShowCharactersRefusedByValidator(Edit_Size[axis]);
    display->addWidget(Edit_Size[axis], 1, 2 + 3 * axis);
    connect(Edit_Size[axis], &QLineEdit::textChanged, this, [this] {
      Preview();
      Refresh();
    });
    CheckBox_Axis[axis] = new QCheckBox(Tr(axisKeys[axis]) + ":");
    display->addWidget(CheckBox_Axis[axis], 2, 2 + 3 * axis);
    connect(CheckBox_Axis[axis], &QCheckBox::clicked, this, [this, axis] { AxisClick(axis); });
  }
  CheckBox_AutoAdjust = new QCheckBox(Tr("FORM_DEFAULT_DUPLICATE_PARTS_AUTOADJUST"));
  CheckBox_AutoAdjust->setChecked(
      ConfigHandler().GetBoolDefault("module_default", "copypartsadjusttotalcount", false));
  display->addWidget(CheckBox_AutoAdjust, 3, 0, 1, 10);
  layout->addWidget(GroupBox_Display, 2, 0, 1, 4);

  GroupBox_Outbox = new QGroupBox(Tr("FORM_DEFAULT_DUPLICATE_PARTS_OUTBOX"));
  auto* outbox = new QGridLayout(GroupBox_Outbox);
  outbox->addWidget(new QLabel(Tr("FORM_DEFAULT_DUPLICATE_PARTS_SIZE") + ":"), 0, 0);
  outbox->addWidget(new QLabel(Tr("FORM_DEFAULT_DUPLICATE_PARTS_PLATFORM") + ":"), 1, 0);
  for (int axis = 0; axis < 3; ++axis) {
    for (int row = 0; row < 2; ++row) {
      outbox->addWidget(new QLabel(axisHeads[axis]), row, 1 + 3 * axis);
      outbox->addWidget(new QLabel(unit), row, 3 + 3 * axis);
    }
    Edit_NewSize[axis] = new QLineEdit;
    Edit_NewSize[axis]->setReadOnly(true);
    outbox->addWidget(Edit_NewSize[axis], 0, 2 + 3 * axis);
    Edit_PlatformSize[axis] = new QLineEdit;
    Edit_PlatformSize[axis]->setReadOnly(true);
    outbox->addWidget(Edit_PlatformSize[axis], 1, 2 + 3 * axis);
  }
  layout->addWidget(GroupBox_Outbox, 3, 0, 1, 4);
  Button_Duplicate = new QPushButton(Tr("FORM_DEFAULT_DUPLICATE_PARTS_DUPLICATE"));
  auto* cancel = new QPushButton(Tr("GENERAL_CANCEL"));
  // Return in any field confirms the dialog as Duplicate does.
  Button_Duplicate->setDefault(true);
  connect(Button_Duplicate, &QPushButton::clicked, this, [this] { DuplicateClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  layout->addWidget(Button_Duplicate, 4, 2);
  layout->addWidget(cancel, 4, 3);

  TConfigHandler& config = ConfigHandler();
  Arrange = config.GetBoolDefault("module_default", "duplicatearrangeparts", true);
  Updating = true;
  // setChecked raises no clicked signal, so AxisClick does not run and the stored axis choices
  // stay untouched.
  for (int axis = 0; axis < 3; ++axis)
    CheckBox_Axis[axis]->setChecked(
        (axis < 2 || !zDisallowed) && config.GetBoolDefault("default", AxisSettings[axis], true));
  if (Arrange && !FreeAxes()[0] && !FreeAxes()[1] && !FreeAxes()[2])
    CheckBox_Axis[0]->setChecked(true);
  Updating = false;
  // The first ticked axis, or X if there is none, starts with 2 rows, so the grid has the 2 cells
  // the initial count needs.
  int first = 0;
  while (first < 3 && !CheckBox_Axis[first]->isChecked()) ++first;
  Rows[first < 3 ? first : 0] = 2;
  const float factor = LengthUnitFactor.load();
  for (int axis = 0; axis < 3; ++axis)
    Edit_PlatformSize[axis]->setText(
        QString::asprintf("%.3f", static_cast<double>(Platform[axis] / factor)));
  for (int axis = 0; axis < 3; ++axis) {
    // Gaps are kept in millimetres and shown in the chosen unit. Setting the text runs the field's
    // handler, which reads the gap back, so an accepted gap takes effect as shown, to three
    // decimals.
    Gaps[axis] = config.GetFloatDefault("duplicatepart", GapSettings[axis], 2);
    Edit_Size[axis]->setText(QString::asprintf("%.3f", static_cast<double>(Gaps[axis] / factor)));
  }
  CheckBox_Arrangement->setChecked(Arrange);
  connect(CheckBox_Arrangement, &QCheckBox::clicked, this, [this] { ArrangementClick(); });
  connect(Edit_Count, &QLineEdit::textChanged, this, [this] { CountChanged(); });
  ArrangementClick();
  Preview();
  Refresh();
}

std::array<bool, 3> TCopyPartsForm::FreeAxes() const {
  return {CheckBox_Axis[0]->isChecked(), CheckBox_Axis[1]->isChecked(),
          CheckBox_Axis[2]->isChecked()};
}

// Tells a number that is too large from text that is no number. 1000001 parses and is over the
// limit; twenty nines do not fit 64 bits, so parsing fails but the digit pattern matches; "abc"
// and negative numbers give false.
bool TCopyPartsForm::CountTooLarge() const {
  // Digits past 64 bits are too large as well.
  const QString text = Edit_Count->text().trimmed();
  bool ok = false;
  const qlonglong typed = text.toLongLong(&ok);
  if (ok) return typed > MaxCount;
  static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
  return digits.match(text).hasMatch();
}

std::optional<double> TCopyPartsForm::TypedGap(int axis) const {
  return ReadNumberText(Edit_Size[axis]->text().toStdString(), GapRange,
                        static_cast<double>(LengthUnitFactor.load()));
}

void TCopyPartsForm::ReadGaps() {
  // A gap that is no gap leaves the one in effect.
  for (int axis = 0; axis < 3; ++axis)
    if (const std::optional<double> gap = TypedGap(axis)) Gaps[axis] = static_cast<float>(*gap);
}

// Recomputes Extent but leaves the widgets that show it alone, so Refresh has to follow. The gaps
// are read first because the extent depends on them.
void TCopyPartsForm::Preview() {
  ReadGaps();
  Extent = ExpectedExtent(Box, Gaps, Rows, Count);
}

// Updating is held while the spin boxes are set; otherwise setValue would come back through
// RowsChanged and alter other axes half way through. A spin box shows at most 30000, even if Rows
// holds more.
void TCopyPartsForm::Refresh() {
  Updating = true;
  for (int axis = 0; axis < 3; ++axis) UpDown_Rows[axis]->setValue(Rows[axis]);
  const float size[3] = {Extent.Maximum.x - Extent.Minimum.x, Extent.Maximum.y - Extent.Minimum.y,
                         Extent.Maximum.z - Extent.Minimum.z};
  const float factor = LengthUnitFactor.load();
  for (int axis = 0; axis < 3; ++axis) {
    Edit_NewSize[axis]->setText(QString::asprintf("%.3f", static_cast<double>(size[axis] / factor)));
    QPalette palette = Edit_NewSize[axis]->palette();
    palette.setColor(QPalette::Text, Platform[axis] < size[axis]
                                         ? QColor(Qt::red)
                                         : QApplication::palette().color(QPalette::WindowText));
    Edit_NewSize[axis]->setPalette(palette);
  }
  Button_Duplicate->setEnabled(CheckBox_AutoAdjust->isChecked() || Cells() >= Count);
  Updating = false;
}

void TCopyPartsForm::CountChanged() {
  if (Updating) return;
  bool ok = false;
  const qlonglong typed = Edit_Count->text().toLongLong(&ok);
  // Setting the text raises textChanged, which enters this method again with 1 and does the work
  // there, so this call can stop.
  if (ok && typed <= 0) {
    Edit_Count->setText("1");
    return;
  }
  // A count past the most leaves the one in effect; Duplicate refuses it.
  if (CountTooLarge()) return;
  Count = ok ? static_cast<int32_t>(typed) : 1;
  GrowFreeAxes(Count, Rows, FreeAxes());
  Preview();
  Refresh();
}

void TCopyPartsForm::StepCount(bool up) {
  if (Updating) return;
  if (up && Count < MaxCount) ++Count;
  if (!up && Count > 1) --Count;
  // The text is set silently and CountChanged is called once by hand, so the grid is also
  // recomputed when the text stays the same, as it does at a limit.
  Updating = true;
  Edit_Count->setText(QString::number(Count));
  Updating = false;
  CountChanged();
}

// The row number just entered is kept and something else gives way: the count with automatic
// adjustment on, otherwise the rows of the other free axes.
void TCopyPartsForm::RowsChanged(int32_t axis) {
  if (Updating) return;
  Rows[axis] = UpDown_Rows[axis]->value();
  if (CheckBox_AutoAdjust->isChecked()) {
    Count = Cells();
    // Without the flag CountChanged would call GrowFreeAxes, which can replace the row number just
    // entered.
    Updating = true;
    Edit_Count->setText(QString::number(Count));
    Updating = false;
  } else {
    // The order in which the other axes give way. For a count of 10 on 5 x 2 x 1, lowering X to 4
    // leaves 8 cells, so Y rises to 3 and the grid holds 12. Raising X to 10 gives 20 cells, and Y
    // drops to 1 because 20 / 2 * 1 still covers 10.
    static const int32_t order[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    const std::array<bool, 3> free = FreeAxes();
    if (Cells() < Count) {
      for (int32_t other : order[axis])
        if (free[other])
          while (Cells() < Count) ++Rows[other];
    } else {
      for (int32_t other : order[axis])
        if (free[other])
          while (Rows[other] > 1 && Cells() / Rows[other] * (Rows[other] - 1) >= Count)
            --Rows[other];
    }
  }
  Preview();
  Refresh();
}

void TCopyPartsForm::AxisClick(int32_t axis) {
  // The click has already toggled the box, so this is the state after it. With arrangement on, the
  // last ticked axis is ticked again before its setting is stored.
  const std::array<bool, 3> free = FreeAxes();
  if (CheckBox_Arrangement->isChecked() && !free[(axis + 1) % 3] && !free[(axis + 2) % 3])
    CheckBox_Axis[axis]->setChecked(true);
  ConfigHandler().SetBool("default", AxisSettings[axis], CheckBox_Axis[axis]->isChecked(), false);
  if (!CheckBox_Axis[axis]->isChecked() && !Updating) {
    // A cleared axis falls back to one row and the others take over: 2 x 2 x 2 for 8 copies
    // becomes 4 x 2 x 1 when Z is cleared. RowsChanged is also called directly, because a spin box
    // already at 1 raises no signal.
    UpDown_Rows[axis]->setValue(1);
    RowsChanged(axis);
  }
}

void TCopyPartsForm::ArrangementClick() {
  if (CheckBox_Arrangement->isChecked()) {
    const std::array<bool, 3> free = FreeAxes();
    Updating = true;
    if (!free[0] && !free[1] && !free[2]) CheckBox_Axis[0]->setChecked(true);
    Updating = false;
  }
  GroupBox_Display->setVisible(CheckBox_Arrangement->isChecked());
  GroupBox_Outbox->setVisible(CheckBox_Arrangement->isChecked());
  adjustSize();
}

void TCopyPartsForm::DuplicateClick() {
  TConfigHandler& config = ConfigHandler();
  if (CountTooLarge()) {
    RefuseNumberField(Edit_Count, FormatTranslation("GENERAL_WHOLENUMBERRANGE",
                                                    {Tr("FORM_DEFAULT_DUPLICATE_PARTS_COUNT")
                                                         .toStdString(),
                                                     "1", std::to_string(MaxCount)}));
    return;
  }
  // Every gap is read before anything is stored: a refused one is named and nothing changes.
  if (CheckBox_Arrangement->isChecked())
    for (int axis = 0; axis < 3; ++axis)
      if (!TypedGap(axis)) {
        const std::string caption =
            StringResources().GetString("FORM_DEFAULT_DUPLICATE_PARTS_GAPS") + " (" +
            StringResources().GetString(AxisCaptions[axis]) + ")";
        // A gap past what a single holds is not refused as one below 0.
        const bool tooLarge =
            NumberAboveRange(Edit_Size[axis]->text().toStdString(), GapRange,
                             static_cast<double>(LengthUnitFactor.load()));
        RefuseNumberField(Edit_Size[axis],
                          tooLarge ? TooLargeMessage(caption, GapRange,
                                                     static_cast<double>(LengthUnitFactor.load()),
                                                     GetLengthUnitName())
                                   : FormatTranslation("GENERAL_NOTNEGATIVE", {caption}));
        return;
      }
  Arrange = CheckBox_Arrangement->isChecked();
  config.SetBool("module_default", "duplicatearrangeparts", Arrange, false);
  if (Arrange) {
    ReadGaps();
    for (int axis = 0; axis < 3; ++axis) {
      config.SetFloat("duplicatepart", GapSettings[axis], Gaps[axis], false);
      // Rows can exceed the 30000 a spin box shows, for instance with 50000 copies on a single
      // free axis. Taking the shown values lets the check below see the grid as displayed; one
      // with too few cells keeps the dialog open.
      Rows[axis] = UpDown_Rows[axis]->value();
    }
    config.SetBool("module_default", "copypartsadjusttotalcount", CheckBox_AutoAdjust->isChecked(),
                   false);
    if (Cells() < Count) return;
  }
  ModalResult = 1;
  accept();
}
