/*
 * Checks how a mesh becomes drawables with vertex buffers, by building small meshes and reading
 * back what the model wrote. A test sets up the GL table first, then the mesh, then the model, and
 * looks at the buffers through that table. Faces are drawn without shared vertices, so vertex 3 *
 * n + k is corner k of the nth drawn face of a drawable, and the expected indices rest on that.
 * Deleted faces take no vertices and so shift the faces behind them. The last tests use the mapped
 * model, which also finds a mesh face in the buffers and changes it in place.
 */
#include "render/OGLmeshModel.h"

#include "ModelTestGL.h"
#include "tests/common/TestMeshes.h"

#include "foundation/ScopeGuard.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_NodeNormals.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

using testmeshes::TTestMeshBuilder;

// A strip of faces along x: face i has the corners (i, 0, z), (i + 1, 0, z), (i, 1, z) or the
// next three of the strip; z is the face index, so every face has its own height.
std::unique_ptr<TQGM_BasicMesh> StripMesh(int32_t faceCount) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TTestMeshBuilder builder(*mesh);
  // The three nodes added here belong to one face alone, so moving or colouring a face cannot
  // touch its neighbours through a common node. The corners run counter-clockwise in a plane of
  // constant z, which makes the normal (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
  for (int32_t i = 0; i < faceCount; ++i) {
    const float z = static_cast<float>(i);
    const int a = builder.AddNode({0, 0, z});
    const int b = builder.AddNode({1, 0, z});
    const int c = builder.AddNode({0, 1, z});
    builder.AddFace({a, b, c});
  }
  return mesh;
}

std::vector<int32_t> PickIds(TModelTestGL& gl, const TOGLmodel& model, int32_t drawable) {
  std::vector<int32_t> faces;
  const auto ids = gl.Values<int32_t>(*model.GetDrawable(drawable), TOGLdrawable::BufferSecondary);
  // A face takes three vertices; its id is read from the first of them, which gives one entry per
  // face in drawing order.
  for (size_t v = 0; v < ids.size(); v += 3) faces.push_back(ids[v]);
  return faces;
}

std::vector<int32_t> ChunkSizes(const TOGLmodel& model) {
  std::vector<int32_t> sizes;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i)
    sizes.push_back(model.GetDrawable(i)->GetVertexCount() / 3);
  return sizes;
}

TEST(OGLmeshModel, ChunksFollowTheDriversElementLimits) {
  struct Case {
    int32_t maxVertices, maxIndices, faces;
    std::vector<int32_t> chunks;
  };
  // The smaller driver limit divided by 3 is the number of faces a chunk may hold, but never less
  // than 256. The faces are then spread evenly over the fewest chunks that hold them, the first
  // ones taking the remainder. With 3000 the limit is 1000 faces, so 2500 faces need 3 chunks of
  // 833 with one left over: 834, 833, 833. With 1500 indices the limit is 500, which gives 5
  // chunks. 1000 faces just fill one chunk.
  const Case cases[] = {
      {3000, 3000, 2500, {834, 833, 833}},
      {3000, 1500, 2500, {500, 500, 500, 500, 500}},
      {600, 3000, 256, {256}},  // 200 faces would be below the least limit of 256
      {0, 0, 257, {129, 128}},  // a driver that answers nothing
      {3000, 3000, 1000, {1000}},
  };
  for (const Case& c : cases) {
    TModelTestGL gl;
    gl.MaxElementsVertices = c.maxVertices;
    gl.MaxElementsIndices = c.maxIndices;
    auto mesh = StripMesh(c.faces);
    TOGLmeshModel model(OGLRenderSchemeShader, OGLLoadSecondaryColors, *mesh);
    EXPECT_EQ(ChunkSizes(model), c.chunks) << c.maxVertices << " " << c.faces;
    std::vector<int32_t> all;
    for (int32_t i = 0; i < model.GetDrawableCount(); ++i)
      for (int32_t face : PickIds(gl, model, i)) all.push_back(face);
    ASSERT_EQ(static_cast<int32_t>(all.size()), c.faces);
    // Together the chunks hold the mesh's faces in their own order, with none lost or doubled at a
    // chunk border.
    for (int32_t i = 0; i < c.faces; ++i) EXPECT_EQ(all[i], i);
  }
}

TEST(OGLmeshModel, PositionsFollowTheFaceNodesAndTheBoxTheMesh) {
  TModelTestGL gl;
  auto mesh = testmeshes::MakeMesh(testmeshes::TetrahedronNodes(), testmeshes::TetrahedronFaces());
  // The marker in Edge1 deletes a face without taking it out of the mesh. Three of the four faces
  // are left to draw, hence 9 vertices below.
  mesh->GetFace(2)->Edge1 = QGM_DeletedEdge;
  TOGLmeshModel model(OGLRenderSchemeFixedFunction, 0, *mesh);
  ASSERT_EQ(model.GetDrawableCount(), 1);
  const TOGLdrawable& d = *model.GetDrawable(0);
  EXPECT_EQ(d.GetPrimitiveKind(), static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_EQ(d.GetVertexCount(), 9);
  // With no load flags the drawable gets positions only.
  EXPECT_FALSE(d.HasNormals() || d.HasColors() || d.HasTexCoords() || d.HasSecondaryColors());
  const auto positions = gl.Values<float>(d, TOGLdrawable::BufferPositions);
  // Faces 0, 1 and 3: (0, 2, 1), (0, 1, 3), (1, 2, 3).
  const std::vector<float> expected = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                       1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(positions, expected);
  // The box holds the least x, y, z and then the greatest.
  EXPECT_EQ(model.GetOutbox(), (std::array<double, 6>{0, 0, 0, 1, 1, 1}));
  // Positions are given the static usage hint, unlike the colour buffers, which are made to be
  // rewritten.
  EXPECT_EQ(gl.BufferOf(d, TOGLdrawable::BufferPositions).Usage,
            static_cast<uint32_t>(GL_STATIC_DRAW));
}

TEST(OGLmeshModel, AMeshWithoutFacesGivesNoDrawablesAndKeepsTheBox) {
  TModelTestGL gl;
  TQGM_BasicMesh empty;
  TOGLmeshModel model(OGLRenderSchemeShader, 31, empty);
  EXPECT_EQ(model.GetDrawableCount(), 0);
  // A model without drawables has no colour buffer either, so recolouring it raises just as for a
  // model loaded without colours, whatever flags it was given.
  EXPECT_EQ(ExceptionMessage([&] { model.SetAllColors(0, 0); }), "No colors loaded.");
  // Loading a mesh without faces must not reset the box. A box set by hand beforehand shows that
  // it is left alone; the fourth component of the two points is not part of it.
  model.SetBoundsFromOutbox({{1, 1, 1, 0}, {2, 2, 2, 0}});
  model.LoadFromMesh(empty, 31);
  EXPECT_EQ(model.GetOutbox(), (std::array<double, 6>{1, 1, 1, 2, 2, 2}));
}

TEST(OGLmeshModel, NormalsAndColoursFromTheMeshOrTheirDefaults) {
  TModelTestGL gl;
  auto mesh = StripMesh(2);
  {
    TOGLmeshModel plain(OGLRenderSchemeShader, OGLLoadNormals | OGLLoadColors | OGLLoadBackColors,
                        *mesh);
    const TOGLdrawable& d = *plain.GetDrawable(0);
    const auto normals = gl.Values<float>(d, TOGLdrawable::BufferNormals);
    // The mesh carries no normals here, and both faces lie in planes of constant z, so the six
    // vertices get (0, 0, 1).
    for (size_t v = 0; v < 6; ++v)
      EXPECT_EQ(std::vector<float>(normals.begin() + 3 * v, normals.begin() + 3 * v + 3),
                (std::vector<float>{0, 0, 1}));
    for (uint32_t c : gl.Values<uint32_t>(d, TOGLdrawable::BufferColors)) EXPECT_EQ(c, 0xFFFFFFFFu);
    const auto back = gl.Values<uint8_t>(d, TOGLdrawable::BufferBackColors);
    // Back colours are packed as three bytes per vertex, so 6 vertices take 18 bytes. Front
    // colours take four, which is why the two buffers are indexed differently throughout these
    // tests.
    ASSERT_EQ(back.size(), 18u);
    for (size_t v = 0; v < 6; ++v)
      EXPECT_EQ(std::vector<uint8_t>(back.begin() + 3 * v, back.begin() + 3 * v + 3),
                (std::vector<uint8_t>{175, 0, 0}));
    EXPECT_EQ(gl.BufferOf(d, TOGLdrawable::BufferColors).Usage,
              static_cast<uint32_t>(GL_DYNAMIC_DRAW));
    EXPECT_EQ(gl.BufferOf(d, TOGLdrawable::BufferBackColors).Usage,
              static_cast<uint32_t>(GL_DYNAMIC_DRAW));
  }
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(2);
  // Records are kept per face and corner: record 1, colour 2 ends up at vertex 3 * 1 + 2 = 5. Its
  // top byte is zero and comes out as 0xFF, so a colour stored without alpha is drawn opaque. A
  // record left at zero comes out as opaque white, as vertex 0 shows.
  colours->GetRecord(1)->Colours[2] = 0x00332211u;
  mesh->AddInformation(std::move(colours));
  auto normals = std::make_unique<TQGM_MeshInformation_NodeNormals>(2);
  // Face 1, corner 1 is vertex 4, whose three floats start at 12.
  normals->GetRecord(1)->Normals[1] = {0.6f, 0.8f, 0};
  mesh->AddInformation(std::move(normals));
  TOGLmeshModel model(OGLRenderSchemeShader, OGLLoadNormals | OGLLoadColors, *mesh);
  const TOGLdrawable& d = *model.GetDrawable(0);
  const auto vertexColours = gl.Values<uint32_t>(d, TOGLdrawable::BufferColors);
  EXPECT_EQ(vertexColours[5], 0xFF332211u);
  EXPECT_EQ(vertexColours[0], 0xFFFFFFFFu);
  const auto vertexNormals = gl.Values<float>(d, TOGLdrawable::BufferNormals);
  EXPECT_EQ(std::vector<float>(vertexNormals.begin() + 12, vertexNormals.begin() + 15),
            (std::vector<float>{0.6f, 0.8f, 0}));
  // Once the mesh has normals they are taken as they are: an untouched record gives (0, 0, 0) and
  // is not replaced by the (0, 0, 1) seen above.
  EXPECT_EQ(std::vector<float>(vertexNormals.begin(), vertexNormals.begin() + 3),
            (std::vector<float>{0, 0, 0}));
}

// The chunks' buffers are filled a chunk at a time on several threads: every buffer of every
// chunk is the same whatever their number.
TEST(OGLmeshModel, BuffersAreTheSameOnAnyNumberOfThreads) {
  TModelTestGL gl;
  gl.MaxElementsVertices = 3000;
  gl.MaxElementsIndices = 3000;
  auto mesh = StripMesh(7000);
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(7000);
  auto normals = std::make_unique<TQGM_MeshInformation_NodeNormals>(7000);
  // Only one face in seven gets values, at a corner that changes with i, so a chunk filled from
  // the wrong face or at the wrong offset would differ from the expected bytes.
  for (int32_t i = 0; i < 7000; i += 7) {
    colours->GetRecord(i)->Colours[i % 3] = 0x00010203u * static_cast<uint32_t>(i % 97);
    normals->GetRecord(i)->Normals[i % 3] = {0.6f, 0, static_cast<float>(i)};
  }
  mesh->AddInformation(std::move(colours));
  mesh->AddInformation(std::move(normals));
  // Five buffers are collected per drawable in this fixed order, so buffer b of drawable i is
  // entry 5 * i + b. They are compared as raw bytes, whatever their element type.
  const auto buffersOf = [&](const TOGLmeshModel& model) {
    std::vector<std::vector<uint8_t>> buffers;
    for (int32_t i = 0; i < model.GetDrawableCount(); ++i)
      for (const auto buffer :
           {TOGLdrawable::BufferPositions, TOGLdrawable::BufferNormals, TOGLdrawable::BufferColors,
            TOGLdrawable::BufferSecondary, TOGLdrawable::BufferBackColors})
        buffers.push_back(gl.Values<uint8_t>(*model.GetDrawable(i), buffer));
    return buffers;
  };
  constexpr uint8_t AllButTextures = OGLLoadNormals | OGLLoadColors | OGLLoadSecondaryColors |
                                     OGLLoadBackColors;
  // The thread number is a setting outside the model and would carry over into other tests. The
  // guard puts it back to 0 also when an ASSERT leaves the test early.
  TScopeGuard allThreads([] { SetOGLmeshModelFillThreads(0); });
  SetOGLmeshModelFillThreads(1);
  const TOGLmeshModel alone(OGLRenderSchemeShader, AllButTextures, *mesh);
  // A limit of 1000 faces splits 7000 faces into 7 chunks. More than one chunk is needed, or there
  // would be no work to share between threads.
  ASSERT_EQ(ChunkSizes(alone), (std::vector<int32_t>(7, 1000)));
  const auto expected = buffersOf(alone);
  // Face 14's third corner has its own colour and normal; face 13's records are all zero.
  const auto& firstColours = expected[2];
  // 14 % 3 = 2, so face 14 has its colour at corner 2, vertex 44, byte 176. The lowest byte of
  // 0x00010203 * 14 is 3 * 14 = 42, and it comes first in memory.
  EXPECT_EQ(firstColours[4 * (3 * 14 + 2)], 14 % 97 * 3);
  const auto firstNormals = gl.Values<float>(*alone.GetDrawable(0), TOGLdrawable::BufferNormals);
  EXPECT_EQ(firstNormals[3 * (3 * 14 + 2) + 2], 14.0f);
  EXPECT_EQ(firstNormals[3 * (3 * 13) + 2], 0.0f);
  // Two and three threads do not divide the 7 chunks evenly, and eight are more than there are
  // chunks.
  for (const size_t threads : {2, 3, 8}) {
    SetOGLmeshModelFillThreads(threads);
    const TOGLmeshModel model(OGLRenderSchemeShader, AllButTextures, *mesh);
    EXPECT_TRUE(buffersOf(model) == expected) << threads << " threads";
  }
}

class OGLmeshModelTextures : public ::testing::Test {
protected:
  void TearDown() override {
    // The mesh goes first: its textures refer to the streams, and the manager is to drop only
    // those nobody uses. In the other order they would still be in use and stay behind for the
    // next test.
    Mesh.reset();
    TQGM_TextureStreamManager::RemoveUnused();
  }

  // An image stream of the size the test texture manager decodes.
  static TQGM_TextureStream* Image(const std::string& name, int32_t width, int32_t height,
                                   TTextureKind kind) {
    TMemoryStream data;
    const int32_t size[2] = {width, height};
    data.WriteBuffer(size, sizeof size);
    // Writing leaves the position behind the data; the stream is rewound so that it is read from
    // the start.
    data.SetPosition(0);
    return TQGM_TextureStreamManager::AddTexture(data, kind, nullptr, name);
  }

  // Four faces with the texture numbers 5, 2, 5, 2.
  void MakeMesh() {
    Mesh = StripMesh(4);
    auto texCoords = std::make_unique<TQGM_MeshInformation_TexCoords>(4);
    for (int32_t i = 0; i < 4; ++i) {
      TMeshTexCoordsRecord record{};
      record.TextureNumber = i % 2 == 0 ? 5 : 2;
      // Only corner 1 gets coordinates, with u equal to the face index, so that a value found in
      // the buffer names its face.
      record.UV[1] = {static_cast<float>(i), 0.5f};
      texCoords->SetFaceRecord(i, record);
    }
    // Number 5 is added before number 2, so an order by number cannot come from the order of
    // adding.
    texCoords->AddTextureWithNumber(5)->SetTextureStream(Image("five.png", 64, 32, tkPNG));
    texCoords->AddTextureWithNumber(2)->SetTextureStream(Image("two.jpg", 16, 16, tkJPG));
    Mesh->AddInformation(std::move(texCoords));
  }

  std::unique_ptr<TQGM_BasicMesh> Mesh;
};

TEST_F(OGLmeshModelTextures, FacesOfTheLowerTextureNumberComeFirst) {
  TModelTestGL gl;
  MakeMesh();
  TOGLmeshModel model(OGLRenderSchemeShader, OGLLoadTexCoords | OGLLoadSecondaryColors, *Mesh);
  // Four faces would fit one chunk, but a drawable has a single texture, so they are split by
  // texture number. Within one number the faces keep their order in the mesh.
  ASSERT_EQ(model.GetDrawableCount(), 2);
  EXPECT_EQ(PickIds(gl, model, 0), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(PickIds(gl, model, 1), (std::vector<int32_t>{0, 2}));
  const TOGLdrawable& two = *model.GetDrawable(0);
  const TOGLdrawable& five = *model.GetDrawable(1);
  // The name starts with the stream's name and a '#'; what follows is left open here.
  EXPECT_TRUE(two.GetTextureName().starts_with("two.jpg#"));
  EXPECT_TRUE(five.GetTextureName().starts_with("five.png#"));
  int32_t width = 0, height = 0;
  TOGLtextureManager::GetTextureSize(five.GetTextureName(), width, height);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
  EXPECT_NE(five.GetTextureId(), 0u);
  const auto uv = gl.Values<float>(five, TOGLdrawable::BufferTexCoords);
  // Two faces of three vertices with two floats each make 12. Face 2 is the second face of this
  // drawable, so its corner 1 is vertex 4, at floats 8 and 9.
  ASSERT_EQ(uv.size(), 12u);
  EXPECT_EQ(uv[2], 0.0f);  // face 0, corner 1
  EXPECT_EQ(uv[8], 2.0f);  // face 2, corner 1
  EXPECT_EQ(uv[9], 0.5f);
  model.SetUseTexture(true);
  EXPECT_TRUE(model.UsesTexture());
}

TEST_F(OGLmeshModelTextures, TexturesWithoutADecodableImageAreLeftOut) {
  TModelTestGL gl;
  MakeMesh();
  auto* texCoords = Mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  // One texture has a stream of a kind that gives no image, the other has no stream. Neither may
  // fail the load: the split by texture number and the coordinates stay, and only the texture name
  // is empty.
  texCoords->FindTexture(2)->SetTextureStream(Image("relief.disp", 4, 4, tkDisp));
  texCoords->FindTexture(5)->SetTextureStream(nullptr);
  TOGLmeshModel model(OGLRenderSchemeShader, OGLLoadTexCoords, *Mesh);
  ASSERT_EQ(model.GetDrawableCount(), 2);
  EXPECT_TRUE(model.HasTexCoords());
  EXPECT_EQ(model.GetDrawable(0)->GetTextureName(), "");
  EXPECT_EQ(model.GetDrawable(1)->GetTextureName(), "");

  // Without texture coordinates on the mesh the flag adds nothing.
  auto plain = StripMesh(3);
  TOGLmeshModel untextured(OGLRenderSchemeShader, OGLLoadTexCoords, *plain);
  EXPECT_FALSE(untextured.HasTexCoords());
}

TEST(OGLmeshModel, CopiesShareBuffersAndDrawMode) {
  TModelTestGL gl;
  auto mesh = StripMesh(3);
  TOGLmeshModel model(OGLRenderSchemeFixedFunction, OGLLoadColors | OGLLoadNormals, *mesh);
  model.SetRenderMode(OGLModelShadedWithEdges);
  model.SetEdgeColor({0.5f, 0.5f, 0});
  model.SetLightingEnabled(true);
  model.SetTwoSided(true);
  TOGLmeshModel copy(model);
  EXPECT_EQ(copy.GetRenderMode(), OGLModelShadedWithEdges);
  EXPECT_EQ(copy.GetEdgeColor(), (TOGLcolor3f{0.5f, 0.5f, 0}));
  EXPECT_TRUE(copy.IsTwoSided());
  // The copy is recoloured but the source is read: both draw from the same buffer, so a colour
  // change through one shows in the other.
  copy.SetAllColors(0xFF0000FFu, 0);
  for (uint32_t c : gl.Values<uint32_t>(*model.GetDrawable(0), TOGLdrawable::BufferColors))
    EXPECT_EQ(c, 0xFF0000FFu);
  EXPECT_TRUE(model.IsSupported());
  // IsSupported looks at the entry points when it is called and does not keep an earlier answer.
  ogl::glGetIntegerv = nullptr;
  EXPECT_FALSE(model.IsSupported());
}

TEST(OGLmappedMeshModel, FacesAreRecolouredWhereTheyLie) {
  TModelTestGL gl;
  // The limit becomes 256 faces. With face 1 deleted 599 faces remain, which need 3 chunks: 3 *
  // 199 + 2 gives 200, 200 and 199.
  gl.MaxElementsVertices = gl.MaxElementsIndices = 3 * 256;
  auto mesh = StripMesh(600);
  mesh->GetFace(1)->Edge1 = QGM_DeletedEdge;
  TOGLmappedMeshModel model(OGLRenderSchemeShader, OGLLoadColors | OGLLoadBackColors, *mesh);
  ASSERT_EQ(ChunkSizes(model), (std::vector<int32_t>{200, 200, 199}));
  EXPECT_EQ(model.GetFaceEntry(0).Drawable, 0);
  EXPECT_EQ(model.GetFaceEntry(1).Drawable, -1);  // deleted: not drawn
  EXPECT_EQ(model.GetFaceEntry(450).Drawable, 2);
  // Face 450 is drawn as number 449 because face 1 is missing. The first two drawables hold 400
  // faces, so it is number 49 in the third.
  EXPECT_EQ(model.GetFaceEntry(450).FirstVertex, 3 * 49);

  model.SetFaceColor(450, 0xFF00FF00u, 0x00FFFFFFu);
  // Faces that are not drawn or not in the map are passed over without an error, so callers need
  // not filter their lists.
  model.SetFaceColor(1, 0xFF0000FFu, 0);     // deleted
  model.SetFaceColor(600, 0xFF0000FFu, 0);   // outside the map
  model.SetFaceColor(-5, 0xFF0000FFu, 0);
  const auto colours = gl.Values<uint32_t>(*model.GetDrawable(2), TOGLdrawable::BufferColors);
  EXPECT_EQ(colours[3 * 49], 0xFF00FF00u);
  EXPECT_EQ(colours[3 * 49 + 2], 0xFF00FF00u);
  EXPECT_EQ(colours[3 * 49 + 3], 0xFFFFFFFFu);
  const auto back = gl.Values<uint8_t>(*model.GetDrawable(2), TOGLdrawable::BufferBackColors);
  // Nine bytes of back colour belong to one face, so face number 49 starts at byte 9 * 49.
  EXPECT_EQ(back[9 * 49], 255);
  EXPECT_EQ(gl.Values<uint32_t>(*model.GetDrawable(0), TOGLdrawable::BufferColors)[0],
            0xFFFFFFFFu);

  // A list maps each drawable's colour buffer once.
  gl.Calls.clear();
  // Faces 0, 2 and 3 lie in drawable 0, faces 450 and 451 in drawable 2; 1 and 9999 lie nowhere.
  // That makes two mappings for seven entries.
  const std::vector<int32_t> faces = {0, 2, 3, 450, 451, 1, 9999};
  model.SetFacesColor(faces, 0x11111111u);
  EXPECT_EQ(gl.CallsStartingWith("glMapBuffer").size(), 2u);
  // Vertex 6 belongs to face 3, the third face drawn, since face 1 takes no place.
  EXPECT_EQ(gl.Values<uint32_t>(*model.GetDrawable(0), TOGLdrawable::BufferColors)[3 * 2],
            0x11111111u);
  model.SetFacesColors(faces, 0x22222222u, 0x00030201u);
  // Face 451 is number 50 in its drawable. The bytes of 0x00030201 are stored as 1, 2, 3, so the
  // third one is 3.
  EXPECT_EQ(gl.Values<uint8_t>(*model.GetDrawable(2), TOGLdrawable::BufferBackColors)[9 * 50 + 2],
            3);
}

TEST(OGLmappedMeshModel, ColouringNeedsItsBuffers) {
  TModelTestGL gl;
  auto mesh = StripMesh(2);
  const std::vector<int32_t> faces = {0};
  TOGLmappedMeshModel colours(OGLRenderSchemeShader, OGLLoadColors, *mesh);
  // Colouring both sides needs both buffers. The front colours are there, so the message names the
  // second buffer; with neither loaded, the front one is reported, as below.
  EXPECT_EQ(ExceptionMessage([&] { colours.SetFacesColors(faces, 0, 0); }),
            "No secondary colors loaded.");
  TOGLmappedMeshModel none(OGLRenderSchemeShader, 0, *mesh);
  for (auto action : std::vector<std::function<void()>>{
           [&] { none.SetFaceColor(0, 0, 0); }, [&] { none.SetFacesColor(faces, 0); },
           [&] { none.SetFacesColors(faces, 0, 0); }, [&] { none.SetAllColors(0, 0); }})
    EXPECT_EQ(ExceptionMessage(action), "No colors loaded.");
}

TEST(OGLmappedMeshModel, AllFacesDeletedGivesNoDrawables) {
  TModelTestGL gl;
  auto mesh = StripMesh(3);
  for (int32_t i = 0; i < 3; ++i) mesh->GetFace(i)->Edge1 = QGM_DeletedEdge;
  TOGLmappedMeshModel model(OGLRenderSchemeFixedFunction, 31, *mesh);
  EXPECT_EQ(model.GetDrawableCount(), 0);
  // A deleted face still has an entry in the map, with -1 for its drawable, even when nothing at
  // all is drawn.
  EXPECT_EQ(model.GetFaceEntry(0).Drawable, -1);
  EXPECT_EQ(gl.LiveBufferCount(), 0);
}

TEST(OGLmappedMeshModel, FaceGeometryMovesTheVerticesInPlace) {
  TModelTestGL gl;
  auto mesh = StripMesh(3);
  TOGLmappedMeshModel model(OGLRenderSchemeShader, OGLLoadNormals, *mesh);
  const TVector3f corners[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  // Face 1 owns floats 9 to 17 in both buffers. The one normal given is written to its three
  // corners, and the values on either side, position float 18 and normal float 8, must stay as
  // loaded.
  model.SetFaceGeometry(1, corners, {0, 1, 0});
  const auto positions = gl.Values<float>(*model.GetDrawable(0), TOGLdrawable::BufferPositions);
  EXPECT_EQ(std::vector<float>(positions.begin() + 9, positions.begin() + 18),
            (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(positions[18], 0);
  const auto normals = gl.Values<float>(*model.GetDrawable(0), TOGLdrawable::BufferNormals);
  EXPECT_EQ(std::vector<float>(normals.begin() + 9, normals.begin() + 18),
            (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(normals[8], 1);
}

}  // namespace
