/*
 * Feeds ASCII PLY texts to the reader, exports the resulting meshes and checks the outcome as
 * exact text or by reading it back. Files in a scratch folder are used instead of memory because
 * textures are named in comment lines and looked up beside the document. The round trip
 * deliberately swaps the textures of two faces, so that it checks which image a face shows and not
 * which number it carries.
 */
#include "meshformats/QGM_MeshWriter_PLY.h"

#include "foundation/FileStreams.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/QGM_Mesh_PLY.h"
#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using QGM_MeshWriter_PLY = ScratchFolderTest;

void WriteText(const std::string& fileName, const std::string& text) {
  TUniCodeFileStream file(fileName, fmCreate);
  file.WriteString(text);
  file.finish();
}

std::string ReadText(const std::string& fileName) {
  TUniCodeFileStream file(fileName, fmOpenRead);
  std::string text(static_cast<size_t>(file.GetSize()), '\0');
  file.Read(text.data(), file.GetSize());
  return text;
}

// The mesh is built from the file and not from the string, so textures named in the text must
// already lie in the same folder.
std::unique_ptr<TQGM_Mesh_PLYFile> Read(const std::string& fileName, const std::string& text) {
  WriteText(fileName, text);
  return std::make_unique<TQGM_Mesh_PLYFile>(fileName, nullptr, nullptr);
}

std::string Write(const std::string& fileName, std::initializer_list<TQGM_VirtualMesh*> meshes) {
  {
    // The block closes the output before ReadText opens the same file.
    TUniCodeFileStream stream(fileName, fmCreate);
    // The directory keeps its closing slash. A name without a slash gives an empty directory,
    // since npos + 1 wraps to 0.
    const size_t slash = fileName.find_last_of('/');
    TQGM_MeshWriter_PLY writer(stream, false, meshes.size() == 1, "part",
                               fileName.substr(0, slash + 1));
    writer.WriteHeader();
    for (TQGM_VirtualMesh* mesh : meshes) writer.WriteMesh(*mesh, nullptr, nullptr);
    writer.WriteFooter(nullptr);
    writer.finish();
    stream.finish();
  }
  return ReadText(fileName);
}

TEST_F(QGM_MeshWriter_PLY, PlainDocument) {
  TScratchFolder scratch;
  auto mesh = Read(scratch.File("in.ply"),
                   "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                   "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                   "end_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0.5\n4 0 1 2 3\n");
  // The quad 0 1 2 3 comes out as the triangles 0 1 2 and 2 3 0, which is why one face in becomes
  // two faces out.
  EXPECT_EQ(Write(scratch.File("out.ply"), {mesh.get()}),
            "ply\r\nformat ascii 1.0\r\n"
            "comment ####################################\r\n"
            "comment # korvane PLY export               #\r\n"
            "comment ####################################\r\n"
            "element vertex 4\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n"
            "element face 2\r\nproperty list uchar int vertex_index\r\nend_header\r\n"
            "0.00000 0.00000 0.00000\r\n1.00000 0.00000 0.00000\r\n1.00000 1.00000 0.00000\r\n"
            "0.00000 1.00000 0.50000\r\n3 0 1 2\r\n3 2 3 0\r\n");
  // Two meshes collected: one document with both vertex lists.
  const std::string both = Write(scratch.File("both.ply"), {mesh.get(), mesh.get()});
  // The same mesh is passed twice and its nodes are not merged: 4 + 4 vertices and 2 + 2 faces.
  EXPECT_NE(both.find("element vertex 8\r\n"), std::string::npos);
  EXPECT_NE(both.find("element face 4\r\n"), std::string::npos);
}

// Colours per node and textures survive a round trip; the texture the first face uses comes
// first, so that the reader's numbering by first occurrence gives the same textures back.
TEST_F(QGM_MeshWriter_PLY, RoundTrip) {
  TScratchFolder scratch;
  WriteText(scratch.File("a.png"), "image a");
  WriteText(scratch.File("b.png"), "image b");
  // The texture numbers 7 and 4 are arbitrary. The reader numbers them by first occurrence, so 7
  // becomes 1 with a.png and 4 becomes 2 with b.png.
  auto mesh = Read(scratch.File("in.ply"),
                   "ply\nformat ascii 1.0\ncomment TextureFile a.png\ncomment TextureFile b.png\n"
                   "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                   "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                   "element face 2\nproperty list uchar int vertex_indices\n"
                   "property list uchar float texcoord\nproperty int texnumber\nend_header\n"
                   "0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 1 2 3\n"
                   "3 0 1 2 6 0 0 1 0 1 1 7\n3 2 3 0 6 1 1 0 1 0 0 4\n");
  auto* tex = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(tex, nullptr);
  TMeshTexCoordsRecord first{};
  ASSERT_TRUE(tex->GetFaceRecord(0, first));
  ASSERT_EQ(first.TextureNumber, 1);
  // Make the first face use the second texture.
  first.TextureNumber = 2;
  tex->SetFaceRecord(0, first);
  TMeshTexCoordsRecord second{};
  tex->GetFaceRecord(1, second);
  second.TextureNumber = 1;
  tex->SetFaceRecord(1, second);

  const std::string text = Write(scratch.File("out.ply"), {mesh.get()});
  auto back = std::make_unique<TQGM_Mesh_PLYFile>(scratch.File("out.ply"), nullptr, nullptr);
  ASSERT_EQ(back->GetNodeCount(), 4);
  EXPECT_EQ(back->GetNode(3)->Y, 1.0f);
  auto* colours = back->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetRecord(0)->Colours[0], 0x0000FFu);
  EXPECT_EQ(colours->GetRecord(0)->Colours[1], 0x00FF00u);
  // Colours are stored per face corner with red in the low byte. Corner 1 of the second face is
  // node 3, whose 1 2 3 becomes 0x030201.
  EXPECT_EQ(colours->GetRecord(1)->Colours[1], 0x030201u);
  auto* backTex = back->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(backTex, nullptr);
  TMeshTexCoordsRecord record{};
  ASSERT_TRUE(backTex->GetFaceRecord(0, record));
  EXPECT_EQ(record.UV[2].x, 1.0f);
  // The image of the face's texture, whatever number it got.
  const auto imageOf = [](TQGM_MeshInformation_TexCoords* t, int32_t number) {
    // Images are compared by digest because the numbers may change on the way. A texture without
    // an image gives an empty string.
    TQGM_TextureStream* image = t->FindTexture(number)->GetTextureStream();
    return image == nullptr ? std::string() : image->GetDigest();
  };
  // tex still holds the swapped assignment, so the first face must show the image that has number
  // 2 there.
  EXPECT_EQ(imageOf(backTex, record.TextureNumber), imageOf(tex, 2));
  ASSERT_TRUE(backTex->GetFaceRecord(1, record));
  EXPECT_EQ(imageOf(backTex, record.TextureNumber), imageOf(tex, 1));
  // The two images must differ, or the comparisons above would also pass with swapped or absent
  // textures.
  EXPECT_NE(imageOf(tex, 1), imageOf(tex, 2));
}

}  // namespace
