/*
 * Exercises the mesh manager from adding a mesh to the release of its entry, and the results an
 * entry derives from its mesh: sharp edge lines, solidity, shell count, digest, colour surface and
 * display models. Most tests add small meshes with known counts to a manager of their own and
 * compare what the entry answers with what the mesh itself answers. An entry keeps its derived
 * results, so several tests change the mesh in place to tell a stored answer from a new one. Tests
 * that build OpenGL models use a fixture that replaces two GL entry points, so they need no
 * context.
 */
#include "scene/QGM_MeshManager.h"

#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"
#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLlineModel.h"
#include "render/OGLmemoryUnit.h"
#include "render/OGLmeshModel.h"
#include "render/OpenGL.h"
#include "render/QGM_GLSurfaces.h"
#include "tests/RaisedMessage.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using meshmanagertest::Box;
using meshmanagertest::Grid;
using meshmanagertest::Hinge;
using meshmanagertest::Triangle;
using meshmanagertest::UnitBox;

// Models get client-memory buffers: GL 1.1 without buffer objects, and no other entry point
// is called while they are built.
const GLubyte* Version11(GLenum) { return reinterpret_cast<const GLubyte*>("1.1"); }
// Answers every integer query with zero, whatever is asked for.
void NoElementLimits(GLenum, GLint* value) { *value = 0; }

class MeshManagerModels : public ::testing::Test {
protected:
  void SetUp() override {
    ogl::glGetString = &Version11;
    ogl::glGetIntegerv = &NoElementLimits;
  }
  void TearDown() override {
    ogl::glGetString = nullptr;
    ogl::glGetIntegerv = nullptr;
  }

  // Counts three vertices for a face over all drawables, so a box of 12 faces must hold 36
  // vertices. This works only for models that do not share vertices between faces.
  static int32_t FaceCountOf(const TOGLmodel& model) {
    int32_t vertices = 0;
    for (int32_t i = 0; i < model.GetDrawableCount(); ++i)
      vertices += model.GetDrawable(i)->GetVertexCount();
    return vertices / 3;
  }
};

// An edge gives a line if it is a border or if its faces meet at a sharp enough angle. The box has
// 18 edges, of which the 6 diagonals lie between coplanar faces, leaving 12. A hinge has 4 border
// edges, and its shared edge makes a fifth line at 61 degrees but not at 59.
TEST(MeshManager, SharpEdgesAreThoseOfSixtyDegreesAndBorders) {
  struct Case {
    const char* Name;
    std::unique_ptr<TQGM_BasicMesh> Mesh;
    int32_t Lines;
  };
  Case cases[] = {
      {"closed box: the outline, no diagonal", UnitBox(), 12},
      {"single open triangle", Triangle(), 3},
      {"hinge of 59 degrees", Hinge(59), 4},
      {"hinge of 61 degrees", Hinge(61), 5},
      {"flat hinge", Hinge(0), 4},
      {"folded back hinge", Hinge(180), 5},
  };
  for (Case& c : cases) {
    TOGLlineContainer container;
    AddSharpEdgeLines(*c.Mesh, container);
    const TOGLlineBlock block = container.GetBlock(0);
    EXPECT_EQ(block.Count, c.Lines) << c.Name;
    if (std::string(c.Name).starts_with("closed box")) {
      // Outline edges run along one axis: their end points differ in one coordinate.
      for (int32_t k = 0; k < block.Count; ++k) {
        // A segment takes six floats, x, y and z of one end and then of the other, so segment k
        // compares the values at 6k + axis and 6k + 3 + axis. A face diagonal would differ in two
        // coordinates.
        int differing = 0;
        for (int axis = 0; axis < 3; ++axis)
          differing += block.Points[6 * k + axis] != block.Points[6 * k + 3 + axis];
        EXPECT_EQ(differing, 1) << "segment " << k;
      }
    }
  }
}

// The edges of a large mesh are looked at in parts on several threads: the lines still come
// in edge order, one for each edge with one live face (the strip is flat).
TEST(MeshManagerSharpEdges, LinesOfALargeMeshComeInEdgeOrder) {
  auto strip = testmeshes::BuildStrip(40000);
  // Marking the first edge as deleted makes the face dead while its record stays in the list. The
  // edges it shared with its neighbours become borders.
  strip->GetFace(20001)->Edge1 = QGM_DeletedEdge;
  std::vector<float> expected;
  for (int32_t i = 0; i < strip->GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = strip->GetEdge(i);
    // Keeps live edges with exactly one live face. Two live faces mean a flat inner edge, and no
    // live face means the deleted face's own long side.
    if (!QGM_IsLiveEdge(edge) || QGM_IsLiveFace(edge->Face1) == QGM_IsLiveFace(edge->Face2))
      continue;
    // The order of the two nodes matters, since the floats are compared one by one with those in
    // the container.
    for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2})
      expected.insert(expected.end(), {node->X, node->Y, node->Z});
  }
  // The long sides but the deleted face's own, the two ends and the two edges that the deleted
  // face shared.
  EXPECT_EQ(expected.size(), 6u * (40000 - 1 + 2 + 2));
  TOGLlineContainer container;
  AddSharpEdgeLines(*strip, container);
  std::vector<float> points;
  // The container may spread the lines over several blocks, so they are joined in block order
  // before the comparison.
  for (int32_t b = 0; b < container.GetBlockCount(); ++b) {
    const TOGLlineBlock block = container.GetBlock(b);
    points.insert(points.end(), block.Points, block.Points + 6 * block.Count);
  }
  EXPECT_TRUE(points == expected);
}

TEST(MeshManager, ReducedFaceCountsRoundHalfToEven) {
  struct Case {
    int32_t Faces;
    float Fraction;
    int32_t Expected;
  };
  // Halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and 1.5 becomes 2. Rounding
  // halves up would give 3 for the first of these.
  const Case cases[] = {{1000, 0.5f, 500}, {1000, 0.1f, 100}, {5, 0.5f, 2},
                        {7, 0.5f, 4},      {3, 0.5f, 2},      {1000, 1.0f, 1000}};
  for (const Case& c : cases)
    EXPECT_EQ(GetReducedFaceCount(c.Faces, c.Fraction), c.Expected) << c.Faces << " " << c.Fraction;
}

// A new entry has a use count of zero and still stays in the list. It is removed when a release
// brings the count back to zero, not for being at zero.
TEST(MeshManager, NewEntriesStayUntilTakenAndReleased) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& kept = manager.AddMesh(UnitBox(), nullptr, true);
  const TUUID given = TUUID::CreateNew();
  TQGM_MeshManagerEntry& taken = manager.AddMesh(Triangle(), &given, false);
  EXPECT_EQ(kept.GetUseCount(), 0);
  EXPECT_TRUE(kept.UnchangedSource);
  EXPECT_FALSE(taken.UnchangedSource);
  EXPECT_TRUE(taken.GetUUID().IsEqual(given));
  EXPECT_FALSE(kept.GetUUID().IsEqual(TUUID()));
  EXPECT_NE(kept.InternalId, taken.InternalId);
  EXPECT_EQ(kept.GetLODFraction(), 1.0f);
  EXPECT_EQ(manager.GetEntryCount(), 2);
  EXPECT_EQ(manager.GetEntry(1), &taken);
  EXPECT_EQ(manager.GetEntryByID(taken.InternalId), &taken);
  EXPECT_EQ(manager.FindEntry(given), &taken);
  EXPECT_EQ(RaisedMessage([&] { manager.GetEntry(2); }), "List index out of bounds (2)");

  // Kept aside because the entry must not be touched after its last release.
  const int32_t id = taken.InternalId;
  // Two references: the first release leaves one and the entry stays, the second leaves none and
  // removes it.
  taken.AddRef();
  taken.AddRef();
  taken.Release();
  EXPECT_EQ(manager.GetEntryCount(), 2);
  taken.Release();
  EXPECT_EQ(manager.GetEntryCount(), 1);
  EXPECT_EQ(manager.GetEntry(0), &kept);
  EXPECT_EQ(manager.GetEntryByID(id), nullptr);
  EXPECT_EQ(manager.FindEntry(given), nullptr);
  EXPECT_EQ(manager.GetUndoCount(), 0) << "not flagged: the mesh is freed";
}

// Adding under a UUID that is already live returns the existing entry and changes neither its
// mesh, its use count nor its UnchangedSource flag.
TEST(MeshManager, ALiveUUIDReturnsItsEntryAndLeavesTheMeshWithTheCaller) {
  TQGM_MeshManager manager;
  const TUUID uuid = TUUID::CreateNew();
  TQGM_MeshManagerEntry& first = manager.AddMesh(UnitBox(), &uuid, true);
  first.AddRef();
  auto second = Triangle();
  const TQGM_BasicMesh* secondMesh = second.get();
  EXPECT_EQ(&manager.AddMesh(std::move(second), &uuid, false), &first);
  // std::move is only a cast, so the pointer is still set here because AddMesh did not take the
  // mesh. A caller can tell from this that the mesh remains its own to free.
  EXPECT_EQ(second.get(), secondMesh);
  EXPECT_EQ(first.GetUseCount(), 1);
  EXPECT_TRUE(first.UnchangedSource);
  EXPECT_EQ(first.GetMesh().GetFaceCount(), 12);
  EXPECT_EQ(manager.GetEntryCount(), 1);
  first.Release();
}

TEST(MeshManager, RefusedMeshesAreFreedAndMakeNoEntry) {
  struct Case {
    const char* Message;
    std::function<void(TQGM_BasicMesh&)> Spoil;
  };
  const Case cases[] = {
      {"MeshManager does not allow NULL Faces!",
       [](TQGM_BasicMesh& mesh) { mesh.GetFace(1)->Edge1 = QGM_DeletedEdge; }},
      {"Mesh is not topological sane!",
       [](TQGM_BasicMesh& mesh) {
         // The third edge does not close the first two.
         TMeshNodeRecord* far = mesh.AddNode();
         // The new edge runs from node 0 to a node that no other edge uses, so the three edges
         // form no closed triangle.
         mesh.AddFace(mesh.GetEdge(0), mesh.GetEdge(1), mesh.AddEdge(mesh.GetNode(0), far));
       }},
  };
  TQGM_MeshManager manager;
  for (const Case& c : cases) {
    auto mesh = UnitBox();
    c.Spoil(*mesh);
    EXPECT_EQ(RaisedMessage([&] { manager.AddMesh(std::move(mesh), nullptr, false); }), c.Message);
    // Unlike with a live UUID, the caller's pointer is empty after a refusal: the mesh was taken
    // before the exception was raised and cannot be used again.
    EXPECT_EQ(mesh, nullptr) << c.Message;
    EXPECT_EQ(manager.GetEntryCount(), 0);
  }
}

// The entry stays in the manager after its mesh is taken, but asking it for the mesh, or for an
// answer that needs the mesh, raises an error.
TEST(MeshManager, TakenMeshesLeaveAnEmptyEntry) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& entry = manager.AddMesh(UnitBox(), nullptr, false);
  std::unique_ptr<TQGM_BasicMesh> mesh = entry.TakeMesh();
  EXPECT_EQ(mesh->GetFaceCount(), 12);
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { entry.GetMesh(); }, [&] { entry.TakeMesh(); }, [&] { entry.IsSolid(); }}) {
    EXPECT_EQ(RaisedMessage(action), "fatal error: empty mesh manager entry!");
  }
}

// The caches answer from the first question on, even after the mesh changed in place.
TEST(MeshManager, SolidityShellsAndDigestAreAskedOnce) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& entry = manager.AddMesh(UnitBox(), nullptr, false);
  // Asked of the mesh and not of the entry, so the entry's own digest is still unset on the next
  // line.
  const TMeshDigest digest = entry.GetMesh().GetGeometryDigest();
  EXPECT_FALSE(entry.IsDigestValid());
  EXPECT_TRUE(entry.IsSolid());
  EXPECT_EQ(entry.GetShellCount(), 1);
  EXPECT_EQ(entry.GetGeometryDigest(), digest);
  EXPECT_TRUE(entry.IsDigestValid());

  TQGM_BasicMesh& mesh = entry.GetMesh();
  // Inverting the faces and adding an open triangle changes all three answers of the mesh. The
  // entry still gives the old ones, so code that changes a mesh in place cannot rely on these
  // getters to notice.
  mesh.InvertFaces();
  auto second = Triangle();
  mesh.AddMesh(*second, nullptr, false);
  ASSERT_FALSE(mesh.IsSolid());
  ASSERT_EQ(mesh.GetShellCount(), 2);
  EXPECT_TRUE(entry.IsSolid());
  EXPECT_EQ(entry.GetShellCount(), 1);
  EXPECT_EQ(entry.GetGeometryDigest(), digest);

  TQGM_MeshManagerEntry& open = manager.AddMesh(Triangle(), nullptr, false);
  EXPECT_FALSE(open.IsSolid());
}

TEST(MeshManager, FindByHashPrefersKnownDigests) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& box = manager.AddMesh(UnitBox(), nullptr, false);
  TQGM_MeshManagerEntry& triangle = manager.AddMesh(Triangle(), nullptr, false);
  TQGM_MeshManagerEntry& hinge = manager.AddMesh(Hinge(30), nullptr, false);
  TQGM_MeshManagerEntry& grid = manager.AddMesh(Grid(2, 2), nullptr, false);
  TQGM_MeshManagerEntry& boxAgain = manager.AddMesh(UnitBox(), nullptr, false);
  // Computed through the meshes, which leaves the entries' digests unset and lets the test see
  // which ones a search fills in.
  const TMeshDigest boxDigest = box.GetMesh().GetGeometryDigest();
  const TMeshDigest hingeDigest = hinge.GetMesh().GetGeometryDigest();

  // The known digest of the later copy wins, and nothing is computed.
  boxAgain.GetGeometryDigest();
  // The first box comes earlier in the list and has the same geometry, but its digest is not known
  // yet. Entries with known digests are looked at before any digest is computed.
  EXPECT_EQ(manager.FindEntryByHash(boxDigest), &boxAgain);
  for (auto* entry : {&box, &triangle, &hinge, &grid}) EXPECT_FALSE(entry->IsDigestValid());

  // Unknown digests are computed in list order up to the match.
  EXPECT_EQ(manager.FindEntryByHash(hingeDigest), &hinge);
  EXPECT_TRUE(box.IsDigestValid());
  EXPECT_TRUE(triangle.IsDigestValid());
  EXPECT_TRUE(hinge.IsDigestValid());
  EXPECT_FALSE(grid.IsDigestValid());

  TMeshDigest unknown{};
  unknown[0] = 1;
  // Without a match the search has to compute every digest still missing, which is why the grid's
  // becomes valid only now.
  EXPECT_EQ(manager.FindEntryByHash(unknown), nullptr);
  EXPECT_TRUE(grid.IsDigestValid());
}

TEST(MeshManager, TheColourSurfaceIsBuiltOnce) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& entry = manager.AddMesh(UnitBox(), nullptr, false);
  TGLColorSurface& surface = entry.GetColorSurface();
  EXPECT_EQ(&entry.GetColorSurface(), &surface);
  int32_t faces = 0;
  // The box's faces may be spread over several patches, so the sum over them is checked and not
  // the number of patches.
  for (int32_t i = 0; i < surface.GetPatchCount(); ++i)
    faces += surface.GetPatch(i)->GetFaceCount();
  EXPECT_EQ(faces, 12);
  std::vector<int32_t> reported;
  // Called directly, the build runs again and reports its progress; the last report has to be 100
  // percent.
  entry.BuildColorSurface(
      [&](int32_t percent, const std::string&) { reported.push_back(percent); });
  EXPECT_EQ(reported.back(), 100);
}

TEST_F(MeshManagerModels, TheEdgeModelIsBlackWideAndInFrontOfTheFaces) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& entry = manager.AddMesh(UnitBox(), nullptr, false);
  TOGLlineModel& model = entry.GetOGLEdgeModel(OGLRenderSchemeFixedFunction);
  // The model is stored on the first request, and a later request with another render scheme gets
  // the same object.
  EXPECT_EQ(&entry.GetOGLEdgeModel(OGLRenderSchemeShader), &model) << "never rebuilt";
  ASSERT_EQ(model.GetDrawableCount(), 1);
  const TOGLdrawable& lines = *model.GetDrawable(0);
  // Twelve outline edges with two end points each.
  EXPECT_EQ(lines.GetVertexCount(), 24);
  EXPECT_FALSE(lines.HasNormals());
  EXPECT_FALSE(lines.HasColors());
  // Buffer name zero means that no GL buffer object is bound and the positions lie in client
  // memory.
  EXPECT_EQ(lines.GetUnit(TOGLdrawable::BufferPositions)->GetBufferName(), 0u);
  EXPECT_TRUE(lines.GetDepthRangeEnabled());
  EXPECT_EQ(lines.GetDepthRangeNear(), 0.0);
  // Ending the depth range just below 1 moves the lines slightly towards the viewer, so they are
  // not hidden by faces at the same depth.
  EXPECT_EQ(lines.GetDepthRangeFar(), 0.9999);
  EXPECT_EQ(lines.GetColor(), (TOGLcolor4f{0, 0, 0, 1}));
  const TOGLlineStyle style = model.GetLineStyle();
  EXPECT_EQ(style.Width, 1.5f);
  EXPECT_EQ(style.PickWidth, 4.0f);
  EXPECT_TRUE(style.SecondFlag);
}

// The sharp edges are found alongside the display model when that is built first: the lines
// are those the edge model finds alone, and a rebuilt display model keeps them.
TEST_F(MeshManagerModels, TheEdgeModelFoundAlongsideTheDisplayModelIsTheSame) {
  // Reads the positions straight through the unit's pointer, which is possible because the fixture
  // makes the models use client memory. There are three floats for a vertex.
  const auto positions = [](const TOGLlineModel& model) {
    const TOGLdrawable& lines = *model.GetDrawable(0);
    const auto* data =
        static_cast<const float*>(lines.GetUnit(TOGLdrawable::BufferPositions)->GetPointer());
    return std::vector<float>(data, data + 3 * lines.GetVertexCount());
  };
  for (const bool displayFirst : {false, true}) {
    TQGM_MeshManager manager;
    TQGM_MeshManagerEntry& entry = manager.AddMesh(UnitBox(), nullptr, false);
    if (displayFirst) entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction, false);
    TOGLlineModel& model = entry.GetOGLEdgeModel(OGLRenderSchemeFixedFunction);
    // Built straight from the mesh without going through the entry's stored model, as the
    // reference for both orders.
    const auto alone =
        TQGM_MeshManagerEntry::BuildEdgeModel(entry.GetMesh(), OGLRenderSchemeFixedFunction);
    ASSERT_EQ(model.GetDrawableCount(), 1) << displayFirst;
    EXPECT_EQ(positions(model), positions(*alone)) << displayFirst;
    EXPECT_EQ(model.GetDrawable(0)->GetVertexCount(), 24) << displayFirst;
    EXPECT_EQ(model.GetLineStyle().Width, 1.5f) << displayFirst;
    // Forces a rebuild of the display model; the edge model must survive it at the same address,
    // since callers may hold a reference to it.
    entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction, true);
    EXPECT_EQ(&entry.GetOGLEdgeModel(OGLRenderSchemeFixedFunction), &model) << displayFirst;
  }
}

// The shell count is taken alongside the display model (and then cached like a count asked
// for): a mesh changed afterwards keeps the count of the mesh the model shows.
TEST_F(MeshManagerModels, TheShellCountIsTakenAlongsideTheDisplayModel) {
  for (const bool displayFirst : {false, true}) {
    TQGM_MeshManager manager;
    TQGM_MeshManagerEntry& entry = manager.AddMesh(UnitBox(), nullptr, false);
    if (displayFirst) entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction, false);
    auto second = Triangle();
    entry.GetMesh().AddMesh(*second, nullptr, false);
    // With the display model built first, the count of 1 was stored before the triangle was added.
    // Otherwise the count is first taken here and finds both shells.
    EXPECT_EQ(entry.GetShellCount(), displayFirst ? 1 : 2) << displayFirst;
  }
}

// Held checks: a new entry shows neither its solidity nor its shell count, and its display model
// (with the sharp edges found alongside) leaves the count to them; asked for, either is worked
// out at once. Run, they give the answers of checks never held, for every entry that waited.
TEST_F(MeshManagerModels, HeldChecksWaitForTheRunAndGiveTheSameAnswers) {
  // A closed box plus an open triangle is not solid and has two shells, so both answers differ
  // from those of the plain box used below.
  const auto twoShells = [] {
    auto mesh = UnitBox();
    auto second = Triangle();
    mesh->AddMesh(*second, nullptr, false);
    return mesh;
  };
  TQGM_MeshManager plain;
  TQGM_MeshManagerEntry& reference = plain.AddMesh(twoShells(), nullptr, false);
  EXPECT_FALSE(reference.AreChecksDeferred());
  EXPECT_EQ(reference.GetShownSolidity(), false);
  EXPECT_EQ(reference.GetShownShellCount(), 2);

  TQGM_MeshManager manager;
  // The setting applies to entries as they are added. The three added while it is on keep waiting
  // after it is switched off, and the one added afterwards does not wait.
  manager.SetChecksDeferred(true);
  TQGM_MeshManagerEntry& held = manager.AddMesh(twoShells(), nullptr, false);
  TQGM_MeshManagerEntry& asked = manager.AddMesh(twoShells(), nullptr, false);
  TQGM_MeshManagerEntry& box = manager.AddMesh(UnitBox(), nullptr, false);
  manager.SetChecksDeferred(false);
  TQGM_MeshManagerEntry& later = manager.AddMesh(UnitBox(), nullptr, false);
  EXPECT_FALSE(later.AreChecksDeferred());
  EXPECT_EQ(later.GetShownShellCount(), 1);
  // Building the display model would normally store the shell count as well; for a held entry it
  // must not, as the loop below checks.
  held.GetOGLMeshModel(OGLRenderSchemeFixedFunction, false);
  EXPECT_EQ(held.GetOGLEdgeModel(OGLRenderSchemeFixedFunction).GetDrawable(0)->GetVertexCount(),
            TQGM_MeshManagerEntry::BuildEdgeModel(held.GetMesh(), OGLRenderSchemeFixedFunction)
                ->GetDrawable(0)
                ->GetVertexCount());
  for (TQGM_MeshManagerEntry* entry : {&held, &asked, &box}) {
    EXPECT_TRUE(entry->AreChecksDeferred());
    EXPECT_EQ(entry->GetShownSolidity(), std::nullopt);
    EXPECT_EQ(entry->GetShownShellCount(), std::nullopt);
  }
  // A command that needs the count right after the import.
  EXPECT_EQ(asked.GetShellCount(), 2);
  EXPECT_EQ(asked.GetShownShellCount(), 2);
  EXPECT_EQ(asked.GetShownSolidity(), std::nullopt);
  EXPECT_TRUE(manager.HasDeferredChecks());
  // Returns whether there was anything to run, so the second call, with nothing left waiting,
  // gives false.
  EXPECT_TRUE(manager.RunDeferredChecks());
  EXPECT_FALSE(manager.HasDeferredChecks());
  EXPECT_FALSE(manager.RunDeferredChecks());
  for (TQGM_MeshManagerEntry* entry : {&held, &asked}) {
    EXPECT_FALSE(entry->AreChecksDeferred());
    EXPECT_EQ(entry->GetShownSolidity(), reference.GetShownSolidity());
    EXPECT_EQ(entry->GetShownShellCount(), reference.GetShownShellCount());
  }
  EXPECT_EQ(box.GetShownSolidity(), true);
  EXPECT_EQ(box.GetShownShellCount(), 1);
}

TEST_F(MeshManagerModels, TheDisplayModelIsCachedUntilRebuilt) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& entry = manager.AddMesh(UnitBox(), nullptr, false);
  TOGLmeshModel& model = entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction, false);
  EXPECT_EQ(FaceCountOf(model), 12);
  EXPECT_TRUE(model.HasNormals());
  EXPECT_EQ(&entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction, false), &model);
  // True forces a new build even though a model is stored. Only the new model is examined from
  // here on, as the earlier reference may no longer be valid.
  TOGLmeshModel& rebuilt = entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction, true);
  EXPECT_EQ(FaceCountOf(rebuilt), 12);
}

// Half of 1,000 faces is asked for; the full mesh stays as it was, and 1.0 clears the models.
TEST_F(MeshManagerModels, LevelsOfDetailReduceACopy) {
  TQGM_MeshManager manager;
  TQGM_MeshManagerEntry& entry =
      manager.AddMesh(advtest::MakeSphere(25, 21, 10.0f), nullptr, false);
  ASSERT_EQ(entry.GetMesh().GetFaceCount(), 1000);
  const TMeshDigest digest = entry.GetMesh().GetGeometryDigest();
  // Both builders are called through member pointers and must meet the same limits on the same
  // entry; the full clearing at 1.0 lets the second start from a clean state.
  for (const auto build : {&TQGM_MeshManagerEntry::BuildReducedMesh,
                           &TQGM_MeshManagerEntry::BuildReducedMeshLimited}) {
    (entry.*build)({}, OGLRenderSchemeFixedFunction, 0.5f);
    ASSERT_NE(entry.GetReducedDisplayModel(), nullptr);
    ASSERT_NE(entry.GetReducedEdgeModel(), nullptr);
    const int32_t reduced = FaceCountOf(*entry.GetReducedDisplayModel());
    // The target of 500 is an upper limit. The reduction may end somewhat below it, but a result
    // of 400 or fewer would mean that too much was removed.
    EXPECT_LE(reduced, 500);
    EXPECT_GT(reduced, 400);
    EXPECT_EQ(entry.GetLODFraction(), 0.5f);
    EXPECT_EQ(entry.GetMesh().GetFaceCount(), 1000);
    EXPECT_EQ(entry.GetMesh().GetGeometryDigest(), digest);

    (entry.*build)({}, OGLRenderSchemeFixedFunction, 1.0f);
    EXPECT_EQ(entry.GetReducedDisplayModel(), nullptr);
    EXPECT_EQ(entry.GetReducedEdgeModel(), nullptr);
    EXPECT_EQ(entry.GetLODFraction(), 1.0f);
  }
}

TEST(MeshManager, TheProcessManagerIsMadeAgainAfterItIsFreed) {
  TQGM_MeshManager& manager = MeshManager();
  EXPECT_EQ(&MeshManager(), &manager);
  manager.AddMesh(Triangle(), nullptr, false);
  FreeMeshManager();
  // The old reference is dead after the free and is not used again. The entry count shows that the
  // manager is new; comparing addresses would not, because the memory may be reused.
  EXPECT_EQ(MeshManager().GetEntryCount(), 0);
}

}  // namespace
