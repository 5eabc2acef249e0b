/*
 * Drives the primitive creator by module events, tree edits, mouse calls and button clicks.
 * Selecting a primitive builds its mesh, render model, view box and one tree row per display item.
 * An edit in a row goes to the primitive and marks it Changed; with auto-update on, the preview is
 * rebuilt and the mark cleared. CreatePart makes a scene part from the current settings and leaves
 * the module without a preview. Small primitives and an editor defined here supply cases such as
 * shifted, empty or grouped content. Where an action is queued, Idle() runs it before its result
 * is checked.
 */
#include "primitives/ui/Module_QGPrimitives.h"

#include "foundation/FileStreams.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "meshformats/QGM_MeshExporter.h"
#include "meshformats/QGM_MeshWriter_STL.h"
#include "meshformats/STLImportReader.h"
#include "primitives/QGPrimitive_Box.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/ui/Frame_Module_QGPrimitives.h"
#include "render/OGLdrawable.h"
#include "render/OGLmeshModel.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/ModuleToolbarHandler.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/primitives/ui/PrimitiveModuleFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {

// A box moved away from the origin, under a name of its own.
class TShiftedBox : public TQGPrimitive_Box {
public:
  // The name is a parameter because CreatePart treats one name differently: the same class is
  // registered as "shifted" and as "convexhull", so a difference in placement can come from the
  // name alone.
  TShiftedBox(TQGPrimitive_Handler* owner, const std::string& name) : TQGPrimitive_Box(owner) {
    Name = name;
  }
  // Moves the finished nodes in place, which keeps the faces. A box from 0 to 100 ends at (10, 20,
  // 30) to (110, 120, 130), so each axis shows on its own whether a part was moved.
  void BuildMesh(TQGM_BasicMesh& mesh) override {
    TQGPrimitive_Box::BuildMesh(mesh);
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
      mesh.GetNode(i)->X += 10;
      mesh.GetNode(i)->Y += 20;
      mesh.GetNode(i)->Z += 30;
    }
  }
};

// A primitive that builds nothing.
class TEmptyPrimitive : public TQGPrimitive_Entity {
public:
  // Adds no BuildMesh of its own, so the mesh handed in stays without faces. The texts are those
  // of the box, as captions do not matter here.
  explicit TEmptyPrimitive(TQGPrimitive_Handler* owner)
      : TQGPrimitive_Entity(owner, "empty", "QGPRIMITIVE_TAB_BASIC", "QGPRIMITIVE_BOX_CAPTION",
                            "QGPRIMITIVE_BOX_DESCRIPTION", 0) {}
};

// A 3D editor that records what reaches it, reaches out of the box's bounds and names a popup
// of its own.
class TRecordingEditor : public TQGPrimitive_3DEditor {
public:
  using TQGPrimitive_3DEditor::TQGPrimitive_3DEditor;
  // Passes the box in some directions only: below it in x (-50) and above it in z (300), while the
  // upper x of 10 lies inside. A view box that took these bounds over instead of merging them
  // would therefore show. The fourth component is 1, as for a point.
  void GetBounds(float (&minimum)[4], float (&maximum)[4]) const override {
    const float low[4] = {-50, 0, 0, 1};
    const float high[4] = {10, 10, 300, 1};
    for (int i = 0; i < 4; ++i) {
      minimum[i] = low[i];
      maximum[i] = high[i];
    }
  }
  // The arguments are ignored: wherever the click falls, the editor asks for its own menu.
  std::string GetPopupMenuName(int32_t, const std::string&, int32_t) const override {
    return "editor_pm";
  }
  // The position is recorded so that a test can see that the module passes its own coordinates on.
  // True reports the event as handled, which for a move makes the module update the render state.
  bool MouseDown(const TQGPrimitive_MouseEvent& event) override {
    Events.push_back("down " + std::to_string(event.X) + "," + std::to_string(event.Y));
    return true;
  }
  bool MouseMove(const TQGPrimitive_MouseEvent&) override {
    Events.push_back("move");
    return true;
  }
  // Reports the release as not handled, yet it is recorded like the others.
  bool MouseUp(const TQGPrimitive_MouseEvent&) override {
    Events.push_back("up");
    return false;
  }
  // Counts calls, so that a test can compare before and after without knowing how often a view is
  // prepared.
  void PrepareRender(bool, void*) override { ++Renders; }

  std::vector<std::string> Events;
  int Renders = 0;
};

// A box that hears of language changes.
class TListeningBox : public TQGPrimitive_Box {
public:
  explicit TListeningBox(TQGPrimitive_Handler* owner) : TQGPrimitive_Box(owner) {
    Name = "listeningbox";
  }
  // Keeps each call in order, so that a missing, doubled or wrongly named notice shows.
  void LanguageChanged(const std::string& language) override { Languages.push_back(language); }
  std::vector<std::string> Languages;
};

class TEditedBox : public TQGPrimitive_Box {
public:
  // RegisterEditor takes ownership and returns the editor by its base type; the cast back is sound
  // because the object was made as a TRecordingEditor in the same statement.
  explicit TEditedBox(TQGPrimitive_Handler* owner) : TQGPrimitive_Box(owner) {
    Name = "editedbox";
    Editor = static_cast<TRecordingEditor*>(
        RegisterEditor(std::make_unique<TRecordingEditor>("recorder")));
  }
  // Not owned: the box holds the editor, so the pointer is good for as long as the box lives.
  TRecordingEditor* Editor;
};

// Puts the box in one list, minimum before maximum, so that a single comparison covers six values
// and a failure prints them all.
std::vector<float> Corners(const TOutboxRecord& box) {
  return {box.Minimum.x, box.Minimum.y, box.Minimum.z, box.Maximum.x, box.Maximum.y, box.Maximum.z};
}

// Null if no frame is registered under that name or if it is of another type.
TModulePrimitiveFrame* CreatorFrame(TModuleFrameHandler& frames) {
  return dynamic_cast<TModulePrimitiveFrame*>(frames.FindFrame("qg_primitives"));
}

// The tree row of the display item of that name.
TQGPrimitive_TreeObject_Std* Row(TModule_QGPrimitives* module, const std::string& name) {
  // Searches the rows of the current tree and returns null if no row has that name. The rows
  // belong to the tree of the current primitive, so after another selection they are looked up
  // again.
  TQGPrimitive_TreeObjectHandler* rows = module->GetTreeHandler();
  for (int32_t i = 0; i < rows->Count(); ++i)
    if (rows->Get(i)->GetItem()->Name == name)
      return dynamic_cast<TQGPrimitive_TreeObject_Std*>(rows->Get(i));
  return nullptr;
}

}  // namespace

// Follows one primitive from selection to removal. The checks after the unknown name matter as
// much as the first ones: what the box left behind must be gone, the mesh and the model as well as
// the tree.
TEST_F(PrimitiveModules, SelectingThePrimitiveBuildsItsPreviewAndItsTreeAnUnknownNameClearsBoth) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Handler->GetActiveModule(), module);
  ASSERT_NE(module->GetCurrentEntity(), nullptr);
  EXPECT_EQ(module->GetCurrentEntity()->Name, "box");
  ASSERT_NE(module->GetPreviewMesh(), nullptr);
  EXPECT_EQ(module->GetPreviewMesh()->GetFaceCount(), 48);
  ASSERT_NE(module->GetPreviewModel(), nullptr);
  EXPECT_EQ(Corners(module->GetViewBox()), (std::vector<float>{0, 0, 0, 100, 100, 100}));
  EXPECT_FALSE(module->GetCurrentEntity()->Changed);

  // One row per display item, every one under the first (the primitive's own row).
  TModulePrimitiveFrame* frame = CreatorFrame(*SideFrames);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(SideFrames->GetCurrent(), frame);
  // The first item is the primitive's own row and the root of the tree, so one row fewer than
  // there are items lies under it.
  const int32_t items = module->GetCurrentEntity()->DisplayItemCount();
  EXPECT_EQ(module->GetTreeHandler()->Count(), items);
  TQGPrimitiveTreeModel* model = frame->GetModel();
  ASSERT_EQ(model->rowCount({}), 1);
  EXPECT_EQ(model->rowCount(model->index(0, 0, {})), items - 1);
  EXPECT_EQ(model->data(model->index(0, 0, {}), Qt::DisplayRole).toString(), "Box");
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Attributes");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Settings");

  // The tree is refreshed through the queue, hence Idle() before the empty model is checked.
  ModuleEventHandler().CallStringValue("qg_primitives_setcurrententity", "nosuchprimitive");
  Idle();
  EXPECT_EQ(module->GetCurrentEntity(), nullptr);
  EXPECT_EQ(module->GetPreviewMesh(), nullptr);
  EXPECT_EQ(module->GetPreviewModel(), nullptr);
  EXPECT_EQ(model->rowCount({}), 0);
  // Nothing to rebuild without a primitive.
  ModuleEventHandler().CallSimple("qg_primitives_update_mesh");
  EXPECT_EQ(module->GetPreviewMesh(), nullptr);
}

TEST_F(PrimitiveModules, ThePreviewTakesThePrimitivesColourAndAnEmptyMeshTheDefaultBox) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  // 0x00BBGGRR: red 0x33, green 0x66, blue 0xCC.
  module->GetCurrentEntity()->SetIntegerValue("color", 0xCC6633, true);
  // Setting a value by code does not rebuild the preview as an edit in the tree does, so the
  // update is asked for.
  module->UpdatePreview(false);
  ASSERT_GT(module->GetPreviewModel()->GetDrawableCount(), 0);
  const TOGLcolor4f colour = module->GetPreviewModel()->GetDrawable(0)->GetColor();
  // The lowest byte is red: 0x33 / 255 = 0.2, 0x66 / 255 = 0.4 and 0xCC / 255 = 0.8. With red and
  // blue swapped, the first and third check would fail.
  EXPECT_NEAR(colour[0], 0x33 / 255.0f, 1e-6);
  EXPECT_NEAR(colour[1], 0x66 / 255.0f, 1e-6);
  EXPECT_NEAR(colour[2], 0xCC / 255.0f, 1e-6);
  EXPECT_EQ(colour[3], 1.0f);

  module->GetRegistry()->Register(std::make_unique<TEmptyPrimitive>(module->GetRegistry()));
  ModuleEventHandler().CallStringValue("qg_primitives_setcurrententity", "empty");
  ASSERT_NE(module->GetCurrentEntity(), nullptr);
  // A primitive that builds nothing still has a mesh object, but there is nothing to draw and so
  // no model. The view box then needs some extent of its own.
  ASSERT_NE(module->GetPreviewMesh(), nullptr);
  EXPECT_EQ(module->GetPreviewModel(), nullptr);
  EXPECT_EQ(Corners(module->GetViewBox()), (std::vector<float>{0, 0, 0, 100, 100, 100}));
}

TEST_F(PrimitiveModules, ActiveEditorsGetTheMouseWidenTheViewAndNameThePopup) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  // Register takes the object and returns it by its base type. It is added to the creator's own
  // registry, so the selection event can find it by name.
  auto* edited = static_cast<TEditedBox*>(
      module->GetRegistry()->Register(std::make_unique<TEditedBox>(module->GetRegistry())));
  ModuleEventHandler().CallStringValue("qg_primitives_setcurrententity", "editedbox");
  TRecordingEditor* editor = edited->Editor;
  // An inactive editor gets nothing and adds nothing.
  module->MouseDown(nullptr, mbLeft, 0, 10, 10);
  module->MouseMove(nullptr, 0, 12, 10);
  module->MouseUp(nullptr, mbLeft, 0, 12, 10);
  EXPECT_TRUE(editor->Events.empty());
  // The view box is worked out here, so the call is repeated after the editor is switched on.
  module->UpdateEngineModelLists();
  EXPECT_EQ(Corners(module->GetViewBox()), (std::vector<float>{0, 0, 0, 100, 100, 100}));

  editor->Active = true;
  module->UpdateEngineModelLists();
  // The union of both boxes: x from min(0, -50) to max(100, 10), y unchanged, z up to max(100,
  // 300).
  EXPECT_EQ(Corners(module->GetViewBox()), (std::vector<float>{-50, 0, 0, 100, 100, 300}));
  // Only the growth from here on counts, since the calls above may have prepared the editor
  // already.
  const int renders = editor->Renders;
  module->MouseDown(nullptr, mbLeft, 0, 10, 10);
  module->MouseMove(nullptr, 0, 12, 10);
  EXPECT_GT(editor->Renders, renders);  // a handled move updates the render state
  module->MouseUp(nullptr, mbLeft, 0, 12, 10);
  // Just the events sent while the editor was active, with the coordinates of the press as they
  // were given.
  EXPECT_EQ(editor->Events, (std::vector<std::string>{"down 10,10", "move", "up"}));

  // The editor's popup opens instead of the module's.
  module->AddPopupMenuEntry("editor_pm", "recorded", "GENERAL_CANCEL", [](TObject*) {}, "", 0,
                            1000000);
  // Press and release on one spot, as a right drag would not open a menu. The menu must have an
  // entry under the editor's name, which is why one is added first.
  module->MouseDown(nullptr, mbRight, 0, 50, 50);
  module->MouseUp(nullptr, mbRight, 0, 50, 50);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  ASSERT_FALSE(popup->actions().isEmpty());
  EXPECT_EQ(popup->actions().front()->text(), "Cancel");
  // An open popup would be found as the active one by whatever asks next.
  popup->close();

  // Editors are kept by name, like settings.
  try {
    // The second editor has the same name and must be refused, with the primitive and the editor
    // named in the message. The count shows that the first one stayed.
    edited->RegisterEditor(std::make_unique<TRecordingEditor>("recorder"));
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "primitive editor already registered: editedbox/recorder");
  }
  EXPECT_EQ(edited->EditorCount(), 1);
}

TEST_F(PrimitiveModules, AnEditRebuildsThePreviewUnlessAutoUpdateIsOff) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  TQGPrimitive_TreeObject_Std* length = Row(module, "trianglelength");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->GetEditorKind(), TSettingEditorKind::FloatValue);
  // At an edge length of 100 each side of the 100 box is one cell: 6 * 1 * 2 = 12 triangles.
  length->FloatValueFieldEditResult(100);
  EXPECT_EQ(module->GetPreviewMesh()->GetFaceCount(), 12);
  EXPECT_FALSE(module->GetCurrentEntity()->Changed);

  module->ToggleAutoUpdate();
  EXPECT_FALSE(module->GetAutoUpdate());
  // With auto-update off the edit is stored and the primitive marked Changed, but the preview
  // keeps its 12 triangles.
  length->FloatValueFieldEditResult(34);
  EXPECT_EQ(module->GetPreviewMesh()->GetFaceCount(), 12);
  EXPECT_TRUE(module->GetCurrentEntity()->Changed);
  // Turning it on again rebuilds at once.
  module->ToggleAutoUpdate();
  // 100 / 34 = 2.94, so three cells per edge: 6 * 9 * 2 = 108.
  EXPECT_EQ(module->GetPreviewMesh()->GetFaceCount(), 108);
  EXPECT_FALSE(module->GetCurrentEntity()->Changed);

  // An unchanged value is no edit.
  module->ToggleAutoUpdate();
  // Auto-update is off again here. With it on, a rebuild would clear Changed and the check could
  // not tell an ignored value from one that was built.
  length->FloatValueFieldEditResult(34);
  EXPECT_FALSE(module->GetCurrentEntity()->Changed);
}

TEST_F(PrimitiveModules, ATriangleCountPastTheCapLeavesNoPreviewAndKeepsTheSettings) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  for (const char* size : {"sizex", "sizey", "sizez"})
    Row(module, size)->FloatValueFieldEditResult(10000);
  // Cleared after the sizes are set, so that the one message expected belongs to the edge length.
  Messages.clear();
  Row(module, "trianglelength")->FloatValueFieldEditResult(0.001f);
  EXPECT_EQ(module->GetPreviewMesh(), nullptr);
  EXPECT_EQ(module->GetPreviewModel(), nullptr);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_FLOAT_EQ(module->GetCurrentEntity()->GetFloatValue("trianglelength", true), 0.001f);
  // The user lowers the sizes again and gets a preview.
  for (const char* size : {"sizex", "sizey", "sizez"})
    Row(module, size)->FloatValueFieldEditResult(1);
  // The first edits of the sizes still have the tiny edge length, so only the end state is
  // checked: 1 / 0.5 = 2 cells per edge, 6 * 4 * 2 = 48 triangles.
  Row(module, "trianglelength")->FloatValueFieldEditResult(0.5f);
  ASSERT_NE(module->GetPreviewMesh(), nullptr);
  EXPECT_EQ(module->GetPreviewMesh()->GetFaceCount(), 48);
}

TEST_F(PrimitiveModules, ARightReleaseOpensThePopupOnlyWithinFourPixelsOfThePress) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  struct Case {
    int dx, dy;
    bool opens;
  };
  // The limit holds for each axis by itself and includes 4: (4, 4) opens the menu although its
  // straight distance is 5.7, while 5 along one axis does not.
  for (const Case& c : {Case{0, 0, true}, Case{4, 4, true}, Case{-4, 0, true}, Case{5, 0, false},
                        Case{0, 5, false}, Case{0, -5, false}}) {
    module->MouseDown(nullptr, mbRight, 0, 100, 100);
    // The flag is off between press and release, so an update during a drag does not move the
    // view, and it comes back with the release whether or not a menu opened.
    EXPECT_FALSE(module->GetZoomOnUpdate());
    module->MouseUp(nullptr, mbRight, 0, 100 + c.dx, 100 + c.dy);
    EXPECT_TRUE(module->GetZoomOnUpdate());
    QWidget* popup = QApplication::activePopupWidget();
    EXPECT_EQ(popup != nullptr, c.opens) << c.dx << ", " << c.dy;
    // Closed in each pass, because activePopupWidget looks at the whole application and would
    // report this menu for the next case too.
    if (popup != nullptr) popup->close();
    QApplication::processEvents();
  }
  // A left release never opens it.
  module->MouseDown(nullptr, mbLeft, 0, 100, 100);
  module->MouseUp(nullptr, mbLeft, 0, 100, 100);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(PrimitiveModules, ThePopupTogglesTheTriangleMeshAndAutoUpdateAndTheModeButtonsTheMode) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  // Mode 2 is the plain view and 1 the one with the triangle mesh. Module and model are both
  // checked: the toggle has to reach the model that already exists, without a rebuild.
  EXPECT_EQ(module->PreviewRenderMode(), 2);
  EXPECT_EQ(module->GetPreviewModel()->GetRenderMode(), 2);
  module->ToggleShowTriangles();
  EXPECT_EQ(module->PreviewRenderMode(), 1);
  EXPECT_EQ(module->GetPreviewModel()->GetRenderMode(), 1);
  module->ToggleShowTriangles();
  EXPECT_EQ(module->GetPreviewModel()->GetRenderMode(), 2);

  EXPECT_EQ(module->GetInteractionMode(), TModule_QGPrimitives::ModeSelect);
  module->ModeButtonClick("mode_zoom");
  EXPECT_EQ(module->GetInteractionMode(), TModule_QGPrimitives::ModeZoom);
  // The same left press starts a zoom rectangle in zoom mode and none in select mode.
  module->MouseDown(nullptr, mbLeft, 0, 10, 10);
  EXPECT_TRUE(module->ZoomRectangleMode);
  // The zoom itself needs a view of some size, which this test has not.
  module->ZoomRectangleMode = false;
  module->MouseUp(nullptr, mbLeft, 0, 10, 10);
  module->ModeButtonClick("mode_select");
  EXPECT_EQ(module->GetInteractionMode(), TModule_QGPrimitives::ModeSelect);
  module->MouseDown(nullptr, mbLeft, 0, 10, 10);
  EXPECT_FALSE(module->ZoomRectangleMode);
  module->MouseUp(nullptr, mbLeft, 0, 10, 10);
  // Activation selects the select mode again.
  module->ModeButtonClick("mode_zoom");
  // Leaving and coming back is needed, as the reset happens on activation.
  Handler->ActivateModule(Workspace);
  Handler->ActivateModule(module);
  EXPECT_EQ(module->GetInteractionMode(), TModule_QGPrimitives::ModeSelect);
}

// The first part stands at the origin; each later one on the platform, one duplicate gap to the
// right of the parts already there, so that new parts never stand inside each other.
TEST_F(PrimitiveModules, CreatePartPlacesTheMeshOnThePlatformBesideThePartsWithNameAndColour) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  // Two boxes shifted alike that differ in name only.
  module->GetRegistry()->Register(std::make_unique<TShiftedBox>(module->GetRegistry(), "shifted"));
  module->GetRegistry()->Register(
      std::make_unique<TShiftedBox>(module->GetRegistry(), "convexhull"));
  // Read from the configuration with the same key and fallback, so the expected positions follow a
  // changed setting. With 2 the second part spans x from 102 to 202 and the third from 204 to 304.
  const float gap = ConfigHandler().GetFloatDefault("duplicatepart", "duplicategapx", 2.0f);
  ASSERT_GT(gap, 0.0f);
  struct Case {
    const char* Primitive;
    std::vector<float> Box;
  };
  // The expected boxes build on the parts before them, so the order of the cases matters. The
  // shifted box loses its offset in all three axes: it goes down to the platform and to y = 0 as
  // well as beside its neighbour.
  const Case cases[] = {{"box", {0, 0, 0, 100, 100, 100}},
                        {"shifted", {100 + gap, 0, 0, 200 + gap, 100, 100}},
                        {"box", {200 + 2 * gap, 0, 0, 300 + 2 * gap, 100, 100}},
                        // Its coordinates are its own: it stays where it was built.
                        {"convexhull", {10, 20, 30, 110, 120, 130}}};
  TQGM_MeshTree& tree = *MeshTreeHandler().GetActiveTree();
  int32_t parts = 0;
  for (const Case& c : cases) {
    // Selected anew in each pass, since CreatePart gives the preview away. The name and colour set
    // below are read when the part is made.
    ModuleEventHandler().CallStringValue("qg_primitives_setcurrententity", c.Primitive);
    TQGPrimitive_Entity* entity = module->GetCurrentEntity();
    ASSERT_NE(entity, nullptr);
    entity->SetIntegerValue("color", 0x3366CC, true);
    entity->GetTextSetting("name", true)->SetValue(std::string("part ") + c.Primitive);
    // Only the first part selected: the new one goes beside all of them, not beside the
    // selection.
    if (tree.GetMeshCount() > 0) {
      tree.SetAllSelected(false);
      tree.GetMesh(0)->SetSelected(true);
    }
    TQGM_MeshTreeMesh* part = module->CreatePart(false);
    ASSERT_NE(part, nullptr) << c.Primitive;
    ++parts;
    EXPECT_EQ(tree.GetMeshCount(), parts);
    EXPECT_EQ(part->Name, std::string("part ") + c.Primitive);
    EXPECT_EQ(part->GetColor(), 0x3366CCu);
    EXPECT_EQ(part->GetMesh()->GetFaceCount(), 48);
    // Recomputed before it is compared, so that the box belongs to the placed mesh.
    part->UpdateOutbox(false);
    EXPECT_EQ(Corners(part->Outbox), c.Box) << c.Primitive;
    // Moving a 100 x 100 x 100 box does not change its volume of 1000000.
    EXPECT_NEAR(part->Volume, 1000000, 1);
    EXPECT_TRUE(part->Selected);
    // The mesh belongs to the scene now: the module neither keeps it nor draws it.
    EXPECT_EQ(module->GetPreviewMesh(), nullptr);
    EXPECT_EQ(module->GetPreviewModel(), nullptr);
  }
  // The new part is selected and the one chosen before is released.
  EXPECT_EQ(tree.CountSelectedMeshes(), 1);
}

// Each round solid made the way a user makes it (gallery name, defaults, Create Part), written by
// the part export as binary STL and read back by the import: the file holds the part's triangles,
// its corners weld again into a closed outward body, and the volume survives the float round trip.
TEST_F(PrimitiveModules, EveryRoundSolidSurvivesAnSTLRoundTripFromTheCreator) {
  struct Case {
    const char* Primitive;
    int32_t Triangles;  // at the defaults
  };
  const Case cases[] = {{"pyramid", 10},    {"frustumpyramid", 88}, {"cylinder", 88},
                        {"cone", 56},       {"frustumcone", 88},    {"sphere", 4760},
                        {"ellipsoid", 4514}, {"torus", 2200},       {"ellipticaltorus", 2150}};
  TScratchFolder scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Primitive);
    // Opened afresh for each solid, as making a part uses up the preview.
    TModule_QGPrimitives* module = OpenCreator(c.Primitive);
    ASSERT_NE(module, nullptr);
    ASSERT_NE(module->GetCurrentEntity(), nullptr);
    ASSERT_EQ(module->GetCurrentEntity()->Name, c.Primitive);
    ASSERT_NE(module->GetPreviewMesh(), nullptr);
    EXPECT_EQ(module->GetPreviewMesh()->GetFaceCount(), c.Triangles);

    TQGM_MeshTreeMesh* part = module->CreatePart(false);
    ASSERT_NE(part, nullptr);
    TQGM_VirtualMesh& created = *part->GetMesh();
    EXPECT_EQ(created.GetFaceCount(), c.Triangles);
    float createdVolume = 0;
    float createdArea = 0;
    created.GetVolumeAndArea(createdVolume, createdArea, nullptr);
    // A positive volume means that the faces point outwards. It also gives the relative tolerances
    // below something to scale with.
    ASSERT_GT(createdVolume, 0.0f);

    const std::string fileName = scratch.File(std::string(c.Primitive) + ".stl");
    ExportMeshToFile(TQGM_MeshWriter_STL::Class.WriterID, fileName, part->Name, created, nullptr);
    TUniCodeFileStream file(fileName, fmOpenRead);
    // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle: the pyramid's
    // 10 triangles make 84 + 500 = 584 bytes. The count is widened to 64 bits like the file size.
    EXPECT_EQ(file.GetSize(), 84 + 50 * int64_t{c.Triangles});
    TSTLImportContent content = ReadSTLForImport(file, fileName, nullptr);
    // The file must be read the regular way and not through the reader's recovery, which could
    // hide a badly written one.
    EXPECT_FALSE(content.Recovered);
    ASSERT_NE(content.Mesh, nullptr);
    const TQGM_BasicMesh& read = *content.Mesh;
    EXPECT_EQ(read.GetFaceCount(), created.GetFaceCount());
    // No corner welded to a neighbour, none left apart.
    EXPECT_EQ(read.GetNodeCount(), created.GetNodeCount());
    ExpectClosedAndOutward(read);
    float readVolume = 0;
    float readArea = 0;
    read.GetVolumeAndArea(readVolume, readArea, nullptr);
    EXPECT_NEAR(readVolume, createdVolume, 1e-5 * createdVolume);
    EXPECT_NEAR(readArea, createdArea, 1e-5 * createdArea);
  }
  // One part per solid: the loop left nothing out and made nothing twice.
  EXPECT_EQ(MeshTreeHandler().GetActiveTree()->GetMeshCount(), 9);
}

TEST_F(PrimitiveModules, CreatingWithAutoUpdateOffBuildsFromTheCurrentSettings) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  module->ToggleAutoUpdate();
  Row(module, "trianglelength")->FloatValueFieldEditResult(100);
  // The preview is out of date on purpose, 48 triangles where the settings now mean 12. A part
  // taken from it as it stands would have the wrong mesh.
  EXPECT_EQ(module->GetPreviewMesh()->GetFaceCount(), 48);
  TQGM_MeshTreeMesh* part = module->CreatePart(false);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->GetMesh()->GetFaceCount(), 12);
}

TEST_F(PrimitiveModules, TheCreateButtonAddsThePartAndReturnsToTheWorkspaceAlsoWithoutAPrimitive) {
  // An unknown name leaves the creator open without a primitive. The Create button must then do no
  // more than go back.
  TModule_QGPrimitives* module = OpenCreator("nosuchprimitive");
  ASSERT_NE(module, nullptr);
  TModulePrimitiveFrame* frame = CreatorFrame(*SideFrames);
  ASSERT_NE(frame, nullptr);
  Activated.clear();
  QTest::mouseClick(frame->GetCreateButton(), Qt::LeftButton);
  Idle();
  EXPECT_EQ(MeshTreeHandler().GetActiveTree()->GetMeshCount(), 0);
  EXPECT_EQ(Activated, (std::vector<std::string>{"default"}));

  // The button returned to the workspace, so the creator is activated again before the box is
  // chosen. The log is cleared after that, or it would hold this activation too.
  ModuleEventHandler().CallStringValue("activatemodule", "qg_primitives");
  ModuleEventHandler().CallStringValue("qg_primitives_setcurrententity", "box");
  Idle();
  Activated.clear();
  QTest::mouseClick(frame->GetCreateButton(), Qt::LeftButton);
  Idle();
  EXPECT_EQ(MeshTreeHandler().GetActiveTree()->GetMeshCount(), 1);
  EXPECT_EQ(Activated, (std::vector<std::string>{"default"}));
  EXPECT_EQ(Handler->GetActiveModule(), Workspace);
  EXPECT_TRUE(Messages.empty());

  // Cancel returns without a part.
  ModuleEventHandler().CallStringValue("activatemodule", "qg_primitives");
  Activated.clear();
  QTest::mouseClick(frame->GetCancelButton(), Qt::LeftButton);
  Idle();
  EXPECT_EQ(Activated, (std::vector<std::string>{"default"}));
  EXPECT_EQ(MeshTreeHandler().GetActiveTree()->GetMeshCount(), 1);
}

TEST_F(PrimitiveModules, SavedDefaultsComeBackWithLoadFromDefaults) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  TModulePrimitiveFrame* frame = CreatorFrame(*SideFrames);
  // Three different sizes tell the steps apart: 40 is saved, 70 stands at the moment of loading,
  // and 100 is the built-in start value.
  Row(module, "sizex")->FloatValueFieldEditResult(40);
  QTest::mouseClick(frame->GetSaveButton(), Qt::LeftButton);
  Row(module, "sizex")->FloatValueFieldEditResult(70);
  EXPECT_FLOAT_EQ(module->GetCurrentEntity()->GetFloatValue("sizex", true), 70);
  QTest::mouseClick(frame->GetLoadButton(), Qt::LeftButton);
  EXPECT_FLOAT_EQ(module->GetCurrentEntity()->GetFloatValue("sizex", true), 40);
  // Loading changes the values at once but queues the rebuild: the primitive is still marked
  // Changed here and is clean after Idle(), when the view box has the width of 40.
  EXPECT_TRUE(module->GetCurrentEntity()->Changed);
  Idle();
  EXPECT_FALSE(module->GetCurrentEntity()->Changed);
  EXPECT_NEAR(module->GetViewBox().Maximum.x, 40, 1e-4);
}

TEST_F(PrimitiveModules, EscapeCancelsAnEditAndEnterAcceptsIt) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  TModulePrimitiveFrame* frame = CreatorFrame(*SideFrames);
  // The editor is a real widget inside the tree, so the frame needs a size and has to be visible.
  SideStack->resize(400, 500);
  SideStack->show();
  QTreeView* tree = frame->GetTree();
  const QModelIndex sizex = frame->GetModel()->IndexOf(Row(module, "sizex"));
  ASSERT_TRUE(sizex.isValid());
  // Makes the row current, which opens its editor once events are processed, then types over the
  // whole text and ends with the key. The fatal checks leave just this lambda, not the test.
  const auto typeAndPress = [&](const QString& text, Qt::Key key) {
    tree->setCurrentIndex(sizex);
    QApplication::processEvents();
    TSettingGUIEditorLink* editor = frame->GetDelegate()->GetOpenEditor();
    ASSERT_NE(editor, nullptr);
    auto* field = qobject_cast<QLineEdit*>(editor->Controls().front());
    ASSERT_NE(field, nullptr);
    // Both calls start from 100, so the second one also shows that Escape left the old value in
    // place.
    EXPECT_EQ(field->text(), "100.000");
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, key);
    QApplication::processEvents();
    EXPECT_EQ(frame->GetDelegate()->GetOpenEditor(), nullptr);
    // Releases the row. Making the same row current again would otherwise be no change, and no
    // editor would open.
    tree->setCurrentIndex(QModelIndex());
  };
  typeAndPress("250", Qt::Key_Escape);
  EXPECT_FLOAT_EQ(module->GetCurrentEntity()->GetFloatValue("sizex", true), 100);
  typeAndPress("250", Qt::Key_Return);
  EXPECT_FLOAT_EQ(module->GetCurrentEntity()->GetFloatValue("sizex", true), 250);
  EXPECT_NEAR(module->GetViewBox().Maximum.x, 250, 1e-3);
  // Column 1 shows the value with three decimals and its unit.
  EXPECT_EQ(frame->GetModel()->data(sizex.siblingAtColumn(1), Qt::DisplayRole).toString(),
            "250.000 mm");
}

TEST_F(PrimitiveModules, TheToolBarsOpenTheGalleryAndSwitchTheCreatorsMode) {
  TModuleToolbarHandler* toolbars = Handler->GetToolbarHandler();
  ASSERT_NE(toolbars, nullptr);
  // The gallery button is pressed from the workspace, where its tool bar belongs.
  Handler->ActivateModule(Workspace);
  auto* gallery = qobject_cast<QAbstractButton*>(toolbars->FindButton("main_primitive"));
  ASSERT_NE(gallery, nullptr);
  Activated.clear();
  gallery->click();
  EXPECT_TRUE(Activated.empty());  // queued
  Idle();
  EXPECT_EQ(Activated, (std::vector<std::string>{"qg_primitivelist"}));

  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  auto* zoom = qobject_cast<QAbstractButton*>(toolbars->FindButton("mode_zoom"));
  auto* select = qobject_cast<QAbstractButton*>(toolbars->FindButton("mode_select"));
  auto* fit = qobject_cast<QAbstractButton*>(toolbars->FindButton("zoom_model"));
  ASSERT_NE(zoom, nullptr);
  ASSERT_NE(select, nullptr);
  ASSERT_NE(fit, nullptr);
  EXPECT_TRUE(select->isChecked());
  EXPECT_FALSE(zoom->isChecked());
  // The two mode buttons exclude each other, and both the module's mode and the marks on the
  // buttons have to follow. The click takes effect at once, unlike the one that opens the gallery.
  zoom->click();
  EXPECT_EQ(module->GetInteractionMode(), TModule_QGPrimitives::ModeZoom);
  EXPECT_TRUE(zoom->isChecked());
  EXPECT_FALSE(select->isChecked());
  select->click();
  EXPECT_EQ(module->GetInteractionMode(), TModule_QGPrimitives::ModeSelect);
  EXPECT_TRUE(select->isChecked());
  EXPECT_FALSE(zoom->isChecked());
  EXPECT_TRUE(module->GetZoomOnUpdate());
  // Fitting by hand ends the automatic fit: from here on the view is the user's and updates leave
  // it alone.
  fit->click();
  EXPECT_FALSE(module->GetZoomOnUpdate());
}

TEST_F(PrimitiveModules, TheCreatorFrameShowsItsTextsInEnglishAndKeepsItsDesignedLayout) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  TModulePrimitiveFrame* frame = CreatorFrame(*SideFrames);
  frame->resize(330, 333);
  // Called after each resize to place the controls for the new size.
  frame->LayoutOnShow();
  EXPECT_EQ(frame->GetCreateButton()->text(), "Create Part");
  EXPECT_EQ(frame->GetCancelButton()->text(), "Cancel");
  EXPECT_EQ(frame->GetSaveButton()->text(), "Save as Defaults");
  EXPECT_EQ(frame->GetSaveButton()->toolTip(), "Save the Current Configuration as Default");
  EXPECT_EQ(frame->GetLoadButton()->text(), "Load from Defaults");
  EXPECT_EQ(frame->GetLoadButton()->toolTip(), "Load the Default Configuration");
  struct Case {
    QWidget* Widget;
    QRect Designed;
    QRect Wider;  // 100 pixels wider and higher
  };
  // Save and Create take up the extra width, 163 + 100 = 263, while Load and Cancel keep theirs
  // and move right by 100. All four move down by 100, and the tree grows both ways.
  const Case cases[] = {
      {frame->GetSaveButton(), QRect(8, 268, 163, 25), QRect(8, 368, 263, 25)},
      {frame->GetLoadButton(), QRect(177, 268, 145, 25), QRect(277, 368, 145, 25)},
      {frame->GetCreateButton(), QRect(8, 296, 163, 33), QRect(8, 396, 263, 33)},
      {frame->GetCancelButton(), QRect(178, 296, 145, 33), QRect(278, 396, 145, 33)},
      {frame->GetTree(), QRect(8, 5, 315, 258), QRect(8, 5, 415, 358)}};
  for (const Case& c : cases) EXPECT_EQ(c.Widget->geometry(), c.Designed) << c.Designed.x();
  frame->resize(430, 433);
  frame->LayoutOnShow();
  for (const Case& c : cases) EXPECT_EQ(c.Widget->geometry(), c.Wider) << c.Wider.x();

  // Every row has an English caption and a picture; the primitive's row shows its small icon.
  TQGPrimitiveTreeModel* model = frame->GetModel();
  // A text that still starts with the key prefix was not translated. The second column is held to
  // the same rule, as values can be texts from the language file too.
  for (const QModelIndex& index : model->AllIndexes()) {
    const QString caption = model->data(index, Qt::DisplayRole).toString();
    EXPECT_FALSE(caption.isEmpty());
    EXPECT_FALSE(caption.startsWith("QGPRIMITIVE_")) << caption.toStdString();
    EXPECT_FALSE(model->data(index, Qt::DecorationRole).value<QPixmap>().isNull())
        << caption.toStdString();
    EXPECT_FALSE(model->data(index.siblingAtColumn(1), Qt::DisplayRole)
                     .toString()
                     .startsWith("QGPRIMITIVE_"));
  }
}

TEST_F(PrimitiveModules, LeftAndRightFoldTheRowAndTheItemKeepsItEscapeIsSwallowed) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  TModulePrimitiveFrame* frame = CreatorFrame(*SideFrames);
  SideStack->resize(400, 500);
  SideStack->show();
  QTreeView* tree = frame->GetTree();
  const QModelIndex root = frame->GetModel()->index(0, 0, {});
  // The folded state is kept in the display item and not just in the view, so it is checked in
  // both.
  TQGPrimitive_EntityDisplayItem* entity = module->GetCurrentEntity()->GetDisplayItem("entity", true);
  ASSERT_TRUE(tree->isExpanded(root));
  tree->setCurrentIndex(root);
  QApplication::processEvents();  // the root has no editor: nothing opens
  ASSERT_EQ(frame->GetDelegate()->GetOpenEditor(), nullptr);
  QTest::keyClick(tree, Qt::Key_Left);
  EXPECT_FALSE(tree->isExpanded(root));
  EXPECT_FALSE(entity->Settings.Expanded);
  // Escape on the folded root must change nothing; the row staying folded shows that the key did
  // not act on it.
  QTest::keyClick(tree, Qt::Key_Escape);
  EXPECT_FALSE(tree->isExpanded(root));
  QTest::keyClick(tree, Qt::Key_Right);
  EXPECT_TRUE(tree->isExpanded(root));
  EXPECT_TRUE(entity->Settings.Expanded);
  // The item's state is what a rebuild applies.
  QTest::keyClick(tree, Qt::Key_Left);
  ModuleEventHandler().CallSimple("qg_primitives_update_virtualtree");
  // The rebuild makes new rows, so the root index is asked for again instead of using the old one.
  EXPECT_FALSE(tree->isExpanded(frame->GetModel()->index(0, 0, {})));
}

// After the user fitted or moved the view, an edit that keeps the solid's box keeps that view;
// a size change fits the view to the new solid.
TEST_F(PrimitiveModules, ASizeChangeFitsTheViewToTheNewSolidWhereOtherEditsKeepTheView) {
  // The camera moves at once, not over the next idle passes.
  const TScopedSetting still("setting", "animatedperspective", "0");
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  TOGLstate* state = module->GetOGLState();
  ASSERT_NE(state, nullptr);
  const auto centre = [state] {
    // The look-at point alone is compared, as the eye's distance depends on how the view is
    // fitted.
    TVector3d eye{}, centre{}, up{};
    state->GetLookAt(eye, centre, up);
    return std::vector<double>{centre.x, centre.y, centre.z};
  };
  // Worked out at each call from the module's current view box, so it follows the edit just made.
  const auto boxCentre = [module] {
    const TOutboxRecord& box = module->GetViewBox();
    return std::vector<double>{(box.Minimum.x + box.Maximum.x) * 0.5,
                               (box.Minimum.y + box.Maximum.y) * 0.5,
                               (box.Minimum.z + box.Maximum.z) * 0.5};
  };
  module->ZoomModelClick();
  // With the automatic fit off, a view that moves in the cases below does so because of the size
  // change.
  ASSERT_FALSE(module->GetZoomOnUpdate());
  struct Case {
    const char* Row;
    float Value;
    bool Fits;
  };
  // The cases build on each other: after sizex 300 the centre is (150, 50, 50), after sizez 40 it
  // is (150, 50, 20). The last one shows that the view is kept again after a fit.
  const Case cases[] = {{"trianglelength", 50, false}, {"sizex", 300, true}, {"sizez", 40, true},
                        {"trianglelength", 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Row);
    // The user's own view: looking at a point away from the solid.
    state->SetLookAt({-500, -500, 500}, {-7, -8, -9}, {0, 0, 1});
    Row(module, c.Row)->FloatValueFieldEditResult(c.Value);
    ASSERT_NE(module->GetPreviewMesh(), nullptr);
    if (c.Fits) {
      const std::vector<double> expected = boxCentre();
      const std::vector<double> actual = centre();
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3) << i;
    } else {
      EXPECT_EQ(centre(), (std::vector<double>{-7, -8, -9}));
    }
  }
}

TEST_F(PrimitiveModules, TheCreatedPartIsZoomedToUnlessTheSettingSaysNo) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  TModulePrimitiveFrame* frame = CreatorFrame(*SideFrames);
  int zooms = 0;
  // Counts the zoom requests that the creator sends by event, in place of watching the camera.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("default_zoomtoselected", [&zooms] { ++zooms; }),
      "test");
  // The setting holds for one pass. The box is selected before the loop only, so the second pass
  // also shows that the creator keeps its primitive after a part was made.
  for (const bool zoom : {true, false}) {
    TScopedSetting setting("default", "zoomtocreatedpart", zoom ? "1" : "0");
    zooms = 0;
    ModuleEventHandler().CallStringValue("activatemodule", "qg_primitives");
    QTest::mouseClick(frame->GetCreateButton(), Qt::LeftButton);
    Idle();
    EXPECT_EQ(zooms, zoom ? 1 : 0);
    EXPECT_EQ(Handler->GetActiveModule(), Workspace);
  }
  EXPECT_EQ(MeshTreeHandler().GetActiveTree()->GetMeshCount(), 2);
}

namespace {

// Rows in a group of their own, and a row whose parent comes only after it.
class TGroupedBox : public TQGPrimitive_Box {
public:
  // The order of the calls matters. "extras" is added before "count", which names it as parent,
  // while "orphan" names "later" before that group has been added.
  explicit TGroupedBox(TQGPrimitive_Handler* owner) : TQGPrimitive_Box(owner) {
    Name = "groupedbox";
    AddDisplayItem<TQGPrimitive_EntityDisplayItem_Group>("extras", "entity",
                                                         "QGPRIMITIVE_DISPLAYITEM_HELIX");
    AddSetting<TQGPrimitive_EntitySetting_Integer>("count", 3, 0, 10)
        ->CreateDisplayItem("extras", "QGPRIMITIVE_DISPLAYITEM_COUNT");
    AddSetting<TQGPrimitive_EntitySetting_Integer>("orphan", 3, 0, 10)
        ->CreateDisplayItem("later", "QGPRIMITIVE_DISPLAYITEM_STEPS");
    AddDisplayItem<TQGPrimitive_EntityDisplayItem_Group>("later", "entity",
                                                         "QGPRIMITIVE_DISPLAYITEM_TORUS");
  }
};

}  // namespace

TEST_F(PrimitiveModules, RowsGoUnderTheirParentRowOrUnderTheFirstRow) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  module->GetRegistry()->Register(std::make_unique<TGroupedBox>(module->GetRegistry()));
  ModuleEventHandler().CallStringValue("qg_primitives_setcurrententity", "groupedbox");
  TQGPrimitiveTreeModel* model = CreatorFrame(*SideFrames)->GetModel();
  // The root has no parent index, so RowOf gives null and the name "(top)" stands for it.
  const auto parentName = [&](const char* item) {
    const QModelIndex index = model->IndexOf(Row(module, item));
    EXPECT_TRUE(index.isValid()) << item;
    const TQGPrimitive_TreeObject_Base* parent = model->RowOf(index.parent());
    return parent != nullptr ? parent->GetItem()->Name : std::string("(top)");
  };
  EXPECT_EQ(parentName("entity"), "(top)");
  EXPECT_EQ(parentName("sizex"), "entity");
  EXPECT_EQ(parentName("count"), "extras");
  // Rows are placed in the order of the items, so "later" has no row yet when "orphan" looks for
  // it. The row then goes under the first one instead of being lost, and it does not move when its
  // group arrives.
  EXPECT_EQ(parentName("orphan"), "entity");
  EXPECT_EQ(parentName("later"), "entity");
}

TEST_F(PrimitiveModules, ALanguageChangeReachesTheCurrentPrimitiveWithTheLanguagesName) {
  TModule_QGPrimitives* module = OpenCreator("box");
  ASSERT_NE(module, nullptr);
  auto* box = static_cast<TListeningBox*>(
      module->GetRegistry()->Register(std::make_unique<TListeningBox>(module->GetRegistry())));
  ModuleEventHandler().CallStringValue("qg_primitives_setcurrententity", "listeningbox");
  // Cleared after the selection, so that just the notice from RetranslateAll counts: exactly one,
  // with the language's name.
  box->Languages.clear();
  SideFrames->RetranslateAll();
  EXPECT_EQ(box->Languages, (std::vector<std::string>{"english"}));
}
