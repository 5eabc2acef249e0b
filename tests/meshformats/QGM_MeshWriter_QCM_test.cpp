/*
 * Sends meshes through the writer registered under ID 8 into a memory stream and reads them back
 * with TQGM_BasicMesh::CreateFromCompactStream. One test follows a texture from the global texture
 * store into the stream and out again, after the store has dropped the image. The other joins two
 * meshes in one stream and also reads a stream that was given no mesh.
 */
#include "meshformats/QGM_MeshWriter_QCM.h"

#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/QGM_MeshWriter.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testmeshes;

namespace {

TMemoryStream Export(const std::vector<TQGM_VirtualMesh*>& meshes,
                     const std::vector<TMMatrix>& matrices) {
  TMemoryStream file;
  auto writer =
      MeshWriterRegistry().FindByWriterID(8)->Create(file, false, meshes.size() == 1, "m", "");
  writer->WriteHeader();
  // Meshes and matrices are paired by index, so a caller passes at least as many matrices as
  // meshes.
  for (size_t i = 0; i < meshes.size(); ++i) writer->WriteMesh(*meshes[i], &matrices[i], nullptr);
  writer->WriteFooter(nullptr);
  writer->finish();
  // Writing leaves the position at the end; the reader takes the stream from where it stands.
  file.SetPosition(0);
  return file;
}

TEST(QCMWriter, ATexturedMeshKeepsItsCoordinatesAndItsImage) {
  auto mesh = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const std::string image = "\x89PNG qcm round trip image";
  TUUID imageID;
  {
    auto texCoords = std::make_unique<TQGM_MeshInformation_TexCoords>(1);
    TMemoryStream data;
    data.WriteString(image);
    data.SetPosition(0);
    TQGM_TextureStream* texture =
        TQGM_TextureStreamManager::AddTextureStream(data, tkPNG, "wood.png");
    // The ID is kept as a value because the texture itself is expected to be gone after
    // RemoveUnused.
    imageID = texture->GetUUID();
    TQGM_MeshInformation_TexCoordTextureInfo* info = texCoords->AddTexture();
    info->SetTextureStream(texture);
    // A face names its texture by number, not by index, so the number is taken from the info just
    // added.
    texCoords->SetFaceRecord(
        0, {static_cast<uint16_t>(info->GetNumber()), {{0.25f, 0.5f}, {1, 0}, {0, 1}}});
    mesh->AddInformation(std::move(texCoords));
  }
  TMemoryStream file = Export({mesh.get()}, {TMMatrix::CreateTranslationXYZ(0, 0, 2)});
  // The image is dropped from the store, so only the file can bring it back.
  mesh.reset();
  TQGM_TextureStreamManager::RemoveUnused();
  ASSERT_EQ(TQGM_TextureStreamManager::FindTexture(imageID), nullptr);
  std::unique_ptr<TQGM_BasicMesh> read = TQGM_BasicMesh::CreateFromCompactStream(file);

  ASSERT_EQ(read->GetFaceCount(), 1);
  // The matrix is applied to the written nodes: z = 0 moved by 2 is read back as 2.
  EXPECT_NEAR(read->GetNode(0)->Z, 2.0f, 1e-4f);
  auto* texCoords = read->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(texCoords, nullptr);
  TMeshTexCoordsRecord record{};
  ASSERT_TRUE(texCoords->GetFaceRecord(0, record));
  const TVector2f first = record.UV[0];
  EXPECT_EQ(first.x, 0.25f);
  EXPECT_EQ(first.y, 0.5f);
  // The number read from the face has to lead to a texture info of the same mesh; its value need
  // not match the one written.
  TQGM_MeshInformation_TexCoordTextureInfo* info = texCoords->FindTexture(record.TextureNumber);
  ASSERT_NE(info, nullptr);
  TQGM_TextureStream* texture = info->GetTextureStream();
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->GetUUID().IsEqual(imageID));
  std::string bytes(static_cast<size_t>(texture->GetData().GetSize()), '\0');
  texture->GetData().SetPosition(0);
  texture->GetData().ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(bytes, image);
}

TEST(QCMWriter, SeveralMeshesBecomeOneStream) {
  auto a = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  auto b = BuildTetrahedron();
  TMemoryStream file =
      Export({a.get(), b.get()}, {TMMatrix(), TMMatrix::CreateTranslationXYZ(20, 0, 0)});
  std::unique_ptr<TQGM_BasicMesh> read = TQGM_BasicMesh::CreateFromCompactStream(file);
  // One triangle and the four faces of the tetrahedron.
  EXPECT_EQ(read->GetFaceCount(), 5);
  const TOutboxRecord box = read->GetOutbox(nullptr);
  // The second mesh keeps its own matrix: its largest x of 10 is moved by 20 to 30, beyond the
  // triangle, which ends at 1.
  EXPECT_NEAR(box.Maximum.x, 30.0f, 1e-3f);

  // Nothing given: the stream of an empty mesh.
  TMemoryStream empty;
  TQGM_MeshWriter_QCM writer(empty, false, false, "m", "");
  writer.WriteHeader();
  writer.WriteFooter(nullptr);
  writer.finish();
  empty.SetPosition(0);
  EXPECT_EQ(TQGM_BasicMesh::CreateFromCompactStream(empty)->GetFaceCount(), 0);
}

}  // namespace
