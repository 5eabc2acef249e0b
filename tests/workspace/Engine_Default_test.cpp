/*
 * Checks the default engine without a workspace module: a small sink stands in for the import
 * interface and hands the engine the tree handler's active tree. Parts pass from AddPart into a
 * staging tree and reach the active tree when EndImport runs; a lone AddPart opens and closes such
 * an import itself. Other tests cover the platform box by mode, the import factors kept while an
 * import is open, and the XML round trip of support entries. The trees, meshes and events are
 * process-wide, so the fixture frees the trees and clears the events after each test.
 */
#include "workspace/Engine_Default.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/XmlNode.h"
#include "meshformats/FileImportList.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

namespace {

// The import interface as the engine sees it, over the handler's active tree.
class TImportSink : public IDefaultModuleImportInterface {
public:
  void FocusCurrentPart(int32_t id) override { Current = id; }
  void PushPartAddUndo(TQGM_MeshTreeMesh*) override { ++AddStates; }
  void RefreshAfterPartChange() override {}
  void RefreshSnapInAndFrames(bool) override {}
  void ZoomToMarkedParts() override {}
  TQGM_MeshTree* GetActiveMeshTree() override { return Tree; }
  void ImportFinished(int32_t) override {}
  // Null plays a workspace without an active tree, which keeps EndImport from handing over the
  // staged parts.
  TQGM_MeshTree* Tree = nullptr;
  int32_t Current = 0;
  int32_t AddStates = 0;
};

class DefaultEngine : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterModuleDefaults_Default(ConfigHandler());
    Sink.Tree = MeshTreeHandler().GetActiveTree();
    // Three different sizes, so a mix-up of axes shows in the expected boxes.
    Sink.Tree->PlatformSizeX = 450;
    Sink.Tree->PlatformSizeY = 420;
    Sink.Tree->PlatformSizeZ = 400;
  }
  void TearDown() override {
    FreeMeshTreeHandler();
    // A test may register an event that captures the fixture, so none may stay behind.
    ModuleEventHandler().Clear();
  }
  // A cube standing on z = 0 with its lower x edge at x: Box(10, -20) spans x from -20 to -10.
  TQGM_MeshManagerEntry* Box(float size, float x) {
    return &MeshManager().AddMesh(meshmanagertest::Box({x, 0, 0}, {x + size, size, size}), nullptr, true);
  }
  TKorvaneEngine_Default Engine;
  TImportSink Sink;
};

// The workbenches that work on parts ask this before they offer their entries.
TEST_F(DefaultEngine, AcceptsPartsWhereTheEngineBaseDoesNot) {
  // Overrides nothing but the engine type, so CanAcceptParts gives the base class's answer.
  class TBareEngine : public TKorvaneEngine {
  public:
    int32_t GetEngineType() override { return 99; }
  } bare;
  EXPECT_FALSE(bare.CanAcceptParts());
  EXPECT_TRUE(Engine.CanAcceptParts());
}

TEST_F(DefaultEngine, ImportFactorsAreRecordedOnlyForCopiesOrChangedScaleAndDetail) {
  struct Case {
    int32_t Count;
    float Scaling, Lod;
    bool Recorded;
  };
  // The factors have a tolerance: a deviation of 0.00005 from 1 counts as unchanged, one of 0.0002
  // does not. Two copies are recorded even with both factors at 1, while a count of 0 is not.
  const Case cases[] = {{1, 1.0f, 1.0f, false},    {2, 1.0f, 1.0f, true},
                        {1, 1.00005f, 1.0f, false}, {1, 1.0f, 0.99995f, false},
                        {1, 1.0002f, 1.0f, true},   {1, 1.0f, 0.5f, true},
                        {0, 1.0f, 1.0f, false}};
  Engine.BeginImport();
  int32_t key = 1;
  for (const Case& c : cases) {
    Engine.AddFileAddingProperty(key, c.Count, c.Scaling, c.Lod);
    EXPECT_EQ(Engine.FindFileAddingProperty(key) != nullptr, c.Recorded) << key;
    ++key;
  }
  // The first record of a key stays.
  Engine.AddFileAddingProperty(2, 5, 2.0f, 1.0f);
  // Key 2 came from the second case with count 2; the later call with count 5 does not replace it.
  EXPECT_EQ(Engine.FindFileAddingProperty(2)->Count, 2);
  Engine.EndImport(&Sink, true);
  EXPECT_EQ(Engine.FindFileAddingProperty(2), nullptr);
  // Five copies would be recorded during an import, but this one has ended. Key 3 was not recorded
  // in the loop either, so a record found here could only come from this call.
  Engine.AddFileAddingProperty(3, 5, 1.0f, 1.0f);
  EXPECT_EQ(Engine.FindFileAddingProperty(3), nullptr);
}

TEST_F(DefaultEngine, PlatformBoxesByMode) {
  TQGM_MeshTree& tree = *Sink.Tree;
  TQGM_MeshTreeMesh* inside = tree.GetRootGroup()->AddMesh(Box(10, 100), "in", nullptr, nullptr, true, 0);
  TQGM_MeshTreeMesh* outside = tree.GetRootGroup()->AddMesh(Box(10, -20), "out", nullptr, nullptr, true, 0);
  // Hidden, so its span from -20 to -10 must not show in the box of any mode below.
  outside->Visible = false;
  inside->Selected = true;
  struct Case {
    int32_t Mode;
    TOutboxRecord Box;
  };
  // Modes 0 and 1 fit the parts, 2 and 3 give the platform, and 4 gives an empty box. The one
  // visible part is also the selected one, so modes 0 and 1 agree here.
  const Case visibleOnly[] = {
      {0, {{100, 0, 0, 0}, {110, 10, 10, 0}}},
      {1, {{100, 0, 0, 0}, {110, 10, 10, 0}}},
      {2, {{0, 0, 0, 0}, {450, 420, 400, 0}}},
      {3, {{0, 0, 0, 0}, {450, 420, 400, 0}}},
      {4, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const Case& c : visibleOnly) {
    TOutboxRecord box;
    Engine.GetPlatformOutbox(&tree, c.Mode, box);
    EXPECT_FLOAT_EQ(box.Minimum.x, c.Box.Minimum.x) << c.Mode;
    EXPECT_FLOAT_EQ(box.Maximum.x, c.Box.Maximum.x) << c.Mode;
    EXPECT_FLOAT_EQ(box.Maximum.y, c.Box.Maximum.y) << c.Mode;
    EXPECT_FLOAT_EQ(box.Maximum.z, c.Box.Maximum.z) << c.Mode;
  }
  // A visible part sticking out at x = -20 widens the box to it; a tall one raises the top.
  outside->Visible = true;
  TOutboxRecord box;
  Engine.GetPlatformOutbox(&tree, 3, box);
  EXPECT_FLOAT_EQ(box.Minimum.x, -20);
  EXPECT_FLOAT_EQ(box.Maximum.x, 450);
  // A cube of 500 from the origin exceeds the platform's 450 in x and 400 in z, so both maxima
  // rise to 500.
  tree.GetRootGroup()->AddMesh(Box(500, 0), "tall", nullptr, nullptr, true, 0);
  Engine.GetPlatformOutbox(&tree, 3, box);
  EXPECT_FLOAT_EQ(box.Maximum.z, 500);
  EXPECT_FLOAT_EQ(box.Maximum.x, 500);
  // Without a tree the box is reset, not left alone: it still held 500 from the call before.
  Engine.GetPlatformOutbox(nullptr, 3, box);
  EXPECT_FLOAT_EQ(box.Maximum.x, 0);
}

TEST_F(DefaultEngine, ASingleAddPartIsAnImportOfItsOwnThatEndsSelectedAlone) {
  // Selected beforehand, so the test can see the import take the selection away from it.
  TQGM_MeshTreeMesh* old = Sink.Tree->GetRootGroup()->AddMesh(Box(10, 0), "old", nullptr, nullptr, true, 0);
  old->Selected = true;
  // The engine names the current part through the workspace's event.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleIntValueEvent>("default_setcurrentbauteil",
                                             [this](int32_t id) { Sink.Current = id; }),
      "default");
  // No BeginImport comes first: the call must open an import, stage the part, hand it over and
  // close again.
  Engine.AddPart(&Sink, Box(10, 50), "new", nullptr, nullptr);
  ASSERT_EQ(Sink.Tree->GetMeshCount(), 2);
  EXPECT_FALSE(old->Selected);
  EXPECT_TRUE(Sink.Tree->GetMesh(1)->Selected);
  EXPECT_EQ(Sink.Tree->GetMesh(1)->Name, "new");
  EXPECT_EQ(Sink.Current, Sink.Tree->GetMesh(1)->GetID());
  EXPECT_EQ(Sink.AddStates, 1);
  EXPECT_FALSE(Engine.IsImporting());
  // The staging tree has left the tree handler once the import is over, so its UUID finds nothing.
  EXPECT_EQ(MeshTreeHandler().FindTreeByUUID(Engine.GetStagingUUID()), nullptr);
}

TEST_F(DefaultEngine, WithoutAnActiveTreeTheImportStaysOpenAndTheNextStartsEmpty) {
  TQGM_MeshTree* tree = Sink.Tree;
  Sink.Tree = nullptr;
  Engine.BeginImport();
  // The import is already open, so this part only goes to the staging tree and waits there for
  // EndImport.
  Engine.AddPart(&Sink, Box(10, 0), "kept back", nullptr, nullptr);
  Engine.EndImport(&Sink, true);
  EXPECT_TRUE(Engine.IsImporting());
  EXPECT_EQ(Engine.GetStagingTree()->GetMeshCount(), 1);
  Sink.Tree = tree;
  // Starting again drops the part staged by the import that never finished. That is why the active
  // tree is still empty at the end, although this EndImport does have a tree to deliver to.
  Engine.BeginImport();
  EXPECT_EQ(Engine.GetStagingTree()->GetMeshCount(), 0);
  Engine.EndImport(&Sink, true);
  EXPECT_EQ(tree->GetMeshCount(), 0);
}

TEST_F(DefaultEngine, AFloatingPartWidensTheBoxDownToThePlatformAndAnEntryPlacesItsPart) {
  TQGM_MeshTree& tree = *Sink.Tree;
  TQGM_MeshTreeMesh* floating = tree.GetRootGroup()->AddMesh(
      &MeshManager().AddMesh(meshmanagertest::Box({5, 5, 5}, {15, 15, 15}), nullptr, true),
      "floating", nullptr, nullptr, true, 0);
  TOutboxRecord box;
  // Mode 0 fits the part itself, from 5 to 15 on each axis. Mode 3 joins that with the platform,
  // whose corner at the origin pulls every minimum down to 0.
  Engine.GetPlatformOutbox(&tree, 0, box);
  EXPECT_FLOAT_EQ(box.Minimum.z, 5);
  Engine.GetPlatformOutbox(&tree, 3, box);
  EXPECT_FLOAT_EQ(box.Minimum.x, 0);
  EXPECT_FLOAT_EQ(box.Minimum.y, 0);
  EXPECT_FLOAT_EQ(box.Minimum.z, 0);
  floating->Visible = false;

  TFileImportEntry entry("placed.stl");
  // The entry's matrix places the part: a cube from x = 0 to 10 moved by 30 starts at x = 30.
  entry.Matrix = TMMatrix::CreateTranslationXYZ(30, 0, 0);
  Engine.AddPart(&Sink, Box(10, 0), "placed", nullptr, &entry);
  ASSERT_EQ(tree.GetMeshCount(), 2);
  EXPECT_FLOAT_EQ(tree.GetMesh(1)->Outbox.Minimum.x, 30);
}

TEST(EnginePartTree, SupportEntriesAreListedByPartAndKeepTheirXML) {
  TEnginePartTree tree;
  EXPECT_EQ(tree.GetCount(), 0);
  auto entry = tree.CreateEntry(7, "part-a", "owner");
  EXPECT_EQ(tree.GetCount(), 0);  // creating does not list
  // Set before Insert, which takes over ownership and leaves the local pointer empty.
  entry->SupportType = 3;
  tree.Insert(std::move(entry));
  tree.Insert(tree.CreateEntry(8, "part-b", "owner"));
  ASSERT_NE(tree.FindEntry("part-a"), nullptr);
  // The lookup by part UUID is case-sensitive.
  EXPECT_EQ(tree.FindEntry("PART-A"), nullptr);
  TXMLNode saved;
  tree.SaveToXML(saved);
  ASSERT_EQ(saved.GetChildCount(), 2);
  // Neither entry was given a support mesh, so no element is written for one.
  EXPECT_EQ(saved.GetChild(0)->FindChild("supportmesh", false), nullptr);
  // Reading back: an element without "partuuid" is logged and skipped, the rest is read.
  if (GetCrashLogger() == nullptr) SetCrashLogger(std::make_unique<TCrashLogger>());
  GetCrashLogger()->ClearWarnings();
  TXMLNode loaded;
  // Lacks the part UUID and comes first, so the test also shows that reading goes on after a bad
  // element.
  loaded.AddChild("entry")->WriteInteger("supporttype", 9);
  TXMLNode* good = loaded.AddChild("entry");
  good->WriteString("partuuid", "part-b", true);
  good->WriteInteger("supporttype", 5);
  tree.LoadFromXML(loaded);
  EXPECT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_EQ(tree.FindEntry("part-b")->SupportType, 5);
  // Loading does not clear the list first: part-a is absent from the XML read and keeps its type
  // 3, while part-b now has 5.
  EXPECT_EQ(tree.FindEntry("part-a")->SupportType, 3);
}

}  // namespace
