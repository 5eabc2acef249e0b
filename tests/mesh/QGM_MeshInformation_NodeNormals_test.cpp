/*
 * Checks the mesh attachment that stores a direction vector for each of a face's three corners.
 * Direct calls cover saving, loading, interpolation, restoring and copying; the last test lets a
 * mesh drive the attachment by inverting, adding a face and appending to another mesh. Two rules
 * recur: new records hold zero vectors, and blended vectors keep whatever length the weights give
 * them.
 */
#include "mesh/QGM_MeshInformation_NodeNormals.h"

#include "foundation/Stream.h"
#include "tests/common/Bytes.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testmeshes;

namespace {

float Length(TVector3f v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// EXPECT_FLOAT_EQ allows four units in the last place, which next to zero is practically exact, so
// an expected zero vector leaves no room for rounding residue.
void ExpectNormal(TVector3f actual, TVector3f expected) {
  EXPECT_FLOAT_EQ(actual.x, expected.x);
  EXPECT_FLOAT_EQ(actual.y, expected.y);
  EXPECT_FLOAT_EQ(actual.z, expected.z);
}

// Three different directions make a swap of corners visible. The first and third cancel out when
// averaged; the first and second are perpendicular.
const TMeshNodeNormalsRecord Sample = {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}};

// The backup of face 0 of the attachment, as the handler would take it.
TQGM_MeshInformationBackupObject BackupOf(const TQGM_MeshInformation_NodeNormals& normals) {
  // The buffer is sized by the attachment and marked with its kind before the face is saved into
  // it.
  TQGM_MeshInformationBackupObject backup(normals.GetBackupRecordSize());
  backup.SetKindData(TQGM_MeshInformation_NodeNormals::KindIndex, 0);
  normals.SaveFaceToBackup(0, backup);
  return backup;
}

}  // namespace

TEST(QGM_MeshInformation_NodeNormals, StreamFormAndRoundTrip) {
  TQGM_MeshInformation_NodeNormals normals(2);
  EXPECT_EQ(normals.GetKindIndex(), 3);
  *normals.GetRecord(1) = Sample;
  TMemoryStream stream;
  normals.SaveToStream(stream);
  // A record is three vectors of three floats, 36 bytes, so the stream takes 44 + 52 + 72 = 168
  // bytes.
  ASSERT_EQ(stream.GetSize(), 44 + 52 + 2 * 36);
  EXPECT_EQ(normals.GetStreamSize(), stream.GetSize());
  const uint32_t expected[][2] = {{0, 0x08D4E3AC}, {4, 1}, {8, 44}, {12, 0}, {40, 0},
                                  {44, 0x7AB13DC3}, {52, 2}, {56, 36}, {60, 52}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(Read32(stream, offset), value) << offset;

  stream.SetPosition(0);
  TQGM_MeshInformation_NodeNormals loaded(0);
  loaded.LoadFromStream(stream);
  ASSERT_EQ(loaded.GetContainer().GetRecordCount(), 2);
  // Record 0 was never written, so it comes back as the zero vectors it was created with.
  for (int corner = 0; corner < 3; ++corner) {
    ExpectNormal(loaded.GetRecord(0)->Normals[corner], {0, 0, 0});
    ExpectNormal(loaded.GetRecord(1)->Normals[corner], Sample.Normals[corner]);
  }
}

TEST(QGM_MeshInformation_NodeNormals, ForeignHeaderIsRefused) {
  TQGM_MeshInformation_NodeNormals normals(1);
  // The offsets address the first three words of the attachment's header. Each pass saves a fresh
  // stream, so a single flipped bit is the sole difference; at offset 8, for instance, 44 becomes
  // 108.
  for (const int64_t offset : {0, 4, 8}) {
    TMemoryStream stream;
    normals.SaveToStream(stream);
    const_cast<uint8_t*>(stream.GetMemory())[offset] ^= 0x40;
    stream.SetPosition(0);
    TQGM_MeshInformation_NodeNormals loaded(0);
    try {
      loaded.LoadFromStream(stream);
      ADD_FAILURE() << offset;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), "invalid mesh information block");
    }
  }
}

TEST(QGM_MeshInformation_NodeNormals, InterpolationWeighsTheOldCorners) {
  TQGM_MeshInformation_NodeNormals normals(2);
  *normals.GetRecord(0) = Sample;
  const TQGM_MeshInformationBackupObject backup = BackupOf(normals);

  normals.InterpolateFaceRecord(1, backup, {0, 0}, {1, 0}, {0, 1});
  for (int corner = 0; corner < 3; ++corner)
    ExpectNormal(normals.GetRecord(1)->Normals[corner], Sample.Normals[corner]);

  // Midpoints: first to third corner (opposite), first to second (perpendicular), and the
  // third corner itself.
  normals.InterpolateFaceRecord(1, backup, {0, 0.5f}, {0.5f, 0}, {0, 1});
  ExpectNormal(normals.GetRecord(1)->Normals[0], {0, 0, 0});
  // Half of (1, 0, 0) plus half of (0, 1, 0) is (0.5, 0.5, 0), about 0.707 long: the blend is not
  // scaled back to unit length.
  EXPECT_NEAR(Length(normals.GetRecord(1)->Normals[1]), std::sqrt(0.5f), 1e-6f);
  ExpectNormal(normals.GetRecord(1)->Normals[2], Sample.Normals[2]);

  TQGM_MeshInformationBackupObject empty(0);
  normals.InterpolateFaceRecord(1, empty, {0, 0}, {0, 0}, {0, 0});
  // A filled backup would have given the first old corner for the parameters (0, 0). The zero
  // vector from the step before shows that an empty backup leaves the record alone.
  ExpectNormal(normals.GetRecord(1)->Normals[0], {0, 0, 0});
}

TEST(QGM_MeshInformation_NodeNormals, BackupRestoreAndCopy) {
  TQGM_MeshInformation_NodeNormals normals(2);
  *normals.GetRecord(0) = Sample;
  const TQGM_MeshInformationBackupObject backup = BackupOf(normals);
  normals.RestoreFaceFromBackup(1, backup);
  ExpectNormal(normals.GetRecord(1)->Normals[2], Sample.Normals[2]);

  TQGM_MeshInformation_NodeNormals other(1);
  other.CopyFaceRecord(0, normals, 1);
  ExpectNormal(other.GetRecord(0)->Normals[0], Sample.Normals[0]);
  other.ResetFaceRecord(0);
  ExpectNormal(other.GetRecord(0)->Normals[0], {0, 0, 0});
  // The key is 0 although the record holds Sample's directions.
  EXPECT_EQ(normals.GetFaceSortKey(0), 0.0f);
}

TEST(QGM_MeshInformation_NodeNormals, NormalsFollowMeshEdits) {
  // A tetrahedron with one face missing, carrying normals.
  TQGM_BasicMesh mesh;
  TTestMeshBuilder builder(mesh);
  for (const TVector3f& p : TetrahedronNodes()) builder.AddNode(p);
  const std::vector<TTriangle> faces = TetrahedronFaces();
  for (int i = 0; i < 3; ++i) builder.AddFace(faces[static_cast<size_t>(i)]);
  mesh.AddInformation(std::make_unique<TQGM_MeshInformation_NodeNormals>(3));
  auto* normals = mesh.GetInformationOf<TQGM_MeshInformation_NodeNormals>();
  ASSERT_NE(normals, nullptr);
  for (int32_t face = 0; face < 3; ++face) *normals->GetRecord(face) = Sample;

  // Inverting swaps the first and third corner and leaves the directions alone.
  mesh.InvertFaces();
  ExpectNormal(normals->GetRecord(2)->Normals[0], Sample.Normals[2]);
  ExpectNormal(normals->GetRecord(2)->Normals[1], Sample.Normals[1]);
  ExpectNormal(normals->GetRecord(2)->Normals[2], Sample.Normals[0]);

  // The face that closes the hole gets a zero record, and inheriting leaves it so.
  TMeshFaceRecord* closing = builder.AddFace(faces[3]);
  // Adding the face through the builder also grew the attached records from three to four.
  ASSERT_EQ(normals->GetContainer().GetRecordCount(), 4);
  mesh.GetInformationHandler()->InheritFaceFromNeighbours(closing);
  for (int corner = 0; corner < 3; ++corner)
    ExpectNormal(normals->GetRecord(3)->Normals[corner], {0, 0, 0});

  // Appending brings the normals along into a mesh that had none.
  TQGM_BasicMesh target;
  target.AddMesh(mesh, nullptr, false);
  auto* copied = target.GetInformationOf<TQGM_MeshInformation_NodeNormals>();
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->GetContainer().GetRecordCount(), 4);
  // Face 2 arrives with its corners still in inverted order, so its first normal is Sample's
  // third.
  ExpectNormal(copied->GetRecord(2)->Normals[0], Sample.Normals[2]);
}
