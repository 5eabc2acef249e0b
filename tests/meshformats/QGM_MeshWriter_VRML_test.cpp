/*
 * Writes VRML documents into a scratch folder, reads them back as raw text and compares them whole
 * or by fragments, tabs and line ends included. Write runs a writer through its complete sequence
 * and closes the file before ReadText opens it. The texture tests also look at the image files
 * that the writer puts beside the document, whose names begin with that of the document.
 */
#include "meshformats/QGM_MeshWriter_VRML.h"

#include "foundation/FileStreams.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using QGM_MeshWriter_VRML = ScratchFolderTest;

std::string ReadText(const std::string& fileName) {
  TUniCodeFileStream file(fileName, fmOpenRead);
  std::string text(static_cast<size_t>(file.GetSize()), '\0');
  file.Read(text.data(), file.GetSize());
  return text;
}

std::string Write(const std::string& fileName, TQGM_VirtualMesh& mesh, bool singleMesh = true,
                  bool textures = true, bool colours = true) {
  {
    TUniCodeFileStream stream(fileName, fmCreate);
    // The writer gets the folder with its trailing slash, as the place for image files. A name
    // without a slash gives an empty folder, because npos + 1 wraps to 0.
    const size_t slash = fileName.find_last_of('/');
    TQGM_MeshWriter_VRML writer(stream, false, singleMesh, "part", fileName.substr(0, slash + 1));
    writer.ExportTextures = textures;
    writer.ExportNodeColors = colours;
    writer.WriteHeader();
    writer.WriteMesh(mesh, nullptr, nullptr);
    writer.WriteFooter(nullptr);
    // The writer finishes before the stream below it, and the block then ends both, so the text
    // read afterwards is complete.
    writer.finish();
    stream.finish();
  }
  return ReadText(fileName);
}

// The content need not be a real PNG, since the tests only compare the bytes that come out again.
TQGM_TextureStream* Image(const std::string& content) {
  TMemoryStream data;
  data.WriteString(content);
  data.Seek(0, TSeekOrigin::soBeginning);
  return TQGM_TextureStreamManager::AddTexture(data, tkPNG, nullptr, "");
}

// Common to the documents that are compared in full. The generator line is part of the comparison,
// so a change to its wording or version must be made here as well.
const std::string DocumentStart =
    "#VRML V2.0 utf8\r\n"
    "# Created by korvane 7.4.0\r\n"
    "\r\n"
    "NavigationInfo {\r\n"
    "\ttype [ \"EXAMINE\", \"ANY\" ]\r\n"
    "\t}\r\n"
    "\r\n"
    "Transform {\r\n"
    "\tscale 1 1 1\r\n"
    "\ttranslation 0 0 0\r\n"
    "\tchildren [\r\n"
    "\t\tShape {\r\n"
    "\t\t\tgeometry IndexedFaceSet {\r\n"
    "\t\t\t\tcreaseAngle .5\r\n"
    "\t\t\t\tsolid FALSE\r\n";
const std::string DocumentEnd =
    "\t\t\t\t}\r\n"
    "\r\n"
    "\t\t\t}\r\n"
    "\r\n"
    "\t\t]\r\n"
    "\r\n"
    "\t}\r\n"
    "\r\n";

TEST_F(QGM_MeshWriter_VRML, OneTriangleDocument) {
  TScratchFolder scratch;
  auto mesh = testmeshes::BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // A mesh without attachments gets neither a colour nor a texture part, and its coordinates carry
  // no DEF name. The -1 in coordIndex closes the face.
  const std::string expected =
      DocumentStart +
      "\t\t\t\tcoord Coordinate {\r\n"
      "\t\t\t\t\tpoint [\r\n"
      "\t\t\t\t\t\t0.000000 0.000000 0.000000, 1.000000 0.000000 0.000000, "
      "0.000000 1.000000 0.000000 \r\n"
      "\t\t\t\t\t\t]\r\n"
      "\r\n"
      "\t\t\t\t\t}\r\n"
      "\r\n"
      "\t\t\t\tcoordIndex [\r\n"
      "\t\t\t\t\t0, 1, 2, -1 \r\n"
      "\t\t\t\t\t]\r\n"
      "\r\n" +
      DocumentEnd;
  EXPECT_EQ(Write(scratch.File("one.wrl"), *mesh), expected);
  // Collected into one mesh, the same document is written by the footer.
  EXPECT_EQ(Write(scratch.File("collected.wrl"), *mesh, false), expected);
  // Comparing addresses makes sure that ID 7 leads to the class object itself and not to another
  // entry.
  EXPECT_EQ(MeshWriterRegistry().FindByWriterID(7), &TQGM_MeshWriter_VRML::Class);
}

TEST_F(QGM_MeshWriter_VRML, NodeColours) {
  TScratchFolder scratch;
  // The fourth node is used by no face and is still a point.
  auto mesh = testmeshes::BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}});
  // Corners 0 and 2 are red and corner 1 is green, red being the lowest byte. The colour list
  // should hold just two entries, and colorIndex refers to them as 0, 1, 0.
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(1);
  *colours->GetRecord(0) = {{0xFF0000FF, 0xFF00FF00, 0xFF0000FF}};
  mesh->AddInformation(std::move(colours));
  const std::string text = Write(scratch.File("c.wrl"), *mesh);
  // Once colours are written, the coordinates get the name AllCoords, unlike in the plain document
  // below.
  EXPECT_NE(text.find("\t\t\t\tsolid FALSE\r\n\t\t\t\tcolorPerVertex TRUE\r\n"
                      "\t\t\t\tcoord DEF AllCoords Coordinate {\r\n"),
            std::string::npos);
  // The fourth point begins a new line after the comma of the third.
  EXPECT_NE(text.find("0.000000 1.000000 0.000000, \r\n\t\t\t\t\t\t5.000000 5.000000 5.000000 \r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t\t\t\tcolor Color  {\r\n\t\t\t\t\tcolor [\r\n"
                      "\t\t\t\t\t\t1.000000 0.000000 0.000000, 0.000000 1.000000 0.000000 \r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\t\t\t\tcolorIndex [\r\n\t\t\t\t\t0, 1, 0, -1 \r\n"), std::string::npos);
  EXPECT_EQ(text.find("texCoord"), std::string::npos);
  // Without the option the attachment is ignored.
  const std::string plain = Write(scratch.File("p.wrl"), *mesh, true, true, false);
  // Lower case finds the node fields and also colorPerVertex, so nothing of the colours may
  // remain.
  EXPECT_EQ(plain.find("color"), std::string::npos);
  EXPECT_NE(plain.find("\t\t\t\tcoord Coordinate {\r\n"), std::string::npos);
}

TEST_F(QGM_MeshWriter_VRML, TwoTexturesShareThePoints) {
  TScratchFolder scratch;
  // Faces 0 and 2 use texture 1 and face 1 uses texture 2. The writer has to group faces by
  // texture, so the order of faces in the document differs from that in the mesh.
  auto mesh = testmeshes::BuildMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                    {{0, 1, 2}, {0, 2, 3}, {1, 3, 2}});
  auto texCoords = std::make_unique<TQGM_MeshInformation_TexCoords>(3);
  TQGM_MeshInformation_TexCoordTextureInfo* a = texCoords->AddTextureWithNumber(1);
  TQGM_MeshInformation_TexCoordTextureInfo* b = texCoords->AddTextureWithNumber(2);
  a->SetTextureStream(Image("image a"));
  b->SetTextureStream(Image("image b"));
  a->SetDiffuseColor(0.5f, 0.25f, 1.0f);
  texCoords->SetFaceRecord(0, {1, {{0, 0}, {1, 0}, {1, 1}}});
  texCoords->SetFaceRecord(1, {2, {{0, 0}, {1, 1}, {0, 1}}});
  texCoords->SetFaceRecord(2, {1, {{1, 0}, {0, 1}, {1, 1}}});
  // The mesh takes over the attachment, but the object itself stays where it is, so a and b can
  // still be used below.
  mesh->AddInformation(std::move(texCoords));
  const std::string text = Write(scratch.File("t w.wrl"), *mesh);
  const size_t define = text.find("\t\t\t\tcoord DEF AllCoords Coordinate {\r\n");
  const size_t use = text.find("\t\t\t\tcoord USE AllCoords\r\n");
  ASSERT_NE(define, std::string::npos);
  ASSERT_NE(use, std::string::npos);
  // VRML requires a name to be defined before it is used, so the points belong to the first shape
  // and the second one refers to them.
  EXPECT_LT(define, use);
  // The space in the document name turns into an underscore in the image name. The same string
  // serves as the url and as the name of the file on disk.
  const std::string urlA = "t_w_" + a->GetTextureStream()->GetDefaultFileName();
  const std::string urlB = "t_w_" + b->GetTextureStream()->GetDefaultFileName();
  EXPECT_NE(text.find("\t\t\t\ttexture ImageTexture {\r\n\t\t\t\t\turl \"" + urlA + "\"\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("url \"" + urlB + "\""), std::string::npos);
  EXPECT_NE(text.find("\t\t\t\tmaterial Material {\r\n"
                      "\t\t\t\t\tdiffuseColor 0.500000 0.250000 1.000000\r\n"),
            std::string::npos);
  // Equal coordinates within a texture are listed once. Face 0 brings (0,0), (1,0) and (1,1) as 0,
  // 1 and 2; face 2 reuses 1, adds (0,1) as 3 and reuses 2.
  EXPECT_NE(text.find("\t\t\t\ttexCoordIndex [\r\n\t\t\t\t\t0, 1, 2, -1, 1, 3, 2, -1 \r\n"),
            std::string::npos);
  EXPECT_EQ(ReadText(scratch.File(urlA)), "image a");
  EXPECT_EQ(ReadText(scratch.File(urlB)), "image b");
}

TEST_F(QGM_MeshWriter_VRML, ImageSavedOncePerWriter) {
  TScratchFolder scratch;
  auto mesh = testmeshes::BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  auto texCoords = std::make_unique<TQGM_MeshInformation_TexCoords>(1);
  TQGM_MeshInformation_TexCoordTextureInfo* a = texCoords->AddTextureWithNumber(1);
  a->SetTextureStream(Image("image once"));
  texCoords->SetFaceRecord(0, {1, {{0, 0}, {1, 0}, {1, 1}}});
  mesh->AddInformation(std::move(texCoords));
  const std::string fileName = scratch.File("twice.wrl");
  const std::string url = "twice_" + a->GetTextureStream()->GetDefaultFileName();
  {
    TUniCodeFileStream stream(fileName, fmCreate);
    TQGM_MeshWriter_VRML writer(stream, false, true, "part", scratch.File(""));
    // Header and footer are left out because only the two url entries and the image file matter
    // here.
    writer.WriteMesh(*mesh, nullptr, nullptr);
    // With the image removed between the two writes, a second save by the same writer would bring
    // the file back, and the last check would fail.
    std::filesystem::remove(scratch.File(url));
    writer.WriteMesh(*mesh, nullptr, nullptr);
    writer.finish();
    stream.finish();
  }
  const std::string text = ReadText(fileName);
  const size_t first = text.find("url \"" + url + "\"");
  ASSERT_NE(first, std::string::npos);
  // The search resumes one character after the first hit, so it can only succeed if the second
  // write refers to the image as well.
  EXPECT_NE(text.find("url \"" + url + "\"", first + 1), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(scratch.File(url)));
}

}  // namespace
