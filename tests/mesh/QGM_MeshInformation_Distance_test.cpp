/*
 * Checks the distance attachment, which holds three floats per face, one for each corner, and four
 * header values numbered from 1. The tests follow these through the stream layout, an empty copy,
 * interpolation from a backup, corner permutation and the closing of a hole. Inheriting here
 * averages all neighbour corners at a node, so the expected results are means.
 */
#include "mesh/QGM_MeshInformation_Distance.h"

#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"
#include "tests/common/Bytes.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

using namespace testmeshes;

namespace {

}  // namespace

TEST(QGM_MeshInformation_Distance, ValuesAreStoredInReverseOrder) {
  TQGM_MeshInformation_Distance distance(1);
  EXPECT_EQ(distance.GetKindIndex(), 6);
  // Each value carries its own index in the upper digits, 0x100A to 0x400A, so the order in the
  // stream can be read off directly.
  for (int index = 1; index <= 4; ++index) distance.SetV(index, 0x1000u * index + 0xA);
  *distance.GetRecord(0) = {{1.5f, -2, 3}};
  TMemoryStream stream;
  distance.SaveToStream(stream);
  // A 60-byte header, the container's 52-byte header and one record of three floats make 124
  // bytes.
  ASSERT_EQ(stream.GetSize(), 60 + 52 + 12);
  EXPECT_EQ(distance.GetStreamSize(), stream.GetSize());
  // Value 4 comes first at offset 12 and value 1 last at offset 24. Offset 72 is the record size
  // in the container's header, which begins at 60.
  const uint32_t expected[][2] = {{0, 0x08D4E1AB}, {4, 1},       {8, 60},          {12, 0x400A},
                                  {16, 0x300A},    {20, 0x200A}, {24, 0x100A},     {28, 0},
                                  {56, 0},         {60, 0x7AB13DC3}, {72, 12}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(Read32(stream, offset), value) << offset;

  stream.SetPosition(0);
  TQGM_MeshInformation_Distance loaded(0);
  loaded.LoadFromStream(stream);
  for (int index = 1; index <= 4; ++index) EXPECT_EQ(loaded.GetV(index), 0x1000u * index + 0xA);
  EXPECT_EQ(loaded.GetRecord(0)->Values[1], -2.0f);

  auto empty = distance.CreateEmpty(2);
  auto* emptyDistance = dynamic_cast<TQGM_MeshInformation_Distance*>(empty.get());
  ASSERT_NE(emptyDistance, nullptr);
  // An empty copy takes over values 2 to 4 but starts with value 1 at zero.
  EXPECT_EQ(emptyDistance->GetV(1), 0u);
  for (int index = 2; index <= 4; ++index)
    EXPECT_EQ(emptyDistance->GetV(index), distance.GetV(index));
  EXPECT_EQ(RaisedMessage([&] { distance.GetV(5); }), "invalid array index");

  // Changes the low byte of the header size at offset 8 from 60 to 64, which alone must make the
  // load fail.
  const_cast<uint8_t*>(stream.GetMemory())[8] = 64;
  stream.SetPosition(0);
  try {
    loaded.LoadFromStream(stream);
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "invalid mesh information block");
  }
}

TEST(QGM_MeshInformation_Distance, InterpolationPermutationAndSortKey) {
  TQGM_MeshInformation_Distance distance(2);
  *distance.GetRecord(0) = {{2, 4, 8}};
  TQGM_MeshInformationBackupObject backup(distance.GetBackupRecordSize());
  backup.SetKindData(TQGM_MeshInformation_Distance::KindIndex, 0);
  distance.SaveFaceToBackup(0, backup);
  // With old values 2, 4 and 8, the pairs weight corners 1 and 2 and corner 0 takes the rest. The
  // last one gives 0.5 * 2 + 0.25 * 4 + 0.25 * 8 = 4.
  distance.InterpolateFaceRecord(1, backup, {0.5f, 0}, {0, 0.5f}, {0.25f, 0.25f});
  EXPECT_FLOAT_EQ(distance.GetRecord(1)->Values[0], 3);
  EXPECT_FLOAT_EQ(distance.GetRecord(1)->Values[1], 5);
  EXPECT_FLOAT_EQ(distance.GetRecord(1)->Values[2], 4);
  // The sort key is the sum of the corners, 2 + 4 + 8.
  EXPECT_FLOAT_EQ(distance.GetFaceSortKey(0), 14);
  distance.PermuteCorners(0, 2, 1, 0);
  EXPECT_EQ(distance.GetRecord(0)->Values[0], 8);
  EXPECT_EQ(distance.GetRecord(0)->Values[2], 2);
  // There are records for faces 0 and 1 only; a face past the end gets key 0 and does not raise.
  EXPECT_EQ(distance.GetFaceSortKey(2), 0.0f);
}

TEST(QGM_MeshInformation_Distance, ClosingFaceAveragesTheNeighbourCorners) {
  // Three faces around node 0 of a tetrahedron; the face (1, 2, 3) closes it.
  TQGM_BasicMesh mesh;
  TTestMeshBuilder builder(mesh);
  for (const TVector3f& p : TetrahedronNodes()) builder.AddNode(p);
  const std::vector<TTriangle> faces = TetrahedronFaces();
  for (int i = 0; i < 3; ++i) builder.AddFace(faces[static_cast<size_t>(i)]);
  mesh.AddInformation(std::make_unique<TQGM_MeshInformation_Distance>(3));
  auto* distance = mesh.GetInformationOf<TQGM_MeshInformation_Distance>();
  // Each corner holds 10 times its node number plus its face number.
  for (int32_t face = 0; face < 3; ++face) {
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(mesh.GetFace(face), nodes[0], nodes[1], nodes[2]);
    for (int corner = 0; corner < 3; ++corner)
      distance->GetRecord(face)->Values[corner] =
          static_cast<float>(10 * nodes[corner]->Tag + face);
  }
  TMeshFaceRecord* closing = builder.AddFace(faces[3]);
  // The closing face must already be in the mesh, because its neighbours are found through the
  // shared edges.
  distance->InheritFromNeighbours(closing);
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(closing, nodes[0], nodes[1], nodes[2]);
  // Nodes 1, 2 and 3 are each on two of the faces 0 (0,2,1), 1 (0,1,3) and 2 (0,3,2).
  const float expected[4] = {0, (10 + 0 + 10 + 1) / 2.0f, (20 + 0 + 20 + 2) / 2.0f,
                             (30 + 1 + 30 + 2) / 2.0f};
  // The expected values are looked up by node number, since the face's corner order need not
  // follow it. Node 1, for example, averages 10 from face 0 and 11 from face 1 to 10.5. Entry 0 is
  // a filler, as node 0 is not on this face.
  for (int corner = 0; corner < 3; ++corner)
    EXPECT_FLOAT_EQ(distance->GetRecord(3)->Values[corner], expected[nodes[corner]->Tag]);

  // A face sharing no node with any neighbour gets zeros.
  TQGM_MeshInformation_Distance lonely(1);
  *lonely.GetRecord(0) = {{1, 2, 3}};
  // A lone triangle has no neighbours, so there are no corners to average, and the old values 1, 2
  // and 3 must still be overwritten.
  auto single = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  lonely.InheritFromNeighbours(single->GetFace(0));
  for (float value : lonely.GetRecord(0)->Values) EXPECT_EQ(value, 0.0f);
}
