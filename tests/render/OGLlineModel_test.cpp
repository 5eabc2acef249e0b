/*
 * Checks how line segments are packed into blocks and turned into drawables, and how colours and
 * points are changed after the upload. A container collects segments in fixed-size blocks, and a
 * model makes one drawable per block, with the buffers its load flags ask for. The mapped model
 * also finds segments by id, which the last test uses to rewrite single segments in place. In each
 * test that needs GL, the test GL is declared first so that it is destroyed after the models that
 * hold buffers in it.
 */
#include "render/OGLlineModel.h"

#include "ModelTestGL.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The id is repeated in the low bits of the opaque colour, so a colour read back from a buffer
// tells which segment it belongs to. Point2 lies one unit above Point1, which tells the two ends
// apart.
TOGLline Segment(int32_t id, float x) {
  TOGLline line;
  line.Id = id;
  line.Point1 = {x, 0, 0};
  line.Point2 = {x, 1, 0};
  line.Normal1 = {0, 0, 1};
  line.Normal2 = {0, 0, 1};
  line.Color1 = 0xFF000000u | static_cast<uint32_t>(id);
  line.Color2 = 0xFF000000u | static_cast<uint32_t>(id);
  return line;
}

std::vector<uint32_t> VertexColors(TModelTestGL& gl, const TOGLdrawable& d) {
  return gl.Values<uint32_t>(d, TOGLdrawable::BufferColors);
}

// 257 segments are one more than a block holds, so the last one opens a second block. Asking for a
// block of an empty container, or for one past the end, yields an empty block instead of an error.
TEST(OGLlineContainer, BlocksHold256Segments) {
  TOGLlineContainer container;
  EXPECT_EQ(container.GetBlock(0).Count, 0);
  for (int i = 0; i < 257; ++i) container.AddLine(Segment(i, static_cast<float>(i)));
  ASSERT_EQ(container.GetBlockCount(), 2);
  const TOGLlineBlock first = container.GetBlock(0);
  EXPECT_EQ(first.Count, 256);
  EXPECT_EQ(container.GetBlock(1).Count, 1);
  // Ids are stored once per end point, so index 1 is the second end of the block's first segment,
  // the one with id 256.
  EXPECT_EQ(container.GetBlock(1).Ids[1], 256);
  // Per end point: id, position, normal and colour.
  EXPECT_EQ(first.Ids[6], 3);
  EXPECT_EQ(first.Ids[7], 3);
  EXPECT_EQ(first.Points[3 * 7], 3.0f);
  EXPECT_EQ(first.Points[3 * 7 + 1], 1.0f);
  EXPECT_EQ(first.Normals[3 * 7 + 2], 1.0f);
  EXPECT_EQ(first.Colors[7], 0xFF000003u);
  EXPECT_EQ(container.GetBlock(2).Ids, nullptr);
}

TEST(OGLlineModel, OneDrawableOfLinesPerBlockWithTheFlaggedBuffers) {
  TModelTestGL gl;
  TOGLlineContainer container;
  for (int i = 0; i < 257; ++i) container.AddLine(Segment(i, 0));
  TOGLlineModel model(OGLRenderSchemeShader, OGLLoadColors | OGLLoadSecondaryColors, container);
  ASSERT_EQ(model.GetDrawableCount(), 2);
  const TOGLdrawable& second = *model.GetDrawable(1);
  EXPECT_EQ(second.GetPrimitiveKind(), static_cast<GLenum>(GL_LINES));
  // A full block has 256 segments with two vertices each, so 512; the second block's single
  // segment has 2.
  EXPECT_EQ(model.GetDrawable(0)->GetVertexCount(), 512);
  EXPECT_EQ(second.GetVertexCount(), 2);
  EXPECT_FALSE(second.HasNormals());
  EXPECT_TRUE(second.HasColors());
  EXPECT_TRUE(second.HasSecondaryColors());
  auto usage = [&](TOGLdrawable::TBuffer b) {
    return gl.BufferOf(second, b).Usage;
  };
  EXPECT_EQ(usage(TOGLdrawable::BufferPositions), static_cast<uint32_t>(GL_STATIC_DRAW));
  // Colours are the buffer that gets rewritten after loading, hence the dynamic usage, while
  // positions and ids are declared static.
  EXPECT_EQ(usage(TOGLdrawable::BufferColors), static_cast<uint32_t>(GL_DYNAMIC_DRAW));
  EXPECT_EQ(usage(TOGLdrawable::BufferSecondary), static_cast<uint32_t>(GL_STATIC_DRAW));
  // The secondary buffer carries the segment's id as a plain integer, once for each end.
  EXPECT_EQ(gl.Values<int32_t>(second, TOGLdrawable::BufferSecondary),
            (std::vector<int32_t>{256, 256}));
}

// A copy takes over the style but shares the memory units, as the equal unit pointers show, so
// copying uploads nothing again. Support is asked afresh on each call and depends on glLineWidth
// being loaded.
TEST(OGLlineModel, StyleDefaultsAndCopies) {
  TModelTestGL gl;
  TOGLlineContainer container;
  container.AddLine(Segment(1, 0));
  TOGLlineModel model(OGLRenderSchemeFixedFunction, OGLLoadNormals, container);
  const TOGLlineStyle style = model.GetLineStyle();
  EXPECT_EQ(style.Width, 2.0f);
  EXPECT_EQ(style.PickWidth, 4.0f);
  EXPECT_FALSE(style.WidthInSceneUnits);
  EXPECT_TRUE(style.SecondFlag);
  model.SetLineStyle({0.5f, 10, true, false});
  model.SetLightingEnabled(true);
  EXPECT_TRUE(model.GetDrawable(0)->GetLightingEnabled());
  TOGLlineModel copy(model);
  EXPECT_EQ(copy.GetLineStyle().Width, 0.5f);
  EXPECT_TRUE(copy.GetLineStyle().WidthInSceneUnits);
  EXPECT_EQ(copy.GetDrawable(0)->GetUnit(TOGLdrawable::BufferPositions),
            model.GetDrawable(0)->GetUnit(TOGLdrawable::BufferPositions));
  EXPECT_TRUE(model.IsSupported());
  ogl::glLineWidth = nullptr;
  EXPECT_FALSE(model.IsSupported());
}

// Asking for colours is not enough: with an empty container there is no drawable, so there are no
// colours either. Both that model and one loaded without the flag must raise when a colour is set.
TEST(OGLlineModel, ColoursNeedTheColourBuffer) {
  TModelTestGL gl;
  TOGLlineContainer empty;
  TOGLlineModel none(OGLRenderSchemeShader, OGLLoadColors, empty);
  EXPECT_EQ(none.GetDrawableCount(), 0);
  EXPECT_FALSE(none.HasColors());
  EXPECT_EQ(ExceptionMessage([&] { none.SetAllColors(0); }), "No colors loaded.");
  TOGLlineContainer container;
  container.AddLine(Segment(1, 0));
  TOGLlineModel plain(OGLRenderSchemeShader, 0, container);
  EXPECT_EQ(ExceptionMessage([&] { plain.SetColorAlpha(0, 1); }), "No colors loaded.");
}

TEST(OGLlineModel, SetColorAlphaReplacesTheColoursAlpha) {
  TModelTestGL gl;
  TOGLlineContainer container;
  for (int i = 0; i < 3; ++i) container.AddLine(Segment(i, 0));
  TOGLlineModel model(OGLRenderSchemeShader, OGLLoadColors, container);
  model.SetUseVertexColors(true);
  EXPECT_TRUE(model.GetDrawable(0)->GetUseVertexColors());
  // The alpha sits in the top byte. 128 is 0x80 and replaces the 0x7F given with the colour, which
  // leaves 0x8000FFFF.
  model.SetColorAlpha(0x7F00FFFFu, 128);
  for (uint32_t c : VertexColors(gl, *model.GetDrawable(0))) EXPECT_EQ(c, 0x8000FFFFu);
}

TEST(OGLlineModel, ReloadReplacesTheDrawables) {
  TModelTestGL gl;
  TOGLlineContainer one;
  one.AddLine(Segment(1, 0));
  TOGLlineModel model(OGLRenderSchemeShader, OGLLoadColors, one);
  TOGLlineContainer two;
  for (int i = 0; i < 300; ++i) two.AddLine(Segment(i, 0));
  model.Reload(two, 0);
  EXPECT_EQ(model.GetDrawableCount(), 2);
  EXPECT_FALSE(model.HasColors());
  // 300 segments need two blocks, each with a position buffer alone. A count of 2 therefore also
  // shows that the first load's position and colour buffers were freed.
  EXPECT_EQ(gl.LiveBufferCount(), 2);
}

TEST(OGLmappedLineModel, SegmentsAreRecolouredAndMovedById) {
  TModelTestGL gl;
  TOGLlineContainer container;
  for (int i = 0; i < 300; ++i) container.AddLine(Segment(i, static_cast<float>(i)));
  // This is segment 300 in order, so it lands in block 1 at slot 300 - 256 = 44. The id lookup now
  // leads here and no longer to the first segment 5.
  container.AddLine(Segment(5, 99));  // a later segment with a taken id
  TOGLmappedLineModel model(OGLRenderSchemeFixedFunction, OGLLoadColors, container);
  ASSERT_EQ(model.GetDrawableCount(), 2);

  model.SetLineColor(1000, 0xFFFFFFFFu);  // never added: nothing changes
  model.SetLineColorAlpha(5, 0x00ABCDEFu, 0x40);
  model.SetLineColor(260, 0xFF00FF00u);
  const std::vector<uint32_t> first = VertexColors(gl, *model.GetDrawable(0));
  const std::vector<uint32_t> second = VertexColors(gl, *model.GetDrawable(1));
  EXPECT_EQ(first[10], 0xFF000005u);  // the earlier segment of id 5 keeps its colour
  EXPECT_EQ(second[2 * 44], 0x40ABCDEFu);
  EXPECT_EQ(second[2 * 44 + 1], 0x40ABCDEFu);
  // Id 260 sits in slot 4 of the second block, so its vertices are 8 and 9. The checks on ids 255
  // and 261 show that neighbours keep their colours.
  EXPECT_EQ(second[2 * 4], 0xFF00FF00u);
  EXPECT_EQ(first[2 * 255], 0xFF0000FFu);  // id 255 itself untouched
  EXPECT_EQ(second[2 * 5], 0xFF000105u);

  TOGLline moved = Segment(260, 0);
  moved.Point1 = {7, 8, 9};
  moved.Point2 = {-7, -8, -9};
  model.SetLinePoints(moved);
  const std::vector<float> points =
      gl.Values<float>(*model.GetDrawable(1), TOGLdrawable::BufferPositions);
  // Vertices 8 and 9 take floats 24 to 29, three for each end.
  EXPECT_EQ(std::vector<float>(points.begin() + 3 * 8, points.begin() + 3 * 10),
            (std::vector<float>{7, 8, 9, -7, -8, -9}));
  model.SetLinePoints(Segment(1000, 0));
  // Each mapping must be paired with an unmapping, also after a call with an unknown id, because a
  // buffer left mapped cannot be drawn from.
  EXPECT_EQ(gl.CallsStartingWith("glMapBuffer").size(), gl.CallsStartingWith("glUnmapBuffer").size());
}

}  // namespace
