// The boolean workbench's side panel.
#include "boolean3d/ui/Frame_Module_Boolean.h"

#include "boolean3d/ui/Module_Boolean.h"
#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/NumberEntry.h"

#include <QCheckBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStringList>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <optional>
#include <utility>

namespace {

std::string Tr(const char* key) { return StringResources().GetString(key); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

// "%.5f", whatever the locale.
std::string FixedFive(double value) {
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
  // to_chars writes no closing null, so the string is cut at the pointer it returns. A value of
  // 0.1 gives "0.10000", and one below 0.000005 gives "0.00000".
  return std::string(buffer, end.ptr);
}

// The operation buttons: hint key and distance of the left edge from the panel's right edge.
struct TOperationButton {
  const char* HintKey;
  int Right;
};

// In a panel 324 wide, add starts at x 84, subtract at 144, intersect at 204 and cancel at 264.
// With buttons 50 wide that leaves gaps of 10 between them and 10 at the right edge.
constexpr TOperationButton AddPlace{"FRAME_BOOLEAN_TOOLTIP_ADD", 240};
constexpr TOperationButton SubtractPlace{"FRAME_BOOLEAN_TOOLTIP_SUBTRACT", 180};
constexpr TOperationButton IntersectPlace{"FRAME_BOOLEAN_TOOLTIP_INTERSECT", 120};
constexpr TOperationButton CancelPlace{"GENERAL_CANCEL", 60};
// Undo takes the place of intersect, apply that of subtract.
constexpr TOperationButton UndoPlace{"FRAME_BOOLEAN_TOOLTIP_UNDO", 120};
// Two buttons can share a place because they are never shown together: the constructor hides undo
// and apply, and UpdateStatus hides one set wherever it shows the other.
constexpr TOperationButton ApplyPlace{"FRAME_BOOLEAN_TOOLTIP_APPLY", 180};

QFrame* ColourShape(QWidget* parent, const QColor& colour) {
  auto* shape = new QFrame(parent);
  shape->setFrameShape(QFrame::Box);
  // A child widget leaves its background to its parent unless this is set, and the Window colour
  // given to the palette below would not be seen.
  shape->setAutoFillBackground(true);
  QPalette palette = shape->palette();
  palette.setColor(QPalette::Window, colour);
  shape->setPalette(palette);
  shape->setFixedHeight(21);
  return shape;
}

}  // namespace

// Defaults are given as text and read back here through GetBool and GetFloat. Only section
// "boolean" is covered; the panel's other settings are under "module_boolean".
void RegisterFrameDefaults_Boolean(TConfigHandler& config) {
  config.RegisterDefault("boolean", "filtershells", "1");
  config.RegisterDefault("boolean", "filtershellstolerance", "0.1");
}

// A list that decides nothing itself: Accepts is asked about the source of a drag when it enters
// and at each move, and Dropped is called with that source when it is let go. Moving the entries
// is left to the owner of the callbacks.
TBooleanPartList::TBooleanPartList(QWidget* parent, TDropTest accepts, TDrop dropped)
    : QListWidget(parent), Accepts(std::move(accepts)), Dropped(std::move(dropped)) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

void TBooleanPartList::dragEnterEvent(QDragEnterEvent* event) {
  // The source is the widget the drag began in, and null for a drag from another application. The
  // frame's callbacks compare it with the opposite list, so foreign drags and drags within one
  // list are refused.
  if (Accepts(event->source()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TBooleanPartList::dragMoveEvent(QDragMoveEvent* event) {
  if (Accepts(event->source()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TBooleanPartList::dropEvent(QDropEvent* event) {
  // The lists are rebuilt from the module's roles: nothing of Qt's own move is kept.
  event->setDropAction(Qt::IgnoreAction);
  // The drag ends with the ignore action set above, so the source view does not remove its
  // selected rows afterwards. With a move action it would take rows out of a list that the
  // callback has just refilled.
  event->accept();
  Dropped(event->source());
}

// Builds the panel in three steps: the widgets, then their signals, then the captions and stored
// settings. Since the signals are already connected when the settings go in, the last step relies
// on the check boxes reporting only clicks and on the Updating flag for the tolerance fields.
// Module may be null; the panel then shows its settings but no parts.
TBooleanOperationFrame::TBooleanOperationFrame(QWidget* owner, TKorvaneModule_Boolean* module)
    : QWidget(owner), Module(module), Images(std::make_unique<TPNGWrapperList>()) {
  setObjectName("TBooleanOperationFrame");
  resize(328, 380);
  // A window too low for the panel scrolls it rather than letting its boxes overlap.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the visible area, so the button panel gets a resize event
  // whenever the frame's width changes, which is what moves the buttons along with the right edge.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(2, 0, 2, 2);
  layout->setSpacing(2);

  GroupBox_Meshes = new QGroupBox(content);
  GroupBox_Meshes->setMinimumHeight(100);
  auto* meshes = new QGridLayout(GroupBox_Meshes);
  Shape_Add = ColourShape(GroupBox_Meshes, QColor(0, 128, 0));
  Shape_Subtract = ColourShape(GroupBox_Meshes, QColor(255, 0, 0));
  // The callbacks look up the list members when a drag happens, not now, so it does not matter
  // that ListBox_Subtract is created only after this list.
  ListBox_Add = new TBooleanPartList(
      GroupBox_Meshes, [this](QObject* source) { return ListBox_AddDragOver(source); },
      [this](QObject* source) { ListBox_AddDragDrop(source); });
  ListBox_Subtract = new TBooleanPartList(
      GroupBox_Meshes, [this](QObject* source) { return ListBox_SubtractDragOver(source); },
      [this](QObject* source) { ListBox_SubtractDragDrop(source); });
  MoveToSubtractButton = CreateSpeedButton(GroupBox_Meshes, "button_right",
                                           &TBooleanOperationFrame::MoveToSubtractClick);
  MoveToAddButton =
      CreateSpeedButton(GroupBox_Meshes, "button_left", &TBooleanOperationFrame::MoveToAddClick);
  for (QToolButton* arrow : {MoveToSubtractButton, MoveToAddButton}) {
    arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    arrow->setFixedHeight(24);
    // Nothing is selected yet. UpdateArrowButtons switches each arrow on once the list above it
    // has a selection.
    arrow->setEnabled(false);
  }
  meshes->addWidget(Shape_Add, 0, 0);
  meshes->addWidget(Shape_Subtract, 0, 1);
  meshes->addWidget(ListBox_Add, 1, 0);
  meshes->addWidget(ListBox_Subtract, 1, 1);
  meshes->addWidget(MoveToSubtractButton, 2, 0);
  meshes->addWidget(MoveToAddButton, 2, 1);
  // The only box with a stretch factor: it takes the spare height, while the log and the button
  // panel keep their fixed heights.
  layout->addWidget(GroupBox_Meshes, 1);

  GroupBox_Log = new QGroupBox(content);
  auto* log = new QVBoxLayout(GroupBox_Log);
  Memo_Lines = new QPlainTextEdit(GroupBox_Log);
  Memo_Lines->setReadOnly(true);
  Memo_Lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log->addWidget(Memo_Lines);
  GroupBox_Log->setFixedHeight(84);
  layout->addWidget(GroupBox_Log);

  GroupBox_Settings = new QGroupBox(content);
  auto* settings = new QGridLayout(GroupBox_Settings);
  CheckBox_RemoveOriginalParts = new QCheckBox(GroupBox_Settings);
  CheckBox_RemoveDegenerateFaces = new QCheckBox(GroupBox_Settings);
  Label_Tolerance1 = new QLabel(GroupBox_Settings);
  // This text and the "mm" labels only fill the widgets for the moment; Translate, called further
  // down, replaces them with the stored values and the current unit names.
  Edit_Tolerance1 = new QLineEdit("0.001", GroupBox_Settings);
  Label_Units1 = new QLabel("mm", GroupBox_Settings);
  CheckBox_FilterNoiseShells = new QCheckBox(GroupBox_Settings);
  Label_Tolerance2 = new QLabel(GroupBox_Settings);
  Edit_Tolerance2 = new QLineEdit("0.001", GroupBox_Settings);
  Label_Units2 = new QLabel("mm", GroupBox_Settings);
  for (QLineEdit* edit : {Edit_Tolerance1, Edit_Tolerance2}) edit->setFixedWidth(64);
  // Each tolerance on the line below its check box, so that the captions keep their length in
  // the narrow panel.
  settings->addWidget(CheckBox_RemoveOriginalParts, 0, 0, 1, 4);
  settings->addWidget(CheckBox_RemoveDegenerateFaces, 1, 0, 1, 4);
  settings->addWidget(Label_Tolerance1, 2, 1, Qt::AlignRight);
  settings->addWidget(Edit_Tolerance1, 2, 2);
  settings->addWidget(Label_Units1, 2, 3);
  settings->addWidget(CheckBox_FilterNoiseShells, 3, 0, 1, 4);
  settings->addWidget(Label_Tolerance2, 4, 1, Qt::AlignRight);
  settings->addWidget(Edit_Tolerance2, 4, 2);
  settings->addWidget(Label_Units2, 4, 3);
  settings->setColumnStretch(0, 1);
  settings->setVerticalSpacing(0);
  settings->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(GroupBox_Settings);

  // This panel has no layout of its own. Its children are placed by PlaceOperationButtons, which
  // therefore has to run again at every resize.
  Panel_BooleanButtons = new QWidget(content);
  Panel_BooleanButtons->setFixedHeight(65);
  Label_ChooseAction = new QLabel(Panel_BooleanButtons);
  Label_ChooseAction->move(8, 8);
  layout->addWidget(Panel_BooleanButtons);

  AddButton = CreateSpeedButton(Panel_BooleanButtons, "button_boolean_add",
                                &TBooleanOperationFrame::AddButtonClick);
  SubtractButton = CreateSpeedButton(Panel_BooleanButtons, "button_boolean_subtract",
                                     &TBooleanOperationFrame::SubtractButtonClick);
  IntersectButton = CreateSpeedButton(Panel_BooleanButtons, "button_boolean_intersect",
                                      &TBooleanOperationFrame::IntersectButtonClick);
  CancelButton = CreateSpeedButton(Panel_BooleanButtons, "button_boolean_unused",
                                   &TBooleanOperationFrame::CancelButtonClick);
  UndoButton = CreateSpeedButton(Panel_BooleanButtons, "button_boolean_undo",
                                 &TBooleanOperationFrame::UndoButtonClick);
  ApplyButton = CreateSpeedButton(Panel_BooleanButtons, "button_boolean_apply",
                                  &TBooleanOperationFrame::ApplyButtonClick);
  for (QToolButton* button :
       {AddButton, SubtractButton, IntersectButton, CancelButton, UndoButton, ApplyButton}) {
    button->setFixedSize(50, 50);
    button->setIconSize(QSize(48, 48));
  }
  UndoButton->hide();
  ApplyButton->hide();
  // Lets eventFilter see the panel's resize events without a widget class made for it.
  Panel_BooleanButtons->installEventFilter(this);

  // A click in one list clears the selection of the other. Clearing emits itemSelectionChanged but
  // not itemClicked, so the two click handlers cannot set each other off.
  QObject::connect(ListBox_Add, &QListWidget::itemClicked, this, [this] { ListBox_AddClick(); });
  QObject::connect(ListBox_Subtract, &QListWidget::itemClicked, this,
                   [this] { ListBox_SubtractClick(); });
  // Selections made with the keyboard arrive here without any click, so the arrows are updated
  // from this signal as well.
  QObject::connect(ListBox_Add, &QListWidget::itemSelectionChanged, this,
                   [this] { UpdateArrowButtons(); });
  QObject::connect(ListBox_Subtract, &QListWidget::itemSelectionChanged, this,
                   [this] { UpdateArrowButtons(); });
  // The signal is clicked, not toggled: setChecked does not emit it, so restoring the stored
  // states below writes nothing back to the configuration.
  QObject::connect(CheckBox_RemoveOriginalParts, &QCheckBox::clicked, this,
                   [this] { CheckBox_RemoveOriginalPartsClick(); });
  QObject::connect(CheckBox_RemoveDegenerateFaces, &QCheckBox::clicked, this,
                   [this] { CheckBox_RemoveDegenerateFacesClick(); });
  QObject::connect(CheckBox_FilterNoiseShells, &QCheckBox::clicked, this,
                   [this] { CheckBox_FilterNoiseShellsClick(); });
  // Unlike clicked, textChanged is also emitted by setText. WriteToleranceFields raises Updating
  // for that reason, and the handlers return while it is set.
  QObject::connect(Edit_Tolerance1, &QLineEdit::textChanged, this,
                   [this] { Edit_Tolerance1Change(); });
  QObject::connect(Edit_Tolerance2, &QLineEdit::textChanged, this,
                   [this] { Edit_Tolerance2Change(); });
  // Both take effect as typed; text that gives no tolerance is refused when the field is left.
  RefuseWhenLeft(
      Edit_Tolerance1, [this] { return ReadDegenerateTolerance().has_value(); },
      [] { return Tr("GENERAL_INVALIDINPUT"); }, [this] { return Edit_Tolerance1Text(); });
  RefuseWhenLeft(
      Edit_Tolerance2, [this] { return ReadNoiseShellVolume().has_value(); },
      [] { return Tr("GENERAL_INVALIDINPUT"); }, [this] { return Edit_Tolerance2Text(); });

  Translate();
  TConfigHandler& config = ConfigHandler();
  CheckBox_RemoveOriginalParts->setChecked(config.GetBool("module_boolean", "removeoriginalparts"));
  CheckBox_RemoveDegenerateFaces->setChecked(
      config.GetBool("module_boolean", "removedegeneratefaces"));
  CheckBox_FilterNoiseShells->setChecked(config.GetBool("boolean", "filtershells"));
  // Restoring the check box ran no click handler, so the module has to be told the stored choice
  // here.
  if (Module != nullptr) Module->SetRemoveOriginals(CheckBox_RemoveOriginalParts->isChecked());
  // The fields' enabled state is likewise worked out by hand after a restore, by the same rule as
  // in the click handlers: a tolerance can be edited only while its option is checked.
  Edit_Tolerance1->setEnabled(CheckBox_RemoveDegenerateFaces->isChecked());
  Label_Tolerance1->setEnabled(Edit_Tolerance1->isEnabled());
  Edit_Tolerance2->setEnabled(CheckBox_FilterNoiseShells->isChecked());
  Label_Tolerance2->setEnabled(Edit_Tolerance2->isEnabled());
  // A first placement at the panel's present width; the event filter corrects it once the layout
  // gives the panel its real size.
  PlaceOperationButtons();
}

TBooleanOperationFrame::~TBooleanOperationFrame() = default;

// Makes a flat icon button that calls the given member function on this frame. The frame is the
// context of the connection, so the connection ends with it. The button is created without a
// parent and handed to one at the end, which then owns and deletes it.
QToolButton* TBooleanOperationFrame::CreateSpeedButton(QWidget* parent,
                                                       const std::string& imageName,
                                                       void (TBooleanOperationFrame::*click)()) {
  auto* button = new QToolButton();
  button->resize(32, 32);
  QObject::connect(button, &QToolButton::clicked, this, [this, click] { (this->*click)(); });
  const TPNGWrapper* image = Images->AddFromResource(imageName);
  button->setIcon(QIcon(QPixmap::fromImage(image->GetImage())));
  button->setAutoRaise(true);
  button->setParent(parent);
  return button;
}

bool TBooleanOperationFrame::eventFilter(QObject* watched, QEvent* event) {
  // Qt has already stored the new size when it sends a resize event, so width() gives the new
  // width here. The event is then passed on, not swallowed, so the panel still handles it itself.
  if (watched == Panel_BooleanButtons && event->type() == QEvent::Resize) PlaceOperationButtons();
  return QWidget::eventFilter(watched, event);
}

void TBooleanOperationFrame::PlaceOperationButtons() {
  const int width = Panel_BooleanButtons->width();
  const std::pair<QToolButton*, const TOperationButton*> places[] = {
      {AddButton, &AddPlace},
      {SubtractButton, &SubtractPlace},
      {IntersectButton, &IntersectPlace},
      {CancelButton, &CancelPlace},
      {UndoButton, &UndoPlace},
      {ApplyButton, &ApplyPlace}};
  for (const auto& [button, place] : places) button->move(width - place->Right, 4);
  // The caption starts at x 8 and ends 8 before the add button: in a panel 324 wide it gets 324 -
  // 240 - 16 = 68, ending at 76 where the button starts at 84. Below a width of 256 it shrinks to
  // nothing instead of going negative.
  Label_ChooseAction->resize(std::max(0, width - AddPlace.Right - 16), 13 + 8);
}

void TBooleanOperationFrame::Translate() {
  CheckBox_RemoveOriginalParts->setText(Q(Tr("FRAME_BOOLEAN_REMOVEORIGINALPARTS")));
  Label_ChooseAction->setText(Q(Tr("FRAME_BOOLEAN_CHOOSEACTION")));
  CheckBox_RemoveDegenerateFaces->setText(Q(Tr("FRAME_BOOLEAN_REMOVEDEGENERATEFACES")));
  GroupBox_Meshes->setTitle(Q(Tr("FRAME_BOOLEAN_PARTS")));
  GroupBox_Log->setTitle(Q(Tr("FRAME_BOOLEAN_LOG")));
  GroupBox_Settings->setTitle(Q(Tr("FRAME_BOOLEAN_SETTINGS")));
  Label_Tolerance1->setText(Q(Tr("FRAME_BOOLEAN_DEGENERATEFACESTOLERANCE")));
  Label_Tolerance2->setText(Q(Tr("FRAME_BOOLEAN_FILTERNOISESHELLSTOLERANCE")));
  CheckBox_FilterNoiseShells->setText(Q(Tr("FRAME_BOOLEAN_FILTERNOISESHELLS")));
  Label_Units1->setText(Q(GetLengthUnitName()));
  Label_Units2->setText(Q(GetVolumeUnitNameCm()));
  // The numbers are rewritten together with the unit names, because the fields show the stored
  // values divided by the current unit factors; a new label beside an old number would misstate
  // the tolerance.
  WriteToleranceFields();
  const std::pair<QToolButton*, const TOperationButton*> hints[] = {
      {AddButton, &AddPlace},
      {SubtractButton, &SubtractPlace},
      {IntersectButton, &IntersectPlace},
      {CancelButton, &CancelPlace},
      {UndoButton, &UndoPlace},
      {ApplyButton, &ApplyPlace}};
  for (const auto& [button, place] : hints) button->setToolTip(Q(Tr(place->HintKey)));
}

// The configuration holds the tolerance in a fixed unit and only the display is divided by the
// factor. With a factor of 25.4, a stored 0.254 is shown as "0.01000".
QString TBooleanOperationFrame::Edit_Tolerance1Text() {
  return Q(FixedFive(ConfigHandler().GetFloat("module_boolean", "removedegeneratefacestolerance") /
                     LengthUnitFactor));
}

QString TBooleanOperationFrame::Edit_Tolerance2Text() {
  return Q(FixedFive(ConfigHandler().GetFloat("boolean", "filtershellstolerance") /
                     VolumeUnitFactorCm));
}

// Empty when the text gives no tolerance. The change handler then stores nothing, and the check
// made on leaving the field fails. A value that is returned goes into the configuration without
// further conversion.
std::optional<double> TBooleanOperationFrame::ReadDegenerateTolerance() const {
  return ReadNumberText(Edit_Tolerance1->text().toStdString(),
                        TDegenerateFaceRemoval::ToleranceRange, LengthUnitFactor);
}

std::optional<double> TBooleanOperationFrame::ReadNoiseShellVolume() const {
  return ReadNumberText(Edit_Tolerance2->text().toStdString(),
                        TNumberRange::AtLeast(0),
                        VolumeUnitFactorCm);
}

void TBooleanOperationFrame::WriteToleranceFields() {
  // While this is set the change handlers ignore the new texts. Otherwise the displayed value,
  // rounded to five decimals, would be read back and would overwrite the more exact stored one.
  Updating = true;
  Edit_Tolerance1->setText(Edit_Tolerance1Text());
  Edit_Tolerance2->setText(Edit_Tolerance2Text());
  Updating = false;
}

// Starts the log afresh. ResultLine is emptied before UpdateStatus compares it with the module's
// line, so a result that still stands is written to the new log. ShowLog runs first so that the
// old text goes even where there is no such line.
void TBooleanOperationFrame::ModuleActivated() {
  LogLines.clear();
  ResultLine.clear();
  ShowLog();
  UpdateStatus();
  WriteToleranceFields();
}

void TBooleanOperationFrame::AddLogLine(const std::string& text) {
  LogLines.push_back(text);
  ShowLog();
}

// Rebuilds the whole text at each change. The result line is kept apart from the other lines, so
// it can be replaced or vanish without a trace and always stands last.
void TBooleanOperationFrame::ShowLog() {
  QStringList lines;
  for (const std::string& line : LogLines) lines.append(Q(line));
  if (!ResultLine.empty()) lines.append(Q(ResultLine));
  Memo_Lines->setPlainText(lines.join('\n'));
  // The newest line in sight, as appending keeps it.
  Memo_Lines->moveCursor(QTextCursor::End);
  Memo_Lines->ensureCursorVisible();
}

void TBooleanOperationFrame::UpdateArrowButtons() {
  // Each arrow depends on the list it takes parts from, not on the one it fills.
  MoveToAddButton->setEnabled(!ListBox_Subtract->selectedItems().isEmpty());
  MoveToSubtractButton->setEnabled(!ListBox_Add->selectedItems().isEmpty());
}

// Brings the panel in line with the module: result line, both lists, then the buttons for one of
// three states. Has to run after a change of roles or of the result, since the panel keeps no copy
// of either. Refilling the lists drops their selections.
void TBooleanOperationFrame::UpdateStatus() {
  if (Module == nullptr) return;
  if (std::string line = Module->ResultLogLine(); line != ResultLine) {
    ResultLine = std::move(line);
    ShowLog();
  }
  int32_t green = 0, red = 0;
  Module->CountRoles(green, red);
  const auto fill = [this](QListWidget* list, bool subtracted) {
    // Keeps clear() from emitting selection changes while a list is half rebuilt; the arrows are
    // updated once after both are filled. The view still follows its contents, because the item
    // model is a separate object whose signals are not blocked.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const auto& [name, id] : Module->ListParts(subtracted)) {
      // Giving the list as parent appends the item and makes the list its owner, so the next
      // clear() deletes it.
      auto* item = new QListWidgetItem(Q(name), list);
      // The part's id travels with the item, so the move handlers find the part without relying on
      // its name.
      item->setData(Qt::UserRole, id);
    }
  };
  fill(ListBox_Add, false);
  fill(ListBox_Subtract, true);
  UpdateArrowButtons();
  // Tested before HasResult, so that parts that are not valid or not oriented leave cancel as the
  // only operation button, whatever else holds.
  if (!Module->GetPartsValid() || !Module->GetPartsOriented()) {
    for (QToolButton* button :
         {AddButton, SubtractButton, IntersectButton, UndoButton, ApplyButton})
      button->hide();
    return;
  }
  if (Module->HasResult()) {
    for (QToolButton* button : {AddButton, SubtractButton, IntersectButton}) button->hide();
    UndoButton->show();
    ApplyButton->show();
    // The parts' roles stay fixed while a result stands. The element type is spelled out because
    // the braces mix lists and buttons, from which no common type could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{ListBox_Add, ListBox_Subtract,
                                                            MoveToAddButton, MoveToSubtractButton})
      control->setEnabled(false);
    return;
  }
  ListBox_Add->setEnabled(true);
  ListBox_Subtract->setEnabled(true);
  UpdateArrowButtons();
  for (QToolButton* button : {AddButton, SubtractButton, IntersectButton}) button->show();
  UndoButton->hide();
  ApplyButton->hide();
  // One subtracted part is enough to switch the choice: with red at 0, add and intersect are
  // offered; with red at 1 or more, only subtract is.
  AddButton->setEnabled(red == 0);
  IntersectButton->setEnabled(red == 0);
  SubtractButton->setEnabled(red > 0);
}

void TBooleanOperationFrame::ListBox_AddClick() {
  ListBox_Subtract->clearSelection();
  UpdateArrowButtons();
}

void TBooleanOperationFrame::ListBox_SubtractClick() {
  ListBox_Add->clearSelection();
  UpdateArrowButtons();
}

bool TBooleanOperationFrame::ListBox_AddDragOver(QObject* source) const {
  return source == ListBox_Subtract;
}

bool TBooleanOperationFrame::ListBox_SubtractDragOver(QObject* source) const {
  return source == ListBox_Add;
}

void TBooleanOperationFrame::ListBox_AddDragDrop(QObject* source) {
  // The dragged entries are the source list's selection, so a drop does just what the arrow button
  // does. The result is checked again because it could have appeared since the drag began.
  if (source == ListBox_Subtract && Module != nullptr && !Module->HasResult()) MoveToAddClick();
}

void TBooleanOperationFrame::ListBox_SubtractDragDrop(QObject* source) {
  if (source == ListBox_Add && Module != nullptr && !Module->HasResult()) MoveToSubtractClick();
}

void TBooleanOperationFrame::MoveToSubtractClick() {
  // All roles are set before UpdateStatus runs, because that call clears the lists and deletes the
  // items this loop reads. Module needs no check: without one UpdateStatus fills no list, and
  // there is nothing selected to move.
  for (const QListWidgetItem* item : ListBox_Add->selectedItems())
    Module->SetPartRole(item->data(Qt::UserRole).toInt(), true);
  UpdateStatus();
  // Asks for a redraw only after the module has every new role, so a move of several parts costs
  // one request.
  ModuleEventHandler().CallSimple("dorender");
}

void TBooleanOperationFrame::MoveToAddClick() {
  for (const QListWidgetItem* item : ListBox_Subtract->selectedItems())
    Module->SetPartRole(item->data(Qt::UserRole).toInt(), false);
  UpdateStatus();
  ModuleEventHandler().CallSimple("dorender");
}

void TBooleanOperationFrame::CheckBox_RemoveOriginalPartsClick() {
  const bool checked = CheckBox_RemoveOriginalParts->isChecked();
  ConfigHandler().SetBool("module_boolean", "removeoriginalparts", checked, false);
  // The module gets this choice at once, where the handlers of the other two options only write
  // the configuration.
  if (Module != nullptr) Module->SetRemoveOriginals(checked);
}

void TBooleanOperationFrame::CheckBox_RemoveDegenerateFacesClick() {
  Edit_Tolerance1->setEnabled(CheckBox_RemoveDegenerateFaces->isChecked());
  Label_Tolerance1->setEnabled(Edit_Tolerance1->isEnabled());
  ConfigHandler().SetBool("module_boolean", "removedegeneratefaces",
                          CheckBox_RemoveDegenerateFaces->isChecked(), false);
}

void TBooleanOperationFrame::CheckBox_FilterNoiseShellsClick() {
  Edit_Tolerance2->setEnabled(CheckBox_FilterNoiseShells->isChecked());
  Label_Tolerance2->setEnabled(Edit_Tolerance2->isEnabled());
  ConfigHandler().SetBool("boolean", "filtershells", CheckBox_FilterNoiseShells->isChecked(),
                          false);
}

void TBooleanOperationFrame::Edit_Tolerance1Change() {
  if (Updating) return;
  // Text that gives no tolerance leaves the last good value stored, so a half-typed number never
  // reaches the configuration.
  if (const std::optional<double> tolerance = ReadDegenerateTolerance())
    ConfigHandler().SetFloat("module_boolean", "removedegeneratefacestolerance",
                             static_cast<float>(*tolerance), false);
}

void TBooleanOperationFrame::Edit_Tolerance2Change() {
  if (Updating) return;
  if (const std::optional<double> volume = ReadNoiseShellVolume())
    ConfigHandler().SetFloat("boolean", "filtershellstolerance", static_cast<float>(*volume),
                             false);
}

// Runs a module action and turns an exception into an error message, since Qt does not support
// exceptions leaving a signal handler. Only those derived from std::exception are caught.
void TBooleanOperationFrame::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    ShowMessageDialog(error.what(), mtError, mbOK);
  }
}

void TBooleanOperationFrame::DisableNoiseShellControls() {
  CheckBox_FilterNoiseShells->setEnabled(false);
  Edit_Tolerance2->setEnabled(false);
  Label_Tolerance2->setEnabled(false);
}

void TBooleanOperationFrame::RestoreNoiseShellControls() {
  CheckBox_FilterNoiseShells->setEnabled(true);
  // Disabling the check box did not change its mark, so the field's state can be worked out from
  // it again: enabled only where the option is checked.
  Edit_Tolerance2->setEnabled(CheckBox_FilterNoiseShells->isChecked());
  Label_Tolerance2->setEnabled(CheckBox_FilterNoiseShells->isChecked());
}

void TBooleanOperationFrame::AddButtonClick() {
  // The handler does not swap the buttons itself; undo and apply appear when UpdateStatus next
  // finds that the module has a result.
  Guarded([this] { Module->Calculate(TBooleanMode::Add); });
  DisableNoiseShellControls();
}

void TBooleanOperationFrame::SubtractButtonClick() {
  Guarded([this] { Module->Calculate(TBooleanMode::Subtract); });
  DisableNoiseShellControls();
}

void TBooleanOperationFrame::IntersectButtonClick() {
  Guarded([this] { Module->Calculate(TBooleanMode::Intersect); });
  DisableNoiseShellControls();
}

void TBooleanOperationFrame::UndoButtonClick() {
  Guarded([this] { Module->DiscardResult(); });
  RestoreNoiseShellControls();
}

void TBooleanOperationFrame::ApplyButtonClick() {
  Guarded([this] { Module->ApplyResult(); });
  RestoreNoiseShellControls();
}

void TBooleanOperationFrame::CancelButtonClick() {
  ModuleEventHandler().CallStringValue("activatemodule", "default");
  // ModuleActivated does not touch these controls, so they are released here; otherwise they could
  // still be locked when the panel is next opened.
  RestoreNoiseShellControls();
}
