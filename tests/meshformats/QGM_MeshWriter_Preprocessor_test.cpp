/*
 * Checks the two preprocessors that turn a mesh into flat index lists for writers. The default one
 * keeps the mesh's own node numbers, while the TexCoords one splits the faces by texture into
 * submeshes and numbers the vertices of each anew. It has no faces until SelectSubMesh is called,
 * so the tests select first and read the lists afterwards. In the lists a face takes four entries,
 * its three corners and a closing -1. Texture coordinates and colours are listed once per distinct
 * value and referred to by index.
 */
#include "meshformats/QGM_MeshWriter_Preprocessor_Default.h"
#include "meshformats/QGM_MeshWriter_Preprocessor_TexCoords.h"

#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the four entries of one face. Null, the answer when the mesh has no such data, becomes an
// empty vector.
std::vector<int32_t> Entries(const int32_t* first) {
  return first != nullptr ? std::vector<int32_t>(first, first + 4) : std::vector<int32_t>{};
}

// Two triangles on four nodes, the first face deleted.
std::unique_ptr<TQGM_BasicMesh> MeshWithDeletedFace() {
  auto mesh = testmeshes::BuildMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                    {{0, 1, 2}, {0, 2, 3}});
  mesh->GetFace(0)->Edge1 = mesh->GetFace(0)->Edge2 = mesh->GetFace(0)->Edge3 = QGM_DeletedEdge;
  return mesh;
}

TEST(QGM_Writer_Preprocessor, DeletedFacesAreSkipped) {
  auto mesh = MeshWithDeletedFace();
  TQGM_Writer_Preprocessor_Default plain(*mesh);
  // Node 1 belongs only to the deleted face but still counts, since this preprocessor leaves the
  // nodes as they are.
  EXPECT_EQ(plain.GetVertexCount(), 4);
  EXPECT_EQ(plain.GetFaceCount(), 1);
  // Face numbers close up over the deleted face: 0 is now the mesh's face 1, and a number past the
  // end gives null.
  EXPECT_EQ(plain.GetFace(0), mesh->GetFace(1));
  EXPECT_EQ(plain.GetFace(1), nullptr);
  EXPECT_EQ(plain.GetVertexIndexList(), (std::vector<int32_t>{0, 2, 3, -1}));
  EXPECT_EQ(plain.GetVertex(3), mesh->GetNode(3));
  EXPECT_EQ(plain.GetVertex(4), nullptr);
  EXPECT_EQ(plain.GetSubMeshCount(), 1);
  EXPECT_FALSE(plain.HasTexCoords() || plain.HasColors() || plain.HasColorAlpha());
  EXPECT_EQ(plain.GetTexCoordIndexList(), nullptr);

  TQGM_Writer_Preprocessor_TexCoords split(*mesh, nullptr, nullptr, 0.001);
  EXPECT_EQ(split.GetFaceCount(), 0);  // nothing selected yet
  EXPECT_EQ(split.GetVertexSourceIndex(0), -1);
  split.SelectSubMesh(0);
  EXPECT_EQ(split.GetFaceCount(), 1);
  // Renumbered in order of first use; the source index leads back to the mesh.
  EXPECT_EQ(split.GetVertexIndexList(), (std::vector<int32_t>{0, 1, 2, -1}));
  EXPECT_EQ(split.GetVertexCount(), 3);
  // The live face uses nodes 0, 2 and 3, which become 0, 1 and 2, so vertex 1 leads back to node
  // 2.
  EXPECT_EQ(split.GetVertexSourceIndex(1), 2);
}

TEST(QGM_Writer_Preprocessor, NodeColoursWithoutTexCoords) {
  auto mesh = testmeshes::BuildMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                    {{0, 1, 2}, {0, 2, 3}});
  TQGM_MeshInformation_ColoredNodes colours(2);
  *colours.GetRecord(0) = {{0xFFFFFFFF, 0, 0xFFFFFFFF}};
  *colours.GetRecord(1) = {{0x80FF0000, 0, 0xFFFFFFFF}};
  TQGM_Writer_Preprocessor_TexCoords split(*mesh, nullptr, &colours, 0.001);
  ASSERT_EQ(split.GetSubMeshCount(), 1);
  split.SelectSubMesh(0);
  // There is one submesh, so -1 and 1 are both out of range, and such a call must leave the
  // current selection alone.
  split.SelectSubMesh(-1);
  split.SelectSubMesh(1);
  EXPECT_EQ(split.GetFaceCount(), 2);  // the selection survived
  // The list starts with the entry (0, 0), and without texture coordinates each corner points to
  // it.
  EXPECT_EQ(split.GetTexCoordCount(), 1);
  EXPECT_FALSE(split.HasTexCoords());
  EXPECT_EQ(Entries(split.GetFaceTexCoordIndices(1)), (std::vector<int32_t>{0, 0, 0, -1}));
  EXPECT_EQ(split.GetColorCount(), 3);
  EXPECT_EQ(split.GetColor(0), 0xFFFFFFFFu);
  EXPECT_EQ(split.GetColor(1), 0u);
  EXPECT_EQ(split.GetColor(2), 0x80FF0000u);
  // An index past the end gives 0, the same value as the stored colour at index 1.
  EXPECT_EQ(split.GetColor(3), 0u);
  // Colours are numbered by first appearance: white 0, zero 1, 0x80FF0000 2. The second face
  // reuses 1 and 0 from the first.
  EXPECT_EQ(*split.GetColorIndexList(), (std::vector<int32_t>{0, 1, 0, -1, 2, 1, 0, -1}));
  EXPECT_TRUE(split.HasColors());
  EXPECT_TRUE(split.HasColorAlpha());
}

TEST(QGM_Writer_Preprocessor, ColourFlags) {
  struct Case {
    std::vector<uint32_t> colours;
    bool hasColors, hasAlpha;
    std::vector<int32_t> indices;
  };
  // In these cases colours count as present once one corner is not 0. Alpha counts once a corner
  // that is not 0 has a top byte other than FF, so the zeros beside 0xFFFFFFFF do not raise the
  // flag.
  const Case cases[] = {
      {{0xFFFFFFFF, 0, 0}, true, false, {0, 1, 1, -1}},
      {{0, 0, 0}, false, false, {0, 0, 0, -1}},
      {{0xFE000000, 0, 0xFE000000}, true, true, {0, 1, 0, -1}},
      {{0, 0x00000001, 0}, true, true, {0, 1, 0, -1}},
  };
  for (const Case& c : cases) {
    auto mesh = testmeshes::BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    TQGM_MeshInformation_ColoredNodes colours(1);
    *colours.GetRecord(0) = {{c.colours[0], c.colours[1], c.colours[2]}};
    TQGM_Writer_Preprocessor_TexCoords split(*mesh, nullptr, &colours, 0.001);
    split.SelectSubMesh(0);
    EXPECT_EQ(split.HasColors(), c.hasColors) << c.colours[0];
    EXPECT_EQ(split.HasColorAlpha(), c.hasAlpha) << c.colours[0];
    EXPECT_EQ(Entries(split.GetFaceColorIndices(0)), c.indices);
  }
}

TEST(QGM_Writer_Preprocessor, TexCoordKeysAndTextures) {
  // Faces: number 0, number 2, number 7 (no description), number 2.
  auto mesh = testmeshes::BuildMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
                                    {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}, {0, 3, 2}});
  TQGM_MeshInformation_TexCoords texCoords(4);
  texCoords.AddTextureWithNumber(1);
  auto* second = texCoords.AddTextureWithNumber(2);
  texCoords.SetFaceRecord(0, {0, {{0.5f, 0.25f}, {0.500001f, 0.25f}, {0.50001f, 0.25f}}});
  texCoords.SetFaceRecord(1, {2, {{0.5f, 0.25f}, {0.500001f, 0.25f}, {0.50001f, 0.25f}}});
  texCoords.SetFaceRecord(2, {7, {{0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.3f}}});
  texCoords.SetFaceRecord(3, {2, {{0.000004f, 0}, {1, 1}, {0.5f, 0.25f}}});
  TQGM_Writer_Preprocessor_TexCoords split(*mesh, &texCoords, nullptr, 0.001);
  // Texture 1 has no faces and number 7 has no description, so neither gives a submesh, and face 2
  // appears in none. What remains is number 0, without a texture, and number 2.
  ASSERT_EQ(split.GetSubMeshCount(), 2);
  split.SelectSubMesh(0);
  EXPECT_EQ(split.GetCurrentTexture(), nullptr);
  // The key is the coordinate times 102400, rounded. 0.5 gives 51200, 0.500001 gives 51200.1 and
  // so the same key, and 0.50001 gives 51201. Index 0 is the preset (0, 0).
  EXPECT_EQ(*split.GetTexCoordIndexList(), (std::vector<int32_t>{1, 1, 2, -1}));
  EXPECT_EQ(split.GetTexCoordCount(), 3);
  EXPECT_EQ(split.GetTexCoord(1)->x, 0.5f);  // the first one seen
  EXPECT_EQ(split.GetColorIndexList(), nullptr);
  EXPECT_EQ(Entries(split.GetFaceColorIndices(0)), std::vector<int32_t>{});
  EXPECT_TRUE(split.HasTexCoords());
  split.SelectSubMesh(1);
  EXPECT_EQ(split.GetCurrentTexture(), second);
  EXPECT_EQ(split.GetFaceCount(), 2);
  EXPECT_EQ(split.GetFace(1), mesh->GetFace(3));
  // (0.000004, 0) rounds to the key of (0, 0).
  EXPECT_EQ(*split.GetTexCoordIndexList(), (std::vector<int32_t>{1, 1, 2, -1, 0, 3, 1, -1}));
  // Numbering starts afresh in this submesh: nodes 0, 2, 3 become 0, 1, 2, and the second face (0,
  // 3, 2) becomes 0, 2, 1.
  EXPECT_EQ(split.GetVertexIndexList(), (std::vector<int32_t>{0, 1, 2, -1, 0, 2, 1, -1}));
}

TEST(QGM_Writer_Preprocessor, HighestTextureNumbers) {
  // 65535 is the last face number; a description numbered beyond it has no faces.
  auto mesh = testmeshes::BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  TQGM_MeshInformation_TexCoords texCoords(1);
  texCoords.AddTextureWithNumber(65536);
  auto* last = texCoords.AddTextureWithNumber(65535);
  texCoords.SetFaceRecord(0, {65535, {{0, 0}, {1, 0}, {1, 1}}});
  TQGM_Writer_Preprocessor_TexCoords split(*mesh, &texCoords, nullptr, 0.001);
  // Only 65535 gives a submesh; the description 65536, though added first, must not shift the
  // selection.
  ASSERT_EQ(split.GetSubMeshCount(), 1);
  split.SelectSubMesh(0);
  EXPECT_EQ(split.GetCurrentTexture(), last);
  EXPECT_EQ(split.GetFaceCount(), 1);
}

TEST(QGM_Writer_Preprocessor, KeyRoundsTiesToEven) {
  // 1/8192 and 3/8192 give the keys 12.5 and 37.5 exactly: they round to 12 and 38.
  auto mesh = testmeshes::BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  TQGM_MeshInformation_TexCoords texCoords(1);
  // The third corner has the key 12 directly, so it shares an entry with the first only if 12.5
  // was rounded down.
  const float twelve = static_cast<float>(12 / 102400.0);
  texCoords.SetFaceRecord(0, {0, {{1.0f / 8192, 0}, {3.0f / 8192, 0}, {twelve, 0}}});
  TQGM_Writer_Preprocessor_TexCoords split(*mesh, &texCoords, nullptr, 0.001);
  split.SelectSubMesh(0);
  // Rounding halves up would turn 12.5 into 13 and give 1, 2, 3 instead.
  EXPECT_EQ(*split.GetTexCoordIndexList(), (std::vector<int32_t>{1, 2, 1, -1}));
}

}  // namespace
