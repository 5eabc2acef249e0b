// The volume-cut tool and its side panel, driven as the user drives them, offscreen.
#include "tests/workspace/PlaneCutFixture.h"

#include "foundation/UnitsAndShell.h"
#include "shell/ModuleFrameHandler.h"
#include "tests/shell/ScreenTexts.h"
#include "view/OGLMarkerModel.h"
#include "view/OGLPlatformModels.h"
#include "workspace/DefaultModuleTools.h"
#include "workspace/Frame_Module_Extras.h"
#include "workspace/Frame_Module_VolumeCut.h"
#include "workspace/SnapIn_Default_VolumeCut.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <cstdlib>

namespace {

// Drives the volume-cut tool offscreen against a real module with two parts, through the tool's
// own methods, its plane cutter and clicks on its side panel. SetUp registers the tools, hangs a
// frame handler on the module and looks up the tool; OpenAcrossZ then places a plane across z and
// returns the frame that shows it. From there a test changes the plane or a control and compares
// cutter, frame and mesh tree, which have to agree. The tree, the event handler and the length
// unit are reached from outside the fixture too, so whatever a test changes there has to be put
// back. The axis chooser at the end is tested without the fixture.
class VolumeCutTool : public DefaultModuleParts {
protected:
  // The creators are cleared and registered before the base class sets up the module, and the tool
  // is looked up only after that; in another order FindSnapIn could have no "volumecut" to return.
  void SetUp() override {
    ClearDefaultSnapInCreators();
    DefaultToolHooks() = {};
    RegisterDefaultModuleTools();
    DefaultModuleParts::SetUp();
    RegisterGlobalGMPLibrary();
    Panel = std::make_unique<QStackedWidget>();
    Frames = std::make_unique<TModuleFrameHandler>(Panel.get());
    Module->SetFrameHandler(Frames.get());
    Tool = dynamic_cast<TSnapIn_VolumeCut*>(Module->GetSnapInHandler()->FindSnapIn("volumecut"));
    ASSERT_NE(Tool, nullptr);
  }
  // Takes down in reverse: the module lets go of the frame handler before it is destroyed, and the
  // handler goes before the panel it was given as a plain pointer.
  void TearDown() override {
    Module->SetFrameHandler(nullptr);
    Frames.reset();
    Panel.reset();
    DefaultModuleParts::TearDown();
    ClearDefaultSnapInCreators();
    DefaultToolHooks() = {};
  }
  // Opens the tool as the side panel's Cut does: the plane across z at the height.
  TDefaultModuleFrame_VolumeCut& OpenAcrossZ(float height) {
    TOutboxRecord box{};
    Tree().GetOutbox(false, false, box);
    // A deactivation leaves a reset request for the next activation. It is cleared here because
    // the plane is placed before StartVolumeCut activates the tool and has to survive that.
    Tool->ClearResetRequest();
    // Axis 2 is z; the box taken from the tree gives the rectangle its size, the height gives its
    // place.
    Tool->StartAxisCut(2, false, box, height);
    Module->StartVolumeCut();
    auto* frame = dynamic_cast<TDefaultModuleFrame_VolumeCut*>(Frames->FindFrame("default_volumecut"));
    EXPECT_NE(frame, nullptr);
    return *frame;
  }
  bool ToolOpen() { return Module->GetSnapInHandler()->ActiveSnapIn == Tool; }
  // The middle of part 0 in z. A plane at this height passes through both parts, so a cut of
  // everything turns two parts into four.
  float Height() {
    const TOutboxRecord box = Box(0);
    return (box.Minimum.z + box.Maximum.z) / 2;
  }

  // Declared before Frames, so that even without TearDown the handler would be destroyed before
  // its panel.
  std::unique_ptr<QStackedWidget> Panel;
  std::unique_ptr<TModuleFrameHandler> Frames;
  TSnapIn_VolumeCut* Tool = nullptr;
};

// Sets the length unit for one test.
struct TScopedLengthUnit {
  // The old unit is kept before the new one is set, and the destructor restores it even when a
  // failed ASSERT leaves the test early.
  explicit TScopedLengthUnit(int unit) : Previous(LengthUnit) { SetLengthUnit(unit); }
  ~TScopedLengthUnit() { SetLengthUnit(Previous); }
  int Previous;
};

TEST_F(VolumeCutTool, MouseEventsBeforeACutStoreThePositionAndAreNotHandled) {
  TOGLstate state;
  EXPECT_FALSE(Tool->MouseDown(&state, mbLeft, 12, 34, 0));
  EXPECT_FALSE(Tool->MouseMove(&state, 0, 13, 35));
  // Move and release come at 13, 35, yet the stored position must still be 12, 34: it belongs to
  // the press alone.
  EXPECT_FALSE(Tool->MouseUp(&state, mbLeft, 13, 35, 0));
  int32_t x = 0, y = 0;
  Tool->GetMouseDownPosition(x, y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 34);
  EXPECT_FALSE(Tool->IsPlaneCutActive());
  EXPECT_TRUE(Tool->AcceptsMode(0));
}

TEST_F(VolumeCutTool, AnAxisCutPlacesThePlaneAndTheFrameShowsItsBasePoint) {
  TDefaultModuleFrame_VolumeCut& frame = OpenAcrossZ(Height());
  EXPECT_TRUE(ToolOpen());
  EXPECT_TRUE(Tool->IsPlaneCutActive());
  EXPECT_EQ(Tool->GetPlaneCutter().GetMode(), 0);
  EXPECT_TRUE(Tool->GetPlaneCutter().IsValid());
  const TVector3f base = Tool->GetPlaneCutter().GetBasePoint();
  // Index 2 is the z field. Texts are compared rather than numbers, so the three decimals are
  // checked as well.
  EXPECT_EQ(frame.Edit_BasePoint[2]->text().toStdString(), QString::asprintf("%.3f", base.z).toStdString());
  EXPECT_TRUE(frame.Button_CutPlane->isEnabled());
  // The rectangle's full width and height: 0.55 × the box's extent + 1 each way.
  TOutboxRecord box{};
  Tree().GetOutbox(false, false, box);
  // The cutter works with half sizes and the fields show full ones: an extent of 10 gives a half
  // of 6.5 and the text "13.000".
  const float width = 2 * (0.55f * (box.Maximum.x - box.Minimum.x) + 1);
  const float height = 2 * (0.55f * (box.Maximum.y - box.Minimum.y) + 1);
  EXPECT_EQ(frame.Edit_Size1->text().toStdString(), QString::asprintf("%.3f", width).toStdString());
  EXPECT_EQ(frame.Edit_Size2->text().toStdString(), QString::asprintf("%.3f", height).toStdString());
  // Deactivation asks the next activation to reset the plane's interaction, every time.
  Module->ShowEngineFrame();
  EXPECT_TRUE(Tool->GetResetRequest());
  // Cleared by hand so that the second check cannot pass on the request left by the first
  // deactivation.
  Tool->ClearResetRequest();
  Module->StartVolumeCut();
  Module->ShowEngineFrame();
  EXPECT_TRUE(Tool->GetResetRequest());
}

TEST_F(VolumeCutTool, ThePlaneModelAndItsHandlesCoverTheRectangle) {
  int32_t statusUpdates = 0;
  // Registered before the tool opens, so that the updates raised by opening are counted.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("updatestatusbar", [&statusUpdates] { ++statusUpdates; }),
      "test");
  OpenAcrossZ(Height());
  EXPECT_GE(statusUpdates, 1);
  TCutterObject_Plane& plane = Tool->GetPlaneCutter();
  // Half sizes again: 6 and 4 have to give a plate of 12 by 8.
  plane.SetHalfWidth(6);
  plane.SetHalfHeight(4);
  ASSERT_NE(plane.GetPlaneModel(), nullptr);
  // Translucent: alpha 127.
  EXPECT_EQ(plane.GetPlaneModel()->GetPlatformColor() >> 24, 127u);
  const TVector3d size = plane.GetPlaneModel()->GetSize();
  EXPECT_DOUBLE_EQ(size.x, 12);
  EXPECT_DOUBLE_EQ(size.y, 8);
  // Centre, corners, then edge midpoints; y of a plane across z points to -y.
  const TVector3f base = plane.GetBasePoint();
  // Offsets from the base point in scene axes. As the plane's own y runs along -y, an entry with 4
  // lies at -4 in the plane's terms.
  const float s[9][2] = {{0, 0},  {-6, 4}, {6, 4},  {6, -4}, {-6, -4},
                         {0, 4},  {6, 0},  {0, -4}, {-6, 0}};
  for (int32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    TOGLMarkerModel* handle = plane.GetHandleModel(i);
    ASSERT_NE(handle, nullptr);
    EXPECT_NEAR(handle->Position.x, base.x + s[i][0], 1e-5f);
    EXPECT_NEAR(handle->Position.y, base.y + s[i][1], 1e-5f);
    EXPECT_NEAR(handle->Position.z, base.z, 1e-5f);
    // The ids run on without gaps in the order of the table, so a model id less the first one is
    // the handle's index.
    EXPECT_EQ(handle->GetModelId(), TCutterObject_Plane::FirstHandleModelId + i);
  }
  // Without a view that picks no handle is hit and the mouse stays the module's.
  TOGLstate state;
  EXPECT_FALSE(plane.MouseDown(state, 0, 10, 10, 0));
  EXPECT_EQ(plane.GetMode(), 0);
}

TEST_F(VolumeCutTool, AReleaseEndsAPlacementOrADragOnlyWithATree) {
  TCutterObject_Plane& plane = Tool->GetPlaneCutter();
  OpenAcrossZ(Height());
  TOGLstate state;
  // The mode is set directly, which stands for a drag under way without a view to pick in. The
  // first release ends it and is handled; the second finds mode 0 and is left to others.
  plane.SetMode(TCutterObject_Plane::ModeMoving);
  EXPECT_TRUE(plane.MouseUp(state, 0, 1, 1, 0));
  EXPECT_EQ(plane.GetMode(), 0);
  EXPECT_FALSE(plane.MouseUp(state, 0, 1, 1, 0));
  plane.SetMode(2);
  const int32_t active = MeshTreeHandler().GetActiveTreeID();
  // With no active tree the release must be refused and must leave mode 2 as it was, rather than
  // half ending it.
  MeshTreeHandler().SetActiveTreeID(-1);
  EXPECT_FALSE(plane.MouseUp(state, 0, 1, 1, 0));
  MeshTreeHandler().SetActiveTreeID(active);
  EXPECT_EQ(plane.GetMode(), 2);
}

TEST_F(VolumeCutTool, AnInvalidPlaneEmptiesTheBasePointAndDisablesCut) {
  TDefaultModuleFrame_VolumeCut& frame = OpenAcrossZ(Height());
  // Three points on the x axis: their differences are parallel, the cross product is zero, and so
  // there is no normal.
  Tool->GetPlaneCutter().SetPlaneFromPoints({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
  // The cutter was changed behind the frame's back, so the frame has to be refreshed by hand.
  frame.UpdateInformation();
  for (QLineEdit* edit : frame.Edit_BasePoint) EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(frame.Edit_Size1->text().isEmpty());
  EXPECT_FALSE(frame.Button_CutPlane->isEnabled());
}

TEST_F(VolumeCutTool, InInchTheMoveAmountIsInInchesBothWays) {
  // Set before the frame is made, because the amount's starting text depends on the unit.
  TScopedLengthUnit inch(2);
  // The frame is made under the unit it starts with.
  TDefaultModuleFrame_VolumeCut& frame = OpenAcrossZ(4);
  EXPECT_EQ(frame.Edit_MoveParallelAmount->text().toStdString(), "0.05");
  TCutterObject_Plane& plane = Tool->GetPlaneCutter();
  // The normal of a plane across z is +z.
  frame.Button_MoveParallelPlus->click();
  // 0.05 in is 1.27 mm, and the plane itself stays in millimetres: 4 + 1.27 = 5.27. Two steps back
  // give 5.27 - 2.54 = 2.73, which the field shows in inches as 0.107.
  EXPECT_NEAR(plane.GetBasePoint().z, 5.27f, 1e-5f);
  frame.Button_MoveParallelMinus->click();
  frame.Button_MoveParallelMinus->click();
  EXPECT_NEAR(plane.GetBasePoint().z, 2.73f, 1e-5f);
  EXPECT_EQ(frame.Edit_BasePoint[2]->text().toStdString(), QString::asprintf("%.3f", 2.73f / 25.4f).toStdString());
  // Not a number, or farther than parts can be moved: no move, and the move dialog's message.
  for (const char* text : {"abc", "", "1e6"}) {
    SCOPED_TRACE(text);
    Questions.clear();
    // "1e6" does parse, but it means 25,400,000 mm and is refused for its range; the other two are
    // refused because they hold no number.
    frame.Edit_MoveParallelAmount->setText(text);
    frame.Button_MoveParallelPlus->click();
    EXPECT_NEAR(plane.GetBasePoint().z, 2.73f, 1e-5f);
    EXPECT_EQ(Questions, std::vector<std::string>{"Please enter valid translation values."});
  }
}

TEST_F(VolumeCutTool, OnlySelectedWithNothingSelectedAsksFirst) {
  TDefaultModuleFrame_VolumeCut& frame = OpenAcrossZ(Height());
  Tree().SetAllSelected(false);
  frame.CheckBox_PlaneCut_OnlySelected->click();
  ASSERT_TRUE(Tool->OnlySelected);
  // Answer is what the next question gets. No must leave parts, tool and option untouched, so that
  // the user can select something and press Cut again.
  Answer = mrNo;
  frame.Button_CutPlane->click();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "No parts selected. Do you want to cut all parts?");
  EXPECT_EQ(Tree().GetMeshCount(), 2);
  EXPECT_TRUE(ToolOpen());
  EXPECT_TRUE(Tool->OnlySelected);

  Answer = mrYes;
  frame.Button_CutPlane->click();
  EXPECT_EQ(Tree().GetMeshCount(), 4);
  EXPECT_FALSE(ToolOpen());
  // A finished cut switches the option off in the tool; ShowState then has to carry that over to
  // the check box.
  EXPECT_FALSE(Tool->OnlySelected);
  frame.ShowState();
  EXPECT_FALSE(frame.CheckBox_PlaneCut_OnlySelected->isChecked());
}

// The Cuts panel hands the clipping to the tool with its choice of parts. At the first cut the
// tool's frame is made only then, and it must not load the stored choice over the panel's.
TEST_F(VolumeCutTool, TheFirstCutFromTheCutsPanelKeepsThePanelsChoiceOfParts) {
  struct Case {
    const char* Name;
    int32_t ComboIndex;  // 1 all parts, 2 selected parts
    bool Ticked;
    int32_t Parts;  // part 1 alone is selected: its two halves and part 0, or four halves
  };
  for (const Case& c : {Case{"selected parts", 2, true, 3}, Case{"all parts", 1, false, 4}}) {
    SCOPED_TRACE(c.Name);
    // Each case needs a module whose tool frame has not been made yet, or the second would meet
    // the frame of the first. The test framework has already run SetUp once and runs the last
    // TearDown itself.
    TearDown();
    SetUp();
    ASSERT_EQ(Frames->FindFrame("default_volumecut"), nullptr);
    ASSERT_EQ(Tree().CountSelectedMeshes(), 1);
    TDefaultModuleFrame cuts(nullptr, Module);
    cuts.ComboBox_NurMarkierteBauteile->setCurrentIndex(c.ComboIndex);
    cuts.Edit_Schnitte[2]->setText(QString::number(static_cast<double>(Height())));
    cuts.PictureClicked(2, 3);
    ASSERT_TRUE(cuts.Button_Cut->isEnabled());
    cuts.Button_Cut->click();
    // The queue is run before the tool is looked for, so that anything the click has left there is
    // done.
    ModuleEventHandler().ProcessQueue();
    ASSERT_TRUE(ToolOpen());
    auto* frame =
        dynamic_cast<TDefaultModuleFrame_VolumeCut*>(Frames->FindFrame("default_volumecut"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->CheckBox_PlaneCut_OnlySelected->isChecked(), c.Ticked);
    EXPECT_EQ(Tool->OnlySelected, c.Ticked);
    // A look at the panel by hand: KORVANE_SCREENSHOTS names a folder for it.
    if (const char* folder = std::getenv("KORVANE_SCREENSHOTS")) {
      frame->resize(310, 640);  // tall enough to show the options without scrolling
      frame->grab().save(QString(folder) + "/volumecut_first_" + QString::number(c.ComboIndex) +
                         ".png");
    }
    frame->Button_CutPlane->click();
    EXPECT_EQ(Tree().GetMeshCount(), c.Parts);
  }
}

TEST_F(VolumeCutTool, CutRemovesTheOriginalsGroupsTheResultsAndUndoesInOneStep) {
  TDefaultModuleFrame_VolumeCut& frame = OpenAcrossZ(Height());
  frame.Button_CutPlane->click();
  EXPECT_FALSE(ToolOpen());
  ASSERT_EQ(Tree().GetMeshCount(), 4);
  // One subgroup for each part that was cut, holding its halves. The single undo step below has to
  // take away the groups along with the halves and bring both originals back.
  EXPECT_EQ(Tree().GetRootGroup()->GetSubgroupCount(), 2);
  ASSERT_TRUE(Module->UndoStep());
  EXPECT_EQ(PartNames(), (std::vector<std::string>{"box", "box"}));
  EXPECT_EQ(Tree().GetRootGroup()->GetSubgroupCount(), 0);
}

TEST_F(VolumeCutTool, ThePanelShowsEveryTextInEnglish) {
  TDefaultModuleFrame_VolumeCut& frame = OpenAcrossZ(Height());
  frame.resize(310, 374);
  // Only the plane page is offered.
  EXPECT_FALSE(frame.PageControl_CutType->isTabVisible(1));
  EXPECT_EQ(frame.PageControl_CutType->tabText(0).toStdString(), "Plane Cut");
  EXPECT_EQ(frame.Button_CutPlane->text().toStdString(), "Cut");
  EXPECT_EQ(frame.CheckBox_PlaneCut_TriangulateCuts->text().toStdString(), "Close Cut Faces");
  for (QCheckBox* box : {frame.CheckBox_PlaneBoundary, frame.CheckBox_PlaneCut_RemoveOriginals,
                         frame.CheckBox_PlaneCut_Stitch, frame.CheckBox_PlaneCut_CreateSubgroup})
    EXPECT_FALSE(box->isEnabled());
  // Shown and given a round of events first, so that the layout has settled before the texts are
  // measured.
  frame.show();
  QApplication::processEvents();
  const std::vector<std::string> faults = ScreenTextFaults(&frame);
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
  // A look at the panel by hand: KORVANE_SCREENSHOTS names a folder for it.
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    frame.grab().save(QString(folder) + "/volumecut_frame.png");
  frame.hide();
}

}  // namespace

namespace {

TEST(ChooseCuttingAxisForm, OffersTheAllowedPlanesAndAnswersTheChosenAxis) {
  // No fixture prepares anything here: Qt needs an application object before the first widget, and
  // the language has to be loaded before the form takes its texts.
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  {
    // The three flags allow x, y and z in that order, so only the y button is disabled.
    TChooseCuttingAxisForm form(nullptr, true, false, true);
    EXPECT_EQ(form.windowTitle().toStdString(), "Choose the Cutting Axis");
    EXPECT_EQ(form.Button_UseXPlane->text().toStdString(), "X Plane");
    EXPECT_TRUE(form.Button_UseXPlane->isEnabled());
    EXPECT_FALSE(form.Button_UseYPlane->isEnabled());
    EXPECT_TRUE(form.Button_UseZPlane->isEnabled());
    // -1 means that no axis is chosen; 0, 1 and 2 would stand for x, y and z.
    EXPECT_EQ(form.Axis, -1);
    form.Button_UseZPlane->click();
    EXPECT_EQ(form.Axis, 2);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    form.show();
    QApplication::processEvents();
    const std::vector<std::string> faults = ScreenTextFaults(&form);
    EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
    if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
      form.grab().save(QString(folder) + "/choose_cutting_axis.png");
  }
  TChooseCuttingAxisForm form(nullptr, true, true, true);
  form.Button_UseYPlane->click();
  EXPECT_EQ(form.Axis, 1);
  // Cancel after a choice has to put the axis back to -1, so that a caller reading only Axis does
  // not cut along the abandoned one.
  form.Button_Cancel->click();
  EXPECT_EQ(form.Axis, -1);
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

}  // namespace
