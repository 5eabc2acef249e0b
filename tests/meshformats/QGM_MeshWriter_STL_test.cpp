/*
 * Exports small meshes to memory with the ASCII, binary and colour STL writers and compares the
 * result with exact lines or with fields at fixed byte offsets. Export drives a writer through
 * header, meshes, footer and finish; Lines splits the text form, while FacetAt and CountOf pick
 * records out of the binary form. The length unit and the locale are state of the whole process,
 * so the fixture resets both after each test.
 */
#include "meshformats/QGM_MeshWriter_STL.h"

#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace testmeshes;

namespace {

// Writes the meshes with the writer of the class, in the order a caller drives a writer.
std::string Export(const TQGM_MeshWriterClass& writerClass, const std::string& name,
                   const std::vector<TQGM_VirtualMesh*>& meshes, const TMMatrix* matrix = nullptr,
                   TProgressHandler* progress = nullptr) {
  TMemoryStream stream;
  auto writer = writerClass.Create(stream, false, meshes.size() == 1, name, "");
  writer->WriteHeader();
  for (TQGM_VirtualMesh* mesh : meshes) writer->WriteMesh(*mesh, matrix, progress);
  writer->WriteFooter(progress);
  writer->finish();
  return stream.ToString();
}

// Splits at CR LF and drops the separators. A bare LF stays inside its line and so spoils the
// comparison. Text that does not end in CR LF fails the check below: for "a", CR LF, "b" the loop
// stops with start at 3 while the size is 4.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// A binary STL has an 80 byte header and a 4 byte count, then 50 bytes per facet: twelve floats
// and a 16 bit attribute. Facet 3 thus begins at 84 + 150 = 234. The bytes are copied because such
// offsets are not aligned for floats. The index is not checked, so the caller must know that the
// facet exists.
TSTLFacetRecord FacetAt(const std::string& binary, int index) {
  TSTLFacetRecord facet;
  std::memcpy(&facet, binary.data() + 84 + 50 * index, 50);
  return facet;
}

uint32_t CountOf(const std::string& binary) {
  uint32_t count = 0;
  std::memcpy(&count, binary.data() + 80, 4);
  return count;
}

// Restores millimetres and the C number format after a test.
class STLWriter : public ::testing::Test {
protected:
  // Google Test also calls this when an assertion has ended the test body early, so a failed test
  // does not leave inches behind for the next one.
  void TearDown() override {
    SetLengthUnit(1);
    std::setlocale(LC_ALL, "C");
  }
};

TEST_F(STLWriter, OneTriangleAsASCIISTL) {
  // A locale with a decimal comma must not reach the file.
  const TScopedLocale german("de_DE.UTF-8");
  auto mesh = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(Lines(Export(TQGM_MeshWriter_ASCIISTL::Class, "part.stl", {mesh.get()})),
            (std::vector<std::string>{
                "solid part.stl",
                " facet normal 0.000000 0.000000 1.000000",
                "  outer loop",
                "   vertex 0.000000 0.000000 0.000000",
                "   vertex 1.000000 0.000000 0.000000",
                "   vertex 0.000000 1.000000 0.000000",
                "  endloop",
                " endfacet",
                "endsolid part.stl",
            }));
}

TEST_F(STLWriter, PlacementComesFirstThenTheLengthUnit) {
  auto mesh = BuildTriangle({0, 0, 0}, {25.4f, 0, 0}, {0, 25.4f, 0});
  SetLengthUnit(2);
  std::vector<std::string> lines =
      Lines(Export(TQGM_MeshWriter_ASCIISTL::Class, "p", {mesh.get()}));
  EXPECT_EQ(lines[4], "   vertex 1.000000 0.000000 0.000000");

  // Turned a quarter about z and moved by 25.4 along z: the normal follows the turn only.
  TMMatrix placement = TMMatrix::CreateTranslationXYZ(0, 0, 25.4f);
  // The angle of minus a quarter turn takes the x axis to the y axis, so the corner (25.4, 0, 0)
  // goes to (0, 25.4, 25.4) and is written as 0 1 1. Converting before placing would give a z of
  // 25.4 instead of 1.
  placement.Multiply(TMMatrix::CreateRotationXYZ(0, 0, 1, -1.57079633f));
  lines = Lines(Export(TQGM_MeshWriter_ASCIISTL::Class, "p", {mesh.get()}, &placement));
  EXPECT_EQ(lines[1], " facet normal 0.000000 0.000000 1.000000");
  EXPECT_EQ(lines[4], "   vertex 0.000000 1.000000 1.000000");
  EXPECT_EQ(lines[5], "   vertex -1.000000 0.000000 1.000000");

  // Turned a quarter about x: the normal turns with the part.
  placement = TMMatrix::CreateRotationXYZ(1, 0, 0, -1.57079633f);
  lines = Lines(Export(TQGM_MeshWriter_ASCIISTL::Class, "p", {mesh.get()}, &placement));
  // The same quarter turn about x takes y to z and z to minus y, which shows in both the last
  // vertex and the normal.
  EXPECT_EQ(lines[1], " facet normal 0.000000 -1.000000 0.000000");
  EXPECT_EQ(lines[5], "   vertex 0.000000 0.000000 1.000000");

  // Binary files are converted once as well.
  const std::string binary = Export(TQGM_MeshWriter_STL::Class, "p", {mesh.get()});
  EXPECT_NE(binary.substr(0, 80).find("UNITS=INCH"), std::string::npos);
  const TSTLFacetRecord facet = FacetAt(binary, 0);
  // A second conversion would give 1 / 25.4, about 0.039, instead of 1.
  EXPECT_NEAR(facet.Corners[1].x, 1.0f, 1e-6f);
}

TEST_F(STLWriter, TheSolidNameKeepsPrintableASCIIAndTabs) {
  struct Case {
    std::string Name;
    std::string Solid;
  };
  // Dropping works byte by byte, so both UTF-8 bytes of the umlaut vanish. The literal is split
  // after them because the following c would otherwise be read as part of the hex escape. The name
  // with a NUL is built with its length, 3 + 1 + 4 = 8, since a plain literal would end at the
  // NUL.
  const Case cases[] = {
      {"part.stl", "part.stl"},
      {"Br\xC3\xBC"
       "cke",
       "Brcke"},
      {"a\tb", "a\tb"},
      {"line\r\nbreak", "linebreak"},
      {std::string("nul\0byte", 8), "nulbyte"},
  };
  auto mesh = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        Lines(Export(TQGM_MeshWriter_ASCIISTL::Class, c.Name, {mesh.get()}));
    EXPECT_EQ(lines.front(), "solid " + c.Solid);
    EXPECT_EQ(lines.back(), "endsolid " + c.Solid);
  }
}

TEST_F(STLWriter, DegenerateFacesAndDeletedFaces) {
  auto mesh = BuildMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3}});
  const std::vector<std::string> lines =
      Lines(Export(TQGM_MeshWriter_ASCIISTL::Class, "d", {mesh.get()}));
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[1], " facet normal 0.000000 0.000000 0.000000");
  EXPECT_EQ(lines[8], " facet normal 0.000000 0.000000 1.000000");

  // This value in Edge1 marks the face as deleted while it keeps its place in the mesh. Writers
  // have to skip it, leaving 2 + 7 = 9 lines, and the binary count must leave it out too, or it
  // would not match the facets that follow.
  mesh->GetFace(0)->Edge1 = QGM_DeletedEdge;
  EXPECT_EQ(Lines(Export(TQGM_MeshWriter_ASCIISTL::Class, "d", {mesh.get()})).size(), 9u);
  const std::string binary = Export(TQGM_MeshWriter_STL::Class, "d", {mesh.get()});
  EXPECT_EQ(binary.size(), 84u + 50u);
  EXPECT_EQ(CountOf(binary), 1u);
}

TEST_F(STLWriter, ASCIIProgressEveryTenThousandFaces) {
  auto mesh = BuildStrip(25000);
  std::vector<int32_t> percents;
  TProgressHandler progress(
      [&](int32_t percent, const std::string&) { percents.push_back(percent); });
  // Drops anything reported while the handler was being set up, so that the list holds the reports
  // of the export alone.
  percents.clear();
  Export(TQGM_MeshWriter_ASCIISTL::Class, "p", {mesh.get()}, nullptr, &progress);
  // Reports come at faces 0, 10000 and 20000 of 25000, which are 0, 40 and 80 percent. No closing
  // 100 is expected from the writer.
  EXPECT_EQ(percents, (std::vector<int32_t>{0, 40, 80}));
}

TEST_F(STLWriter, BinaryFilesCountTheFacetsOfAllMeshes) {
  auto first = BuildStrip(3);
  auto second = BuildTriangle({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
  const std::string binary = Export(TQGM_MeshWriter_STL::Class, "p", {first.get(), second.get()});
  // Three faces of the strip and one triangle share a single header and count. Facet 3 is
  // therefore the triangle at z = 5, which also shows that the meshes keep their order.
  ASSERT_EQ(binary.size(), 84u + 4 * 50u);
  EXPECT_EQ(CountOf(binary), 4u);
  EXPECT_NE(binary.substr(0, 80).find("UNITS=MM"), std::string::npos);
  const TSTLFacetRecord last = FacetAt(binary, 3);
  EXPECT_EQ(last.Corners[0].z, 5.0f);
  const TVector3f normal = last.Normal;
  EXPECT_EQ(normal.z, 1.0f);
  EXPECT_EQ(last.Attribute, 0);
}

TEST_F(STLWriter, ColourSTLPacksFiveBitsPerChannel) {
  auto mesh = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // A mesh without colours leaves the attribute at 0, just as the plain binary writer does.
  EXPECT_EQ(FacetAt(Export(TQGM_MeshWriter_COLORSTL::Class, "c", {mesh.get()}), 0).Attribute, 0);

  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(1);
  // Red 255, green 128, blue 0 at every corner: 31, 16 (15.56 rounded) and 0.
  *colours->GetRecord(0) = {{0xFF0080FF, 0xFF0080FF, 0xFF0080FF}};
  mesh->AddInformation(std::move(colours));
  // Red sits in the lowest five bits, green in the next five and blue above them, with the top bit
  // clear. For this colour the word is 31 + 16 * 32 = 543.
  const uint16_t word =
      FacetAt(Export(TQGM_MeshWriter_COLORSTL::Class, "c", {mesh.get()}), 0).Attribute;
  EXPECT_EQ(word & 0x1F, 31);
  EXPECT_EQ((word >> 5) & 0x1F, 16);
  EXPECT_EQ((word >> 10) & 0x1F, 0);
  EXPECT_EQ(word >> 15, 0);
  // The plain binary writer ignores the colours even when the mesh carries them.
  EXPECT_EQ(FacetAt(Export(TQGM_MeshWriter_STL::Class, "c", {mesh.get()}), 0).Attribute, 0);
}

}  // namespace
