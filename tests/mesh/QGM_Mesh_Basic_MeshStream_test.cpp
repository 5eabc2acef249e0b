/*
 * Saves small meshes to a memory stream, checks the bytes at known offsets, and reads them back to
 * compare slot by slot. SomeMesh supplies the geometry, and ExpectSameSlots compares by index
 * because the pointers of the two meshes differ. The format seen here is a 384-byte header, then
 * 12 bytes a node, 8 an edge (two node indices) and 12 a face (three edge indices), with -1 for a
 * deleted slot. Saving leaves the stream at its end, so a test must set the position to the mesh's
 * first byte before loading. The last two tests feed damaged copies of a good stream to the
 * reader.
 */
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshBuilder.h"
#include "tests/common/Bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A closed tetrahedron and a loose triangle: 7 nodes, 9 edges, 5 faces.
std::unique_ptr<TQGM_BasicMesh> SomeMesh() {
  const TVector3f a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{0, 0, 1};
  // The two facets at each tetrahedron edge run it in opposite directions, which the
  // IsClosedAndOriented check relies on once the loose triangle is deleted. The loose triangle
  // comes last and so takes face 4 and edges 6 to 8, the slots that DeletedSlotsComeBackDeleted
  // addresses by number.
  const std::vector<TSTLFacetRecord> facets = {Facet(a, c, b), Facet(a, b, d), Facet(b, c, d),
                                               Facet(c, a, d),
                                               Facet({5, 5, 5}, {6, 5, 5}, {5, 6, 5.5f})};
  TMeshBuilder builder;
  builder.AddSTLFacets(facets.data(), 5, {});
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  mesh->LoadFromMeshBuilder(builder, nullptr);
  return mesh;
}

// Copies the bytes instead of casting the pointer, because the offset may be unaligned, as 17 + 16
// = 33 is. The caller must make sure that four bytes follow `at`.
int32_t Int32At(const std::string& bytes, size_t at) {
  int32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Slot by slot: positions, edge ends by index, face edges by index, face links of the edges.
void ExpectSameSlots(const TQGM_BasicMesh& a, const TQGM_BasicMesh& b,
                     TVector3f shift = {0, 0, 0}) {
  // A failed ASSERT leaves only this helper, not the calling test. It keeps the loops below from
  // indexing past the end of the shorter mesh.
  ASSERT_EQ(a.GetNodeCount(), b.GetNodeCount());
  ASSERT_EQ(a.GetEdgeCount(), b.GetEdgeCount());
  ASSERT_EQ(a.GetFaceCount(), b.GetFaceCount());
  for (int32_t i = 0; i < a.GetNodeCount(); ++i) {
    EXPECT_EQ(a.GetNode(i)->X + shift.x, b.GetNode(i)->X);
    EXPECT_EQ(a.GetNode(i)->Y + shift.y, b.GetNode(i)->Y);
    EXPECT_EQ(a.GetNode(i)->Z + shift.z, b.GetNode(i)->Z);
    EXPECT_EQ(b.GetNode(i)->Tag, i);
  }
  const auto faceIndex = [](const TMeshFaceRecord* face) {
    // A missing link becomes -2, so it cannot be mistaken for a face slot, which is 0 or more.
    return face == nullptr ? -2 : face->Index;
  };
  for (int32_t i = 0; i < a.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* x = a.GetEdge(i);
    const TMeshEdgeRecord* y = b.GetEdge(i);
    EXPECT_EQ(y->Index, i);
    EXPECT_EQ(x->Node1->Tag, y->Node1->Tag);
    EXPECT_EQ(x->Node2->Tag, y->Node2->Tag);
    // Also compares the sentinel itself, since equal tags alone would not show that a deleted end
    // came back as QGM_DeletedNode.
    EXPECT_EQ(x->Node1 == QGM_DeletedNode, y->Node1 == QGM_DeletedNode);
    EXPECT_EQ(faceIndex(x->Face1), faceIndex(y->Face1));
    EXPECT_EQ(faceIndex(x->Face2), faceIndex(y->Face2));
  }
  for (int32_t i = 0; i < a.GetFaceCount(); ++i) {
    const TMeshFaceRecord* x = a.GetFace(i);
    const TMeshFaceRecord* y = b.GetFace(i);
    EXPECT_EQ(y->Index, i);
    EXPECT_EQ(QGM_IsLiveFace(x), QGM_IsLiveFace(y));
    if (!QGM_IsLiveFace(x)) continue;
    EXPECT_EQ(x->Edge1->Index, y->Edge1->Index);
    EXPECT_EQ(x->Edge2->Index, y->Edge2->Index);
    EXPECT_EQ(x->Edge3->Index, y->Edge3->Index);
  }
}

TEST(MeshStream, EmptyMeshIsAHeaderOnly) {
  TQGM_BasicMesh empty;
  TMemoryStream stream;
  empty.SaveToMeshStream(stream, nullptr);
  const std::string bytes = stream.ToString();
  ASSERT_EQ(bytes.size(), 384u);
  EXPECT_EQ(bytes.substr(0, 4), "MESH");
  // Version, then offset and count for nodes, edges and faces. With no records, all three blocks
  // start right behind the header at 384.
  const int32_t expected[] = {1, 384, 0, 384, 0, 384, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Int32At(bytes, 4 + 4 * i), expected[i]);
  // The signature and seven integers fill 4 + 28 = 32 bytes; the rest of the header must be zero.
  EXPECT_EQ(bytes.find_first_not_of('\0', 32), std::string::npos);

  stream.SetPosition(0);
  const auto read = TQGM_BasicMesh::CreateFromMeshStream(stream);
  EXPECT_EQ(read->GetNodeCount() + read->GetEdgeCount() + read->GetFaceCount(), 0);
}

TEST(MeshStream, RoundTripWithMatrixFromAnOffset) {
  const auto mesh = SomeMesh();
  TMemoryStream stream;
  stream.WriteString("some bytes before");
  const TMMatrix shift = TMMatrix::CreateTranslationXYZ(10, -2, 0.5f);
  mesh->SaveToMeshStream(stream, &shift);
  const std::string bytes = stream.ToString();
  EXPECT_EQ(bytes.size(), 17u + 384 + 12 * 7 + 8 * 9 + 12 * 5);
  // Block offsets count from the start of the mesh, not of the stream: the edge block is stored as
  // 384 + 84 = 468, although it lies at 485 here.
  EXPECT_EQ(Int32At(bytes, 17 + 16), 384 + 12 * 7);
  EXPECT_EQ(Int32At(bytes, 17 + 24), 384 + 12 * 7 + 8 * 9);

  stream.WriteString("and after");
  // 17 is the length of the text written first. The text behind the mesh shows that a mesh need
  // not end where its stream ends.
  stream.SetPosition(17);
  TQGM_BasicMesh read;
  read.LoadFromMeshStream(stream);
  ExpectSameSlots(*mesh, read, {10, -2, 0.5f});
  EXPECT_FALSE(read.IsClosed());
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(QGM_IsFaceValid(read.GetFace(i)));
}

// Deleted edges and faces keep their slots through the stream, so that an undo gets the
// mesh back as it was instead of failing on the -1 indices.
TEST(MeshStream, DeletedSlotsComeBackDeleted) {
  auto mesh = SomeMesh();
  // Delete the loose triangle (face 4) and its edges 6, 7 and 8.
  TMeshFaceRecord* loose = mesh->GetFace(4);
  // The list copies the three edge pointers before the loop runs, and the face is unlinked while
  // it still names its edges. Only then are both sides overwritten with the sentinels.
  for (TMeshEdgeRecord* edge : {loose->Edge1, loose->Edge2, loose->Edge3}) {
    mesh->UnlinkFaceFromEdge(loose, edge);
    edge->Node1 = edge->Node2 = QGM_DeletedNode;
  }
  loose->Edge1 = loose->Edge2 = loose->Edge3 = QGM_DeletedEdge;

  TMemoryStream stream;
  mesh->SaveToMeshStream(stream, nullptr);
  const std::string bytes = stream.ToString();
  const size_t faceBlock = 384 + 12 * 7 + 8 * 9;
  // Face 4 starts 4 * 12 bytes into the face block. The two checks below read the ends of edge 8,
  // the last eight bytes before that block.
  EXPECT_EQ(Int32At(bytes, faceBlock + 4 * 12), -1);
  EXPECT_EQ(Int32At(bytes, faceBlock - 8), -1);
  EXPECT_EQ(Int32At(bytes, faceBlock - 4), -1);

  stream.SetPosition(0);
  const auto read = TQGM_BasicMesh::CreateFromMeshStream(stream);
  ExpectSameSlots(*mesh, *read);
  EXPECT_EQ(read->GetEdge(8)->Node2, QGM_DeletedNode);
  EXPECT_EQ(read->GetFace(4)->Edge3, QGM_DeletedEdge);
  // SomeMesh is open only because of the loose triangle, so with that deleted the remaining
  // tetrahedron counts as closed.
  EXPECT_TRUE(read->IsClosed());
  EXPECT_TRUE(read->IsClosedAndOriented());
}

TEST(MeshStream, DamagedStreamsAreRefused) {
  const auto mesh = SomeMesh();
  TMemoryStream good;
  mesh->SaveToMeshStream(good, nullptr);
  const std::string bytes = good.ToString();
  const size_t edgeBlock = 384 + 12 * 7;
  const size_t faceBlock = edgeBlock + 8 * 9;
  const auto patched = [&](size_t at, int32_t value) {
    std::string copy = bytes;
    std::memcpy(copy.data() + at, &value, 4);
    return copy;
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
    bool empty;  // refused before anything was added
  };
  // The bad indices sit just outside the valid range: node 7 of 7, edge 9 of 9, and -2, one below
  // the deleted marker. A node index of -1 is legal in itself, but edge 0 is used by a live face.
  // Losing one byte gives the mesh error and not a read error, so sizes are compared with the
  // stream before the blocks are read.
  const Case cases[] = {
      {"signature", "MASH" + bytes.substr(4), "Invalid Mesh File", true},
      {"version", patched(4, 2), "Invalid Mesh Version", true},
      {"node count beyond the end", patched(12, 1000), "Invalid Mesh File", true},
      {"huge face count", patched(28, 0x7FFFFFFF), "Invalid Mesh File", true},
      {"negative edge count", patched(20, -1), "Invalid Mesh File", true},
      {"negative offset", patched(8, -384), "Invalid Mesh File", true},
      {"truncated", bytes.substr(0, bytes.size() - 1), "Invalid Mesh File", true},
      {"short header", bytes.substr(0, 100), "Stream read error", true},
      {"node index", patched(edgeBlock + 4, 7), "Invalid Mesh File", false},
      {"negative node index", patched(edgeBlock, -2), "Invalid Mesh File", false},
      {"edge index", patched(faceBlock + 8, 9), "Invalid Mesh File", false},
      {"deleted edge in a live face", patched(edgeBlock, -1), "Invalid Mesh File", false},
  };
  for (const auto& c : cases) {
    TMemoryStream stream;
    stream.WriteString(c.bytes);
    stream.SetPosition(0);
    TQGM_BasicMesh read;
    // Stays in place if nothing is thrown, so a stream that is wrongly accepted shows up as a
    // message mismatch.
    std::string message = "no exception";
    try {
      read.LoadFromMeshStream(stream);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.name;
    if (c.empty) {
      EXPECT_EQ(read.GetNodeCount(), 0) << c.name;
    }
  }
}

// Damage anywhere in a stream is either harmless or refused with the reader's own errors.
TEST(MeshStream, RandomDamageIsReadOrRefused) {
  const auto mesh = SomeMesh();
  TMemoryStream good;
  mesh->SaveToMeshStream(good, nullptr);
  const std::string bytes = good.ToString();
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = bytes;
    for (int flips = 1 + random() % 4; flips > 0; --flips) {
      // Mostly the header and the index blocks, where damage matters.
      const size_t at = random() % 2 ? random() % 32 : 384 + 12 * 7 + random() % (8 * 9 + 12 * 5);
      // One write in three is 0xFF, which makes negative numbers and -1 indices far more frequent
      // than random bytes would.
      damaged[at] = static_cast<char>(random() % 3 == 0 ? 0xFF : random());
    }
    TMemoryStream stream;
    stream.WriteString(damaged);
    stream.SetPosition(0);
    TQGM_BasicMesh read;
    try {
      read.LoadFromMeshStream(stream);
    } catch (const EKorvane&) {
      // Only the library's own exception counts as a refusal; another type would escape and fail
      // the test.
      continue;
    }
    for (int32_t i = 0; i < read.GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = read.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      ASSERT_TRUE(QGM_IsLiveEdge(face->Edge2) && QGM_IsLiveEdge(face->Edge3));
    }
  }
}

}  // namespace
