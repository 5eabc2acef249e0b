/*
 * Checks a container that places shared meshes: its totals, boxes, ray searches, XML form, merging
 * and export. The meshes live in the process-wide mesh manager, and a container's entries refer to
 * them by counted reference, with a part UUID and a matrix of their own. A test adds a mesh to the
 * manager, hands the entry to containers and compares their answers with values worked out by
 * hand. Releasing the last reference removes the mesh from the manager, so the use counts and the
 * lifetimes of the containers matter throughout.
 */
#include "scene/ModuleOptionMeshContainer.h"

#include "tests/common/MeshManagerTestMeshes.h"
#include "foundation/KorvaneException.h"
#include "foundation/Statistics.h"
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/QGM_MeshExporter.h"
#include "meshformats/QGM_MeshWriter_STL.h"
#include "scene/QGM_MeshManager.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using meshmanagertest::Box;
using meshmanagertest::Triangle;
using meshmanagertest::UnitBox;

// Flattens a box to minimum x, y, z and then maximum x, y, z, so that one comparison covers the
// six values.
std::vector<float> BoxValues(const TOutboxRecord& box) {
  return {box.Minimum.x, box.Minimum.y, box.Minimum.z,
          box.Maximum.x, box.Maximum.y, box.Maximum.z};
}

TMMatrix Translation(float x, float y, float z) { return TMMatrix::CreateTranslationXYZ(x, y, z); }

// The tests share the process's mesh manager and leave it with the entries they found.
class MeshContainer : public ::testing::Test {
protected:
  void SetUp() override { EntriesBefore = MeshManager().GetEntryCount(); }
  // Runs after the test body's containers are gone, so an entry whose last reference was not
  // released shows up here as a surplus.
  void TearDown() override { EXPECT_EQ(MeshManager().GetEntryCount(), EntriesBefore); }

  // The new entry has a use count of 0 until a container takes it. The reference returned is good
  // only as long as the manager keeps the entry.
  static TQGM_MeshManagerEntry& Add(std::unique_ptr<TQGM_BasicMesh> mesh) {
    return MeshManager().AddMesh(std::move(mesh), nullptr, true);
  }
  // Removes an entry that no container took.
  static void Discard(TQGM_MeshManagerEntry& entry) {
    entry.AddRef();
    entry.Release();
  }

  int32_t EntriesBefore = 0;
};

TEST_F(MeshContainer, AnEmptyContainerAnswersZeroAndNothing) {
  TModuleOptionMeshContainer container;
  EXPECT_EQ(BoxValues(container.GetOutbox()), std::vector<float>(6, 0.0f));
  EXPECT_EQ(container.GetTotalFaceCount(), 0);
  EXPECT_EQ(container.GetTotalShellCount(), 0);
  // With no mesh to contradict it, the answer is true, so callers that need real geometry must
  // check the count too.
  EXPECT_TRUE(container.AreAllWatertight());
  int32_t majority = -1;
  int32_t minority = -1;
  EXPECT_TRUE(container.GetOrientationCounts(majority, minority));
  // Starting from -1 makes untouched outputs visible: they would sum to -2 instead of 0.
  EXPECT_EQ(majority + minority, 0);
  EXPECT_EQ(container.GetExportMeshCount(), 0);
  EXPECT_EQ(RaisedMessage([&] { container.GetEntry(0); }), "List index out of bounds (0)");
}

// A mesh counts once per entry that refers to it.
TEST_F(MeshContainer, TotalsCountEveryReference) {
  TQGM_MeshManagerEntry& box = Add(UnitBox());
  TQGM_MeshManagerEntry& triangle = Add(Triangle());
  TModuleOptionMeshContainer container;
  container.AddMesh(TUUID::CreateNew(), box, TMMatrix());
  container.AddMesh(TUUID::CreateNew(), box, Translation(5, 0, 0));
  // Two placements of one mesh share a single manager entry and count as two uses.
  EXPECT_EQ(box.GetUseCount(), 2);

  struct Totals {
    int32_t Nodes, Edges, Faces, Holes, Shells, BorderEdges;
    float Volume, Area, BorderLength;
    bool Watertight;
  };
  // The lambda captures the container by reference, so calling it again after another AddMesh
  // gives the new totals.
  const auto totals = [&] {
    Totals t{};
    t.Nodes = container.GetTotalNodeCount();
    t.Edges = container.GetTotalEdgeCount();
    t.Faces = container.GetTotalFaceCount();
    t.Holes = container.GetTotalHoleCount();
    t.Shells = container.GetTotalShellCount();
    int32_t bad = 0;
    container.GetBorderStatistics(t.BorderEdges, bad, t.BorderLength);
    container.GetTotalVolumeAndArea(t.Volume, t.Area);
    t.Watertight = container.AreAllWatertight();
    return t;
  };
  Totals t = totals();
  // A unit box has 8 nodes, 18 edges and 12 triangles, with volume 1 and area 6. Two placements
  // double these, although the mesh is stored once.
  EXPECT_EQ(t.Nodes, 16);
  EXPECT_EQ(t.Edges, 36);
  EXPECT_EQ(t.Faces, 24);
  EXPECT_EQ(t.Holes, 0);
  EXPECT_EQ(t.Shells, 2);
  EXPECT_EQ(t.BorderEdges, 0);
  EXPECT_NEAR(t.Volume, 2.0f, 1e-5);
  EXPECT_NEAR(t.Area, 12.0f, 1e-5);
  EXPECT_TRUE(t.Watertight);

  container.AddMesh(TUUID::CreateNew(), triangle, Translation(0, 0, 3));
  t = totals();
  EXPECT_EQ(t.Faces, 25);
  // The lone triangle is open: its outline counts as one hole and adds one shell and 3 border
  // edges. This is enough to make the whole container not watertight.
  EXPECT_EQ(t.Holes, 1);
  EXPECT_EQ(t.Shells, 3);
  EXPECT_EQ(t.BorderEdges, 3);
  // The triangle has two legs of length 1 and a hypotenuse of √2, and its area of 0.5 raises 12 to
  // 12.5.
  EXPECT_NEAR(t.BorderLength, 2.0f + std::sqrt(2.0f), 1e-5);
  EXPECT_NEAR(t.Area, 12.5f, 1e-5);
  EXPECT_FALSE(t.Watertight);
  int32_t majority = 0;
  int32_t minority = 0;
  EXPECT_TRUE(container.GetOrientationCounts(majority, minority));
  EXPECT_EQ(majority, 25);
  EXPECT_EQ(minority, 0);

  TSimpleStat valence;
  TSimpleStat faceCounts;
  TSimpleStat quality;
  TSimpleStat lengths;
  container.CollectStatistics(valence, faceCounts, quality, lengths);
  // Nodes are sampled for the valence: 8 + 8 + 3 = 19. Edges are sampled for the face counts and
  // the lengths: 18 + 18 + 3 = 39. Faces are sampled for the quality: 12 + 12 + 1 = 25.
  EXPECT_EQ(valence.Count, 19);
  EXPECT_EQ(faceCounts.Count, 39);
  EXPECT_EQ(quality.Count, 25);
  EXPECT_EQ(lengths.Count, 39);
}

TEST_F(MeshContainer, TheBoxUnitesThePlacedBoxesOnce) {
  TQGM_MeshManagerEntry& box = Add(UnitBox());
  TModuleOptionMeshContainer container;
  TModuleOptionMeshContainerEntry* first =
      container.AddMesh(TUUID::CreateNew(), box, Translation(2, 0, 0));
  container.AddMesh(TUUID::CreateNew(), box, Translation(0, -3, 1));
  // The placed boxes run from (2, 0, 0) to (3, 1, 1) and from (0, -3, 1) to (1, -2, 2). Taking the
  // smallest and largest value on each axis gives (0, -3, 0) to (3, 1, 2).
  EXPECT_EQ(BoxValues(container.GetOutbox()), (std::vector<float>{0, -3, 0, 3, 1, 2}));
  // Later moves of the part do not reach the kept box.
  first->Matrix = Translation(100, 0, 0);
  // Assigning Matrix directly leaves the entry's box at the old place, so code that moves a part
  // this way must not count on GetOutbox to follow.
  EXPECT_EQ(BoxValues(first->GetOutbox()), (std::vector<float>{2, 0, 0, 3, 1, 1}));
}

// Plates 10 mm thick: the ray along z enters the near one at 20 and leaves it at 30; the far
// plate, queried last, has a mesh of its own.
TEST_F(MeshContainer, RaysFindTheNearestPlateAndItsMiddle) {
  TQGM_MeshManagerEntry& nearPlate = Add(Box({-5, -5, 0}, {5, 5, 10}));
  // Placed at 50 and added second, this plate would win if the search kept the last hit instead of
  // the nearest.
  TQGM_MeshManagerEntry& farPlate = Add(Box({-5, -5, 0}, {5, 5, 10}));
  TModuleOptionMeshContainer container;
  const TUUID nearUUID = TUUID::CreateNew();
  container.AddMesh(nearUUID, nearPlate, Translation(0, 0, 20));
  container.AddMesh(TUUID::CreateNew(), farPlate, Translation(0, 0, 50));
  // The point (1, 2) lies off both diagonals of the square plate, so the ray does not run into an
  // edge along one of them.
  const TMRay ray(TMVector(1, 2, 0), TMVector(0, 0, 1));

  TMeshFaceRecord* face = nullptr;
  TMeshNodeRecord* corner = nullptr;
  TVector3f hit{};
  TModuleOptionMeshContainerEntry* found = container.FindRayFace(ray, face, hit, corner);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, container.FindEntryByTreeUUID(nearUUID));
  ASSERT_NE(face, nullptr);
  // The corner must belong to the face returned with it, since both are outputs of the same
  // search.
  EXPECT_TRUE(QGM_FaceHasNode(face, corner)) << "the corner of the face found";
  EXPECT_NEAR(hit.z, 20.0f, 1e-4);
  EXPECT_NEAR(hit.x, 1.0f, 1e-4);

  TVector3f middle{};
  ASSERT_TRUE(container.FindRayHitMidpoint(ray, middle));
  EXPECT_NEAR(middle.x, 1.0f, 1e-4);
  EXPECT_NEAR(middle.y, 2.0f, 1e-4);
  // The middle lies between entry and exit of the near plate, (20 + 30) / 2 = 25; the far plate
  // plays no part in it.
  EXPECT_NEAR(middle.z, 25.0f, 1e-4);

  const TMRay miss(TMVector(100, 100, 0), TMVector(0, 0, 1));
  // The face and corner pointers still hold the earlier hit, so finding them null afterwards
  // proves that a miss clears them.
  found = container.FindRayFace(miss, face, hit, corner);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(corner, nullptr);
  EXPECT_FALSE(container.FindRayHitMidpoint(miss, middle));
}

TEST_F(MeshContainer, SavedContainersLoadWithOrderUUIDsAndMatrices) {
  TQGM_MeshManagerEntry& box = Add(UnitBox());
  TQGM_MeshManagerEntry& triangle = Add(Triangle());
  TModuleOptionMeshContainer saved;
  saved.AddMesh(TUUID::CreateNew(), triangle, Translation(1, 2, 3));
  saved.AddMesh(TUUID::CreateNew(), box, TMMatrix::CreateRotationXYZ(0, 0, 1, 0.5f));
  saved.AddMesh(TUUID::CreateNew(), triangle, TMMatrix::CreateScalingXYZ(2, 3, 4));
  TXMLNode element;
  saved.SaveToXML(element);
  // A child with another name must be passed over on loading: the element has 4 children, but 3
  // entries come back.
  element.AddChild("ignored");
  ASSERT_EQ(element.GetChildCount(), 4);
  const TXMLNode& first = *element.GetChild(0);
  EXPECT_EQ(first.Name, "mesh");
  EXPECT_EQ(first.ReadValue("meshuuid"), triangle.GetUUID().ToString());
  EXPECT_EQ(first.ReadValue("treeuuid"), saved.GetEntry(0)->PartUUID.ToString());
  EXPECT_EQ(first.ReadValue("matrix"), Translation(1, 2, 3).ToText());

  TModuleOptionMeshContainer loaded;
  // The XML names the meshes by UUID and does not contain them, so the manager must still hold
  // them at this point.
  loaded.LoadFromXML(element);
  ASSERT_EQ(loaded.GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TModuleOptionMeshContainerEntry& a = *saved.GetEntry(i);
    const TModuleOptionMeshContainerEntry& b = *loaded.GetEntry(i);
    EXPECT_TRUE(a.PartUUID.IsEqual(b.PartUUID)) << i;
    EXPECT_EQ(a.MeshEntry, b.MeshEntry) << i;
    // A distance of exactly 0 means that the matrix text loses no precision, even for the rotation
    // by 0.5.
    EXPECT_EQ(TMMatrix::Distance(a.Matrix, b.Matrix), 0.0f) << i;
    // The internal id belongs to the entry object and is not carried over by saving and loading.
    EXPECT_NE(a.InternalId, b.InternalId);
  }
  // The triangle is used twice in saved and twice in loaded.
  EXPECT_EQ(triangle.GetUseCount(), 4);

  TModuleOptionMeshContainer copy;
  copy.Assign(loaded);
  EXPECT_EQ(copy.GetCount(), 3);
  EXPECT_TRUE(copy.GetEntry(2)->PartUUID.IsEqual(loaded.GetEntry(2)->PartUUID));
  // The box has one use in each of saved, loaded and copy, so Assign takes references of its own.
  EXPECT_EQ(box.GetUseCount(), 3);
}

TEST_F(MeshContainer, LoadingFailsOnAMissingMeshAndKeepsWhatWasRead) {
  TQGM_MeshManagerEntry& box = Add(UnitBox());
  TModuleOptionMeshContainer saved;
  saved.AddMesh(TUUID::CreateNew(), box, TMMatrix());
  TXMLNode element;
  saved.SaveToXML(element);
  // The unknown mesh comes after the good one, so the failure strikes when one entry has already
  // been read.
  TXMLNode* unknown = element.AddChild("mesh");
  unknown->WriteString("treeuuid", TUUID::CreateNew().ToString(), true);
  unknown->WriteString("meshuuid", TUUID::CreateNew().ToString(), true);
  unknown->WriteString("matrix", TMMatrix().ToText(), true);

  TModuleOptionMeshContainer loaded;
  EXPECT_EQ(RaisedMessage([&] { loaded.LoadFromXML(element); }), "mesh entry not found");
  // Loading is not undone on failure: the entry read before the error stays, and a caller that
  // catches the error is left with a partly filled container.
  EXPECT_EQ(loaded.GetCount(), 1);
}

// Reading a reference takes the mesh only once the whole element was read, and a reload does
// not let go of the meshes it reads again first.
TEST_F(MeshContainer, LoadingNeverDropsAMeshItStillNeeds) {
  TQGM_MeshManagerEntry& kept = Add(UnitBox());
  // A copy of the UUID lets the manager be asked about the entry without touching a reference that
  // may no longer be valid.
  const TUUID keptUUID = kept.GetUUID();
  TXMLNode element;
  TXMLNode* reference = element.AddChild("mesh");
  reference->WriteString("treeuuid", TUUID::CreateNew().ToString(), true);
  reference->WriteString("meshuuid", keptUUID.ToString(), true);
  {
    TModuleOptionMeshContainer container;
    // The matrix is missing, so reading fails after the UUIDs. Had the reference been taken by
    // then, destroying the container would release the only use and remove the mesh.
    EXPECT_EQ(RaisedMessage([&] { container.LoadFromXML(element); }), "Value matrix not found");
  }
  // The assertion stops the test before the next line would read an entry that is gone.
  ASSERT_EQ(MeshManager().FindEntry(keptUUID), &kept);
  EXPECT_EQ(kept.GetUseCount(), 0);

  reference->WriteString("matrix", Translation(0, 0, 7).ToText(), true);
  TModuleOptionMeshContainer container;
  container.LoadFromXML(element);
  // The second load replaces the first. Releasing the old entries beforehand would drop the use
  // count to 0 and remove the mesh, and the lookup would then fail.
  container.LoadFromXML(element);
  EXPECT_EQ(container.GetCount(), 1);
  EXPECT_EQ(kept.GetUseCount(), 1);
  // Row 2, column 3 holds the z part of the translation.
  EXPECT_EQ(container.GetEntry(0)->Matrix.GetField(2, 3), 7.0f);
}

TEST_F(MeshContainer, TheLastReferenceReleasesTheEntry) {
  TQGM_MeshManagerEntry& box = Add(UnitBox());
  // Copied because box is a dangling reference once the block below has ended.
  const TUUID uuid = box.GetUUID();
  {
    TModuleOptionMeshContainer container;
    container.AddMesh(TUUID::CreateNew(), box, TMMatrix());
    TModuleOptionMeshContainer other;
    other.Assign(container);
    EXPECT_EQ(box.GetUseCount(), 2);
  }
  // Both containers are gone, and with the second of the two releases the manager dropped the
  // mesh.
  EXPECT_EQ(MeshManager().FindEntry(uuid), nullptr);
}

TEST_F(MeshContainer, MergedAndExportedMeshesArePlaced) {
  TQGM_MeshManagerEntry& box = Add(UnitBox());
  // Held by pointer because the exporter takes over the container further down.
  auto container = std::make_unique<TModuleOptionMeshContainer>();
  container->AddMesh(TUUID::CreateNew(), box, Translation(10, 0, 0));
  container->AddMesh(TUUID::CreateNew(), box, Translation(0, 0, -4));
  TQGM_BasicMesh merged;
  container->MergeIntoMesh(merged);
  EXPECT_EQ(merged.GetFaceCount(), 24);
  // The boxes lie at x 10 to 11 and at z -4 to -3, so the merged nodes must have been moved by
  // each entry's matrix.
  EXPECT_EQ(BoxValues(merged.GetOutbox(nullptr)), (std::vector<float>{0, 0, -4, 11, 1, 1}));

  // Declared before the job, and so destroyed after it, because the job's writer works on this
  // stream.
  TMemoryStream stream;
  TQGM_MeshExporter job(std::make_unique<TQGM_MeshWriter_STL>(stream, false, false, "parts", ""),
                        "parts");
  // After the move the job owns the container and its mesh references; the local pointer is null
  // and must not be used.
  job.Meshes = std::move(container);
  EXPECT_EQ(job.GetMeshCount(), 2);
  // The shared mesh is handed out itself, unplaced, so whoever exports it must apply the matrix of
  // the same index.
  EXPECT_EQ(&job.Meshes->GetExportMesh(1), &box.GetMesh());
  EXPECT_EQ(job.Meshes->GetExportMatrix(1).GetField(2, 3), -4.0f);
  job.Export(nullptr, 0, 2);
  // A binary STL has an 80-byte header, a 4-byte triangle count and 50 bytes a triangle: 84 + 24 *
  // 50 = 1284.
  EXPECT_EQ(stream.GetSize(), 84 + 24 * 50) << "a binary STL of both boxes";
}

}  // namespace
