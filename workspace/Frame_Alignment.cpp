// The side panel of the alignment tool.
#include "workspace/Frame_Alignment.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/Statistics.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/NumberEntry.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "workspace/SnapIn_Default_Alignment.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The settings group that FrameShown reads the animation choice from and ApplyClick writes to.
constexpr const char* Group = "alignment";
constexpr int RowHeight = 44;

QString Tr(const std::string& key) {
  return QString::fromStdString(StringResources().GetString(key));
}

// Image indexes of ImageNames.
enum : size_t {
  // The order has to match ImageNames, because the constructor fills Images by position and
  // KindImage reads it through these values.
  ImageParallel, ImageAntiParallel, ImageOrthogonal, ImageUndo, ImageReset, ImageFixPosition,
  ImagePointToPoint, ImagePlanesToDistance, ImageXAxis, ImageYAxis, ImageZAxis
};

// The image of each kind code 1 to 8.
const size_t KindImages[8] = {ImageParallel,  ImageAntiParallel, ImageOrthogonal, ImagePointToPoint,
                              ImageXAxis,     ImageYAxis,        ImageZAxis,      ImagePlanesToDistance};

// Draws a step: its icon at (4, 4), its caption at (44, 8) and, for a distance step, the
// distance at (44, 24).
class TStepDelegate : public QStyledItemDelegate {
public:
  explicit TStepDelegate(TAlignmentFrame* frame) : QStyledItemDelegate(frame), Frame(frame) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Rows and step indexes differ once a run of distance steps is folded, so the row goes through
    // the frame's map. The index is then checked against the tool's count, as the steps can have
    // changed since the rows were built.
    const int32_t step = Frame->StepOfRow(index.row());
    TSnapIn_Alignment* tool = Frame->ActiveTool();
    if (step < 0 || tool == nullptr || step >= tool->GetHandler().GetCount()) return;
    const TAlignTransformation& item = *tool->GetHandler().GetItem(step);
    const QRect rect = option.rect;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->fillRect(rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics metrics(option.font);
    std::string key;
    item.GetCaptionKey(key);
    painter->drawText(rect.left() + 44, rect.top() + 8 + metrics.ascent(), Tr(key));
    // An image that did not load is null; the row then shows its caption without an icon.
    if (const TPNGWrapper* image = Frame->KindImage(item.GetKindCode()))
      image->Draw(*painter, rect.left() + 4, rect.top() + 4);
    if (item.GetKindCode() == 8) {
      std::string detail;
      item.GetDetailText(detail);
      painter->drawText(rect.left() + 44, rect.top() + 24 + metrics.ascent(),
                        QString::fromStdString(detail));
    }
  }
  // Every row has the same size, which setUniformItemSizes on the list relies on.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, RowHeight};
  }

private:
  TAlignmentFrame* Frame;
};

// Keys as the distance edit takes them: control characters, ',', '-', '.' and digits.
class TDistanceKeys : public QObject {
public:
  explicit TDistanceKeys(TAlignmentFrame* frame) : QObject(frame), Frame(frame) {}

protected:
  // Returning true swallows the key, returning false passes it on to the edit. Pasted text does
  // not come through here as characters, so DistanceInMillimetres still has to cope with letters.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Return reformats the text in place and is swallowed, so the edit does not see it and does
    // not report the end of editing for it.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Frame->ReformatDistance();
      return true;
    }
    const QString text = key->text();
    // Keys that produce no text, such as the arrows, go straight to the edit.
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
      const char16_t code = c.unicode();
      // Backspace arrives as code 8 and Ctrl+V as 22; refusing these codes would take editing and
      // the clipboard away from the field.
      const bool control = code >= 1 && code <= 31;
      if (!control && !c.isDigit() && c != ',' && c != '-' && c != '.') {
        // The cast holds because the filter is installed on the distance edit and on nothing else.
        ShowCharacterRefused(static_cast<QLineEdit*>(watched));
        return true;
      }
    }
    return false;
  }

private:
  TAlignmentFrame* Frame;
};

// The distance takes what a single holds, in the user's length unit.
std::string DistanceTooLarge() {
  return TooLargeMessage(Tr("ALIGNENT_DISTANCE").toStdString(), TNumberRange::Single(),
                         static_cast<double>(LengthUnitFactor.load()), GetLengthUnitName());
}

QToolButton* SpeedButton() {
  auto* button = new QToolButton;
  button->setIconSize({32, 32});
  button->setAutoRaise(true);
  return button;
}

}  // namespace

const std::array<const char*, TAlignmentFrame::ImageCount> TAlignmentFrame::ImageNames = {
    "alignment_parallel",    "alignment_antiparallel", "alignment_orthogonal",
    "alignment_undo",        "alignment_reset",        "alignment_fixposition",
    "alignment_pointtopoint", "alignment_planestodistance", "alignment_xaxis",
    "alignment_yaxis",       "alignment_zaxis"};

TAlignmentFrame::TAlignmentFrame(QWidget* parent, ISnapIn_DefaultModuleInterface* module)
    : QWidget(parent), Module(module) {
  SpeedButton_AlignParallel = SpeedButton();
  SpeedButton_AlignAntiParallel = SpeedButton();
  SpeedButton_AlignOrthogonal = SpeedButton();
  SpeedButton_AlignUndo = SpeedButton();
  SpeedButton_AlignReset = SpeedButton();
  SpeedButton_AlignFixPosition = SpeedButton();
  SpeedButton_AlignPointToPoint = SpeedButton();
  SpeedButton_AlignPlanesToDistance = SpeedButton();
  SpeedButton_AlignXAxis = SpeedButton();
  SpeedButton_AlignYAxis = SpeedButton();
  SpeedButton_AlignZAxis = SpeedButton();
  // In the order of ImageNames.
  QToolButton* const glyphed[ImageCount] = {
      SpeedButton_AlignParallel,    SpeedButton_AlignAntiParallel,   SpeedButton_AlignOrthogonal,
      SpeedButton_AlignUndo,        SpeedButton_AlignReset,          SpeedButton_AlignFixPosition,
      SpeedButton_AlignPointToPoint, SpeedButton_AlignPlanesToDistance, SpeedButton_AlignXAxis,
      SpeedButton_AlignYAxis,       SpeedButton_AlignZAxis};
  // The try block encloses the whole loop: the first image that fails ends the loading, and the
  // buttons after it stay without an icon. The error is logged and the panel is still built.
  try {
    for (size_t i = 0; i < ImageNames.size(); ++i) {
      Images[i] = TPNGWrapper::CreateFromResource(ImageNames[i]);
      glyphed[i]->setIcon(QIcon(QPixmap::fromImage(Images[i]->GetImage())));
    }
  } catch (const std::exception& error) {
    LogException(error, 4096, 3);
  }
  KindButtons = new QButtonGroup(this);
  KindButtons->setExclusive(true);
  // Only the buttons that choose a step kind join the exclusive group. Undo, reset, keeping the
  // position and the move to a distance are single actions and do not stay pressed.
  for (QToolButton* button : {SpeedButton_AlignParallel, SpeedButton_AlignAntiParallel,
                              SpeedButton_AlignOrthogonal, SpeedButton_AlignPointToPoint,
                              SpeedButton_AlignXAxis, SpeedButton_AlignYAxis,
                              SpeedButton_AlignZAxis}) {
    button->setCheckable(true);
    KindButtons->addButton(button);
  }
  SpeedButton_AlignParallel->setChecked(true);

  auto* column = new QVBoxLayout(this);
  auto* kinds = new QHBoxLayout;
  for (QToolButton* button :
       {SpeedButton_AlignParallel, SpeedButton_AlignAntiParallel, SpeedButton_AlignOrthogonal,
        SpeedButton_AlignPointToPoint, SpeedButton_AlignPlanesToDistance})
    kinds->addWidget(button);
  kinds->addStretch(1);
  column->addLayout(kinds);
  auto* axes = new QHBoxLayout;
  for (QToolButton* button : {SpeedButton_AlignXAxis, SpeedButton_AlignYAxis, SpeedButton_AlignZAxis})
    axes->addWidget(button);
  axes->addStretch(1);
  for (QToolButton* button :
       {SpeedButton_AlignUndo, SpeedButton_AlignReset, SpeedButton_AlignFixPosition})
    axes->addWidget(button);
  column->addLayout(axes);
  ListBox_Alignments = new QListWidget;
  // The delegate draws each row from the tool's step and never reads the item's text; the frame is
  // its parent and deletes it.
  ListBox_Alignments->setItemDelegate(new TStepDelegate(this));
  ListBox_Alignments->setUniformItemSizes(true);
  column->addWidget(ListBox_Alignments, 1);
  CheckBox_AutoPlaneDistance = new QCheckBox;
  column->addWidget(CheckBox_AutoPlaneDistance);
  auto* distance = new QHBoxLayout;
  Edit_AutoPlaneDistance = new QLineEdit;
  Edit_AutoPlaneDistance->installEventFilter(new TDistanceKeys(this));
  Label_AlingPlanesUnits = new QLabel;
  Label_AutoPlaneDistance = new QLabel;
  distance->addWidget(Label_AutoPlaneDistance);
  distance->addWidget(Edit_AutoPlaneDistance, 1);
  distance->addWidget(Label_AlingPlanesUnits);
  column->addLayout(distance);
  CheckBox_UseAnimation = new QCheckBox;
  column->addWidget(CheckBox_UseAnimation);
  auto* buttons = new QHBoxLayout;
  Button_Cancel = new QPushButton;
  Button_Apply = new QPushButton;
  buttons->addStretch(1);
  buttons->addWidget(Button_Cancel);
  buttons->addWidget(Button_Apply);
  column->addLayout(buttons);
  // Stays hidden until "alignment_showdistancebutton" is called; undo, reset, keeping the position
  // and Cancel hide it again.
  SpeedButton_AlignPlanesToDistance->hide();
  // Set before the signals are connected, so building the panel does not push a distance to the
  // tool.
  Edit_AutoPlaneDistance->setText("0.0000");

  // The align modes 4, 5 and 6 are one less than the kind codes 5, 6 and 7 under which KindImages
  // holds the axis images.
  connect(SpeedButton_AlignXAxis, &QToolButton::clicked, this, [this] { AxisClick(4); });
  connect(SpeedButton_AlignYAxis, &QToolButton::clicked, this, [this] { AxisClick(5); });
  connect(SpeedButton_AlignZAxis, &QToolButton::clicked, this, [this] { AxisClick(6); });
  connect(SpeedButton_AlignUndo, &QToolButton::clicked, this, [this] { UndoClick(); });
  connect(SpeedButton_AlignReset, &QToolButton::clicked, this, [this] { ResetClick(); });
  connect(SpeedButton_AlignFixPosition, &QToolButton::clicked, this, [this] { FixPositionClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(Button_Apply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(CheckBox_AutoPlaneDistance, &QCheckBox::toggled, this, [this] { UpdateAutoDistance(); });
  connect(Edit_AutoPlaneDistance, &QLineEdit::textChanged, this, [this] { UpdateAutoDistance(); });
  // Return is swallowed by the key filter, so this runs when the field loses the focus.
  connect(Edit_AutoPlaneDistance, &QLineEdit::editingFinished, this, [this] { ReformatDistance(); });
  // The distance takes effect as typed; a field left on a number past a single shows the
  // distance in effect again.
  RefuseWhenLeft(
      Edit_AutoPlaneDistance, [this] { return DistanceInMillimetres().has_value(); },
      [] { return DistanceTooLarge(); },
      [this] { return QString::asprintf("%.4f", DistanceInEffect / LengthUnitFactor.load()); });
  // Uses clicked and not toggled: setChecked in FrameShown does not emit clicked, so showing the
  // panel leaves the tool's animation setting alone.
  connect(CheckBox_UseAnimation, &QCheckBox::clicked, this, [this] {
    if (TSnapIn_Alignment* tool = ActiveTool()) tool->UseAnimation = CheckBox_UseAnimation->isChecked();
  });

  TModuleEventHandler& events = ModuleEventHandler();
  // The handlers capture this frame, so every name registered here also has to stand in the
  // destructor's list; an event left behind would call into a destroyed frame.
  const auto simple = [&events](const char* name, std::function<void()> handler) {
    events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(name, std::move(handler)), "default");
  };
  simple("alignment_closesnapin", [this] {
    if (Module != nullptr) Module->ShowEngineFrame();
  });
  simple("alignment_updatelistbox", [this] { RebuildList(); });
  simple("alignment_showdistancebutton", [this] { SpeedButton_AlignPlanesToDistance->show(); });
  simple("alignment_hidedistancebutton", [this] { SpeedButton_AlignPlanesToDistance->hide(); });
  simple("alignment_updateuseautodistance", [this] { UpdateAutoDistance(); });
  simple("alignment_translateplane", [this] {
    TSnapIn_Alignment* tool = ActiveTool();
    // DistanceTaken has to be asked first: the distance is dereferenced without a further check,
    // and it has a value only when that call returned true.
    if (tool != nullptr && DistanceTaken()) tool->TranslateToDistance(*DistanceInMillimetres());
  });
  simple("alignment_apply", [this] { ApplyClick(); });
  simple("alignment_resetfaces", [this] {
    if (TSnapIn_Alignment* tool = ActiveTool()) tool->ClearPicks();
  });
  UpdateTexts();
}

TAlignmentFrame::~TAlignmentFrame() {
  TModuleEventHandler& events = ModuleEventHandler();
  for (const char* name : {"alignment_closesnapin", "alignment_updatelistbox",
                           "alignment_showdistancebutton", "alignment_hidedistancebutton",
                           "alignment_updateuseautodistance", "alignment_translateplane",
                           "alignment_apply", "alignment_resetfaces"})
    events.UnregisterEvent(name);
}

// Looked up on each call instead of being stored, because the active snap-in can change while the
// panel lives. The cast gives null when another tool or none is active, so callers test the
// result.
TSnapIn_Alignment* TAlignmentFrame::ActiveTool() const {
  if (Module == nullptr || Module->GetDefaultSnapInHandler() == nullptr) return nullptr;
  return dynamic_cast<TSnapIn_Alignment*>(Module->GetDefaultSnapInHandler()->ActiveSnapIn);
}

const TPNGWrapper* TAlignmentFrame::KindImage(int32_t kindCode) const {
  if (kindCode < 1 || kindCode > 8) return nullptr;
  // Codes start at 1 and the table at 0: code 8 reads entry 7, the image of the distance step. The
  // result can still be null when that image did not load.
  return Images[KindImages[kindCode - 1]].get();
}

void TAlignmentFrame::UpdateTexts() {
  const std::pair<QToolButton*, const char*> hints[] = {
      {SpeedButton_AlignParallel, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_PARALLEL"},
      {SpeedButton_AlignAntiParallel, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ANTIPARALLEL"},
      {SpeedButton_AlignOrthogonal, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ORTHOGONAL"},
      {SpeedButton_AlignPointToPoint, "ALIGNMENT_TRANSFORMATION_ALIGNPOINTOPOINT"},
      {SpeedButton_AlignPlanesToDistance, "ALIGNMENT_TRANSFORMATION_ALIGNTRANSLATEPLANE"},
      {SpeedButton_AlignUndo, "ALIGNMENT_UNDO"},
      {SpeedButton_AlignReset, "ALIGNMENT_RESET"},
      {SpeedButton_AlignFixPosition, "ALIGNMENT_FIXPOSITION"},
      {SpeedButton_AlignXAxis, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_XAXIS"},
      {SpeedButton_AlignYAxis, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_YAXIS"},
      {SpeedButton_AlignZAxis, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ZAXIS"},
  };
  for (const auto& [button, key] : hints) button->setToolTip(Tr(key));
  CheckBox_AutoPlaneDistance->setText(Tr("ALIGNMENT_ALIGNAUTODISTNACE"));
  CheckBox_UseAnimation->setText(Tr("ALIGNMENT_USEANIMATION"));
  Button_Cancel->setText(Tr("GENERAL_CANCEL"));
  Button_Apply->setText(Tr("GENERAL_APPLY"));
  Label_AlingPlanesUnits->setText(QString::fromStdString(GetLengthUnitName()));
  Label_AutoPlaneDistance->setText(Tr("ALIGNENT_DISTANCE") + ":");
}

void TAlignmentFrame::FrameShown() {
  // While this is set, UpdateAutoDistance and RebuildList return at once. Without it, clearing the
  // check box would send the tool a changed automatic distance during the setup.
  Updating = true;
  ClearList();
  // The group is exclusive, so this also releases whichever kind was down before. It emits no
  // clicked signal, hence AxisClick does not run and the tool's mode is not touched.
  SpeedButton_AlignZAxis->setChecked(true);
  for (QToolButton* button : {SpeedButton_AlignParallel, SpeedButton_AlignAntiParallel,
                              SpeedButton_AlignOrthogonal, SpeedButton_AlignPointToPoint})
    button->setEnabled(false);
  CheckBox_AutoPlaneDistance->setChecked(false);
  CheckBox_AutoPlaneDistance->setEnabled(false);
  Edit_AutoPlaneDistance->setEnabled(false);
  CheckBox_UseAnimation->setChecked(ConfigHandler().GetBoolDefault(Group, "useanimation", true));
  Updating = false;
}

void TAlignmentFrame::ClearList() {
  // The rows and RowSteps are emptied together; a leftover entry would make StepOfRow name a step
  // for a row that is gone.
  ListBox_Alignments->clear();
  RowSteps.clear();
}

int32_t TAlignmentFrame::StepOfRow(int32_t row) const {
  const auto found = RowSteps.find(row);
  return found != RowSteps.end() ? found->second : -1;
}

void TAlignmentFrame::RebuildList() {
  if (Updating) return;
  TSnapIn_Alignment* tool = ActiveTool();
  // Painting is held back until rows and map agree again.
  ListBox_Alignments->setUpdatesEnabled(false);
  ClearList();
  if (tool != nullptr) {
    const TAlignmentHandler& steps = tool->GetHandler();
    const auto isDistance = [&steps](int32_t i) {
      return dynamic_cast<const TAlignTransformation_TranslatePlane*>(steps.GetItem(i)) != nullptr;
    };
    for (int32_t i = 0; i < steps.GetCount(); ++i) {
      // A distance step followed by another one is left out. With the steps plane, distance,
      // distance, plane, the rows 0, 1 and 2 show the steps 0, 2 and 3.
      if (i + 1 < steps.GetCount() && isDistance(i) && isDistance(i + 1)) continue;
      // The count before the insertion is the number of the new row, so the entry has to be made
      // before addItem.
      RowSteps[ListBox_Alignments->count()] = i;
      ListBox_Alignments->addItem("alignment");
    }
  }
  ListBox_Alignments->setUpdatesEnabled(true);
}

std::optional<float> TAlignmentFrame::DistanceInMillimetres() const {
  const std::string text = Edit_AutoPlaneDistance->text().toStdString();
  // Tested before the range, so empty or unreadable text yields 0 and not the empty result, which
  // is thus left for numbers that do not fit.
  if (!ParseNumberText(text)) return 0.0f;
  // The factor turns display units into millimetres: with a factor of 25.4, a typed 2 becomes
  // 50.8, and 50.8 / 25.4 shows it as "2.0000" again.
  const std::optional<double> value =
      ReadNumberText(text, TNumberRange::Single(), static_cast<double>(LengthUnitFactor.load()));
  if (!value) return std::nullopt;
  return static_cast<float>(*value);
}

bool TAlignmentFrame::DistanceTaken() {
  if (DistanceInMillimetres()) return true;
  RefuseNumberField(Edit_AutoPlaneDistance, DistanceTooLarge());
  return false;
}

void TAlignmentFrame::UpdateAutoDistance() {
  // The check box and the edit both end here, and each change hands the tool both values, so it
  // does not matter which of them changed.
  if (Updating) return;
  // A distance that is none leaves the one in effect.
  if (const std::optional<float> distance = DistanceInMillimetres()) DistanceInEffect = *distance;
  if (TSnapIn_Alignment* tool = ActiveTool())
    tool->SetAutoDistance(CheckBox_AutoPlaneDistance->isChecked(), DistanceInEffect);
}

void TAlignmentFrame::ReformatDistance() {
  // A number past a single is kept as typed: leaving the field refuses it.
  if (!DistanceInMillimetres()) return;
  // The value stays in the display unit, so no factor is applied: "1.5" becomes "1.5000" and
  // unreadable text "0.0000".
  const float value = StringToFloatDefault(Edit_AutoPlaneDistance->text().toStdString(), 0);
  // Changing the text runs UpdateAutoDistance again, so the distance in effect is the rounded one:
  // "1.23456" ends up as 1.2346.
  Edit_AutoPlaneDistance->setText(QString::asprintf("%.4f", value));
}

// Called before the steps are changed or closed, so that no animation is still moving towards a
// step that is being taken back. processEvents handles whatever is waiting, so other handlers can
// run before the caller goes on.
void TAlignmentFrame::StopAnimation(TSnapIn_Alignment& tool) {
  if (!tool.IsAnimationRunning()) return;
  tool.FinishAnimation();
  QApplication::processEvents();
}

void TAlignmentFrame::AxisClick(uint8_t mode) {
  TSnapIn_Alignment* tool = ActiveTool();
  if (tool == nullptr) return;
  tool->SetPickMode(3);
  tool->SetAlignMode(mode);
}

void TAlignmentFrame::UndoClick() {
  TSnapIn_Alignment* tool = ActiveTool();
  if (tool == nullptr) return;
  StopAnimation(*tool);
  // The rows are not touched here; they follow when "alignment_updatelistbox" is called.
  tool->UndoStep();
  SpeedButton_AlignPlanesToDistance->hide();
}

void TAlignmentFrame::ResetClick() {
  TSnapIn_Alignment* tool = ActiveTool();
  if (tool == nullptr) return;
  StopAnimation(*tool);
  tool->Reset();
  // After a reset the rows are dropped directly and a redraw is requested, without waiting for the
  // list event.
  ClearList();
  ModuleEventHandler().CallSimple("dorender");
  SpeedButton_AlignPlanesToDistance->hide();
}

void TAlignmentFrame::FixPositionClick() {
  TSnapIn_Alignment* tool = ActiveTool();
  if (tool == nullptr) return;
  StopAnimation(*tool);
  tool->FixPosition();
  ClearList();
  ModuleEventHandler().CallSimple("dorender");
  SpeedButton_AlignPlanesToDistance->hide();
}

void TAlignmentFrame::CancelClick() {
  TSnapIn_Alignment* tool = ActiveTool();
  if (tool == nullptr) return;
  StopAnimation(*tool);
  tool->Reset();
  SpeedButton_AlignPlanesToDistance->hide();
  // Queued and not called, so the panel is not exchanged while the click of its own button is
  // still being handled. The rows are cleared when the frame is hidden.
  ModuleEventHandler().QueueSimple("alignment_closesnapin");
}

void TAlignmentFrame::ApplyClick() {
  // A refused distance stops everything: nothing is saved, the steps are not marked as applied and
  // the tool stays open.
  if (!DistanceTaken()) return;
  TConfigHandler& config = ConfigHandler();
  config.SetBool(Group, "translatetodistance", CheckBox_AutoPlaneDistance->isChecked(), false);
  // Stored as the text typed, thus in the display unit and not in millimetres.
  config.SetString(Group, "autodistance", Edit_AutoPlaneDistance->text().toStdString(), false);
  config.SetBool(Group, "useanimation", CheckBox_UseAnimation->isChecked(), false);
  // The three values are set first and written with one save of the group. This happens even when
  // the alignment tool is not active; only the steps after it need the tool.
  config.SaveGroupByName(Group);
  TSnapIn_Alignment* tool = ActiveTool();
  if (tool == nullptr) return;
  StopAnimation(*tool);
  tool->MarkApplied();
  ModuleEventHandler().QueueSimple("alignment_closesnapin");
}
