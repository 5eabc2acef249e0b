/*
 * Checks how a repair merges its parts into one working mesh and what it then reports: counts,
 * boxes, selected area, clip planes and saved XML. Tests edit the working mesh directly and expect
 * the counters to follow. Border edges are different: they are counted by the view refresh, which
 * needs a render engine, so the refresh is tested both without one and with a small substitute
 * whose GL functions are lambdas. Tests that construct a repair themselves call DeclareSettings
 * first.
 */
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLrenderEngine.h"
#include "render/OpenGL.h"
#include "tests/common/TestMeshes.h"
#include "tests/repair/ui/RepairTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace repairtest;
using testmeshes::BuildMesh;
using testmeshes::BuildTetrahedron;

// Keeps the order of the children, so comparing the whole list also catches an extra, missing or
// moved node.
std::vector<std::string> ChildNames(const TXMLNode& node) {
  std::vector<std::string> names;
  for (int i = 0; i < node.GetChildCount(); ++i) names.push_back(node.GetChild(i)->Name);
  return names;
}

// Counts the view's model-tree events while it lives.
class TModelTreeEvents {
public:
  // The registered lambda captures this object, so it has to stay at one address until the
  // destructor unregisters the event.
  TModelTreeEvents() {
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("meshrepair_updatemodeltree", [this] { ++Fired; }),
        "test");
  }
  ~TModelTreeEvents() { ModuleEventHandler().UnregisterEvent("meshrepair_updatemodeltree"); }
  int Fired = 0;
};

TEST(ModuleOption_MeshRepair, MergesThePartsUnderTheirMatricesAndDropsInvalidFaces) {
  DeclareSettings();
  std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
  meshes.push_back(BuildTetrahedron());
  meshes.push_back(BuildTetrahedron());
  // The second part is shifted by 100 along x, so a merge that ignored the matrices would put both
  // tetrahedra in the same place and show in the box below.
  auto parts = MakeParts(std::move(meshes), {TMMatrix(), TMMatrix::CreateTranslationXYZ(100, 0, 0)});
  // A face that repeats its edge slips into the first part after the manager checked it.
  TQGM_BasicMesh& first = parts->GetEntry(0)->MeshEntry->GetMesh();
  TMeshNodeRecord* a = first.AddNode();
  TMeshNodeRecord* b = first.AddNode();
  b->X = 1;
  TMeshEdgeRecord* edge = first.AddEdge(a, b);
  first.AddFace(edge, edge, edge);

  TModuleOption_MeshRepair repair(parts.get(), nullptr);
  EXPECT_EQ(repair.GetClass().GetOptionType(), 11);
  // Two tetrahedra give 4 + 4 faces and 6 + 6 edges. The added face would make 9 and its edge 13,
  // so both are left out of the working mesh.
  EXPECT_EQ(repair.GetLiveFaceCount(), 8);
  EXPECT_EQ(repair.GetShellCount(), 2);
  EXPECT_EQ(repair.GetHoleCount(), 0);
  EXPECT_EQ(repair.GetLiveEdgeCount(), 12);
  const TOutboxRecord box = repair.GetMeshBox();
  EXPECT_FLOAT_EQ(box.Minimum.x, 0);
  // The tetrahedron reaches 10 along x, and the shifted one therefore 100 + 10 = 110.
  EXPECT_FLOAT_EQ(box.Maximum.x, 110);
  EXPECT_FLOAT_EQ(box.Maximum.z, 10);
  // The selection covers every face slot and starts empty.
  EXPECT_GE(repair.GetSelection().Capacity(), 8u);
  EXPECT_EQ(repair.GetSelectedFaceCount(), 0);
}

TEST(ModuleOption_MeshRepair, XmlHoldsThePartsOnlyAndLoadsAsAFreshRepair) {
  // The class is registered first because loading has to create the option from XML alone.
  RegisterMeshRepairOptionClass();
  DeclareSettings();
  std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
  meshes.push_back(BuildTetrahedron());
  auto parts = MakeParts(std::move(meshes));
  TModuleOptionHandler handler(nullptr);
  auto* repair = static_cast<TModuleOption_MeshRepair*>(
      handler.GetOrAddOption(TModuleOption_MeshRepair::Class(), parts.get()));
  // Work in progress: one face deleted.
  repair->GetWorkingMesh().DeleteFaceAndUnusedEdges(repair->GetWorkingMesh().GetFace(0));
  ASSERT_EQ(repair->GetLiveFaceCount(), 3);

  TXMLNode option;
  repair->SaveToXML(option, nullptr);
  // There is no node for the working mesh, so the deleted face is not saved.
  EXPECT_EQ(ChildNames(option), (std::vector<std::string>{"uuid", "meshcontainer"}));

  TXMLNode project;
  handler.SaveToXML(project, nullptr);
  TModuleOptionHandler loaded(nullptr);
  loaded.LoadFromXML(project, nullptr, nullptr);
  ASSERT_EQ(loaded.GetOptionCount(), 1);
  auto* reloaded = dynamic_cast<TModuleOption_MeshRepair*>(loaded.GetOption(0));
  ASSERT_NE(reloaded, nullptr);
  // The identity survives the round trip but the edit does not: the mesh is rebuilt from the
  // stored part, with 4 faces again instead of 3, and so without a hole.
  EXPECT_TRUE(reloaded->UUID.IsEqual(repair->UUID));
  EXPECT_EQ(reloaded->GetLiveFaceCount(), 4);
  EXPECT_EQ(reloaded->GetHoleCount(), 0);
}

TEST(ModuleOption_MeshRepair, WithoutAnEngineTheRefreshDoesNothing) {
  TModelTreeEvents events;
  // A lone triangle has three border edges, so a count of 0 below shows that the view was not
  // built.
  auto repair = MakeRepair(BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  repair->RefreshRepairView();
  repair->ApplyDisplayOptions(nullptr);
  EXPECT_EQ(events.Fired, 0);
  // The border-edge count comes from the view's build, which did not run.
  EXPECT_EQ(repair->GetBorderEdgeCount(), 0);
}

// A fixed-function engine that draws nothing, registered and acquired while the scope lives;
// GL models get client-memory buffers (a GL 1.1 driver without buffer objects).
class TBoundEngine {
public:
  class TClass : public TOGLrenderEngineClass {
  public:
    std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override {
      return std::make_unique<TEngine>(screen, *this);
    }
    TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeFixedFunction; }
    uint8_t GetEngineId() const override { return 1; }
    bool IsSupported() const override { return true; }
  };
  class TEngine : public TOGLrenderEngine {
  public:
    // Keeps a reference to its class object, which must therefore outlive the engine.
    TEngine(TOGLscreen* screen, const TClass& c) : TOGLrenderEngine(screen), Class(c) {}
    const TOGLrenderEngineClass& GetClass() const override { return Class; }
    const TClass& Class;
  };

  // The GL functions are set before the engine is acquired, so any query made while it starts up
  // gets version 1.1 and 0 for integers. Clearing the registry first removes classes that an
  // earlier test may have left.
  TBoundEngine() {
    ogl::glGetString = [](GLenum) { return reinterpret_cast<const GLubyte*>("1.1"); };
    ogl::glGetIntegerv = [](GLenum, GLint* value) { *value = 0; };
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(nullptr);
    TOGLrenderEngineRegistry::RegisterEngineClass(Class);
    TOGLrenderEngineRegistry::AcquireEngine(Class);
  }
  // Takes down in reverse: engines end while the GL functions can still be called and while Class,
  // a member destroyed after this body, still exists. The pointers are cleared last.
  ~TBoundEngine() {
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
    ogl::glGetString = nullptr;
    ogl::glGetIntegerv = nullptr;
  }
  TOGLrenderEngine* Get() const { return TOGLrenderEngineRegistry::GetEngine(Class); }

  TClass Class;
};

TEST(ModuleOption_MeshRepair, WithAnEngineTheRefreshRecountsAndResets) {
  TModelTreeEvents events;
  TBoundEngine engine;
  // Declared after the engine, so the repair is destroyed first, while the engine and the GL
  // functions are still there.
  auto repair = MakeRepair(BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  ASSERT_NE(engine.Get(), nullptr);
  // Values that differ from the expected ones, so the checks below show a real reset and not just
  // the initial state.
  repair->FirstBorderEdge = 2;
  repair->SecondBorderEdge = 1;
  repair->FirstEdgeChosen = true;
  repair->ShowDuplicateFaces = true;
  repair->ApplyDisplayOptions(engine.Get());
  EXPECT_EQ(events.Fired, 1);
  EXPECT_EQ(repair->GetBorderEdgeCount(), 3);
  EXPECT_EQ(repair->FirstBorderEdge, -1);
  EXPECT_EQ(repair->SecondBorderEdge, -1);
  EXPECT_FALSE(repair->FirstEdgeChosen);
  EXPECT_FALSE(repair->ShowDuplicateFaces);

  // New face slots get selection bits.
  TQGM_Mesh_Advanced& mesh = repair->GetWorkingMesh();
  // Each of the 40 faces joins nodes 1 and 2 to a new node. With the first triangle that makes 41
  // face slots, more than the selection needed before. The expected border count of 3 + 120 = 123
  // includes a separate edge between nodes 1 and 2 for every added face.
  for (int i = 0; i < 40; ++i) {
    TMeshNodeRecord* node = mesh.AddNode();
    node->X = 5.0f + static_cast<float>(i);
    mesh.AddFace(mesh.AddEdge(mesh.GetNode(1), mesh.GetNode(2)), mesh.AddEdge(mesh.GetNode(2), node),
                 mesh.AddEdge(node, mesh.GetNode(1)));
  }
  repair->RefreshRepairView();
  EXPECT_EQ(events.Fired, 2);
  EXPECT_GE(repair->GetSelection().Capacity(), 41u);
  EXPECT_EQ(repair->GetBorderEdgeCount(), 3 + 40 * 3);

  // Without parts there are no faces: the event still fires, the count stays.
  TModuleOptionMeshContainer none;
  TModuleOption_MeshRepair empty(&none, nullptr);
  empty.ApplyDisplayOptions(engine.Get());
  EXPECT_EQ(events.Fired, 3);
  EXPECT_EQ(empty.GetBorderEdgeCount(), 0);
  EXPECT_EQ(empty.GetPartModel(), nullptr);
  EXPECT_EQ(empty.GetSceneSlot(0), nullptr);
  // Starts as all zeros, so the identity matrix below must have been written by the call, even for
  // a repair without parts.
  std::array<double, 16> matrix{};
  empty.GetModelMatrix(matrix);
  EXPECT_EQ(matrix, (std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(ModuleOption_MeshRepair, CountersOfTheWorkingMesh) {
  auto repair = MakeRepair(BuildTetrahedron());
  EXPECT_EQ(repair->GetFlippedFaceCount(), 0);
  repair->GetWorkingMesh().FlipFace(repair->GetWorkingMesh().GetFace(2));
  EXPECT_EQ(repair->GetFlippedFaceCount(), 1);
  EXPECT_EQ(repair->GetLiveEdgeCount(), 6);
  repair->GetWorkingMesh().DeleteFaceAndUnusedEdges(repair->GetWorkingMesh().GetFace(0));
  EXPECT_EQ(repair->GetLiveFaceCount(), 3);
  // Still 6: each edge of the deleted face also belongs to a neighbouring face, so none of them
  // becomes unused.
  EXPECT_EQ(repair->GetLiveEdgeCount(), 6);
}

TEST(ModuleOption_MeshRepair, SelectionBoxIsTheMeshBoxWithNothingSelected) {
  auto repair = MakeRepair(BuildTetrahedron());
  TOutboxRecord box = repair->GetSelectionBox();
  EXPECT_FLOAT_EQ(box.Maximum.x, 10);
  EXPECT_FLOAT_EQ(box.Maximum.y, 10);
  EXPECT_FLOAT_EQ(box.Maximum.z, 10);
  // Face 0 is (0,0,0), (0,10,0), (10,0,0).
  Select(*repair, {0});
  box = repair->GetSelectionBox();
  EXPECT_FLOAT_EQ(box.Maximum.x, 10);
  EXPECT_FLOAT_EQ(box.Maximum.y, 10);
  // Face 0 lies in the plane z = 0, so the top of the box drops from 10 to 0 and shows that the
  // selection was used and not the whole mesh.
  EXPECT_FLOAT_EQ(box.Maximum.z, 0);
  EXPECT_FLOAT_EQ(box.Minimum.z, 0);
}

TEST(ModuleOption_MeshRepair, SelectedAreaSumsInDouble) {
  // Areas of 1e8 and 1 (and an unselected 0.5): their single-precision sum would stay at 1e8.
  auto repair = MakeRepair(BuildMesh({{0, 0, 0}, {20000, 0, 0}, {0, 10000, 0}, {-1, 0, 0},
                                      {-1, 2, 0}, {100, 0, 0}, {101, 0, 0}, {100, 1, 0}},
                                     {{0, 1, 2}, {3, 0, 4}, {5, 6, 7}}));
  Select(*repair, {0, 1});
  // The areas are 20000 * 10000 / 2 = 1e8 and 1 * 2 / 2 = 1. Floats near 1e8 are 8 apart, so
  // adding 1 would be lost there. A double holds the sum exactly, which is why an exact comparison
  // works.
  EXPECT_EQ(repair->GetSelectedArea(), 100000001.0);
  EXPECT_EQ(repair->GetSelectedFaceCount(), 2);
}

TEST(ModuleOption_MeshRepair, ClipPlanesStartOffOnTheMeshBox) {
  // The smallest corner of this mesh's box is (1, 2, 3), with a different number on each axis so
  // that swapped axes would show.
  auto repair = MakeRepair(BuildMesh({{1, 2, 3}, {5, 2, 3}, {1, 6, 3}, {1, 2, 9}},
                                     {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}));
  const TOGLclipPlanes& planes = repair->GetClipPlanes();
  for (const TOGLclipPlane& plane : planes) {
    EXPECT_EQ(plane.HalfSpaceMode, 0);
    EXPECT_EQ(plane.CapFlag, 0);
  }
  EXPECT_EQ(planes[0].Equation, (std::array<double, 4>{0, 0, 0, 0}));
  // A plane is {a, b, c, d} with ax + by + cz + d = 0 on it. For x = 1 this gives -1 * 1 + 1 = 0,
  // so planes 1 to 3 lie on the minimum sides of the box at x = 1, y = 2 and z = 3, while planes 0
  // and 4 stay all zero.
  EXPECT_EQ(planes[1].Equation, (std::array<double, 4>{-1, 0, 0, 1}));
  EXPECT_EQ(planes[2].Equation, (std::array<double, 4>{0, -1, 0, 2}));
  EXPECT_EQ(planes[3].Equation, (std::array<double, 4>{0, 0, -1, 3}));
  EXPECT_EQ(planes[4].Equation, (std::array<double, 4>{0, 0, 0, 0}));
  // "slices_x" is red.
  EXPECT_EQ(planes[1].CapColor, (TOGLcolor3f{1, 0, 0}));
}

}  // namespace
