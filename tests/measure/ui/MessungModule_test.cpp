// The measurement workbench's module and frame on a part held by a stand-in parts workspace:
// new measurements' names and cuts, clicks that measure, the popup and wheel thresholds, the
// delete shortcut, a measurement in use, the cut edits. No GL: nothing is drawn.
#include "measure/ui/KorvaneModule_Messung.h"

#include "foundation/Config.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/ui/Frame_Messung.h"
#include "measure/ui/MessungHandler.h"
#include "measure/ui/MessungSettings.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "measure/MeshMarkingKinds.h"
#include "foundation/QMS_UndoManager.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleMenuTree.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "view/MeshCulling.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

namespace {

// The parts workspace as the workbench sees it: one part, a cube of 10 mm, with its options.
class TPartHost : public TKorvaneModule_Virtual, public IDefaultModulePartInterface {
public:
  // The cube goes into the shared mesh manager, and Mesh is a plain pointer to the entry there.
  // Nothing in this class takes the mesh out again, so each host made in the process adds one more
  // box.
  TPartHost() : TKorvaneModule_Virtual(nullptr), Options(nullptr), Tree(nullptr) {
    Mesh = &MeshManager().AddMesh(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}), nullptr, true);
  }
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "default"; }

  // The current option is kept as an id and looked up on each call, so an option that has been
  // removed gives null here instead of a dangling pointer.
  TModuleOption* GetCurrentPartOption() override { return Opts().FindOptionByID(CurrentOption); }
  TQGM_MeshTree* GetActiveMeshTree() override { return &Tree; }
  // Listeners are found by casting the child modules. A child that does not implement
  // IPartOptionListener is passed over, and a listener has to ask the host for the new option,
  // since the call carries none.
  void NotifyPartOptionChanged() override {
    for (int32_t i = 0; i < GetChildModuleCount(); ++i)
      if (auto* listener = dynamic_cast<IPartOptionListener*>(GetChildModule(i)))
        listener->PartOptionChanged();
  }
  // The id is cleared before the listeners are told, so one that asks for the current option
  // during the notification no longer finds the removed one. With no current option the listeners
  // are still notified.
  void RemoveCurrentPartOption() override {
    if (TModuleOption* option = GetCurrentPartOption()) Opts().RemoveOption(option);
    CurrentOption = 0;
    NotifyPartOptionChanged();
  }
  // An id that belongs to no option becomes 0, meaning no current option. Listeners are told even
  // when the id stays the same.
  void SetCurrentPartOption(int32_t optionId) override {
    CurrentOption = Opts().FindOptionByID(optionId) != nullptr ? optionId : 0;
    NotifyPartOptionChanged();
  }
  void RefreshMeshTreeEntry() override {}
  // The part is placed with a default matrix, and the tests use the cube's own coordinates as
  // world coordinates: a click at {2, 2, 10} is meant for the point (2, 2) of its top face.
  TModuleOptionMeshContainerEntry* AddCurrentPartToContainer(
      TModuleOptionMeshContainer& container) override {
    return container.AddMesh(PartUUID, *Mesh, TMMatrix());
  }
  TModuleOptionHandler* GetCurrentPartOptions() override { return &Opts(); }
  // The options of a part of a scene tree in place of the host's own, when given.
  TModuleOptionHandler& Opts() { return External != nullptr ? *External : Options; }
  // Not owned. While it is set, the option lookups of this class go to the given handler and
  // Options lies idle. A test that sets it must put it back to null before freeing the tree that
  // holds the handler, because the module is torn down later and still has this host.
  TModuleOptionHandler* External = nullptr;
  TKorvaneTreeEntry* GetCurrentPartTreeEntry() override { return nullptr; }
  void FocusCurrentPartTreeEntry() override {}
  TKorvaneTreeEntry* FindCurrentPartTreeChild(uintptr_t) override { return nullptr; }

  TModuleOptionHandler Options;
  TQGM_MeshTree Tree;
  TQGM_MeshManagerEntry* Mesh;
  TUUID PartUUID = TUUID::CreateNew();
  int32_t CurrentOption = 0;
};

class MessungModule : public ::testing::Test {
protected:
  // The order matters: the Qt application exists before any widget, defaults are registered before
  // they are reset to, the option classes are known before a measurement is created, and the popup
  // list is attached before the menus are built into it. The fixed viewport size gives the
  // world-to-pixel conversion a defined window.
  void SetUp() override {
    measureuitest::EnsureApplication();
    measureuitest::EnglishTexts();
    ConfigHandler().RegisterAllDefaults();
    RegisterMessungDefaults(ConfigHandler());
    RegisterShortcutDefaults(ConfigHandler());
    ConfigHandler().ResetToDefaults();
    RegisterMessungOptionClass();
    RegisterPruefungOptionClass();
    Host = std::make_unique<TPartHost>();
    Module = std::make_unique<TKorvaneModule_Messung>(Host.get());
    Popups = std::make_unique<TModulePopupMenuTreeList>(nullptr);
    Module->PopupMenuTreeList = Popups.get();
    Module->BuildPopupMenus();
    Module->GetViewPort()->SetSize(800, 600);
    TModuleEventHandler& events = ModuleEventHandler();
    events.RegisterEvent(std::make_unique<TModulePointValueEvent>(
                             "mapclienttoscreen",
                             [this](TIntPoint2D point, TIntPoint2D& result) {
                               // Counting here is how the tests notice a popup: the module asks
                               // for the screen position when it is about to show one. The point
                               // is handed back unchanged.
                               ++Popped;
                               result = point;
                             }),
                         "test");
    // The measuring engine fires this event when it has built a marking. Forwarding it to the
    // module closes the loop that the application would otherwise provide.
    events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("messung_updatemessungen",
                                                              [this] { Module->UpdateMarkings(); }),
                         "test");
    // Answers message boxes in place of the user, so no modal dialog blocks the run. The texts are
    // collected in order, and Answer is read at the time of the question, so a test can change it
    // between two steps.
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Dialogs.push_back(text);
      return Answer;
    });
  }
  // The module goes before the popup list it points to and before the host it was created with.
  // Resetting the configuration keeps modes stored by one test from becoming the defaults of the
  // next.
  void TearDown() override {
    SetMessageDialogHandler({});
    Module.reset();
    Popups.reset();
    Host.reset();
    ModuleEventHandler().Clear();
    ConfigHandler().ResetToDefaults();
  }

  // Relies on a new measurement being appended as the last option, then makes it current through
  // the host, which notifies the module. It reads Host->Options directly and therefore does not
  // fit a test that has set External. The reference is valid until the measurement is deleted.
  TModuleOption_Messung& NewMeasurement() {
    Module->CreateMeasurement();
    auto& option = dynamic_cast<TModuleOption_Messung&>(
        *Host->Options.GetOption(Host->Options.GetOptionCount() - 1));
    Host->SetCurrentPartOption(option.GetId());
    return option;
  }
  // The view from the top onto the part, zoomed to it.
  void LookFromTop() {
    TViewPort& viewport = *Module->GetViewPort();
    viewport.SetOrientation(1);
    viewport.ZoomToOutbox(Module->GetOptionOutbox());
    // The projection has to be up to date before Pixel converts a point, otherwise clicks would be
    // computed from the previous view.
    viewport.UpdateProjection();
  }
  // The result is rounded to whole pixels and the depth is lost: a click there meets whatever
  // surface the view shows first. From the top, points must therefore be given on the face z = 10.
  std::pair<int32_t, int32_t> Pixel(TVector3f world) {
    int32_t x, y;
    Module->GetViewPort()->WorldToScreen(world, x, y);
    return {x, y};
  }
  // Press and release on the same pixel, so the movement is zero and counts as a click and not as
  // a drag. The pick itself is made on release.
  void Click(TVector3f world) {
    const auto [x, y] = Pixel(world);
    Module->MouseDown(nullptr, mbLeft, 0, x, y);
    Module->MouseUp(nullptr, mbLeft, 0, x, y);
  }

  std::unique_ptr<TPartHost> Host;
  std::unique_ptr<TKorvaneModule_Messung> Module;
  std::unique_ptr<TModulePopupMenuTreeList> Popups;
  int Popped = 0;
  std::vector<std::string> Dialogs;
  // Confirmations are accepted unless a test sets mrNo first.
  int32_t Answer = mrYes;
};

// Names are searched for a gap and not derived from the number of measurements. After the
// renaming, 1 and 3 are taken: counting the two options and adding one would give a second
// "Measurement 3", while the first free name is "Measurement 2".
TEST_F(MessungModule, NewMeasurementTakesTheFirstFreeName) {
  TModuleOption_Messung& first = NewMeasurement();
  EXPECT_EQ("Measurement 1", first.Name);
  TModuleOption_Messung& second = NewMeasurement();
  EXPECT_EQ("Measurement 2", second.Name);
  second.Name = "Measurement 3";
  EXPECT_EQ("Measurement 2", NewMeasurement().Name);
  EXPECT_EQ(3, Host->Options.GetOptionCount());
  // Each creation is one undo step of the workbench.
  EXPECT_NE(nullptr, Module->GetUndoManager());
}

// A new measurement copies the scene's cuts axis by axis. The cube spans 0 to 10, so the X plane
// at 500 hides a half without touching the part and the axis is reset, slices included. The Y
// plane at 4 passes through it and is copied whole.
TEST_F(MessungModule, SceneCutsOutsideThePartAreNotTakenOver) {
  TCullingSettings& scene = Host->Tree.GetCullingSettings();
  ResetCullingSettings(scene);
  scene.Axes[0].LowerHalf = false;  // hides below x = 500: beyond the part
  scene.Axes[0].Value = 500;
  scene.Axes[0].ShowSlices = true;
  scene.Axes[1].UpperHalf = false;  // hides above y = 4: through the part
  scene.Axes[1].Value = 4;
  scene.Axes[1].ShowSlices = true;
  scene.Axes[2].ShowSlices = true;  // slices alone hide nothing
  scene.Axes[2].Value = -20;
  TModuleOption_Messung& option = NewMeasurement();
  const TCullingSettings& cuts = option.GetHandler().CutSettings;
  EXPECT_TRUE(cuts.Axes[0].UpperHalf && cuts.Axes[0].LowerHalf);
  EXPECT_FALSE(cuts.Axes[0].ShowSlices);
  EXPECT_FALSE(cuts.Axes[1].UpperHalf);
  EXPECT_TRUE(cuts.Axes[1].ShowSlices);
  EXPECT_FLOAT_EQ(4, cuts.Axes[1].Value);
  EXPECT_TRUE(cuts.Axes[2].ShowSlices);  // kept: this axis hides no half
  EXPECT_NE(nullptr, option.GetHandler().GetCutLines());

  // Without any cut in the scene the measurement starts without one.
  ResetCullingSettings(scene);
  EXPECT_EQ(nullptr, NewMeasurement().GetHandler().GetCutLines());
  // A cut on Y alone is taken too.
  scene.Axes[1].LowerHalf = false;
  scene.Axes[1].Value = 6;
  const TCullingAxis& y = NewMeasurement().GetHandler().CutSettings.Axes[1];
  EXPECT_FALSE(y.LowerHalf);
  EXPECT_FLOAT_EQ(6, y.Value);
}

// The points count where they are clicked, without snapping: from (2, 2) to (8, 6) the distance is
// the root of 36 + 16, about 7.21. Snapped to corners, the same clicks would give (0, 0) and (10,
// 10), about 14.14. The tolerance allows for clicks landing on whole pixels.
TEST_F(MessungModule, ClicksMeasureAcrossTheTopFace) {
  TModuleOption_Messung& option = NewMeasurement();
  LookFromTop();
  Click({2, 2, 10});
  Click({8, 6, 10});
  ASSERT_EQ(1, option.GetMarkings().GetCount());
  TMarkingValueUnit unit;
  EXPECT_NEAR(std::sqrt(36.0 + 16.0), option.GetMarkings().GetMarking(0).GetValue(unit), 0.05);
  // A freshly built marking becomes the current one. The delete shortcut relies on this when it
  // removes the last marking made.
  EXPECT_EQ(option.GetMarkings().GetMarking(0).Id, Module->CurrentMarkingId);
}

TEST_F(MessungModule, AnAnnotationClickTakesTheMemoTextLineByLine) {
  TModuleOption_Messung& option = NewMeasurement();
  TMessungFrame frame(nullptr, Module.get());
  // The module does not know the frame's memo but asks for its text through this event. The
  // handler refers to the local frame, so it must not be fired once the test body has ended.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleGetTextEvent>(
          "messung_getmarkingmemotext", [&frame](std::string& text) { frame.GetMarkingMemoText(text); }),
      "test");
  frame.FindButton("mess_hinweis")->click();
  frame.Memo_Hinweis->setPlainText("deburr\nboth sides");
  LookFromTop();
  Click({4, 4, 10});
  ASSERT_EQ(1, option.GetMarkings().GetCount());
  EXPECT_EQ((std::vector<std::string>{"deburr", "both sides"}),
            option.GetMarkings().GetMarking(0).Annotations);
  EXPECT_TRUE(frame.Memo_Hinweis->toPlainText().isEmpty());  // consumed
}

TEST_F(MessungModule, AFailedMarkingEndsTheInteractionBeforeTheErrorReachesTheUser) {
  TModuleOption_Messung& option = NewMeasurement();
  LookFromTop();
  Click({2, 2, 10});
  Click({8, 6, 10});
  TMeshMarkingHandler& markings = option.GetMarkings();
  // Prepares the failure: the first of two points is an anchor on an existing marking, kept by its
  // id. Once that marking is deleted, the step refers to nothing, and the next click, which
  // completes the pair, throws.
  option.GetHandler().AddAnchorStep(markings.GetMarking(0).Id, pcAnchor0, {2, 2, 10}, markings);
  markings.DeleteMarking(0);
  const auto [x, y] = Pixel({5, 5, 10});
  Module->MouseDown(nullptr, mbLeft, 0, x, y);
  EXPECT_TRUE(Module->PickPressActive);
  try {
    Module->MouseUp(nullptr, mbLeft, 0, x, y);
    FAIL() << "no exception";
  } catch (const EKorvane& e) {
    EXPECT_STREQ("Invalid Measure Point", e.what());
  }
  // The exception leaves through MouseUp, so the module has to end press, drag and hover before
  // passing it on. Otherwise the next mouse move would carry on an interaction whose button is
  // already up.
  EXPECT_FALSE(Module->PickPressActive);
  EXPECT_FALSE(Module->LabelDragActive);
  EXPECT_FALSE(option.GetHandler().HoverValid);
  EXPECT_EQ(0, Module->GetViewPort()->GetDragMode());
}

TEST_F(MessungModule, ARightClickThatMovedFivePixelsShowsNoPopup) {
  NewMeasurement();
  LookFromTop();
  const auto [x, y] = Pixel({5, 5, 10});
  struct Case {
    int Dx, Dy;
    int Popups;
  };
  // The threshold applies to each axis by itself: (5, 0) and (0, 5) suppress the popup, while (4,
  // 4) still shows it although the pointer travelled about 5.7 pixels diagonally. The sign of the
  // movement does not matter.
  for (const Case& c : {Case{5, 0, 0}, Case{0, 5, 0}, Case{-5, 0, 0}, Case{4, 4, 1}, Case{0, 0, 1}}) {
    Popped = 0;
    Module->MouseDown(nullptr, mbRight, 0, x, y);
    Module->MouseUp(nullptr, mbRight, 0, x + c.Dx, y + c.Dy);
    EXPECT_EQ(c.Popups, Popped) << c.Dx << " " << c.Dy;
  }
  // Beside the part there is nothing to offer.
  Popped = 0;
  Module->MouseDown(nullptr, mbRight, 0, 2, 2);
  Module->MouseUp(nullptr, mbRight, 0, 2, 2);
  EXPECT_EQ(0, Popped);
}

TEST_F(MessungModule, ControlWheelDividesTheDeltaByTen) {
  NewMeasurement();
  TViewPort& viewport = *Module->GetViewPort();
  struct Case {
    TShiftState Shift;
    int32_t Delta;
    int32_t Plain;  // the plain delta that zooms alike
  };
  // The division is an integer one that cuts towards zero: 5 becomes 0 and does not zoom, and -19
  // becomes -1, not -2. With Shift a delta of 40 zooms as a plain 120 does, and without a modifier
  // the delta passes unchanged.
  for (const Case& c : {Case{ssCtrl, 5, 0}, Case{ssCtrl, 120, 12}, Case{ssCtrl, -19, -1},
                        Case{ssShift, 40, 120}, Case{0, 120, 120}}) {
    // Brings the zoom back to 100 whatever it was, so that the module's wheel and the viewport's
    // own wheel start from the same value and their results can be compared.
    viewport.ScaleZoom(100.0f / viewport.GetZoom());
    bool handled = false;
    EXPECT_TRUE(Module->MouseWheel(nullptr, c.Shift, c.Delta, QPoint(), handled));
    EXPECT_TRUE(handled);
    const float zoomed = viewport.GetZoom();
    viewport.ScaleZoom(100.0f / viewport.GetZoom());
    viewport.MouseWheel(c.Plain);
    EXPECT_FLOAT_EQ(viewport.GetZoom(), zoomed) << c.Delta;
  }
}

TEST_F(MessungModule, TheWheelRecentresOnThePartUnderTheViewCentre) {
  NewMeasurement();
  LookFromTop();
  TViewPort& viewport = *Module->GetViewPort();
  // The centre starts above the cube at z = 20. Seen from the top, the view's axis through (3, 4)
  // enters the part at z = 10 and leaves it at z = 0, which gives the new centre z = 5 while x and
  // y stay.
  viewport.CenterOnPoint({3, 4, 20});
  bool handled = false;
  Module->MouseWheel(nullptr, 0, 120, QPoint(), handled);
  // Midway between where the view's axis enters and leaves the part.
  EXPECT_NEAR(3, viewport.Center.x, 1e-3f);
  EXPECT_NEAR(4, viewport.Center.y, 1e-3f);
  EXPECT_NEAR(5, viewport.Center.z, 1e-3f);
}

TEST_F(MessungModule, ADoubleClickOnALabelEditsItsMarkingAndSkipsTheNextPress) {
  TModuleOption_Messung& option = NewMeasurement();
  std::vector<int32_t> edited;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleIntValueEvent>("messung_editmarking",
                                             [&edited](int32_t id) { edited.push_back(id); }),
      "test");
  // Zero means that the press hit no label, so the double click has nothing to edit. The 7 used
  // further down need not belong to a marking, because the module just passes the id on.
  Module->MarkingAtMouseDown = 0;
  EXPECT_FALSE(Module->DblClick(nullptr));
  EXPECT_TRUE(edited.empty());
  EXPECT_FALSE(Module->SkipNextMouseDown);
  Module->MarkingAtMouseDown = 7;
  // The first press of a double click on a label already starts dragging it. The double click must
  // end that drag, or the label would follow the mouse while its marking is being edited.
  Module->LabelDragActive = true;
  EXPECT_FALSE(Module->DblClick(nullptr));
  EXPECT_EQ((std::vector<int32_t>{7}), edited);
  EXPECT_FALSE(Module->LabelDragActive);
  EXPECT_TRUE(Module->SkipNextMouseDown);
  // The press that follows is ignored, the one after is not.
  LookFromTop();
  const auto [x, y] = Pixel({5, 5, 10});
  EXPECT_FALSE(Module->MouseDown(nullptr, mbLeft, 0, x, y));
  EXPECT_FALSE(Module->PickPressActive);
  EXPECT_TRUE(Module->MouseDown(nullptr, mbLeft, 0, x, y));
  EXPECT_TRUE(Module->PickPressActive);
  // This click stores one point. Point to point needs two, so there is still no marking.
  Module->MouseUp(nullptr, mbLeft, 0, x, y);
  EXPECT_EQ(0, option.GetMarkings().GetCount());
}

// The target depends on the state: with focus in a text edit the key is left alone, with a current
// marking that marking goes without a question, and with none the whole measurement goes after a
// confirmation. A handled key is set to 0, so it is set to 46 again before each press.
TEST_F(MessungModule, DeleteShortcutDeletesTheMarkingOrTheMeasurementButNotInAnEdit) {
  TModuleOption_Messung& option = NewMeasurement();
  LookFromTop();
  Click({2, 2, 10});
  Click({8, 6, 10});
  Click({2, 8, 10});
  Click({8, 2, 10});
  ASSERT_EQ(2, option.GetMarkings().GetCount());
  QLineEdit edit;
  QWidget* focused = &edit;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleControlEvent>("getactivecontrol", [&focused] { return focused; }), "test");
  uint16_t key = 46;
  Module->KeyDown(key, 0);
  EXPECT_EQ(46, key);
  EXPECT_EQ(2, option.GetMarkings().GetCount());
  focused = nullptr;
  key = 46;
  Module->KeyDown(key, 0);
  EXPECT_EQ(0, key);
  ASSERT_EQ(1, option.GetMarkings().GetCount());  // the current (last) marking only
  EXPECT_TRUE(Dialogs.empty());
  // Id 0 clears the selection, so the next Delete is aimed at the measurement although it still
  // holds a marking.
  Module->SelectMarking(0);
  Answer = mrNo;
  key = 46;
  Module->KeyDown(key, 0);
  EXPECT_EQ((std::vector<std::string>{"Do you really want to delete the measurement with all its points?"}),
            Dialogs);
  EXPECT_EQ(1, Host->Options.GetOptionCount());  // No keeps it
  Answer = mrYes;
  key = 46;
  Module->KeyDown(key, 0);
  // From here on the reference option refers to a deleted object and must not be used.
  EXPECT_EQ(0, Host->Options.GetOptionCount());
}

// What protects a measurement is a recorded value, not the plan as such: after the synchronisation
// the plan already has a point for the marking, yet the measurement counts as in use from the
// first value on.
TEST_F(MessungModule, AMeasurementInUseIsNotDeleted) {
  EXPECT_FALSE(Module->IsMeasurementInUse());  // no measurement at all
  TModuleOption_Messung& option = NewMeasurement();
  LookFromTop();
  Click({2, 2, 10});
  Click({8, 6, 10});
  auto* plan = dynamic_cast<TModuleOption_Pruefung*>(
      Host->Options.GetOrAddOption(TModuleOption_Pruefung::Class(), &option.GetMeshContainer()));
  plan->SyncWithMessung(option.UUID, option.GetMarkings());
  Host->SetCurrentPartOption(option.GetId());
  EXPECT_FALSE(Module->IsMeasurementInUse());
  plan->AddErgebnis().SetPruefpunktValue(plan->GetPruefpunkt(0).id, 7.2f);
  EXPECT_TRUE(Module->IsMeasurementInUse());
  // The prepared answer is Yes, but no confirmation is reached: the sole dialog is the error text,
  // and both options, measurement and plan, stay on the part.
  Module->DeleteMeasurement();
  EXPECT_EQ((std::vector<std::string>{StringResources().GetString("MEASUREMENT_INUSE_ERROR")}), Dialogs);
  EXPECT_EQ(2, Host->Options.GetOptionCount());
  // Without recorded values the plan's points of the measurement go with it.
  plan->RemoveErgebnis(1);
  Module->DeleteMeasurement();
  EXPECT_EQ(1, Host->Options.GetOptionCount());
  EXPECT_EQ(0, plan->GetPruefpunktCount());
}

// Each scroll bar covers the part's extent in 1000 steps, so on the 10 mm cube one step is 0.01 mm
// and 1.5 stands at 150. The cut's value itself is not held to that range: 25 leaves the bar at
// its end, 1000, but is kept as 25.
TEST_F(MessungModule, FrameCutEditReadsACommaAndSwitchesSlicesOn) {
  TModuleOption_Messung& option = NewMeasurement();
  TMessungFrame frame(nullptr, Module.get());
  frame.ShowMessung();
  EXPECT_EQ(0, frame.ScrollBar_Schnitte[1]->value());
  // Setting the text acts like typing: the edit's change handler moves the cut and the scroll bar
  // at once, but must not rewrite the text under the user's cursor.
  frame.Edit_Schnitte[1]->setText("1,5");
  const TCullingAxis& y = option.GetHandler().CutSettings.Axes[1];
  EXPECT_FLOAT_EQ(1.5f, y.Value);
  EXPECT_TRUE(y.ShowSlices);
  EXPECT_EQ(150, frame.ScrollBar_Schnitte[1]->value());
  EXPECT_EQ("1,5", frame.Edit_Schnitte[1]->text().toStdString());  // the typed text stays
  EXPECT_NE(nullptr, option.GetHandler().GetCutLines());
  // Text that is no number changes nothing; typing outside the part still switches the cut on.
  frame.Edit_Schnitte[0]->setText("-");
  EXPECT_FALSE(option.GetHandler().CutSettings.Axes[0].ShowSlices);
  frame.Edit_Schnitte[0]->setText("-50");
  EXPECT_FLOAT_EQ(-50, option.GetHandler().CutSettings.Axes[0].Value);
  EXPECT_TRUE(option.GetHandler().CutSettings.Axes[0].ShowSlices);
  frame.Edit_Schnitte[2]->setText("25");
  EXPECT_EQ(1000, frame.ScrollBar_Schnitte[2]->value());
  // Shown again: a scroll bar that stays where it is leaves the formatted value.
  frame.ShowMessung();
  EXPECT_EQ("1.50", frame.Edit_Schnitte[1]->text().toStdString());
  EXPECT_EQ("25.00", frame.Edit_Schnitte[2]->text().toStdString());
  // One that moves writes the position it stands for, quantised to a thousandth of the part.
  TCullingSettings cuts = option.GetHandler().CutSettings;
  cuts.Axes[1].Value = 3.14159f;
  // Changes the cut behind the frame's back, so the bar still stands at 150. ShowMessung then
  // moves it to 314, and that movement writes 314 thousandths of 10 mm, 3.14, into the edit in
  // place of 3.14159.
  option.GetHandler().SetCutPlanes(cuts, option.GetMeshContainer());
  frame.ShowMessung();
  EXPECT_EQ(314, frame.ScrollBar_Schnitte[1]->value());
  EXPECT_EQ("3.14", frame.Edit_Schnitte[1]->text().toStdString());
  measureuitest::KeepImage(frame.grab().toImage(), "messung_frame.png");
}

TEST_F(MessungModule, FrameButtonsSetTheModes) {
  TModuleOption_Messung& option = NewMeasurement();
  TMessungFrame frame(nullptr, Module.get());
  frame.ShowMessung();
  // Without a current marking the information shows what to pick, in words.
  frame.UpdateInfoText(0);
  EXPECT_EQ("Distance between Two Points\nSelect the first point.",
            frame.Memo_Informationen->toPlainText().toStdString());
  frame.FindButton("mess_gruppe_radius")->click();
  EXPECT_EQ(mmCircleArc, option.GetHandler().MeasureMode);
  // The frame is never shown in this test, so isVisible would be false for all its children.
  // isVisibleTo asks whether the toolbar would appear if the frame did.
  EXPECT_TRUE(frame.ToolBar_MeasureRadius->isVisibleTo(&frame));
  frame.FindButton("mess_radius_4pkt")->click();
  EXPECT_EQ(mmSphere, option.GetHandler().MeasureMode);
  frame.FindButton("mess_hinweis")->click();
  EXPECT_EQ(mmAnnotation, option.GetHandler().MeasureMode);
  EXPECT_TRUE(frame.Memo_Hinweis->isVisibleTo(&frame));
  EXPECT_FALSE(frame.ToolBar_MeasureRadius->isVisibleTo(&frame));
  frame.FindButton("sel_schnitt_ecke")->click();
  EXPECT_EQ(pmCutCorner, option.GetHandler().PointMode);
  frame.UseThisPointModeAsDefaultClick();
  EXPECT_EQ(4, ConfigHandler().GetInt("measuring", "defaultpointmode"));
  // A new measurement starts with the stored default; showing it presses its buttons.
  ConfigHandler().SetInt("measuring", "defaultmeasuremode", mmEdgeAngle, true);
  // The defaults are read when a measurement is created. The one from the start of the test keeps
  // its modes, and the buttons change when ShowMessung reads the new current measurement.
  NewMeasurement();
  frame.ShowMessung();
  EXPECT_TRUE(frame.FindButton("mess_gruppe_winkel")->isChecked());
  EXPECT_TRUE(frame.FindButton("mess_winkel_2lin")->isChecked());
  EXPECT_TRUE(frame.FindButton("sel_schnitt_ecke")->isChecked());
  // The cut icon's thirds.
  TModuleOption_Messung& current = *Module->GetCurrentOption();
  // The last argument is the horizontal position in the icon: 3 lies in the left third and hides
  // the lower half, 14 in the right third and hides the upper half, and 7 in the middle switches
  // the slices on.
  frame.CutIconMouseDown(0, false, 3);
  EXPECT_FALSE(current.GetHandler().CutSettings.Axes[0].LowerHalf);
  frame.CutIconMouseDown(0, false, 14);
  EXPECT_FALSE(current.GetHandler().CutSettings.Axes[0].UpperHalf);
  frame.CutIconMouseDown(0, false, 7);
  EXPECT_TRUE(current.GetHandler().CutSettings.Axes[0].ShowSlices);
  EXPECT_EQ("schnitte_s", CutStateIconName(false, false, true));
  EXPECT_EQ("", CutStateIconName(false, false, false));
  EXPECT_EQ("schnitte_lt_s", CutStateIconName(true, true, true));
}

// Ctrl+Z takes back the newest measurement from the workbench's own history, after the user's
// confirmation: one kept stays the step to undo, one deleted is not brought back by Ctrl+Y,
// since a created measurement has no redo. With nothing left, the keys ask nothing.
TEST_F(MessungModule, CtrlZUndoesTheNewestMeasurementAndCtrlYFindsNoRedo) {
  // The undo step is given the tree's UUID, so the part has to live in a tree of the global
  // handler and not just in the host. External then lets the module work on the same options as
  // the undo step.
  CreateMeshTreeHandler();
  const TUUID treeUUID = TUUID::CreateNew();
  TQGM_MeshTree* tree = MeshTreeHandler().AddTree(&treeUUID);
  TQGM_MeshTreeMesh* part = tree->GetRootGroup()->AddMesh(Host->Mesh, "part", nullptr, nullptr, false, 0);
  Host->External = &part->GetModuleOptions();
  TModuleOptionMeshContainer parts;
  parts.AddMesh(part->GetUUID(), *Host->Mesh, TMMatrix());
  auto& option = dynamic_cast<TModuleOption_Messung&>(
      *part->GetModuleOptions().GetOrAddOption(TModuleOption_Messung::Class(), &parts));
  option.GetMarkings().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
      std::make_unique<TMeshMarking_MeshObjectAnchor>(part->GetUUID(), TVector3f{0, 0, 1},
                                                      TVector3f{0, 0, 10}),
      std::make_unique<TMeshMarking_MeshObjectAnchor>(part->GetUUID(), TVector3f{0, 0, 1},
                                                      TVector3f{10, 10, 10})));
  TQMS_UndoManager& history = *Module->GetUndoManager();
  (new TQMS_UndoManagerState_Messung_CreateOption(history, treeUUID, option))->Push();
  // The undo step reaches the module through events. The fixture does not register these two, so
  // the test forwards them to the module itself.
  TModuleEventHandler& events = ModuleEventHandler();
  events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                           "messung_setcurrentoption", [&](int32_t id) { Module->SetCurrentOption(id); }),
                       "test");
  events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("messung_deletemessung",
                                                            [&] { Module->DeleteMeasurement(); }),
                       "test");
  const std::string question = "Do you really want to delete the measurement with all its points?";
  struct Step {
    const char* Name;
    uint16_t Key;
    int32_t Answer;
    std::vector<std::string> Asked;
    int32_t Measurements;  // left on the part afterwards
    int32_t Position;      // of the workbench's history afterwards
  };
  // The steps build on one another and must stay in this order. Position is the index of the last
  // step done: 0 while the creation stands, -1 once it is undone. A refused deletion leaves it at
  // 0, so the next Ctrl+Z asks again.
  const Step steps[] = {
      {"Ctrl+Z, No", 'Z', mrNo, {question}, 1, 0},
      {"Ctrl+Y after No", 'Y', mrYes, {}, 1, 0},
      {"Ctrl+Z, Yes", 'Z', mrYes, {question}, 0, -1},
      {"Ctrl+Y after Yes", 'Y', mrYes, {}, 0, -1},
      {"Ctrl+Z with nothing left", 'Z', mrYes, {}, 0, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    Dialogs.clear();
    Answer = step.Answer;
    uint16_t key = step.Key;
    Module->KeyDown(key, ssCtrl);
    // Ctrl+Z is consumed even when nothing is left to undo, while Ctrl+Y without a redo leaves the
    // key for others.
    EXPECT_EQ(key, step.Key == 'Z' ? 0 : step.Key);
    EXPECT_EQ(Dialogs, step.Asked);
    EXPECT_EQ(part->GetModuleOptions().GetOptionCount(), step.Measurements);
    EXPECT_EQ(history.GetPosition(), step.Position);
  }
  // The tree owns the options that External points to, and the module outlives this test body
  // until TearDown, so the link is cut before the tree is freed.
  Host->External = nullptr;
  FreeMeshTreeHandler();
}

TEST_F(MessungModule, UndoingAMeasurementWithMarkingsAsksAndNoKeepsIt) {
  CreateMeshTreeHandler();
  const TUUID treeUUID = TUUID::CreateNew();
  TQGM_MeshTree* tree = MeshTreeHandler().AddTree(&treeUUID);
  TQGM_MeshTreeMesh* part = tree->GetRootGroup()->AddMesh(Host->Mesh, "part", nullptr, nullptr, false, 0);
  Host->External = &part->GetModuleOptions();
  TModuleOptionMeshContainer parts;
  parts.AddMesh(part->GetUUID(), *Host->Mesh, TMMatrix());
  auto& option = dynamic_cast<TModuleOption_Messung&>(
      *part->GetModuleOptions().GetOrAddOption(TModuleOption_Messung::Class(), &parts));
  option.GetMarkings().AddMarking(std::make_unique<TMeshMarking_Annotation>(
      std::make_unique<TMeshMarking_MeshObjectAnchor>(part->GetUUID(), TVector3f{0, 0, 1},
                                                      TVector3f{1, 1, 10})));
  TQMS_UndoManager& history = *Module->GetUndoManager();
  // The pointer is kept to call Undo on the step directly, past the history. That allows three
  // runs of the same step: refused, confirmed, and with the measurement already gone.
  auto* state = new TQMS_UndoManagerState_Messung_CreateOption(history, treeUUID, option);
  state->Push();
  EXPECT_FALSE(state->CanRedo());
  EXPECT_EQ("messung", state->GetGroupName());
  EXPECT_EQ("Create Measurement", state->GetCaption());
  std::vector<std::string> fired;
  TModuleEventHandler& events = ModuleEventHandler();
  events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                           "messung_setcurrentoption",
                           [&](int32_t id) {
                             fired.push_back("setcurrentoption");
                             Module->SetCurrentOption(id);
                           }),
                       "test");
  events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("messung_deletemessung",
                                                            [&] {
                                                              fired.push_back("delete");
                                                              Module->DeleteMeasurement();
                                                            }),
                       "test");
  // These two events belong to the parts workspace. They are just recorded, to show their place in
  // the sequence.
  events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                           "default_setcurrentbauteiloption",
                           [&](int32_t) { fired.push_back("part option 0"); }),
                       "test");
  events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(
                           "default_setfocustocurrentbauteilorgroup", [&] { fired.push_back("focus"); }),
                       "test");
  Answer = mrNo;
  state->Undo();
  // The deletion acts on the current measurement, so that one has to be set first. The answer No
  // comes inside the delete step, which is why all four events are fired although nothing is
  // removed.
  EXPECT_EQ((std::vector<std::string>{"part option 0", "setcurrentoption", "delete", "focus"}), fired);
  EXPECT_EQ((std::vector<std::string>{"Do you really want to delete the measurement with all its points?"}),
            Dialogs);
  EXPECT_EQ(1, part->GetModuleOptions().GetOptionCount());
  Answer = mrYes;
  state->Undo();
  EXPECT_EQ(0, part->GetModuleOptions().GetOptionCount());
  // A measurement that is gone leaves only the first and last step.
  fired.clear();
  // The measurement no longer exists, so the step must find that out by a lookup and leave out
  // selecting and deleting. No further question is asked.
  state->Undo();
  EXPECT_EQ((std::vector<std::string>{"part option 0", "focus"}), fired);
  Host->External = nullptr;
  FreeMeshTreeHandler();
}

}  // namespace
