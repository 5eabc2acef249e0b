// The alignment tool and its side panel, clicked as the user clicks them, offscreen: faces are
// picked by a ray through the view from above.
#include "tests/workspace/DefaultModuleFixture.h"

#include "foundation/QMS_UndoManager.h"
#include "foundation/UnitsAndShell.h"
#include "render/OGLstate.h"
#include "scene/ScreenMapping.h"
#include "shell/ModuleFrameHandler.h"
#include "tests/shell/ScreenTexts.h"
#include "view/OGLAnimation.h"
#include "view/OGLPlatformModels.h"
#include "workspace/DefaultModuleTools.h"
#include "workspace/Frame_Alignment.h"
#include "workspace/SnapIn_Default_Alignment.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double Second = 1.0 / 86400.0;
double Clock = 0;
double TestClock() { return Clock; }

TVector3f Apply(const TMMatrix& m, TVector3f p) { return m.TransformPoint(TMVector(p)).GetRecord(); }

void ExpectNear(TVector3f actual, TVector3f expected, float tolerance = 1e-3f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class AlignmentTool : public DefaultModuleParts {
protected:
  void SetUp() override {
    ClearDefaultSnapInCreators();
    DefaultToolHooks() = {};
    RegisterDefaultModuleTools();
    DefaultModuleParts::SetUp();
    SetAnimationClock(&TestClock);
    Clock = 100;
    Panel = std::make_unique<QStackedWidget>();
    Frames = std::make_unique<TModuleFrameHandler>(Panel.get());
    Module->SetFrameHandler(Frames.get());
    Tool = dynamic_cast<TSnapIn_Alignment*>(Module->GetSnapInHandler()->FindSnapIn("alignment"));
    ASSERT_NE(Tool, nullptr);
    // Box 1 (selected) is the one to align; the view looks down onto it. Box 0 is out of the way.
    Tree().GetMesh(0)->Translate(50, 50, 50);
    Tree().GetMesh(0)->UpdateOutbox(false);
    Other = Tree().GetMesh(0)->Matrix;
    Part = Tree().GetMesh(1);
    Part->UpdateOutbox(false);
    const TOutboxRecord box = Part->Outbox;
    Centre = {(box.Minimum.x + box.Maximum.x) / 2, (box.Minimum.y + box.Maximum.y) / 2,
              (box.Minimum.z + box.Maximum.z) / 2};
    TOGLstate& state = *Module->GetOGLState();
    state.SetViewport(0, 0, 200, 200);
    state.OrthoLeft = state.OrthoBottom = -50;
    state.OrthoRight = state.OrthoTop = 50;
    state.Zoom = 1;
    state.ProjectionMode = 0;
    Start = Part->Matrix;
  }
  void TearDown() override {
    if (Module->GetSnapInHandler()->ActiveSnapIn != nullptr) Module->ShowEngineFrame();
    Module->SetFrameHandler(nullptr);
    Frames.reset();
    Panel.reset();
    SetAnimationClock(nullptr);
    // Apply stores the panel's settings; the next test starts from the defaults.
    TConfigHandler& config = ConfigHandler();
    config.SetBool("alignment", "translatetodistance", true, false);
    config.SetString("alignment", "autodistance", "0", false);
    config.SetBool("alignment", "useanimation", true, false);
    DefaultModuleParts::TearDown();
    ClearDefaultSnapInCreators();
    DefaultToolHooks() = {};
  }
  void LookFrom(TVector3f direction) {
    TOGLstate& state = *Module->GetOGLState();
    const TVector3d c{Centre.x, Centre.y, Centre.z};
    const TVector3d up = direction.z != 0 ? TVector3d{0, 1, 0} : TVector3d{0, 0, 1};
    state.SetLookAt({c.x + 100 * direction.x, c.y + 100 * direction.y, c.z + 100 * direction.z}, c, up);
  }
  TAlignmentFrame& Open() {
    Module->StartAlignment();
    auto* frame = dynamic_cast<TAlignmentFrame*>(Frames->FindFrame("default_alignment"));
    EXPECT_NE(frame, nullptr);
    EXPECT_EQ(Module->GetSnapInHandler()->ActiveSnapIn, Tool);
    frame->FrameShown();
    return *frame;
  }
  // A press and release over the box's middle, seen from the direction.
  void ClickFrom(TVector3f direction) {
    LookFrom(direction);
    int32_t x = 0, y = 0;
    TSceneScreenMapping(*Module->GetOGLState()).SceneToPixel({Centre.x, Centre.y, Centre.z}, x, y);
    Tool->MouseDown(Module->GetOGLState(), mbLeft, x, y, 0);
    Tool->MouseUp(Module->GetOGLState(), mbLeft, x + 1, y, 0);
  }
  // Lets the tool's idle passes run until the click is handled.
  void Wait(double seconds) {
    Clock += seconds * Second;
    Tool->Idle();
  }
  // Where the part's top face normal points now.
  TVector3f TopNormal() {
    const TVector3f a = Apply(Part->Matrix, {0, 0, 0});
    const TVector3f b = Apply(Part->Matrix, {0, 0, 1});
    return {b.x - a.x, b.y - a.y, b.z - a.z};
  }
  float Moved() { return TMMatrix::Distance(Part->Matrix, Start); }

  std::unique_ptr<QStackedWidget> Panel;
  std::unique_ptr<TModuleFrameHandler> Frames;
  TSnapIn_Alignment* Tool = nullptr;
  TQGM_MeshTreeMesh* Part = nullptr;
  TVector3f Centre{};
  TMMatrix Start;
  TMMatrix Other;
};

TEST_F(AlignmentTool, WithoutSelectedPartsTheToolClosesWithAWarning) {
  Tree().SetAllSelected(false);
  Module->StartAlignment();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "Select Part(s) to Align");
  ModuleEventHandler().ProcessQueue();
  EXPECT_NE(Module->GetSnapInHandler()->ActiveSnapIn, Tool);
}

TEST_F(AlignmentTool, AClickOnTheTopFaceTurnsItDownOnceNoSecondClickCanFollow) {
  Open();
  Tool->UseAnimation = false;
  ClickFrom({0, 0, 1});
  Wait(0.3);
  EXPECT_EQ(Tool->GetHandler().GetCount(), 0);
  EXPECT_NE(Tool->GetOutlineModel(true), nullptr);
  Wait(0.2);
  ASSERT_EQ(Tool->GetHandler().GetCount(), 1);
  EXPECT_EQ(Tool->GetHandler().GetItem(0)->GetKindCode(), 7);
  ExpectNear(TopNormal(), {0, 0, -1});
  // Turned about the clicked point on the top face.
  const float top = Centre.z + 5;
  ExpectNear(Apply(Part->Matrix, Apply(Start.Inverted(), {Centre.x, Centre.y, top})),
             {Centre.x, Centre.y, top});
  // The face now lies on the plane z = top: a lock, shown as a translucent plate centred on the
  // clicked point.
  ASSERT_EQ(Tool->GetPlateCount(), 1);
  TOGLCubePlatformModel& plate = *Tool->GetPlate(0);
  EXPECT_EQ(plate.GetPlatformColor() >> 24, 128u);
  const TVector3d size = plate.GetSize();
  ASSERT_GT(size.x, 0);
  const TVector3d middle = OGLTransformPoint(plate.ModelMatrix, {size.x / 2, size.y / 2, 0});
  EXPECT_NEAR(middle.x, Centre.x, 1e-3);
  EXPECT_NEAR(middle.y, Centre.y, 1e-3);
  EXPECT_NEAR(middle.z, top, 1e-3);
  // A later move takes the plate along.
  Tool->TranslateToDistance(top + 3);
  ASSERT_EQ(Tool->GetPlateCount(), 1);
  const TOGLCubePlatformModel& moved = *Tool->GetPlate(0);
  EXPECT_NEAR(OGLTransformPoint(moved.ModelMatrix, {size.x / 2, size.y / 2, 0}).z, top + 3, 1e-3);
  // A single click leaves the tool open.
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(Module->GetSnapInHandler()->ActiveSnapIn, Tool);
  // The other box was not selected and stays.
  EXPECT_EQ(TMMatrix::Distance(Tree().GetMesh(0)->Matrix, Other), 0.0f);
}

TEST_F(AlignmentTool, AFaceAlreadyLookingDownAddsNoTurnButTheDistanceMoveStillFollows) {
  Open();
  Tool->UseAnimation = false;
  Tool->SetAutoDistance(true, 12);
  ClickFrom({0, 0, -1});
  Wait(0.5);
  ASSERT_EQ(Tool->GetHandler().GetCount(), 1);
  EXPECT_EQ(Tool->GetHandler().GetItem(0)->GetKindCode(), 8);
  ExpectNear(TopNormal(), {0, 0, 1});
  // The clicked point of the bottom face is now at z = 12, and the part's box went along.
  EXPECT_NEAR(Part->Outbox.Minimum.z, 12.0f, 1e-3f);
}

TEST_F(AlignmentTool, ADoubleClickAlignsAtOnceAndClosesWithOneUndoStep) {
  Open();
  const int32_t steps = Module->GetUndoManager()->GetCount();
  ClickFrom({0, 0, 1});
  Wait(0.2);
  // A second click within 0.4 s of the first makes it a double click.
  ClickFrom({0, 0, 1});
  Wait(0.5);
  ExpectNear(TopNormal(), {0, 0, -1});
  EXPECT_EQ(Tool->GetAnimation(), nullptr);
  ModuleEventHandler().ProcessQueue();
  EXPECT_NE(Module->GetSnapInHandler()->ActiveSnapIn, Tool);
  EXPECT_EQ(Module->GetUndoManager()->GetCount(), steps + 1);
  ASSERT_TRUE(Module->UndoStep());
  EXPECT_EQ(Moved(), 0.0f);
}

TEST_F(AlignmentTool, TheViewsDoubleClickAlsoAlignsAtOnceAndCloses) {
  Open();
  ClickFrom({0, 0, 1});
  EXPECT_TRUE(Tool->DblClick());
  Wait(0.5);
  ExpectNear(TopNormal(), {0, 0, -1});
  ModuleEventHandler().ProcessQueue();
  EXPECT_NE(Module->GetSnapInHandler()->ActiveSnapIn, Tool);
}

TEST_F(AlignmentTool, UndoTurnsBackAndResetRestoresThePoseAtActivation) {
  Open();
  Tool->UseAnimation = false;
  ClickFrom({1, 0, 0});
  Wait(0.5);
  ASSERT_EQ(Tool->GetHandler().GetCount(), 1);
  EXPECT_GT(Moved(), 0.1f);
  Tool->UndoStep();
  EXPECT_EQ(Tool->GetHandler().GetCount(), 0);
  EXPECT_LT(Moved(), 1e-4f);

  ClickFrom({1, 0, 0});
  Wait(0.5);
  ClickFrom({0, -1, 0});
  Wait(0.5);
  EXPECT_GT(Moved(), 0.1f);
  Tool->Reset();
  EXPECT_EQ(Moved(), 0.0f);
  EXPECT_EQ(Tool->GetHandler().GetCount(), 0);
}

TEST_F(AlignmentTool, PartsLeftTurnedWithoutApplyAreRecordedForUndo) {
  Open();
  const int32_t steps = Module->GetUndoManager()->GetCount();
  ClickFrom({0, 0, 1});
  Wait(0.5);
  ExpectNear(TopNormal(), {0, 0, -1});
  EXPECT_FALSE(Tool->IsChanged());
  // Another tool takes over: the turn stays and can be undone.
  Module->ShowEngineFrame();
  EXPECT_EQ(Module->GetUndoManager()->GetCount(), steps + 1);
  ASSERT_TRUE(Module->UndoStep());
  EXPECT_EQ(Moved(), 0.0f);
}

TEST_F(AlignmentTool, ATurnAndAMovePlayIn2Point4SecondsOneAfterTheOther) {
  Open();
  TOGLAlignmentAnimation animation(Tool, &Tree(), Part->GetID(), {}, nullptr, false);
  auto turn = std::make_unique<TAlignTransformation>();
  turn->SetParameters({0, 0, 0}, {0, 0, 1}, std::numbers::pi_v<float> / 2, {0, 0, 0});
  auto move = std::make_unique<TAlignTransformation_TranslatePlane>(TVector3f{0, 0, 8}, 8);
  animation.AddStep(std::make_unique<TAlignTransformation_TranslatePlane>(TVector3f{0, 0, 0}, 0));
  EXPECT_NEAR(animation.Duration / Second, 1.2, 1e-9);
  TOGLAlignmentAnimation played(Tool, &Tree(), Part->GetID(), {}, nullptr, false);
  auto quarter = std::make_unique<TAlignTransformation_AlignPlanes>(
      TVector3f{0, 0, 0}, TVector3f{}, TVector3f{0, 1, 0}, TVector3f{1, 0, 0}, 0);
  played.AddStep(std::move(quarter));
  played.AddStep(std::move(move));
  EXPECT_NEAR(played.Duration / Second, 2.4, 1e-9);
  const TVector3f point = Apply(Part->Matrix, {10, 0, 0});
  played.Apply(0.25);
  // Half the turn, none of the move.
  const TVector3f quarterWay = Apply(Part->Matrix, Apply(Start.Inverted(), point));
  EXPECT_NEAR(quarterWay.z, point.z, 1e-3f);
  played.Apply(0.75);
  // The turn done, half the move.
  const TVector3f threeQuarters = Apply(Part->Matrix, Apply(Start.Inverted(), point));
  EXPECT_NEAR(threeQuarters.z, point.z + 4, 1e-3f);
  played.Apply(1);
  EXPECT_NEAR(Apply(Part->Matrix, Apply(Start.Inverted(), point)).z, point.z + 8, 1e-3f);
}

TEST_F(AlignmentTool, ThePanelListsARunOfDistanceStepsAsItsLastOne) {
  TAlignmentFrame& frame = Open();
  Tool->UseAnimation = false;
  ClickFrom({0, 0, 1});
  Wait(0.5);
  for (const char* value : {"1", "2", "3"}) {
    frame.Edit_AutoPlaneDistance->setText(value);
    ModuleEventHandler().CallSimple("alignment_translateplane");
  }
  ASSERT_EQ(Tool->GetHandler().GetCount(), 4);
  frame.RebuildList();
  ASSERT_EQ(frame.ListBox_Alignments->count(), 2);
  EXPECT_EQ(frame.StepOfRow(0), 0);
  EXPECT_EQ(frame.StepOfRow(1), 3);
  EXPECT_EQ(frame.StepOfRow(2), -1);
}

TEST_F(AlignmentTool, TheDistanceEditTakesDigitsAndSeparatorsOnly) {
  TAlignmentFrame& frame = Open();
  frame.Edit_AutoPlaneDistance->setEnabled(true);
  frame.Edit_AutoPlaneDistance->clear();
  for (const QString key : {"1", "a", "2", ",", "x", "5", "-"}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
    QApplication::sendEvent(frame.Edit_AutoPlaneDistance, &press);
  }
  EXPECT_EQ(frame.Edit_AutoPlaneDistance->text().toStdString(), "12,5-");
  // Keys without a character (Home) still reach the edit.
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(frame.Edit_AutoPlaneDistance, &home);
  QKeyEvent three(QEvent::KeyPress, 0, Qt::NoModifier, "3");
  QApplication::sendEvent(frame.Edit_AutoPlaneDistance, &three);
  EXPECT_EQ(frame.Edit_AutoPlaneDistance->text().toStdString(), "312,5-");
  frame.Edit_AutoPlaneDistance->setText("12,5");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(frame.Edit_AutoPlaneDistance, &enter);
  EXPECT_EQ(frame.Edit_AutoPlaneDistance->text().toStdString(), "12.5000");
  frame.Edit_AutoPlaneDistance->setText("-");
  frame.ReformatDistance();
  EXPECT_EQ(frame.Edit_AutoPlaneDistance->text().toStdString(), "0.0000");
}

// The distance is a height along the axis, so a negative one is a place like any other; a
// number whose height in millimetres is past a single is none. It is refused when the move is
// asked for and when the panel is applied, with the focus back on the field, and the automatic
// move keeps the distance in effect before it was typed.
TEST_F(AlignmentTool, TheDistanceRefusesANumberPastASingleAndTakesANegativeOne) {
  // The most named is what a single holds, in the unit typed.
  const auto tooLarge = [](int32_t unit) {
    return std::string("The value of \"Distance\" is too large: the most it takes is ") +
           (unit == 2 ? "1.33969e+37 in" : "3.40282e+38 mm") + "; nothing was applied.";
  };
  struct Case {
    std::string Text;  // as the keys of the field can type it
    int32_t Unit;
    bool Refused;
    float Millimetres;  // the distance taken
  };
  const Case cases[] = {
      {"1" + std::string(39, '0'), 1, true, 12},
      {"-1" + std::string(38, '0'), 2, true, 12},  // a single in inches, past one in millimetres
      {"-3", 1, false, -3},
      {"2", 2, false, 50.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text + " in unit " + std::to_string(c.Unit));
    SetLengthUnit(c.Unit);
    TAlignmentFrame& frame = Open();
    Tool->UseAnimation = false;
    frame.CheckBox_AutoPlaneDistance->setEnabled(true);
    frame.Edit_AutoPlaneDistance->setEnabled(true);
    frame.CheckBox_AutoPlaneDistance->setChecked(true);
    frame.Edit_AutoPlaneDistance->setText(c.Unit == 1 ? "12" : "0,47244094");
    frame.Edit_AutoPlaneDistance->setText(QString::fromStdString(c.Text));
    Questions.clear();
    // The automatic move after a click.
    ClickFrom({0, 0, -1});
    Wait(0.5);
    ASSERT_EQ(Tool->GetHandler().GetCount(), 1);
    const auto* move =
        dynamic_cast<const TAlignTransformation_TranslatePlane*>(Tool->GetHandler().GetItem(0));
    ASSERT_NE(move, nullptr);
    EXPECT_NEAR(move->GetDistance(), c.Millimetres, 1e-3f);
    EXPECT_TRUE(Questions.empty());
    // The move asked for with the button.
    frame.Button_Apply->setFocus();
    ModuleEventHandler().CallSimple("alignment_translateplane");
    if (!c.Refused) {
      EXPECT_TRUE(Questions.empty());
      ASSERT_EQ(Tool->GetHandler().GetCount(), 2);
      const auto* again =
          dynamic_cast<const TAlignTransformation_TranslatePlane*>(Tool->GetHandler().GetItem(1));
      ASSERT_NE(again, nullptr);
      EXPECT_NEAR(again->GetDistance(), c.Millimetres, 1e-3f);
    } else {
      EXPECT_EQ(Questions, std::vector<std::string>{tooLarge(c.Unit)});
      EXPECT_EQ(Tool->GetHandler().GetCount(), 1);
      EXPECT_EQ(frame.window()->focusWidget(), frame.Edit_AutoPlaneDistance);
      // Apply stores nothing and leaves the tool open.
      Questions.clear();
      frame.Button_Apply->setFocus();
      frame.Button_Apply->click();
      ModuleEventHandler().ProcessQueue();
      EXPECT_EQ(Questions, std::vector<std::string>{tooLarge(c.Unit)});
      EXPECT_EQ(ConfigHandler().GetString("alignment", "autodistance"), "0");
      EXPECT_EQ(Module->GetSnapInHandler()->ActiveSnapIn, Tool);
      EXPECT_EQ(frame.window()->focusWidget(), frame.Edit_AutoPlaneDistance);
      // Leaving the field says so once more and shows the distance in effect.
      Questions.clear();
      emit frame.Edit_AutoPlaneDistance->editingFinished();
      QApplication::processEvents();
      EXPECT_EQ(Questions, std::vector<std::string>{tooLarge(c.Unit)});
      EXPECT_EQ(frame.Edit_AutoPlaneDistance->text().toStdString(),
                c.Unit == 1 ? "12.0000" : "0.4724");
    }
    Module->ShowEngineFrame();
    Part->Matrix = Start;
    Part->UpdateOutbox(false);
  }
  SetLengthUnit(1);
}

TEST_F(AlignmentTool, TheAxisButtonsSetTheModesAndTheControlsStartAsTheToolExpects) {
  {
    // Made, not yet shown: the parallel button is down.
    TAlignmentFrame fresh(nullptr, Module);
    EXPECT_TRUE(fresh.SpeedButton_AlignParallel->isChecked());
  }
  TAlignmentFrame& frame = Open();
  EXPECT_TRUE(frame.SpeedButton_AlignZAxis->isChecked());
  for (QToolButton* button : {frame.SpeedButton_AlignParallel, frame.SpeedButton_AlignAntiParallel,
                              frame.SpeedButton_AlignOrthogonal, frame.SpeedButton_AlignPointToPoint})
    EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(frame.CheckBox_AutoPlaneDistance->isChecked());
  EXPECT_FALSE(frame.CheckBox_AutoPlaneDistance->isEnabled());
  EXPECT_FALSE(frame.Edit_AutoPlaneDistance->isEnabled());
  EXPECT_TRUE(frame.CheckBox_UseAnimation->isChecked());
  struct Case {
    QToolButton* Button;
    uint8_t Mode;
  };
  for (const Case& c : {Case{frame.SpeedButton_AlignXAxis, 4}, Case{frame.SpeedButton_AlignYAxis, 5},
                        Case{frame.SpeedButton_AlignZAxis, 6}}) {
    Tool->SetPickMode(0);
    c.Button->click();
    EXPECT_EQ(Tool->GetAlignMode(), c.Mode);
    EXPECT_EQ(Tool->GetPickMode(), 3);
  }
  // Along x the face turns to look along -x.
  Tool->UseAnimation = false;
  frame.SpeedButton_AlignXAxis->click();
  ClickFrom({0, 0, 1});
  Wait(0.5);
  ExpectNear(TopNormal(), {-1, 0, 0});
}

TEST_F(AlignmentTool, CancelRemovesEveryStepApplyKeepsThemAndStoresTheSettings) {
  TAlignmentFrame& frame = Open();
  Tool->UseAnimation = false;
  ClickFrom({1, 0, 0});
  Wait(0.5);
  ClickFrom({0, 1, 0});
  Wait(0.5);
  ASSERT_GT(Tool->GetHandler().GetCount(), 0);
  frame.Button_Cancel->click();
  EXPECT_EQ(Tool->GetHandler().GetCount(), 0);
  EXPECT_EQ(Moved(), 0.0f);
  ModuleEventHandler().ProcessQueue();
  EXPECT_NE(Module->GetSnapInHandler()->ActiveSnapIn, Tool);

  TAlignmentFrame& again = Open();
  Tool->UseAnimation = false;
  const int32_t steps = Module->GetUndoManager()->GetCount();
  ClickFrom({1, 0, 0});
  Wait(0.5);
  again.CheckBox_UseAnimation->setChecked(false);
  again.Edit_AutoPlaneDistance->setText("7,5");
  again.Button_Apply->click();
  EXPECT_EQ(Tool->GetHandler().GetCount(), 1);
  ModuleEventHandler().ProcessQueue();
  EXPECT_NE(Module->GetSnapInHandler()->ActiveSnapIn, Tool);
  EXPECT_EQ(Module->GetUndoManager()->GetCount(), steps + 1);
  EXPECT_GT(Moved(), 0.1f);
  TConfigHandler& config = ConfigHandler();
  EXPECT_FALSE(config.GetBoolDefault("alignment", "translatetodistance", true));
  EXPECT_EQ(config.GetStringDefault("alignment", "autodistance", ""), "7,5");
  EXPECT_FALSE(config.GetBoolDefault("alignment", "useanimation", true));
}

TEST_F(AlignmentTool, AppliedPartsStandOnThePlatformUnlessMovedToAHeight) {
  struct Case {
    const char* Name;
    bool AutoDistance;
    // The lowest point of the part after Apply.
    float Bottom;
  };
  // The side face at x = max turns about its middle (z = 5) to look down: the box floats at 5.
  const Case cases[] = {
      {"turn only", false, 0},
      {"turn and move to z 12", true, 12},
  };
  for (const Case& c : cases) {
    Part->Matrix = Start;
    Part->UpdateOutbox(false);
    ASSERT_EQ(Box(1).Minimum.z, 0.0f) << c.Name;
    TAlignmentFrame& frame = Open();
    Tool->UseAnimation = false;
    Tool->SetAutoDistance(c.AutoDistance, 12);
    const int32_t steps = Module->GetUndoManager()->GetPosition();
    ClickFrom({1, 0, 0});
    Wait(0.5);
    const TVector3f origin = Apply(Part->Matrix, {0, 0, 0});
    const TVector3f side = Apply(Part->Matrix, {1, 0, 0});
    ExpectNear({side.x - origin.x, side.y - origin.y, side.z - origin.z}, {0, 0, -1});
    EXPECT_NEAR(Box(1).Minimum.z, c.AutoDistance ? 12.0f : 5.0f, 1e-3f) << c.Name;
    const float left = Box(1).Minimum.x;
    frame.Button_Apply->click();
    ModuleEventHandler().ProcessQueue();
    ASSERT_NE(Module->GetSnapInHandler()->ActiveSnapIn, Tool) << c.Name;
    EXPECT_NEAR(Box(1).Minimum.z, c.Bottom, 1e-3f) << c.Name;
    EXPECT_NEAR(Box(1).Minimum.x, left, 1e-3f) << c.Name;
    // The turn and the way down are one step: undo puts the part back where it stood.
    EXPECT_EQ(Module->GetUndoManager()->GetPosition(), steps + 1) << c.Name;
    ASSERT_TRUE(Module->UndoStep()) << c.Name;
    EXPECT_EQ(Moved(), 0.0f) << c.Name;
  }
}

TEST_F(AlignmentTool, ThePanelShowsEveryTextInEnglish) {
  TAlignmentFrame& frame = Open();
  Tool->UseAnimation = false;
  ClickFrom({0, 0, 1});
  Wait(0.5);
  frame.Edit_AutoPlaneDistance->setText("3");
  ModuleEventHandler().CallSimple("alignment_translateplane");
  // The axis buttons are one group; Z is down.
  EXPECT_TRUE(frame.SpeedButton_AlignZAxis->isChecked());
  EXPECT_TRUE(frame.KindButtons->exclusive());
  for (const char* name : TAlignmentFrame::ImageNames) EXPECT_NE(name, nullptr);
  EXPECT_NE(frame.KindImage(7), nullptr);
  EXPECT_EQ(frame.KindImage(0), nullptr);
  frame.resize(310, 420);
  frame.show();
  QApplication::processEvents();
  const std::vector<std::string> faults = ScreenTextFaults(&frame);
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    frame.grab().save(QString(folder) + "/alignment_frame.png");
  frame.hide();
}

}  // namespace
