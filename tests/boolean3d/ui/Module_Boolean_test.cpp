// The boolean workbench without a display: roles and models at activation, the part check's
// log, the offered operations in the popup and on the frame, the popup's distance rule, the
// operands of each operation through the real calculation behind its dialog, and applying the
// result to the scene as one undo step.
#include "tests/boolean3d/ui/BooleanWorkbenchFixture.h"

#include "foundation/QMS_UndoManager.h"
#include "render/OGLdrawable.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "scene/QMS_UndoManagerStates.h"
#include "render/OGLmeshModel.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "shell/ModuleMenuTree.h"

#include <QCheckBox>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using namespace booleantest;

// Follows parts through the workbench: activation turns the selected ones into green operands,
// checks their meshes and builds models, a calculation yields a preview result, and applying puts
// it into the scene. Selection and settings are therefore prepared before activation, and red
// roles are set after it. Loops over cases go back to the workspace with "activatemodule" and
// "default", which drops roles and result before the next case. Calculations are started either on
// the module directly, which bypasses the frame's enabled states, or by the frame's button
// handlers, which also update its controls and log.
TEST_F(BooleanWorkbench, ActivationGivesEverySelectedPartTheGreenRoleAndAModel) {
  AddTwoCubes();
  TQGM_MeshTreeMesh* other = AddPart("C", MakeBox({5, 0, 0}, {6, 1, 1}), false);
  // B is hidden but selected: activation has to give it a role all the same and make it visible
  // again.
  B->Visible = false;
  Activate();
  ASSERT_EQ(Handler->GetActiveModule(), Boolean);
  EXPECT_EQ(Boolean->GetRole(A->GetID()), TKorvaneModule_Boolean::RoleGreen);
  EXPECT_EQ(Boolean->GetRole(B->GetID()), TKorvaneModule_Boolean::RoleGreen);
  EXPECT_EQ(Boolean->GetRole(other->GetID()), 0);
  EXPECT_TRUE(B->Visible);
  EXPECT_NE(Boolean->GetPartModels()->Get(static_cast<uint32_t>(A->GetID())), nullptr);
  EXPECT_EQ(Boolean->GetPartModels()->Get(static_cast<uint32_t>(other->GetID())), nullptr);
  EXPECT_EQ(Boolean->GetMode(), TKorvaneModule_Boolean::ModeSelect);
  const TOutboxRecord box = Boolean->GetSceneBox();
  EXPECT_FLOAT_EQ(box.Minimum.x, 0);
  // A spans 0 to 1 and B 0.5 to 1.5 along x, so the box ends at 1.5. Counting the unselected C
  // would push it to 6.
  EXPECT_FLOAT_EQ(box.Maximum.x, 1.5f);
  EXPECT_EQ(Items(Frame->ListBox_Add), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(Items(Frame->ListBox_Subtract).empty());
  // The models are drawn in the role colours: 32768 is (0, 128, 0), 255 (255, 0, 0).
  Boolean->SetPartRole(B->GetID(), true);
  // Called for its effect on the models, so the returned tree is dropped; the colours are read
  // from the part models afterwards.
  Boolean->CollectSceneModels();
  const auto* green =
      static_cast<TOGLmeshModel*>(Boolean->GetPartModels()->Get(static_cast<uint32_t>(A->GetID())));
  const auto* red =
      static_cast<TOGLmeshModel*>(Boolean->GetPartModels()->Get(static_cast<uint32_t>(B->GetID())));
  const TOGLcolor4f shownGreen = green->GetDrawable(0)->GetColor();
  const TOGLcolor4f shownRed = red->GetDrawable(0)->GetColor();
  EXPECT_EQ(shownGreen, (TOGLcolor4f{0, 128.0f / 255.0f, 0, 1}));
  EXPECT_EQ(shownRed, (TOGLcolor4f{1, 0, 0, 1}));

  // Leaving forgets the roles; the next activation takes the selection anew.
  ModuleEventHandler().CallStringValue("activatemodule", "default");
  EXPECT_EQ(Boolean->GetRole(A->GetID()), 0);
  // B stays selected, so the second activation must give it green again, although it was red when
  // the workbench was left.
  A->SetSelected(false);
  Activate();
  EXPECT_EQ(Boolean->GetRole(A->GetID()), 0);
  EXPECT_EQ(Boolean->GetRole(B->GetID()), TKorvaneModule_Boolean::RoleGreen);
}

TEST_F(BooleanWorkbench, ATinyPartsBoxLeavesTheViewAsItWas) {
  struct Case {
    const char* name;
    float size;
    bool viewMoves;
  };
  // Diagonals of 0.0000866 and 0.000173.
  const Case cases[] = {{"diagonal below 0.0001", 0.00005f, false},
                        {"diagonal above 0.0001", 0.0001f, true}};
  for (const Case& c : cases) {
    Tree().SetAllSelected(false);
    TQGM_MeshTreeMesh* part =
        AddPart(c.name, MakeBox({50, 50, 50}, {50 + c.size, 50 + c.size, 50 + c.size}));
    TOGLstate* state = Boolean->GetOGLState();
    // The centre (3, 4, 5) lies far from the part at 50, so a view fitted to the part cannot end
    // up there by chance.
    state->SetLookAt({0, -500, 0}, {3, 4, 5}, {0, 0, 1});
    TVector3d eye, centre, up;
    Activate();
    state->GetLookAt(eye, centre, up);
    // The exact comparison is deliberate: a view left alone gives back the same three numbers,
    // while a fitted one moves its centre.
    EXPECT_EQ(centre.x != 3 || centre.y != 4 || centre.z != 5, c.viewMoves) << c.name;
    ModuleEventHandler().CallStringValue("activatemodule", "default");
    // The part is removed after the workbench has been left, when no role refers to it any more.
    Tree().GetRootGroup()->RemoveMesh(part);
  }
}

TEST_F(BooleanWorkbench, TheCheckLogsEachMeshOnceAndItsOutcome) {
  struct Case {
    const char* name;
    std::function<void()> parts;
    std::vector<std::string> lines;
    bool valid, oriented;
  };
  const auto open = [] {
    auto box = MakeBox({0, 0, 0}, {1, 1, 1});
    TQGM_Mesh_Advanced(*box).DeleteFaceAndUnusedEdges(box->GetFace(2));
    // Without the deleted slot, which the mesh manager refuses.
    return TQGM_BasicMesh::CreateCopy(*box);
  };
  // Flipping one face reverses its winding but opens no edge, so the mesh still counts as valid
  // and fails on orientation alone.
  const auto flipped = [] {
    auto box = MakeBox({0, 0, 0}, {1, 1, 1});
    box->FlipFace(box->GetFace(4));
    return box;
  };
  const std::string failed =
      "Check failed. A Boolean operation can only be performed for closed oriented volume "
      "meshes. Please use the Repair Module to fix the detected issues.";
  // Validity and orientation are reported separately: the box with a hole is invalid yet oriented,
  // the one with a flipped face valid yet not oriented. Either fault ends the log with the failure
  // line.
  const std::vector<Case> cases = {
      {"one mesh under two parts",
       [&] {
         AddPart("Box", MakeBox({0, 0, 0}, {1, 1, 1}));
         // This part shares the first one's mesh entry. The check goes by mesh and not by part, so
         // "Box copy" gets no line of its own.
         AddPartOn("Box copy", *Tree().GetMesh(0)->GetMeshEntry());
         // Not selected: not checked.
         AddPart("Unselected", open(), false);
       },
       {"Box: ok", "Check successful."},
       true,
       true},
      {"holes",
       [&] {
         AddPart("Good", MakeBox({0, 0, 0}, {1, 1, 1}));
         AddPart("Open", open());
       },
       {"Good: ok", "Open: contains Holes", failed},
       false,
       true},
      {"not oriented",
       [&] { AddPart("Flipped", flipped()); },
       {"Flipped: is not oriented", failed},
       true,
       false},
  };
  for (const Case& c : cases) {
    // DeleteSelected removes what is selected, and the first case leaves an unselected part
    // behind. Selecting everything first empties the scene for the next case.
    Tree().GetRootGroup()->SetSelectedRecursive(true);
    Tree().GetRootGroup()->DeleteSelected();
    c.parts();
    Activate();
    // The whole log is compared, so activation also has to start it anew: lines kept from the case
    // before would fail here.
    EXPECT_EQ(LogLines(), c.lines) << c.name;
    EXPECT_EQ(Boolean->GetPartsValid(), c.valid) << c.name;
    EXPECT_EQ(Boolean->GetPartsOriented(), c.oriented) << c.name;
    ModuleEventHandler().CallStringValue("activatemodule", "default");
  }
}

// What the popup shows (entries add, subtract, intersect, undo, cancel) and what the frame
// shows and enables (buttons add, subtract, intersect, undo, apply, cancel).
struct TOffer {
  std::vector<bool> popupShown;
  std::vector<bool> buttonsShown;
  // Compared for shown buttons alone; the state of a hidden one does not matter.
  std::vector<bool> buttonsEnabled;
};

TEST_F(BooleanWorkbench, PopupAndFrameOfferTheOperationsByCheckResultAndColour) {
  AddTwoCubes();
  Activate();
  const auto offer = [this] {
    // The popup's entries are brought up to date here before they are read. The frame is not,
    // which is why a role change in this test is followed by UpdateStatus.
    Boolean->UpdatePopup();
    TOffer o;
    for (const char* name : TKorvaneModule_Boolean::PopupEntryNames)
      o.popupShown.push_back(Boolean->GetPopupEntry(name)->Visible);
    for (const QToolButton* button :
         {Frame->AddButton, Frame->SubtractButton, Frame->IntersectButton, Frame->UndoButton,
          Frame->ApplyButton, Frame->CancelButton}) {
      // The frame is never shown in this test, so isVisible would be false for every button.
      // isHidden tells whether the button itself was hidden.
      o.buttonsShown.push_back(!button->isHidden());
      o.buttonsEnabled.push_back(button->isEnabled());
    }
    return o;
  };
  const auto expect = [&](const char* state, const TOffer& wanted) {
    const TOffer o = offer();
    EXPECT_EQ(o.popupShown, wanted.popupShown) << state;
    EXPECT_EQ(o.buttonsShown, wanted.buttonsShown) << state;
    for (size_t i = 0; i < wanted.buttonsEnabled.size(); ++i) {
      if (wanted.buttonsShown[i]) {
        EXPECT_EQ(o.buttonsEnabled[i], wanted.buttonsEnabled[i]) << state << " " << i;
      }
    }
  };
  // Subtract needs a red part. The popup leaves the unusable entry out, while the frame keeps its
  // button in place and disables it.
  expect("all green", {{true, false, true, false, true},
                       {true, true, true, false, false, true},
                       {true, false, true, false, false, true}});
  Boolean->SetPartRole(B->GetID(), true);
  Frame->UpdateStatus();
  expect("one red", {{false, true, false, false, true},
                     {true, true, true, false, false, true},
                     {false, true, false, false, false, true}});
  Frame->SubtractButtonClick();
  ASSERT_TRUE(Boolean->HasResult());
  // With a result, undo, apply and cancel replace the three operations on the frame. The popup has
  // no apply entry, so it offers undo and cancel.
  expect("a result", {{false, false, false, true, true},
                      {false, false, false, true, true, true},
                      {false, false, false, true, true, true}});
  EXPECT_FALSE(Frame->ListBox_Add->isEnabled());
  EXPECT_FALSE(Frame->ListBox_Subtract->isEnabled());
  EXPECT_FALSE(Frame->MoveToAddButton->isEnabled());
  EXPECT_FALSE(Frame->MoveToSubtractButton->isEnabled());
  Frame->UndoButtonClick();
  EXPECT_FALSE(Boolean->HasResult());
  EXPECT_TRUE(Frame->ListBox_Add->isEnabled());

  // A failed check leaves cancel alone.
  TQGM_Mesh_Advanced(A->GetMeshEntry()->GetMesh())
      .DeleteFaceAndUnusedEdges(A->GetMeshEntry()->GetMesh().GetFace(0));
  // The check runs at activation, so the face just deleted from A's mesh shows its effect after
  // leaving and entering again.
  ModuleEventHandler().CallStringValue("activatemodule", "default");
  Activate();
  expect("a failed check", {{false, false, false, false, true},
                            {false, false, false, false, false, true},
                            {false, false, false, false, false, true}});
}

TEST_F(BooleanWorkbench, ARightReleaseOpensThePopupOnlyWithinFourPixelsOnBothAxes) {
  AddTwoCubes();
  Activate();
  QMenu* popup = Handler->GetPopupMenuTreeList()->GetTree("boolean")->GetMenu();
  struct Case {
    int dx, dy;
    bool opens;
  };
  // Each axis is measured on its own, with 4 still inside. (4, 4) opens although it is about 5.7
  // pixels away in a straight line, while (5, 0) does not, and (4, 5) fails on y alone.
  const Case cases[] = {{0, 0, true},  {4, 4, true},   {-4, -4, true}, {5, 0, false},
                        {0, 5, false}, {-5, 0, false}, {0, -5, false}, {4, 5, false}};
  for (const Case& c : cases) {
    // Hidden before each case, so a popup left open by an earlier one cannot pass for this one's.
    popup->hide();
    Boolean->MouseDown(nullptr, mbRight, 0, 100, 100);
    Boolean->MouseUp(nullptr, mbRight, 0, 100 + c.dx, 100 + c.dy);
    EXPECT_EQ(popup->isVisible(), c.opens) << c.dx << ", " << c.dy;
  }
  popup->hide();
  // A left release never opens it.
  Boolean->MouseDown(nullptr, mbLeft, 0, 100, 100);
  Boolean->MouseUp(nullptr, mbLeft, 0, 100, 100);
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(BooleanWorkbench, ModesSetTheCursorAndRedrawOnlyWhenTheyChange) {
  AddTwoCubes();
  Activate();
  std::vector<int16_t> cursors;
  int32_t statusBars = 0;
  TModuleEventHandler& events = ModuleEventHandler();
  // The callbacks refer to local variables of this test, and the fixture's TearDown does not
  // remove them. They have to be unregistered before the test returns.
  events.RegisterEvent(std::make_unique<TModuleCursorEvent>(
                           "setcursor", [&](int16_t cursor) { cursors.push_back(cursor); }),
                       "booleantest");
  events.RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("updatestatusbar", [&] { ++statusBars; }),
      "booleantest");
  Boolean->SetMode(TKorvaneModule_Boolean::ModeZoom);
  EXPECT_EQ(Boolean->GetPreviousMode(), TKorvaneModule_Boolean::ModeSelect);
  Boolean->SetMode(TKorvaneModule_Boolean::ModeZoom);
  Boolean->SetMode(TKorvaneModule_Boolean::ModeSelect);
  EXPECT_EQ(Boolean->GetPreviousMode(), TKorvaneModule_Boolean::ModeZoom);
  // The cursor is set on all three calls, the repeated zoom included. The status bar event,
  // counted next, fires for the two calls that really change the mode.
  EXPECT_EQ(cursors, (std::vector<int16_t>{5, 5, 0}));
  EXPECT_EQ(statusBars, 2);
  events.UnregisterEvent("setcursor");
  events.UnregisterEvent("updatestatusbar");
}

TEST_F(BooleanWorkbench, OnePressOfAZoomShortcutZoomsTwoSteps) {
  // Outside an activation the view takes each zoom at once instead of animating to it.
  TOGLstate& state = *Boolean->GetOGLState();
  const double zoom = state.Zoom;
  const TKeyboardShortCutHandler& shortcuts = TKeyboardShortCutHandler::GetInstance();
  // The key is looked up in the shortcut table, so the test keeps working if another key is
  // assigned.
  auto key = static_cast<uint16_t>(shortcuts.GetEntry(ksZoomIn).Key);
  Boolean->KeyDown(key, 0);
  // Each step multiplies Zoom by exp(-1), so two make exp(-2), about 0.135 of the start. Zooming
  // in makes the number smaller, and the two steps out restore it.
  EXPECT_NEAR(state.Zoom, zoom * std::exp(-2.0), 1e-6);
  key = static_cast<uint16_t>(shortcuts.GetEntry(ksZoomOut).Key);
  Boolean->KeyDown(key, 0);
  EXPECT_NEAR(state.Zoom, zoom, 1e-6);
}

TEST_F(BooleanWorkbench, EachOperationTakesThePartsByItsRule) {
  AddTwoCubes();
  TQGM_MeshTreeMesh* far = AddPart("Far", MakeBox({0, 3, 0}, {1, 4, 1}), false);
  struct Case {
    const char* name;
    // 0 leaves the part unselected and thus without a role, 1 is green and 2 is red.
    uint8_t roleA, roleB;
    TBooleanMode mode;
    float volume;
  };
  // The unit cubes overlap by half: the union is 1 + 1 - 0.5 = 1.5, the intersection 0.5, and
  // either one minus the other 0.5. With red parts alone there is nothing to subtract from, so the
  // result exists but has volume 0.
  const Case cases[] = {
      {"add takes green and red", 1, 2, TBooleanMode::Add, 1.5f},
      {"intersect takes green and red", 2, 1, TBooleanMode::Intersect, 0.5f},
      {"subtract takes the red away", 1, 2, TBooleanMode::Subtract, 0.5f},
      {"subtract the other way", 2, 1, TBooleanMode::Subtract, 0.5f},
      {"subtract without red is the union", 1, 1, TBooleanMode::Subtract, 1.5f},
      {"intersect of one part is the part", 1, 0, TBooleanMode::Intersect, 1.0f},
      {"red parts only still run", 2, 2, TBooleanMode::Subtract, 0.0f},
  };
  for (const Case& c : cases) {
    // Selection decides who takes part. Activation makes the selected parts green, and red is set
    // afterwards, since activating would overwrite it.
    A->SetSelected(c.roleA != 0);
    B->SetSelected(c.roleB != 0);
    Activate();
    if (c.roleA == 2) Boolean->SetPartRole(A->GetID(), true);
    if (c.roleB == 2) Boolean->SetPartRole(B->GetID(), true);
    // Called on the module and not through a button, so combinations that the frame disables, such
    // as subtract without a red part, run as well.
    Boolean->Calculate(c.mode);
    ASSERT_TRUE(Boolean->HasResult()) << c.name;
    EXPECT_NEAR(Volume(*Boolean->GetResult()), c.volume, 1e-4) << c.name;
    EXPECT_EQ(Boolean->GetLastPartCount(), (c.roleA != 0) + (c.roleB != 0)) << c.name;
    EXPECT_EQ(Boolean->GetLastMode(), static_cast<uint8_t>(c.mode)) << c.name;
    // The name is given when a single part takes part, here A while B is left out; with two parts
    // it is empty.
    EXPECT_EQ(Boolean->GetSinglePartName(), c.roleB == 0 ? "A" : "") << c.name;
    // The preview alone stands for the parts.
    TOGLmodelRBTree* models = Boolean->CollectSceneModels();
    EXPECT_EQ(models->Get(TKorvaneModule_Boolean::PreviewModelId), Boolean->GetPreviewModel());
    EXPECT_EQ(models->Get(static_cast<uint32_t>(A->GetID())), nullptr) << c.name;
    EXPECT_EQ(Tree().GetMeshCount(), 3) << "nothing is applied yet";
    ModuleEventHandler().CallStringValue("activatemodule", "default");
    // Leaving the workbench discards an unapplied result, and the next case starts without one.
    EXPECT_FALSE(Boolean->HasResult());
  }
  EXPECT_EQ(Boolean->GetRole(far->GetID()), 0);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(BooleanWorkbench, ASceneThatCannotBeBuiltIsReportedAndLeavesNoResult) {
  // Two specks 4,000 apart, each refined on the grid of its own small box: beyond 32 bits.
  A = AddPart("Speck", MakeBox({0, 0, 0}, {0.1f, 0.1f, 0.1f}));
  B = AddPart("Far", MakeBox({4000, 0, 0}, {4000.1f, 0.1f, 0.1f}));
  Activate();
  Boolean->SetPartRole(B->GetID(), true);
  Frame->UpdateStatus();
  Frame->SubtractButtonClick();
  EXPECT_EQ(Messages, std::vector<std::string>{"boolean grid coordinate beyond 32 bits"});
  EXPECT_FALSE(Boolean->HasResult());
  // Mode and part count are kept from the attempt even though it failed, so they do not show that
  // a result exists; HasResult does.
  EXPECT_EQ(Boolean->GetLastMode(), static_cast<uint8_t>(TBooleanMode::Subtract));
  EXPECT_EQ(Boolean->GetLastPartCount(), 2);
  // The noise-shell controls stay off until the frame's undo, apply or cancel.
  EXPECT_FALSE(Frame->CheckBox_FilterNoiseShells->isEnabled());
  EXPECT_TRUE(Frame->SubtractButton->isEnabled());
  EXPECT_EQ(Tree().GetMeshCount(), 2);
}

// Spheres, which the workbench hands the calculation in the merged mesh's compact form: each
// operation gives the result of the merged mesh of the same parts, corner for corner, and a part
// beyond the grid raises the same error.
TEST_F(BooleanWorkbench, PartsInTheCompactFormGiveTheResultOfTheMergedMesh) {
  // B gets its place from the part's matrix and not from its vertices, so the test also covers
  // that the matrix reaches the calculation.
  const TMMatrix moved = TMMatrix::CreateTranslationXYZ(0.4f, 0.1f, -0.05f);
  A = AddPart("A", MakeSphere({0, 0, 0}, 1.0f, 32, 17));
  B = AddPart("B", MakeSphere({0, 0, 0}, 0.8f, 24, 13), true, &moved);
  // Lists the corner coordinates face by face, so equal lists mean the same triangles in the same
  // order, not merely the same shape.
  const auto corners = [](const TQGM_VirtualMesh& mesh) {
    std::vector<float> all;
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      TMeshNodeRecord* n[3];
      QGM_GetFaceNodes(mesh.GetFace(i), n[0], n[1], n[2]);
      for (const TMeshNodeRecord* node : n) all.insert(all.end(), {node->X, node->Y, node->Z});
    }
    return all;
  };
  for (const auto& [mode, op] : {std::pair{TBooleanMode::Subtract, TOp::Subtract},
                                 {TBooleanMode::Add, TOp::Add},
                                 {TBooleanMode::Intersect, TOp::Intersect}}) {
    Activate();
    Boolean->SetPartRole(B->GetID(), true);
    const std::vector<TBooleanOperandPart> parts{{A->GetMesh(), &A->Matrix, false},
                                                 {B->GetMesh(), &B->Matrix, true}};
    // Makes sure that these parts do have a compact form. Otherwise the loop would compare the
    // merged mesh with itself and prove nothing.
    ASSERT_NE(PrepareBooleanOperands(parts, mode, TBooleanOperandForm::CompactWherePossible).Compact,
              nullptr);
    const auto expected = RunBoolean(PrepareBooleanOperands(parts, mode), op);
    Boolean->Calculate(mode);
    ASSERT_TRUE(Boolean->HasResult());
    // Two empty results would be equal too, so the reference has to have faces.
    ASSERT_GT(expected->GetFaceCount(), 0);
    // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print from two long
    // lists of floats.
    EXPECT_TRUE(corners(*Boolean->GetResult()) == corners(*expected)) << static_cast<int>(mode);
    ModuleEventHandler().CallStringValue("activatemodule", "default");
  }
  EXPECT_TRUE(Messages.empty());
}

TEST_F(BooleanWorkbench, ACompactSceneThatCannotBeBuiltIsReported) {
  // Two small spheres 8,000 apart on the grid of their own boxes: beyond 32 bits.
  A = AddPart("Speck", MakeSphere({0, 0, 0}, 0.1f, 24, 13));
  B = AddPart("Far", MakeSphere({8000, 0, 0}, 0.1f, 24, 13));
  Activate();
  Boolean->SetPartRole(B->GetID(), true);
  Frame->UpdateStatus();
  Frame->SubtractButtonClick();
  EXPECT_EQ(Messages, std::vector<std::string>{"boolean grid coordinate beyond 32 bits"});
  EXPECT_FALSE(Boolean->HasResult());
}

TEST_F(BooleanWorkbench, NoiseShellsBelowTheToleranceAreFilteredFromTheResult) {
  // A speck of 0.001 mm³ beside a unit cube, both green.
  AddPart("Cube", MakeBox({0, 0, 0}, {1, 1, 1}));
  AddPart("Speck", MakeBox({3, 0, 0}, {3.1f, 0.1f, 0.1f}));
  for (const bool filter : {true, false}) {
    // The fixture sets the tolerance to 0.1, far above the speck's 0.1 * 0.1 * 0.1 = 0.001, so
    // this switch alone decides whether the speck survives.
    ConfigHandler().SetBool("boolean", "filtershells", filter, true);
    Activate();
    Boolean->Calculate(TBooleanMode::Add);
    ASSERT_TRUE(Boolean->HasResult());
    // The margin of 0.0001 is a tenth of the speck's volume, fine enough to tell 1.0 from 1.001.
    EXPECT_NEAR(Volume(*Boolean->GetResult()), filter ? 1.0f : 1.001f, 1e-4) << filter;
    ModuleEventHandler().CallStringValue("activatemodule", "default");
  }
}

TEST_F(BooleanWorkbench, ApplyingReplacesThePartsInOneUndoStepOfTheWorkspace) {
  AddTwoCubes();
  AddPart("Bystander", MakeBox({5, 0, 0}, {6, 1, 1}), false);
  struct Case {
    const char* name;
    bool removeOriginals;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"originals removed", true, {"Bystander", "Unification of 2 parts (A)"}},
      {"originals kept", false, {"A", "B", "Bystander", "Unification of 2 parts (A)"}},
  };
  // Both cases work on the same parts: the second relies on the undo at the end of the first to
  // bring A and B back and take the union away.
  for (const Case& c : cases) {
    // Names are sorted before they are compared, so the test does not depend on the order in which
    // undo and redo put parts back.
    std::vector<std::string> before = PartNames();
    std::sort(before.begin(), before.end());
    for (int32_t i = 0; i < Tree().GetMeshCount(); ++i)
      Tree().GetMesh(i)->SetSelected(Tree().GetMesh(i)->Name != "Bystander");
    Activate();
    Frame->CheckBox_RemoveOriginalParts->setChecked(c.removeOriginals);
    Frame->CheckBox_RemoveOriginalPartsClick();
    Frame->AddButtonClick();
    ASSERT_TRUE(Boolean->HasResult());
    TQMS_UndoManager& undo = *Module->GetUndoManager();
    Frame->ApplyButtonClick();
    EXPECT_EQ(Handler->GetActiveModule(), Module) << c.name;
    // The position is the last index, so the step made by applying is the newest one and nothing
    // is left to redo after it.
    ASSERT_EQ(undo.GetPosition(), undo.GetCount() - 1) << c.name;
    EXPECT_NE(dynamic_cast<TQMS_UndoManagerState_MeshesReplace*>(undo.GetState(undo.GetPosition())),
              nullptr);
    std::vector<std::string> after = PartNames();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.parts) << c.name;
    // The new part is taken to be the last mesh of the tree, so the checks below depend on
    // applying adding it at the end.
    TQGM_MeshTreeMesh* made = Tree().GetMesh(Tree().GetMeshCount() - 1);
    EXPECT_NEAR(made->Volume, 1.5f, 1e-4) << c.name;
    EXPECT_EQ(
        made->GetColor(),
        static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor("part_defaultcolor1")));
    EXPECT_TRUE(made->Selected);
    ASSERT_TRUE(Module->UndoStep());
    std::vector<std::string> back = PartNames();
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, before) << c.name;
    ASSERT_TRUE(Module->RedoStep());
    after = PartNames();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.parts) << c.name;
    // After undo and redo have been compared, this last undo restores the scene that the next case
    // starts from.
    ASSERT_TRUE(Module->UndoStep());
  }
}

// A result that holds nothing adds no part: the log says so as the calculation ends, and
// applying it tells the user, leaves the scene and its undo steps as they were, and offers the
// operations again.
TEST_F(BooleanWorkbench, AnEmptyResultAddsNoPartAndSaysSo) {
  const std::string empty = "The result is empty: no part is added.";
  struct Case {
    const char* name;
    TVector3f low, high;  // of the second part; the first is the unit cube
    TBooleanMode mode;
  };
  // In the second case B starts at z = 0.05 and leaves of A a slab of 1 * 1 * 0.05 = 0.05. That is
  // below the fixture's tolerance of 0.1, so filtering empties the result.
  const Case cases[] = {
      {"a part minus a larger one around it", {-1, -1, -1}, {2, 2, 2}, TBooleanMode::Subtract},
      {"a difference leaving only a noise shell", {-1, -1, 0.05f}, {2, 2, 2},
       TBooleanMode::Subtract},
      {"an intersection of parts apart", {3, 0, 0}, {4, 1, 1}, TBooleanMode::Intersect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the last mesh until none is left, so each case has just its own A and B and the
    // names can be compared exactly.
    while (Tree().GetMeshCount() > 0)
      Tree().GetRootGroup()->RemoveMesh(Tree().GetMesh(Tree().GetMeshCount() - 1));
    A = AddPart("A", MakeBox({0, 0, 0}, {1, 1, 1}));
    B = AddPart("B", MakeBox(c.low, c.high));
    Messages.clear();
    Activate();
    if (c.mode == TBooleanMode::Subtract) {
      Boolean->SetPartRole(B->GetID(), true);
      Frame->UpdateStatus();
      Frame->SubtractButtonClick();
    } else {
      Frame->IntersectButtonClick();
    }
    ASSERT_TRUE(Boolean->HasResult());
    EXPECT_EQ(LogLines().back(), empty);
    // Counted just before applying, so that an undo step added by the empty result would show.
    const int32_t undoSteps = Module->GetUndoManager()->GetCount();
    Frame->ApplyButtonClick();
    EXPECT_EQ(Messages, std::vector<std::string>{empty});
    EXPECT_EQ(PartNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Module->GetUndoManager()->GetCount(), undoSteps);
    EXPECT_FALSE(Boolean->HasResult());
    // A result with content ends in the workspace when applied. An empty one keeps the workbench
    // active, so the user can try another operation.
    EXPECT_EQ(Handler->GetActiveModule(), Boolean);
    // isVisibleTo asks whether the button would show if the frame did, which also works while the
    // frame itself is not on screen.
    EXPECT_FALSE(Frame->ApplyButton->isVisibleTo(Frame));
    EXPECT_TRUE(Frame->SubtractButton->isVisibleTo(Frame));
    ModuleEventHandler().CallStringValue("activatemodule", "default");
  }
}

// The line about an empty result goes with that result: undone, it leaves the log, and the
// union of the same parts that follows does not end with it.
TEST_F(BooleanWorkbench, TheLogTellsOfAnEmptyResultOnlyWhileItIsShown) {
  const std::string empty = "The result is empty: no part is added.";
  A = AddPart("A", MakeBox({0, 0, 0}, {1, 1, 1}));
  B = AddPart("B", MakeBox({-1, -1, -1}, {2, 2, 2}));
  Activate();
  // The log as the check left it serves as the reference: undo and apply must return to exactly
  // these lines.
  const std::vector<std::string> checked = LogLines();
  ASSERT_FALSE(checked.empty());
  std::vector<std::string> withEmpty = checked;
  withEmpty.push_back(empty);
  const auto subtract = [this] {
    // The role is set on every call, because B is turned green for the union between the two
    // subtractions.
    Boolean->SetPartRole(B->GetID(), true);
    Frame->UpdateStatus();
    Frame->SubtractButtonClick();
    ASSERT_TRUE(Boolean->HasResult());
  };
  subtract();
  EXPECT_EQ(LogLines(), withEmpty);
  Frame->UndoButtonClick();
  EXPECT_EQ(LogLines(), checked);
  Boolean->SetPartRole(B->GetID(), false);
  Frame->UpdateStatus();
  Frame->AddButtonClick();
  ASSERT_TRUE(Boolean->HasResult());
  EXPECT_EQ(LogLines(), checked);
  // A look at the panel by hand: KORVANE_SCREENSHOTS names a folder for it.
  if (const char* folder = std::getenv("KORVANE_SCREENSHOTS"))
    Frame->grab().save(QString(folder) + "/boolean_union_after_empty.png");
  // Applied, an empty result is said once more in a message and leaves the log as well.
  Frame->UndoButtonClick();
  subtract();
  EXPECT_EQ(LogLines(), withEmpty);
  Messages.clear();
  Frame->ApplyButtonClick();
  EXPECT_EQ(Messages, std::vector<std::string>{empty});
  EXPECT_EQ(LogLines(), checked);
}

TEST_F(BooleanWorkbench, TheAppliedPartIsNamedByTheOperationsTemplates) {
  struct Case {
    const char* name;
    uint8_t mode;
    int32_t count;
    const char* first;
    const char* made;
  };
  // A count of one takes the self-intersection wording for union and subtraction alike. With
  // several parts the mode picks the text: 0 for union, 1 for the general "Boolean operation", 2
  // for intersection.
  const Case cases[] = {
      {"union of two", 0, 2, "A", "Unification of 2 parts (A)"},
      {"union of one", 0, 1, "A", "A (self-intersections removed)"},
      {"subtraction of one", 1, 1, "Pot", "Pot (self-intersections removed)"},
      {"subtraction of three", 1, 3, "Pot", "Boolean operation of 3 parts (Pot)"},
      {"intersection of two", 2, 2, "B", "Intersection of 2 parts (B)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TKorvaneModule_Boolean::ResultPartName(c.mode, c.count, c.first), c.made) << c.name;
}

TEST_F(BooleanWorkbench, ADegenerateFaceRemovalAtTheStoredToleranceComesBeforeTheResultIsAdded) {
  AddTwoCubes();
  ConfigHandler().SetBool("module_boolean", "removedegeneratefaces", true, true);
  // Set to 0.01 instead of the fixture's 0.001, and the reference below uses the same number, so
  // the removal has to follow the stored setting.
  ConfigHandler().SetFloat("module_boolean", "removedegeneratefacestolerance", 0.01f, true);
  Activate();
  Frame->AddButtonClick();
  ASSERT_TRUE(Boolean->HasResult());
  // The reference is made from a copy, so the workbench's own result stays unchanged for applying,
  // and it is made beforehand because the result is gone once the workbench is left.
  TDegenerateFaceRemoval removal(TQGM_BasicMesh::CreateCopy(*Boolean->GetResult()), 0.01f);
  removal.Execute();
  const std::unique_ptr<TQGM_BasicMesh> expected = removal.TakeResult();
  Frame->ApplyButtonClick();
  // One mesh remains because the fixture's default removes the originals. If the count is wrong,
  // the first recorded message is printed as a hint.
  ASSERT_EQ(Tree().GetMeshCount(), 1) << (Messages.empty() ? "" : Messages[0]);
  EXPECT_EQ(Tree().GetMesh(0)->Name, "Unification of 2 parts (A)");
  const TQGM_VirtualMesh& applied = *Tree().GetMesh(0)->GetMesh();
  EXPECT_EQ(applied.GetFaceCount(), expected->GetFaceCount());
  // Equal face counts could hide moved corners, so the geometry digests are compared as well.
  EXPECT_EQ(applied.GetGeometryDigest(), expected->GetGeometryDigest());
  EXPECT_TRUE(Messages.empty());
}

}  // namespace
