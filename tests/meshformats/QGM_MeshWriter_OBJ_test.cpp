/*
 * Sends small OBJ texts through the reader, the writer and the reader again, and checks the
 * written lines by pattern and the meshes by value. TObjFiles does both directions in one scratch
 * folder, because the OBJ document, its material library and the texture images refer to each
 * other by file name. The tests go from plain geometry to locale, colours, and textures with
 * merged meshes. CountLines makes the checks independent of where a line stands, while the
 * material library is compared as a whole.
 */
#include "meshformats/QGM_MeshWriter_OBJ.h"

#include "foundation/FileStreams.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "meshformats/QGM_Mesh_OBJ.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace {

using QGM_MeshWriter_OBJ = ScratchFolderTest;

// The corners of a unit cube. OBJ counts vertices from 1, so the faces below use 1 to 8.
const std::string CubeVertices =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
// Six quads, counterclockwise seen from outside. Reading splits each into two triangles, which is
// where the twelve faces in the checks come from.
const std::string CubeFaces =
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// Counts the lines that match the pattern from end to end. getline leaves the \r of a CRLF line in
// place, and it has to go first, or no such line would match.
int32_t CountLines(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  std::istringstream lines(text);
  int32_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    count += std::regex_match(line, re);
  }
  return count;
}

// Folder is put in front of names without a separator, so it must be passed with its closing
// slash.
class TObjFiles {
public:
  explicit TObjFiles(const std::string& folder) : Folder(folder) {}
  // Writes the file name.obj of the meshes; single when there is one.
  std::string Write(const std::string& name, std::initializer_list<TQGM_VirtualMesh*> meshes) {
    const std::string fileName = Folder + name + ".obj";
    {
      // The block ends the writer and then its stream before the same file is opened for reading.
      // The writer gets Folder as well, since the material library and images go there beside the
      // document.
      TUniCodeFileStream stream(fileName, fmCreate);
      TQGM_MeshWriter_OBJ writer(stream, false, meshes.size() == 1, name, Folder);
      writer.WriteHeader();
      for (TQGM_VirtualMesh* mesh : meshes) writer.WriteMesh(*mesh, nullptr, nullptr);
      writer.WriteFooter(nullptr);
      writer.finish();
      stream.finish();
    }
    TUniCodeFileStream stream(fileName, fmOpenRead);
    std::string text(static_cast<size_t>(stream.GetSize()), '\0');
    stream.Read(text.data(), stream.GetSize());
    return text;
  }
  std::unique_ptr<TQGM_Mesh_OBJFile> Read(const std::string& name, const std::string& text) {
    const std::string fileName = Folder + name;
    TUniCodeFileStream stream(fileName, fmCreate);
    stream.WriteString(text);
    // This stream is still in scope when the mesh opens the same path, so the text must be
    // finished first.
    stream.finish();
    return std::make_unique<TQGM_Mesh_OBJFile>(fileName, nullptr, nullptr);
  }
  std::string Folder;
};

TEST_F(QGM_MeshWriter_OBJ, PlainCube) {
  TScratchFolder scratch;
  TObjFiles files(scratch.GetPath() + "/");
  auto cube = files.Read("in.obj", CubeVertices + CubeFaces);
  const std::string text = files.Write("cube", {cube.get()});
  EXPECT_EQ(CountLines(text, "v -?\\d+\\.\\d{5} -?\\d+\\.\\d{5} -?\\d+\\.\\d{5}"), 8);
  EXPECT_EQ(CountLines(text, "vn -?\\d\\.\\d{3} -?\\d\\.\\d{3} -?\\d\\.\\d{3}"), 12);
  // The back reference \2 demands the same normal index at all three corners, so each triangle has
  // one flat normal. The empty place between the slashes shows that no texture coordinate is
  // written.
  EXPECT_EQ(CountLines(text, "f (\\d+)//(\\d+) \\d+//\\2 \\d+//\\2"), 12);
  EXPECT_EQ(CountLines(text, "#{36}"), 5);
  EXPECT_EQ(CountLines(text, "# korvane Wavefront export         #"), 1);
  // Without colours or textures there must be neither a reference to a material library nor the
  // library file.
  EXPECT_EQ(text.find("mtllib"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(scratch.File("cube.mtl")));
  // Back again: the same twelve triangles on the same eight corners.
  auto back = files.Read("back.obj", text);
  EXPECT_EQ(back->GetNodeCount(), 8);
  EXPECT_EQ(back->GetFaceCount(), 12);
  EXPECT_TRUE(back->IsWatertight());
}

// Numbers go through the files with a decimal point whatever the user's locale.
TEST_F(QGM_MeshWriter_OBJ, RoundTripUnderADecimalCommaLocale) {
  TScratchFolder scratch;
  TObjFiles files(scratch.GetPath() + "/");
  std::unique_ptr<TQGM_Mesh_OBJFile> back;
  std::string text;
  {
    // The locale covers reading, writing and reading back, so a decimal comma on either side would
    // show.
    const TScopedLocale german("de_DE.UTF-8");
    auto mesh = files.Read("in.obj", "v 0.5 0 0\nv 1.25 0 0\nv 0 1.5 0\nf 1 2 3\n");
    text = files.Write("out", {mesh.get()});
    back = files.Read("back.obj", text);
  }
  EXPECT_NE(text.find("v 1.25000 0.00000 0.00000"), std::string::npos);
  ASSERT_EQ(back->GetNodeCount(), 3);
  // 1.25 and 1.5 are exact in binary and fit five decimals, so exact comparison is right here.
  EXPECT_EQ(back->GetNode(1)->X, 1.25f);
  EXPECT_EQ(back->GetNode(2)->Y, 1.5f);
}

TEST_F(QGM_MeshWriter_OBJ, ColoursBecomeMaterials) {
  TScratchFolder scratch;
  TObjFiles files(scratch.GetPath() + "/");
  ScratchFolderTest::WriteFile(scratch.File("c.mtl"),
                               "newmtl r\nKd 1 0 0\nnewmtl b\nKd 0 0 0.5\n");
  // Material r is used in two separate runs, with b between them. r covers four quads, or eight
  // triangles, and b two quads, or four triangles.
  auto cube = files.Read("in.obj", CubeVertices + "mtllib c.mtl\nusemtl r\nf 1 4 3 2\n"
                                                   "f 5 6 7 8\nusemtl b\nf 1 2 6 5\nf 2 3 7 6\n"
                                                   "usemtl r\nf 3 4 8 7\nf 4 1 5 8\n");
  const std::string text = files.Write("my part", {cube.get()});
  // The space of "my part" becomes an underscore in the library's name, while the OBJ file keeps
  // it.
  EXPECT_EQ(CountLines(text, "mtllib my_part\\.mtl"), 1);
  // One usemtl line per material although r came in two runs: the writer gathers the faces by
  // material.
  EXPECT_EQ(CountLines(text, "usemtl material_1"), 1);
  EXPECT_EQ(CountLines(text, "usemtl material_2"), 1);
  EXPECT_EQ(CountLines(text, "f (\\d+)//(\\d+) \\d+//\\2 \\d+//\\2"), 12);
  const std::string library = ScratchFolderTest::ReadFile(scratch.File("my_part.mtl"));
  // The colour passes through a byte per channel: 0.5 becomes 128, and 128 / 255 is written as
  // 0.50196.
  EXPECT_EQ(library,
            "####################################\r\n"
            "# korvane Wavefront export         #\r\n"
            "####################################\r\n"
            "newmtl material_1\r\nKa 0.2 0.2 0.2\r\nKd 1.00000 0.00000 0.00000\r\n"
            "Ks 1.0 1.0 1.0\r\n\r\n"
            "newmtl material_2\r\nKa 0.2 0.2 0.2\r\nKd 0.00000 0.00000 0.50196\r\n"
            "Ks 1.0 1.0 1.0\r\n\r\n");
  // Per-face colours come back.
  auto back = files.Read("my part.obj", text);
  auto* colours = back->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  int32_t red = 0;
  int32_t blue = 0;
  for (int32_t f = 0; f < back->GetFaceCount(); ++f) {
    // Red is the low byte and blue the third: 0x0000FF is full red, 0x800000 is blue 128.
    const uint32_t c = colours->GetRecord(f)->Colours[0];
    red += c == 0x0000FF;
    blue += c == 0x800000;
  }
  EXPECT_EQ(red, 8);
  EXPECT_EQ(blue, 4);
}

TEST_F(QGM_MeshWriter_OBJ, TexturesAndMergedMeshes) {
  TScratchFolder scratch;
  TObjFiles files(scratch.GetPath() + "/");
  // The bytes are no image, so the texture has to pass through reader and writer without being
  // decoded.
  ScratchFolderTest::WriteFile(scratch.File("wood.png"), "not really a png");
  ScratchFolderTest::WriteFile(scratch.File("t.mtl"),
                               "newmtl w\nmap_Kd wood.png\nKd 1 1 1\nnewmtl plain\nKd 1 1 1\n");
  // The second face names the fifth coordinate at corner 1 where the first face names the first.
  // The third face carries coordinates too, but its material has no image.
  const std::string textured =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nmtllib t.mtl\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
      "vt 0.00004 0\nusemtl w\nf 1/1 2/2 3/3\nf 1/5 3/3 4/4\nusemtl plain\nf 2/1 1/1 4/1\n";
  auto mesh = files.Read("in.obj", textured);
  const std::string text = files.Write("out", {mesh.get()});
  // (0.00004, 0) falls on the grid point of (0, 0).
  EXPECT_EQ(CountLines(text, "vt \\d\\.\\d{5} \\d\\.\\d{5} 0\\.00000"), 4);
  EXPECT_EQ(CountLines(text, "f (\\d+)/\\d+/(\\d+) \\d+/\\d+/\\2 \\d+/\\d+/\\2"), 2);
  // The face without an image loses its texture coordinates and keeps only its normal.
  EXPECT_EQ(CountLines(text, "f (\\d+)//(\\d+) \\d+//\\2 \\d+//\\2"), 1);
  const std::string library = ScratchFolderTest::ReadFile(scratch.File("out.mtl"));
  // The match holds iterators into library, so the searched string must be a named object that
  // outlives found.
  const std::smatch found = [&] {
    std::smatch m;
    std::regex_search(library, m, std::regex("map_Kd (\\S+)"));
    return m;
  }();
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(std::filesystem::exists(scratch.File(found[1].str())));
  // A second document of the same writer saves no second image.
  std::vector<std::string> before = scratch.Names();
  auto back = files.Read("out.obj", text);
  auto* tex = back->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(tex, nullptr);
  TMeshTexCoordsRecord record{};
  ASSERT_TRUE(tex->GetFaceRecord(0, record));
  EXPECT_EQ(record.TextureNumber, 1);
  EXPECT_EQ(record.UV[1].x, 1.0f);
  EXPECT_EQ(record.UV[2].y, 1.0f);
  // The third face comes back with number 0, which means no texture.
  ASSERT_TRUE(tex->GetFaceRecord(2, record));
  EXPECT_EQ(record.TextureNumber, 0);

  // Two meshes merged: one vertex list of both.
  auto cube = files.Read("cube.obj", CubeVertices + CubeFaces);
  const std::string merged = files.Write("merged", {cube.get(), mesh.get()});
  // Eight cube corners and four of the textured mesh.
  EXPECT_EQ(CountLines(merged, "v .*"), 12);
  EXPECT_EQ(CountLines(merged, "mtllib merged\\.mtl"), 1);
  // New are the documents written and read since, and no image.
  std::vector<std::string> after = scratch.Names(), added;
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  // set_difference needs both ranges sorted, and its result is sorted too, so the expected names
  // are in alphabetical order.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  EXPECT_EQ(added, (std::vector<std::string>{"cube.obj", "merged.mtl", "merged.obj"}));
}

}  // namespace
