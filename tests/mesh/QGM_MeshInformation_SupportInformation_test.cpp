/*
 * Checks the attachment that keeps a signed 32-bit value and a one-byte flag per face, and above
 * all which operation touches which of the two. Restoring and copying carry both, while resetting,
 * interpolating and inheriting change the flag and leave the value alone. The tests set and read
 * records as copies, not through pointers into the storage.
 */
#include "mesh/QGM_MeshInformation_SupportInformation.h"

#include "foundation/Stream.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testmeshes;

namespace {

TMeshSupportInformationRecord RecordOf(const TQGM_MeshInformation_SupportInformation& support,
                                       int32_t face) {
  // Prefilled with a value and a flag that no test here stores, so a read that fills nothing in
  // cannot pass for a result.
  TMeshSupportInformationRecord record{-1, 0xEE};
  EXPECT_TRUE(support.GetFaceRecord(face, record));
  return record;
}

}  // namespace

TEST(QGM_MeshInformation_SupportInformation, StoresTheRecordAreaAlone) {
  TQGM_MeshInformation_SupportInformation support(2);
  EXPECT_EQ(support.GetKindIndex(), 4);
  support.SetFaceRecord(1, {-7, 1});
  TMemoryStream stream;
  support.SaveToStream(stream);
  // 62 = 52 bytes of record area header + 2 records of 5 bytes; no header of the attachment's own
  // comes first.
  ASSERT_EQ(stream.GetSize(), 62);
  EXPECT_EQ(support.GetStreamSize(), 62);
  // Records are packed: the second one starts at the odd offset 57.
  const uint8_t second[5] = {0xF9, 0xFF, 0xFF, 0xFF, 1};
  // The value -7 is stored in little-endian two's complement as F9 FF FF FF, followed by the flag
  // byte.
  EXPECT_EQ(std::memcmp(stream.GetMemory() + 57, second, 5), 0);

  stream.SetPosition(0);
  TQGM_MeshInformation_SupportInformation loaded(0);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(RecordOf(loaded, 1).Value, -7);
  EXPECT_EQ(RecordOf(loaded, 1).Flag, 1);
  TMeshSupportInformationRecord untouched{5, 5};
  // Index 2 is past the end: the read reports false and leaves the caller's record as it was.
  EXPECT_FALSE(loaded.GetFaceRecord(2, untouched));
  EXPECT_EQ(untouched.Value, 5);
}

TEST(QGM_MeshInformation_SupportInformation, ResetClearsOnlyTheFlag) {
  TQGM_MeshInformation_SupportInformation support(1);
  support.SetFaceRecord(0, {42, 1});
  support.ResetFaceRecord(0);
  EXPECT_EQ(RecordOf(support, 0).Value, 42);
  EXPECT_EQ(RecordOf(support, 0).Flag, 0);
  EXPECT_EQ(support.GetFaceSortKey(0), 1.0f);
  // A face that does not exist yields 0, whereas the existing face yields 1 even with its flag
  // cleared.
  EXPECT_EQ(support.GetFaceSortKey(1), 0.0f);
}

TEST(QGM_MeshInformation_SupportInformation, SplitPiecesTakeTheFlagAndKeepTheirValue) {
  TQGM_MeshInformation_SupportInformation support(2);
  support.SetFaceRecord(0, {10, 1});
  support.SetFaceRecord(1, {20, 0});
  TQGM_MeshInformationBackupObject backup(support.GetBackupRecordSize());
  backup.SetKindData(TQGM_MeshInformation_SupportInformation::KindIndex, 0);
  support.SaveFaceToBackup(0, backup);
  support.InterpolateFaceRecord(1, backup, {0, 0}, {1, 0}, {0, 1});
  EXPECT_EQ(RecordOf(support, 1).Value, 20);
  EXPECT_EQ(RecordOf(support, 1).Flag, 1);
  // Both fields are zeroed first, so the 10 must come from the backup; unlike interpolation,
  // restoring brings the value back too.
  support.SetFaceRecord(1, {0, 0});
  support.RestoreFaceFromBackup(1, backup);
  EXPECT_EQ(RecordOf(support, 1).Value, 10);
  TQGM_MeshInformation_SupportInformation other(1);
  other.CopyFaceRecord(0, support, 0);
  EXPECT_EQ(RecordOf(other, 0).Value, 10);
  EXPECT_EQ(RecordOf(other, 0).Flag, 1);
}

TEST(QGM_MeshInformation_SupportInformation, ClosingFaceTakesTheLastNeighboursFlag) {
  TQGM_BasicMesh mesh;
  TTestMeshBuilder builder(mesh);
  for (const TVector3f& p : TetrahedronNodes()) builder.AddNode(p);
  const std::vector<TTriangle> faces = TetrahedronFaces();
  for (int i = 0; i < 3; ++i) builder.AddFace(faces[static_cast<size_t>(i)]);
  mesh.AddInformation(std::make_unique<TQGM_MeshInformation_SupportInformation>(3));
  auto* support = mesh.GetInformationOf<TQGM_MeshInformation_SupportInformation>();
  // The flags 1 to 3 differ from each other and from the closing face's 0, so the inherited flag
  // tells which neighbour it came from.
  for (int32_t face = 0; face < 3; ++face)
    support->SetFaceRecord(face, {face, static_cast<uint8_t>(face + 1)});
  TMeshFaceRecord* closing = builder.AddFace(faces[3]);
  support->SetFaceRecord(3, {99, 0});
  support->InheritFromNeighbours(closing);
  const TMeshFaceRecord* last = QGM_GetNeighbourFace(closing, 2);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(RecordOf(*support, 3).Flag, last->Index + 1);
  EXPECT_EQ(RecordOf(*support, 3).Value, 99);
}
