// The inspection workbench on a part of a scene tree held by a stand-in parts workspace: new
// plans and their undo, the plan's tree rows (views, numbering, verdicts, locked results), the
// side frame's pages (units, parsing, navigation, locking, choices) and the module's mouse and
// key thresholds. No GL: nothing is drawn in 3D.
#include "measure/ui/Frame_Pruefung.h"
#include "measure/ui/KorvaneModule_Pruefung.h"
#include "measure/ui/KorvaneTreeHandler_Option_Pruefung.h"
#include "measure/ui/ModuleFactory_Pruefung.h"
#include "measure/ui/WorkbenchModules.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/ModalResults.h"
#include "foundation/NumberRange.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/XmlNode.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/MessungSettings.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleMenuTree.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "tests/measure/ui/WorkbenchHost.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QAction>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using measureuitest::TWorkbenchHost;

// Joins the lines the node writes into one string, each closed by a line feed. The round-trip test
// compares two such strings, so a difference in order, spacing or value anywhere in the saved tree
// shows up as inequality.
std::string XmlText(const TXMLNode& node) {
  std::vector<std::string> lines;
  node.WriteXML(lines, 0, true, true);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The fixture builds the workbench as a chain of raw pointers: the module gets the host, the frame
// gets the module, and the module also points at the popup list. Whatever is pointed at has to
// outlive its user, which fixes the order in TearDown. Events, length unit, configuration and
// message handler are reached through free functions and outlast a test object, so SetUp sets them
// and TearDown puts them back.
class PruefungWorkbench : public ::testing::Test {
protected:
  // Defaults are registered before the configuration is reset to them, and the option classes and
  // the row class before the host exists, so that the first measurement or plan a test adds
  // already finds its class and its tree row.
  void SetUp() override {
    measureuitest::EnsureApplication();
    measureuitest::EnglishTexts();
    ConfigHandler().RegisterAllDefaults();
    RegisterMessungDefaults(ConfigHandler());
    RegisterShortcutDefaults(ConfigHandler());
    ConfigHandler().ResetToDefaults();
    RegisterMessungOptionClass();
    RegisterPruefungOptionClass();
    RegisterOptionRow_Pruefung();
    // Unit 1 is millimetres, which texts such as "8.00 mm" in the tests rely on. Several tests
    // switch to unit 2, inches, and TearDown switches back so that the next test doesn't inherit
    // it.
    SetLengthUnit(1);
    Host = std::make_unique<TWorkbenchHost>();
    Module = std::make_unique<TKorvaneModule_Pruefung>(Host.get());
    Frame = std::make_unique<TKorvanePruefungFrame>(nullptr, Module.get());
    // The workbench's real handlers go in under the group "pruefung", while the fixture's own ones
    // below use "test". Tree rows reach the module and the frame by event name, so without this
    // call a focused or double-clicked row would change nothing.
    RegisterPruefungEvents(Module.get(), Frame.get(), "pruefung");
    Popups = std::make_unique<TModulePopupMenuTreeList>(nullptr);
    Module->PopupMenuTreeList = Popups.get();
    Module->BuildPopupMenus();
    Module->GetViewPort()->SetSize(800, 600);
    TModuleEventHandler& events = ModuleEventHandler();
    // Answers with the point unchanged and counts the request. The mouse test reads Popped as the
    // number of popup menus the right button opened, without a menu ever appearing on a screen.
    events.RegisterEvent(std::make_unique<TModulePointValueEvent>(
                             "mapclienttoscreen",
                             [this](TIntPoint2D point, TIntPoint2D& result) {
                               ++Popped;
                               result = point;
                             }),
                         "test");
    // Stores the control that the workbench asks to focus instead of focusing it, so a test can
    // compare the pointer with an edit of the frame.
    events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(
                             "setactivecontrol", [this](TObject* sender) { Focused = sender; }),
                         "test");
    // Takes the place of real message boxes, which would wait for a click. Each text is appended
    // to Dialogs, and Answer goes back as the button pressed, mrOk unless a test sets another.
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Dialogs.push_back(text);
      return Answer;
    });
  }
  // The dialog handler and the events capture the fixture, the module or the frame, so they are
  // removed while those still exist. The objects then go from user to used: frame, module, popup
  // list, host.
  void TearDown() override {
    SetMessageDialogHandler({});
    SetLengthUnit(1);
    // The rows go with the host and tell nobody any more.
    ModuleEventHandler().Clear();
    Frame.reset();
    Module.reset();
    Popups.reset();
    Host.reset();
    ConfigHandler().ResetToDefaults();
  }

  // Adds a measurement to the current part with one distance marking per length. Its name uses the
  // option count read after the insertion, so on an empty part the first is "Measurement 1". The
  // host's option handler owns the result, and the reference ends when the option is deleted.
  TModuleOption_Messung& AddMessung(std::vector<float> lengths) {
    TModuleOptionMeshContainer parts;
    Host->AddCurrentPartToContainer(parts);
    auto& messung = dynamic_cast<TModuleOption_Messung&>(
        *Host->Opts().GetOrAddOption(TModuleOption_Messung::Class(), &parts));
    messung.Name = "Measurement " + std::to_string(Host->Opts().GetOptionCount());
    for (float length : lengths) AddDistance(messung, length);
    return messung;
  }
  // Both anchors lie on the same part, at (0, 0, 10) and (length, 0, 10), so the distance between
  // them is exactly the length passed in: 25.4 gives a marking that measures 25.4 mm.
  TMeshMarking& AddDistance(TModuleOption_Messung& messung, float length) {
    const TUUID part = Host->Part->GetUUID();
    TMeshMarking& marking = messung.GetMarkings().AddMarking(
        std::make_unique<TMeshMarking_Distance_PointPoint>(
            std::make_unique<TMeshMarking_MeshObjectAnchor>(part, TVector3f{0, 0, 1},
                                                            TVector3f{0, 0, 10}),
            std::make_unique<TMeshMarking_MeshObjectAnchor>(part, TVector3f{0, 0, 1},
                                                            TVector3f{length, 0, 10})));
    // The markings are calculated before the new one's specification is reset, so that the reset
    // finds a measured distance and not an uncalculated marking. The markings handler keeps
    // ownership of the marking returned.
    messung.GetMarkings().RecalculateAll();
    marking.ResetSpecification();
    return marking;
  }
  // A new plan made current, as its row does it.
  TModuleOption_Pruefung& NewPlan() {
    // CreatePlan returns nothing, so the new plan is found as the one with the highest id among
    // the part's plans. This rests on ids that grow with each creation; the position in the option
    // list isn't used.
    Module->CreatePlan();
    TModuleOption_Pruefung* newest = nullptr;
    for (int32_t i = 0; i < Host->Opts().GetOptionCount(); ++i)
      if (auto* plan = dynamic_cast<TModuleOption_Pruefung*>(Host->Opts().GetOption(i)))
        if (newest == nullptr || plan->GetId() > newest->GetId()) newest = plan;
    // Makes the plan current through the host, as selecting its row would. Module calls such as
    // AddKennwert, CreateResult and DeleteCurrentOption work on the current option and would
    // otherwise hit an earlier one or none.
    Host->SetCurrentPartOption(newest->GetId());
    return *newest;
  }
  // The row is looked up under the current part with the plan's id as key. The result is
  // dereferenced unchecked, so the plan must still exist and belong to the current part.
  TKorvaneTreeOptionEntry_Pruefung& PlanRow(TModuleOption_Pruefung& plan) {
    return dynamic_cast<TKorvaneTreeOptionEntry_Pruefung&>(
        *Host->FindCurrentPartTreeChild(static_cast<uintptr_t>(plan.GetId())));
  }
  // The rows below the entry in the tree's order.
  std::vector<TKorvaneTreeEntry*> Children(TKorvaneTreeEntry* entry) {
    // Goes through the tree model's rows and not through the entries' own child lists, so the
    // result has the order a user sees, with any sorting already applied.
    std::vector<TKorvaneTreeEntry*> rows;
    TKorvaneTreeModel* model = Host->Rows.GetTree();
    const QModelIndex parent = model->IndexOf(entry->GetNode());
    for (int i = 0; i < model->rowCount(parent); ++i)
      rows.push_back(model->NodeOf(model->index(i, 0, parent))->GetEntry());
    return rows;
  }
  // Result rows are direct children of the plan's row and carry the result's id as key, which sets
  // them apart from the definition row, found by its type with key 0.
  TKorvaneTreeEntry_Pruefergebnis* ResultRow(TModuleOption_Pruefung& plan, int32_t id) {
    return PlanRow(plan).FindChild<TKorvaneTreeEntry_Pruefergebnis>(static_cast<uintptr_t>(id));
  }
  // "number caption: value" of each row of the result, in the tree's order.
  std::vector<std::string> ResultTexts(TModuleOption_Pruefung& plan, int32_t id) {
    // Each text is the row's number, a blank and its value, for instance "3 8.00 mm" or "4 n/a".
    // Rows of test points and of characteristic values share the base class used in the cast, so
    // one loop reads both.
    std::vector<std::string> texts;
    for (TKorvaneTreeEntry* entry : Children(ResultRow(plan, id))) {
      auto* row = dynamic_cast<TKorvaneTreePropertyEntry_Pruefergebnis*>(entry);
      texts.push_back(std::to_string(row->Number) + " " + row->ValueText);
    }
    return texts;
  }
  // Sends one key press per character, with key code 0 and just the text set, so the characters
  // pass the field's key filter. QLineEdit::setText would put the whole string in at once and skip
  // that filter.
  void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      if (!QApplication::sendEvent(widget, &press)) continue;
    }
  }
  // Makes the test point of the marking current in the result, as its row does.
  void TestPoint(TModuleOption_Pruefung&, int32_t resultId, const TPruefpunkt& point) {
    // The result is selected first and the test point second, and the page is shown last, when
    // both are current: what it displays and records belongs to that pair.
    Module->SelectCurrentErgebnis(resultId);
    Module->SelectPruefpunkt(point.id);
    Frame->ShowPruefenTab();
  }

  // Declared in order of dependence; TearDown resets them explicitly because the events have to be
  // cleared before the frame and the module go.
  std::unique_ptr<TWorkbenchHost> Host;
  std::unique_ptr<TKorvaneModule_Pruefung> Module;
  std::unique_ptr<TKorvanePruefungFrame> Frame;
  std::unique_ptr<TModulePopupMenuTreeList> Popups;
  // Requests to map a point to the screen since the last reset; the mouse test sets it to 0 before
  // each click.
  int Popped = 0;
  TObject* Focused = nullptr;
  std::vector<std::string> Dialogs;
  // The button that message dialogs report. Set to mrCancel, it makes a test decline a
  // confirmation.
  int32_t Answer = mrOk;
};

// Numbers run on across measurements: two markings in the first and one in the second give test
// points 1, 2 and 3, all selected, with the first measurement's points leading.
TEST_F(PruefungWorkbench, NewPlansAreNumberedAndHoldEveryMarkingSelected) {
  TModuleOption_Messung& first = AddMessung({4, 6});
  AddMessung({8});
  TModuleOption_Pruefung& plan = NewPlan();
  EXPECT_EQ("Test 1", plan.description);
  ASSERT_EQ(3, plan.GetPruefpunktCount());
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < plan.GetPruefpunktCount(); ++i) {
    EXPECT_TRUE(plan.GetPruefpunkt(i).selected);
    numbers.push_back(plan.GetPruefpunkt(i).number);
  }
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), numbers);
  EXPECT_TRUE(plan.GetPruefpunkt(0).messunguuid.IsEqual(first.UUID));
  // The plan's row is selected and open.
  EXPECT_TRUE(PlanRow(plan).IsSelected());

  TModuleOption_Pruefung& second = NewPlan();
  EXPECT_EQ("Test 2", second.description);
  // NewPlan left "Test 2" current, so the first plan has to be made current again before the
  // delete. One plan then remains, yet the next is called "Test 3": the number isn't the plan
  // count plus one, which would give a second "Test 2".
  Host->SetCurrentPartOption(plan.GetId());
  Module->DeleteCurrentOption();
  EXPECT_EQ("Test 3", NewPlan().description);
}

// Follows a plan's state out to the markings in the scene and to the selection in the tree. With a
// measurement and a result current, a marking is visible if it has a selected test point, and it
// shows that result's value in place of its own.
TEST_F(PruefungWorkbench, MarkingsFollowThePlanAndSelectionsReachTheRows) {
  TModuleOption_Messung& messung = AddMessung({4, 6});
  TModuleOption_Pruefung& plan = NewPlan();
  EXPECT_TRUE(PlanRow(plan).GetNode()->Expanded);
  // A marking made after the plan has no test point until the points are updated.
  TMeshMarking& later = AddDistance(messung, 8);
  plan.GetPruefpunkt(1).selected = false;
  TPruefErgebnis& result = plan.AddErgebnis();
  // The marking itself measures 4. Recording 4.5 for its test point lets the checks below tell the
  // recorded value from the calculated one.
  result.SetPruefpunktValue(plan.GetPruefpunkt(0).id, 4.5f);
  Module->SelectCurrentErgebnis(result.id);
  const TUUIDObject uuid(messung.UUID);
  // The method takes a non-const sender pointer as events pass it, hence the cast. The object has
  // to live for the length of the call at least, which the local one does.
  Module->SetCurrentMessung(const_cast<TUUIDObject*>(&uuid));
  TMeshMarkingHandler& markings = messung.GetMarkings();
  EXPECT_TRUE(markings.GetMarking(0).Visible);
  EXPECT_TRUE(markings.GetMarking(0).HasActualValue);
  EXPECT_FLOAT_EQ(4.5f, markings.GetMarking(0).ActualValue);
  EXPECT_TRUE(markings.GetMarking(0).ShowTolerance);
  EXPECT_FALSE(markings.GetMarking(1).Visible);  // not selected
  EXPECT_FALSE(later.Visible);                   // no test point
  // Updating adds a test point for the marking made later, which brings the count from 2 to 3.
  // Unlike the points of a new plan it starts unselected, so an existing plan doesn't widen by
  // itself.
  Module->UpdatePruefpunkte();
  EXPECT_EQ(3, plan.GetPruefpunktCount());
  EXPECT_FALSE(plan.GetPruefpunkt(2).selected);

  // Selecting a value without a current result selects its row under the definition.
  Module->AddKennwert();
  const int32_t valueId = Module->CurrentKennwert;
  // Id 0 stands for none. Both the result and the value are cleared first, so that selecting the
  // value again is a real change and has to find its row under the definition instead of under a
  // result.
  Module->SelectCurrentErgebnis(0);
  Module->SelectKennwert(0);
  Module->SelectKennwert(valueId);
  auto* definition = PlanRow(plan).FindChild<TKorvaneTreeEntry_Pruefdefinition>(0);
  auto* values = definition->FindChild<TKorvaneTreeEntry_Kennwerte>(0);
  EXPECT_TRUE(values->FindChild<TKorvaneTreePropertyEntry_Kennwert>(valueId)->IsSelected());
  Module->SelectPruefpunkt(plan.GetPruefpunkt(0).id);
  // The keys differ by level: a view row is found by the measurement's option id, and the row of a
  // test point below it by the marking's id, not by the id of the test point.
  auto* view = definition->FindChild<TKorvaneTreeEntry_PruefAnsicht>(
      static_cast<uintptr_t>(messung.GetId()));
  EXPECT_TRUE(view->FindChild<TKorvaneTreePropertyEntry_Pruefpunkt>(
                      static_cast<uintptr_t>(markings.GetMarking(0).Id))
                  ->IsSelected());
}

TEST_F(PruefungWorkbench, UndoRemovesTheNewPlanAndCannotRedo) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  // Copied before the undo, since the undo destroys the plan and the reference to it can't be used
  // afterwards.
  const TUUID uuid = plan.UUID;
  TQMS_UndoManager& history = *Module->GetUndoManager();
  ASSERT_EQ(1, history.GetCount());
  TQMS_UndoManagerState& state = *history.GetState(0);
  EXPECT_EQ("pruefung", state.GetGroupName());
  EXPECT_EQ("Create Test", state.GetCaption());
  EXPECT_FALSE(state.CanRedo());
  state.Undo();
  EXPECT_EQ(nullptr, Host->Opts().FindOptionByUUID(uuid));
  EXPECT_EQ(1, Host->Opts().GetOptionCount());  // the measurement stays
}

// Ctrl+Z takes back the newest plan from the workbench's own history, asking nothing; Ctrl+Y
// brings none back, since a created plan has no redo. A focused text field keeps the key, and
// with nothing left to undo the key does nothing.
TEST_F(PruefungWorkbench, CtrlZTakesBackTheNewestPlanAndCtrlYFindsNoRedo) {
  AddMessung({4});
  const int32_t first = NewPlan().GetId();
  const int32_t second = NewPlan().GetId();
  TQMS_UndoManager& history = *Module->GetUndoManager();
  // The position is the index of the newest state still applied. Two created plans give 1, undoing
  // one gives 0, and undoing both gives -1.
  ASSERT_EQ(1, history.GetPosition());
  // Read by the event handler through a reference, so each step changes what counts as the focused
  // control by assigning this variable.
  QWidget* focused = nullptr;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleControlEvent>("getactivecontrol", [&focused] { return focused; }),
      "test");
  // Collects the ids of the plans still on the part in option order; the measurement is left out
  // because its cast fails.
  const auto plans = [this] {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < Host->Opts().GetOptionCount(); ++i)
      if (auto* plan = dynamic_cast<TModuleOption_Pruefung*>(Host->Opts().GetOption(i)))
        ids.push_back(plan->GetId());
    return ids;
  };
  struct Step {
    const char* Name;
    uint16_t Key;
    bool Typing;                 // a text field of the frame has the focus
    uint16_t KeyAfter;           // 0: the workbench took the key
    std::vector<int32_t> Plans;  // left on the part afterwards, by id
    int32_t Position;            // of the workbench's history afterwards
  };
  // The steps run in sequence on one history, each starting from what the one before left. The
  // position goes 1, 1, 0, 0, -1, -1. Ctrl+Y leaves the key in place because no redo is available,
  // whereas Ctrl+Z outside a text field takes it even when the history is already used up.
  const Step steps[] = {
      {"Ctrl+Y with nothing undone", 'Y', false, 'Y', {first, second}, 1},
      {"Ctrl+Z in a text field", 'Z', true, 'Z', {first, second}, 1},
      {"Ctrl+Z", 'Z', false, 0, {first}, 0},
      {"Ctrl+Y after Ctrl+Z", 'Y', false, 'Y', {first}, 0},
      {"Ctrl+Z again", 'Z', false, 0, {}, -1},
      {"Ctrl+Z with nothing left", 'Z', false, 0, {}, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    Dialogs.clear();
    focused = step.Typing ? Frame->Edit_Test_Value_Value : nullptr;
    // KeyDown takes the key by reference and sets it to 0 when it handles it, so a copy is passed
    // and the table's entry stays intact.
    uint16_t key = step.Key;
    Module->KeyDown(key, ssCtrl);
    EXPECT_EQ(step.KeyAfter, key);
    EXPECT_EQ(step.Plans, plans());
    EXPECT_EQ(step.Position, history.GetPosition());
    EXPECT_TRUE(Dialogs.empty());
  }
  EXPECT_EQ(1, Host->Opts().GetOptionCount());  // the measurement stays
}

// The definition lists one view per measurement in their order, followed by the row that holds the
// characteristic values. Result rows show just the selected points and are numbered without gaps,
// with the values after them.
TEST_F(PruefungWorkbench, ViewsFollowTheMeasurementsAndUncheckingRenumbers) {
  TModuleOption_Messung& first = AddMessung({4, 6});
  TModuleOption_Messung& second = AddMessung({8});
  TModuleOption_Pruefung& plan = NewPlan();
  TKennwert& value = plan.AddKennwert();
  plan.Renumber();
  TPruefErgebnis& result = plan.AddErgebnis();
  // Index 2 is the marking of length 8 in the second measurement. It is the one recorded value, so
  // the text "8.00 mm" can be followed as its row number changes.
  result.SetPruefpunktValue(plan.GetPruefpunkt(2).id, 8);
  // The plan was changed directly and not through the module, so the tree has to be told to
  // rebuild its rows before they are read.
  Host->RefreshMeshTreeEntry();

  auto* definition = PlanRow(plan).FindChild<TKorvaneTreeEntry_Pruefdefinition>(0);
  ASSERT_NE(nullptr, definition);
  std::vector<TKorvaneTreeEntry*> rows = Children(definition);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(first.GetId(), dynamic_cast<TKorvaneTreeEntry_PruefAnsicht&>(*rows[0]).MessungOptionId);
  EXPECT_EQ(second.GetId(), dynamic_cast<TKorvaneTreeEntry_PruefAnsicht&>(*rows[1]).MessungOptionId);
  EXPECT_NE(nullptr, dynamic_cast<TKorvaneTreeEntry_Kennwerte*>(rows[2]));
  // The plan's rows: definition first, results after it.
  EXPECT_EQ(definition, Children(&PlanRow(plan)).front());
  EXPECT_EQ(ResultTexts(plan, result.id),
            (std::vector<std::string>{"1 n/a", "2 n/a", "3 8.00 mm", "4 n/a"}));

  // Unchecking the first marking's row through the tree.
  auto* view = dynamic_cast<TKorvaneTreeEntry_PruefAnsicht*>(rows[0]);
  auto* row = Children(view).front();
  TKorvaneTreeModel* model = Host->Rows.GetTree();
  // Setting the check state role on the model is what a tree view does when a user clicks the
  // check box, so the change takes the path from the row to the plan.
  model->setData(model->IndexOf(row->GetNode()), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(plan.GetPruefpunkt(0).selected);
  // With the first point gone, the point of length 6 moves from 2 to 1, the one of length 8 from 3
  // to 2, and the characteristic value from 4 to 3.
  EXPECT_EQ(ResultTexts(plan, result.id),
            (std::vector<std::string>{"1 n/a", "2 8.00 mm", "3 n/a"}));
  EXPECT_EQ(3, value.number);
  // Checked again: its row comes back first, and the value's row moves behind the points.
  model->setData(model->IndexOf(row->GetNode()), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(ResultTexts(plan, result.id),
            (std::vector<std::string>{"1 n/a", "2 n/a", "3 8.00 mm", "4 n/a"}));
  // A check-box row outside its expected parents does nothing.
  auto* stray = new TKorvaneTreePropertyEntry_Pruefpunkt(
      &Host->Rows, first.GetMarkings().GetMarking(1).Id, "", "");
  // The row carries the marking id of an existing, selected test point but hangs directly below
  // the part. Without a view and a plan above it, it can't tell which plan is meant, and so it has
  // to leave that point alone.
  Host->Rows.AddEntry(stray, Host->PartRow);
  // Makes sure the point is selected beforehand; otherwise the unchanged state checked below would
  // prove nothing.
  ASSERT_TRUE(plan.GetPruefpunkt(1).selected);
  model->setData(model->IndexOf(stray->GetNode()), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_TRUE(plan.GetPruefpunkt(1).selected);
}

// The rows alone, with the workbench's events written into a log.
class PruefungRows : public PruefungWorkbench {
protected:
  // Builds a plan with one test point, one characteristic value and one result while the
  // workbench's own events are still registered. Those are then replaced by loggers of the same
  // names, so from here on a row's action leaves a log entry but changes neither the plan nor the
  // frame.
  void SetUp() override {
    PruefungWorkbench::SetUp();
    AddMessung({4});
    Plan = &NewPlan();
    Plan->AddKennwert();
    Plan->Renumber();
    Plan->AddErgebnis();
    Host->RefreshMeshTreeEntry();
    // Removes the workbench's handlers together with the fixture's own. If they stayed, rows would
    // also act on the plan, and the delete events would take away what later cases in the same
    // test need.
    ModuleEventHandler().Clear();
    TModuleEventHandler& events = ModuleEventHandler();
    // Each logger copies this lambda, which holds nothing but the fixture pointer, so the handlers
    // keep working after SetUp has returned.
    const auto log = [this](std::string text) { Log.push_back(std::move(text)); };
    events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                             "activatemodule",
                             [log](const std::string& name) { log("activatemodule " + name); }),
                         "test");
    // Taking the names and kinds from the workbench's own event table means a newly added event
    // gets a logger too. The kind decides the handler's signature: no argument, a sender, or
    // otherwise an integer.
    for (const TWorkbenchEvent& event : PruefungEvents()) {
      const std::string name = event.Name;
      switch (event.Kind) {
        case TWorkbenchEventKind::Simple:
          events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(name, [log, name] { log(name); }),
                               "test");
          break;
        case TWorkbenchEventKind::Notify:
          events.RegisterEvent(
              std::make_unique<TModuleNotifyEvent>(
                  name,
                  [log, name](TObject* sender) {
                    // A sender that is a TUUIDObject adds " uuid" to the entry. A null sender
                    // fails the cast and logs the bare name, which is how the lists below tell a
                    // set measurement from a cleared one.
                    log(name + (dynamic_cast<TUUIDObject*>(sender) != nullptr ? " uuid" : ""));
                  }),
              "test");
          break;
        default:
          events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                                   name,
                                   [log, name](int32_t value) {
                                     log(name + " " + std::to_string(value));
                                   }),
                               "test");
      }
    }
  }
  // The log of one action, cleared first.
  std::vector<std::string> LogOf(const std::function<void()>& action) {
    // Returns a copy of the log, so the entries of one action stay as they are when the next one
    // clears it.
    Log.clear();
    action();
    return Log;
  }
  std::vector<std::string> PopupEvents(TKorvaneTreeEntry* row) {
    QMenu popup;
    // The row fills the menu on mouse up. The log is cleared after that, so the list holds what
    // the menu's actions fire, in menu order, and nothing that the click itself caused.
    row->MouseUp(&popup);
    Log.clear();
    for (QAction* action : popup.actions()) action->trigger();
    return Log;
  }

  TModuleOption_Pruefung* Plan = nullptr;
  std::vector<std::string> Log;
};

// Focusing a row must leave the workbench in a complete state whatever was current before. The
// events therefore run from the outside in: module, plan, result or measurement, the item itself
// and finally its page. The lists are compared whole, so an extra, missing or swapped event fails.
TEST_F(PruefungRows, FocusingARowMakesItsAncestorsCurrentFirst) {
  TKorvaneTreeOptionEntry_Pruefung& option = PlanRow(*Plan);
  auto* definition = option.FindChild<TKorvaneTreeEntry_Pruefdefinition>(0);
  auto* view = dynamic_cast<TKorvaneTreeEntry_PruefAnsicht*>(Children(definition)[0]);
  auto* values = definition->FindChild<TKorvaneTreeEntry_Kennwerte>(0);
  TKorvaneTreeEntry* marking = Children(view)[0];
  TKorvaneTreeEntry* value = Children(values)[0];
  TKorvaneTreeEntry_Pruefergebnis* result = ResultRow(*Plan, Plan->GetErgebnis(0).id);
  TKorvaneTreeEntry* resultPoint = Children(result)[0];
  TKorvaneTreeEntry* resultValue = Children(result)[1];
  const std::string planId = std::to_string(Plan->GetId());
  const std::string resultId = std::to_string(Plan->GetErgebnis(0).id);
  const std::string pointId = std::to_string(Plan->GetPruefpunkt(0).id);
  const std::string valueId = std::to_string(Plan->GetKennwert(0).id);
  const std::string markingId = std::to_string(Plan->GetPruefpunkt(0).markingid);
  const std::vector<std::string> planCurrent = {"activatemodule pruefung",
                                                "pruefung_setcurrentoption " + planId};
  // Puts the two events that make the plan current in front of a case's own events, since each of
  // the rows starts with them.
  const auto with = [&planCurrent](std::vector<std::string> tail) {
    std::vector<std::string> all = planCurrent;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* Name;
    TKorvaneTreeEntry* Row;
    std::vector<std::string> Events;
  };
  // Rows below the definition select result 0, meaning none, so that the definition is shown and
  // not a result's values. A marking row under a view passes on the marking's id, while a point
  // row under a result passes the test point's id. An entry without " uuid" for the measurement
  // means that no measurement is current.
  const std::vector<Case> cases = {
      {"plan", &option, with({"pruefung_showbasetab"})},
      {"definition", definition,
       with({"pruefung_setcurrentmessung", "pruefung_selectcurrentpruefergebnis 0",
             "pruefung_showdefinitiontab"})},
      {"view", view,
       with({"pruefung_selectcurrentpruefergebnis 0", "pruefung_setcurrentmessung uuid",
             "pruefung_selectcurrentpruefergebnis 0", "pruefung_showdefinitiontab"})},
      {"marking", marking,
       with({"pruefung_selectcurrentpruefergebnis 0", "pruefung_setcurrentmessung uuid",
             "pruefung_selectcurrentpruefergebnis 0", "pruefung_selectmarking " + markingId,
             "pruefung_showpruefpunkttab"})},
      {"values", values,
       with({"pruefung_selectcurrentpruefergebnis 0", "pruefung_setcurrentmessung",
             "pruefung_selectcurrentpruefergebnis 0", "pruefung_selectkennwert 0",
             "pruefung_showkennwertetab"})},
      {"value", value,
       with({"pruefung_selectcurrentpruefergebnis 0", "pruefung_setcurrentmessung",
             "pruefung_selectcurrentpruefergebnis 0", "pruefung_selectkennwert " + valueId,
             "pruefung_showkennwerttab"})},
      {"result", result,
       with({"pruefung_selectcurrentpruefergebnis " + resultId, "pruefung_showpruefergebnistab"})},
      {"result point", resultPoint,
       with({"pruefung_selectcurrentpruefergebnis " + resultId,
             "pruefung_selectpruefpunkt " + pointId, "pruefung_showpruefentab"})},
      {"result value", resultValue,
       with({"pruefung_selectcurrentpruefergebnis " + resultId,
             "pruefung_selectkennwert " + valueId, "pruefung_showpruefentab"})},
  };
  // Calls the row's handler directly, without moving the tree's own selection, so the log holds
  // nothing but this row's events.
  for (const Case& c : cases) EXPECT_EQ(c.Events, LogOf([&c] { c.Row->Focused(); })) << c.Name;
}

// Double clicks are matched against icons placed from the row's right edge, and the hint has to
// name the same action that the double click at that spot fires.
TEST_F(PruefungRows, IconsAndPopupsFireTheirEvents) {
  TKorvaneTreeOptionEntry_Pruefung& option = PlanRow(*Plan);
  auto* definition = option.FindChild<TKorvaneTreeEntry_Pruefdefinition>(0);
  auto* values = definition->FindChild<TKorvaneTreeEntry_Kennwerte>(0);
  auto* value = dynamic_cast<TKorvaneTreePropertyEntry_Kennwert*>(Children(values)[0]);
  TKorvaneTreeEntry_Pruefergebnis* result = ResultRow(*Plan, Plan->GetErgebnis(0).id);
  // The rows learn their width when painted.
  QImage canvas(200, 20, QImage::Format_ARGB32);
  // Paints each row once on a canvas 200 pixels wide. A row that was never painted doesn't know
  // its width and couldn't place its icons. The painter is created anew per row, so it ends before
  // the next one opens the same image.
  for (TKorvaneTreeEntry* row : std::initializer_list<TKorvaneTreeEntry*>{&option, values, value, result}) {
    QPainter painter(&canvas);
    TKorvaneTreePainter rowPainter(&Host->Rows, painter, QRect(0, 0, 200, 20), false, 18,
                                   QApplication::palette());
    row->Paint(rowPainter);
  }
  struct Case {
    const char* Name;
    TKorvaneTreeEntry* Row;
    int X;
    std::vector<std::string> Events;
    std::string Hint;
  };
  // At width 200, x = 190 hits the rightmost icon of each row. The plan's row has a second icon at
  // 175, so its text is probed at 150; the others have one icon, and 170 is already text there.
  const std::vector<Case> cases = {
      {"plan's delete icon", &option, 190, {"pruefung_deletecurrentoption"}, "Delete Test"},
      {"plan's add icon", &option, 175, {"pruefung_createpruefergebnis"}, "Add Test Result"},
      {"plan's text", &option, 150, {}, ""},
      {"values' add icon", values, 190, {"pruefung_addkennwert"}, "Add Characteristic Value"},
      {"values' text", values, 170, {}, ""},
      {"value's delete icon", value, 190, {"pruefung_removecurrentkennwert"},
       "Delete Characteristic Value"},
      {"value's text", value, 170, {}, ""},
      {"result's delete icon", result, 190, {"pruefung_removecurrentpruefergebnis"},
       "Delete Test Result"},
      {"result's text", result, 170, {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Events, LogOf([&c] { c.Row->DblClick(QPoint(c.X, 5)); })) << c.Name;
    // Starting from a text that is no hint shows that a row clears the hint outside its icons
    // instead of leaving the caller's string as it was.
    std::string hint = "unset";
    c.Row->GetHint(QPoint(c.X, 5), 0, hint);
    EXPECT_EQ(c.Hint, hint) << c.Name;
  }
  EXPECT_EQ(PopupEvents(&option),
            (std::vector<std::string>{"pruefung_deletecurrentoption", "pruefung_renamecurrentoption",
                                      "pruefung_createpruefergebnis"}));
  EXPECT_EQ(PopupEvents(values), (std::vector<std::string>{"pruefung_addkennwert"}));
  EXPECT_EQ(PopupEvents(value), (std::vector<std::string>{"pruefung_removecurrentkennwert"}));
  EXPECT_EQ(PopupEvents(result), (std::vector<std::string>{"pruefung_removecurrentpruefergebnis"}));
  // A locked result offers no action in its menu, so its removal can't be reached from there
  // either.
  Plan->GetErgebnis(0).locked = true;
  EXPECT_EQ(PopupEvents(result), (std::vector<std::string>{}));
}

// A verdict is 0 without a value, 1 within the limits and -1 outside them. Value texts follow the
// length unit while the plan itself keeps millimetres.
TEST_F(PruefungWorkbench, ResultRowsShowVerdictsAndUnits) {
  TModuleOption_Messung& messung = AddMessung({25.4f});
  (void)messung;
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefpunkt& point = plan.GetPruefpunkt(0);
  point.oberegrenze = 25.5f;
  TPruefErgebnis& result = plan.AddErgebnis();
  Host->RefreshMeshTreeEntry();
  // Looks the row up at each use, so the checks read whatever row the tree holds after the latest
  // refresh.
  auto rowOf = [&] {
    return ResultRow(plan, result.id)
        ->FindChild<TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt>(
            static_cast<uintptr_t>(point.id));
  };
  EXPECT_EQ(0, rowOf()->Verdict);
  EXPECT_EQ("n/a", rowOf()->ValueText);
  struct Case {
    float Value;
    int32_t Verdict;
  };
  // Both limits belong to the permitted range: 25.5 passes and 25.51 fails at the top. A lower
  // limit of -1 counts as 0 for a distance, so 0 passes and -0.01 fails although it lies above -1.
  for (const Case& c : {Case{25.5f, 1}, Case{25.51f, -1}, Case{0.0f, 1}, Case{-0.01f, -1}}) {
    point.unteregrenze = -1;  // acts as 0
    result.SetPruefpunktValue(point.id, c.Value);
    Host->RefreshMeshTreeEntry();
    EXPECT_EQ(c.Verdict, rowOf()->Verdict) << c.Value;
  }
  result.SetPruefpunktValue(point.id, 25.4f);
  // In inches 25.4 mm become 1.00. The refresh is needed because the row keeps its text from the
  // time it was built.
  SetLengthUnit(2);
  Host->RefreshMeshTreeEntry();
  EXPECT_EQ("1.00 " + GetLengthUnitName(), rowOf()->ValueText);
  EXPECT_EQ(1, rowOf()->Number);
}

// The colours of the text a result row paints, counted by kind.
struct TInk {
  // Ok counts green pixels, Bad red ones and Dark nearly black ones, by the thresholds in InkOf.
  int Ok = 0, Bad = 0, Dark = 0;
};
// Paints the row on a white image and sorts its pixels by colour, so that a test can check the
// verdict's colour without knowing fonts or exact positions.
TInk InkOf(TKorvaneTreeHandler& rows, TKorvaneTreeEntry& row) {
  QImage image(300, 20, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read from the image.
    QPainter painter(&image);
    TKorvaneTreePainter rowPainter(&rows, painter, QRect(0, 0, 300, 20), false, 18,
                                   QApplication::palette());
    row.Paint(rowPainter);
  }
  TInk ink;
  // Counting starts at column 18, so whatever is painted to the left of that isn't taken for text.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 18; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three conditions exclude one another, since a channel can't be above 90 and below 60
      // at once. White and the pale edges of smoothed letters meet none of them and aren't
      // counted.
      if (c.green() > 90 && c.red() < 60 && c.blue() < 60) ++ink.Ok;
      if (c.red() > 180 && c.green() < 60 && c.blue() < 60) ++ink.Bad;
      if (c.red() < 60 && c.green() < 60 && c.blue() < 60) ++ink.Dark;
    }
  return ink;
}

TEST_F(PruefungWorkbench, ResultRowsPaintTheirVerdictsColour) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefErgebnis& result = plan.AddErgebnis();
  Host->RefreshMeshTreeEntry();
  auto& row = *ResultRow(plan, result.id)
                   ->FindChild<TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt>(
                       static_cast<uintptr_t>(plan.GetPruefpunkt(0).id));
  // Without a value the row prints "n/a" in the dark text colour. More than 20 pixels are asked
  // for and not an exact number, because the glyphs depend on the font.
  const TInk none = InkOf(Host->Rows, row);
  EXPECT_GT(none.Dark, 20);
  EXPECT_EQ(0, none.Ok);
  EXPECT_EQ(0, none.Bad);
  // 4 is exactly the reference and paints green; 5, used further down, lies outside the default
  // limits and paints red.
  result.SetPruefpunktValue(plan.GetPruefpunkt(0).id, 4);
  Host->RefreshMeshTreeEntry();
  const TInk ok = InkOf(Host->Rows, row);
  EXPECT_GT(ok.Ok, 20);
  EXPECT_EQ(0, ok.Bad);
  result.SetPruefpunktValue(plan.GetPruefpunkt(0).id, 5);
  Host->RefreshMeshTreeEntry();
  const TInk bad = InkOf(Host->Rows, row);
  EXPECT_GT(bad.Bad, 20);
  EXPECT_EQ(0, bad.Ok);
}

TEST_F(PruefungWorkbench, ALockedResultKeepsItsDeleteIconInert) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  // Goes through the module and not through the plan, because this path also selects the new
  // result's row, which is checked below.
  Module->CreateResult();
  ASSERT_EQ(1, plan.GetErgebnisCount());
  TPruefErgebnis& result = plan.GetErgebnis(0);
  TKorvaneTreeEntry_Pruefergebnis* row = ResultRow(plan, result.id);
  ASSERT_NE(nullptr, row);
  EXPECT_TRUE(row->IsSelected());
  // Nothing is painted in this test, so the width that the icon positions depend on is set by
  // hand. At 200, x = 195 falls on the delete icon.
  row->ClientWidth = 200;
  std::string hint;
  row->GetHint(QPoint(195, 5), 0, hint);
  EXPECT_EQ("Delete Test Result", hint);
  // The lock has to hold on both paths to removal, the icon and the module's own method. The hint
  // moves as well: it explains the lock over the text and is empty over the icon, which no longer
  // offers anything.
  result.locked = true;
  row->DblClick(QPoint(195, 5));
  EXPECT_EQ(1, plan.GetErgebnisCount());
  Module->RemoveResult();
  EXPECT_EQ(1, plan.GetErgebnisCount());
  row->GetHint(QPoint(25, 5), 0, hint);
  EXPECT_EQ("This test result is locked", hint);
  row->GetHint(QPoint(195, 5), 0, hint);
  EXPECT_EQ("", hint);
  result.locked = false;
  // Once unlocked, the same double click removes the result. Neither the result nor its row may be
  // used after this line, so just the count is read.
  row->DblClick(QPoint(195, 5));
  EXPECT_EQ(0, plan.GetErgebnisCount());
}

// The reference of 25.4 mm shows as 1.00 inch. Typing 1.5 stores 1.5 × 25.4 = 38.1 mm, at once and
// without a button.
TEST_F(PruefungWorkbench, InchValuesAreShownAndStoredInMillimetres) {
  AddMessung({25.4f});
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefErgebnis& result = plan.AddErgebnis();
  Host->RefreshMeshTreeEntry();
  SetLengthUnit(2);
  // Translating after the change of unit brings the frame's captions in line with inches before
  // the page is filled.
  Frame->Translate();
  TestPoint(plan, result.id, plan.GetPruefpunkt(0));
  EXPECT_EQ(Frame->Panel_Test, Frame->GetCurrentPage());
  EXPECT_EQ("1.00", Frame->Edit_Test_Value_ReferenceValue->text().toStdString());
  Frame->Edit_Test_Value_Value->setText("1.5");
  float v = 0;
  ASSERT_TRUE(result.TryGetPruefpunktValue(plan.GetPruefpunkt(0).id, v));
  EXPECT_NEAR(38.1f, v, 1e-4f);

  Frame->ShowDefinitionTab();
  // The definition page waits for its apply button. 0.01 inch becomes 0.254 mm in the plan, and
  // showing the page again converts it back to the text typed, so a round trip through the unit
  // doesn't shift the value.
  Frame->Edit_DefaultTolerances_Length->setText("0.01");
  Frame->Button_Apply->click();
  EXPECT_NEAR(0.254f, plan.distance, 1e-6f);
  Frame->ShowDefinitionTab();
  EXPECT_EQ("0.01", Frame->Edit_DefaultTolerances_Length->text().toStdString());
  EXPECT_TRUE(Dialogs.empty());
}

// Two stages guard a number field: the key filter drops characters that can't belong to a number,
// and the parser then leaves the stored value alone when the text as a whole isn't one.
TEST_F(PruefungWorkbench, NumberEditsTakeCommasAndDropLetters) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefpunkt& point = plan.GetPruefpunkt(0);
  Module->SelectPruefpunkt(point.id);
  Frame->ShowPruefpunktTab();
  EXPECT_EQ(Frame->Panel_TestPoint, Frame->GetCurrentPage());
  Frame->Edit_TestPoint_UpperLimit->setText("5,25");
  EXPECT_FLOAT_EQ(5.25f, point.oberegrenze);
  Frame->Edit_TestPoint_UpperLimit->setText("x");
  EXPECT_FLOAT_EQ(5.25f, point.oberegrenze);  // not a number: nothing changes
  Frame->Edit_TestPoint_LowerLimit->clear();
  // The letters are swallowed key by key, so "-a1b.5" arrives as "-1.5". On the way the field
  // holds "-", which is no number and changes nothing.
  Type(Frame->Edit_TestPoint_LowerLimit, "-a1b.5");
  EXPECT_EQ("-1.5", Frame->Edit_TestPoint_LowerLimit->text().toStdString());
  EXPECT_FLOAT_EQ(-1.5f, point.unteregrenze);
  // Code 8 is the backspace character and has to pass, or a typed digit couldn't be deleted. An
  // exponent's "e" is dropped on typing, although text set in one go, such as "1e20" in the limits
  // test, does get parsed.
  const struct {
    char32_t C;
    bool Passes;
  } cases[] = {{'5', true}, {',', true}, {'.', true}, {'-', true}, {8, true},
               {'e', false}, {'+', false}, {' ', false}};
  for (const auto& c : cases) EXPECT_EQ(c.Passes, IsNumberEditCharacter(c.C)) << int(c.C);
}

// The limits of a test point and of a characteristic value take effect as typed while the
// upper one stays at or above the lower one; a field left on anything else is refused with a
// message and shows the limit in effect again.
TEST_F(PruefungWorkbench, LimitsStayInOrderAndAFieldLeftOnAnythingElseIsRefused) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefpunkt& point = plan.GetPruefpunkt(0);
  Module->AddKennwert();
  TKennwert& value = *plan.FindKennwert(Module->CurrentKennwert);
  const std::string upperName = FormatTranslation("TESTING_INVALIDNUMBER", {"Upper Limit"});
  const std::string lowerName = FormatTranslation("TESTING_INVALIDNUMBER", {"Lower Limit"});
  const std::string order = StringResources().GetString("TESTING_INVALIDLIMITS");
  // Pins the resolved English texts first, so a missing translation fails here with a clear cause
  // and not as a puzzling mismatch in each case below.
  ASSERT_EQ(order, "The upper limit must not lie below the lower limit; nothing was applied.");
  ASSERT_EQ(upperName, "The value of \"Upper Limit\" is not a number; nothing was applied.");
  struct Case {
    const char* Field;
    const char* Text;
    bool Accepted;
    std::string Message;
  };
  // Each case starts from limits 3 and 5. An upper limit of "4,5" fits, "3" equals the lower limit
  // and still fits, "2" falls below it. For the lower limit, "1e20" is a number but exceeds 5, so
  // the order message comes, whereas "1e999" can't be represented and is reported as not a number.
  const Case cases[] = {
      {"point upper", "4,5", true, ""},     {"point upper", "2", false, order},
      {"point upper", "-5", false, order},  {"point upper", "", false, upperName},
      {"point lower", "-1", true, ""},      {"point lower", "1e20", false, order},
      {"point lower", "-", false, lowerName}, {"value upper", "3", true, ""},
      {"value upper", "2", false, order},
      {"value upper", "-5", false, order},  {"value lower", "4,5", true, ""},
      {"value lower", "1e20", false, order}, {"value lower", "1e999", false, lowerName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " \"" + c.Text + "\"");
    // rfind with position 0 tests whether the name starts with "point"; the other names belong to
    // the characteristic value.
    const bool onPoint = std::string(c.Field).rfind("point", 0) == 0;
    const bool upper = std::string(c.Field).find("upper") != std::string::npos;
    // The limits are written straight into the plan before the page is shown, so the page fills
    // its fields from 3 and 5 and not from what the previous case left.
    point.oberegrenze = value.oberegrenze = 5;
    point.unteregrenze = value.unteregrenze = 3;
    QLineEdit* field = nullptr;
    float* limit = nullptr;
    if (onPoint) {
      Module->SelectPruefpunkt(point.id);
      Frame->ShowPruefpunktTab();
      field = upper ? Frame->Edit_TestPoint_UpperLimit : Frame->Edit_TestPoint_LowerLimit;
      limit = upper ? &point.oberegrenze : &point.unteregrenze;
    } else {
      Module->SelectKennwert(value.id);
      Frame->ShowKennwertTab();
      field = upper ? Frame->Edit_TestValue_UpperLimit : Frame->Edit_TestValue_LowerLimit;
      limit = upper ? &value.oberegrenze : &value.unteregrenze;
    }
    // A read-only field means that nothing was selected; the case would then pass or fail for the
    // wrong reason.
    ASSERT_FALSE(field->isReadOnly());
    const QString before = field->text();
    Dialogs.clear();
    field->setText(c.Text);
    // Setting text from code doesn't emit editingFinished, so it is emitted by hand to act as
    // leaving the field. Typing alone applies a fitting value; the message and the return to the
    // old text belong to leaving.
    emit field->editingFinished();
    // Runs events still in the queue, so a message or a reset of the text that was posted for
    // later has happened before the checks.
    QApplication::processEvents();
    if (c.Accepted) {
      EXPECT_TRUE(Dialogs.empty());
      EXPECT_FLOAT_EQ(*limit, ParseNumberText(c.Text).value());
      EXPECT_EQ(field->text().toStdString(), c.Text);
    } else {
      EXPECT_EQ(Dialogs, std::vector<std::string>{c.Message});
      EXPECT_FLOAT_EQ(*limit, upper ? 5 : 3);
      EXPECT_EQ(field->text(), before);
    }
  }
  // A length limit is typed in the user's unit: 0.1 inch lies below a lower limit of 3 mm.
  SetLengthUnit(2);
  point.oberegrenze = 5;
  point.unteregrenze = 3;
  Module->SelectPruefpunkt(point.id);
  Frame->ShowPruefpunktTab();
  Frame->Edit_TestPoint_UpperLimit->setText("0,1");
  EXPECT_FLOAT_EQ(point.oberegrenze, 5);
  // 0.15 inch is 3.81 mm, just above the lower limit of 3. The comparison is therefore made after
  // the conversion; the bare 0.15 would have been refused.
  Frame->Edit_TestPoint_UpperLimit->setText("0,15");
  EXPECT_FLOAT_EQ(point.oberegrenze, 3.81f);
}

// Scale and offset are valid here and still not applied, because all fields are checked before one
// of them is written. Otherwise the plan would be left half changed behind a message saying that
// nothing was applied.
TEST_F(PruefungWorkbench, ABadDefinitionFieldIsNamedAndNothingIsApplied) {
  AddMessung({10});
  TModuleOption_Pruefung& plan = NewPlan();
  Frame->ShowDefinitionTab();
  Frame->Edit_Skalierung->setText("110");
  Frame->Edit_Offset->setText("0.5");
  Frame->Edit_DefaultTolerances_Angle->setText("1..");
  Frame->Button_Apply->click();
  EXPECT_FLOAT_EQ(100, plan.scale);
  EXPECT_FLOAT_EQ(0, plan.offset);
  EXPECT_FLOAT_EQ(10, plan.GetPruefpunkt(0).sollwert);
  ASSERT_EQ(1u, Dialogs.size());
  EXPECT_EQ("The value of \"Default Tolerances (°)\" is not a number; nothing was applied.",
            Dialogs[0]);
  Frame->Edit_DefaultTolerances_Angle->setText("1");
  // The scale is a percentage: at 110 a reference of 10 becomes 11. The offset of 0.5 is stored in
  // the plan but doesn't enter the test point's reference.
  Frame->Button_Apply->click();
  EXPECT_FLOAT_EQ(110, plan.scale);
  EXPECT_FLOAT_EQ(0.5f, plan.offset);
  EXPECT_FLOAT_EQ(11, plan.GetPruefpunkt(0).sollwert);
}

// A definition takes only what its use can take: a tolerance is a width on either side of the
// reference and never negative, a scale is above 0. A refused field is named with its reason
// and nothing of the definition changes; 0 and numbers past the range's edge are told apart.
TEST_F(PruefungWorkbench, ADefinitionRefusesANegativeToleranceAndAScaleNotAbove0) {
  AddMessung({10});
  TModuleOption_Pruefung& plan = NewPlan();
  // With inches as the unit, the caption of the length tolerance ends in "(in)", and the expected
  // messages quote it.
  SetLengthUnit(2);
  Frame->Translate();
  const auto negative = [](const std::string& caption) {
    return "The value of \"" + caption +
           "\" is a tolerance and must not be negative; nothing was applied.";
  };
  const std::string scale = "The value of \"Scale\" must be greater than 0; nothing was applied.";
  struct Case {
    const char* Field;
    QLineEdit* Edit;
    const char* Text;
    std::string Message;  // empty: taken
  };
  QLineEdit* length = Frame->Edit_DefaultTolerances_Length;
  QLineEdit* angle = Frame->Edit_DefaultTolerances_Angle;
  QLineEdit* percentage = Frame->Edit_DefaultTolerances_Percentage;
  // A tolerance of 0 is taken while a scale of 0 is refused, and "-0,001" shows that a tiny
  // negative number isn't rounded to 0 before the check. The offset has no such bound and may be
  // negative.
  const Case cases[] = {
      {"length", length, "-5", negative("Default Tolerances (in)")},
      {"length", length, "-0,001", negative("Default Tolerances (in)")},
      {"length", length, "0", ""},
      {"length", length, "0,5", ""},
      {"angle", angle, "-1", negative("Default Tolerances (°)")},
      {"angle", angle, "2", ""},
      {"percentage", percentage, "-0.1", negative("Default Tolerances (%)")},
      {"percentage", percentage, "1", ""},
      {"scale", Frame->Edit_Skalierung, "0", scale},
      {"scale", Frame->Edit_Skalierung, "-100", scale},
      {"scale", Frame->Edit_Skalierung, "0,5", ""},
      {"offset", Frame->Edit_Offset, "-0.5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " \"" + c.Text + "\"");
    // Accepted cases change the plan, so the definition is reset each time. ApplyDefinitionToAll
    // carries it on to the test points, whose limits are compared below. The length tolerance of
    // 0.254 mm is 0.01 inch.
    plan.scale = 100;
    plan.offset = 0;
    plan.distance = 0.254f;
    plan.angle = 1;
    plan.relative = 0;
    plan.ApplyDefinitionToAll();
    // A copy and not a reference, because it has to keep the limits as they were before the apply
    // button is pressed.
    const TPruefpunkt point = plan.GetPruefpunkt(0);
    // Refills all fields from the plan, so a refused text from the previous case doesn't remain in
    // another field and cause the next message.
    Frame->ShowDefinitionTab();
    Dialogs.clear();
    c.Edit->setText(c.Text);
    Frame->Button_Apply->click();
    if (c.Message.empty()) {
      EXPECT_TRUE(Dialogs.empty());
      EXPECT_GE(plan.GetPruefpunkt(0).oberegrenze, plan.GetPruefpunkt(0).unteregrenze);
      continue;
    }
    EXPECT_EQ(Dialogs, std::vector<std::string>{c.Message});
    EXPECT_FLOAT_EQ(plan.scale, 100);
    EXPECT_FLOAT_EQ(plan.distance, 0.254f);
    EXPECT_FLOAT_EQ(plan.angle, 1);
    EXPECT_FLOAT_EQ(plan.relative, 0);
    EXPECT_FLOAT_EQ(plan.GetPruefpunkt(0).sollwert, point.sollwert);
    EXPECT_FLOAT_EQ(plan.GetPruefpunkt(0).oberegrenze, point.oberegrenze);
    EXPECT_FLOAT_EQ(plan.GetPruefpunkt(0).unteregrenze, point.unteregrenze);
  }
}

// A reference or a measured value is kept as a single: a number past one is no value, and the
// value in effect stays, as it does for text that is no number.
TEST_F(PruefungWorkbench, ANumberPastASingleIsNoReferenceAndNoMeasuredValue) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefpunkt& point = plan.GetPruefpunkt(0);
  Module->AddKennwert();
  TKennwert& value = *plan.FindKennwert(Module->CurrentKennwert);
  TPruefErgebnis& result = plan.AddErgebnis();
  // Gives -1 when no value is recorded, so the check for a positive value also fails if typing "2"
  // recorded nothing.
  const auto measured = [&] {
    float recorded = 0;
    return result.TryGetKennwertValue(value.id, recorded) ? recorded : -1.0f;
  };
  struct Case {
    const char* Field;
    std::function<void()> Show;
    QLineEdit* Edit;
    std::function<float()> Value;
  };
  // Each case selects its item and shows its page before the edit is used, since an edit writes to
  // whatever is current. The test point's reference field is compared with basiswert, the
  // characteristic's with sollwert.
  const Case cases[] = {
      {"test point reference",
       [&] {
         Module->SelectPruefpunkt(point.id);
         Frame->ShowPruefpunktTab();
       },
       Frame->Edit_TestPoint_Value, [&] { return point.basiswert; }},
      {"characteristic reference",
       [&] {
         Module->SelectKennwert(value.id);
         Frame->ShowKennwertTab();
       },
       Frame->Edit_TestValue_ReferenceValue, [&] { return value.sollwert; }},
      {"measured value",
       [&] {
         Module->SelectCurrentErgebnis(result.id);
         Module->SelectKennwert(value.id);
         Frame->ShowPruefenTab();
       },
       Frame->Edit_Test_Value_Value, measured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    c.Show();
    c.Edit->setText("2");
    const float taken = c.Value();
    EXPECT_GT(taken, 0);
    // A 1 followed by 39 zeros is 1e39, beyond the largest single of about 3.4e38 though well
    // within a double. A plain conversion would store infinity, so both signs have to be refused
    // and the earlier value has to stay exactly as it was.
    for (const std::string& text : {"1" + std::string(39, '0'), "-1" + std::string(39, '0')}) {
      c.Edit->setText(QString::fromStdString(text));
      EXPECT_EQ(c.Value(), taken) << text;
    }
  }
}

// Covers a tester's round through a result: typing records, emptying the field takes the record
// away, Enter moves on and Back returns. The sequence is the test points in order, then the
// characteristic values.
TEST_F(PruefungWorkbench, TestingRecordsClearsAndMovesOn) {
  AddMessung({4, 6});
  TModuleOption_Pruefung& plan = NewPlan();
  TKennwert& value = plan.AddKennwert();
  plan.Renumber();
  TPruefErgebnis& result = plan.AddErgebnis();
  Host->RefreshMeshTreeEntry();
  TPruefpunkt& last = plan.GetPruefpunkt(1);
  TestPoint(plan, result.id, last);
  Frame->Edit_Test_Value_Value->setText("6");
  EXPECT_TRUE(plan.HasPruefpunktResult(last.id));
  // An empty field isn't treated as 0 or as a bad number: the record is removed, the field turns
  // yellow for a missing value, and the tree row goes back to "n/a" with verdict 0.
  Frame->Edit_Test_Value_Value->setText("");
  EXPECT_FALSE(plan.HasPruefpunktResult(last.id));
  EXPECT_EQ(QColor(255, 255, 0), Frame->Edit_Test_Value_Value->palette().color(QPalette::Base));
  auto* row = ResultRow(plan, result.id)
                  ->FindChild<TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt>(
                      static_cast<uintptr_t>(last.id));
  EXPECT_EQ("n/a", row->ValueText);
  EXPECT_EQ(0, row->Verdict);

  // Enter on the last test point: the first characteristic value, the measured value focused.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  // The current item is either a marking or a characteristic value. Moving on to the value sets
  // CurrentMarking to 0, and Back sets CurrentKennwert to 0. The focus request lets the tester
  // type the next number straight away.
  QApplication::sendEvent(Frame->Edit_Test_Value_Value, &enter);
  EXPECT_EQ(value.id, Module->CurrentKennwert);
  EXPECT_EQ(0, Module->CurrentMarking);
  EXPECT_EQ(Frame->Edit_Test_Value_Value, Focused);
  // Back from the characteristic value: the last test point again.
  Frame->Button_Test_BackClick();
  EXPECT_EQ(last.markingid, Module->CurrentMarking);
  EXPECT_EQ(0, Module->CurrentKennwert);
  Frame->Button_Test_BackClick();
  EXPECT_EQ(plan.GetPruefpunkt(0).markingid, Module->CurrentMarking);
}

TEST_F(PruefungWorkbench, CharacteristicValueKindsAndChoices) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  Module->AddKennwert();
  TKennwert& value = *plan.FindKennwert(Module->CurrentKennwert);
  Frame->ShowKennwertTab();
  EXPECT_EQ(Frame->Panel_TestValue, Frame->GetCurrentPage());
  EXPECT_TRUE(Frame->RadioButton_TestValue_Option->isEnabled());
  Frame->RadioButton_TestValue_Option->click();
  EXPECT_EQ(TKennwert::ArtChoice, value.art);
  Frame->Button_AddOption->click();
  Frame->Button_AddOption->click();
  ASSERT_EQ(2, Frame->ListView_Optionen->count());
  QListWidgetItem* first = Frame->ListView_Optionen->item(0);
  QListWidgetItem* second = Frame->ListView_Optionen->item(1);
  second->setCheckState(Qt::Checked);
  // For a choice the reference holds the number of the checked option, counted from 1, so checking
  // the second gives 2.
  EXPECT_EQ(2, static_cast<int>(value.sollwert));
  // The check boxes act like radio buttons: checking one unchecks the other, and the last checked
  // one can't be cleared, so a choice with options keeps a reference.
  first->setCheckState(Qt::Checked);
  EXPECT_EQ(Qt::Unchecked, second->checkState());
  EXPECT_EQ(1, static_cast<int>(value.sollwert));
  first->setCheckState(Qt::Unchecked);  // the only checked one stays checked
  EXPECT_EQ(Qt::Checked, first->checkState());
  // A recorded choice: the option stays and the kinds are locked.
  TPruefErgebnis& result = plan.AddErgebnis();
  // Recording 1 refers to the first option. From now on that option can't be removed and the kind
  // can't change, since the recorded number would lose its meaning. The second option isn't used
  // by a result and can still go.
  result.SetKennwertValue(value.id, 1);
  // The result was changed directly, so the page has to be filled again before its buttons reflect
  // the record.
  Frame->FillKennwert();
  EXPECT_FALSE(Frame->RadioButton_TestValue_Value->isEnabled());
  Frame->ListView_Optionen->setCurrentRow(0);
  Frame->Button_RemoveOption->click();
  EXPECT_EQ(2, value.GetOptionCount());
  EXPECT_EQ(std::vector<std::string>{StringResources().GetString("TESTING_REMOVEVALUEOPTIONERROR")},
            Dialogs);
  Frame->ListView_Optionen->setCurrentRow(1);
  Frame->Button_RemoveOption->click();
  EXPECT_EQ(1, value.GetOptionCount());
}

TEST_F(PruefungWorkbench, AYesNoReferenceIsShownAndNoCharacteristicLocksTheKinds) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  Module->AddKennwert();
  TKennwert& value = *plan.FindKennwert(Module->CurrentKennwert);
  value.art = TKennwert::ArtYesNo;
  Frame->ShowKennwertTab();
  // The references go from yes to no and back to yes, so a radio button that kept its state from
  // the previous fill would be caught in either direction.
  for (const double reference : {1.0, 0.0, 1.0}) {
    value.sollwert = reference;
    Frame->FillKennwert();
    EXPECT_EQ(reference != 0.0, Frame->RadioButton_TestValueYesNo_Yes->isChecked()) << reference;
    EXPECT_EQ(reference == 0.0, Frame->RadioButton_TestValueYesNo_No->isChecked()) << reference;
  }
  EXPECT_TRUE(Frame->RadioButton_TestValue_Value->isEnabled());
  // With no characteristic value current there is nothing a kind could be written to, so all three
  // buttons have to be disabled by the next fill.
  Module->CurrentKennwert = 0;  // none
  Frame->FillKennwert();
  for (QRadioButton* kind : {Frame->RadioButton_TestValue_Value, Frame->RadioButton_TestValue_YesNo,
                             Frame->RadioButton_TestValue_Option})
    EXPECT_FALSE(kind->isEnabled());
}

TEST_F(PruefungWorkbench, FillingAPageChangesNothingAndShowsTheNotes) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefpunkt& point = plan.GetPruefpunkt(0);
  point.hinweis = "measure at the rim";
  Module->SelectPruefpunkt(point.id);
  Frame->ShowPruefpunktTab();
  EXPECT_EQ("measure at the rim", Frame->Memo_TestPoint_Note->toPlainText().toStdString());
  // Selecting point 0 means none. The page has to lose the previous point's note and turn its
  // limit read-only, or input would seem to belong to a point.
  Module->SelectPruefpunkt(0);
  Frame->ShowPruefpunktTab();
  EXPECT_TRUE(Frame->Memo_TestPoint_Note->toPlainText().isEmpty());
  EXPECT_TRUE(Frame->Edit_TestPoint_UpperLimit->isReadOnly());

  Module->AddKennwert();
  TKennwert& value = *plan.FindKennwert(Module->CurrentKennwert);
  // 1.234 has more decimals than the field shows. Filling the field sets its text, and if that
  // were taken for typing, the reference would be written back as 1.23.
  value.sollwert = 1.234f;
  value.oberegrenze = 1.5f;
  value.unteregrenze = 0.25f;
  value.hinweis = "by eye";
  Frame->ShowKennwertTab();
  // Shown with two decimals, kept with all of them.
  EXPECT_EQ("1.23", Frame->Edit_TestValue_ReferenceValue->text().toStdString());
  EXPECT_FLOAT_EQ(1.234f, value.sollwert);
  EXPECT_EQ("by eye", Frame->Memo_TestValue_Note->toPlainText().toStdString());

  // A recorded number turns the measured value's edit back from yellow.
  TPruefErgebnis& result = plan.AddErgebnis();
  Module->SelectCurrentErgebnis(result.id);
  Module->SelectKennwert(value.id);
  Frame->ShowPruefenTab();
  // Yellow marks a value still missing. Once 1.4 is recorded, the field takes the application's
  // base colour again, compared through the palette and not as a fixed white.
  EXPECT_EQ(QColor(255, 255, 0), Frame->Edit_Test_Value_Value->palette().color(QPalette::Base));
  Frame->Edit_Test_Value_Value->setText("1.4");
  EXPECT_EQ(QApplication::palette().color(QPalette::Base),
            Frame->Edit_Test_Value_Value->palette().color(QPalette::Base));
  float recorded = 0;
  EXPECT_TRUE(result.TryGetKennwertValue(value.id, recorded));
  EXPECT_FLOAT_EQ(1.4f, recorded);
}

// A characteristic value's unit is read from the project file as its author typed it: the
// definition and test pages show it as written, never as markup or a link.
TEST_F(PruefungWorkbench, AValuesUnitShowsAsWritten) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  Module->AddKennwert();
  TKennwert& value = *plan.FindKennwert(Module->CurrentKennwert);
  TPruefErgebnis& result = plan.AddErgebnis();
  Frame->resize(261, 345);
  Frame->show();
  // The three units cover a formatting tag, a link and an entity, each of which would look
  // different if it were read as rich text.
  for (const char* unit : {"<b>mm</b>", "<a href=x>u</a>", "N&nbsp;m"}) {
    SCOPED_TRACE(unit);
    value.units = unit;
    Frame->ShowKennwertTab();
    Frame->FillKennwert();
    QApplication::processEvents();
    // The image name ends in the code of the unit's second character, 98 for "b", 97 for "a" and
    // 38 for "&". This keeps the files apart without putting markup characters in a file name.
    measureuitest::KeepImage(Frame->grab().toImage(),
                             std::string("pruefung_unit_definition_") +
                                 std::to_string(unit[1]) + ".png");
    Module->SelectCurrentErgebnis(result.id);
    Module->SelectKennwert(value.id);
    Frame->ShowPruefenTab();
    QApplication::processEvents();
    measureuitest::KeepImage(Frame->grab().toImage(),
                             std::string("pruefung_unit_test_") + std::to_string(unit[1]) + ".png");
    // Gathers the unit labels of the definition page and of the test page, so a label on either
    // that falls back to guessing its text format is caught.
    std::vector<QLabel*> labels(std::begin(Frame->Label_TestValueUnit),
                                std::end(Frame->Label_TestValueUnit));
    labels.insert(labels.end(), std::begin(Frame->Label_Test_ValueUnit),
                  std::end(Frame->Label_Test_ValueUnit));
    for (QLabel* label : labels) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_EQ(label->text().toStdString(), unit);
      // As wide as the text as written: markup would show "mm" or "u" alone.
      EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(unit));
    }
  }
}

TEST_F(PruefungWorkbench, TheOptionPopupOffersEditingOnlyWithASelection) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  Module->AddKennwert();
  TKennwert& value = *plan.FindKennwert(Module->CurrentKennwert);
  value.art = TKennwert::ArtChoice;
  value.AddOption("red");
  Frame->ShowKennwertTab();
  // Without a current item there is nothing to edit or delete, so adding becomes the default
  // action; with an option selected, editing takes that place.
  Frame->ListView_Optionen->setCurrentItem(nullptr);
  Frame->ListView_OptionenContextPopup();
  EXPECT_FALSE(Frame->MenuItem_EditOption->isEnabled());
  EXPECT_FALSE(Frame->MenuItem_DeleteOption->isEnabled());
  EXPECT_EQ(Frame->MenuItem_AddOption, Frame->PopupMenu_Option->defaultAction());
  Frame->ListView_Optionen->setCurrentRow(0);
  Frame->ListView_OptionenContextPopup();
  EXPECT_TRUE(Frame->MenuItem_EditOption->isEnabled());
  EXPECT_TRUE(Frame->MenuItem_DeleteOption->isEnabled());
  EXPECT_EQ(Frame->MenuItem_EditOption, Frame->PopupMenu_Option->defaultAction());
  // An empty caption keeps the option's text; another one replaces it.
  Frame->ListView_Optionen->item(0)->setText("");
  EXPECT_EQ("red", value.GetOption(0)->text);
  EXPECT_EQ("red", Frame->ListView_Optionen->item(0)->text().toStdString());
  Frame->ListView_Optionen->item(0)->setText("green");
  EXPECT_EQ("green", value.GetOption(0)->text);
}

TEST_F(PruefungWorkbench, LockingNeedsAnEditorAndRemovingRecordedPointsAsks) {
  TModuleOption_Messung& messung = AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefErgebnis& result = plan.AddErgebnis();
  Module->SelectCurrentErgebnis(result.id);
  Frame->ShowPruefergebnisTab();
  // One character is too short for an editor's name and the lock is refused with a message; the
  // two characters of "Al" are enough.
  Frame->Edit_TestResult_Editor->setText("A");
  Frame->Button_TestResult_Lock->click();
  EXPECT_FALSE(result.locked);
  EXPECT_EQ(std::vector<std::string>{StringResources().GetString("TESTING_NOEDITORERROR")}, Dialogs);
  Frame->Edit_TestResult_Editor->setText("Al");
  Frame->Button_TestResult_Lock->click();
  EXPECT_TRUE(result.locked);
  EXPECT_EQ("Al", result.editor);
  EXPECT_TRUE(Frame->Edit_TestResult_Editor->isReadOnly());
  // The frame is never shown in this test, so isVisible would be false for any button. isVisibleTo
  // asks whether the button would appear if the frame were shown.
  EXPECT_FALSE(Frame->Button_TestResult_Lock->isVisibleTo(Frame.get()));

  // The confirmation depends on a recorded value: removing the measurement's points would discard
  // it, so the module asks first.
  result.SetPruefpunktValue(plan.GetPruefpunkt(0).id, 4);
  const TUUIDObject uuid(messung.UUID);
  Module->SetCurrentMessung(const_cast<TUUIDObject*>(&uuid));
  Dialogs.clear();
  // Cancel leaves the test point in place, and the second attempt answered with OK removes it.
  Answer = mrCancel;
  Module->RemoveCurrentMessung();
  EXPECT_EQ(std::vector<std::string>{StringResources().GetString("TESTING_REMOVEMEASURINGCONFIRMATION")},
            Dialogs);
  EXPECT_EQ(1, plan.GetPruefpunktCount());
  Answer = mrOk;
  Module->RemoveCurrentMessung();
  EXPECT_EQ(0, plan.GetPruefpunktCount());
}

TEST_F(PruefungWorkbench, WheelPopupAndDeleteShortcutThresholds) {
  AddMessung({4});
  TModuleOption_Pruefung& plan = NewPlan();
  TViewPort& viewport = *Module->GetViewPort();
  // The view is aimed at the plan's parts and its projection updated, so that the zoom steps and
  // the projected point below work on a defined camera.
  viewport.SetOrientation(1);
  viewport.ZoomToOutbox(plan.GetMeshContainer().GetOutbox());
  viewport.UpdateProjection();
  // Each case pairs a modifier and wheel delta with the plain delta that must zoom the same. Ctrl
  // makes 120 act as 12, a tenth; Shift makes 40 act as 120, three times as much; without either
  // the delta stays.
  for (const auto& [shift, delta, plain] :
       {std::tuple{TShiftState(ssCtrl), 120, 12}, std::tuple{TShiftState(ssShift), 40, 120},
        std::tuple{TShiftState(0), 120, 120}}) {
    // Brings the zoom to 100 whatever it was, once before the module's wheel step and once before
    // the plain one, so the two end values can be compared directly.
    viewport.ScaleZoom(100.0f / viewport.GetZoom());
    bool handled = false;
    Module->MouseWheel(nullptr, shift, delta, QPoint(), handled);
    const float zoomed = viewport.GetZoom();
    viewport.ScaleZoom(100.0f / viewport.GetZoom());
    viewport.MouseWheel(plain);
    EXPECT_FLOAT_EQ(viewport.GetZoom(), zoomed) << delta;
  }
  viewport.SetOrientation(1);
  viewport.ZoomToOutbox(plan.GetMeshContainer().GetOutbox());
  viewport.UpdateProjection();
  int32_t x = 0, y = 0;
  viewport.WorldToScreen({5, 5, 10}, x, y);
  // The right button opens the popup if the mouse moved less than 5 pixels on each axis; from 5 on
  // it counts as a drag. The axes are judged separately: (4, 4) still opens it although the way is
  // about 5.7 pixels long.
  for (const auto& [dx, dy, popups] : {std::tuple{4, 4, 1}, std::tuple{5, 0, 0},
                                       std::tuple{0, 5, 0}, std::tuple{0, 0, 1}}) {
    Popped = 0;
    Module->MouseDown(nullptr, mbRight, 0, x, y);
    Module->MouseUp(nullptr, mbRight, 0, x + dx, y + dy);
    EXPECT_EQ(popups, Popped) << dx << " " << dy;
  }

  QWidget* focused = nullptr;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleControlEvent>("getactivecontrol", [&focused] { return focused; }),
      "test");
  QPlainTextEdit memo;
  QTextEdit text;
  QScrollBar bar;
  QSpinBox spin;
  // 46 is the virtual key code of the Delete key.
  uint16_t key = 46;
  // Text editors, a spin box and a scroll bar keep the key for themselves. Otherwise deleting a
  // character in a field would delete the whole plan.
  for (QWidget* typing : std::initializer_list<QWidget*>{Frame->Edit_Test_Value_Value, &memo, &text,
                                                         &bar, &spin}) {
    focused = typing;
    key = 46;
    Module->KeyDown(key, 0);
    EXPECT_EQ(46, key);
    EXPECT_NE(nullptr, Module->GetCurrentOption());
  }
  focused = nullptr;
  focused = nullptr;
  // With no control focused, the same key deletes the current plan and comes back as 0, meaning
  // handled.
  Module->KeyDown(key, 0);
  EXPECT_EQ(0, key);
  EXPECT_EQ(nullptr, Module->GetCurrentOption());
}

// The plan holds one characteristic value of each kind, a changed limit and a locked result, so
// the saved form covers the branches that depend on kind or state.
TEST_F(PruefungWorkbench, APlanSurvivesThreeProjectRoundTrips) {
  AddMessung({4, 6});
  TModuleOption_Pruefung& plan = NewPlan();
  plan.GetPruefpunkt(0).oberegrenze = 4.5f;
  const char* kinds[] = {"number", "yes/no", "choice"};
  for (uint8_t art = 0; art < 3; ++art) {
    TKennwert& value = plan.AddKennwert();
    value.description = kinds[art];
    value.art = art;
    if (art == TKennwert::ArtChoice) {
      value.AddOption("red");
      value.AddOption("blue");
      // The reference and both limits are set to 2, the number of "blue", which makes that option
      // the one that passes.
      value.sollwert = value.oberegrenze = value.unteregrenze = 2;
    }
  }
  plan.Renumber();
  TPruefErgebnis& result = plan.AddErgebnis();
  result.SetPruefpunktValue(plan.GetPruefpunkt(1).id, 6.01f);
  result.SetKennwertValue(plan.GetKennwert(2).id, 2);
  result.editor = "Al";
  result.locked = true;
  auto saved = std::make_unique<TXMLNode>();
  saved->Name = "options";
  Host->Opts().SaveToXML(*saved, nullptr);
  const std::string original = XmlText(*saved);
  // Each round loads what the previous round saved but compares with the first text, so a small
  // drift, such as a rounded number, can't creep in step by step unnoticed.
  for (int round = 0; round < 3; ++round) {
    TModuleOptionHandler reloaded(nullptr);
    reloaded.LoadFromXML(*saved, nullptr, nullptr);
    auto again = std::make_unique<TXMLNode>();
    again->Name = "options";
    reloaded.SaveToXML(*again, nullptr);
    EXPECT_EQ(original, XmlText(*again)) << round;
    saved = std::move(again);
  }
  // Equal texts alone don't prove a complete save, because a field that is never written would be
  // missing from all of them. The last copy is therefore loaded and its contents checked one by
  // one.
  TModuleOptionHandler last(nullptr);
  last.LoadFromXML(*saved, nullptr, nullptr);
  TModuleOption_Pruefung* loaded = nullptr;
  for (int32_t i = 0; i < last.GetOptionCount(); ++i)
    if (auto* p = dynamic_cast<TModuleOption_Pruefung*>(last.GetOption(i))) loaded = p;
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ("Test 1", loaded->description);
  ASSERT_EQ(2, loaded->GetPruefpunktCount());
  EXPECT_FLOAT_EQ(4.5f, loaded->GetPruefpunkt(0).oberegrenze);
  ASSERT_EQ(3, loaded->GetKennwertCount());
  EXPECT_EQ(2, loaded->GetKennwert(2).GetOptionCount());
  EXPECT_EQ("blue", loaded->GetKennwert(2).GetOption(1)->text);
  ASSERT_EQ(1, loaded->GetErgebnisCount());
  EXPECT_TRUE(loaded->GetErgebnis(0).locked);
  EXPECT_EQ("Al", loaded->GetErgebnis(0).editor);
  float v = 0;
  EXPECT_TRUE(loaded->GetErgebnis(0).TryGetPruefpunktValue(loaded->GetPruefpunkt(1).id, v));
  EXPECT_FLOAT_EQ(6.01f, v);
}

// The pages in English with a plan, for a look by eye; no caption stays a raw key or empty.
TEST_F(PruefungWorkbench, ThePagesShowTheirCaptions) {
  AddMessung({4, 6});
  TModuleOption_Pruefung& plan = NewPlan();
  TPruefErgebnis& result = plan.AddErgebnis();
  Host->RefreshMeshTreeEntry();
  // Gives the pages a current result and test point, so they are shown filled and not in their
  // empty, read-only state.
  TestPoint(plan, result.id, plan.GetPruefpunkt(0));
  Frame->resize(261, 345);
  Frame->show();
  const struct {
    const char* Name;
    std::function<void()> Show;
  } pages[] = {
      {"base", [&] { Frame->ShowBaseTab(); }},
      {"definition", [&] { Frame->ShowDefinitionTab(); }},
      {"testpoint", [&] { Frame->ShowPruefpunktTab(); }},
      {"test", [&] { Frame->ShowPruefenTab(); }},
      {"result", [&] { Frame->ShowPruefergebnisTab(); }},
  };
  for (const auto& page : pages) {
    page.Show();
    // Lets pending layout and paint events run, so the image shows the page that was just
    // selected.
    QApplication::processEvents();
    const QImage image = Frame->grab().toImage();
    measureuitest::KeepImage(image, std::string("pruefung_frame_") + page.Name + ".png");
    for (QLabel* label : Frame->GetCurrentPage()->findChildren<QLabel*>()) {
      // Labels that don't apply to the current state are hidden and may be empty, so they are
      // skipped. The buttons further down are checked even when hidden.
      if (!label->isVisibleTo(Frame.get()) || label->parentWidget()->isHidden()) continue;
      EXPECT_EQ(std::string::npos, label->text().toStdString().find("%%%%")) << page.Name;
      EXPECT_FALSE(label->text().isEmpty()) << page.Name;
    }
    for (QPushButton* button : Frame->GetCurrentPage()->findChildren<QPushButton*>())
      EXPECT_FALSE(button->text().isEmpty()) << page.Name;
  }
}

}  // namespace
