/*
 * Checks what models have in common, whatever they draw: the render scheme decides the class of
 * their drawables, settings are passed on to those drawables, and clip planes are counted when
 * they are set. A copy shares the GL buffers of its source, and the last holder deletes them. The
 * GL table is the first object of a test, since models make their buffers through it and must be
 * gone before it.
 */
#include "render/OGLmodel.h"

#include "ModelTestGL.h"

#include "render/OGLOutboxModel.h"
#include "render/OGLlineModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

// A model with the drawables a test gives it.
class TTestModel : public TOGLmodel {
public:
  using TOGLmodel::TOGLmodel;
  // CreateDrawable makes the drawable in the class the render scheme chose, and it is handed
  // straight on to the model's list.
  void Add(GLenum kind, int32_t vertexCount) { AddDrawable(CreateDrawable(kind, vertexCount)); }
};

TEST(OGLmodel, TheRenderSchemeChoosesTheDrawables) {
  TModelTestGL gl;
  // The constructor itself refuses an unknown scheme, so no model without a drawable class can
  // come into being.
  for (TOGLrenderScheme scheme : {0, 3, 255})
    EXPECT_EQ(ExceptionMessage([&] { TTestModel model(scheme); }), "Illegal render scheme.");
  TTestModel fallback(OGLRenderSchemeFixedFunction);
  TTestModel enhanced(OGLRenderSchemeShader);
  // Classes are compared by address: the model must refer to the very object that Class() returns.
  EXPECT_EQ(&fallback.GetDrawableClass(), &TOGLdrawableFallback::Class());
  EXPECT_EQ(&enhanced.GetDrawableClass(), &TOGLdrawableEnhanced::Class());
  enhanced.Add(GL_LINES, 2);
  EXPECT_NE(dynamic_cast<TOGLdrawableEnhanced*>(enhanced.GetDrawable(0)), nullptr);
}

TEST(OGLmodel, ANewModelAndOneWithoutDrawables) {
  TModelTestGL gl;
  TTestModel model(OGLRenderSchemeFixedFunction);
  EXPECT_EQ(model.GetModelId(), 0);
  EXPECT_EQ(model.ModelMatrix, OGLIdentityMatrix());
  EXPECT_TRUE(model.Visible);
  EXPECT_TRUE(model.UseSceneProjection);
  EXPECT_EQ(model.GetOutbox(), (std::array<double, 6>{}));
  EXPECT_FLOAT_EQ(model.GetClippedSectionAlpha(), 0.1f);
  // The outputs start at -1 so that the defaults can be seen to have been written, not just left
  // over.
  double nearValue = -1, farValue = -1;
  model.GetDepthRange(nearValue, farValue);
  EXPECT_EQ(nearValue, 0);
  EXPECT_EQ(farValue, 1);
  float factor = -1, units = -1;
  model.GetPolygonOffset(factor, units);
  EXPECT_EQ(factor, 0);
  EXPECT_EQ(units, 0);
  // Depth range and polygon offset are kept in the drawables. With none there is nowhere to store
  // them, so switching them on has no effect and the getters keep giving the defaults.
  model.SetDepthRangeEnabled(true);
  model.SetPolygonOffsetEnabled(true);
  EXPECT_FALSE(model.GetDepthRangeEnabled());
  EXPECT_FALSE(model.GetPolygonOffsetEnabled());
  // An index outside the list, below or above, gives null and does not raise.
  EXPECT_EQ(model.GetDrawable(0), nullptr);
  EXPECT_EQ(model.GetDrawable(-1), nullptr);
}

TEST(OGLmodel, SettersReachTheDrawablesThatTakeThem) {
  TModelTestGL gl;
  TTestModel model(OGLRenderSchemeShader);
  // The lines come first on purpose: a getter that simply asked the first drawable would give the
  // wrong polygon offset further down.
  model.Add(GL_LINES, 2);
  model.Add(GL_TRIANGLES, 3);
  EXPECT_EQ(model.GetDrawable(2), nullptr);
  model.SetDepthRangeEnabled(true);
  model.SetDepthRange(0.25, 0.75);
  model.SetPolygonOffsetEnabled(true);
  model.SetPolygonOffset(-1, -2);
  model.SetColor({0.1f, 0.2f, 0.3f, 0.4f});
  model.SetBackColor({1, 1, 0});
  model.SetReflectivity(0.7f);
  double nearValue, farValue;
  model.GetDepthRange(nearValue, farValue);
  EXPECT_EQ(nearValue, 0.25);
  EXPECT_EQ(farValue, 0.75);
  EXPECT_TRUE(model.GetDepthRangeEnabled());
  // The lines take no polygon offset; the triangles answer for the model.
  EXPECT_FALSE(model.GetDrawable(0)->GetPolygonOffsetEnabled());
  EXPECT_TRUE(model.GetPolygonOffsetEnabled());
  float factor, units;
  model.GetPolygonOffset(factor, units);
  EXPECT_EQ(factor, -1);
  EXPECT_EQ(units, -2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(model.GetDrawable(i)->GetColor(), (TOGLcolor4f{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(model.GetDrawable(i)->GetBackColor(), (TOGLcolor3f{1, 1, 0}));
    EXPECT_FLOAT_EQ(model.GetDrawable(i)->GetReflectivity(), 0.7f);
  }
}

TEST(OGLmodel, PolygonOffsetOfLinesOnlyStaysOff) {
  TModelTestGL gl;
  TOGLlineContainer container;
  container.AddLine({});
  TOGLlineModel lines(OGLRenderSchemeFixedFunction, 0, container);
  // No drawable here takes a polygon offset, so the settings are dropped and the model goes on
  // answering off and 0.
  lines.SetPolygonOffsetEnabled(true);
  lines.SetPolygonOffset(3, 3);
  EXPECT_FALSE(lines.GetPolygonOffsetEnabled());
  float factor, units;
  lines.GetPolygonOffset(factor, units);
  EXPECT_EQ(factor, 0);
}

TEST(OGLmodel, ClipPlanesCountPlanesAndCapsApart) {
  TModelTestGL gl;
  TTestModel model(OGLRenderSchemeFixedFunction);
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> modesAndCaps;  // the first planes; the rest off
    int32_t planes, caps;
  };
  // A plane counts when its half-space mode is not 0, a cap when its flag is set, and neither
  // depends on the other. In the last case the modes 1, 0, 2, 3 give three planes, and only the
  // third entry has a cap. The same model is used throughout, so the counts must start afresh with
  // each call.
  const Case cases[] = {
      {{}, 0, 0},
      {{{0, 1}, {0, 1}}, 0, 2},
      {{{1, 0}, {0, 0}, {2, 1}, {3, 0}}, 3, 1},
  };
  for (const Case& c : cases) {
    TOGLclipPlanes planes{};
    for (size_t i = 0; i < c.modesAndCaps.size(); ++i) {
      planes[i].HalfSpaceMode = c.modesAndCaps[i].first;
      planes[i].CapFlag = c.modesAndCaps[i].second;
    }
    model.SetClipPlanes(planes);
    EXPECT_EQ(model.GetClipPlaneCount(), c.planes);
    EXPECT_EQ(model.GetCapCount(), c.caps);
  }
  TOGLclipPlanes planes{};
  // Equations come in as double and are kept as float. 1e40 is beyond the float range and becomes
  // infinity.
  planes[7] = {2, 1, {0.1, 0.2, 0.3, 1e40}, {1, 0.5f, 0}, 1};
  model.SetClipPlanes(planes);
  const TOGLmodelClipPlane& plane = model.GetClipPlane(7);
  EXPECT_EQ(plane.Space, 2);
  EXPECT_EQ(plane.HalfSpaceMode, 1);
  EXPECT_EQ(plane.Equation[1], 0.2f);
  EXPECT_EQ(plane.Equation[3], std::numeric_limits<float>::infinity());
  EXPECT_EQ(plane.CapColor, (TOGLcolor3f{1, 0.5f, 0}));
  model.ResetClipPlanes();
  EXPECT_EQ(model.GetClipPlaneCount(), 0);
  EXPECT_EQ(model.GetCapCount(), 0);
  EXPECT_EQ(model.GetClipPlane(7).HalfSpaceMode, 0);
}

TEST(OGLmodel, ACopySharesTheBuffersAndOutlivesItsSource) {
  TModelTestGL gl;
  auto source = std::make_unique<TOGLOutboxModel>(OGLRenderSchemeShader);
  source->SetModelId(42);
  source->Visible = false;
  source->UseSceneProjection = false;
  source->ModelMatrix[12] = 5;
  source->SetBoundsFromOutbox({{1, 2, 3, 0}, {4, 5, 6, 0}});
  TOGLclipPlanes planes{};
  planes[0].HalfSpaceMode = 1;
  planes[0].CapFlag = 1;
  source->SetClipPlanes(planes);
  source->SetClippedSectionAlpha(0);
  // The count is taken before copying, to show that the copy makes no buffers of its own.
  const int32_t buffers = gl.LiveBufferCount();

  // The copy is a plain TOGLmodel made from a derived model. It takes over the drawables and
  // settings, but not the model id, which starts again at 0.
  TOGLmodel copy(*source);
  EXPECT_EQ(gl.LiveBufferCount(), buffers);
  EXPECT_EQ(copy.GetModelId(), 0);
  EXPECT_FALSE(copy.Visible);
  EXPECT_FALSE(copy.UseSceneProjection);
  EXPECT_EQ(copy.ModelMatrix[12], 5);
  EXPECT_EQ(copy.GetOutbox(), (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(copy.GetClipPlaneCount(), 1);
  EXPECT_EQ(copy.GetCapCount(), 1);
  EXPECT_EQ(copy.GetClippedSectionAlpha(), 0);
  ASSERT_EQ(copy.GetDrawableCount(), 2);
  // Equal units mean the very same buffer, not one with equal contents.
  EXPECT_EQ(copy.GetDrawable(1)->GetUnit(TOGLdrawable::BufferNormals),
            source->GetDrawable(1)->GetUnit(TOGLdrawable::BufferNormals));

  // With the source gone the copy is the only holder. The buffers must live on, and the copy must
  // still be able to draw from them.
  source.reset();
  EXPECT_EQ(gl.LiveBufferCount(), buffers);
  gl.Calls.clear();
  copy.GetDrawable(0)->Draw();
  // The first argument, 1, is GL_LINES.
  EXPECT_EQ(gl.CallsStartingWith("glDrawArrays"),
            (std::vector<std::string>{"glDrawArrays(1, 0, 48)"}));
}

TEST(OGLmodel, FreeingACopyAndThenItsSourceDeletesEachBufferOnce) {
  TModelTestGL gl;
  auto source = std::make_unique<TOGLOutboxModel>(OGLRenderSchemeFixedFunction);
  auto copy = std::make_unique<TOGLmodel>(*source);
  // Freeing the copy first must leave the three buffers to the source. Counting deletions per
  // buffer also catches one deleted twice, which the number of live buffers would not show.
  copy.reset();
  EXPECT_EQ(gl.LiveBufferCount(), 3);
  source.reset();
  EXPECT_EQ(gl.LiveBufferCount(), 0);
  for (const auto& [name, buffer] : gl.Buffers) EXPECT_EQ(buffer.Deletions, 1) << name;
}

TEST(OGLmodel, SupportNeedsTheBaseEntryPoints) {
  TModelTestGL gl;
  TTestModel model(OGLRenderSchemeFixedFunction);
  EXPECT_TRUE(model.IsSupported());
  ogl::glDepthRange = nullptr;
  EXPECT_FALSE(model.IsSupported());
}

TEST(OGLmodel, InterfacesAreFoundByQuery) {
  TModelTestGL gl;
  TOGLOutboxModel outbox(OGLRenderSchemeFixedFunction);
  TTestModel plain(OGLRenderSchemeFixedFunction);
  IOGLlineStyle* style = nullptr;
  EXPECT_EQ(outbox.QueryInterface(style), 0);
  EXPECT_FLOAT_EQ(style->GetLineStyle().Width, 1.5f);
  // The pointer still holds the result of the first query, so the null below shows that a failed
  // query clears it.
  EXPECT_EQ(plain.QueryInterface(style), E_NOINTERFACE);
  EXPECT_EQ(style, nullptr);
}

}  // namespace
