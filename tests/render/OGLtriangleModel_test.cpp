/*
 * Checks how a container of triangles turns into a model: one drawable per container block,
 * holding just the vertex attributes the load flags ask for. The first test reads buffer contents
 * back through the TModelTestGL object, the second follows draw settings from the queried
 * interface into the model. Both build their input with Triangle, whose values encode the triangle
 * and corner they belong to.
 */
#include "render/OGLtriangleModel.h"

#include "ModelTestGL.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TOGLtriangle Triangle(int32_t id) {
  TOGLtriangle t;
  t.Id = id;
  for (int k = 0; k < 3; ++k) {
    t.Corners[k] = {static_cast<float>(id), static_cast<float>(k), 0};
    t.Normals[k] = {0, 0, 1};
    t.Colors[k] = 0xFF000000u | static_cast<uint32_t>(k);
    t.TexCoords[k] = {0.5f * k, 1};
  }
  return t;
}

TEST(OGLtriangleModel, OneDrawableOfTrianglesPerBlock) {
  TModelTestGL gl;
  TOGLtriangleContainer container;
  for (int i = 0; i < 257; ++i) container.AddTriangle(Triangle(i));
  ASSERT_EQ(container.GetBlockCount(), 2);
  // 257 triangles are one more than block 0 takes, so triangle 256 opens block 1 and its id is the
  // x of the first corner.
  EXPECT_EQ(container.GetBlock(1).Corners[0], 256.0f);
  EXPECT_EQ(container.GetBlock(0).TexCoords[2 * 5], 1.0f);  // corner 2 of triangle 1: u 1.0

  TOGLtriangleModel model(OGLRenderSchemeShader,
                          OGLLoadNormals | OGLLoadTexCoords | OGLLoadSecondaryColors, container);
  ASSERT_EQ(model.GetDrawableCount(), 2);
  const TOGLdrawable& second = *model.GetDrawable(1);
  EXPECT_EQ(second.GetPrimitiveKind(), static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_EQ(model.GetDrawable(0)->GetVertexCount(), 768);
  EXPECT_EQ(second.GetVertexCount(), 3);
  EXPECT_TRUE(second.HasNormals());
  // Triangle fills in colours, but OGLLoadColors is not among the flags.
  EXPECT_FALSE(second.HasColors());
  EXPECT_TRUE(second.HasTexCoords());
  EXPECT_EQ(gl.Values<float>(second, TOGLdrawable::BufferTexCoords),
            (std::vector<float>{0, 1, 0.5f, 1, 1, 1}));
  // The secondary buffer repeats the triangle id for each of the three vertices.
  EXPECT_EQ(gl.Values<int32_t>(second, TOGLdrawable::BufferSecondary),
            (std::vector<int32_t>{256, 256, 256}));
}

TEST(OGLtriangleModel, DrawModeAndUseFlags) {
  TModelTestGL gl;
  TOGLtriangleContainer container;
  container.AddTriangle(Triangle(0));
  TOGLtriangleModel model(OGLRenderSchemeFixedFunction, OGLLoadColors, container);
  IOGLdrawMode* mode = nullptr;
  ASSERT_EQ(model.QueryInterface(mode), 0);
  EXPECT_EQ(mode->GetRenderMode(), OGLModelShaded);
  EXPECT_EQ(mode->GetEdgeColor(), (TOGLcolor3f{0, 0, 0}));
  mode->SetRenderMode(OGLModelEdgesOnly);
  mode->SetEdgeColor({1, 0, 0});
  EXPECT_EQ(model.GetRenderMode(), OGLModelEdgesOnly);
  EXPECT_EQ(model.GetEdgeColor(), (TOGLcolor3f{1, 0, 0}));
  model.SetUseVertexColors(true);
  model.SetUseTexture(true);
  EXPECT_TRUE(model.UsesVertexColors());
  // The model was loaded without OGLLoadTexCoords, so asking for texture has no effect.
  EXPECT_FALSE(model.UsesTexture());

  TOGLtriangleContainer empty;
  TOGLtriangleModel none(OGLRenderSchemeFixedFunction, OGLLoadColors, empty);
  EXPECT_FALSE(none.UsesVertexColors());
}

}  // namespace
