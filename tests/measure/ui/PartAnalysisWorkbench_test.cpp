// The part-analysis workbench on a part of a scene tree held by a stand-in parts workspace: the
// option and undo step of the first analysis, the roll-back of a failing one, deleting results,
// the analysis drop-down, clicks in the view and in the list, and the option's project form.
// The render engine is a stub: nothing is drawn.
#include "measure/ui/Frame_PartAnalysis.h"
#include "measure/ui/KorvaneModule_PartAnalysis.h"
#include "measure/ui/KorvaneTreeHandler_Option_PartAnalysis.h"
#include "measure/ui/ModuleFactory_PartAnalysis.h"
#include "measure/ui/ModuleOption_PartAnalysis.h"
#include "measure/ui/PartAnalysis_GUIHandler.h"
#include "measure/ui/PartAnalysis_GUIHandler_Default.h"
#include "measure/ui/PartAnalysis_GUIHandler_UpDownSkin.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/OGLmodelRBTree.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "render/OGLmodel.h"
#include "render/OGLstate.h"
#include "measure/MeshAnalysis.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleMenuTree.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "tests/measure/ui/WorkbenchHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

namespace {

using measureuitest::TScopedStubEngine;
using measureuitest::TWorkbenchHost;

// Kept apart from 1, the general analysis's id in the expectations below, and from 999, which a
// test uses as a tag of no class.
constexpr int32_t TestTypeId = 77;

// An analysis of the tests' own class: its computation fails when asked to.
class TTestAnalysis : public TMeshAnalysis {
public:
  using TMeshAnalysis::TMeshAnalysis;
  int32_t GetTypeID() const override { return TestTypeId; }
  // There are no properties of its own: every name goes on to the base class's handling of unknown
  // ones, which gets raiseIfUnknown passed through.
  float GetPropertyValue(const std::string& name, bool raiseIfUnknown, bool& found) const override {
    return UnknownProperty(PrepareName(name, found), raiseIfUnknown, found);
  }
  // The status goes out before the throw, so a failing run has already used its callback when the
  // exception leaves.
  void Compute(const TAnalysisStatusCallback& status) override {
    status("computing");
    if (Fail) throw EKorvane("compute failed");
  }
  // Static because the analysis is made inside the class's factories, where a test holds no object
  // to set it on. It outlives a test, so SetUp puts it back to false; a test sets it before the
  // analysis is created.
  static inline bool Fail = false;
};

// Returns a fresh record on each call, so a test can change its copy, for example Enabled, and
// register that instead. The second factory ignores the project node: an analysis loaded from a
// project takes no data from it here.
TMeshAnalysisClass TestAnalysisClass() {
  return {TestTypeId,
          "PARTANALYSIS_SIZE",
          true,
          "test_analysis",
          "",
          [](TMeshAnalyzer& owner) { return std::make_unique<TTestAnalysis>(owner); },
          [](TMeshAnalyzer& owner, const TXMLNode&) { return std::make_unique<TTestAnalysis>(owner); }};
}

// A list entry 30 pixels high that notes where the mouse reached it.
class TNotingEntry : public TPartAnalysis_GUIHandlerResult {
public:
  using TPartAnalysis_GUIHandlerResult::TPartAnalysis_GUIHandlerResult;
  int32_t GetHeight() const override { return 30; }
  void Draw(QPainter& canvas, const QRect& rect, int32_t) const override {
    canvas.drawRect(rect.adjusted(1, 1, -2, -2));
    canvas.drawText(rect.adjusted(6, 0, 0, 0), Qt::AlignVCenter, QString("entry %1").arg(Index));
  }
  // Notes the first two coordinates as they arrive, which lets a test see what origin the list
  // measured them from. The next two numbers, the button and the shift state are dropped.
  void MouseDown(int32_t x, int32_t y, int32_t, int32_t, TMouseButton, TShiftState) override {
    Noted.push_back("down " + std::to_string(x) + " " + std::to_string(y));
  }
  void MouseMove(int32_t x, int32_t y, int32_t, int32_t, TShiftState) override {
    Noted.push_back("move " + std::to_string(x) + " " + std::to_string(y));
  }
  void Click() override { Noted.push_back("click"); }
  // Shared by the three handlers in order of arrival, so back() is the latest event whatever its
  // kind.
  std::vector<std::string> Noted;
};

// Declared ahead because the two classes need each other: the display returns its class, and the
// class creates the display. GetClass is defined after both, as turning the result into a base
// reference needs the complete type.
class TClickDisplayClass;
const TClickDisplayClass& ClickDisplayClass();

// The display of the test analysis: two entries, and it takes clicks in the view.
class TClickDisplay : public TPartAnalysis_GUIHandler, public IPartAnalysisClickTarget {
public:
  TClickDisplay(TMeshAnalysis& analysis, TOGLstate* state, uint8_t scheme)
      : TPartAnalysis_GUIHandler(analysis, state, scheme) {
    // Both entries are TNotingEntry objects; the unchecked cast in Entry relies on that, so adding
    // another kind here would break it.
    for (int i = 0; i < 2; ++i) AddResult(std::make_unique<TNotingEntry>(*this));
  }
  const TPartAnalysis_GUIHandlerClass& GetClass() const override;
  void Click(int32_t x, int32_t y) override {
    Clicks.push_back(std::to_string(x) + " " + std::to_string(y));
  }
  TNotingEntry& Entry(int32_t index) { return static_cast<TNotingEntry&>(GetResult(index)); }
  std::vector<std::string> Clicks;
};

class TClickDisplayClass : public TPartAnalysis_GUIHandlerClass {
public:
  // The type id in this record ties the display to the analysis: SetUp looks the display class up
  // by the same number.
  TMeshAnalysisClass GetAnalysisClass() const override { return TestAnalysisClass(); }
  std::unique_ptr<TPartAnalysis_GUIHandler> Create(TMeshAnalysis& analysis, TOGLstate* state,
                                                   uint8_t scheme) const override {
    return std::make_unique<TClickDisplay>(analysis, state, scheme);
  }
};

// One object for the whole process, since the display class is registered once and stays
// registered from test to test, beyond the life of any fixture.
const TClickDisplayClass& ClickDisplayClass() {
  static const TClickDisplayClass displayClass;
  return displayClass;
}

const TPartAnalysis_GUIHandlerClass& TClickDisplay::GetClass() const { return ClickDisplayClass(); }

// A popup menu that can be the sender of the drop-down's event.
class TPopup : public QMenu, public TObject {};

// Each test gets its own host, module and frame, but the configuration, the class registries, the
// event handler and the dialog handler are shared by the whole process. SetUp brings those to a
// known state and TearDown takes out what would point into a dead fixture.
class PartAnalysisWorkbench : public ::testing::Test {
protected:
  // The application has to exist before the frame, as Qt allows no widget without one. The
  // configuration defaults and class registrations also come before the module and frame are
  // built.
  void SetUp() override {
    measureuitest::EnsureApplication();
    measureuitest::EnglishTexts();
    ConfigHandler().RegisterAllDefaults();
    RegisterShortcutDefaults(ConfigHandler());
    // Registered just where the setting is missing, so an existing default, such as one from an
    // earlier test in the same process, is left as it is.
    for (const char* key : {"defaultplatformsizex", "defaultplatformsizey", "defaultplatformsizez"})
      if (ConfigHandler().FindSetting("setting", key, false) == nullptr)
        ConfigHandler().RegisterDefault("setting", key, "200");
    RegisterPartAnalysisOptionClass();
    RegisterOptionRow_PartAnalysis();
    RegisterPartAnalysisGUIHandler_Default();
    // Guarded, unlike the analysis class below: TearDown takes the analysis class out again but
    // leaves this one in.
    if (PartAnalysisGUIHandlers().FindByTypeID(TestTypeId) == nullptr)
      PartAnalysisGUIHandlers().RegisterClass(ClickDisplayClass());
    MeshAnalysisRegistrator().RegisterClass(TestAnalysisClass());
    TTestAnalysis::Fail = false;
    // The stub comes first and goes last, so the host, module and frame live entirely within its
    // lifetime.
    Engine = std::make_unique<TScopedStubEngine>();
    Host = std::make_unique<TWorkbenchHost>();
    // The module gets a plain pointer to the host, and the frame one to the module; the fixture
    // keeps ownership of all three.
    Module = std::make_unique<TKorvaneModule_PartAnalysis>(Host.get());
    Frame = std::make_unique<TPartAnalysisFrame>(nullptr, Module.get());
    RegisterPartAnalysisEvents(Module.get(), Frame.get(), "partanalysis");
    // Every message is noted and answered with OK, so no test waits for a user. The handler
    // captures the fixture and must be removed before the fixture dies.
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Dialogs.push_back(text);
      return mrOk;
    });
  }
  // The dialog handler and the events go first, because they refer to the fixture, module and
  // frame. The objects then go in reverse order of creation, each before the one it points to.
  // Unregistering the type id also removes a changed record a test put in its place.
  void TearDown() override {
    SetMessageDialogHandler({});
    ModuleEventHandler().Clear();
    Frame.reset();
    Module.reset();
    Host.reset();
    Engine.reset();
    MeshAnalysisRegistrator().UnregisterClass(TestTypeId);
  }

  // Null when the part has no such option. The lookup runs afresh on each call; a pointer kept
  // from it dangles once an undo, a deletion or a roll-back removes the option.
  TModuleOption_PartAnalysis* Option() {
    return dynamic_cast<TModuleOption_PartAnalysis*>(
        Host->Opts().FindOptionOfClass(TModuleOption_PartAnalysis::Class()));
  }
  // The analysis of the kind, chosen as a menu item with its type id as the tag.
  void Choose(int32_t typeId) {
    // The item lives on the stack for this one call, so the analysis is made at once here, without
    // the event queue that a real menu click goes through.
    TWorkAroundMenuItem item(nullptr);
    item.Tag = typeId;
    Module->CreateAnalysis(&item);
  }
  // Lists the kinds in the analyzer's order, which is the order of creation. The option must
  // exist, as the result of Option() is used unchecked.
  std::vector<int32_t> AnalysisTypes() {
    std::vector<int32_t> types;
    for (int32_t i = 0; i < Option()->GetAnalyzer().GetCount(); ++i)
      types.push_back(Option()->GetAnalyzer().GetAnalysis(i).GetTypeID());
    return types;
  }
  // Needs an option with a current display. A display of another kind makes the reference cast
  // throw, which fails the test.
  TClickDisplay& CurrentClickDisplay() {
    return dynamic_cast<TClickDisplay&>(*Option()->GetCurrentDisplay());
  }

  std::unique_ptr<TScopedStubEngine> Engine;
  std::unique_ptr<TWorkbenchHost> Host;
  std::unique_ptr<TKorvaneModule_PartAnalysis> Module;
  std::unique_ptr<TPartAnalysisFrame> Frame;
  // Texts in order of appearance; empty means that nothing was reported to the user.
  std::vector<std::string> Dialogs;
};

TEST_F(PartAnalysisWorkbench, TheFirstAnalysisMakesTheOptionWithOneUndoStep) {
  // Without a sender there is no tag to read, and the general analysis is made.
  Module->CreateAnalysis(nullptr);
  TModuleOption_PartAnalysis* option = Option();
  // The streamed text is evaluated only when the assertion fails, and then there is at least one
  // entry to read.
  ASSERT_TRUE(Dialogs.empty()) << Dialogs[0];
  ASSERT_NE(nullptr, option);
  EXPECT_EQ((std::vector<int32_t>{TMeshAnalysis_Default::TypeID}), AnalysisTypes());
  ASSERT_EQ(1u, option->Displays.size());
  TQMS_UndoManager& history = *Module->GetUndoManager();
  EXPECT_EQ(1, history.GetCount());
  // The result's row took the focus: option and result are current, the list shows the entries.
  EXPECT_EQ(option->GetId(), Host->CurrentOption);
  EXPECT_EQ(option->GetAnalyzer().GetAnalysis(0).GetId(), option->CurrentResultId);
  // The general display contributes six entries. The count grows to 6 + 6 + 2 = 14 below, as the
  // list holds the entries of all results and not just those of the current one.
  EXPECT_EQ(6, Frame->GetListBox()->count());
  Frame->resize(301, 395);
  Frame->show();
  QApplication::processEvents();
  measureuitest::KeepImage(Frame->grab().toImage(), "partanalysis_frame_general.png");

  // A tag of no class runs the general analysis; a known tag its class; no further undo step.
  Choose(999);
  Choose(TestTypeId);
  EXPECT_EQ(option, Option());
  // The step belongs to the creation of the option, so three analyses still share one step, and
  // undoing it removes them together with the option.
  EXPECT_EQ(1, history.GetCount());
  EXPECT_EQ((std::vector<int32_t>{1, 1, TestTypeId}), AnalysisTypes());
  EXPECT_EQ(6 + 6 + 2, Frame->GetListBox()->count());
  EXPECT_TRUE(Dialogs.empty());

  TQMS_UndoManagerState& state = *history.GetState(0);
  EXPECT_EQ("partanalysis", state.GetGroupName());
  EXPECT_EQ("Create Part Analysis", state.GetCaption());
  EXPECT_FALSE(state.CanRedo());
  state.Undo();
  EXPECT_EQ(nullptr, Option());
}

// Ctrl+Z takes back the newest option of the workbench's own history, asking nothing; Ctrl+Y
// brings none back, since a created option has no redo. A step whose option was deleted since
// is passed over, a focused text field keeps the key, and with nothing left the key does nothing.
TEST_F(PartAnalysisWorkbench, CtrlZTakesBackTheNewestOptionAndCtrlYFindsNoRedo) {
  Module->CreateAnalysis(nullptr);
  Module->DeleteAnalysisOption();
  Module->CreateAnalysis(nullptr);
  Choose(TestTypeId);
  TQMS_UndoManager& history = *Module->GetUndoManager();
  // The first creation makes step 0 and the deletion adds none; the second creation makes step 1,
  // and Choose joins the existing option without a step. The history thus starts at position 1,
  // with step 0 referring to an option already gone.
  ASSERT_EQ(2, history.GetCount());
  ASSERT_NE(nullptr, Option());
  QLineEdit field;
  QWidget* focused = nullptr;
  // The lambda holds focused by reference, so each step below changes the answer without
  // registering again. TearDown clears the event.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleControlEvent>("getactivecontrol", [&focused] { return focused; }),
      "test");
  struct Step {
    const char* Name;
    uint16_t Key;
    bool Typing;        // a text field has the focus
    uint16_t KeyAfter;  // 0: the workbench took the key
    bool HasOption;     // the part keeps its analysis option afterwards
    int32_t Position;   // of the workbench's history afterwards
  };
  // The rows build on each other and can't be reordered: the position goes from 1 to 0 to -1,
  // where -1 means no step is left to undo. The step of the deleted option still takes the key and
  // moves the position, though there is nothing to remove.
  const Step steps[] = {
      {"Ctrl+Y with nothing undone", 'Y', false, 'Y', true, 1},
      {"Ctrl+Z in a text field", 'Z', true, 'Z', true, 1},
      {"Ctrl+Z", 'Z', false, 0, false, 0},
      {"Ctrl+Y after Ctrl+Z", 'Y', false, 'Y', false, 0},
      {"Ctrl+Z on the deleted option's step", 'Z', false, 0, false, -1},
      {"Ctrl+Z with nothing left", 'Z', false, 0, false, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    Dialogs.clear();
    focused = step.Typing ? &field : nullptr;
    // A copy, because KeyDown takes the key by reference and sets it to 0 when it has handled it.
    uint16_t key = step.Key;
    Module->KeyDown(key, ssCtrl);
    EXPECT_EQ(step.KeyAfter, key);
    EXPECT_EQ(step.HasOption, Option() != nullptr);
    EXPECT_EQ(step.Position, history.GetPosition());
    EXPECT_TRUE(Dialogs.empty());
  }
}

TEST_F(PartAnalysisWorkbench, AFailingAnalysisIsTakenOutAgain) {
  TTestAnalysis::Fail = true;
  Choose(TestTypeId);
  EXPECT_EQ(nullptr, Option());  // the option it made is gone with it
  EXPECT_EQ(std::vector<std::string>{"Error while initializing analysis."}, Dialogs);
  // Its undo step stays and then finds nothing to remove.
  TQMS_UndoManager& history = *Module->GetUndoManager();
  // The step was recorded before the computation failed, and the roll-back leaves it in the
  // history.
  ASSERT_EQ(1, history.GetCount());
  history.GetState(0)->Undo();

  TTestAnalysis::Fail = false;
  Module->CreateAnalysis(nullptr);
  TTestAnalysis::Fail = true;
  Choose(TestTypeId);
  ASSERT_NE(nullptr, Option());  // the option keeps its earlier analysis
  EXPECT_EQ((std::vector<int32_t>{1}), AnalysisTypes());
  // The failed analysis leaves neither a result in the analyzer nor a display, so the two stay in
  // step.
  EXPECT_EQ(1u, Option()->Displays.size());
  // One message from each of the two failures; the successful general analysis between them added
  // none.
  EXPECT_EQ(2u, Dialogs.size());
}

TEST_F(PartAnalysisWorkbench, DeletingResultsChoosesTheSmallestRemainingOrRemovesTheOption) {
  Module->CreateAnalysis(nullptr);
  Choose(TestTypeId);
  Module->CreateAnalysis(nullptr);
  TModuleOption_PartAnalysis& option = *Option();
  std::vector<int32_t> ids;
  // The ids follow the order of the Displays keys, which the checks below take as ascending:
  // general, test, general.
  for (const auto& [id, display] : option.Displays) ids.push_back(id);
  ASSERT_EQ(3u, ids.size());
  Host->SetCurrentPartOption(option.GetId());
  Module->DeleteAnalysisResult(ids[0]);
  EXPECT_EQ(ids[1], option.CurrentResultId);
  EXPECT_EQ(2, option.GetAnalyzer().GetCount());
  // What remains is the test display with 2 entries and the second general one with 6.
  EXPECT_EQ(6 + 2, Frame->GetListBox()->count());
  // This one isn't current, so the current result stays where it was.
  Module->DeleteAnalysisResult(ids[2]);
  EXPECT_EQ(ids[1], option.CurrentResultId);
  // The last result takes the option with it. The reference option dangles from here on, which is
  // why the next check looks the option up again.
  Module->DeleteAnalysisResult(ids[1]);
  EXPECT_EQ(nullptr, Option());
  EXPECT_TRUE(Host->PartRow->IsSelected());
  EXPECT_EQ(0, Frame->GetListBox()->count());
}

TEST_F(PartAnalysisWorkbench, TheDropDownListsTheEnabledKindsOrAnInertEntry) {
  TPopup popup;
  Module->FillAnalysisPopup(&popup);
  std::vector<std::string> captions;
  std::vector<int32_t> tags;
  for (QAction* action : popup.actions()) {
    captions.push_back(action->text().toStdString());
    // The type id travels in the item's Tag, which is what CreateAnalysis reads from its sender.
    tags.push_back(dynamic_cast<TWorkAroundMenuItem*>(action)->Tag);
  }
  const TMeshAnalysisRegistrator& registry = MeshAnalysisRegistrator();
  std::vector<int32_t> enabled;
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (registry.GetClass(i).Enabled) enabled.push_back(registry.GetClass(i).TypeID);
  EXPECT_EQ(enabled, tags);
  EXPECT_EQ(TestTypeId, tags.back());
  EXPECT_EQ(StringResources().GetString("PARTANALYSIS_SIZE"), captions.back());
  // A click queues the choice with an item of its own, as the menu is cleared when it opens.
  popup.actions().back()->trigger();
  // The trigger has only queued the choice; the analysis comes into being when the queue is worked
  // off.
  ModuleEventHandler().ProcessQueue();
  ASSERT_NE(nullptr, Option());
  EXPECT_EQ((std::vector<int32_t>{TestTypeId}), AnalysisTypes());

  // Without an enabled kind: one entry that does nothing.
  std::vector<TMeshAnalysisClass> kept;
  // The first class is taken each time until none is left, since unregistering moves the others
  // up. The record is copied before its entry goes.
  while (registry.GetCount() > 0) {
    kept.push_back(registry.GetClass(0));
    MeshAnalysisRegistrator().UnregisterClass(kept.back().TypeID);
  }
  Module->FillAnalysisPopup(&popup);
  // Put back in the old order before the assertions, so that a failing one can't leave the shared
  // registry empty for later tests.
  for (const TMeshAnalysisClass& kind : kept) MeshAnalysisRegistrator().RegisterClass(kind);
  // The popup still held the earlier entries, so a count of one also shows that filling clears it
  // first.
  ASSERT_EQ(1, popup.actions().size());
  EXPECT_EQ("No analysis available", popup.actions()[0]->text().toStdString());
  popup.actions()[0]->trigger();
  EXPECT_EQ(0, ModuleEventHandler().GetQueueCount());
}

TEST_F(PartAnalysisWorkbench, ViewClicksReachTheDisplayOnlyInSelectModeAndNotAfterADoubleClick) {
  Choose(TestTypeId);
  TClickDisplay& display = CurrentClickDisplay();
  // Nothing is drawn that would set a viewport, so it is given by hand; all the clicks below lie
  // inside it.
  Option()->GetRenderState().SetViewport(0, 0, 400, 300);
  Module->MouseDown(nullptr, mbLeft, 0, 10, 20);
  Module->MouseUp(nullptr, mbLeft, 0, 10, 20);
  Module->MouseDown(nullptr, mbRight, 0, 11, 21);
  Module->MouseUp(nullptr, mbRight, 0, 11, 21);
  // The double click marks the next press to be ignored, and that press uses the mark up. So 12 22
  // is lost while 13 23 arrives; 11 21 is dropped for its right button and 14 24 for the zoom
  // tool.
  Module->DblClick(nullptr);
  Module->MouseDown(nullptr, mbLeft, 0, 12, 22);  // the press after the double click
  Module->MouseUp(nullptr, mbLeft, 0, 12, 22);
  Module->MouseDown(nullptr, mbLeft, 0, 13, 23);
  Module->MouseUp(nullptr, mbLeft, 0, 13, 23);
  Module->SetToolMode(TKorvaneModule_PartAnalysis::ToolZoom);
  Module->MouseDown(nullptr, mbLeft, 0, 14, 24);
  Module->MouseUp(nullptr, mbLeft, 0, 14, 24);
  EXPECT_EQ((std::vector<std::string>{"10 20", "13 23"}), display.Clicks);
}

TEST_F(PartAnalysisWorkbench, ListMouseEventsGoToTheSelectedRowRelativeToItsTop) {
  Choose(TestTypeId);
  TClickDisplay& display = CurrentClickDisplay();
  Frame->resize(301, 395);
  Frame->show();
  // The rows have reliable rectangles once the list has been shown and laid out, and the positions
  // below are computed from them.
  QApplication::processEvents();
  QListWidget& list = *Frame->GetListBox();
  ASSERT_EQ(2, list.count());
  const QRect second = list.visualItemRect(list.item(1));
  QWidget* viewport = list.viewport();
  const QPoint inSecond(15, second.top() + 7);
  QMouseEvent press(QEvent::MouseButtonPress, inSecond, viewport->mapToGlobal(inSecond),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Sent to the viewport, as a Qt item view receives its mouse events there and its item
  // rectangles use the same coordinates. The press is 7 pixels below the row's top, hence "down 15
  // 7".
  QApplication::sendEvent(viewport, &press);
  EXPECT_EQ(1, list.currentRow());
  EXPECT_EQ((std::vector<std::string>{"down 15 7"}), display.Entry(1).Noted);
  // A move over the first row still reaches the selected one.
  const QPoint inFirst(20, list.visualItemRect(list.item(0)).top() + 3);
  QMouseEvent move(QEvent::MouseMove, inFirst, viewport->mapToGlobal(inFirst), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  // The position is measured from the selected row even above it, so y turns negative: with rows
  // 30 high, 3 - 30 = -27.
  EXPECT_EQ("move 20 " + std::to_string(inFirst.y() - second.top()), display.Entry(1).Noted.back());
  EXPECT_TRUE(display.Entry(0).Noted.empty());
  // The press above had no release, so no click came from the list; the handler is called
  // directly.
  Frame->ListBox_PartAnalysisClick();
  EXPECT_EQ("click", display.Entry(1).Noted.back());
  EXPECT_EQ(display.GetAnalysis().GetId(), Option()->CurrentResultId);
  measureuitest::KeepImage(Frame->grab().toImage(), "partanalysis_frame_test.png");
}

TEST_F(PartAnalysisWorkbench, ThePlatformModelIsNeverInTheScene) {
  Module->CreateAnalysis(nullptr);
  TPartAnalysis_GUIHandler& display = *Option()->GetCurrentDisplay();
  ASSERT_GE(display.GetModelCount(), 2);
  TOGLmodelRBTree* scene = Module->CollectSceneModels();
  // The platform is the last of the display's models, so at least one other must come before it.
  TOGLmodel* platform = display.GetModel(display.GetModelCount() - 1);
  ASSERT_NE(nullptr, platform);
  EXPECT_FALSE(platform->Visible);
  EXPECT_EQ(nullptr, scene->Get(static_cast<uint32_t>(platform->GetModelId())));
  // Model 0 is present, which shows that the platform's lookup failed in a filled scene and not in
  // an empty one.
  EXPECT_NE(nullptr, scene->Get(0));
}

TEST_F(PartAnalysisWorkbench, AnOptionOfTwoAnalysesSurvivesThreeProjectRoundTrips) {
  Module->CreateAnalysis(nullptr);
  Choose(TestTypeId);
  // Counts the mesh nodes over all options. An option without a container counts as none, since
  // the lookup is told not to raise.
  const auto meshEntries = [](const TXMLNode& options) {
    int count = 0;
    for (int i = 0; i < options.GetChildCount(); ++i) {
      const TXMLNode* meshes = options.GetChild(i)->FindChild("meshcontainer", false);
      for (int j = 0; meshes != nullptr && j < meshes->GetChildCount(); ++j)
        count += meshes->GetChild(j)->Name == "mesh";
    }
    return count;
  };
  auto saved = std::make_unique<TXMLNode>();
  saved->Name = "options";
  Host->Opts().SaveToXML(*saved, nullptr);
  // Both analyses work on the same part, so its mesh is written once and not once per analysis.
  EXPECT_EQ(1, meshEntries(*saved));
  // Each round loads what the round before saved, so a mesh written twice would add up and show
  // even if a single round hid it.
  for (int round = 0; round < 3; ++round) {
    TModuleOptionHandler reloaded(nullptr);
    reloaded.LoadFromXML(*saved, nullptr, nullptr);
    ASSERT_EQ(1, reloaded.GetOptionCount());
    auto& option = dynamic_cast<TModuleOption_PartAnalysis&>(*reloaded.GetOption(0));
    EXPECT_EQ(2, option.GetAnalyzer().GetCount());
    EXPECT_EQ(TestTypeId, option.GetAnalyzer().GetAnalysis(1).GetTypeID());
    // Loading restores the analyses but makes no displays, so there is no current result or
    // display either.
    EXPECT_TRUE(option.Displays.empty());
    EXPECT_EQ(0, option.CurrentResultId);
    EXPECT_EQ(nullptr, option.GetCurrentDisplay());
    EXPECT_EQ(1, option.GetMeshContainer().GetCount());
    EXPECT_EQ(1, option.GetAnalyzer().GetContainer().GetCount());
    auto again = std::make_unique<TXMLNode>();
    again->Name = "options";
    reloaded.SaveToXML(*again, nullptr);
    EXPECT_EQ(1, meshEntries(*again)) << round;
    saved = std::move(again);
  }
  // An older project that holds each part twice reads it once.
  TXMLNode* meshes = saved->GetChild(0)->FindChild("meshcontainer", true);
  // Copied by value first, because adding a child changes the very container the original node
  // sits in.
  TXMLNode copy(*meshes->GetChild(0));
  meshes->AddChild("mesh")->Assign(copy);
  TModuleOptionHandler older(nullptr);
  older.LoadFromXML(*saved, nullptr, nullptr);
  ASSERT_EQ(1, older.GetOptionCount());
  EXPECT_EQ(1, older.GetOption(0)->GetMeshContainer().GetCount());
}

}  // namespace

namespace {

TEST_F(PartAnalysisWorkbench, ToolModesSetTheCursorAndTheZoomRectangle) {
  std::vector<int32_t> cursors;
  // Registered before the analysis is chosen, so the expected list of 5 for zoom and 0 for select
  // also shows that choosing sets no cursor.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleCursorEvent>("setcursor",
                                           [&cursors](int16_t cursor) { cursors.push_back(cursor); }),
      "test");
  Choose(TestTypeId);
  Option()->GetRenderState().SetViewport(0, 0, 400, 300);
  Module->SetToolMode(TKorvaneModule_PartAnalysis::ToolZoom);
  Module->MouseDown(nullptr, mbLeft, 0, 10, 10);
  // Checked between press and release, while the drag is still under way.
  EXPECT_TRUE(Module->ZoomRectangleMode);
  Module->MouseUp(nullptr, mbLeft, 0, 10, 10);
  Module->SetToolMode(TKorvaneModule_PartAnalysis::ToolSelect);
  Module->MouseDown(nullptr, mbLeft, 0, 10, 10);
  EXPECT_FALSE(Module->ZoomRectangleMode);
  Module->MouseUp(nullptr, mbLeft, 0, 10, 10);
  EXPECT_EQ((std::vector<int32_t>{5, 0}), cursors);
  EXPECT_EQ(TKorvaneModule_PartAnalysis::ToolZoom, Module->PreviousToolMode);
}

TEST_F(PartAnalysisWorkbench, ADisabledKindComputesNothingAndDeletingTheOptionSelectsThePart) {
  // The id must be free before the changed record can take its place; TearDown removes that record
  // by the same id.
  MeshAnalysisRegistrator().UnregisterClass(TestTypeId);
  TMeshAnalysisClass disabled = TestAnalysisClass();
  disabled.Enabled = false;
  MeshAnalysisRegistrator().RegisterClass(disabled);
  Choose(TestTypeId);
  // A known but disabled kind does nothing and reports nothing, whereas an unknown tag such as 999
  // falls back to the general analysis.
  EXPECT_EQ(nullptr, Option());
  EXPECT_TRUE(Dialogs.empty());

  Module->CreateAnalysis(nullptr);
  ASSERT_NE(nullptr, Option());
  Module->DeleteAnalysisOption();
  EXPECT_EQ(nullptr, Option());
  EXPECT_EQ(0, Host->CurrentOption);
  EXPECT_TRUE(Host->PartRow->IsSelected());
  EXPECT_EQ(0, Frame->GetListBox()->count());
}

// The up/down-skin kind of the drop-down makes its analysis with a result row and its two
// entries in the list, as the general one does.
TEST_F(PartAnalysisWorkbench, TheUpDownSkinEntryMakesItsAnalysisRowAndList) {
  RegisterPartAnalysisGUIHandler_UpDownSkin();
  TPopup popup;
  Module->FillAnalysisPopup(&popup);
  QAction* entry = nullptr;
  for (QAction* action : popup.actions())
    if (dynamic_cast<TWorkAroundMenuItem*>(action)->Tag == TMeshAnalysis_UpDownSkin::TypeID)
      entry = action;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text().toStdString(), "Up-/Downskins");
  entry->trigger();
  ModuleEventHandler().ProcessQueue();
  ASSERT_TRUE(Dialogs.empty()) << Dialogs[0];
  TModuleOption_PartAnalysis* option = Option();
  ASSERT_NE(option, nullptr);
  ASSERT_EQ(AnalysisTypes(), (std::vector<int32_t>{TMeshAnalysis_UpDownSkin::TypeID}));
  const auto& analysis =
      dynamic_cast<const TMeshAnalysis_UpDownSkin&>(option->GetAnalyzer().GetAnalysis(0));
  // The 10 mm cube: its top up, its bottom down.
  EXPECT_EQ(analysis.UpSkinComponentCount, 1);
  EXPECT_EQ(analysis.DownSkinComponentCount, 1);
  ASSERT_NE(dynamic_cast<TPartAnalysis_GUIHandler_UpDownSkin*>(option->GetCurrentDisplay()),
            nullptr);
  EXPECT_EQ(option->CurrentResultId, analysis.GetId());

  auto* row = dynamic_cast<TKorvaneTreeOptionEntry_PartAnalysis*>(
      Host->FindCurrentPartTreeChild(static_cast<uintptr_t>(option->GetId())));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->GetChildCount(), 1);
  auto* result = dynamic_cast<TKorvaneTreeOptionEntry_PartAnalysisResult*>(row->GetChild(0));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetAnalysisId(), analysis.GetId());
  EXPECT_EQ(result->GetIconName(), "bttree_analysis_updownskin");
  EXPECT_EQ(result->GetCaption(), "Up-/Downskins");

  EXPECT_EQ(Frame->GetListBox()->count(), 2);
  Frame->resize(301, 395);
  Frame->show();
  QApplication::processEvents();
  measureuitest::KeepImage(Frame->grab().toImage(), "partanalysis_frame_updownskin.png");
}

}  // namespace
