/*
 * Tests the GTS text format in both directions. Meshes built in memory are written to a string,
 * which is compared directly or parsed back, while hand-written texts show what the reader
 * accepts, drops or rejects. Geometry is compared as corner coordinates in face order, so a face
 * that came back reordered or turned over would fail. Edges are counted by live records, because
 * deleted ones keep their slots.
 */
#include "meshformats/QGM_Mesh_GTS.h"

#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "meshformats/QGM_MeshWriter_GTS.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace testmeshes;

namespace {

TMemoryStream StreamOf(const std::string& text) {
  TMemoryStream stream;
  stream.WriteString(text);
  // Writing leaves the position behind the text; the rewind hands the stream out at its first
  // character.
  stream.SetPosition(0);
  return stream;
}

// Matrices are matched to meshes by index and may be fewer; a mesh beyond the list is written with
// a null matrix. The third writer argument is true only for exactly one mesh.
std::string WriteGTS(const std::vector<TQGM_VirtualMesh*>& meshes,
                     const std::vector<TMMatrix>& matrices = {}) {
  TMemoryStream stream;
  TQGM_MeshWriter_GTS writer(stream, false, meshes.size() == 1, "m", "");
  writer.WriteHeader();
  for (size_t i = 0; i < meshes.size(); ++i) {
    writer.WriteMesh(*meshes[i], i < matrices.size() ? &matrices[i] : nullptr, nullptr);
  }
  writer.WriteFooter(nullptr);
  writer.finish();
  return stream.ToString();
}

// Every live face as its corner coordinates in orientation order.
std::vector<std::array<float, 9>> Corners(const TQGM_VirtualMesh& mesh) {
  std::vector<std::array<float, 9>> faces;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    // After a deleted face, positions in the result no longer equal face slots.
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(face, n[0], n[1], n[2]);
    faces.push_back(
        {n[0]->X, n[0]->Y, n[0]->Z, n[1]->X, n[1]->Y, n[1]->Z, n[2]->X, n[2]->Y, n[2]->Z});
  }
  return faces;
}

int32_t LiveEdges(const TQGM_VirtualMesh& mesh) {
  int32_t count = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) count += QGM_IsLiveEdge(mesh.GetEdge(i));
  return count;
}

// Returns "(read)" when nothing was raised, so a text accepted by mistake shows up as a wrong
// message. Exceptions of other types pass through to the test.
std::string ReadError(const std::string& text) {
  TMemoryStream stream = StreamOf(text);
  try {
    TQGM_Mesh_GTSFile mesh(stream, nullptr);
  } catch (const EKorvane& e) {
    return e.what();
  }
  return "(read)";
}

TEST(GTS, ATetrahedronRoundTrips) {
  auto tetrahedron = BuildTetrahedron();
  const std::string text = WriteGTS({tetrahedron.get()});
  // The inner find ends the first line at 5, the outer one starts at 7 and finds 24, so the first
  // 26 characters are compared: the node, edge and face counts and the first node.
  EXPECT_EQ(text.substr(0, text.find("\r\n", text.find("\r\n") + 2) + 2),
            "4 6 4\r\n0.000 0.000 0.000\r\n");
  TMemoryStream stream = StreamOf(text);
  TProgressHandler progress;
  TQGM_Mesh_GTSFile read(stream, &progress);
  EXPECT_EQ(read.GetNodeCount(), 4);
  EXPECT_EQ(LiveEdges(read), 6);
  EXPECT_EQ(read.GetFaceCount(), 4);
  EXPECT_EQ(Corners(read), Corners(*tetrahedron));
  EXPECT_EQ(progress.GetPercent(), 100);
}

// Shell searches and repairs mark nodes in their tags; the export numbers nodes by slot.
TEST(GTS, NodeTagsLeftByAnAlgorithmDoNotChangeTheExport) {
  auto tetrahedron = BuildTetrahedron();
  const std::string clean = WriteGTS({tetrahedron.get()});
  // Reversed tags 3, 2, 1, 0 would renumber the edges if the export relied on them; the zeros set
  // below would make all nodes the same.
  for (int32_t i = 0; i < tetrahedron->GetNodeCount(); ++i) tetrahedron->GetNode(i)->Tag = 3 - i;
  EXPECT_EQ(WriteGTS({tetrahedron.get()}), clean);
  tetrahedron->SetNodeTags(0);
  const std::string text = WriteGTS({tetrahedron.get()});
  EXPECT_EQ(text, clean);
  TMemoryStream stream = StreamOf(text);
  TQGM_Mesh_GTSFile read(stream, nullptr);
  EXPECT_EQ(Corners(read), Corners(*tetrahedron));
}

TEST(GTS, WrittenFormKeepsThreeDecimalsAndCountsLiveRecords) {
  auto mesh =
      BuildMesh({{0.12345f, -0.0001f, 2}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {0, 1, 3}});
  // This marks face 1 as deleted, leaving one face and four of five edges. Its node 5 5 5 is still
  // written, and -0.0001 comes out as 0.000 without a minus sign.
  mesh->GetFace(1)->Edge1 = QGM_DeletedEdge;
  TMeshEdgeRecord* deleted = mesh->GetEdge(4);  // 4-1 of the deleted face; 2-4 stays live
  deleted->Node1 = deleted->Node2 = QGM_DeletedNode;
  EXPECT_EQ(WriteGTS({mesh.get()}),
            "4 4 1\r\n"
            "0.123 0.000 2.000\r\n1.000 0.000 0.000\r\n0.000 1.000 0.000\r\n5.000 5.000 5.000\r\n"
            "1 2\r\n2 3\r\n3 1\r\n2 4\r\n"
            "1 2 3\r\n");
}

TEST(GTS, CommentsEmptyLinesAndLineEndsAreAccepted) {
  TMemoryStream stream =
      StreamOf("3 3 1\n# a comment\n\n0 0 0\r1 0 0\r\n0 1 0\n1 2\n2 3\n3 1\n1 2 3");
  TQGM_Mesh_GTSFile mesh(stream, nullptr);
  EXPECT_EQ(mesh.GetFaceCount(), 1);
  // Node 1 follows the lone CR, so its X proves that CR alone ends a line.
  EXPECT_EQ(mesh.GetNode(1)->X, 1.0f);
}

TEST(GTS, BadFilesRaiseTheirMessages) {
  const std::string cube8 = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  struct Case {
    std::string Text;
    std::string Message;
  };
  // Indices in the file start at 1, so both 0 and one past the count are refused. The header's
  // third number takes the whole rest of the line, hence the long quoted text.
  const Case cases[] = {
      {"8 1 0\n" + cube8 + "1 9\n", "invalid GTS node index"},
      {"8 1 0\n" + cube8 + "0 1\n", "invalid GTS node index"},
      {"3 3 1\n0 0 0\n1 0 0\n0 1 0\n1 2\n2 3\n3 1\n1 2 4\n", "invalid GTS edge index"},
      {"3 3 1\n0 0 0\n1 0 0\n0 1 0\n1 2\n2 3\n3 1\n0 2 3\n", "invalid GTS edge index"},
      {"3 3 1 GtsSurface GtsFace GtsEdge GtsVertex\n",
       "\"1 GtsSurface GtsFace GtsEdge GtsVertex\" is an invalid integer"},
      {"3 0 0\n0 0 0\n1 0 0\n", "invalid GTS coordinate"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadError(c.Text), c.Message) << c.Text;
}

TEST(GTS, AThirdFaceOnAnEdgeGetsItsOwnEdge) {
  auto fan = BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                       {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  const std::string text = WriteGTS({fan.get()});
  TMemoryStream stream = StreamOf(text);
  TQGM_Mesh_GTSFile read(stream, nullptr);
  EXPECT_EQ(read.GetFaceCount(), 3);
  EXPECT_EQ(Corners(read), Corners(*fan));
  for (int32_t i = 0; i < read.GetEdgeCount(); ++i) {
    // An edge record has room for two faces, Face1 and Face2.
    EXPECT_LE(QGM_GetEdgeFaceCount(read.GetEdge(i)), 2);
  }
  // The seven edges of the file and the copy: the first two faces share the file's edge 0-1.
  EXPECT_EQ(LiveEdges(read), 8);
  const TMeshEdgeRecord* shared = read.GetFace(0)->Edge1;
  EXPECT_EQ(shared->Face1, read.GetFace(0));
  EXPECT_EQ(shared->Face2, read.GetFace(1));
  EXPECT_NE(read.GetFace(2)->Edge1, shared);
}

TEST(GTS, FacesWhoseEdgesDoNotCloseATriangleAreDropped) {
  // Faces list edges, not nodes: 1 1 2 repeats an edge, and 1 2 4 is the open chain 1-2, 2-3, 3-4.
  // Both vanish without an error, and edge 3-4 does not stay live.
  TMemoryStream stream =
      StreamOf("4 4 3\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n1 2\n2 3\n3 1\n3 4\n1 2 3\n1 1 2\n1 2 4\n");
  TQGM_Mesh_GTSFile mesh(stream, nullptr);
  EXPECT_EQ(mesh.GetFaceCount(), 1);
  EXPECT_EQ(LiveEdges(mesh), 3);
}

TEST(GTS, SeveralMeshesBecomeOneEachPlacedByItsMatrix) {
  auto a = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  auto b = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const std::string text =
      WriteGTS({a.get(), b.get()}, {TMMatrix(), TMMatrix::CreateTranslationXYZ(0, 0, 3)});
  TMemoryStream stream = StreamOf(text);
  TQGM_Mesh_GTSFile read(stream, nullptr);
  // Stops here on a wrong count, since the lines below index the second face.
  ASSERT_EQ(read.GetFaceCount(), 2);
  // Element 2 is the Z of the first corner, 0 + 3. The second mesh's indices must continue after
  // the first's, or its face would land at Z 0.
  EXPECT_EQ(Corners(read)[1][2], 3.0f);
  EXPECT_EQ(Corners(read)[0][2], 0.0f);
}

}  // namespace
