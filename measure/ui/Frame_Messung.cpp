/*
 * Builds the measuring panel at fixed pixel positions and turns its clicks and typed numbers into
 * settings of the module's current option, which is looked up through CurrentOption when needed
 * and may be null. Tool buttons set the handler's point mode and measure mode, and the kind row
 * also decides which of the overlapping sub-toolbars is visible. A cut row works as a chain: the
 * slider writes the text field, and the field's change hands the new planes to the handler and
 * asks for a render. ShowMessung and UpdateCutControls go the other way, from handler to controls,
 * under flags that keep a refresh from being taken for user input.
 */
#include "measure/ui/Frame_Messung.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "measure/MeshMarking.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/ui/KorvaneModule_Messung.h"
#include "measure/ui/MessungHandler.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "shell/ModuleIconList.h"
#include "shell/NumberEntry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }
QString Tr(const std::string& key) { return QString::fromStdString(StringResources().GetString(key)); }

// Returns the widget with its own type, so it can be created, placed and stored in one expression.
// Positions are fixed pixels without a layout, so resizing the frame does not move the controls.
template <class T>
T* Place(T* widget, int x, int y, int w, int h) {
  widget->setGeometry(x, y, w, h);
  return widget;
}

// A paint box whose painting and mouse-down the frame supplies.
class TCutPaintBox : public QWidget {
public:
  using QWidget::QWidget;
  // Either callback may stay empty; the box then paints nothing or ignores the press.
  std::function<void(QPainter&)> OnPaint;
  // The x is relative to the box, for telling its zones apart; the global point is for placing a
  // popup menu.
  std::function<void(bool rightButton, int x, QPoint global)> OnMouseDown;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (OnPaint) OnPaint(painter);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (OnMouseDown)
      OnMouseDown(event->button() == Qt::RightButton, static_cast<int>(event->position().x()),
                  event->globalPosition().toPoint());
  }
};

// A tool button whose right click presses and clicks it before its menu opens.
class TMeasureToolButton : public QToolButton {
public:
  using QToolButton::QToolButton;
  QMenu* Popup = nullptr;

protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) {
      // A button that is already checked is not clicked again: that would run its click handler
      // once more and, for a button outside an exclusive group, switch it off.
      if (!isChecked()) click();
      if (Popup != nullptr) Popup->popup(event->globalPosition().toPoint());
      return;
    }
    QToolButton::mousePressEvent(event);
  }
};

// CutIcons is loaded in this order and drawn by the same index. The list has to contain each
// non-empty name CutStateIconName can return, because a name missing here would simply not be
// drawn.
const char* const CutIconNames[] = {"schnitte_lr", "schnitte_lt_s", "schnitte_l_s", "schnitte_r_s",
                                    "schnitte_l", "schnitte_r", "schnitte_s"};

// Formats with a point as decimal separator, whatever the C locale uses: 12.5 with 2 digits gives
// "12.50", also where printf writes "12,50". Digits outside 0 to 15 are clamped, and snprintf cuts
// the text at 63 characters rather than overrun the buffer.
std::string FixedText(double value, int32_t digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(digits, 0, 15), value);
  std::string result = text;
  std::replace(result.begin(), result.end(), ',', '.');
  return result;
}

}  // namespace

// Maps the three switches of an axis to an icon name. With all three off the name is empty, which
// matches no entry of CutIconNames, so the paint box shows its bare background. The upper half
// alone gives "schnitte_r", and "schnitte_r_s" once slices are on as well.
std::string CutStateIconName(bool upperHalf, bool lowerHalf, bool showSlices) {
  if (!showSlices) {
    if (upperHalf && lowerHalf) return "schnitte_lr";
    if (upperHalf) return "schnitte_r";
    if (lowerHalf) return "schnitte_l";
    return "";
  }
  if (upperHalf && lowerHalf) return "schnitte_lt_s";
  if (upperHalf) return "schnitte_r_s";
  if (lowerHalf) return "schnitte_l_s";
  return "schnitte_s";
}

// The owner becomes the Qt parent. The module may be null: the panel is still built, but with no
// current option its mode and cut controls reach no handler.
TMessungFrame::TMessungFrame(QWidget* owner, TKorvaneModule_Messung* module)
    : QWidget(owner), Module(module) {
  resize(300, 373);
  setMinimumHeight(300);
  for (const char* name : CutIconNames) CutIcons.push_back(TPNGWrapper::CreateFromResource(name));

  ToolBar_MeasureTools = Place(new QWidget(this), 4, 4, 292, 34);
  ToolBar_MeasureKind = Place(new QWidget(this), 4, 44, 292, 34);
  // The three sub-toolbars and the annotation memo share one spot at y = 84, so ShowSubToolbar
  // must leave just one of them visible.
  ToolBar_MeasureDistance = Place(new QWidget(this), 4, 84, 292, 34);
  ToolBar_MeasureAngle = Place(new QWidget(this), 4, 84, 292, 34);
  ToolBar_MeasureRadius = Place(new QWidget(this), 4, 84, 292, 34);
  Memo_Hinweis = Place(new QPlainTextEdit(this), 4, 84, 292, 41);
  Memo_Informationen = Place(new QPlainTextEdit(this), 4, 132, 292, 109);
  Memo_Informationen->setReadOnly(true);
  Memo_Informationen->setLineWrapMode(QPlainTextEdit::NoWrap);

  GroupBox_Cuts = Place(new QGroupBox("Schnitte", this), 4, 247, 292, 123);
  for (int axis = 0; axis < 3; ++axis) {
    const int y = 18 + 26 * axis;
    Label_Axis[axis] = Place(new QLabel(GroupBox_Cuts), 8, y + 3, 16, 13);
    auto* paintBox = Place(new TCutPaintBox(GroupBox_Cuts), 26, y - 2, 24, 24);
    paintBox->OnPaint = [this, axis, paintBox](QPainter& painter) {
      painter.fillRect(paintBox->rect(), paintBox->palette().button());
      TModuleOption_Messung* option = CurrentOption();
      if (option == nullptr) return;
      // The state is read from the handler at paint time and not stored in the box, so calling
      // update() on the box is enough after a change.
      const TCullingAxis& a = option->GetHandler().CutSettings.Axes[axis];
      const std::string name = CutStateIconName(a.UpperHalf, a.LowerHalf, a.ShowSlices);
      for (size_t i = 0; i < std::size(CutIconNames); ++i)
        if (name == CutIconNames[i]) CutIcons[i]->Draw(painter, 0, 0);
    };
    paintBox->OnMouseDown = [this, axis](bool right, int x, QPoint global) {
      // The right-button branch of CutIconMouseDown refills the shared menu for this axis, so it
      // has to run before the menu pops up.
      CutIconMouseDown(axis, right, x);
      if (right) PopupMenu_Cut->popup(global);
    };
    PaintBox_Schnitte[axis] = paintBox;
    ScrollBar_Schnitte[axis] = Place(new QScrollBar(Qt::Horizontal, GroupBox_Cuts), 56, y + 2, 153, 17);
    // The slider counts thousandths of the model's extent along the axis, whatever its size; a
    // page step is therefore a tenth of the extent.
    ScrollBar_Schnitte[axis]->setRange(0, 1000);
    ScrollBar_Schnitte[axis]->setPageStep(100);
    Edit_Schnitte[axis] = Place(new QLineEdit("0.0", GroupBox_Cuts), 215, y, 49, 21);
    Label_Unit[axis] = Place(new QLabel(GroupBox_Cuts), 267, y + 3, 22, 13);
    Label_Unit[axis]->setAlignment(Qt::AlignCenter);
    connect(ScrollBar_Schnitte[axis], &QScrollBar::valueChanged, this,
            [this, axis] { ScrollBarChange(axis); });
    connect(Edit_Schnitte[axis], &QLineEdit::textChanged, this, [this, axis] { EditChange(axis); });
    // A section takes effect as typed; a field left on text that is none shows it again.
    RefuseWhenLeft(
        Edit_Schnitte[axis], [this, axis] { return TypedSection(axis).has_value(); },
        [] { return StringResources().GetString("GENERAL_INVALIDINPUT"); },
        [this, axis] {
          // Without a current option there is no stored section to return to, so the field keeps
          // its text.
          TModuleOption_Messung* option = CurrentOption();
          if (option == nullptr) return Edit_Schnitte[axis]->text();
          return QString::fromStdString(FixedText(
              option->GetHandler().CutSettings.Axes[axis].Value / LengthUnitFactor.load(),
              option->Digits));
        });
    // Only digits, signs and separators can be typed.
    Edit_Schnitte[axis]->setValidator(new QRegularExpressionValidator(
        QRegularExpression("[0-9.,\\-]*"), Edit_Schnitte[axis]));
    ShowCharactersRefusedByValidator(Edit_Schnitte[axis]);
  }
  CheckBox_ShowPointsOnCuts = Place(new QCheckBox(GroupBox_Cuts), 8, 98, 183, 17);
  connect(CheckBox_ShowPointsOnCuts, &QCheckBox::clicked, this, [this] { ShowPointsOnCutsClick(); });

  PopupMenu_Cut = new QMenu(this);
  PopupMenu_UseToolAsDefault = new QMenu(this);
  // The menu actions start without text; Translate fills them in.
  Menu_UseThisToolAsDefault = PopupMenu_UseToolAsDefault->addAction(QString());
  connect(Menu_UseThisToolAsDefault, &QAction::triggered, this, [this] { UseThisToolAsDefaultClick(); });
  PopupMenu_UsePointModeAsDefault = new QMenu(this);
  Menu_UseThisPointModeAsDefault = PopupMenu_UsePointModeAsDefault->addAction(QString());
  connect(Menu_UseThisPointModeAsDefault, &QAction::triggered, this,
          [this] { UseThisPointModeAsDefaultClick(); });

  const auto group = [this] {
    auto* g = new QButtonGroup(this);
    g->setExclusive(true);
    return g;
  };
  // The groups have to exist before the first AddToolButton call, which compares the group it is
  // given with PointModeGroup to choose the click handler.
  PointModeGroup = group();
  KindGroup = group();
  DistanceGroup = group();
  AngleGroup = group();
  RadiusGroup = group();
  QMenu* pointMenu = PopupMenu_UsePointModeAsDefault;
  QMenu* toolMenu = PopupMenu_UseToolAsDefault;
  // For this row the value is the point mode passed to SetPointMode.
  AddToolButton(ToolBar_MeasureTools, PointModeGroup, "sel_punkt_frei", "MEASUREMENT_FREE_POINT", 0, true, pointMenu);
  AddToolButton(ToolBar_MeasureTools, PointModeGroup, "sel_punkt_kante", "MEASUREMENT_NEAREST_EDGE", 1, false, pointMenu);
  AddToolButton(ToolBar_MeasureTools, PointModeGroup, "sel_punkt_ecke", "MEASUREMENT_NEAREST_CORNER", 2, false, pointMenu);
  AddToolButton(ToolBar_MeasureTools, PointModeGroup, "sel_schnitt_frei", "MEASUREMENT_SLICE_EXACT", 3, false, pointMenu);
  AddToolButton(ToolBar_MeasureTools, PointModeGroup, "sel_schnitt_ecke", "MEASUREMENT_SLICE_CORNER", 4, false, pointMenu);
  // Having no group, this button toggles independently and is wired to ShowAnchorClick.
  AnchorButton = AddToolButton(ToolBar_MeasureTools, nullptr, "mess_show_anchor", "MEASUREMENT_SHOWANCHOR", -1,
                               Module != nullptr && Module->ShowAnchors, nullptr);
  // The five buttons before it end at x = 160, so this moves it from 160 to 192 and leaves a gap
  // one button wide.
  AnchorButton->move(AnchorButton->x() + 32, 0);  // after the separator
  // The value -1 marks a kind that has no mode of its own: MeasureClick takes the mode from the
  // button pressed in the matching sub-toolbar. The annotation button has no sub-toolbar and
  // carries its mode itself.
  AddToolButton(ToolBar_MeasureKind, KindGroup, "mess_gruppe_abstand", "MEASUREMENT_MEASUREDISTANCE", -1, true, toolMenu);
  AddToolButton(ToolBar_MeasureKind, KindGroup, "mess_gruppe_winkel", "MEASUREMENT_MEASUREANGLE", -1, false, toolMenu);
  AddToolButton(ToolBar_MeasureKind, KindGroup, "mess_gruppe_radius", "MEASUREMENT_MEASURERADIUS", -1, false, toolMenu);
  AddToolButton(ToolBar_MeasureKind, KindGroup, "mess_hinweis", "MEASUREMENT_ANNOTATION", mmAnnotation, false, toolMenu);
  AddToolButton(ToolBar_MeasureDistance, DistanceGroup, "mess_wallthickness", "MEASUREMENT_WALLTHICKNESS", mmWallThickness, false, toolMenu);
  AddToolButton(ToolBar_MeasureDistance, DistanceGroup, "mess_punkt_punkt", "MEASUREMENT_DISTANCEPOINTPOINT", mmPointPoint, true, toolMenu);
  AddToolButton(ToolBar_MeasureDistance, DistanceGroup, "mess_punkt_linie", "MEASUREMENT_DISTANCEPOINTLINE", mmPointEdge, false, toolMenu);
  AddToolButton(ToolBar_MeasureDistance, DistanceGroup, "mess_linie_punkt", "MEASUREMENT_DISTANCELINEPOINT", mmEdgePoint, false, toolMenu);
  AddToolButton(ToolBar_MeasureDistance, DistanceGroup, "mess_linie_linie", "MEASUREMENT_DISTANCELINELINE", mmEdgeEdge, false, toolMenu);
  AddToolButton(ToolBar_MeasureDistance, DistanceGroup, "mess_flaeche_punkt", "MEASUREMENT_DISTANCEFACEPOINT", mmFacePoint, false, toolMenu);
  AddToolButton(ToolBar_MeasureRadius, RadiusGroup, "mess_radius_bogen", "MEASUREMENT_RADIUSCIRCLEARC", mmCircleArc, true, toolMenu);
  AddToolButton(ToolBar_MeasureRadius, RadiusGroup, "mess_radius_3pkt", "MEASUREMENT_RADIUSCIRCLE3POINTS", mmCircleRadius, false, toolMenu);
  AddToolButton(ToolBar_MeasureRadius, RadiusGroup, "mess_radius_4pkt", "MEASUREMENT_RADIUSSPHERE4POINTS", mmSphere, false, toolMenu);
  AddToolButton(ToolBar_MeasureAngle, AngleGroup, "mess_winkel_3pkt", "MEASUREMENT_ANGLE3POINTS", mmAngle, true, toolMenu);
  AddToolButton(ToolBar_MeasureAngle, AngleGroup, "mess_winkel_2lin", "MEASUREMENT_ANGLE2EDGES", mmEdgeAngle, false, toolMenu);
  // Matches the distance kind button, which is the one created pressed.
  ShowSubToolbar(true, false, false, false);
  UpdateInfoText(0);
  // Comes last because it walks over Buttons and writes to labels and menu actions created above.
  Translate();
}

// The widgets, menus and button groups have this frame as direct or indirect Qt parent, which
// deletes them; they need no code here.
TMessungFrame::~TMessungFrame() = default;

// Appends a button to the right end of the bar and wires it by its group: PointModeGroup goes to
// PointModeClick, no group to ShowAnchorClick, any other group to MeasureClick. The handlers hang
// on clicked, which setChecked does not emit, so pressing a button from code does not change the
// handler's mode.
QToolButton* TMessungFrame::AddToolButton(QWidget* bar, QButtonGroup* group,
                                          const std::string& iconName, const std::string& hintKey,
                                          int32_t value, bool pressed, QMenu* popup) {
  // The right edge is measured before the new button exists; as a child of the bar it would
  // otherwise be counted too. An empty bar gives 0.
  int x = 0;
  for (QObject* child : bar->children())
    if (auto* widget = qobject_cast<QWidget*>(child)) x = std::max(x, widget->x() + widget->width());
  auto* button = Place(new TMeasureToolButton(bar), x, 0, 32, 32);
  button->Popup = popup;
  button->setCheckable(true);
  button->setChecked(pressed);
  button->setAutoRaise(true);
  button->setIcon(QIcon(QPixmap::fromImage(TPNGWrapper::CreateFromResource(iconName)->GetImage())));
  button->setIconSize(QSize(28, 28));
  if (group != nullptr) group->addButton(button);
  Buttons.push_back({button, iconName, hintKey, value});
  if (group == PointModeGroup)
    connect(button, &QToolButton::clicked, this, [this, button] { PointModeClick(button); });
  else if (group == nullptr)
    connect(button, &QToolButton::clicked, this, [this] { ShowAnchorClick(); });
  else
    connect(button, &QToolButton::clicked, this, [this, button] { MeasureClick(button); });
  return button;
}

// Null when there is no module or the module has no current option; callers must check.
TModuleOption_Messung* TMessungFrame::CurrentOption() const {
  return Module != nullptr ? Module->GetCurrentOption() : nullptr;
}

// Returns a pointer into Buttons, so it should not be kept while buttons are added. A null button
// matches no entry and gives null.
const TMessungFrame::TToolButton* TMessungFrame::Find(QToolButton* button) const {
  for (const TToolButton& entry : Buttons)
    if (entry.Button == button) return &entry;
  return nullptr;
}

// The icon name doubles as the button's identity here and in MeasureClick and ShowMessung.
// Renaming an icon in the constructor means changing those strings as well.
QToolButton* TMessungFrame::FindButton(const std::string& iconName) const {
  for (const TToolButton& entry : Buttons)
    if (entry.IconName == iconName) return entry.Button;
  return nullptr;
}

// Null when nothing in the group is checked, since Find is then given a null button. The cast
// holds because AddToolButton, which fills the groups, adds tool buttons exclusively.
const TMessungFrame::TToolButton* TMessungFrame::Pressed(QButtonGroup* group) const {
  return Find(static_cast<QToolButton*>(group->checkedButton()));
}

// Can be called again to refresh the texts. It renews the unit labels but not the numbers in the
// cut fields; UpdateCutControls converts those.
void TMessungFrame::Translate() {
  for (const TToolButton& entry : Buttons) entry.Button->setToolTip(Tr(entry.HintKey));
  GroupBox_Cuts->setTitle(Tr("MEASUREMENT_CUTS"));
  const char* const axes[3] = {"GENERAL_X", "GENERAL_Y", "GENERAL_Z"};
  for (int axis = 0; axis < 3; ++axis) {
    Label_Axis[axis]->setText(Tr(axes[axis]) + ":");
    Label_Unit[axis]->setText(QString::fromStdString(GetLengthUnitName()));
  }
  CheckBox_ShowPointsOnCuts->setText(Tr("MEASUREMENT_SHOWPOINTSONGRID"));
  Menu_UseThisToolAsDefault->setText(Tr("MEASUREMENT_USETHISTOOLASDEFAULT"));
  Menu_UseThisPointModeAsDefault->setText(Tr("MEASUREMENT_USETHISPOINTMODEASDEFAULT"));
  UpdateInfoText(-1);
}

void TMessungFrame::ShowSubToolbar(bool distance, bool angle, bool radius, bool annotation) {
  ToolBar_MeasureDistance->setVisible(distance);
  ToolBar_MeasureAngle->setVisible(angle);
  ToolBar_MeasureRadius->setVisible(radius);
  Memo_Hinweis->setVisible(annotation);
}

void TMessungFrame::PointModeClick(QToolButton* button) {
  TModuleOption_Messung* option = CurrentOption();
  if (Updating || option == nullptr) return;
  if (const TToolButton* entry = Find(button))
    option->GetHandler().SetPointMode(static_cast<uint8_t>(entry->Value));
}

// Handles both the kind row and the sub-toolbars. A kind button shows its sub-toolbar and resumes
// the mode still pressed there: after wall thickness, a click on radius and then on distance
// selects wall thickness again. A sub-toolbar button supplies its own value.
void TMessungFrame::MeasureClick(QToolButton* button) {
  TModuleOption_Messung* option = CurrentOption();
  if (Updating || option == nullptr) return;
  const TToolButton* sender = Find(button);
  if (sender == nullptr) return;
  int32_t mode = 0;
  const auto pressedMode = [this](QButtonGroup* group) {
    const TToolButton* pressed = Pressed(group);
    return pressed != nullptr ? pressed->Value : 0;
  };
  QButtonGroup* group = button->group();
  if (sender->IconName == "mess_gruppe_abstand") {
    ShowSubToolbar(true, false, false, false);
    mode = pressedMode(DistanceGroup);
  } else if (sender->IconName == "mess_gruppe_winkel") {
    ShowSubToolbar(false, true, false, false);
    mode = pressedMode(AngleGroup);
  } else if (sender->IconName == "mess_gruppe_radius") {
    ShowSubToolbar(false, false, true, false);
    mode = pressedMode(RadiusGroup);
  } else if (sender->IconName == "mess_hinweis") {
    ShowSubToolbar(false, false, false, true);
    mode = mmAnnotation;
  } else if (group == DistanceGroup || group == AngleGroup || group == RadiusGroup) {
    mode = sender->Value;
  }
  TMessungHandler& handler = option->GetHandler();
  handler.SetMeasureMode(static_cast<uint8_t>(mode));
  // Choosing a measuring tool also leaves a cut placing mode that SetCutClick may have started.
  if (Module != nullptr) Module->ToolMode = tmSelect;
  handler.Reset();
  if (sender->IconName != "mess_hinweis") Events().CallSimple("dorender");
  Events().CallSimple("updatestatusbar");
  // Set along with the reset so that a later UpdateInfoText(-1), as in Translate, does not bring
  // back the marking shown before.
  CurrentMarkingId = 0;
  UpdateInfoText(0);
}

void TMessungFrame::ShowAnchorClick() {
  if (Module == nullptr) return;
  // Stored before the render request, so that drawing finds the new state, and then written to the
  // configuration.
  Module->ShowAnchors = AnchorButton->isChecked();
  Events().CallSimple("dorender");
  ConfigHandler().SetBool("module_messung", "showanchor", Module->ShowAnchors, true);
}

// Saves the handler's mode, not the button's value, which is -1 for most kind buttons. This works
// because a right click first clicks an unchecked button, so the handler already has its mode when
// the menu opens.
void TMessungFrame::UseThisToolAsDefaultClick() {
  if (TModuleOption_Messung* option = CurrentOption()) {
    ConfigHandler().SetInt("measuring", "defaultmeasuremode", option->GetHandler().MeasureMode, true);
    ConfigHandler().SaveGroupByName("measuring");
  }
}

void TMessungFrame::UseThisPointModeAsDefaultClick() {
  if (TModuleOption_Messung* option = CurrentOption()) {
    ConfigHandler().SetInt("measuring", "defaultpointmode", option->GetHandler().PointMode, true);
    ConfigHandler().SaveGroupByName("measuring");
  }
}

// Checking a button unchecks the others of its exclusive group. An unknown name does nothing.
void TMessungFrame::PressMode(const std::string& iconName) {
  if (QToolButton* button = FindButton(iconName)) button->setChecked(true);
}

// Brings the buttons and cut controls in line with the handler, for instance when it holds a mode
// that was not set by a click. While Updating is set, PointModeClick and MeasureClick return at
// once.
void TMessungFrame::ShowMessung() {
  Updating = true;
  if (TModuleOption_Messung* option = CurrentOption()) {
    const TMessungHandler& handler = option->GetHandler();
    // The group is checked along with the value because the values of different groups may
    // coincide.
    for (const TToolButton& entry : Buttons)
      if (entry.Button->group() == PointModeGroup && entry.Value == handler.PointMode)
        entry.Button->setChecked(true);
    switch (handler.MeasureMode) {
      case mmPointPoint: case mmFacePoint: case mmWallThickness: case mmPointEdge: case mmEdgePoint:
      case mmEdgeEdge:
        PressMode("mess_gruppe_abstand");
        ShowSubToolbar(true, false, false, false);
        break;
      case mmAngle: case mmEdgeAngle:
        PressMode("mess_gruppe_winkel");
        ShowSubToolbar(false, true, false, false);
        break;
      case mmAnnotation:
        PressMode("mess_hinweis");
        ShowSubToolbar(false, false, false, true);
        break;
      case mmCircleRadius: case mmCircleArc: case mmSphere:
        PressMode("mess_gruppe_radius");
        ShowSubToolbar(false, false, true, false);
        break;
      default:
        break;
    }
    // Presses the exact tool inside the sub-toolbar, which is also the mode MeasureClick resumes
    // when its kind is chosen later.
    if (handler.MeasureMode != mmAnnotation)
      for (const TToolButton& entry : Buttons)
        if ((entry.Button->group() == DistanceGroup || entry.Button->group() == AngleGroup ||
             entry.Button->group() == RadiusGroup) &&
            entry.Value == handler.MeasureMode)
          entry.Button->setChecked(true);
  }
  UpdateCutControls();
  Updating = false;
}

// Shows the marking with this id, or the handler's status texts if there is none. The id -1 stands
// for CurrentMarkingId. Another id is shown but not remembered, so the caller has to set
// CurrentMarkingId itself if later refreshes should keep it.
void TMessungFrame::UpdateInfoText(int32_t id) {
  TModuleOption_Messung* option = CurrentOption();
  if (option == nullptr) return;
  if (id == -1) id = CurrentMarkingId;
  TMeshMarking* marking = option->GetMarkings().FindMarking(id);
  QStringList lines;
  if (marking != nullptr) {
    // Set before the text is requested, so that the marking's numbers follow the option's current
    // number of digits.
    marking->Digits = option->Digits;
    std::vector<std::string> info;
    marking->GetInfoText(info);
    for (const std::string& line : info) lines << QString::fromStdString(line);
  } else {
    std::string text1, text2;
    option->GetHandler().GetStatusTexts(text1, text2);
    lines << QString::fromStdString(text1) << QString::fromStdString(text2);
  }
  Memo_Informationen->setPlainText(lines.join('\n'));
}

// Hands over the annotation text and empties the memo, so a second call without new input yields
// an empty text.
void TMessungFrame::GetMarkingMemoText(std::string& text) {
  text = Memo_Hinweis->toPlainText().toStdString();
  Memo_Hinweis->clear();
}

// Shows the handler's planes in the cut rows. Without a current option, just the icons and the
// check box are refreshed.
void TMessungFrame::UpdateCutControls() {
  for (QWidget* box : PaintBox_Schnitte) box->update();
  if (TModuleOption_Messung* option = CurrentOption()) {
    const TOutboxRecord box = option->GetMeshContainer().GetOutbox();
    const float f = LengthUnitFactor.load();
    const TCullingSettings& cuts = option->GetHandler().CutSettings;
    // Keeps EditChange from treating the texts written below as typed sections, which would switch
    // on the slices of all three axes.
    UpdatingFromModule = true;
    for (int axis = 0; axis < 3; ++axis)
      Edit_Schnitte[axis]->setText(
          QString::fromStdString(FixedText(cuts.Axes[axis].Value / f, option->Digits)));
    const float minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
    const float maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
    for (int axis = 0; axis < 3; ++axis) {
      float extent = maximum[axis] - minimum[axis];
      // A model that is flat along this axis would otherwise cause a division by zero.
      if (extent < 0.01f) extent = 0.01f;
      // The inverse of the formula in ScrollBarChange. With a model from -50 to 150, a plane at 0
      // gives 50 / 200 * 1000 = 250. QScrollBar limits a plane outside the model to its own range.
      const int position =
          cuts.Axes[axis].ShowSlices
              ? static_cast<int>(std::nearbyint((cuts.Axes[axis].Value - minimum[axis]) / extent * 1000))
              : 0;
      ScrollBar_Schnitte[axis]->setValue(position);
    }
    UpdatingFromModule = false;
  }
  // The setting lives in the configuration, not in a member. The box listens to clicked, so
  // setChecked here does not write it back.
  CheckBox_ShowPointsOnCuts->setChecked(
      ConfigHandler().GetIntDefault("module_messung", "punkteaufschnitteanzeigen", 0) != 0);
}

// Does not set the plane itself: it writes the position into the text field, whose textChanged
// signal runs EditChange. The plane therefore gets the value as rounded for display, and a slider
// step that leaves the text the same changes nothing.
void TMessungFrame::ScrollBarChange(int axis) {
  TModuleOption_Messung* option = CurrentOption();
  if (ScrollGuard || option == nullptr) return;
  const TOutboxRecord box = option->GetMeshContainer().GetOutbox();
  const float minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const float maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  // With a model from -50 to 150, slider position 250 gives -50 + 200 / 1000 * 250 = 0.
  const double value = minimum[axis] + (maximum[axis] - minimum[axis]) / 1000.0 *
                                           ScrollBar_Schnitte[axis]->value();
  Edit_Schnitte[axis]->setText(
      QString::fromStdString(FixedText(value / LengthUnitFactor.load(), option->Digits)));
}

// Reads the field in the displayed length unit. The result is empty if the text is not an
// acceptable number; the validator limits the characters but lets through an empty field or a lone
// minus. EditChange stores the number as the plane's value without further conversion.
std::optional<double> TMessungFrame::TypedSection(int axis) const {
  return ReadNumberText(Edit_Schnitte[axis]->text().toStdString(), TNumberRange::Single(),
                        LengthUnitFactor.load());
}

// Applies a section on every change of the text, whether typed or written by the slider. Text that
// is not a number yet leaves the planes as they are, so a half-typed entry does no harm.
void TMessungFrame::EditChange(int axis) {
  TModuleOption_Messung* option = CurrentOption();
  if (UpdatingFromModule || option == nullptr) return;
  TMessungHandler& handler = option->GetHandler();
  const TOutboxRecord box = option->GetMeshContainer().GetOutbox();
  // The change is made on a copy and handed over as a whole through SetCutPlanes, together with
  // the mesh container.
  TCullingSettings settings = handler.CutSettings;
  const std::optional<double> typed = TypedSection(axis);
  if (!typed) return;
  const float v = static_cast<float>(*typed);
  settings.Axes[axis].Value = v;
  // Entering a position switches on the section lines of this axis, even if they were off.
  settings.Axes[axis].ShowSlices = true;
  // update() just schedules the painting, so the icon is drawn after the new settings have been
  // handed over below.
  PaintBox_Schnitte[axis]->update();
  const float minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const float maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  // With no extent along the axis there is no position to compute and the slider stays put. The
  // clamp affects the slider alone: for a model from -50 to 150, typing 200 gives 1250, shown as
  // 1000, while the plane still goes to 200.
  if (maximum[axis] - minimum[axis] != 0) {
    const int position = std::clamp(
        static_cast<int>(std::nearbyint((v - minimum[axis]) * 1000 / (maximum[axis] - minimum[axis]))),
        ScrollBar_Schnitte[axis]->minimum(), ScrollBar_Schnitte[axis]->maximum());
    // Stops ScrollBarChange from answering this move by replacing the text the user is still
    // typing with a value rounded to slider steps.
    ScrollGuard = true;
    ScrollBar_Schnitte[axis]->setValue(position);
    ScrollGuard = false;
  }
  handler.SetCutPlanes(settings, option->GetMeshContainer());
  // The culling cache is emptied after the planes have changed and before the render is requested;
  // keep this order so that the render does not use results for the old planes.
  if (Module != nullptr) Module->GetCullingCache().Clear();
  Events().CallSimple("forcerender");
}

// A right press prepares the menu with a single entry for this axis; the caller opens it. Any
// other button toggles one of the three switches of the axis, depending on where the icon was hit.
void TMessungFrame::CutIconMouseDown(int axis, bool rightButton, int x) {
  if (rightButton) {
    // The three axes share this menu, so the entry of the previous axis has to go first.
    PopupMenu_Cut->clear();
    const char* const keys[3] = {"MEASURING_SETCUT_X", "MEASURING_SETCUT_Y", "MEASURING_SETCUT_Z"};
    QAction* item = PopupMenu_Cut->addAction(Tr(keys[axis]));
    const int tag = axis + 1;
    connect(item, &QAction::triggered, this, [this, tag] { SetCutClick(tag); });
    return;
  }
  TModuleOption_Messung* option = CurrentOption();
  if (option == nullptr) return;
  TMessungHandler& handler = option->GetHandler();
  TCullingSettings settings = handler.CutSettings;
  TCullingAxis& a = settings.Axes[axis];
  // The box is 24 pixels wide: x from 0 to 6 toggles the lower half, 7 to 13 the slices, and 14 or
  // more the upper half.
  if (x < 7)
    a.LowerHalf = !a.LowerHalf;
  else if (x > 13)
    a.UpperHalf = !a.UpperHalf;
  else
    a.ShowSlices = !a.ShowSlices;
  handler.SetCutPlanes(settings, option->GetMeshContainer());
  if (Module != nullptr) Module->GetCullingCache().Clear();
  PaintBox_Schnitte[axis]->update();
  Events().CallSimple("dorender");
}

// The tag is the axis plus one, so 1 gives tmCutX and 3 gives tmCutX + 2. This relies on the three
// cut modes following one another in the enumeration; other tags are ignored.
void TMessungFrame::SetCutClick(int tag) {
  if (Module == nullptr) return;
  if (tag >= 1 && tag <= 3) Module->SetToolMode(static_cast<TMessungToolMode>(tmCutX + tag - 1));
}

// Writes the same group and key that UpdateCutControls reads, before the render is requested.
void TMessungFrame::ShowPointsOnCutsClick() {
  ConfigHandler().SetBool("module_messung", "punkteaufschnitteanzeigen",
                          CheckBox_ShowPointsOnCuts->isChecked(), true);
  Events().CallSimple("dorender");
}
