/*
 * Runs the default module against a small scene and checks its popups, row hints and marks,
 * platforms, snap-in tools, cloud transfers, undo steps and overlay labels. Tests change the scene
 * through Tree(), call a Module method or fire a named event, then compare what came of it: fired
 * events, asked questions, requested exports, drawn pixels. The base fixture supplies box.stl, two
 * parts at the start and the stubbed question box behind Questions and Answer. Tool hooks,
 * engines, events, settings and the OGL configuration are shared by the whole process, so tests
 * put them back with scoped settings, guards, TearDown or explicit lines after use.
 */
#include "tests/workspace/DefaultModuleFixture.h"

#include "foundation/FileStreams.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/ScopeGuard.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLOutboxModel.h"
#include "render/OGLlabelModel.h"
#include "render/OGLstate.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/ModuleOptions.h"
#include "scene/QGM_MeshManager.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QMS_UndoManagerStates.h"
#include "scene/ScreenMapping.h"
#include "shell/ModuleFrameHandler.h"
#include "shell/ModuleMenuTree.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"
#include "view/OGLMarkerModel.h"
#include "view/OGLPlatformModels.h"
#include "workspace/Frame_Module_Extras.h"
#include "workspace/KorvaneEngineHandler.h"
#include "workspace/KorvaneTreeHandler_Option.h"

#include <cstring>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStackedWidget>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Expected captions are looked up by key, so the checks follow the loaded string table instead of
// fixed wording.
std::string Tr(const char* key) { return StringResources().GetString(key); }

// A popup as the user reads it: event names, "-" for separators, "[caption]" for items
// without an event, "{…}" around the items of a submenu.
std::vector<std::string> MenuOutline(const QMenu& menu) {
  // Walks the menu in display order and recurses into submenus. An item is pushed before its own
  // braces, so a submenu captioned Extras holding the event item e and a separator reads
  // "[Extras]", "{", "e", "-", "}". An empty submenu still yields the pair of braces.
  std::vector<std::string> outline;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      outline.push_back("-");
    } else if (auto* item = dynamic_cast<TMenuEventItem*>(action)) {
      outline.push_back(item->EventName);
    } else {
      outline.push_back("[" + action->text().toStdString() + "]");
    }
    if (action->menu() != nullptr) {
      outline.push_back("{");
      for (const std::string& line : MenuOutline(*action->menu())) outline.push_back(line);
      outline.push_back("}");
    }
  }
  return outline;
}

// Searches depth first by displayed caption, not by event name. An item is compared before its own
// submenu is entered, and the first match in menu order wins, so of two items with the same
// caption the earlier one is returned. Gives nullptr when no level holds the text.
QAction* FindAction(const QMenu& menu, const std::string& text) {
  for (QAction* action : menu.actions()) {
    if (action->text().toStdString() == text) return action;
    if (action->menu() != nullptr)
      if (QAction* found = FindAction(*action->menu(), text)) return found;
  }
  return nullptr;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// An engine of its own that lets nothing be changed.
class TRefusingEngine : public TKorvaneEngine_Default {
public:
  // Ignores the operation id and refuses, which lets a test reach the popup form without editing
  // commands.
  bool AllowsOperation(int32_t) override { return false; }
  // Kept apart from the default engine, so a scene must name this engine by its id to use it. A
  // test further down overrides just this answer.
  bool IsDefaultEngine() override { return false; }
};

// A snap-in tool that counts its activations.
class TFakeTool : public TSnapIn_Default {
public:
  TFakeTool(ISnapIn_DefaultModuleInterface* module, std::string name)
      : TSnapIn_Default(module), Name(std::move(name)) {}
  std::string GetName() override { return Name; }
  void Activate() override { ++Activations; }
  // Left empty so that Activations alone tells how often a tool was started; switching to another
  // tool does not lower the count.
  void Deactivate() override {}
  std::string Name;
  int Activations = 0;
};

// Adds recorders to the base fixture: Fired collects events by name, Exports the file extensions
// asked for. Both start empty for each test because a fixture object is made per test, but a test
// that loops over cases has to clear them itself.
class DefaultModuleTools : public DefaultModuleParts {
protected:
  void SetUp() override {
    // The base must be set up first, since the save dialog stub is put into the Module it
    // provides. The stub notes the extension and returns false without touching the file name, so
    // a test can see that an export got as far as asking for a name while no name is supplied.
    DefaultModuleParts::SetUp();
    Module->PartDialogs.SaveFileName = [this](const std::string&, const std::string& extension,
                                              std::string&) {
      Exports.push_back(extension);
      return false;
    };
  }
  void TearDown() override {
    // Emptied before the base is torn down: the hooks hold lambdas that refer to locals of the
    // finished test and would otherwise stay callable in the next one.
    DefaultToolHooks() = {};
    DefaultModuleParts::TearDown();
  }
  // Records every call of the named events.
  void Record(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      // The name is unregistered first so that the recorder takes the place of the existing
      // handler instead of joining it; the real redraw, for example, does not run. All recorders
      // append to the same list, so Fired also shows the order between different events. The
      // lambda keeps the bare pointer, so names must be literals or live as long as the
      // registration.
      ModuleEventHandler().UnregisterEvent(name);
      ModuleEventHandler().RegisterEvent(
          std::make_unique<TModuleSimpleEvent>(name, [this, name] { Fired.push_back(name); }),
          "test");
    }
  }
  // Takes a position in the scene but looks the row up by the part's ID, because rows are keyed by
  // ID. The result can be null, so callers that need a clear failure assert on it.
  TKorvaneTreeEntry_QGM_Mesh* PartRow(int32_t index) {
    return Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
        static_cast<uintptr_t>(Tree().GetMesh(index)->GetID()));
  }
  // A part of one open triangle: not solid.
  TQGM_MeshTreeMesh* ImportOpenTriangle() {
    // Each of the three edges belongs to one face alone, so the surface is not closed. The stream
    // is a temporary that ends with this statement, so the file is flushed and closed before the
    // import reads it.
    std::ofstream(Scratch.File("open.stl"))
        << "solid open\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n"
           "   vertex 0 10 0\n  endloop\n endfacet\nendsolid open\n";
    Import({"open.stl"});
    // Relies on an imported part being appended: the new part is the one with the highest index.
    return Tree().GetMesh(Tree().GetMeshCount() - 1);
  }

  // One part of two boxes apart: two shells.
  TQGM_MeshTreeMesh* ImportTwoShells() {
    // Joins two binary STL files into one. The format is an 80 byte header, a 4 byte triangle
    // count and 50 bytes per triangle, so the result is the first header, a new count and both
    // bodies from byte 84 on. Two boxes of 12 triangles make 24, and a file of 84 + 24 * 50 = 1284
    // bytes. Keeping either old count would make a reader stop after one box.
    WriteBinaryStlBox(Scratch.File("far.stl"), 10, 50, 0, 0);
    std::ifstream first(Scratch.File("box.stl"), std::ios::binary);
    std::ifstream second(Scratch.File("far.stl"), std::ios::binary);
    const std::string a((std::istreambuf_iterator<char>(first)), {});
    const std::string b((std::istreambuf_iterator<char>(second)), {});
    std::string both = a.substr(0, 80);
    const uint32_t count = 24;
    both.append(reinterpret_cast<const char*>(&count), 4);
    both += a.substr(84) + b.substr(84);
    std::ofstream(Scratch.File("two.stl"), std::ios::binary) << both;
    Import({"two.stl"});
    return Tree().GetMesh(Tree().GetMeshCount() - 1);
  }

  std::vector<std::string> Fired;
  std::vector<std::string> Exports;
};

TEST_F(DefaultModuleTools, ThePartPopupListsItsCommandsInOrderAndTheExtrasFollowTheEngine) {
  // Switched on beforehand so that the popup has to show its triangle mesh item checked; the part
  // at index 0 keeps it off and serves as the opposite case below.
  Tree().GetMesh(1)->SetShowTriangleMesh(true);
  std::vector<TObject*> extrasSenders;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleNotifyEvent>(
          "default_addmodulemenu", [&extrasSenders](TObject* s) { extrasSenders.push_back(s); }),
      "test");
  TKorvaneTreeEntry_QGM_Mesh* row = PartRow(1);
  ASSERT_NE(row, nullptr);
  // Selecting comes before building the popup. The second popup, for a row that is neither focused
  // nor selected, lacks default_menu_createnewgroup and has its extras disabled.
  row->SelectNode();
  QMenu popup;
  row->MouseUp(&popup);
  const std::vector<std::string> expected = {
      "default_menu_createnewgroup", "-", "default_addbauteil", "default_deletebauteil", "-",
      "[" + Tr("POPUP_DEFAULT_EXPORT") + "]", "{", "default_export3mf", "default_exportstl",
      "default_exportasciistl", "default_exportascolorstl", "default_exportgts",
      "default_exportamf", "default_exportx3d", "default_exportx3db", "default_export3ds",
      "default_exportqcm", "default_exportobj", "default_exportply", "default_exportvrml",
      "default_slice_export", "default_exportzephra", "}", "default_clonemodel", "-",
      "default_renamemodel", "default_changecolor", "-",
      "[" + Tr("MENU_DEFAULT_TRIANGLEREDUCTION") + "]", "{", "default_setlod", "default_setlod",
      "default_setlod", "default_setlod", "default_setlod", "default_setlod", "default_setlod",
      "default_setlod", "default_setlod", "default_setlod", "}", "default_showtrianglemesh", "-",
      "default_showselected", "default_hideselected", "default_hideunselected", "-",
      "[" + Tr("POPUP_DEFAULT_EXTENDED") + "]", "{", "default_invertnormals",
      "default_mirrormodel", "[" + Tr("POPUP_DEFAULT_CONVERTUNITS") + "]", "{",
      "default_inchestomm", "default_mmtoinches", "}", "}",
      "[" + Tr("POPUP_DEFAULT_EXTRAS") + "]", "{", "default_sliceselected",
      "default_booleanoperation", "-", "}"};
  // The ten level-of-detail items share one event name, so this comparison fixes their number and
  // place but cannot tell them apart; the tags checked next do that.
  EXPECT_EQ(MenuOutline(popup), expected);
  // The level-of-detail items carry their choice in the tag, from 0.1 % up to 100 %.
  std::vector<int32_t> tags;
  // The cast is unchecked and needs the submenu to hold nothing but TWorkAroundMenuItem. The order
  // of the tags matters as well as their values: 1000 and 5000 stand ahead of 1, so the list is
  // not in numeric order.
  for (QAction* action : FindAction(popup, Tr("MENU_DEFAULT_TRIANGLEREDUCTION"))->menu()->actions())
    tags.push_back(static_cast<TWorkAroundMenuItem*>(action)->Tag);
  EXPECT_EQ(tags, (std::vector<int32_t>{1000, 5000, 1, 2, 5, 10, 20, 50, 75, 100}));
  QAction* triangles = FindAction(popup, Tr("POPUP_DEFAULT_SHOWTRIANGLEMESH"));
  ASSERT_NE(triangles, nullptr);
  EXPECT_TRUE(triangles->isChecked());
  QAction* extras = FindAction(popup, Tr("POPUP_DEFAULT_EXTRAS"));
  EXPECT_TRUE(extras->isEnabled());
  ASSERT_EQ(extrasSenders.size(), 1u);
  // The event passes the extras item itself as its sender, which is how a handler gets hold of the
  // submenu it may add to.
  EXPECT_EQ(extrasSenders[0], dynamic_cast<TObject*>(extras));

  // The other part, not focused, with nothing selected, in a scene whose engine refuses.
  Tree().SetAllSelected(false);
  // The new subgroup holds no part, and its presence is what puts the command for removing empty
  // groups at the head of the next popup.
  Tree().GetRootGroup()->AddSubgroup("g");
  QMenu second;
  PartRow(0)->MouseUp(&second);
  const std::vector<std::string> lines = MenuOutline(second);
  EXPECT_EQ(lines[0], "default_menu_removeemptygroups");
  EXPECT_FALSE(Contains(lines, "default_menu_createnewgroup"));
  EXPECT_FALSE(FindAction(second, Tr("POPUP_DEFAULT_SHOWTRIANGLEMESH"))->isChecked());
  EXPECT_FALSE(FindAction(second, Tr("POPUP_DEFAULT_EXTRAS"))->isEnabled());
  TRefusingEngine refusing;
  // The scene names its engine by id, so the fake has to be registered and its id stored in
  // EngineID before the popup is built. Afterwards the registry is cleared, because it would
  // otherwise keep a pointer to this local object, the default engine is registered anew and
  // EngineID goes back to 0.
  KorvaneEngineHandler().RegisterEngine(&refusing);
  Tree().EngineID = refusing.GetInternalId();
  QMenu refused;
  PartRow(0)->MouseUp(&refused);
  KorvaneEngineHandler().Clear();
  RegisterEngine_Default(ConfigHandler());
  Tree().EngineID = 0;
  const std::vector<std::string> refusedLines = MenuOutline(refused);
  // With the engine refusing, the extended and extras submenus are left out altogether, so the
  // separator that came before them is now the last line.
  EXPECT_EQ(refusedLines.back(), "-");
  EXPECT_FALSE(Contains(refusedLines, "default_invertnormals"));
  EXPECT_FALSE(Contains(refusedLines, "default_sliceselected"));
  // Two popups with an extras submenu have been built and one without, so the event was fired
  // twice and not a third time for the refused popup.
  EXPECT_EQ(extrasSenders.size(), 2u);
}

TEST_F(DefaultModuleTools, SectionAndGroupPopupsOfferTheirCommands) {
  auto* section = dynamic_cast<TKorvaneTreeEntry_Section_QGM_Meshes*>(Tree().GetTreeEntry());
  ASSERT_NE(section, nullptr);
  QMenu popup;
  section->MouseUp(&popup);
  EXPECT_EQ(MenuOutline(popup),
            (std::vector<std::string>{"default_menu_createnewgroup", "-", "default_addbauteil",
                                      "default_exportplatform"}));

  TQGM_MeshTreeGroup* group = Tree().GetRootGroup()->AddSubgroup("g");
  Tree().GetMesh(0)->MoveToGroup(group);
  // The rows are rebuilt after regrouping, since the group's own row is looked up further down.
  // The group now holds a part, yet the command for removing empty groups is offered: it follows
  // the presence of groups, not their being empty.
  Tree().RebuildTreeEntry();
  QMenu withGroups;
  section->MouseUp(&withGroups);
  EXPECT_EQ(MenuOutline(withGroups)[1], "default_menu_removeemptygroups");

  auto* groupRow = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_MeshGroup>(
      static_cast<uintptr_t>(group->GetID()));
  ASSERT_NE(groupRow, nullptr);
  // A group row that does not have the focus adds nothing to the popup, so the row has to be
  // selected before its commands can be checked.
  QMenu unfocused;
  groupRow->MouseUp(&unfocused);
  EXPECT_TRUE(unfocused.actions().isEmpty());
  groupRow->SelectNode();
  QMenu focused;
  groupRow->MouseUp(&focused);
  EXPECT_EQ(MenuOutline(focused),
            (std::vector<std::string>{"default_menu_createnewgroup", "default_deletegroup",
                                      "default_menu_removeemptygroups", "default_addbauteil", "-",
                                      "default_renamegroup", "default_changecolorgroup", "-",
                                      "[" + Tr("POPUP_DEFAULT_SHOWGROUP") + "]",
                                      "[" + Tr("POPUP_DEFAULT_HIDEGROUP") + "]"}));
  Record({"showinformation", "dorender"});
  int repaints = 0;
  // Counts how often the tree model announces a changed layout, which stands for the repaint of
  // the rows. Showing and hiding must each cause exactly one.
  QObject::connect(Module->ModelTreeHandler->GetTree(), &QAbstractItemModel::layoutChanged,
                   [&repaints] { ++repaints; });
  // The show and hide items carry no event name, so they are found by caption and triggered
  // directly. Hiding gives state 2 and showing state 1, and either one reports new information
  // before it asks for a redraw.
  FindAction(focused, Tr("POPUP_DEFAULT_HIDEGROUP"))->trigger();
  EXPECT_EQ(group->GetVisibilityState(), 2);
  FindAction(focused, Tr("POPUP_DEFAULT_SHOWGROUP"))->trigger();
  EXPECT_EQ(group->GetVisibilityState(), 1);
  EXPECT_EQ(Fired, (std::vector<std::string>{"showinformation", "dorender", "showinformation",
                                             "dorender"}));
  EXPECT_EQ(repaints, 2);
}

TEST_F(DefaultModuleTools, RowHintsFollowTheZonesOfTheRow) {
  // The parts are held by pointer from before the regrouping, so the later checks do not depend on
  // the index a part has afterwards.
  TQGM_MeshTreeMesh* grouped = Tree().GetMesh(0);
  TQGM_MeshTreeMesh* solid = Tree().GetMesh(1);
  TQGM_MeshTreeMesh* open = ImportOpenTriangle();
  TQGM_MeshTreeGroup* group = Tree().GetRootGroup()->AddSubgroup("g");
  grouped->MoveToGroup(group);
  // The group's only part is hidden, which makes the group's eye zone offer to show it. Making the
  // part visible at the end of the test turns the same spot into an offer to hide.
  grouped->Visible = false;
  Tree().RebuildTreeEntry();
  auto* solidRow = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
      static_cast<uintptr_t>(solid->GetID()));
  auto* openRow = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
      static_cast<uintptr_t>(open->GetID()));
  auto* groupRow = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_MeshGroup>(
      static_cast<uintptr_t>(group->GetID()));
  auto* section = dynamic_cast<TKorvaneTreeEntry_Section_QGM_Meshes*>(Tree().GetTreeEntry());
  ASSERT_TRUE(solidRow && openRow && groupRow && section);
  // The geometry is set by hand because no view lays out these rows. The zones then follow from
  // the two numbers: with ContentLeft 40 and ClientWidth 300, left-hand zones are offsets from 40
  // and the right-hand button is measured back from 300.
  for (TKorvaneTreeEntry* row : std::initializer_list<TKorvaneTreeEntry*>{solidRow, openRow}) {
    static_cast<TKorvaneTreeEntry_QGM_Mesh*>(row)->ContentLeft = 40;
    static_cast<TKorvaneTreeEntry_QGM_Mesh*>(row)->ClientWidth = 300;
  }
  groupRow->ContentLeft = 40;
  groupRow->ClientWidth = 300;
  section->ClientWidth = 300;
  struct Case {
    TKorvaneTreeEntry* Row;
    int X;
    const char* Key;  // nullptr: no hint
  };
  // The pairs sit on both sides of the zone edges. The colour zone covers 41 to 57, which is
  // ContentLeft + 1 to + 17, and the visibility zone 61 to 77. An open part's warning runs from 79
  // to 281, and the removing button answers at 283, 17 pixels before the client's right edge. A
  // group row has no colour zone, so 50 gives nothing there.
  const Case cases[] = {
      {solidRow, 40, nullptr},         {solidRow, 41, "TREEHINT_CHANGEMESHCOLOR"},
      {solidRow, 57, "TREEHINT_CHANGEMESHCOLOR"}, {solidRow, 58, nullptr},
      {solidRow, 61, "TREEHINT_HIDEMESH"}, {solidRow, 77, "TREEHINT_HIDEMESH"},
      {solidRow, 78, nullptr},         {solidRow, 79, nullptr},
      {solidRow, 283, "TREEHINT_REMOVEMESH"},
      {openRow, 78, nullptr},          {openRow, 79, "KORVANETREE_PARTISINVALID"},
      {openRow, 281, "KORVANETREE_PARTISINVALID"}, {openRow, 282, nullptr},
      {openRow, 283, "TREEHINT_REMOVEMESH"},
      {groupRow, 50, nullptr},         {groupRow, 61, "TREEHINT_SHOWGROUP"},
      {groupRow, 282, nullptr},        {groupRow, 283, "TREEHINT_REMOVEMESHGROUP"},
      {section, 282, nullptr},         {section, 283, "TREEHINT_ADDMESH"},
  };
  for (const Case& c : cases) {
    // Starts with leftover text so that the cases without a hint prove that GetHint empties the
    // string and does not just leave it alone.
    std::string hint = "stale";
    c.Row->GetHint(QPoint(c.X, 5), 0, hint);
    EXPECT_EQ(hint, c.Key != nullptr ? Tr(c.Key) : "") << c.X << " " << (c.Key ? c.Key : "");
  }
  std::string hint;
  grouped->Visible = true;
  groupRow->GetHint(QPoint(61, 5), 0, hint);
  EXPECT_EQ(hint, Tr("TREEHINT_HIDEGROUP"));
  // The flag is changed without rebuilding the rows, so this also checks that the hint is worked
  // out from the part's state at the time of the call.
  open->Visible = false;
  openRow->GetHint(QPoint(61, 5), 0, hint);
  EXPECT_EQ(hint, Tr("TREEHINT_SHOWMESH"));
}

TEST_F(DefaultModuleTools, PartRowsMarkOpenAndSeveralShellPartsWhileInvalidPartsShow) {
  TQGM_MeshTreeMesh* solid = Tree().GetMesh(0);
  TQGM_MeshTreeMesh* open = ImportOpenTriangle();
  TQGM_MeshTreeMesh* shells = ImportTwoShells();
  // The icon column of the row as drawn.
  const auto paint = [this](TQGM_MeshTreeMesh* part, const char* highlight) {
    // The setting lasts for one painting, so each comparison can draw the same part with the marks
    // on and off. A solid part must look the same both times.
    const TScopedSetting setting("setting_general", "highlightinvalidparts", highlight);
    auto* row = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
        static_cast<uintptr_t>(part->GetID()));
    QImage image(300, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter canvas(&image);
    TKorvaneTreePainter painter(Module->ModelTreeHandler, canvas, QRect(0, 0, 300, 20), false, 12,
                                QPalette());
    row->Paint(painter);
    // The painter has to be finished before the image is read. Only the leftmost 18 pixels are
    // compared, which keeps the captions, different for each part, out of the result.
    canvas.end();
    return image.copy(0, 0, 18, 20);
  };
  EXPECT_EQ(paint(solid, "1"), paint(solid, "0"));
  EXPECT_NE(paint(open, "1"), paint(open, "0"));
  EXPECT_NE(paint(shells, "1"), paint(shells, "0"));
  // The two kinds of trouble must be told apart by their marks, not merely be marked.
  EXPECT_NE(paint(open, "1"), paint(shells, "1"));
}

// The program holds the checks of new parts for the frame that first shows them: meanwhile the
// parts' rows show no marks, the panel no volume and the view no invalid-part label; once the
// checks have run, each shows what it shows for parts whose checks never waited. A command
// that needs the shell count right after the import gets it at once.
TEST_F(DefaultModuleTools, ChecksHeldForTheFirstFrameShowOnceTheyHaveRun) {
  // Declared before the guard below on purpose: locals are destroyed in reverse order, so the
  // guard takes the frame out of the module before the frame itself goes away.
  TDefaultModuleFrame frame(nullptr, Module);
  Module->SetSideFrame(&frame);
  TOGLstate* state = Module->GetOGLState();
  ASSERT_NE(state, nullptr);
  state->SetViewport(0, 0, 400, 300);
  // The label in the view reads the OGL configuration while the tree rows read the setting, so
  // both have to be switched on for this test.
  GetOGLConfig().highlightinvalidparts = true;
  const TScopedSetting highlight("setting_general", "highlightinvalidparts", "1");
  TScopeGuard restore([this] {
    MeshManager().SetChecksDeferred(false);
    GetOGLConfig().highlightinvalidparts = false;
    Module->SetSideFrame(nullptr);
  });
  const auto marks = [this](TQGM_MeshTreeMesh* part) {
    QImage image(300, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter canvas(&image);
    TKorvaneTreePainter painter(Module->ModelTreeHandler, canvas, QRect(0, 0, 300, 20), false, 12,
                                QPalette());
    Module->ModelTreeHandler
        ->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(static_cast<uintptr_t>(part->GetID()))
        ->Paint(painter);
    canvas.end();
    return image.copy(0, 0, 18, 20);
  };
  const auto volumeOf = [this, &frame](TQGM_MeshTreeMesh* part) {
    // Selects the part alone, since the panel shows figures for the selection. The selection stays
    // that way afterwards, so code that depends on another one has to set it again.
    Tree().SetAllSelected(false);
    part->SetSelected(true);
    frame.RefreshInformation();
    return frame.Edit_Volume->text().toStdString();
  };
  TOGLlabelModel* label = Module->GetInvalidPartLabel();
  ASSERT_NE(label, nullptr);
  TQGM_MeshTreeMesh* solid = Tree().GetMesh(0);
  TQGM_MeshTreeMesh* open = ImportOpenTriangle();
  // Marks and volumes are first taken with checks running at import. They are the reference that
  // the held parts must match once their checks have run; an open part has no volume and shows
  // "---".
  const QImage openMarks = marks(open);
  const std::string openVolume = volumeOf(open);
  EXPECT_EQ(openVolume, "---");
  const std::string solidVolume = volumeOf(solid);
  open->Visible = false;
  Tree().SetAllSelected(true);
  Tree().GetRootGroup()->DeleteSelected();

  // Must be switched on before the imports, as it decides whether the checks of the new parts are
  // held back. The scene was emptied just before, so the box gets index 0 again.
  MeshManager().SetChecksDeferred(true);
  Import({"box.stl"});
  TQGM_MeshTreeMesh* box = Tree().GetMesh(0);
  TQGM_MeshTreeMesh* held = ImportOpenTriangle();
  TQGM_MeshTreeMesh* shells = ImportTwoShells();
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  // The row of a sound part whose check is pending serves as the picture without marks, and the
  // two faulty parts must look just like it for now. Their volume reads "...", which differs from
  // the "---" of a checked open part.
  const QImage boxMarks = marks(box);
  EXPECT_EQ(marks(held), boxMarks);
  EXPECT_EQ(marks(shells), boxMarks);
  EXPECT_EQ(volumeOf(held), "...");
  EXPECT_EQ(volumeOf(box), "...");
  Module->UpdateRenderState();
  EXPECT_FALSE(label->Visible);
  // The command's own question is answered at once.
  Tree().SetAllSelected(false);
  shells->SetSelected(true);
  // The question is put while checks are still deferred, so a true answer shows that the shell
  // count was worked out on demand and not read from a result that is still pending.
  EXPECT_TRUE(Tree().HasSelectedMultiShellMesh());
  Tree().SetAllSelected(false);

  Record({"dorender"});
  // Running the checks and announcing them are two steps, and the test does both itself. The label
  // appears and the view is redrawn in answer to the event.
  ASSERT_TRUE(MeshManager().RunDeferredChecks());
  ModuleEventHandler().CallSimple("default_meshchecksdone");
  EXPECT_TRUE(label->Visible);
  EXPECT_EQ(Fired, (std::vector<std::string>{"dorender"}));
  EXPECT_EQ(marks(held), openMarks);
  // The shells part was asked about early, but its row must still end up with its own mark,
  // different both from the unmarked box and from the open part.
  EXPECT_NE(marks(shells), boxMarks);
  EXPECT_NE(marks(shells), openMarks);
  EXPECT_EQ(volumeOf(held), openVolume);
  EXPECT_EQ(volumeOf(box), solidVolume);
  // Nothing new to show: the view is not drawn again.
  ModuleEventHandler().CallSimple("default_meshchecksdone");
  // The list still holds the single entry from the first announcement. The marks and volumes read
  // in between have not asked for a redraw either.
  EXPECT_EQ(Fired, (std::vector<std::string>{"dorender"}));
}

TEST_F(DefaultModuleTools, FurtherScenesOfAProjectGetRemovableSectionsNamedAfterThem) {
  // Without a project file the platforms are stored without parts.
  Tree().SetAllSelected(true);
  Tree().GetRootGroup()->DeleteSelected();
  const TUUID second = TUUID::CreateNew();
  // The name given here comes back in the caption of the scene's section, in brackets after the
  // usual text.
  MeshTreeHandler().AddTree(&second)->DefaultName = "second";
  TXMLNode root;
  Module->SaveToProject(nullptr, &root);
  // The scenes are cleared between saving and loading, so the two counted next come from the
  // stored node and not from before.
  Module->NewProject();
  Module->LoadFromProject(nullptr, &root);
  ASSERT_EQ(MeshTreeHandler().GetTreeCount(), 2);
  std::vector<std::pair<std::string, bool>> sections;
  for (int32_t i = 0; i < Module->ModelTreeHandler->GetEntryCount(); ++i)
    if (auto* s = dynamic_cast<TKorvaneTreeEntry_Section_QGM_Meshes*>(
            Module->ModelTreeHandler->GetEntry(i)))
      sections.emplace_back(s->GetCaption(), s->Removable);
  // Sorting makes the check independent of the order of the rows. The plain caption is the
  // beginning of the other one and therefore sorts first. The section of the first scene must not
  // be removable.
  std::sort(sections.begin(), sections.end());
  EXPECT_EQ(sections, (std::vector<std::pair<std::string, bool>>{
                          {Tr("KORVANETREE_SECTION_PARTS"), false},
                          {Tr("KORVANETREE_SECTION_PARTS") + " (second)", true}}));
  // Loading again finds the sections and adds none.
  Module->LoadFromProject(nullptr, &root);
  int32_t count = 0;
  for (int32_t i = 0; i < Module->ModelTreeHandler->GetEntryCount(); ++i)
    count += dynamic_cast<TKorvaneTreeEntry_Section_QGM_Meshes*>(
                 Module->ModelTreeHandler->GetEntry(i)) != nullptr;
  EXPECT_EQ(count, 2);
}

TEST_F(DefaultModuleTools, DeletingAPlatformAsksOnlyWhenItHoldsParts) {
  struct Case {
    int Parts;
    int32_t Answer;
    bool Asked;
    bool Deleted;
  };
  // Remembered because DeletePlatform works on the current platform and each case makes a new one
  // current; the loop returns here at its end.
  const int32_t home = Tree().GetID();
  // The first case answers no and still expects the deletion, which proves that an empty platform
  // goes without a question. The other two hold parts, so the answer decides.
  for (const Case c : {Case{0, mrNo, false, true}, Case{2, mrNo, true, false},
                       Case{2, mrYes, true, true}}) {
    const TUUID uuid = TUUID::CreateNew();
    TQGM_MeshTree* platform = MeshTreeHandler().AddTree(&uuid);
    platform->DefaultName = "job";
    Module->AddFurtherTreeSections();
    Module->SetMeshTree(platform->GetID());
    for (int i = 0; i < c.Parts; ++i) Import({"box.stl"});
    ASSERT_EQ(platform->GetMeshCount(), c.Parts);
    Questions.clear();
    Answer = c.Answer;
    Module->DeletePlatform();
    EXPECT_EQ(Questions, c.Asked ? std::vector<std::string>{Tr("DEFAULT_DELETE_PLATFORM")}
                                 : std::vector<std::string>{})
        << c.Parts;
    // Looked up by UUID, because the platform pointer is no longer valid once the platform has
    // been deleted. The pointer is used again just in the branch where it was kept.
    EXPECT_EQ(MeshTreeHandler().FindTreeByUUID(uuid) == nullptr, c.Deleted) << c.Parts;
    if (!c.Deleted) {
      EXPECT_EQ(platform->GetMeshCount(), c.Parts);
      ASSERT_NE(platform->GetTreeEntry(), nullptr);
      // A platform that survived is removed by hand so that the next case does not start with one
      // left over.
      MeshTreeHandler().DeleteTree(uuid);
    }
    bool sectionLeft = false;
    for (int32_t i = 0; i < Module->ModelTreeHandler->GetEntryCount(); ++i)
      if (auto* s = dynamic_cast<TKorvaneTreeEntry_Section_QGM_Meshes*>(
              Module->ModelTreeHandler->GetEntry(i)))
        sectionLeft = sectionLeft || s->ShowsTree(uuid);
    if (c.Deleted) {
      EXPECT_FALSE(sectionLeft) << c.Parts;
    }
    Module->SetMeshTree(home);
  }
}

TEST_F(DefaultModuleTools, ThePopupStatesFollowTheCurrentPartTheSelectionAndTheShells) {
  for (const char* path : {"extended\\merge", "extended\\shellstoparts", "extras\\booleanoperation",
                           "extras\\analysis"})
    Module->AddPopupMenuEntry("bauteil", path, "POPUP_DEFAULT_MIRROR", nullptr, "", 0, 1000000);
  // The entries added above give UpdatePartPopupMenu something to work on at those paths. They
  // share one caption key because the test looks at their states and not at their text.
  TModulePopupMenuTree* popup = Handler->GetPopupMenuTreeList()->GetTree("bauteil");
  ASSERT_NE(popup->FindEntry("showtrianglemesh"), nullptr);
  // Looks the entry up afresh on each call and follows the pointers without a check, so a path
  // must have been registered before it is asked for.
  const auto data = [&](const char* path) {
    return popup->FindEntry(path)->FindData(Module->GetModuleId());
  };
  Tree().GetMesh(1)->SetShowTriangleMesh(true);
  Module->UpdatePartPopupMenu();
  EXPECT_TRUE(data("showtrianglemesh")->Checked);
  EXPECT_TRUE(data("extended\\merge")->Visible);
  EXPECT_FALSE(data("extended\\merge")->Enabled);
  EXPECT_FALSE(data("extended\\shellstoparts")->Enabled);
  Tree().GetMesh(1)->SetShowTriangleMesh(false);
  // Merging needs more than one selected part: it is enabled with both selected here and disabled
  // again below, when the two-shell part is selected alone. Splitting depends on the shells
  // instead and stays disabled for the two parts selected here.
  Tree().SetAllSelected(true);
  Module->SetCurrentPart(Tree().GetMesh(1)->GetID());
  Module->UpdatePartPopupMenu();
  EXPECT_FALSE(data("showtrianglemesh")->Checked);
  EXPECT_TRUE(data("extended\\merge")->Enabled);
  EXPECT_FALSE(data("extended\\shellstoparts")->Enabled);
  // A selected part of two shells can be split.
  TQGM_MeshTreeMesh* shells = ImportTwoShells();
  Tree().SetAllSelected(false);
  shells->SetSelected(true);
  Module->UpdatePartPopupMenu();
  EXPECT_TRUE(data("extended\\shellstoparts")->Enabled);
  EXPECT_FALSE(data("extended\\merge")->Enabled);
  EXPECT_TRUE(data("extras\\booleanoperation")->Visible);
  EXPECT_TRUE(data("extras\\analysis")->Visible);
  // An engine that lets nothing change hides what would change meshes or parts.
  class TRefusingDefaultEngine : public TRefusingEngine {
  public:
    // Answering as the default engine makes it apply to the scene without changing EngineID,
    // unlike the refusing engine in the popup test.
    bool IsDefaultEngine() override { return true; }
  } refusing;
  // Entries listed here as child entries are treated like the built-in editing commands, so the
  // analysis entry has to vanish with them when the engine refuses.
  Module->ChildPopupEntries = {"extras\\analysis"};
  KorvaneEngineHandler().RegisterEngine(&refusing);
  Module->UpdatePartPopupMenu();
  // The engines can be restored before the checks because the menu entries keep the states that
  // the last update gave them.
  KorvaneEngineHandler().Clear();
  RegisterEngine_Default(ConfigHandler());
  EXPECT_FALSE(data("extended\\merge")->Visible);
  EXPECT_FALSE(data("extras\\booleanoperation")->Visible);
  EXPECT_FALSE(data("extended\\shellstoparts")->Visible);
  EXPECT_FALSE(data("extras\\analysis")->Visible);
}

TEST_F(DefaultModuleTools, SnapInToolsStartWithTheirFramesAndOnlyWhenPluggedIn) {
  QStackedWidget panel;
  TModuleFrameHandler frames(&panel);
  Module->SetFrameHandler(&frames);
  std::map<std::string, int> made;
  // A creator is stored under each frame's name and counts its calls, so the test can tell a frame
  // that was made from one that was reused.
  for (const char* name : {"default_volumecut", "default_alignment"})
    DefaultToolHooks().FrameCreators[name] = [&made, name](ISnapIn_DefaultModuleInterface*) {
      ++made[name];
      return new QWidget();
    };
  Record({"dorender"});
  // Without the tools nothing happens.
  Module->StartVolumeCut();
  // Frame creators alone are not enough: without a plugged-in tool no frame is made, no redraw is
  // asked for and the interaction mode stays at 1.
  Module->StartAlignment();
  EXPECT_TRUE(made.empty());
  EXPECT_TRUE(Fired.empty());
  EXPECT_EQ(Module->GetInteractionMode(), 1);

  auto* cut = new TFakeTool(Module, "volumecut");
  auto* align = new TFakeTool(Module, "alignment");
  Module->GetSnapInHandler()->AddSnapIn(cut);
  Module->GetSnapInHandler()->AddSnapIn(align);
  ModuleEventHandler().CallSimple("default_switchtovolumecut");
  EXPECT_EQ(Module->GetSnapInHandler()->ActiveSnapIn, cut);
  EXPECT_EQ(Module->GetInteractionMode(), 1);
  EXPECT_NE(frames.FindFrame("default_volumecut"), nullptr);
  // The second start activates the tool again but reuses its frame, hence two activations and one
  // creation. The first start came through the event, which takes the same effect as the direct
  // call.
  Module->StartVolumeCut();
  EXPECT_EQ(made["default_volumecut"], 1);
  EXPECT_EQ(cut->Activations, 2);
  Module->StartAlignment();
  EXPECT_EQ(Module->GetSnapInHandler()->ActiveSnapIn, align);
  // Alignment changes the interaction mode to 3, while the volume cut leaves it at 1. The module
  // keeps one active tool, so alignment takes over from the cut.
  EXPECT_EQ(Module->GetInteractionMode(), 3);
  EXPECT_EQ(made["default_alignment"], 1);
  EXPECT_NE(frames.FindFrame("default_alignment"), nullptr);
  // There were three starts with the tools plugged in. The check is a lower bound, so further
  // redraws are allowed.
  EXPECT_GE(Fired.size(), 3u);
}

TEST_F(DefaultModuleTools, ThePartInformationDialogIsShownForTheActivePlatform) {
  Module->ShowModelInfo();  // no dialog plugged in: nothing to show
  std::vector<TQGM_MeshTree*> shownFor;
  DefaultToolHooks().CreateModelInfoForm = [&shownFor](TQGM_MeshTree& tree) {
    shownFor.push_back(&tree);
    return std::make_unique<QDialog>();
  };
  int runs = 0;
  // Replaces the running of the dialog, which would otherwise wait for a user. The dialog handed
  // out is empty; what counts is that it was made for the right scene and run once.
  Module->PartDialogs.Run = [&runs](QDialog&) {
    ++runs;
    return 1;
  };
  Module->ShowModelInfo();
  EXPECT_EQ(shownFor, std::vector<TQGM_MeshTree*>{&Tree()});
  EXPECT_EQ(runs, 1);
}

TEST_F(DefaultModuleTools, DeletionOffersTheSTLExportOnlyForAMovedPartWhenTheSettingAsks) {
  struct Case {
    const char* Setting;
    bool Moved;
    int32_t SaveAnswer;
    bool Asked;
    bool Exported;
  };
  for (const Case c : {Case{"0", true, mrYes, false, false}, Case{"1", false, mrYes, false, false},
                       Case{"1", true, mrNo, true, false}, Case{"1", true, mrYes, true, true}}) {
    const TScopedSetting ask("default", "askforsavingwhiledeletion", c.Setting);
    // Makes the present position count as the stored one, so a part is moved only if the next line
    // moves it. Without this the shifts of earlier cases would carry over to later ones.
    Tree().GetMesh(1)->StoredMatrix = Tree().GetMesh(1)->Matrix;
    if (c.Moved) Tree().GetMesh(1)->Translate(5, 0, 0);
    Questions.clear();
    Exports.clear();
    Answer = c.SaveAnswer;
    Module->AskToSaveBeforeDeletion("DEFAULT_MESSAGE_REMOVEPART_ASKFORSAVING");
    EXPECT_EQ(Questions.size(), c.Asked ? 1u : 0u) << c.Setting << c.Moved << c.SaveAnswer;
    if (c.Asked) {
      EXPECT_EQ(Questions[0], Tr("DEFAULT_MESSAGE_REMOVEPART_ASKFORSAVING"));
    }
    // The save dialog stub ends the export after noting its extension, so one "stl" entry means
    // that the export was started, not that a file exists.
    EXPECT_EQ(Exports, c.Exported ? std::vector<std::string>{"stl"} : std::vector<std::string>{});
  }
  // Deleting asks first whether to delete, then whether to save.
  const TScopedSetting ask("default", "askforsavingwhiledeletion", "1");
  Tree().GetMesh(1)->Translate(5, 0, 0);
  Questions.clear();
  // One answer serves both questions. The part is deleted even though the save dialog stub gives
  // no file name, so a save that comes to nothing does not hold up the deletion.
  Answer = mrYes;
  Module->DeleteSelectedParts();
  ASSERT_EQ(Questions.size(), 2u);
  EXPECT_EQ(Questions[1], Tr("DEFAULT_MESSAGE_REMOVEPART_ASKFORSAVING"));
  EXPECT_EQ(Tree().GetMeshCount(), 1);
}

// Hands the bytes to the module as if downloaded, reports transfers while open.
class TFakeExplorer : public ICloudExplorer {
public:
  void SetAssetStream(TStream* stream) override { Asset = stream; }
  void SetMode(int32_t mode) override { Mode = mode; }
  void SetClient(TZephraClient* client) override { Client = client; }
  void SetFileName(const std::string& name) override { FileName = name; }
  int32_t ShowModal() override {
    // Mode 1 is saving: the module has filled the stream and the fake takes a copy. The position
    // is set to the start first, since a stream that was just written stands at its end. In other
    // modes the fake fills the stream for the module to read.
    if (Mode == 1) {
      Sent.resize(static_cast<size_t>(Asset->GetSize()));
      Asset->SetPosition(0);
      Asset->ReadBuffer(Sent.data(), Asset->GetSize());
      if (WhileOpen) WhileOpen();
      return Result;
    }
    if (Download)
      Download(*Asset);
    else
      Asset->Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // Called after the bytes have moved but before the dialog returns, which is the moment when
    // the module still regards the explorer as open.
    if (WhileOpen) WhileOpen();
    return Result;
  }
  // The extension is part of the name here and must be gone from the name of the imported part.
  std::string GetAssetName() const override { return "cloud part.stl"; }
  void ShowClientState() override { ++States; }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void ShowTransfer(int32_t kind, int64_t value, int64_t total) override {
    Transfers.push_back({kind, value, total});
  }

  std::string Bytes;
  std::string Sent;  // what a save was given
  std::string FileName;
  TZephraClient* Client = nullptr;
  int32_t Result = mrOk;
  std::function<void()> WhileOpen;
  // Set: brings the file into the stream instead of Bytes, as a transfer does.
  std::function<void(TStream& target)> Download;
  // Borrowed from the module and valid during the dialog; anything a test wants to keep has to be
  // copied out, as Sent is.
  TStream* Asset = nullptr;
  // The value -1 means that no mode was set.
  int32_t Mode = -1;
  int States = 0;
  std::vector<std::string> Errors;
  std::vector<std::array<int64_t, 3>> Transfers;
};

TEST_F(DefaultModuleTools, OnlyABinarySTLFromTheCloudBecomesAPart) {
  std::ifstream box(Scratch.File("box.stl"), std::ios::binary);
  const std::string binary((std::istreambuf_iterator<char>(box)), {});
  struct Case {
    std::string Bytes;
    int32_t Result;
    int Added;
  };
  // The bytes are written in the cancelled case too, so there it is the result alone that prevents
  // the part. The text STL is a complete triangle and is accepted in the dialog, yet it adds
  // nothing because it is not binary.
  const Case cases[] = {{binary, mrOk, 1},
                        {binary, mrCancel, 0},
                        {"solid a\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n"
                         " vertex 0 1 0\n endloop\n endfacet\nendsolid a\n",
                         mrOk, 0}};
  TFakeExplorer* last = nullptr;
  for (const Case& c : cases) {
    DefaultToolHooks().CreateCloudExplorer = [&last, &c] {
      auto explorer = std::make_unique<TFakeExplorer>();
      explorer->Bytes = c.Bytes;
      explorer->Result = c.Result;
      last = explorer.get();
      return explorer;
    };
    const int32_t before = Tree().GetMeshCount();
    Module->ImportFromCloud();
    EXPECT_EQ(Tree().GetMeshCount() - before, c.Added) << c.Result;
  }
  // The scene starts with two parts and a single case adds one, so the cloud part is at index 2.
  EXPECT_EQ(Tree().GetMesh(2)->Name, "cloud part");
  EXPECT_EQ(Tree().GetMesh(2)->GetMesh()->GetFaceCount(), 12);
}

// The process's anonymous memory in bytes, which a body kept in memory makes grow.
int64_t AnonymousMemory() {
  // Reads the Linux process status. The line's label is 8 characters long, and the number after it
  // is in kB: "RssAnon: 2048 kB" gives 2048 * 1024 = 2097152 bytes. The number parser skips the
  // blanks before it and stops at the unit. Returns -1 when there is no such line.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
  return -1;
}

std::set<std::string> TemporaryNames() {
  // Collects bare file names without their folder, so a name must be joined with the folder again
  // before the file can be opened or measured.
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(GetTempFolder()))
    names.insert(item.path().filename());
  return names;
}

std::vector<std::string> NamesAddedTo(const std::set<std::string>& before) {
  std::vector<std::string> added;
  // Lists what is in the folder now but was not in the earlier snapshot. Files that have
  // disappeared since then are not reported.
  for (const std::string& name : TemporaryNames())
    if (before.count(name) == 0) added.push_back(name);
  return added;
}

TEST_F(DefaultModuleTools, ACloudDownloadGoesToDiskAndTakesItsNameOnlyOnceComplete) {
  std::ifstream box(Scratch.File("box.stl"), std::ios::binary);
  const std::string binary((std::istreambuf_iterator<char>(box)), {});
  // A long body arrives in chunks, as the transfer hands them over; it is no STL.
  constexpr int64_t Chunk = int64_t{1} << 20;
  // Together 64 chunks of 1 MiB. A body kept in memory would raise the process by about 64 MiB,
  // far above the 16 MiB allowed below, while the single chunk buffer stays well under that limit.
  constexpr int Chunks = 64;
  struct Case {
    const char* Name;
    bool Long;
    int32_t Result;  // the explorer's: the download taken, or given up (failed, cancelled)
    int Added;
  };
  const Case cases[] = {
      {"a long body, taken", true, mrOk, 0},
      {"a long body, given up", true, mrCancel, 0},
      {"a part, taken", false, mrOk, 1},
      {"a part, given up", false, mrCancel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::set<std::string> before = TemporaryNames();
    std::vector<std::string> whileComing;
    int64_t onDisk = -1;
    int64_t grown = 0;
    DefaultToolHooks().CreateCloudExplorer = [&] {
      auto explorer = std::make_unique<TFakeExplorer>();
      explorer->Result = c.Result;
      explorer->Download = [&](TStream& target) {
        const int64_t start = AnonymousMemory();
        if (c.Long) {
          const std::string chunk(static_cast<size_t>(Chunk), 'x');
          for (int i = 0; i < Chunks; ++i) target.WriteBuffer(chunk.data(), Chunk);
        } else {
          // The size check further down expects exactly the bytes of the box on disk, so this
          // write must not add a length or an end mark.
          target.WriteString(binary);
        }
        grown = AnonymousMemory() - start;
        // The folder is listed while the download is still open, before the module can import or
        // discard it. Measuring the file at this point shows that the bytes have reached the disk
        // and are not waiting in a buffer.
        whileComing = NamesAddedTo(before);
        // The first name exists only if something was added. In other cases onDisk keeps -1 and
        // the count is reported by the assertion after the import.
        if (whileComing.size() == 1)
          onDisk = static_cast<int64_t>(
              std::filesystem::file_size(GetTempFolder() + whileComing.front()));
      };
      return explorer;
    };
    const int32_t parts = Tree().GetMeshCount();
    Module->ImportFromCloud();
    EXPECT_EQ(Tree().GetMeshCount() - parts, c.Added);
    // The body is not held in memory: the process did not grow with it.
    if (c.Long) EXPECT_LT(grown, 16 << 20);
    // While it comes, the download is its temporary file alone, on disk with every byte.
    ASSERT_EQ(whileComing.size(), 1u);
    const std::string& temporary = whileComing.front();
    EXPECT_EQ(temporary.substr(temporary.size() - 5), ".temp") << temporary;
    EXPECT_EQ(onDisk, c.Long ? Chunk * Chunks : static_cast<int64_t>(binary.size()));
    // Imported or given up, nothing stays behind.
    EXPECT_EQ(NamesAddedTo(before), std::vector<std::string>{});
  }
}

TEST_F(DefaultModuleTools, ExportToCloudSendsTheSelectedPartsAsOneSTLThatComesBack) {
  // What the save explorer was given, kept beyond its life.
  struct TSeen {
    int32_t Mode = -1;
    std::string FileName;
    std::string Sent;
    TZephraClient* Client = nullptr;
  } seen;
  DefaultToolHooks().CreateCloudExplorer = [&seen] {
    auto explorer = std::make_unique<TFakeExplorer>();
    // The raw pointer is valid when it is used, because the lambda belongs to the explorer and
    // runs inside its ShowModal. It refers to the object on the heap, so returning the unique_ptr
    // does not disturb it.
    explorer->WhileOpen = [&seen, fake = explorer.get()] {
      seen = {fake->Mode, fake->FileName, fake->Sent, fake->Client};
    };
    return explorer;
  };
  Tree().SetAllSelected(false);
  // With nothing selected the export raises an error before it opens an explorer, which is why the
  // mode in seen is still -1 afterwards.
  EXPECT_EQ(RaisedMessage([&] { Module->ExportToCloud(); }), "There are no Selected Files!");
  EXPECT_EQ(seen.Mode, -1);
  ASSERT_GE(Tree().GetMeshCount(), 2);
  Tree().GetMesh(0)->Selected = true;
  Tree().GetMesh(1)->Selected = true;
  const int32_t faces = Tree().GetMesh(0)->GetMesh()->GetFaceCount() +
                        Tree().GetMesh(1)->GetMesh()->GetFaceCount();
  ModuleEventHandler().CallNotify("default_exportzephra", nullptr);
  EXPECT_EQ(seen.Mode, 1);
  // With both parts selected the file is named after the part at index 1, not the first one.
  EXPECT_EQ(seen.FileName, Tree().GetMesh(1)->Name + ".stl");
  EXPECT_EQ(seen.Client, Module->GetCloudClient());
  EXPECT_NE(seen.Client, nullptr);
  // Header and count take up 84 bytes, so the size is checked before the count is read at offset
  // 80. Copying with memcpy avoids reading an integer through a pointer that may not be aligned.
  ASSERT_GE(seen.Sent.size(), 84u);
  uint32_t count = 0;
  std::memcpy(&count, seen.Sent.data() + 80, 4);
  EXPECT_EQ(static_cast<int32_t>(count), faces);
  // Opened again from the cloud, the file becomes a part of as many triangles.
  DefaultToolHooks().CreateCloudExplorer = [&seen] {
    auto explorer = std::make_unique<TFakeExplorer>();
    // Feeds the bytes of the export back in through the import, so both directions are checked
    // against the same triangle count.
    explorer->Bytes = seen.Sent;
    return explorer;
  };
  const int32_t before = Tree().GetMeshCount();
  Module->ImportFromCloud();
  ASSERT_EQ(Tree().GetMeshCount(), before + 1);
  // The count from before the import is also the index of the new part, as it is appended.
  EXPECT_EQ(Tree().GetMesh(before)->GetMesh()->GetFaceCount(), faces);
}

TEST_F(DefaultModuleTools, CloudTransfersReachTheExplorerOnlyWhileItIsOpen) {
  int32_t mode = -1;
  int states = 0;
  std::vector<std::array<int64_t, 3>> transfers;
  std::vector<std::string> errors;
  DefaultToolHooks().CreateCloudExplorer = [&] {
    auto made = std::make_unique<TFakeExplorer>();
    // Cancelling keeps the module from importing the stream, which is empty in this test.
    made->Result = mrCancel;
    made->WhileOpen = [&, fake = made.get()] {
      Module->OnCloudStateChange();
      // The same three values go in for each kind, so the expected list shows which ones a kind
      // uses. Kind 10 sets the number from the text against the last size, 11 against the first;
      // 14 and 15 report 0 of the first and of the last size, and 12 reports 0 of 0.
      for (const int32_t kind : {10, 11, 14, 15, 12})
        Module->OnCloudTransfer(kind, "250", 1000, 2000);
      // Past 4 GiB, counts and sizes alike.
      Module->OnCloudTransfer(10, "5000000000", 3000000000, 6000000000);
      // A 32-bit value would not hold these: 5000000000 would come out as 5000000000 - 4294967296
      // = 705032704, and 2200000000 is already beyond the largest signed one, 2147483647.
      Module->OnCloudTransfer(11, "2200000000", 3000000000, 6000000000);
      // For kind 16 the text is a message and not a number, so it must reach ShowError and leave
      // the list of transfers unchanged.
      Module->OnCloudTransfer(16, "no connection", 1000, 2000);
      // The results are copied out here because the explorer no longer exists when the import has
      // returned.
      mode = fake->Mode;
      states = fake->States;
      transfers = fake->Transfers;
      errors = fake->Errors;
    };
    return made;
  };
  // With no explorer open the reports go nowhere.
  Module->OnCloudStateChange();
  // Made before any explorer has been opened; the single recorded state change and the single
  // error below show that these reports were dropped and not kept for later.
  Module->OnCloudTransfer(16, "lost", 1, 2);
  Module->ImportFromCloud();
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(states, 1);
  EXPECT_EQ(transfers, (std::vector<std::array<int64_t, 3>>{
                           {10, 250, 2000},
                           {11, 250, 1000},
                           {14, 0, 1000},
                           {15, 0, 2000},
                           {12, 0, 0},
                           {10, 5000000000, 6000000000},
                           {11, 2200000000, 3000000000}}));
  EXPECT_EQ(errors, std::vector<std::string>{"no connection"});
  // The explorer is gone after the import: later reports must not reach it.
  Module->OnCloudTransfer(16, "late", 1, 2);
  Module->OnCloudStateChange();
}

TEST_F(DefaultModuleTools, AWebProjectsAdditionalSTLIsImportedAndItsDownloadDeleted) {
  TMorlProjectDataHandlerEntry_AdditionalSTL item;
  item.PartName = "holder.stl";
  item.LocalFileName = Scratch.File("download.tmp.stl");
  // A copy is used because the import deletes its file, and box.stl must remain. The part takes
  // its name from PartName without the extension, not from the temporary file.
  std::filesystem::copy_file(Scratch.File("box.stl"), item.LocalFileName);
  ModuleEventHandler().CallNotify("default_loadadditionalwebstl", &item);
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  EXPECT_EQ(Tree().GetMesh(2)->Name, "holder");
  EXPECT_FALSE(std::filesystem::exists(item.LocalFileName));

  // A broken download raises and is deleted all the same.
  std::ofstream(item.LocalFileName) << "x";
  // The file was deleted by the first import and is written again with a single byte. The
  // non-empty message shows that the failure is passed on to the caller, and the next check that
  // the file is removed on that path as well.
  EXPECT_NE(RaisedMessage([&] { Module->LoadAdditionalWebSTL(&item); }), "");
  EXPECT_FALSE(std::filesystem::exists(item.LocalFileName));
  // Any other sender is not a download.
  TObject other;
  Module->LoadAdditionalWebSTL(&other);
  // Still three parts: neither the broken download nor the foreign sender has added one.
  EXPECT_EQ(Tree().GetMeshCount(), 3);
}

TEST_F(DefaultModuleTools, ASwapStepTakesReplaceFirstAndTheKindSecond) {
  Record({"korvane_updateundomenu"});
  TQMS_UndoManager& undo = *Module->GetUndoManager();
  const int32_t states = undo.GetCount();
  Module->BeginTransformUndo(false, 1);
  TQMS_UndoManagerState* pending = undo.GetPendingState();
  // Empty lists record no step and must not disturb the transform that was begun just before. The
  // menu is updated once in all by the two calls.
  Module->PushPartsSwapUndo({}, {}, 1, MeshesSwapMirror);
  EXPECT_EQ(undo.GetCount(), states);
  EXPECT_EQ(undo.GetPendingState(), pending);
  EXPECT_EQ(Fired, std::vector<std::string>{"korvane_updateundomenu"});

  // Replacing steps remove the source again on redo; the others keep it.
  struct Case {
    int32_t Replace;
    uint8_t Kind;
    const char* Caption;
    int PartsAfterRedo;
  };
  for (const Case c : {Case{1, MeshesSwapMirror, "Mirror 1 Part", 2},
                       Case{0, MeshesSwapInvert, "Invert 1 Part", 3}}) {
    TQGM_MeshTreeMesh* old = Tree().GetMesh(0);
    // The new part is made by inverting in both cases, even for the mirror caption. The test is
    // about the step, its caption and the number of parts, and the new part is added beside the
    // old one.
    TQGM_MeshTreeMesh* made = Tree().InvertPart(old);
    Module->PushPartsSwapUndo({old}, {made}, c.Replace, c.Kind);
    // Recording the step does not remove the source, so the test does it, and only after the step
    // has been pushed while both parts were still in the scene.
    if (c.Replace != 0) old->GetOwnerGroup()->RemoveMesh(old);
    ASSERT_EQ(Tree().GetMeshCount(), c.Replace != 0 ? 2 : 3);
    TQMS_UndoManagerState* state = undo.GetState(undo.GetCount() - 1);
    EXPECT_EQ(state->GetCaption(), c.Caption);
    // The state is driven directly and not through the undo manager. Undo leads back to 2 parts in
    // both cases; redo gives 2 when the source is replaced and 3 when it stays beside its image.
    state->Undo();
    EXPECT_EQ(Tree().GetMeshCount(), 2) << c.Caption;
    state->Redo();
    EXPECT_EQ(Tree().GetMeshCount(), c.PartsAfterRedo) << c.Caption;
    while (Tree().GetMeshCount() > 2) Tree().GetRootGroup()->RemoveMesh(Tree().GetMesh(2));
  }
}

TEST_F(DefaultModuleTools, TheCurrentPartGoesIntoContainersAndFindsItsOptionRows) {
  TModuleOptionMeshContainer container;
  // The ID 0 means that no part is current. Both calls then give null although everything is
  // selected, so the selection does not stand in for the current part.
  Module->SetCurrentPart(0);
  Tree().SetAllSelected(true);
  EXPECT_EQ(Module->AddCurrentPartToContainer(container), nullptr);
  EXPECT_EQ(Module->FindCurrentPartTreeChild(1), nullptr);
  TQGM_MeshTreeMesh* part = Tree().GetMesh(1);
  // Moves the part off its original place so that the comparison of the matrices below would
  // notice an entry that kept a default matrix.
  part->Translate(3, 4, 5);
  Module->SetCurrentPart(part->GetID());
  TModuleOptionMeshContainerEntry* entry = Module->AddCurrentPartToContainer(container);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(container.GetCount(), 1);
  EXPECT_TRUE(entry->PartUUID.IsEqual(part->GetUUID()));
  EXPECT_EQ(entry->MeshEntry, part->GetMeshEntry());
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(entry->Matrix.GetField(r, c), part->Matrix.GetField(r, c));
  // The part row's children: an option row answers to its option's id.
  EXPECT_EQ(Module->FindCurrentPartTreeChild(12345), nullptr);
}

TEST_F(DefaultModuleTools, TheAxisPopupSetsTheAxisByteXTwoYOneZZero) {
  QMenu* popup = Module->GetAxisPopup();
  ASSERT_EQ(popup->actions().size(), 3);
  EXPECT_EQ(Module->GetAxisByte(), 0);
  struct Case {
    const char* Caption;
    int32_t Tag;
    uint8_t Axis;
  };
  // The axis byte runs against the menu order and equals 3 minus the tag: X has tag 1 and gives 2,
  // Y gives 1 and Z gives 0. Z is also the starting value, so X comes first to show a change and
  // once more at the end to show that Z can be left again.
  const Case cases[] = {{"X-Axis", 1, 2}, {"Y-Axis", 2, 1}, {"Z-Axis", 3, 0}, {"X-Axis", 1, 2}};
  for (const Case& c : cases) {
    QAction* action = FindAction(*popup, c.Caption);
    ASSERT_NE(action, nullptr) << c.Caption;
    EXPECT_EQ(static_cast<TWorkAroundMenuItem*>(action)->Tag, c.Tag);
    action->trigger();
    EXPECT_EQ(Module->GetAxisByte(), c.Axis) << c.Caption;
  }
}

TEST_F(DefaultModuleTools, TheHighlightPlatformDrawsThinLinesInPixels) {
  TOGLCubePlatformModel* platform = Module->GetHighlightPlatform();
  ASSERT_NE(platform, nullptr);
  EXPECT_FLOAT_EQ(platform->GetLineStyle().Width, 1.5f);
  // With the flag off, the width of 1.5 is a number of pixels and does not grow or shrink with the
  // zoom.
  EXPECT_FALSE(platform->GetLineStyle().WidthInSceneUnits);
  EXPECT_EQ(platform->GetModelId(), 0);
  EXPECT_FALSE(platform->Visible);
}

TEST_F(DefaultModuleTools, TheInvalidPartLabelSitsBottomRightWhileAPartIsNotSolid) {
  TOGLlabelModel* label = Module->GetInvalidPartLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetModelId(), 1);
  EXPECT_EQ(label->GetLabelInfo().PositioningMode, 1);
  EXPECT_EQ(label->GetLabelInfo().ContentMode, 1);
  EXPECT_EQ(label->GetLabelInfo().ImageName, "korvane_caution_invalidpart");
  // The label's place among the overlay models agrees with its model ID of 1.
  EXPECT_EQ(Module->CollectOverlayModels()->Get(1), label);
  TOGLstate* state = Module->GetOGLState();
  ASSERT_NE(state, nullptr);
  state->SetViewport(0, 0, 400, 300);
  struct Case {
    bool Highlight;
    bool OpenPart;
    bool Visible;
  };
  // The order matters: an imported part stays for the rest of the test, so the case without an
  // open part has to come first. The count of 2 makes sure that the open triangle is imported
  // once.
  for (const Case c :
       {Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
    GetOGLConfig().highlightinvalidparts = c.Highlight;
    if (c.OpenPart && Tree().GetMeshCount() == 2) ImportOpenTriangle();
    Module->UpdateRenderState();
    EXPECT_EQ(label->Visible, c.Visible) << c.Highlight << c.OpenPart;
    // In a view of 400 by 300 the label stands 35 pixels from the right edge and 20 from the
    // bottom. The position is kept up to date even while the label is hidden.
    EXPECT_EQ(label->GetLabelInfo().ScreenX, 365);
    EXPECT_EQ(label->GetLabelInfo().ScreenY, 280);
  }
  // The configuration is shared by the whole process, so the flag is put back for the tests that
  // follow.
  GetOGLConfig().highlightinvalidparts = false;
}

TEST_F(DefaultModuleTools, NameLabelsSitTwentyPixelsBelowTheirPartsCentre) {
  const TScopedSetting names("default", "showpartnames", "1");
  TOGLstate* state = Module->GetOGLState();
  ASSERT_NE(state, nullptr);
  state->SetViewport(0, 0, 400, 300);
  Module->CollectOverlayModels();
  TOGLlabelModel* label = Tree().GetMesh(0)->NameLabel.get();
  ASSERT_NE(label, nullptr);
  Module->UpdatePartModels();
  const TOGLmatrix shifted = label->ModelMatrix;
  // Places the same label again without the shift that UpdatePartModels adds, so that the
  // difference between the two matrices is the shift alone.
  label->UpdatePlacement(*state);
  const TOGLmatrix placed = label->ModelMatrix;
  const TSceneScreenMapping mapping(*state);
  const TVector3d top = mapping.PixelToScene(0, 0);
  const TVector3d below = mapping.PixelToScene(0, 20);
  // The distance in the scene that matches 20 pixels down the screen. The check after it makes
  // sure that the mapping gives a real distance, as a shift of zero would make the comparison
  // meaningless.
  const double step[3] = {below.x - top.x, below.y - top.y, below.z - top.z};
  EXPECT_GT(std::abs(step[0]) + std::abs(step[1]) + std::abs(step[2]), 0);
  // Elements 12 to 14 are the translation and element 15 is the homogeneous scale by which it is
  // divided, so the step is multiplied by it: with a scale of 2, a step of 0.5 has to add 1. The
  // other twelve elements must not change.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(shifted[12 + i], placed[12 + i] + step[i] * placed[15], 1e-6) << i;
  for (int i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(shifted[i], placed[i]) << i;
  // Projection mode 1 is refused with an error when the part models are updated, so the state is
  // put back to 0 at the end.
  state->SetProjectionMode(1);
  EXPECT_EQ(RaisedMessage([&] { Module->UpdatePartModels(); }), "Illegal projection mode");
  state->SetProjectionMode(0);
}

TEST_F(DefaultModuleTools, AHiddenSelectedPartShowsNeitherItsFrameNorItsCentreNorItsSizes) {
  const TScopedSetting names("default", "showpartnames", "1");
  TOGLstate* state = Module->GetOGLState();
  ASSERT_NE(state, nullptr);
  state->SetViewport(0, 0, 400, 300);
  TQGM_MeshTreeMesh* part = Tree().GetMesh(0);
  part->Selected = true;
  TOGLOutboxModel* outbox = part->GetOutboxModel();
  TOGLMarkerModel* marker = part->GetMarkerModel();
  ASSERT_NE(outbox, nullptr);
  ASSERT_NE(marker, nullptr);
  Module->CollectOverlayModels();
  // The part stays selected in both passes, so the first shows that hiding is what turns the
  // models off and the second that they return without a new selection.
  for (const bool visible : {false, true}) {
    part->Visible = visible;
    Module->UpdatePartModels();
    EXPECT_EQ(outbox->Visible, visible);
    EXPECT_EQ(marker->Visible, visible);
    for (int32_t axis = 0; axis < 3; ++axis) {
      // A dimension label may be missing for an axis; it is then skipped and does not fail the
      // test.
      if (TOGLlabelModel* size = part->GetDimensionLabel(axis)) {
        EXPECT_EQ(size->Visible, visible) << axis;
      }
    }
  }
}

TEST_F(DefaultModuleTools, UndoOfMirrorSelectsTheSourcesAgainAndRedoTheirImages) {
  for (const bool replace : {true, false}) {
    Tree().SetAllSelected(false);
    TQGM_MeshTreeMesh* source = Tree().GetMesh(0);
    source->SetSelected(true);
    const std::string sourceUUID = source->GetUUIDText();
    TOutboxRecord box;
    Module->MirrorParts(0, replace, 0, true, box);
    // Parts are compared by UUID and not by pointer, so the check does not rely on the same
    // objects coming back after undo and redo.
    const auto selected = [&] {
      std::vector<std::string> uuids;
      for (int32_t i = 0; i < Tree().GetMeshCount(); ++i)
        if (Tree().GetMesh(i)->Selected) uuids.push_back(Tree().GetMesh(i)->GetUUIDText());
      return uuids;
    };
    const std::vector<std::string> images = selected();
    // One selected part with a new UUID means that the selection has moved from the source to its
    // image, also in the mode where the source stays in the scene.
    ASSERT_EQ(images.size(), 1u) << replace;
    ASSERT_NE(images[0], sourceUUID) << replace;
    Module->UndoStep();
    EXPECT_EQ(selected(), std::vector<std::string>{sourceUUID}) << replace;
    Module->RedoStep();
    EXPECT_EQ(selected(), images) << replace;
    // Undone once more so that the second pass, which keeps the source, starts from the original
    // parts.
    Module->UndoStep();
  }
}

}  // namespace
