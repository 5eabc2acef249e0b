/*
 * Loads meshes from binary and ASCII STL data and writes them back, checking units, colours, edge
 * sharing, progress and deleted faces. Most tests build the input bytes in memory, load them
 * through MeshOfBinary, write with STLOf and inspect single records with FacetAt and Coordinate.
 * Strip supplies geometry of a chosen size. The length unit is process-wide state, so the inch
 * test changes it only within a scope. The last test runs over model files installed on the
 * machine.
 */
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/FileStreams.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_STL.h"
#include "tests/common/Bytes.h"
#include "tests/common/MissingTool.h"
#include "tests/common/ProcessSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The heap stream is handed to TSTLFile with `true` and not deleted here, whereas STLOf passes
// `false` because its stream is a local variable.
std::unique_ptr<TQGM_BasicMesh> MeshOfBinary(const std::string& bytes) {
  auto* stream = new TMemoryStream;
  stream->WriteString(bytes);
  TSTLFile file(stream, true);
  return TQGM_BasicMesh::CreateFromSTLFile(file, {});
}

// The facets the mesh writes, with the writer's header.
std::string STLOf(TQGM_BasicMesh& mesh, bool withColours, std::vector<int32_t>* progress = nullptr,
                  const TMMatrix* matrix = nullptr) {
  TMemoryStream stream;
  TSTLWriter writer(&stream, false);
  mesh.SaveToSTL(writer, matrix, withColours, [&](int32_t percent, const std::string& text) {
    EXPECT_EQ(text, "");
    if (progress != nullptr) progress->push_back(percent);
  });
  // The bytes are taken only after finish(), when the writer has completed the file.
  writer.finish();
  return stream.ToString();
}

TSTLFacetRecord FacetAt(const std::string& stl, int index) {
  TSTLFacetRecord facet;
  // A binary STL has an 80-byte header and a 4-byte facet count, then 50 bytes a facet, so facet 1
  // starts at 134. Nothing is range-checked; tests assert the size first.
  std::memcpy(&facet, stl.data() + 84 + 50 * index, 50);
  return facet;
}

float Coordinate(const TSTLFacetRecord& facet, int corner, int axis) {
  float values[9];
  // Skips the 12 bytes of the normal; the nine floats behind it are the corners in order. Corner
  // 2, axis 1 is values[7], the y of the last corner.
  std::memcpy(values, reinterpret_cast<const char*>(&facet) + 12, sizeof(values));
  return values[corner * 3 + axis];
}

// A strip of n triangles.
std::vector<TSTLFacetRecord> Strip(int n) {
  std::vector<TSTLFacetRecord> facets;
  for (int i = 0; i < n; ++i) {
    // Two triangles make one unit square, so i = 2 and i = 3 both start from x = 1. Both kinds run
    // counterclockwise seen from +z, which is why the writer's normals can be compared with z = 1.
    const float x = float(i / 2);
    if (i % 2 == 0)
      facets.push_back(Facet({x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}));
    else
      facets.push_back(Facet({x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}));
  }
  return facets;
}

TEST(BasicMeshSTL, InchFilesAreScaledToMillimetres) {
  const auto mesh =
      MeshOfBinary(BinarySTL("made in UNITS=INCH", {Facet({1, 2, 3}, {0, 0, 0}, {1, 0, 0})}));
  ASSERT_EQ(mesh->GetNodeCount(), 3);
  // One inch is 25.4 mm, so the corner (1, 2, 3) becomes (25.4, 50.8, 76.2). The same corner under
  // UNITS=MM must stay unscaled.
  EXPECT_FLOAT_EQ(mesh->GetNode(0)->X, 25.4f);
  EXPECT_FLOAT_EQ(mesh->GetNode(0)->Y, 50.8f);
  EXPECT_FLOAT_EQ(mesh->GetNode(0)->Z, 76.2f);
  const auto millimetres =
      MeshOfBinary(BinarySTL("UNITS=MM", {Facet({1, 2, 3}, {0, 0, 0}, {1, 0, 0})}));
  EXPECT_EQ(millimetres->GetNode(0)->Z, 3.0f);
}

TEST(BasicMeshSTL, HeaderColourIsTheDefaultColour) {
  // The length 10 is given because the colour bytes contain zeros, at which a plain C string would
  // end. Attribute 0x8000 has the top bit set and takes the header colour; 0x7FFF has it clear and
  // carries its own, full in all three channels.
  const auto mesh = MeshOfBinary(BinarySTL(std::string("COLOR=\xFF\0\0\xFF", 10),
                                           {Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0x8000),
                                            Facet({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0x7FFF)}));
  const auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetRecord(0)->Colours[0], 0xFF0000FFu);
  EXPECT_EQ(colours->GetRecord(1)->Colours[2], 0x00FFFFFFu);
  EXPECT_EQ(MeshOfBinary(BinarySTL("", {Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}))
                ->GetInformationHandler(),
            nullptr);
}

TEST(BasicMeshSTL, ThreeFacetsOnOneNodePairGiveThreeBorderEdges) {
  // An edge record links at most two faces, but all three facets run between the first two nodes.
  // None of them shares the edge, not even the first two, which would fit together, so there are 3
  // * 3 = 9 edges with one face each.
  const auto mesh = MeshOfBinary(BinarySTL("", {Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                                Facet({1, 0, 0}, {0, 0, 0}, {0, -1, 0}),
                                                Facet({0, 0, 0}, {1, 0, 0}, {0, 0, 1})}));
  EXPECT_EQ(mesh->GetEdgeCount(), 9);
  int32_t border = 0;
  for (int32_t i = 0; i < mesh->GetEdgeCount(); ++i)
    border += QGM_GetEdgeFaceCount(mesh->GetEdge(i)) == 1;
  EXPECT_EQ(border, 9);
}

TEST(BasicMeshSTL, WritesLiveFacesInBatchesOf1024) {
  struct Case {
    int faces;
    std::vector<int32_t> progress;
  };
  // A report follows each full batch and a final 100 ends the run. The steps number faces / 1024 +
  // 1, rounded down: 2049 faces make 3 steps and give 33, 66 and 100, while 1024 faces fill one
  // batch exactly and give 50 before the 100.
  const Case cases[] = {
      {0, {100}},
      {1023, {100}},
      {1024, {50, 100}},
      {2049, {33, 66, 100}},
  };
  for (const auto& c : cases) {
    const auto facets = Strip(c.faces);
    const auto mesh = MeshOfBinary(BinarySTL("", facets));
    std::vector<int32_t> progress;
    const std::string stl = STLOf(*mesh, false, &progress);
    EXPECT_EQ(progress, c.progress) << c.faces;
    ASSERT_EQ(stl.size(), 84u + 50 * c.faces);
    // Samples every 97th face. The odd step alternates between the two triangle shapes, and in the
    // largest case the samples reach all full batches.
    for (int i = 0; i < c.faces; i += 97) {
      const TSTLFacetRecord written = FacetAt(stl, i);
      for (int k = 0; k < 9; ++k)
        EXPECT_EQ(Coordinate(written, k / 3, k % 3), Coordinate(facets[i], k / 3, k % 3));
      EXPECT_EQ(uint16_t{written.Attribute}, 0);
      const TVector3f normal = written.Normal;
      EXPECT_EQ(normal.z, 1.0f);
    }
  }
}

TEST(BasicMeshSTL, DeletedFacesAreNotWritten) {
  auto mesh = MeshOfBinary(BinarySTL("", Strip(3)));
  TMeshFaceRecord* face = mesh->GetFace(1);
  for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
    mesh->UnlinkFaceFromEdge(face, edge);
  face->Edge1 = face->Edge2 = face->Edge3 = QGM_DeletedEdge;
  const std::string stl = STLOf(*mesh, false);
  // Three faces were loaded and one deleted, so two records of 50 bytes remain; the deleted one
  // must leave no gap.
  ASSERT_EQ(stl.size(), 84u + 100);
  EXPECT_EQ(Coordinate(FacetAt(stl, 1), 0, 0), 1.0f);
}

TEST(BasicMeshSTL, ColoursRoundTripInFiveBitsPerChannel) {
  // Each word packs three 5-bit channels: the second holds 1, 16 and 30, near the ends and the
  // middle of the range, where a rounding slip would show. The last word, 0, is black. The top bit
  // is clear in all four, so no facet asks for a header colour.
  const uint16_t words[] = {0x7FFF, 1 | 16 << 5 | 30 << 10, 31, 0};
  std::vector<TSTLFacetRecord> facets = Strip(4);
  for (int i = 0; i < 4; ++i) facets[i].Attribute = words[i];
  auto mesh = MeshOfBinary(BinarySTL("", facets));
  const std::string coloured = STLOf(*mesh, true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uint16_t{FacetAt(coloured, i).Attribute}, words[i]) << i;
  const std::string plain = STLOf(*mesh, false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uint16_t{FacetAt(plain, i).Attribute}, 0) << i;

  // Without node colours the words stay 0, and an empty handler is left behind.
  auto uncoloured = MeshOfBinary(BinarySTL("", Strip(2)));
  ASSERT_EQ(uncoloured->GetInformationHandler(), nullptr);
  const std::string stl = STLOf(*uncoloured, true);
  EXPECT_EQ(uint16_t{FacetAt(stl, 1).Attribute}, 0);
  ASSERT_NE(uncoloured->GetInformationHandler(), nullptr);
  EXPECT_EQ(uncoloured->GetInformationHandler()->GetCount(), 0);
}

// Written in inch mode, read back: the millimetre geometry again, converted exactly once.
TEST(BasicMeshSTL, InchModeRoundTripKeepsMillimetres) {
  const auto mesh =
      MeshOfBinary(BinarySTL("", {Facet({25.4f, 50.8f, 76.2f}, {127, 0, 0}, {0, 254, 2.54f})}));
  const TMMatrix shift = TMMatrix::CreateTranslationXYZ(25.4f, 0, 0);
  const std::string stl = [&] {
    // Inch mode ends with the lambda, after the bytes are written. Reading back below therefore
    // depends on the header's unit alone.
    TScopedLengthUnit inch(2);
    return STLOf(*mesh, false, nullptr, &shift);
  }();
  EXPECT_NE(stl.substr(0, 80).find("UNITS=INCH"), std::string::npos);
  // The shift is in millimetres and is applied before the conversion: (25.4 + 25.4) / 25.4 = 2.
  // Corner 2 has y = 254, which gives 10.
  EXPECT_FLOAT_EQ(Coordinate(FacetAt(stl, 0), 0, 0), 2.0f);
  EXPECT_FLOAT_EQ(Coordinate(FacetAt(stl, 0), 2, 1), 10.0f);

  const auto read = MeshOfBinary(stl);
  ASSERT_EQ(read->GetNodeCount(), 3);
  const float expected[3][3] = {{50.8f, 50.8f, 76.2f}, {152.4f, 0, 0}, {25.4f, 254, 2.54f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(read->GetNode(i)->X, expected[i][0]);
    EXPECT_FLOAT_EQ(read->GetNode(i)->Y, expected[i][1]);
    EXPECT_FLOAT_EQ(read->GetNode(i)->Z, expected[i][2]);
  }
  const TVector3f normal = FacetAt(stl, 0).Normal;
  // The normal must keep unit length although the coordinates were scaled.
  EXPECT_NEAR(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z, 1.0f, 1e-6f);
}

TEST(BasicMeshSTL, AsciiSolidsAndReleasedFacets) {
  const std::string text =
      "solid one\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
      "0\nendloop\n"
      "endfacet\nendsolid one\nsolid two\nfacet normal 0 0 0\nouter loop\nvertex 0 0 5\nvertex 1 0 "
      "5\n"
      "vertex 0 1 5\nendloop\nendfacet\nfacet normal 0 0 0\nouter loop\nvertex 1 0 5\nvertex 1 1 "
      "5\n"
      "vertex 0 1 5\nendloop\nendfacet\nendsolid two\n";
  TMemoryStream stream;
  stream.WriteString(text);
  TAsciiSTL stl(stream, {});
  // Index 1 picks the second solid, recognisable by z = 5, and `false` keeps the facets in the
  // reader. Its two triangles share a diagonal, hence 4 nodes and 5 edges.
  const auto second = TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, 1, false);
  EXPECT_EQ(second->GetFaceCount(), 2);
  EXPECT_EQ(second->GetNodeCount(), 4);
  EXPECT_EQ(second->GetEdgeCount(), 5);
  EXPECT_EQ(second->GetNode(0)->Z, 5.0f);
  EXPECT_EQ(stl.GetFacetCount(), 3);
  // -1 takes the facets of all solids and `true` releases them afterwards, so the next call finds
  // none and returns an empty mesh instead of failing.
  const auto all = TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, -1, true);
  EXPECT_EQ(all->GetFaceCount(), 3);
  EXPECT_EQ(stl.GetFacetCount(), 0);
  EXPECT_EQ(TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, -1, true)->GetFaceCount(), 0);
}

// Every STL of the model collection either loads or is refused with the reader's own error.
TEST(BasicMeshSTL, ModelCollectionFilesLoadOrAreRefused) {
  const std::filesystem::path folder = "/usr/share/assimp/models";
  if (!std::filesystem::is_directory(folder)) KORVANE_SKIP_MISSING(folder.string() + " is not installed");
  int loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string extension = entry.path().extension().string();
    // Lower-casing lets .STL files take part. The lambda takes an unsigned char because
    // std::tolower is undefined for negative values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (!entry.is_regular_file() || extension != ".stl") continue;
    const std::string name = entry.path().string();
    // A number that cannot be converted is accepted as a refusal whatever its message, while an
    // EKorvane must carry one of the two reader messages. Another exception type ends the test as
    // a failure.
    try {
      std::unique_ptr<TQGM_BasicMesh> mesh;
      const int32_t kind = GetSTLFileKind(name);
      if (kind == STLKindBinary) {
        TSTLFile file(new TUniCodeFileStream(name, fmOpenRead | fmShareDenyWrite), true);
        mesh = TQGM_BasicMesh::CreateFromSTLFile(file, {});
      } else if (kind == STLKindASCII) {
        // Declared before the reader that uses it, so it is destroyed after it.
        TUniCodeFileStream stream(name, fmOpenRead | fmShareDenyWrite);
        TAsciiSTL stl(stream, {});
        mesh = TQGM_BasicMesh::CreateFromAsciiSTL(stl, {}, -1, true);
      } else {
        continue;
      }
      ++loaded;
      for (int32_t i = 0; i < mesh->GetFaceCount(); ++i)
        ASSERT_TRUE(QGM_IsFaceValid(mesh->GetFace(i))) << name;
    } catch (const EConvertError&) {
    } catch (const EKorvane& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message == "Invalid STL File..." || message == "Invalid ASCII STL File")
          << name << ": " << message;
    }
  }
  // Without this the test would also pass if each file were refused.
  EXPECT_GT(loaded, 0);
}

}  // namespace
