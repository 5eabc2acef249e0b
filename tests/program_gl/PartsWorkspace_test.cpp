// The first complete road through the program: a part named on the command line is imported,
// drawn on the platform, listed in the model tree, undone and redone.
#include "program/form_Viewer.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/ScopeGuard.h"
#include "meshformats/EarlySTLRead.h"
#include "mesh/QGM_Mesh.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramFactories.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramMenus.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/Frame_Module_Extras.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int32_t PartRows(TKorvaneTreeHandler* tree) {
  int32_t rows = 0;
  for (int32_t i = 0; i < tree->GetEntryCount(); ++i)
    if (dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(tree->GetEntry(i)) != nullptr) ++rows;
  return rows;
}

TEST(PartsWorkspace, ABoxFromTheCommandLineIsDrawnListedUndoneAndRedone) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory defaultFactory;
  const std::string box = session.GetScratch().File("box.stl");
  // A 40 mm box at the platform's middle.
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  {
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 1; }, 30000));
    // The camera flies to the part; then the middle of the view shows it, not the background.
    ASSERT_TRUE(ProgramRests(form));
    QWidget* view = form.GetRenderView();
    ASSERT_NE(view, nullptr);
    const int32_t background = ConfigHandler().GetColorManager().GetColor("background");
    // Black is the screen before the window's paint reached it.
    QColor shown;
    EXPECT_TRUE(WaitFor(
        [&] {
          shown = CentrePixel(view);
          return !ShowsColor(shown, background) && !ShowsColor(shown, 0);
        },
        30000))
        << shown.name().toStdString();
    TKorvaneTreeHandler* rows = form.GetModuleHandler()->GetModelTreeHandler();
    EXPECT_EQ(PartRows(rows), 1);

    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(workspace->UndoStep());
    EXPECT_EQ(tree->GetMeshCount(), 0);
    EXPECT_EQ(PartRows(rows), 0);
    ASSERT_TRUE(workspace->RedoStep());
    EXPECT_EQ(tree->GetMeshCount(), 1);
    EXPECT_EQ(PartRows(rows), 1);
    EXPECT_FALSE(workspace->RedoStep());

    ModuleEventHandler().CallSimple("quitkorvane");
  }
}

// The solidity and shell count of a part read from the command line are worked out after the
// frame that first shows it; once the program rests they are known, and the information
// panel shows the volume of the part as it would have without the wait.
TEST(PartsWorkspace, TheChecksOfAPartFromTheCommandLineAreDoneOnceTheProgramRests) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory defaultFactory;
  const std::string box = session.GetScratch().File("box.stl");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  {
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 1; }, 30000));
    const int32_t paintsWithThePart = form.GetPaintCount();
    TQGM_MeshManagerEntry* entry = tree->GetMesh(0)->GetMeshEntry();
    ASSERT_TRUE(ProgramRests(form));
    EXPECT_GT(form.GetPaintCount(), paintsWithThePart);
    EXPECT_FALSE(MeshManager().HasDeferredChecks());
    EXPECT_FALSE(entry->AreChecksDeferred());
    EXPECT_EQ(entry->GetShownSolidity(), true);
    EXPECT_EQ(entry->GetShownShellCount(), 1);
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    ASSERT_NE(workspace->GetSideFrame(), nullptr);
    EXPECT_EQ(workspace->GetSideFrame()->Edit_Volume->text().toStdString(), "64.00");
    ModuleEventHandler().CallSimple("quitkorvane");
  }
  // Without the window nothing holds the checks of new parts.
  TQGM_MeshManagerEntry& later = MeshManager().AddMesh(meshmanagertest::UnitBox(), nullptr, false);
  later.AddRef();
  EXPECT_FALSE(later.AreChecksDeferred());
  EXPECT_EQ(later.GetShownShellCount(), 1);
  later.Release();
}

// On a machine too slow for its frames (under valgrind) every idle pass finds a frame waiting:
// the held checks of a new part still run, once a frame has been drawn since they were seen
// waiting, and do not wait for a pass without one.
TEST(PartsWorkspace, TheChecksOfANewPartRunWhileFramesKeepComing) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory defaultFactory;
  {
    TKorvaneForm form(ParseCommandLine({}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    ASSERT_TRUE(ProgramRests(form));
    // From here on no event is served: the test is the event loop, and a frame always waits.
    TQGM_MeshManagerEntry& entry =
        MeshManager().AddMesh(meshmanagertest::UnitBox(), nullptr, false);
    entry.AddRef();
    ASSERT_TRUE(entry.AreChecksDeferred());
    for (int frame = 0; frame < 3 && entry.AreChecksDeferred(); ++frame) {
      ModuleEventHandler().CallSimple("dorender");
      form.RunDeferredMeshChecks();
      form.DoRender();
    }
    EXPECT_FALSE(entry.AreChecksDeferred());
    EXPECT_FALSE(MeshManager().HasDeferredChecks());
    EXPECT_EQ(entry.GetShownShellCount(), 1);
    entry.Release();
    ModuleEventHandler().CallSimple("quitkorvane");
  }
}

// The texts of the message dialogs shown while a file named on the command line is imported,
// with or without the reading that starts with the program.
std::vector<std::string> ImportDialogs(const std::string& file, bool earlyRead) {
  std::vector<std::string> texts;
  SetMessageDialogHandler([&texts](const std::string& text, uint8_t, uint16_t) {
    texts.push_back(text);
    return mrOk;
  });
  if (earlyRead) StartEarlySTLReads({file});
  {
    TKorvaneForm form(ParseCommandLine({file}));
    form.show();
    WaitFor([] { return ModuleEventHandler().GetQueueCount() == 0; }, 30000);
    Settle(300);
    ModuleEventHandler().CallSimple("quitkorvane");
  }
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
  return texts;
}

}  // namespace

TEST(PartsWorkspace, ABinaryFileFromTheCommandLineIsReadWhileTheWindowIsBuilt) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory defaultFactory;
  const std::string box = session.GetScratch().File("box.stl");
  WriteBinaryStlBox(box, 40, 205, 190, 0);
  const TEarlySTLReadCounts before = GetEarlySTLReadCounts();
  StartEarlySTLReads({box});
  // The reading ends before the window asks for the file: the import takes its mesh.
  for (int i = 0; i < 3000 && GetEarlySTLReadCounts().Read == before.Read; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(GetEarlySTLReadCounts().Read, before.Read + 1);
  {
    TKorvaneForm form(ParseCommandLine({box}));
    form.show();
    TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 1; }, 30000));
    EXPECT_EQ(GetEarlySTLReadCounts().Taken, before.Taken + 1);
    EXPECT_EQ(GetEarlySTLReadCounts().Read, before.Read + 1);
    EXPECT_EQ(tree->GetMesh(0)->GetMesh()->GetFaceCount(), 12);
    // The part is one step of the undo list, as a part the import read itself.
    auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
        form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(workspace->UndoStep());
    EXPECT_EQ(tree->GetMeshCount(), 0);
    EXPECT_FALSE(workspace->UndoStep());
    ASSERT_TRUE(workspace->RedoStep());
    EXPECT_EQ(tree->GetMeshCount(), 1);
    ModuleEventHandler().CallSimple("quitkorvane");
  }
}

TEST(PartsWorkspace, FilesTheEarlyReadingLeavesShowTheImportsOwnMessages) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory defaultFactory;
  const std::string unreadable = session.GetScratch().File("unreadable.stl");
  std::ofstream(unreadable) << "no stl at all\n";
  // Twelve facets and a count of thirteen: the recovery salvages the box.
  const std::string damaged = session.GetScratch().File("damaged.stl");
  WriteBinaryStlBox(damaged, 40, 205, 190, 0);
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(80);
    const uint32_t count = 13;
    file.write(reinterpret_cast<const char*>(&count), 4);
  }
  for (const std::string& file : {unreadable, damaged}) {
    const TEarlySTLReadCounts before = GetEarlySTLReadCounts();
    const std::vector<std::string> own = ImportDialogs(file, false);
    const std::vector<std::string> early = ImportDialogs(file, true);
    ASSERT_FALSE(own.empty()) << file;
    EXPECT_NE(own[0].find(file), std::string::npos) << own[0];
    EXPECT_EQ(early, own) << file;
    EXPECT_EQ(GetEarlySTLReadCounts().Taken, before.Taken) << file;
  }
}

TEST(PartsWorkspace, AFileThatNothingReadsIsNamedAndNamesNoProject) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedDefaultFactory defaultFactory;
  const std::string notes = session.GetScratch().File("notes.xyz");
  std::ofstream(notes) << "shopping list\n";
  const std::string told =
      "Could not open the file " + notes + ": korvane does not read files of the type XYZ";
  std::vector<std::string> texts;
  SetMessageDialogHandler([&texts](const std::string& text, uint8_t type, uint16_t buttons) {
    EXPECT_EQ(type, mtError);
    EXPECT_EQ(buttons, mbOK);
    texts.push_back(text);
    return mrOk;
  });
  TScopeGuard answerOK(
      [] { SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; }); });
  {
    // Named on the command line.
    TKorvaneForm form(ParseCommandLine({notes}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return !texts.empty(); }, 30000));
    EXPECT_EQ(texts, std::vector<std::string>{told});
    TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetMeshCount(), 0);
    EXPECT_EQ(form.windowTitle().toStdString().find("morlproject"), std::string::npos)
        << form.windowTitle().toStdString();
    // Chosen through Add Parts.
    texts.clear();
    ChooseMenu(form, "project\\addpart", notes);
    EXPECT_EQ(texts, std::vector<std::string>{told});
    EXPECT_EQ(tree->GetMeshCount(), 0);
    EXPECT_EQ(form.windowTitle().toStdString().find("morlproject"), std::string::npos)
        << form.windowTitle().toStdString();
    ModuleEventHandler().CallSimple("quitkorvane");
  }
}

