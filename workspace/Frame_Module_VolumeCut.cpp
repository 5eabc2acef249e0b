// The side panel of the volume cut.
#include "workspace/Frame_Module_VolumeCut.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "scene/QGM_MeshTree.h"
#include "shell/MessageDialogs.h"
#include "shell/NumberEntry.h"
#include "view/ui/KorvaneModule_OGL.h"
#include "workspace/SnapIn_Default_VolumeCut.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

// Shows where the cutting plane lies, lets the user shift it along its normal, and runs the cut
// with the chosen options. The panel keeps no plane of its own: each action looks up the tool
// through the module and works on the tool's plane cutter, and the module event for changed cut
// information brings the plane's position back into the display. The only-selected choice lives in
// the tool and is mirrored in a check box, while the other options live in their check boxes until
// the cut reads them. A flag marks the panel's own changes to its controls, so that they are not
// taken for the user's.
constexpr const char* Group = "volumecut";

// The settings of the group, in the order they are declared. The polygon cut's keep their
// values for the page that is not shown.
const std::pair<const char*, const char*> Settings[] = {
    {"volumecut_keeporiginal", "1"},     {"volumecut_triangulate", "1"},
    {"volumecut_onlyselected", "0"},     {"volumecut_planeboundary", "0"},
    {"volumecut_stitch", "1"},           {"volumecut_createsubgroup", "1"},
    {"polygoncut_tolerance", "1"},       {"polygoncut_tolerancemode", "0"},
    {"polygoncut_roundness", "1"},       {"polygoncut_enableroundness", "0"},
    {"polygoncut_keeporiginal", "1"},    {"polygoncut_triangulate", "1"},
    {"polygoncut_onlyselected", "0"},    {"polygoncut_stitch", "1"},
    {"polygoncut_createsubgroup", "1"},  {"polygoncut_transparency", "30"},
    {"polygoncut_radius", "15"},         {"polygoncut_length", "20"},
    {"polygoncut_width", "10"},          {"polgoncut_itemindex", "0"},
};

QString Tr(const char* key) { return QString::fromStdString(StringResources().GetString(key)); }

// Builds a field that is disabled, because the plane's position, angles and size are shown here
// and cannot be typed. The widget has no parent yet; the layout it is added to gives it one.
QLineEdit* DisplayEdit() {
  auto* edit = new QLineEdit;
  edit->setEnabled(false);
  return edit;
}

// Builds a disabled bar used as a gauge with zero in the middle. A limit of 90 gives the range -90
// to 90, and Qt clamps a value outside it to the nearer end.
QScrollBar* AngleBar(int limit) {
  auto* bar = new QScrollBar(Qt::Horizontal);
  bar->setRange(-limit, limit);
  bar->setEnabled(false);
  return bar;
}

// The plane reports its angles in radians, the panel shows degrees: pi / 2 becomes 90.
float Degrees(float radians) { return radians * 180.0f / std::numbers::pi_v<float>; }

}  // namespace

TDefaultModuleFrame_VolumeCut::TDefaultModuleFrame_VolumeCut(QWidget* parent,
                                                             ISnapIn_DefaultModuleInterface* module)
    : QWidget(parent), Module(module) {
  TConfigHandler& config = ConfigHandler();
  // The defaults are declared before the group is loaded and before the options are read further
  // down.
  for (const auto& [key, value] : Settings) config.RegisterDefault(Group, key, value);
  config.LoadGroupByName(Group);

  resize(310, 374);
  auto* column = new QVBoxLayout(this);
  // A side panel shorter than the page scrolls it instead of squeezing its rows.
  auto* scroll = new QScrollArea;
  // The page takes the width of the scroll area. As the horizontal bar is off, wider content would
  // be cut off rather than scrolled to.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll, 1);
  PageControl_CutType = new QTabWidget;
  scroll->setWidget(PageControl_CutType);
  TabSheet_PlaneCut = new QWidget;
  TabSheet_PolygonCut = new QWidget;
  // The tabs start without a title; UpdateTexts gives the plane cut's tab its text in the current
  // language.
  PageControl_CutType->addTab(TabSheet_PlaneCut, QString());
  PageControl_CutType->addTab(TabSheet_PolygonCut, QString());
  // Nothing stands behind the polygon cut's page.
  PageControl_CutType->setTabVisible(1, false);
  TabSheet_PolygonCut->hide();

  auto* page = new QVBoxLayout(TabSheet_PlaneCut);
  page->setContentsMargins(8, 8, 8, 8);
  page->setSpacing(8);
  GroupBox_Information = new QGroupBox;
  GroupBox_CutOptions = new QGroupBox;
  page->addWidget(GroupBox_Information);
  page->addWidget(GroupBox_CutOptions);
  page->addStretch(1);

  auto* info = new QGridLayout(GroupBox_Information);
  // Counts the grid's rows. It is raised in the last widget added to a row, so everything before
  // that lands beside it; a new widget must go in ahead of the one that carries the increment.
  int row = 0;
  Label_BasePoint = new QLabel;
  info->addWidget(Label_BasePoint, row++, 0, 1, 4);
  static const char* const Axes[] = {"X", "Y", "Z"};
  // Index 0, 1 and 2 stand for X, Y and Z, the order in which UpdateInformation fills the fields.
  for (size_t a = 0; a < 3; ++a) {
    Edit_BasePoint[a] = DisplayEdit();
    Label_BasePointUnit[a] = new QLabel;
    info->addWidget(new QLabel(Axes[a]), row, 0);
    info->addWidget(Edit_BasePoint[a], row, 1, 1, 2);
    info->addWidget(Label_BasePointUnit[a], row++, 3);
  }
  Label_Roll = new QLabel;
  Label_Pitch = new QLabel;
  Label_Yaw = new QLabel;
  Edit_Roll = DisplayEdit();
  Edit_Pitch = DisplayEdit();
  Edit_Yaw = DisplayEdit();
  // Pitch gets half the range of the other two: -90 to 90 against -180 to 180.
  ScrollBar_Roll = AngleBar(180);
  ScrollBar_Pitch = AngleBar(90);
  ScrollBar_Yaw = AngleBar(180);
  // The three arrays run in parallel, so roll, pitch and yaw must keep the same order in each of
  // them, or a label would stand beside another angle's value.
  QLabel* angleLabels[] = {Label_Roll, Label_Pitch, Label_Yaw};
  QLineEdit* angleEdits[] = {Edit_Roll, Edit_Pitch, Edit_Yaw};
  QScrollBar* angleBars[] = {ScrollBar_Roll, ScrollBar_Pitch, ScrollBar_Yaw};
  for (size_t a = 0; a < 3; ++a) {
    Label_AngleUnit[a] = new QLabel;
    info->addWidget(angleLabels[a], row, 0);
    info->addWidget(angleEdits[a], row, 1);
    info->addWidget(angleBars[a], row, 2);
    info->addWidget(Label_AngleUnit[a], row++, 3);
  }
  Label_Size = new QLabel;
  Edit_Size1 = DisplayEdit();
  Edit_Size2 = DisplayEdit();
  Label_SizeUnit = new QLabel;
  auto* sizes = new QHBoxLayout;
  sizes->addWidget(Edit_Size1, 1);
  sizes->addWidget(new QLabel(QString::fromUtf8("\u00d7")));
  sizes->addWidget(Edit_Size2, 1);
  info->addWidget(Label_Size, row, 0);
  info->addLayout(sizes, row, 1, 1, 2);
  info->addWidget(Label_SizeUnit, row++, 3);
  Label_MoveParallel = new QLabel;
  // The one field of the panel that accepts typing, hence a plain line edit instead of
  // DisplayEdit.
  Edit_MoveParallelAmount = new QLineEdit;
  Label_MoveParallelUnit = new QLabel;
  Button_MoveParallelPlus = new QPushButton("+");
  Button_MoveParallelMinus = new QPushButton("-");
  info->addWidget(Label_MoveParallel, row++, 0, 1, 4);
  auto* move = new QHBoxLayout;
  move->addWidget(Edit_MoveParallelAmount, 1);
  move->addWidget(Label_MoveParallelUnit);
  move->addWidget(Button_MoveParallelPlus);
  move->addWidget(Button_MoveParallelMinus);
  info->addLayout(move, row++, 0, 1, 4);
  // The two middle columns share the spare width, so the axis names and units stay narrow.
  info->setColumnStretch(1, 1);
  info->setColumnStretch(2, 1);

  auto* options = new QVBoxLayout(GroupBox_CutOptions);
  CheckBox_PlaneCut_OnlySelected = new QCheckBox;
  CheckBox_PlaneCut_TriangulateCuts = new QCheckBox;
  CheckBox_PlaneBoundary = new QCheckBox;
  CheckBox_PlaneCut_RemoveOriginals = new QCheckBox;
  CheckBox_PlaneCut_Stitch = new QCheckBox;
  CheckBox_PlaneCut_CreateSubgroup = new QCheckBox;
  // One column: the options' texts are too long for two in the side panel's width.
  for (QCheckBox* box : {CheckBox_PlaneCut_OnlySelected, CheckBox_PlaneCut_TriangulateCuts,
                         CheckBox_PlaneBoundary, CheckBox_PlaneCut_RemoveOriginals,
                         CheckBox_PlaneCut_Stitch, CheckBox_PlaneCut_CreateSubgroup})
    options->addWidget(box);
  // These options are fixed: originals removed, results stitched and grouped, no boundary.
  CheckBox_PlaneBoundary->setChecked(false);
  for (QCheckBox* fixed : {CheckBox_PlaneCut_RemoveOriginals, CheckBox_PlaneCut_Stitch,
                           CheckBox_PlaneCut_CreateSubgroup})
    fixed->setChecked(true);
  // Disabled boxes still count: CutClick reads their state like that of the others, so the values
  // set here are what the cut receives.
  for (QCheckBox* fixed : {CheckBox_PlaneBoundary, CheckBox_PlaneCut_RemoveOriginals,
                           CheckBox_PlaneCut_Stitch, CheckBox_PlaneCut_CreateSubgroup})
    fixed->setEnabled(false);

  Button_Close = new QPushButton;
  Button_CutPlane = new QPushButton;
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button_Close);
  buttons->addWidget(Button_CutPlane);
  // The buttons go into the outer column, not into the scrolled page, so they stay in view when
  // the panel is too short for the options.
  column->addLayout(buttons);

  // Hands the stored choice to the tool and leaves the box alone; ShowState copies it from the
  // tool to the box when the frame is shown. Without a tool the setting is passed over.
  if (TSnapIn_VolumeCut* snapIn = GetSnapIn())
    snapIn->OnlySelected = config.GetBoolDefault(Group, "volumecut_onlyselected", false);
  // The tool has no part in this option: the box holds it from here until CutClick reads it.
  CheckBox_PlaneCut_TriangulateCuts->setChecked(
      config.GetBoolDefault(Group, "volumecut_triangulate", true));
  // The starting amount is in the displayed length unit, because MoveParallel reads the field
  // together with the unit factor.
  Edit_MoveParallelAmount->setText(LengthUnit == 2 ? "0.05" : "1");

  connect(Button_MoveParallelPlus, &QPushButton::clicked, this, [this] { MoveParallel(false); });
  connect(Button_MoveParallelMinus, &QPushButton::clicked, this, [this] { MoveParallel(true); });
  connect(Button_CutPlane, &QPushButton::clicked, this, [this] { CutClick(); });
  connect(Button_Close, &QPushButton::clicked, this, [this] { CloseClick(); });
  // Listens to clicked rather than toggled, as clicked is not sent when ShowState sets the box
  // from code.
  connect(CheckBox_PlaneCut_OnlySelected, &QCheckBox::clicked, this,
          [this] { OnlySelectedClicked(); });
  // Connected after both tabs exist. Adding the first tab already makes it current, and an earlier
  // connection would run PageChanged in the middle of construction.
  connect(PageControl_CutType, &QTabWidget::currentChanged, this, [this] { PageChanged(); });

  // Both handlers capture this panel, so they must not outlive it; the destructor removes them by
  // the same names. A renamed event has to be changed in both places.
  TModuleEventHandler& events = ModuleEventHandler();
  events.RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("default_updatevolumecutinfo",
                                           [this] { UpdateInformation(); }),
      "default");
  events.RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("default_volumecut_onactivate", [this] { ShowState(); }),
      "default");
  // Must come after the widgets are created, since it writes to nearly all of them without
  // checking the pointers.
  UpdateTexts();
}

// Takes back the two events whose handlers hold a plain pointer to this panel. If one stayed
// registered, calling it later would reach a destroyed object.
TDefaultModuleFrame_VolumeCut::~TDefaultModuleFrame_VolumeCut() {
  TModuleEventHandler& events = ModuleEventHandler();
  events.UnregisterEvent("default_updatevolumecutinfo");
  events.UnregisterEvent("default_volumecut_onactivate");
}

// Looks the tool up anew on each call instead of keeping a pointer. The result is null without a
// module, without a handler, or when the snap-in found is of another type, so callers have to
// check it.
TSnapIn_VolumeCut* TDefaultModuleFrame_VolumeCut::GetSnapIn() const {
  if (Module == nullptr || Module->GetDefaultSnapInHandler() == nullptr) return nullptr;
  return dynamic_cast<TSnapIn_VolumeCut*>(
      Module->GetDefaultSnapInHandler()->FindSnapIn("volumecut"));
}

// Sets the texts in the current language and the unit names beside the numbers. The numbers
// themselves are not converted here; UpdateInformation does that.
void TDefaultModuleFrame_VolumeCut::UpdateTexts() {
  const auto withColon = [](const char* key) { return Tr(key) + ":"; };
  PageControl_CutType->setTabText(0, Tr("FRAME_DEFAULT_VOLUMECUT_PLANECUT"));
  GroupBox_Information->setTitle(Tr("FRAME_DEFAULT_VOLUMECUT_INFORMATION"));
  Label_BasePoint->setText(Tr("FRAME_DEFAULT_VOLUMECUT_BASEPOINT"));
  Label_MoveParallel->setText(withColon("FRAME_DEFAULT_VOLUMECUT_MOVEPARALLEL"));
  Label_Yaw->setText(withColon("FRAME_DEFAULT_VOLUMECUT_YAW"));
  Label_Pitch->setText(withColon("FRAME_DEFAULT_VOLUMECUT_PITCH"));
  Label_Roll->setText(withColon("FRAME_DEFAULT_VOLUMECUT_ROLL"));
  Label_Size->setText(withColon("FRAME_DEFAULT_VOLUMECUT_SIZE"));
  for (QLabel* label : Label_AngleUnit) label->setText(Tr("GENERAL_DEG"));
  const QString unit = QString::fromStdString(GetLengthUnitName());
  for (QLabel* label : Label_BasePointUnit) label->setText(unit);
  Label_SizeUnit->setText(unit);
  Label_MoveParallelUnit->setText(unit);
  GroupBox_CutOptions->setTitle(Tr("FRAME_DEFAULT_VOLUMECUT_CUTOPTIONS"));
  CheckBox_PlaneCut_OnlySelected->setText(Tr("FRAME_DEFAULT_VOLUMECUT_ONLYSELECTED"));
  CheckBox_PlaneBoundary->setText(Tr("FRAME_DEFAULT_VOLUMECUT_PLANEBOUNDARY"));
  CheckBox_PlaneCut_RemoveOriginals->setText(Tr("FRAME_DEFAULT_VOLUMECUT_REMOVEORIGINALS"));
  CheckBox_PlaneCut_TriangulateCuts->setText(Tr("FRAME_DEFAULT_VOLUMECUT_TRIANGULATECUTS"));
  CheckBox_PlaneCut_Stitch->setText(Tr("FRAME_DEFAULT_VOLUMECUT_STITCH"));
  CheckBox_PlaneCut_CreateSubgroup->setText(Tr("FRAME_DEFAULT_VOLUMECUT_CREATESUBGROUP"));
  Button_Close->setText(Tr("GENERAL_CANCEL"));
  Button_CutPlane->setText(Tr("FRAME_DEFAULT_VOLUMECUT_EXECUTECUT"));
}

// Copies the plane's state into the display. When the tool is missing or the plane cut is not
// active it returns at once, leaving the fields and the Cut button as they were.
void TDefaultModuleFrame_VolumeCut::UpdateInformation() {
  TSnapIn_VolumeCut* snapIn = GetSnapIn();
  if (snapIn == nullptr || !snapIn->IsPlaneCutActive()) return;
  Refreshing = true;
  TCutterObject_Plane& plane = snapIn->GetPlaneCutter();
  if (plane.IsValid()) {
    // Lengths are divided by this factor for display. With a factor of 25.4, a coordinate of 50.8
    // is shown as 2.000.
    const float factor = LengthUnitFactor;
    const TVector3f base = plane.GetBasePoint();
    const float coordinates[3] = {base.x, base.y, base.z};
    for (size_t a = 0; a < 3; ++a)
      Edit_BasePoint[a]->setText(QString::asprintf("%.3f", coordinates[a] / factor));
    float roll = 0, pitch = 0, yaw = 0;
    plane.GetAngles(roll, pitch, yaw);
    QLineEdit* angleEdits[] = {Edit_Roll, Edit_Pitch, Edit_Yaw};
    QScrollBar* angleBars[] = {ScrollBar_Roll, ScrollBar_Pitch, ScrollBar_Yaw};
    // Same order as the two arrays above, which the loop walks with one index.
    const float angles[] = {Degrees(roll), Degrees(pitch), Degrees(yaw)};
    for (size_t a = 0; a < 3; ++a) {
      angleEdits[a]->setText(QString::asprintf("%.1f", angles[a]));
      // The bar takes whole degrees while the field shows one decimal. In the default rounding
      // mode halves go to the even number: 12.5 puts the bar at 12 and 13.5 puts it at 14.
      angleBars[a]->setValue(static_cast<int>(std::nearbyint(angles[a])));
    }
    // The plane stores half extents measured from its middle, so the full size is twice that: a
    // half width of 10 with factor 1 reads 20.000.
    Edit_Size1->setText(QString::asprintf("%.3f", 2 * plane.GetHalfWidth() / factor));
    Edit_Size2->setText(QString::asprintf("%.3f", 2 * plane.GetHalfHeight() / factor));
    plane.SetHandlesVisible(true);
    Button_CutPlane->setEnabled(true);
  } else {
    for (QLineEdit* edit : {Edit_BasePoint[0], Edit_BasePoint[1], Edit_BasePoint[2], Edit_Roll,
                            Edit_Pitch, Edit_Yaw, Edit_Size1, Edit_Size2})
      edit->clear();
    // Without a valid plane there is nothing to cut with, so the button stays off until a later
    // update finds one.
    Button_CutPlane->setEnabled(false);
  }
  Refreshing = false;
}

// Brings the page and the box in line with the tool. It runs each time the frame is shown and on
// the activation event.
void TDefaultModuleFrame_VolumeCut::ShowState() {
  TSnapIn_VolumeCut* snapIn = GetSnapIn();
  if (snapIn == nullptr) return;
  // Switching the page from code sends currentChanged at once. The flag makes PageChanged return,
  // which would otherwise select the plane cutter again and redraw.
  Updating = true;
  if (snapIn->IsPlaneCutActive()) PageControl_CutType->setCurrentWidget(TabSheet_PlaneCut);
  CheckBox_PlaneCut_OnlySelected->setChecked(snapIn->OnlySelected);
  Updating = false;
}

// Shifts the plane and then refreshes its models, the view and the displayed base point. It needs
// an active plane cut but does not ask whether the plane is valid.
void TDefaultModuleFrame_VolumeCut::MoveParallel(bool minus) {
  TSnapIn_VolumeCut* snapIn = GetSnapIn();
  if (snapIn == nullptr || !snapIn->IsPlaneCutActive()) return;
  // As far as the move dialog moves parts.
  const std::optional<double> amount =
      ReadNumberField(Edit_MoveParallelAmount, TNumberRange::Closed(-1000000, 1000000),
                      StringResources().GetString("FORM_MODELTRANSLATE_OUTOFBOUNDS"),
                      LengthUnitFactor);
  // No number came out of the field, so the plane stays where it is.
  if (!amount) return;
  float distance = static_cast<float>(*amount);
  // The range admits negative amounts, so the sign is turned rather than forced: 5 with the minus
  // button moves by -5, and -5 moves by 5.
  if (minus) distance = -distance;
  TCutterObject_Plane& plane = snapIn->GetPlaneCutter();
  plane.MoveAlongNormal(distance);
  ModuleEventHandler().CallSimple("dorender");
  plane.UpdateModels();
  // The module is known here through its snap-in interface. If it is not an OGL view the cast
  // gives null and this step is skipped.
  if (auto* view = dynamic_cast<TKorvaneModule_OGL_Virtual*>(Module)) view->UpdateRenderState();
  UpdateInformation();
}

// Checks the selection, runs the cut and returns to the engine frame. Without a mesh tree or the
// tool it does nothing and the panel stays open.
void TDefaultModuleFrame_VolumeCut::CutClick() {
  TQGM_MeshTree* tree = Module != nullptr ? Module->GetActiveMeshTree() : nullptr;
  TSnapIn_VolumeCut* snapIn = GetSnapIn();
  if (tree == nullptr || snapIn == nullptr) return;
  // An only-selected cut with an empty selection has no parts to work on, so the user is asked
  // first. Any answer but Yes leaves the tool and the panel unchanged; Yes widens the cut to all
  // parts by clearing the tool's choice.
  if (snapIn->OnlySelected && tree->CountSelectedMeshes() == 0) {
    if (ShowMessageDialog(StringResources().GetString("MESSAGE_VOLUMECUT_NOSELECTEDPARTS"),
                          mtConfirmation, mbYes | mbNo) != mrYes)
      return;
    snapIn->OnlySelected = false;
  }
  // The third argument is the removal box negated: that box is fixed as checked, so false is
  // passed. The only-selected value comes from the tool, not from its box, because the question
  // above may just have changed it.
  if (snapIn->IsPlaneCutActive())
    snapIn->GetPlaneCutter().Execute(CheckBox_PlaneBoundary->isChecked(), snapIn->OnlySelected,
                                     !CheckBox_PlaneCut_RemoveOriginals->isChecked(),
                                     CheckBox_PlaneCut_TriangulateCuts->isChecked(),
                                     CheckBox_PlaneCut_Stitch->isChecked(),
                                     CheckBox_PlaneCut_CreateSubgroup->isChecked());
  // Also reached when no plane cut was active, so the button closes the panel in either case.
  // Module cannot be null here, as the tree came from it.
  Module->ShowEngineFrame();
}

// Leaves the panel without touching the plane or the options; moves already made are not taken
// back here.
void TDefaultModuleFrame_VolumeCut::CloseClick() {
  if (Module != nullptr) Module->ShowEngineFrame();
}

// Makes the tool follow the tab: the plane page selects the plane cutter, another page clears the
// cutter. The view's model lists are updated before the redraw, so that the redraw can show the
// change.
void TDefaultModuleFrame_VolumeCut::PageChanged() {
  if (Updating) return;
  TSnapIn_VolumeCut* snapIn = GetSnapIn();
  if (snapIn == nullptr) return;
  if (PageControl_CutType->currentWidget() == TabSheet_PlaneCut)
    snapIn->SelectPlaneCutter();
  else
    snapIn->ClearCutter();
  if (auto* view = dynamic_cast<TKorvaneModule_OGL_Virtual*>(Module)) view->UpdateEngineModelLists();
  ModuleEventHandler().CallSimple("dorender");
}

// Writes the user's click through to the tool, which CutClick consults later. The stored setting
// is not changed.
void TDefaultModuleFrame_VolumeCut::OnlySelectedClicked() {
  if (Updating) return;
  if (TSnapIn_VolumeCut* snapIn = GetSnapIn())
    snapIn->OnlySelected = CheckBox_PlaneCut_OnlySelected->isChecked();
}
