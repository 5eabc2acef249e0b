// The side panel of the slice workbench.
#include "slicebench/Frame_Laminor.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace {

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// A result longer than 63 characters is cut by snprintf, not written past the buffer.
QString Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return QString::fromLatin1(buffer);
}

// The translation with its "%d" replaced by the number.
QString WithNumber(const char* key, int32_t number) {
  QString text = Tr(key);
  text.replace(QStringLiteral("%d"), QString::number(number));
  return text;
}

// Chooses four decimals for the numbers below. The unit is read on each call, so a change shows at
// the next update.
bool Inch() { return LengthUnit.load() == 2; }

// Without focus the display fields stay out of the tab order; the current layer's field takes both
// settings back.
QLineEdit* ReadOnlyEdit(QWidget* owner, const QString& text) {
  auto* edit = new QLineEdit(text, owner);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

}  // namespace

// ---- name line ------------------------------------------------------------------------------

TLaminorNameBox::TLaminorNameBox(QWidget* owner) : QWidget(owner) {
  // The font is set before the height is taken from it; the extra 6 pixels leave 3 above and
  // below, as the text is painted centred.
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  setFont(font);
  setMinimumHeight(QFontMetrics(font).height() + 6);
}

// Drops characters from the end until the text with its dots is narrower than maxWidth. With 10
// pixels for every character and a limit of 80, ten letters become four and the dots: five would
// make 50 + 30 = 80, which is not below the limit. A text exactly as wide as the limit is
// shortened too, and if nothing fits the dots alone remain.
QString TLaminorNameBox::Shortened(const QString& text, const QFontMetrics& metrics,
                                   int maxWidth) {
  QString shown = text;
  int width = metrics.horizontalAdvance(shown);
  bool shortened = false;
  while (width >= maxWidth && !shown.isEmpty()) {
    shown.chop(1);
    shortened = true;
    width = metrics.horizontalAdvance(shown + QStringLiteral("..."));
  }
  return shortened ? shown + QStringLiteral("...") : shown;
}

void TLaminorNameBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  painter.setFont(font());
  const QFontMetrics metrics(font());
  // Leaves 4 pixels free on either side.
  const QString shown = Shortened(Text, metrics, width() - 8);
  const int left = (width() - metrics.horizontalAdvance(shown)) / 2;
  const int top = (height() - metrics.height()) / 2;
  // drawText takes the baseline, hence the ascent added to the top.
  painter.drawText(left, top + metrics.ascent(), shown);
}

// ---- frame ----------------------------------------------------------------------------------

TKorvane_LaminorFrame::TKorvane_LaminorFrame(QWidget* owner, TKorvaneModule_Laminor* module)
    : QWidget(owner), Module(module) {
  setObjectName(QStringLiteral("laminor"));
  auto* outer = new QHBoxLayout(this);
  ScrollBar = new QScrollBar(Qt::Vertical, this);
  ScrollBar->setRange(0, 0);
  // A click beside the handle moves by one layer.
  ScrollBar->setPageStep(1);
  outer->addWidget(ScrollBar);
  auto* column = new QVBoxLayout();
  outer->addLayout(column, 1);

  PaintBox_SliceName = new TLaminorNameBox(this);
  column->addWidget(PaintBox_SliceName);

  GroupBox_CurrentInfo = new QGroupBox(this);
  auto* info = new QGridLayout(GroupBox_CurrentInfo);
  // One unit label per length shown. Number 5 is left out of the rows below, because it goes to
  // the current height in the global box.
  for (QLabel*& label : Label_mm) label = new QLabel(GroupBox_CurrentInfo);
  Label_AreaUnits = new QLabel(GroupBox_CurrentInfo);
  // Label and edit are references to the members, so the helper both creates the widgets and
  // stores them.
  const auto infoRow = [&](int row, QLabel*& label, QLineEdit*& edit, QLabel* unit) {
    label = new QLabel(GroupBox_CurrentInfo);
    edit = ReadOnlyEdit(GroupBox_CurrentInfo, QStringLiteral("0.00"));
    info->addWidget(label, row, 0);
    info->addWidget(edit, row, 1);
    info->addWidget(unit, row, 2);
  };
  infoRow(0, Label_SizeX, Edit_SizeX, Label_mm[0]);
  infoRow(1, Label_SizeY, Edit_SizeY, Label_mm[1]);
  infoRow(2, Label_SizeZ, Edit_SizeZ, Label_mm[2]);
  infoRow(3, Label_MinZ, Edit_MinZ, Label_mm[3]);
  infoRow(4, Label_MaxZ, Edit_MaxZ, Label_mm[4]);
  infoRow(5, Label_Area, Edit_Area, Label_AreaUnits);
  infoRow(6, Label_ContourLength, Edit_ContourLength, Label_mm[6]);
  infoRow(7, Label_HatchLength, Edit_HatchLength, Label_mm[7]);
  column->addWidget(GroupBox_CurrentInfo);

  GroupBox_SliceAnim = new QGroupBox(this);
  auto* anim = new QGridLayout(GroupBox_SliceAnim);
  TrackBar_Anim = new QSlider(Qt::Horizontal, GroupBox_SliceAnim);
  TrackBar_Anim->setRange(0, 360);
  // The middle position means 10 steps a second, in line with the label's first text and the
  // timer's 100 milliseconds.
  TrackBar_Anim->setValue(180);
  Label_AnimInterval = new QLabel(QStringLiteral("10/s"), GroupBox_SliceAnim);
  Button_Start = new QPushButton(GroupBox_SliceAnim);
  CheckBox_AnimateToolpath = new QCheckBox(GroupBox_SliceAnim);
  anim->addWidget(TrackBar_Anim, 0, 0);
  anim->addWidget(Label_AnimInterval, 0, 1);
  anim->addWidget(Button_Start, 1, 0, 1, 2);
  anim->addWidget(CheckBox_AnimateToolpath, 2, 0, 1, 2);
  column->addWidget(GroupBox_SliceAnim);

  GroupBox_Global = new QGroupBox(this);
  auto* global = new QGridLayout(GroupBox_Global);
  // A row of the form "current / total"; the unit may be null for plain counts.
  const auto pair = [&](int row, QLabel*& label, QLineEdit*& first, QLineEdit*& second,
                        QLabel* unit) {
    label = new QLabel(GroupBox_Global);
    first = ReadOnlyEdit(GroupBox_Global, QStringLiteral("0"));
    second = ReadOnlyEdit(GroupBox_Global, QStringLiteral("0"));
    first->setMinimumWidth(64);
    second->setMinimumWidth(64);
    global->addWidget(label, row, 0);
    global->addWidget(first, row, 1);
    global->addWidget(new QLabel(QStringLiteral("/"), GroupBox_Global), row, 2);
    global->addWidget(second, row, 3);
    if (unit != nullptr) global->addWidget(unit, row, 4);
  };
  pair(0, Label_CurrentLayer, Edit_CurrentLayer, Edit_GlobalLayerCount, nullptr);
  // The current layer is also where the user goes to a layer by its number.
  Edit_CurrentLayer->setReadOnly(false);
  // ReadOnlyEdit took the focus away, and without it nobody could type here.
  Edit_CurrentLayer->setFocusPolicy(Qt::StrongFocus);
  // It was created in the info box with the others and moves to the box whose grid will hold it.
  Label_mm[5]->setParent(GroupBox_Global);
  pair(1, Label_CurrentZ, Edit_CurrentZ, Edit_GlobalMaxZ, Label_mm[5]);
  pair(2, Label_CurrentPartLayer, Edit_CurrentPartLayer, Edit_CurrentPartLayerMax, nullptr);
  CheckBox_DoCalculations = new QCheckBox(GroupBox_Global);
  CheckBox_DoCalculations->setChecked(true);
  global->addWidget(CheckBox_DoCalculations, 3, 0, 1, 5);
  column->addWidget(GroupBox_Global);
  column->addStretch(1);

  Timer_SliceAnim = new QTimer(this);
  Timer_SliceAnim->setInterval(100);

  // Connected after the widgets got their first values, so setting those does not call the
  // handlers.
  connect(ScrollBar, &QScrollBar::valueChanged, this, [this] { ScrollBarChange(); });
  connect(Edit_CurrentLayer, &QLineEdit::editingFinished, this, [this] { CurrentLayerEdited(); });
  // The clicked signal comes from the user alone; setChecked in code does not send it.
  connect(CheckBox_DoCalculations, &QCheckBox::clicked, this,
          [this] { CheckBox_DoCalculationsClick(); });
  connect(Timer_SliceAnim, &QTimer::timeout, this, [this] { Timer_SliceAnimTimer(); });
  connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
  connect(TrackBar_Anim, &QSlider::valueChanged, this, [this] { TrackBar_AnimChange(); });

  Button_Start->setText(Tr("FRAME_NEWLAMINOR_ANIMATION_PLAY"));
  Button_Start->setEnabled(false);
  TrackBar_Anim->setEnabled(false);
  Label_AnimInterval->setEnabled(false);
  Timer_SliceAnim->stop();
  if (Module != nullptr) Module->DoCalculations = CheckBox_DoCalculations->isChecked();
  LastLayerIndex = 0;
  // The range comes first, since the position is computed from the maximum; the numbers and the
  // translated texts follow.
  UpdateScrollRange();
  AdjustScrollPosition();
  UpdateCurrentSlice();
  Translate();
}

// The module may have been given another frame in the meantime, so this one signs off only while
// it is still the registered one.
TKorvane_LaminorFrame::~TKorvane_LaminorFrame() {
  if (Module != nullptr && Module->GetFrame() == this) Module->SetFrame(nullptr);
}

// For a module that goes before its frame: with Module null, the destructor and the handlers no
// longer call it, and the animation stands still.
void TKorvane_LaminorFrame::DetachModule() {
  Module = nullptr;
  Running = false;
  Timer_SliceAnim->stop();
}

void TKorvane_LaminorFrame::Translate() {
  GroupBox_CurrentInfo->setTitle(Tr("FRAME_NEWLAMINOR_CURRENTINFO"));
  Label_SizeX->setText(Tr("FRAME_NEWLAMINOR_SIZEX"));
  Label_SizeY->setText(Tr("FRAME_NEWLAMINOR_SIZEY"));
  Label_SizeZ->setText(Tr("FRAME_NEWLAMINOR_SIZEZ"));
  Label_MinZ->setText(Tr("FRAME_NEWLAMINOR_MINZ"));
  Label_MaxZ->setText(Tr("FRAME_NEWLAMINOR_MAXZ"));
  Label_Area->setText(Tr("FRAME_NEWLAMINOR_AREA"));
  Label_ContourLength->setText(Tr("FRAME_NEWLAMINOR_CONTOURLENGTH"));
  Label_HatchLength->setText(Tr("FRAME_NEWLAMINOR_HATCHLENGTH"));
  // The unit names are set along with the translations, so a change of unit needs this call as
  // well as an update of the numbers.
  const QString unit = QString::fromStdString(GetLengthUnitName());
  for (QLabel* label : Label_mm) label->setText(unit);
  Label_AreaUnits->setText(QString::fromStdString(GetAreaUnitNameCm()));
  GroupBox_Global->setTitle(Tr("FRAME_NEWLAMINOR_GLOBALINFO"));
  Label_CurrentLayer->setText(Tr("FRAME_NEWLAMINOR_CURRENTLAYER"));
  Label_CurrentZ->setText(Tr("FRAME_NEWLAMINOR_CURRENTZ"));
  Label_CurrentPartLayer->setText(Tr("FRAME_NEWLAMINOR_CURRENTPARTLAYER"));
  CheckBox_AnimateToolpath->setText(Tr("FRAME_NEWLAMINOR_ANIMATE_TOOLPATH"));
  CheckBox_DoCalculations->setText(Tr("FRAME_NEWLAMINOR_DOCALCULATIONS"));
  GroupBox_SliceAnim->setTitle(Tr("FRAME_NEWLAMINOR_SLICE_ANIMATION"));
  // Goes by the timer, so that a change of language during the animation keeps the Stop caption.
  Button_Start->setText(Tr(Timer_SliceAnim->isActive() ? "FRAME_NEWLAMINOR_ANIMATION_STOP"
                                                       : "FRAME_NEWLAMINOR_ANIMATION_PLAY"));
}

// The bar runs from 0 to the last layer's index: 100 layers give a maximum of 99. Without an entry
// or with a single layer it is 0, and bar and animation are switched off.
void TKorvane_LaminorFrame::UpdateScrollRange() {
  TQGS_SliceTreeHandlerEntry* entry = Module != nullptr ? Module->GetCurrentEntry() : nullptr;
  int32_t last = 0;
  if (entry != nullptr) {
    last = std::max(entry->GetTree().GetLayerCount() - 1, 0);
  } else {
    // Keeps the earlier value of the flag, so that a call made while it is already set does not
    // clear it too soon. The flag stops ScrollBarChange from stepping the module when the bar is
    // changed from here.
    const bool updating = std::exchange(Updating, true);
    ScrollBar->setMaximum(0);
    ScrollBar->setValue(0);
    Updating = updating;
    ScrollBar->setEnabled(false);
  }
  LastLayerIndex = last;
  if (ScrollBar->maximum() != last) {
    // Lowering the maximum can push the value down and send valueChanged, hence the flag here too.
    const bool updating = std::exchange(Updating, true);
    ScrollBar->setMaximum(last);
    Updating = updating;
  }
  if (ScrollBar->isEnabled() != (last >= 1)) ScrollBar->setEnabled(last >= 1);
  if (last != 0) {
    Button_Start->setEnabled(true);
  } else {
    // There is nothing to animate with one layer, so a running animation ends, button text
    // included.
    Button_Start->setEnabled(false);
    Timer_SliceAnim->stop();
    Running = false;
    Button_Start->setText(Tr("FRAME_NEWLAMINOR_ANIMATION_PLAY"));
  }
  TrackBar_Anim->setEnabled(Button_Start->isEnabled());
  Label_AnimInterval->setEnabled(Button_Start->isEnabled());
}

// The bar is upside down, with the highest layer at the top: for a maximum of 99, layer 0 sits at
// value 99 and layer 99 at value 0. If Updating is already set the call does nothing, which stops
// it from re-entering itself.
void TKorvane_LaminorFrame::AdjustScrollPosition() {
  if (Updating) return;
  Updating = true;
  const int32_t index = Module != nullptr ? Module->GetCurrentLayerIndex() : -1;
  // An index of -1, as without a module, or one beyond the maximum leaves the bar where it is.
  if (index >= 0 && ScrollBar->maximum() >= index &&
      ScrollBar->value() != ScrollBar->maximum() - index) {
    ScrollBar->setValue(ScrollBar->maximum() - index);
    UpdateCurrentSlice();
  }
  Updating = false;
  // Runs even if the bar did not move, since the layer count or the height may differ.
  UpdatePartLayer();
}

void TKorvane_LaminorFrame::UpdateScrollBar() {
  UpdateScrollRange();
  AdjustScrollPosition();
}

// With a maximum of 99, value 30 means layer 69; from layer 50 the module is told to step by 19.
// Changes made by the frame itself are ignored through Updating.
void TKorvane_LaminorFrame::ScrollBarChange() {
  if (Updating || Module == nullptr) return;
  // The bar and the remembered last layer must agree before the value is turned into a layer.
  if (ScrollBar->maximum() != LastLayerIndex) UpdateScrollRange();
  const int32_t layer = ScrollBar->maximum() - ScrollBar->value();
  if (layer != Module->GetCurrentLayerIndex())
    Module->StepLayer(layer - Module->GetCurrentLayerIndex(), true);
}

// The user counts from 1 and the module from 0: typing 10 at index 4 steps by 10 - 1 - 4 = 5. Text
// that is no number leaves the flag false, so no step is made.
void TKorvane_LaminorFrame::CurrentLayerEdited() {
  TQGS_SliceTreeHandlerEntry* entry = Module != nullptr ? Module->GetCurrentEntry() : nullptr;
  bool number = false;
  const int32_t layer = Edit_CurrentLayer->text().trimmed().toInt(&number);
  if (entry != nullptr && number && layer >= 1 && layer <= entry->GetTree().GetLayerCount())
    Module->StepLayer(layer - 1 - Module->GetCurrentLayerIndex(), true);
  // A number out of range or no number at all shows the current layer again.
  UpdatePartLayer();
}

void TKorvane_LaminorFrame::FocusScrollBar() {
  if (ScrollBar->isEnabled() && ScrollBar->isVisible()) ScrollBar->setFocus();
}

// Describes the selected slices if there are any, otherwise all of them. Without an entry the
// fields keep their last contents.
void TKorvane_LaminorFrame::UpdateCurrentSlice() {
  TQGS_SliceTreeHandlerEntry* entry = Module != nullptr ? Module->GetCurrentEntry() : nullptr;
  if (entry == nullptr) return;
  const TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
  int32_t n = root.CountFocused();
  const bool selectedOnly = n > 0;
  // From here n counts the slices described, while selectedOnly remembers which kind they are.
  if (n == 0) n = root.CountSlices();
  if (n >= 2)
    NameText = WithNumber(selectedOnly ? "FRAME_NEWLAMINOR_SELECTEDSLICES" : "FRAME_NEWLAMINOR_SLICES",
                          n)
                   .toStdString();
  else if (n == 0)
    NameText = Tr("FRAME_NEWLAMINOR_NOSLICES").toStdString();
  else
    NameText.clear();
  // A single slice leaves the name line empty; its layer numbers are renewed instead.
  if (n == 1) UpdatePartLayer();
  PaintBox_SliceName->Text = QString::fromStdString(NameText);
  PaintBox_SliceName->update();
  const char* format = Inch() ? "%.4f" : "%.2f";
  // Lengths are divided by this factor to get the shown unit; the area below has a factor of its
  // own.
  const double length = LengthUnitFactor.load();
  const TSliceSelection which = selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All;
  // Gathers the boxes of the chosen slices into one, from which the sizes and the lowest and
  // highest Z are taken.
  TMOutbox accumulator;
  root.AddOutboxes(accumulator, which);
  const TOutboxRecord box = accumulator.GetBox();
  Edit_SizeX->setText(Format(format, (box.Maximum.x - box.Minimum.x) / length));
  Edit_SizeY->setText(Format(format, (box.Maximum.y - box.Minimum.y) / length));
  Edit_SizeZ->setText(Format(format, (box.Maximum.z - box.Minimum.z) / length));
  Edit_MinZ->setText(Format(format, box.Minimum.z / length));
  Edit_MaxZ->setText(Format(format, box.Maximum.z / length));
  // Module cannot be null here, because the entry came from it.
  const TQGS_LayerStatistics statistics = Module->GetLayerStatistics(which);
  Edit_Area->setText(Format(format, statistics.Area / AreaUnitFactorCm.load()));
  Edit_ContourLength->setText(Format(format, statistics.ContourLength / length));
  Edit_HatchLength->setText(Format(format, statistics.HatchLength / length));
}

// Fills all six fields with dashes and then overwrites those it has a value for, so nothing stale
// stays. Setting the text from code does not send editingFinished, so CurrentLayerEdited can call
// this without a loop.
void TKorvane_LaminorFrame::UpdatePartLayer() {
  for (QLineEdit* edit : {Edit_CurrentLayer, Edit_GlobalLayerCount, Edit_CurrentZ, Edit_GlobalMaxZ,
                          Edit_CurrentPartLayer, Edit_CurrentPartLayerMax})
    edit->setText(QStringLiteral("---"));
  TQGS_SliceTreeHandlerEntry* entry = Module != nullptr ? Module->GetCurrentEntry() : nullptr;
  if (entry == nullptr) return;
  TQGS_SliceTree& tree = entry->GetTree();
  const int32_t selected = tree.GetFocusedCount();
  const int32_t layers = tree.GetLayerCount();
  Edit_GlobalLayerCount->setText(QString::number(layers));
  const double length = LengthUnitFactor.load();
  if (layers > 0) {
    const char* format = Inch() ? "%.4f" : "%.3f";
    Edit_CurrentZ->setText(Format(format, entry->CurrentZ / length));
    Edit_GlobalMaxZ->setText(Format(format, tree.GetMaxZ() / length));
    // Shown counting from 1, as CurrentLayerEdited reads it back.
    Edit_CurrentLayer->setText(QString::number(Module->GetCurrentLayerIndex() + 1));
  }
  if (selected == 1 || layers == 1) {
    std::vector<TQGS_SliceTreeSlice*> slices;
    tree.GetRootGroup().CollectSlices(
        slices, selected == 1 ? TSliceSelection::SelectedOnly : TSliceSelection::All);
    // The part's own layer numbers make sense for exactly one slice; otherwise both fields keep
    // their dashes.
    if (slices.size() == 1) {
      const int32_t index = slices.front()->GetLayerIndexAtZ(entry->CurrentZ);
      // A negative index leaves the dashes in place, while the slice's layer count is still shown.
      if (index >= 0) Edit_CurrentPartLayer->setText(QString::number(index + 1));
      Edit_CurrentPartLayerMax->setText(QString::number(slices.front()->GetLayerCount()));
    }
  }
}

void TKorvane_LaminorFrame::CheckBox_DoCalculationsClick() {
  if (Module == nullptr) return;
  Module->DoCalculations = CheckBox_DoCalculations->isChecked();
  // The new setting is stored before the layer is marked dirty and the render is asked for, so the
  // render works with it.
  Module->SetLayerDirty(true);
  ModuleEventHandler().CallSimple("forcerender");
}

// Steps per second, in two ranges that meet at 10. Position 0 gives 1 and position 180 gives 90 /
// 10 + 1 = 10; above that one position adds half a step, so 181 gives 90.5 - 80 = 10.5 and 360
// gives 100.
float TKorvane_LaminorFrame::AnimationSpeed(int32_t trackBarPosition) {
  float v = static_cast<float>(trackBarPosition) / 2;
  if (v > 90)
    v -= 80;
  else
    v = v / 10 + 1;
  return v;
}

void TKorvane_LaminorFrame::SetAnimationSpeed() {
  const float v = AnimationSpeed(TrackBar_Anim->value());
  // A speed of 10 becomes 100 milliseconds and 5.5 becomes 182. Over the slider's range the speed
  // is at least 1, so the division cannot meet zero.
  Timer_SliceAnim->setInterval(static_cast<int>(std::lround(1000.0 / v)));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f/%s", static_cast<double>(v),
                Tr("GENERAL_SECONDS").toStdString().c_str());
  // The translated unit was turned into UTF-8 for snprintf, so it is read back as such.
  Label_AnimInterval->setText(QString::fromUtf8(buffer));
}

void TKorvane_LaminorFrame::Button_StartClick() {
  Running = !Running;
  if (Running) {
    Timer_SliceAnim->start();
    Button_Start->setText(Tr("FRAME_NEWLAMINOR_ANIMATION_STOP"));
    // Changing the interval of a running timer restarts it, so the first step already comes at the
    // slider's speed.
    SetAnimationSpeed();
  } else {
    Button_Start->setText(Tr("FRAME_NEWLAMINOR_ANIMATION_PLAY"));
    // Back to the value used when the toolpath is not animated, so the layer is not left at a
    // partial fraction.
    if (Module != nullptr) Module->SetAnimationFraction(1);
    Timer_SliceAnim->stop();
  }
}

// Unlike the button, this leaves the module's fraction as it is.
void TKorvane_LaminorFrame::StopAnimation() {
  Running = false;
  Timer_SliceAnim->stop();
  Button_Start->setText(Tr("FRAME_NEWLAMINOR_ANIMATION_PLAY"));
}

void TKorvane_LaminorFrame::Timer_SliceAnimTimer() {
  // Running decides; a timer that does not match it is started or stopped here.
  if (Timer_SliceAnim->isActive() != Running) {
    if (Running)
      Timer_SliceAnim->start();
    else
      Timer_SliceAnim->stop();
  }
  if (!Running || Module == nullptr) return;
  const int32_t current = Module->GetCurrentLayerIndex();
  // Turns round at both ends: with a last index of 2 the layers go 0, 1, 2, 1, 0 and up again.
  if (Backward && current == 0) Backward = false;
  if (!Backward && current >= LastLayerIndex) Backward = true;
  const int32_t step = Backward ? -1 : 1;
  bool makeStep = true;
  if (CheckBox_AnimateToolpath->isChecked()) {
    // A layer's toolpath takes about a hundred ticks, or some ten seconds at 10 a second. From a
    // fraction of 1 the first tick already passes the limit and moves on to the next layer.
    float fraction = Module->GetAnimationFraction() + 0.01f;
    makeStep = fraction > 1;
    if (makeStep) fraction = 0;
    Module->SetAnimationFraction(fraction);
  } else {
    Module->SetAnimationFraction(1);
  }
  // The fraction is set before the step, so the next layer starts at 0.
  if (makeStep) Module->StepLayer(step, true);
}
