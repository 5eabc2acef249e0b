/*
 * Exports small meshes through the registered AMF writer into memory, compares the bytes with
 * hand-built XML, then reads them back with the project's own reader and with assimp. Export
 * drives the writer in a fixed order: create, set Compress, header, one WriteMesh per mesh,
 * footer, finish. Object, Vertex and Triangle build the expected document piece by piece, down to
 * indentation and CRLF line ends. The zipped output is judged against the plain one, so the text
 * itself is pinned only once.
 */
#include "meshformats/QGM_MeshWriter_AMF.h"

#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "meshformats/QGM_Mesh_AMF.h"
#include "meshformats/UnzipHandler.h"
#include "tests/common/MissingTool.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace testmeshes;

namespace {

// Compress belongs to the AMF writer and not to the base that the registry returns, hence the
// cast; it is set before WriteHeader, the first call that writes. finish precedes ToString because
// a zip archive gets its directory last.
std::string Export(const std::vector<TQGM_VirtualMesh*>& meshes, bool compress, TMemoryStream& stream) {
  auto writer = MeshWriterRegistry().FindByWriterID(5)->Create(stream, false, meshes.size() == 1, "part.amf", "");
  static_cast<TQGM_MeshWriter_AMF&>(*writer).Compress = compress;
  writer->WriteHeader();
  for (TQGM_VirtualMesh* mesh : meshes) writer->WriteMesh(*mesh, nullptr, nullptr);
  writer->WriteFooter(nullptr);
  writer->finish();
  return stream.ToString();
}

std::string Vertex(const std::string& xyz) {
  return "      <vertex>\r\n        <coordinates>\r\n          " + xyz + "\r\n        </coordinates>\r\n      </vertex>\r\n";
}

std::string Object(int id, const std::string& vertices, const std::string& triangles) {
  return "  <object id=\"" + std::to_string(id) + "\">\r\n    <mesh>\r\n      <vertices>\r\n" + vertices +
         "      </vertices>\r\n      <volume>\r\n" + triangles + "      </volume>\r\n    </mesh>\r\n  </object>\r\n";
}

std::string Triangle(int a, int b, int c) {
  return "      <triangle>\r\n        <v1>" + std::to_string(a) + "</v1><v2>" + std::to_string(b) + "</v2><v3>" +
         std::to_string(c) + "</v3>\r\n      </triangle>\r\n";
}

}  // namespace

// A deleted face and the nodes only it uses are left out; nodes are numbered by first use;
// the second object has id 1; coordinates have three decimals whatever the locale.
TEST(QGM_MeshWriter_AMF, WritesLiveFacesWithNodesByFirstUse) {
  auto first = BuildMesh({{0, 0, 0}, {1.25f, 0, 0}, {0, 2.0004f, 0}, {5, 5, 5}, {6, 6, 6}}, {{0, 3, 4}, {2, 1, 0}});
  TMeshFaceRecord* deleted = first->GetFace(0);
  // With its three edges marked, face 0 counts as deleted, and nodes 3 and 4 have no user left.
  deleted->Edge1 = deleted->Edge2 = deleted->Edge3 = QGM_DeletedEdge;
  auto second = BuildTriangle({-1, -0.0001f, 3}, {1, 0, 3}, {0, 1, 3});
  // The live face is (2, 1, 0), so node 2 is written first and the triangle still reads 0, 1, 2.
  // 2.0004 rounds to 2.000, and -0.0001 must come out as 0.000 without a minus sign.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<amf version=\"0.44\" units=\"mm\">\r\n" +
      Object(0,
             Vertex("<x>0.000</x><y>2.000</y><z>0.000</z>") + Vertex("<x>1.250</x><y>0.000</y><z>0.000</z>") +
                 Vertex("<x>0.000</x><y>0.000</y><z>0.000</z>"),
             Triangle(0, 1, 2)) +
      Object(1,
             Vertex("<x>-1.000</x><y>0.000</y><z>3.000</z>") + Vertex("<x>1.000</x><y>0.000</y><z>3.000</z>") +
                 Vertex("<x>0.000</x><y>1.000</y><z>3.000</z>"),
             Triangle(0, 1, 2)) +
      "</amf>\r\n";
  // German uses a decimal comma: a writer that formatted by locale would give 1,250 in the second
  // pass.
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    const TScopedLocale scoped(locale);
    TMemoryStream stream;
    EXPECT_EQ(Export({first.get(), second.get()}, false, stream), expected) << locale;
  }
}

TEST(QGM_MeshWriter_AMF, CompressedIsOneDeflatedMemberAndReadsBack) {
  auto mesh = BuildTetrahedron();
  TMemoryStream plain;
  const std::string text = Export({mesh.get()}, false, plain);
  TMemoryStream zipped;
  const std::string archive = Export({mesh.get()}, true, zipped);
  ASSERT_EQ(archive.substr(0, 2), "PK");
  // The compression method of a zip local header starts at byte 8.
  EXPECT_EQ(archive[8], 8);  // deflated
  TKorvaneUnzipHandler handler(zipped);
  ASSERT_EQ(handler.GetCount(), 1);
  EXPECT_EQ(handler.GetEntry(0).Name, "model.amf");
  EXPECT_EQ(handler.GetEntry(0).Data.ToString(), text);
  for (TMemoryStream* stream : {&plain, &zipped}) {
    TQGM_Mesh_AMFFile read(*stream);
    EXPECT_EQ(read.GetNodeCount(), 4);
    ASSERT_EQ(read.GetFaceCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      TMeshNodeRecord *a, *b, *c, *p, *q, *r;
      QGM_GetFaceNodes(mesh->GetFace(i), a, b, c);
      QGM_GetFaceNodes(read.GetFace(i), p, q, r);
      // Comparing corner by corner also pins face order and winding. The comparison is exact, so
      // the tetrahedron's coordinates must survive three decimals.
      for (auto [m, n] : {std::pair{a, p}, std::pair{b, q}, std::pair{c, r}})
        EXPECT_TRUE(m->X == n->X && m->Y == n->Y && m->Z == n->Z) << i;
    }
    // Four triangles have twelve sides, which pair up to six edges only if the faces share their
    // nodes after reading.
    EXPECT_EQ(read.GetEdgeCount(), 6);
  }
}

// assimp reads our uncompressed AMF (it cannot read zipped AMF).
TEST(QGM_MeshWriter_AMF, PeerReadsPlainOutput) {
  if (std::system("assimp version >/dev/null 2>&1") != 0) KORVANE_SKIP_MISSING("assimp missing");
  auto mesh = BuildTetrahedron();
  TMemoryStream stream;
  const std::string text = Export({mesh.get()}, false, stream);
  TScratchFolder folder;
  // The unnamed ofstream is destroyed at the end of this statement, so the file is closed before
  // assimp opens it.
  std::ofstream(folder.File("t.amf"), std::ios::binary) << text;
  // The status of a pipeline is that of its last command, so 0 means that grep found the face
  // count.
  EXPECT_EQ(std::system(("assimp info " + folder.File("t.amf") + " 2>&1 | grep -q 'Faces: *4'").c_str()), 0);
}
