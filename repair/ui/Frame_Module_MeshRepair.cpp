// The mesh repair workbench's side frame.
#include "repair/ui/Frame_Module_MeshRepair.h"

#include "foundation/Config.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "meshformats/TranslatedInputQuery.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/Module_MeshRepair.h"
#include "repair/ui/RepairActions.h"
#include "shell/ModuleIconList.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }
QString Tr(const std::string& key) { return QString::fromStdString(StringResources().GetString(key)); }

// The translation with its "%d" replaced by the number.
QString TrNumber(const char* key, int32_t number) {
  // QString::replace changes every "%d" it finds and leaves a text without one as it is, so a
  // translation that lacks the placeholder is shown without the number instead of failing.
  QString text = Tr(key);
  return text.replace("%d", QString::number(number));
}

QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* edit = new QLineEdit("0", parent);
  edit->setReadOnly(true);
  return edit;
}

// The position is set before anything is connected to valueChanged, so building a slider runs no
// handler. Both sliders made here count in steps of 5 degrees, and their change handlers turn the
// position into an angle.
QSlider* TrackBar(int maximum, int position, QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(0, maximum);
  slider->setTickInterval(2);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setValue(position);
  return slider;
}

// A file inside the folder (no way out through "..").
bool IsInsideFolder(const std::string& file, const std::string& folder) {
  // Without a scripts folder nothing counts as inside, so the caller deletes nothing.
  if (folder.empty()) return false;
  std::error_code error;
  const auto f = std::filesystem::weakly_canonical(file, error);
  const auto d = std::filesystem::weakly_canonical(folder, error);
  // Both paths are resolved first, so links and dots are gone before they are compared. The
  // comparison goes by whole path elements: for the folder /s, the file /s/a.repair gives
  // "a.repair" and counts as inside, while /s2/a.repair gives "../s2/a.repair" and does not. Paths
  // with different roots have no relative path and give an empty one, which is refused as well.
  const auto rel = f.lexically_relative(d);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Builds the pages without captions, then connects the handlers, and lets Translate fill in the
// texts and both combo boxes. That order matters: the first script can be chosen only once the
// list is filled. The widgets belong to their Qt parents and are never deleted here.
TMeshRepairFrame::TMeshRepairFrame(QWidget* owner, TKorvaneModule_MeshRepair* module)
    : QWidget(owner), Module(module), Icons(std::make_unique<TModuleIconList>()) {
  auto* outer = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  // Every tab shows its whole caption: the frame asks for the room they need rather than
  // cutting the last one short behind scroll arrows.
  PageControl->setUsesScrollButtons(false);
  PageControl->setElideMode(Qt::ElideNone);
  outer->addWidget(PageControl, 1);

  // Status page.
  auto* status = new QWidget;
  auto* statusLayout = new QVBoxLayout(status);
  GroupBox_Stats = new QGroupBox(status);
  auto* stats = new QGridLayout(GroupBox_Stats);
  // The table of member addresses lets one loop create all six rows. Its order must match statKeys
  // in Translate, which labels the rows by the same index.
  QLineEdit** edits[6] = {&Edit_Edges, &Edit_Faces, &Edit_Shells,
                          &Edit_BadEdges, &Edit_BadFaces, &Edit_Holes};
  for (int i = 0; i < 6; ++i) {
    StatLabels[i] = new QLabel(GroupBox_Stats);
    *edits[i] = ReadOnlyEdit(GroupBox_Stats);
    stats->addWidget(StatLabels[i], i, 0);
    stats->addWidget(*edits[i], i, 1);
  }
  stats->setColumnStretch(1, 1);
  Button_Update = new QPushButton(GroupBox_Stats);
  CheckBox_AutoUpdate = new QCheckBox(GroupBox_Stats);
  stats->addWidget(Button_Update, 6, 0);
  stats->addWidget(CheckBox_AutoUpdate, 6, 1);
  statusLayout->addWidget(GroupBox_Stats);

  GroupBox_Visualization = new QGroupBox(status);
  auto* vis = new QGridLayout(GroupBox_Visualization);
  CheckBox_ShowBadEdges = new QCheckBox(GroupBox_Visualization);
  CheckBox_ShowTriangleMesh = new QCheckBox(GroupBox_Visualization);
  Label_ShowEdge = new QLabel(GroupBox_Visualization);
  // Positions 0 to 36 stand for 0 to 180 degrees in steps of 5, and the last one, 37, means that
  // sharp edges are off. The start position 9 is 45 degrees.
  TrackBar_EdgeAngle = TrackBar(37, 9, GroupBox_Visualization);
  Label_EdgeAngle = new QLabel(GroupBox_Visualization);
  CheckBox_ShowBadFaces = new QCheckBox(GroupBox_Visualization);
  CheckBox_HighlightErrors = new QCheckBox(GroupBox_Visualization);
  vis->addWidget(CheckBox_ShowBadEdges, 0, 0, 1, 3);
  vis->addWidget(CheckBox_ShowTriangleMesh, 1, 0, 1, 3);
  vis->addWidget(Label_ShowEdge, 2, 0, 1, 3);
  vis->addWidget(TrackBar_EdgeAngle, 3, 0, 1, 2);
  vis->addWidget(Label_EdgeAngle, 3, 2);
  vis->addWidget(CheckBox_ShowBadFaces, 4, 0, 1, 3);
  vis->addWidget(CheckBox_HighlightErrors, 5, 0, 1, 3);
  vis->setColumnStretch(1, 1);
  statusLayout->addWidget(GroupBox_Visualization);

  GroupBox_Selection = new QGroupBox(status);
  auto* sel = new QGridLayout(GroupBox_Selection);
  Label_SelectionTolerance = new QLabel(GroupBox_Selection);
  // Here 36 is simply 180 degrees, with no position for off; the start position 18 is 90 degrees.
  TrackBar_SelectionTolerance = TrackBar(36, 18, GroupBox_Selection);
  Label_SelectionToleranceAngle = new QLabel(GroupBox_Selection);
  sel->addWidget(Label_SelectionTolerance, 0, 0, 1, 2);
  sel->addWidget(TrackBar_SelectionTolerance, 1, 0);
  sel->addWidget(Label_SelectionToleranceAngle, 1, 1);
  sel->setColumnStretch(0, 1);
  statusLayout->addWidget(GroupBox_Selection);
  statusLayout->addStretch(1);
  // The pages scroll when the panel is lower than they are.
  const auto scrolled = [](QWidget* page) {
    // The area has no parent until addTab takes it over, and setWidget gives it the page.
    // Resizable makes the page follow the panel's width, so only what does not fit has to scroll.
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
  };
  // The captions stay empty until Translate sets them by tab index, so the order of the addTab
  // calls must match the indexes used there.
  PageControl->addTab(scrolled(status), "");

  // Actions page.
  auto* actions = new QWidget;
  auto* actionsLayout = new QVBoxLayout(actions);
  GroupBox_Holes = new QGroupBox(actions);
  auto* holes = new QVBoxLayout(GroupBox_Holes);
  Button_CloseTrivialHoles = new QPushButton(GroupBox_Holes);
  Button_CloseAllHoles = new QPushButton(GroupBox_Holes);
  Button_CloseSpecifiedHoles = new QPushButton(GroupBox_Holes);
  holes->addWidget(Button_CloseTrivialHoles);
  holes->addWidget(Button_CloseAllHoles);
  holes->addWidget(Button_CloseSpecifiedHoles);
  actionsLayout->addWidget(GroupBox_Holes);
  GroupBox_SelfIntersections = new QGroupBox(actions);
  auto* self = new QVBoxLayout(GroupBox_SelfIntersections);
  Button_DetectSelfIntersections = new QPushButton(GroupBox_SelfIntersections);
  self->addWidget(Button_DetectSelfIntersections);
  actionsLayout->addWidget(GroupBox_SelfIntersections);
  Button_Stitch = new QPushButton(actions);
  Button_FixFlippedTriangles = new QPushButton(actions);
  Button_RemoveDoubleFaces = new QPushButton(actions);
  Button_RemoveDegenerateFaces = new QPushButton(actions);
  for (QPushButton* b : {Button_Stitch, Button_FixFlippedTriangles, Button_RemoveDoubleFaces,
                         Button_RemoveDegenerateFaces})
    actionsLayout->addWidget(b);
  actionsLayout->addStretch(1);
  PageControl->addTab(scrolled(actions), "");

  // Auto-repair page.
  auto* scripts = new QWidget;
  auto* scriptsLayout = new QVBoxLayout(scripts);
  ComboBox_AutoRepairScript = new QComboBox(scripts);
  scriptsLayout->addWidget(ComboBox_AutoRepairScript);
  VDStringTree_AutorepairScript = new QTreeView(scripts);
  // The model, the delegate and ScriptEditor work on the same rows, and all of them draw on the
  // frame's one icon list.
  ScriptModel = new TRepairScriptTreeModel(ScriptEditor, Icons.get(), this);
  VDStringTree_AutorepairScript->setModel(ScriptModel);
  VDStringTree_AutorepairScript->setItemDelegate(
      new TRepairScriptDelegate(*ScriptModel, Icons.get(), this));
  VDStringTree_AutorepairScript->setSelectionBehavior(QAbstractItemView::SelectRows);
  VDStringTree_AutorepairScript->setDragDropMode(QAbstractItemView::InternalMove);
  VDStringTree_AutorepairScript->setDragEnabled(true);
  VDStringTree_AutorepairScript->setAcceptDrops(true);
  VDStringTree_AutorepairScript->setDropIndicatorShown(true);
  VDStringTree_AutorepairScript->setEditTriggers(QAbstractItemView::DoubleClicked |
                                                 QAbstractItemView::SelectedClicked |
                                                 QAbstractItemView::EditKeyPressed);
  // The action column takes the room the value column (value and the two row buttons) leaves.
  VDStringTree_AutorepairScript->header()->setStretchLastSection(false);
  VDStringTree_AutorepairScript->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  VDStringTree_AutorepairScript->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  VDStringTree_AutorepairScript->header()->setMinimumSectionSize(40);
  VDStringTree_AutorepairScript->header()->resizeSection(1, 64 + 36);
  VDStringTree_AutorepairScript->setMouseTracking(true);
  // Makes the tree emit customContextMenuRequested, which opens the script menu further down; with
  // the default policy that signal would not come.
  VDStringTree_AutorepairScript->setContextMenuPolicy(Qt::CustomContextMenu);
  scriptsLayout->addWidget(VDStringTree_AutorepairScript, 1);
  auto* addRow = new QHBoxLayout;
  ComboBox_RepairAction = new QComboBox(scripts);
  Button_AddRepairAction = new QPushButton(scripts);
  addRow->addWidget(ComboBox_RepairAction, 1);
  addRow->addWidget(Button_AddRepairAction);
  scriptsLayout->addLayout(addRow);
  auto* scriptButtons = new QVBoxLayout;
  Button_ClearAutoRepairScript = new QPushButton(scripts);
  Button_SaveAutoRepairScript = new QPushButton(scripts);
  Button_ExecuteAutoRepairScript = new QPushButton(scripts);
  scriptButtons->addWidget(Button_ClearAutoRepairScript);
  scriptButtons->addWidget(Button_SaveAutoRepairScript);
  scriptButtons->addWidget(Button_ExecuteAutoRepairScript);
  scriptsLayout->addLayout(scriptButtons);
  PopupMenu_RepairScriptActions = new QMenu(this);
  // This page is not wrapped in a scroll area, because the tree takes the spare height and scrolls
  // by itself.
  PageControl->addTab(scripts, "");

  // View page: shows the clip positions; takes no input.
  auto* view = new QWidget;
  auto* viewLayout = new QVBoxLayout(view);
  GroupBox_Part = new QGroupBox(view);
  auto* part = new QVBoxLayout(GroupBox_Part);
  CheckBox_ShowTextures = new QCheckBox(GroupBox_Part);
  CheckBox_TransparentPart = new QCheckBox(GroupBox_Part);
  part->addWidget(CheckBox_ShowTextures);
  part->addWidget(CheckBox_TransparentPart);
  viewLayout->addWidget(GroupBox_Part);
  GroupBox_Cuts = new QGroupBox(view);
  auto* cuts = new QGridLayout(GroupBox_Cuts);
  for (int axis = 0; axis < 3; ++axis) {
    CutLabels[axis] = new QLabel(GroupBox_Cuts);
    ScrollBar_Schnitte[axis] = new QScrollBar(Qt::Horizontal, GroupBox_Cuts);
    // The bar counts thousandths of the mesh's extent along its axis, whatever the size of the
    // part; RefreshClipControls converts the plane's position to this scale.
    ScrollBar_Schnitte[axis]->setRange(0, 1000);
    ScrollBar_Schnitte[axis]->setPageStep(100);
    Edit_Schnitte[axis] = new QLineEdit("0.0", GroupBox_Cuts);
    UnitLabels[axis] = new QLabel(GroupBox_Cuts);
    cuts->addWidget(CutLabels[axis], axis, 0);
    cuts->addWidget(ScrollBar_Schnitte[axis], axis, 1);
    cuts->addWidget(Edit_Schnitte[axis], axis, 2);
    cuts->addWidget(UnitLabels[axis], axis, 3);
  }
  CheckBox_TransparentCutSection = new QCheckBox(GroupBox_Cuts);
  Button_ResetCuts = new QPushButton(GroupBox_Cuts);
  cuts->addWidget(CheckBox_TransparentCutSection, 3, 0, 1, 4);
  cuts->addWidget(Button_ResetCuts, 4, 0, 1, 4);
  viewLayout->addWidget(GroupBox_Cuts);
  viewLayout->addStretch(1);
  PageControl->addTab(scrolled(view), "");

  Button_AutoRepair = new QPushButton(this);
  Button_ApplyRepair = new QPushButton(this);
  outer->addWidget(Button_AutoRepair);
  outer->addWidget(Button_ApplyRepair);

  // Handlers.
  const auto command = [this](QPushButton* button, std::function<void()> f) {
    // The wrapper drops the checked flag that clicked carries, so the commands need no parameter.
    // With the frame as context object, Qt cuts the connection when the frame goes.
    connect(button, &QPushButton::clicked, this, [f = std::move(f)] { f(); });
  };
  // Forced, so the button also counts shells, flipped faces and holes while automatic updating is
  // off.
  command(Button_Update, [this] { UpdateStatistics(true); });
  // Listens to clicked and not to toggled: setChecked from code, as in RefreshAutoUpdateCheckBox,
  // must not write the setting back. Switching on counts at once; switching off leaves the shown
  // numbers alone until the next refresh.
  connect(CheckBox_AutoUpdate, &QCheckBox::clicked, this, [this](bool checked) {
    ConfigHandler().SetBool("module_repair", "statsautoupdate", checked, false);
    if (checked) RefreshStatistics();
  });
  // One handler for the three display boxes: the member pointer names the setter of the current
  // repair, and the key names the setting that remembers the choice. Without a repair neither is
  // touched and nothing is redrawn.
  const auto display = [this](QCheckBox* box, const char* key,
                              void (TModuleOption_MeshRepair::*set)(bool)) {
    connect(box, &QCheckBox::clicked, this, [this, key, set](bool checked) {
      TModuleOption_MeshRepair* repair = Repair();
      if (Updating || repair == nullptr) return;
      (repair->*set)(checked);
      ConfigHandler().SetBool("module_repair", key, checked, false);
      Events().CallSimple("dorender");
    });
  };
  display(CheckBox_ShowBadEdges, "showboundaries", &TModuleOption_MeshRepair::SetShowBoundaries);
  display(CheckBox_ShowTriangleMesh, "showtrianglemesh",
          &TModuleOption_MeshRepair::SetShowTriangleMesh);
  display(CheckBox_ShowBadFaces, "showbadfaces", &TModuleOption_MeshRepair::SetShowBadFaces);
  connect(TrackBar_EdgeAngle, &QSlider::valueChanged, this, [this] { TrackBar_EdgeAngleChange(); });
  // Letting go of the handle raises the module's flag once more, after the last valueChanged, so
  // that it stands at the end of a drag even if it was cleared on the way.
  connect(TrackBar_EdgeAngle, &QSlider::sliderReleased, this,
          [this] { Module->PendingCreaseAngle = true; });
  connect(TrackBar_SelectionTolerance, &QSlider::valueChanged, this,
          [this] { TrackBar_SelectionToleranceChange(); });
  command(Button_CloseTrivialHoles, [this] { Module->CloseTrivialHoles(false); });
  command(Button_CloseAllHoles, [this] { Module->CloseAllHoles(false); });
  command(Button_Stitch, [this] { Module->Stitch(false); });
  command(Button_FixFlippedTriangles, [this] { Module->FixFlippedTriangles(false); });
  command(Button_RemoveDoubleFaces, [this] { Module->RemoveDoubleFaces(); });
  command(Button_RemoveDegenerateFaces, [this] { Module->RemoveDegeneratedFaces(); });
  command(Button_DetectSelfIntersections, [this] { Module->DetectSelfIntersections(); });
  command(Button_AutoRepair, [this] { Module->RunAutoRepair(); });
  command(Button_ApplyRepair, [this] { Module->ApplyRepair(); });
  // The activated signal comes only from the user's choice. Refilling the list or calling
  // setCurrentIndex therefore switches no script, and code that wants the switch has to call
  // ComboBox_AutoRepairScriptChange itself.
  connect(ComboBox_AutoRepairScript, qOverload<int>(&QComboBox::activated), this,
          [this] { ComboBox_AutoRepairScriptChange(); });
  command(Button_AddRepairAction, [this] { Button_AddRepairActionClick(); });
  command(Button_ClearAutoRepairScript, [this] { Button_ClearAutoRepairScriptClick(); });
  command(Button_SaveAutoRepairScript, [this] { Button_SaveAutoRepairScriptClick(); });
  command(Button_ExecuteAutoRepairScript, [this] { Button_ExecuteAutoRepairScriptClick(); });
  // The editor reports changed rows through this callback, and the model is rebuilt from them
  // before the tree is opened up again, so that the rows below the actions stay in view. It
  // captures the frame, which is why the destructor clears it.
  ScriptEditor.OnRowsChanged = [this] {
    ScriptModel->Rebuild();
    VDStringTree_AutorepairScript->expandAll();
  };
  // A click on an action row's buttons; other clicks select as usual.
  connect(VDStringTree_AutorepairScript, &QTreeView::clicked, this, [this](const QModelIndex& i) {
    // Only the second column of rows with internal id 0 holds these buttons; a click on any other
    // cell ends here.
    if (i.column() != 1 || i.internalId() != 0) return;
    TGUIRepairActionHandlerTreeObject* row = ScriptModel->RowOf(i);
    // The clicked signal tells the cell but not the point, so the mouse position is fetched and
    // mapped to the viewport. The row works out the button from x and the viewport's width, and
    // both must be measured in the same coordinates.
    const QPoint point = VDStringTree_AutorepairScript->viewport()->mapFromGlobal(QCursor::pos());
    if (row != nullptr)
      row->Click(point.x(), VDStringTree_AutorepairScript->viewport()->width(), Repair());
  });
  // For a scroll area Qt gives the point in viewport coordinates, so the viewport has to map it to
  // the screen. Mapping it from the tree itself would shift the menu by the height of the header.
  connect(VDStringTree_AutorepairScript, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& point) {
            PopupMenu_RepairScriptActions->popup(
                VDStringTree_AutorepairScript->viewport()->mapToGlobal(point));
          });
  // The key stays with the action as its data, because Translate reads it from there to set the
  // text anew in another language. An entry added without it would lose its text at the next
  // Translate.
  const auto menu = [this](const char* key, void (TMeshRepairFrame::*f)()) {
    QAction* action = PopupMenu_RepairScriptActions->addAction(Tr(key));
    action->setData(QString(key));
    connect(action, &QAction::triggered, this, [this, f] { (this->*f)(); });
  };
  menu("FRAME_MESHREPAIR_LOADREPAIRLIST", &TMeshRepairFrame::Menu_LoadRepairListClick);
  menu("FRAME_MESHREPAIR_EXPORTREPAIRLIST", &TMeshRepairFrame::Menu_SaveRepairListClick);
  menu("MESHREPAIR_DUPLICATEREPAIRSCRIPT_TITLE", &TMeshRepairFrame::Menu_DuplicateRepairListClick);
  menu("MESHREPAIR_RENAMEREPAIRSCRIPT_TITLE", &TMeshRepairFrame::Menu_RenameRepairListClick);

  Translate();
  // Translate has just filled the list and set it to its first entry, but silently; this call
  // selects that script in the handler and loads it into the editor.
  ComboBox_AutoRepairScriptChange();
  RememberedScriptIndex = 0;
  PageControl->setCurrentIndex(0);
  CheckBox_AutoUpdate->setChecked(ConfigHandler().GetBool("module_repair", "statsautoupdate"));
  CheckBox_HighlightErrors->hide();
  Button_CloseSpecifiedHoles->hide();
  // Makes the first RefreshStatistics count everything even when automatic updating is off, so the
  // frame does not start with stale numbers.
  PreviousAutoUpdate = true;
  // The sliders got their positions before the handlers were connected, so both are called once by
  // hand to write the angle labels.
  TrackBar_EdgeAngleChange();
  TrackBar_SelectionToleranceChange();
}

// The callback uses the frame and its model. The members are destroyed after this body, so
// clearing it here keeps a row change during that time from reaching a frame that is half gone.
TMeshRepairFrame::~TMeshRepairFrame() { ScriptEditor.OnRowsChanged = nullptr; }

// Gives nullptr while no repair is current. The methods that read or change the repair through it
// test for that first.
TModuleOption_MeshRepair* TMeshRepairFrame::Repair() const { return Module->GetCurrentOption(); }

// Can be run again whenever the language changes, since it sets each text from its key. The two
// combo boxes hold translated or script names as plain items, so they are refilled instead of
// relabelled.
void TMeshRepairFrame::Translate() {
  PageControl->setTabText(0, Tr("FRAME_MESHREPAIR_STATUS"));
  PageControl->setTabText(1, Tr("FRAME_MESHREPAIR_ACTIONS"));
  PageControl->setTabText(2, Tr("FRAME_MESHREPAIR_AUTOREPAIRTAB"));
  PageControl->setTabText(3, Tr("FRAME_MESHREPAIR_VIEW_VIEWTAB"));
  GroupBox_Stats->setTitle(Tr("FRAME_MESHREPAIR_STATISTICS"));
  const char* statKeys[6] = {"FRAME_MESHREPAIR_EDGES",        "FRAME_MESHREPAIR_FACES",
                             "FRAME_MESHREPAIR_SHELLS",       "FRAME_MESHREPAIR_INVALIDEDGES",
                             "FRAME_MESHREPAIR_INVALIDFACES", "FRAME_MESHREPAIR_HOLES"};
  for (int i = 0; i < 6; ++i) StatLabels[i]->setText(Tr(statKeys[i]) + ":");
  Button_Update->setText(Tr("GENERAL_UPDATE"));
  CheckBox_AutoUpdate->setText(Tr("FRAME_MESHREPAIR_AUTOUPDATE"));
  GroupBox_Visualization->setTitle(Tr("FRAME_MESHREPAIR_VISUALIZATION"));
  CheckBox_ShowBadEdges->setText(Tr("FRAME_MESHREPAIR_SHOWBADEDGES"));
  CheckBox_ShowTriangleMesh->setText(Tr("FRAME_MESHREPAIR_SHOWTRIANGLEMESH"));
  Label_ShowEdge->setText(Tr("FRAME_MESHREPAIR_SHOWEDGEFROM"));
  CheckBox_ShowBadFaces->setText(Tr("FRAME_MESHREPAIR_SHOWBADFACES"));
  CheckBox_HighlightErrors->setText(Tr("FRAME_MESHREPAIR_HIGHLIGHTERRORS"));
  GroupBox_Selection->setTitle(Tr("FRAME_MESHREPAIR_SELECTION"));
  Label_SelectionTolerance->setText(Tr("FRAME_MESHREPAIR_SELECTIONTOLERANCE") + ":");
  GroupBox_Holes->setTitle(Tr("MESHREPAIR_HOLES"));
  Button_CloseTrivialHoles->setText(Tr("FRAME_MESHREPAIR_CLOSETRIVIALHOLES"));
  Button_CloseAllHoles->setText(Tr("FRAME_MESHREPAIR_CLOSEALLHOLES"));
  Button_CloseSpecifiedHoles->setText(Tr("FRAME_MESHREPAIR_CLOSESPECIFIEDHOLES"));
  GroupBox_SelfIntersections->setTitle(Tr("MESHREPAIR_SELFINTERSECTIONS"));
  Button_DetectSelfIntersections->setText(Tr("MESHREPAIR_DETECTSELFINTERSECTIONS"));
  Button_Stitch->setText(Tr("FRAME_MESHREPAIR_STITCHTRIANGLES"));
  Button_FixFlippedTriangles->setText(Tr("FRAME_MESHREPAIR_FIXFLIPPEDTRIANGLES"));
  Button_RemoveDoubleFaces->setText(Tr("MESHREPAIR_REMOVEDOUBLEFACES"));
  Button_RemoveDegenerateFaces->setText(Tr("MESHREPAIR_REMOVEDEGENERATEFACES"));
  Button_AddRepairAction->setText(Tr("FRAME_MESHREPAIR_ADDREPAIRACTION"));
  Button_ClearAutoRepairScript->setText(Tr("FRAME_MESHREPAIR_CLEARREPAIRLIST"));
  Button_SaveAutoRepairScript->setText(Tr("FRAME_MESHREPAIR_SAVEREPAIRLIST"));
  Button_ExecuteAutoRepairScript->setText(Tr("FRAME_MESHREPAIR_EXECUTEREPAIRLIST"));
  GroupBox_Part->setTitle(Tr("FRAME_MESHREPAIR_VIEW_PARTGROUPBOX"));
  CheckBox_ShowTextures->setText(Tr("FRAME_MESHREPAIR_VIEW_SHOWTEXTURES"));
  CheckBox_TransparentPart->setText(Tr("FRAME_MESHREPAIR_VIEW_SHOWTRANSPARENTPART"));
  GroupBox_Cuts->setTitle(Tr("FRAME_MESHREPAIR_VIEW_CUTS"));
  const char* cutKeys[3] = {"FRAME_MESHREPAIR_VIEW_CUT_X", "FRAME_MESHREPAIR_VIEW_CUT_Y",
                            "FRAME_MESHREPAIR_VIEW_CUT_Z"};
  for (int axis = 0; axis < 3; ++axis) {
    CutLabels[axis]->setText(Tr(cutKeys[axis]));
    UnitLabels[axis]->setText(QString::fromStdString(GetLengthUnitName()));
  }
  CheckBox_TransparentCutSection->setText(Tr("FRAME_MESHREPAIR_VIEW_TRANSPARENTCUTS"));
  Button_ResetCuts->setText(Tr("FRAME_MESHREPAIR_VIEW_RESETCUTS"));
  Button_AutoRepair->setText(Tr("FRAME_MESHREPAIR_AUTOREPAIR"));
  Button_ApplyRepair->setText(Tr("FRAME_MESHREPAIR_APPLYREPAIR"));
  for (QAction* action : PopupMenu_RepairScriptActions->actions())
    action->setText(Tr(action->data().toString().toStdString()));
  FillActionList();
  // FillScriptList goes back to the first entry, so the choice is kept and set again. This moves
  // only the combo box; the script loaded in the editor stays as it is. An empty list gives -1,
  // and then there is nothing to restore.
  const int index = ComboBox_AutoRepairScript->currentIndex();
  FillScriptList();
  if (index != -1) ComboBox_AutoRepairScript->setCurrentIndex(index);
}

// Refills both lists, since scripts may have come or gone while the frame was hidden, and then
// restores the entry HideFrame noted. That entry is set without selecting its script again. An
// index past the end of a shortened list leaves no entry chosen.
void TMeshRepairFrame::ShowFrame() {
  RebuildScriptTree();
  FillActionList();
  FillScriptList();
  ComboBox_AutoRepairScript->setCurrentIndex(RememberedScriptIndex);
  RefreshClipControls();
}

// Noted here because the refill in ShowFrame falls back to the first entry.
void TMeshRepairFrame::HideFrame() { RememberedScriptIndex = ComboBox_AutoRepairScript->currentIndex(); }

void TMeshRepairFrame::FillActionList() {
  ComboBox_RepairAction->clear();
  TRepairActionRegistrator& registrator = RepairActionRegistrator();
  for (int32_t i = 0; i < registrator.GetClassCount(); ++i) {
    const TRepairActionClass* c = registrator.GetClass(i);
    // The class ID travels with the item, and Button_AddRepairActionClick creates the action from
    // it, so neither the translated name nor the place in the list matters.
    ComboBox_RepairAction->addItem(Tr(c->GetNameKey()), c->GetClassID());
  }
  ComboBox_RepairAction->setCurrentIndex(0);
}

// The place in the list is the script's index in the handler, and ComboBox_AutoRepairScriptChange
// passes it on as such. Sorting the entries or leaving some out would select the wrong script.
void TMeshRepairFrame::FillScriptList() {
  ComboBox_AutoRepairScript->clear();
  TRepairActionHandler& scripts = Module->GetRepairActionHandler();
  for (int32_t i = 0; i < scripts.GetScriptCount(); ++i)
    ComboBox_AutoRepairScript->addItem(QString::fromStdString(scripts.GetScript(i)->GetName()));
  ComboBox_AutoRepairScript->setCurrentIndex(0);
}

void TMeshRepairFrame::RebuildScriptTree() {
  ScriptModel->Rebuild();
  VDStringTree_AutorepairScript->expandAll();
}

// Carries the chosen entry through: the handler makes that script current, the editor loads it,
// and the tree is rebuilt from the editor's rows. With an empty list the index is -1 and
// everything stays as it was.
void TMeshRepairFrame::ComboBox_AutoRepairScriptChange() {
  const int index = ComboBox_AutoRepairScript->currentIndex();
  if (index < 0) return;
  TRepairActionHandler& scripts = Module->GetRepairActionHandler();
  scripts.SelectScript(index);
  TRepairActionList* script = scripts.GetCurrentScript();
  // A script without a file counts as built in. It can be run, exported and duplicated, but not
  // changed, cleared, saved or extended.
  const bool builtIn = script == nullptr || script->FileName.empty();
  ScriptEditor.SetReadOnly(builtIn);
  ScriptEditor.LoadScript(script);
  Button_ClearAutoRepairScript->setEnabled(!builtIn);
  Button_SaveAutoRepairScript->setEnabled(!builtIn);
  Button_AddRepairAction->setEnabled(!builtIn);
  // The rows LoadScript has just made need their icons before the tree shows them.
  ScriptEditor.AssignIcons(*Icons);
  RebuildScriptTree();
}

void TMeshRepairFrame::Button_AddRepairActionClick() {
  TRepairActionList* script = Module->GetRepairActionHandler().GetCurrentScript();
  if (script == nullptr || ComboBox_RepairAction->currentIndex() < 0) return;
  std::unique_ptr<TRepairAction> action =
      RepairActionRegistrator().CreateAction(ComboBox_RepairAction->currentData().toInt());
  // No action comes back when the registrator cannot create one for this ID; then neither the
  // script nor the tree gets a row.
  if (!action) return;
  // The script takes ownership of the action, while the tree row works on the same object through
  // a plain pointer. The pointer has to be taken before the move, which leaves the unique_ptr
  // empty.
  TRepairAction* added = action.get();
  script->InsertAction(std::move(action), -1);
  auto row = std::make_unique<TGUIRepairActionHandlerRepairAction>(added);
  row->AssignIcons(*Icons);
  ScriptEditor.AddActionRow(std::move(row));
}

// The rows go first, because they point at actions the script owns and is about to free. The file
// keeps its old content until the script is saved.
void TMeshRepairFrame::Button_ClearAutoRepairScriptClick() {
  ScriptEditor.Clear();
  if (TRepairActionList* script = Module->GetRepairActionHandler().GetCurrentScript())
    script->Clear();
}

// Saving a script without actions means removing it: its file is deleted, it leaves the handler,
// and the first remaining script is loaded. Otherwise the script is written back to its own file.
// Built-in scripts have no file and are left alone.
void TMeshRepairFrame::Button_SaveAutoRepairScriptClick() {
  TRepairActionHandler& scripts = Module->GetRepairActionHandler();
  TRepairActionList* script = scripts.GetCurrentScript();
  if (script == nullptr || script->FileName.empty()) return;
  if (script->GetActionCount() == 0) {
    // Only a file of the scripts folder is ever deleted.
    std::error_code error;
    // This form of remove reports through the error code instead of throwing, so a file that
    // cannot be deleted does not keep the script in the list.
    if (IsInsideFolder(script->FileName, RepairScriptsFolder()))
      std::filesystem::remove(script->FileName, error);
    // The editor lets go of its rows before the handler frees the script whose actions they point
    // at.
    ScriptEditor.Clear();
    scripts.DeleteCurrentScript();
    FillScriptList();
    ComboBox_AutoRepairScriptChange();
    return;
  }
  script->SaveToFile(script->FileName, false);
}

void TMeshRepairFrame::Button_ExecuteAutoRepairScriptClick() {
  TRepairActionList* script = Module->GetRepairActionHandler().GetCurrentScript();
  TModuleOption_MeshRepair* repair = Repair();
  if (script != nullptr && repair != nullptr) {
    // Passes the progress of the running actions on to the module's status display.
    TProgressHandler progress([this](int32_t code, const std::string& text) {
      Module->SetStatus(code, text);
    });
    try {
      // The progress is finished and reset on both ways out, so a failing action does not leave it
      // standing. The exception then goes on to the caller, and the two events below are not sent.
      script->Execute(&progress, *repair);
    } catch (...) {
      progress.Finish();
      progress.Reset();
      throw;
    }
    progress.Finish();
    progress.Reset();
  }
  // Sent even when there was no script or no repair to run it on; the listeners then just show the
  // unchanged state again.
  Events().CallSimple("meshrepair_updatecurrentmeshrepairstats");
  Events().CallSimple("dorender");
}

void TMeshRepairFrame::RemoveActionRow(int32_t id) {
  if (TGUIRepairActionHandlerRepairAction* row = ScriptEditor.FindActionRow(id))
    ScriptEditor.DeleteActionRow(row);
}

// A script that was just adopted stands at the end of the list. Setting the index raises no
// activated signal, so the change handler is called to load it.
void TMeshRepairFrame::ChooseLastScript() {
  FillScriptList();
  ComboBox_AutoRepairScript->setCurrentIndex(ComboBox_AutoRepairScript->count() - 1);
  ComboBox_AutoRepairScriptChange();
}

void TMeshRepairFrame::LoadScriptFile(const std::string& fileName) {
  // Read into a script of its own: the handler gets it only when the file was read whole.
  auto script = std::make_unique<TRepairActionList>();
  script->LoadFromFile(fileName);
  // The script is written to the scripts folder under a free name before the handler takes it
  // over. If reading or writing throws, the unique_ptr frees the script and the list is as before.
  script->SaveToFile(FreeRepairScriptFileName(RepairScriptsFolder()), false);
  TRepairActionHandler& scripts = Module->GetRepairActionHandler();
  scripts.AdoptScript(std::move(script));
  scripts.SelectScript(scripts.GetScriptCount() - 1);
  ChooseLastScript();
}

void TMeshRepairFrame::Menu_LoadRepairListClick() {
  const std::string filter = StringResources().GetString("FILEFILTER_REPAIR") + " (*.repair)";
  // A query function, when set, stands in for the dialog, so the command can run without a user.
  // Either way an empty name means cancelled.
  const std::string file =
      OpenFileQuery ? OpenFileQuery()
                    : QFileDialog::getOpenFileName(this, {}, {}, QString::fromStdString(filter))
                          .toStdString();
  if (!file.empty()) LoadScriptFile(file);
}

// Needs no file of its own, so a built-in script can be exported as well.
void TMeshRepairFrame::Menu_SaveRepairListClick() {
  TRepairActionList* script = Module->GetRepairActionHandler().GetCurrentScript();
  if (script == nullptr) return;
  const std::string suggested = script->GetName() + ".repair";
  const std::string filter = StringResources().GetString("FILEFILTER_REPAIR") + " (*.repair)";
  std::string file = SaveFileQuery ? SaveFileQuery(suggested)
                                   : QFileDialog::getSaveFileName(
                                         this, {}, QString::fromStdString(suggested),
                                         QString::fromStdString(filter))
                                         .toStdString();
  if (file.empty()) return;
  // "parts" becomes "parts.repair", while a name typed with an extension, such as "parts.txt", is
  // kept.
  if (std::filesystem::path(file).extension().empty()) file += ".repair";
  script->SaveToFile(file, true);
}

void TMeshRepairFrame::Menu_DuplicateRepairListClick() {
  TRepairActionHandler& scripts = Module->GetRepairActionHandler();
  TRepairActionList* source = scripts.GetCurrentScript();
  if (source == nullptr) return;
  std::string name;
  // Asked before anything is written, so cancelling or entering an empty name leaves no file
  // behind.
  if (!TranslatedInputQueryDefault(
          StringResources().GetString("MESHREPAIR_DUPLICATEREPAIRSCRIPT_TITLE"),
          StringResources().GetString("MESHREPAIR_DUPLICATEREPAIRSCRIPT_PROMPT") + ":", "",
          name) ||
      name.empty())
    return;
  // The copy is made by way of the file: the source is written under a free name and read back
  // into a new script, so the two share no actions. The second save is needed because the new name
  // is set after the first.
  const std::string file = FreeRepairScriptFileName(RepairScriptsFolder());
  source->SaveToFile(file, true);
  auto copy = std::make_unique<TRepairActionList>();
  copy->LoadFromFile(file);
  copy->Name = name;
  copy->SaveToFile(file, false);
  scripts.AdoptScript(std::move(copy));
  ChooseLastScript();
}

void TMeshRepairFrame::Menu_RenameRepairListClick() {
  TRepairActionList* script = Module->GetRepairActionHandler().GetCurrentScript();
  // Only a script with a file can be renamed, as the name is kept by saving it. The file itself
  // keeps its file name.
  if (script == nullptr || script->FileName.empty()) return;
  std::string name;
  if (!TranslatedInputQueryDefault(
          StringResources().GetString("MESHREPAIR_RENAMEREPAIRSCRIPT_TITLE"),
          StringResources().GetString("MESHREPAIR_RENAMEREPAIRSCRIPT_PROMPT") + ":", "", name) ||
      name.empty())
    return;
  script->Name = name;
  script->SaveToFile(script->FileName, false);
  ChooseLastScript();
}

// ---- the current repair ---------------------------------------------------------------------

void TMeshRepairFrame::ShowRepair() {
  VDStringTree_AutorepairScript->closePersistentEditor(VDStringTree_AutorepairScript->currentIndex());
  // While this is set, the slider handlers only write their labels. Without it, moving a slider
  // here would send its rounded angle back to the repair: 0.8 radians is 45.8 degrees, which shows
  // as position 9 and would come back as 45.
  Updating = true;
  TModuleOption_MeshRepair* repair = Repair();
  // With no repair the tabs are hidden as a whole. The flag has to be cleared on this way out too,
  // or the sliders would stay without effect afterwards.
  if (repair == nullptr) {
    PageControl->hide();
    Updating = false;
    return;
  }
  CheckBox_ShowBadEdges->setChecked(repair->ShowBoundaries);
  CheckBox_ShowTriangleMesh->setChecked(repair->ShowTriangleMesh);
  CheckBox_ShowBadFaces->setChecked(repair->ShowBadFaces);
  const long double degreesPerStep = 5;
  // Radians become degrees and then the nearest step of 5; switched-off sharp edges show as the
  // last position, whatever angle is stored.
  TrackBar_EdgeAngle->setValue(
      repair->RenderSharpEdges
          ? static_cast<int>(std::nearbyint(repair->CreaseAngle / std::numbers::pi_v<long double> *
                                            180 / degreesPerStep))
          : TrackBar_EdgeAngle->maximum());
  TrackBar_SelectionTolerance->setValue(static_cast<int>(std::nearbyint(
      repair->SurfaceAngle / std::numbers::pi_v<long double> * 180 / degreesPerStep)));
  // setValue raises valueChanged only when the position really changes, so the labels are written
  // by hand for the case that it does not.
  TrackBar_EdgeAngleChange();
  TrackBar_SelectionToleranceChange();
  RefreshStatistics();
  RefreshClipControls();
  PageControl->show();
  Updating = false;
}

// Red marks the three numbers that UpdateStatistics may leave uncounted; the others are fresh at
// each update. The normal colour comes from the application's palette, so it suits a dark theme as
// well.
void TMeshRepairFrame::SetStaleColor(bool stale) {
  for (QLineEdit* edit : {Edit_Shells, Edit_BadFaces, Edit_Holes}) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text,
                     stale ? QColor(Qt::red) : QApplication::palette().color(QPalette::Text));
    edit->setPalette(palette);
  }
}

// Border edges, faces and edges are read on each call. Shells, flipped faces and holes are counted
// only when forced or with automatic updating on; otherwise the old numbers stay and turn red.
void TMeshRepairFrame::UpdateStatistics(bool force) {
  TModuleOption_MeshRepair* repair = Repair();
  if (repair == nullptr) return;
  Edit_BadEdges->setText(QString::number(repair->GetBorderEdgeCount()));
  Edit_Faces->setText(QString::number(repair->GetLiveFaceCount()));
  Edit_Edges->setText(QString::number(repair->GetLiveEdgeCount()));
  if (CheckBox_AutoUpdate->isChecked() || force) {
    Edit_Shells->setText(QString::number(repair->GetShellCount()));
    Edit_BadFaces->setText(QString::number(repair->GetFlippedFaceCount()));
    Edit_Holes->setText(QString::number(repair->GetHoleCount()));
    SetStaleColor(false);
  } else {
    SetStaleColor(true);
  }
}

// Forces by the state the check box had at the previous refresh. After automatic updating is
// switched off, the next refresh therefore still counts everything once, and the one after it
// turns the numbers red.
void TMeshRepairFrame::RefreshStatistics() {
  UpdateStatistics(PreviousAutoUpdate);
  PreviousAutoUpdate = CheckBox_AutoUpdate->isChecked();
}

// For a setting changed elsewhere. The box's handler listens to clicked, so nothing is written
// back.
void TMeshRepairFrame::RefreshAutoUpdateCheckBox() {
  CheckBox_AutoUpdate->setChecked(ConfigHandler().GetBool("module_repair", "statsautoupdate"));
}

void TMeshRepairFrame::RefreshShowTriangles() {
  if (TModuleOption_MeshRepair* repair = Repair())
    CheckBox_ShowTriangleMesh->setChecked(repair->ShowTriangleMesh);
}

// Locks both groups of the view page, which only displays; RefreshClipControls can still set the
// values.
void TMeshRepairFrame::UpdateView() {
  GroupBox_Cuts->setEnabled(false);
  GroupBox_Part->setEnabled(false);
}

// Turns the position into an angle within 0.1 to 179.9 degrees: 9 gives 45, 0 gives 0.1, and 36
// would be 180 but gives 179.9. At 37 sharp edges are switched off and the angle is held at 179.9.
void TMeshRepairFrame::TrackBar_EdgeAngleChange() {
  const int position = TrackBar_EdgeAngle->value();
  float angle = static_cast<float>(position) * 5.0f;
  if (angle < 0.1f) angle = 0.1f;
  if (angle > 179.9f) angle = 179.9f;
  const bool on = position < TrackBar_EdgeAngle->maximum();
  TModuleOption_MeshRepair* repair = Repair();
  if (repair != nullptr && !Updating) {
    repair->SetRenderSharpEdges(on);
    // The angle is handed over in radians, 45 degrees as about 0.785, and first only as pending.
    // The view is redrawn only if the repair reports that it took the angle over; the module's
    // flag is raised in both cases.
    repair->PendingCreaseAngle =
        static_cast<long double>(angle) / 180 * std::numbers::pi_v<long double>;
    if (repair->ApplyPendingCreaseAngle()) Events().CallSimple("dorender");
    Module->PendingCreaseAngle = true;
  }
  // Shows the plain multiple of 5, so the ends read 0 and 180 although 0.1 and 179.9 are used.
  Label_EdgeAngle->setText(on ? TrNumber("FRAME_MESHREPAIR_EDGEANGLE", position * 5)
                              : Tr("GENERAL_OFF"));
}

// Here only the lower end is limited, so 36 really gives 180 degrees. The angle is just stored in
// the repair, 18 as about 1.571 radians, and no redraw is asked for.
void TMeshRepairFrame::TrackBar_SelectionToleranceChange() {
  const int position = TrackBar_SelectionTolerance->value();
  float angle = static_cast<float>(position) * 5.0f;
  if (angle < 0.1f) angle = 0.1f;
  TModuleOption_MeshRepair* repair = Repair();
  if (repair != nullptr && !Updating)
    repair->SurfaceAngle = static_cast<long double>(angle) / 180 * std::numbers::pi_v<long double>;
  Label_SelectionToleranceAngle->setText(TrNumber("FRAME_MESHREPAIR_TOLERANCEANGLE", position * 5));
}

// Goes one way only, from the repair's clip planes to the controls. Without a repair they keep
// what they show.
void TMeshRepairFrame::RefreshClipControls() {
  TModuleOption_MeshRepair* repair = Repair();
  if (repair == nullptr) return;
  const TOGLclipPlanes& planes = repair->GetClipPlanes();
  const TOutboxRecord box = repair->GetMeshBox();
  const float minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const float maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  for (int axis = 0; axis < 3; ++axis) {
    // The planes for x, y and z are entries 1 to 3, and the fourth coefficient is taken as the
    // position along the axis.
    const double position = planes[static_cast<size_t>(axis + 1)].Equation[3];
    const double extent = maximum[axis] - minimum[axis];
    // Signals are held back until the end of each round, so that setting the values is not taken
    // for input.
    const QSignalBlocker blockScroll(ScrollBar_Schnitte[axis]);
    const QSignalBlocker blockEdit(Edit_Schnitte[axis]);
    // With a box from 10 to 60 and the plane at 35 this gives 25 * 1000 / 50 = 500, the middle. A
    // plane outside the box is held at the end of the bar by its range. A mesh flat along the axis
    // would mean dividing by zero or nearly so, and shows 0.
    ScrollBar_Schnitte[axis]->setValue(
        extent > 0.0001 ? static_cast<int>(std::nearbyint((position - minimum[axis]) * 1000 / extent))
                        : 0);
    // The text shows the position in the chosen length unit: with a factor of 10, 35 reads as
    // "3.50".
    Edit_Schnitte[axis]->setText(
        QString::number(position / static_cast<double>(LengthUnitFactor.load()), 'f', 2));
  }
  Events().CallSimple("forcerender");
}
