/*
 * Checks which id the fallback engine reports under a cursor position or inside a rectangle: mode
 * 1 picks lines, mode 2 triangles and mode 3 whole models. Models are built from containers, with
 * element ids loaded as secondary colours, and handed to the shared Engine after a state has been
 * set; PickAt then asks for one pixel and returns -1 for a miss. MakeState makes one pixel equal
 * one scene unit, so expected hits can be worked out directly from the coordinates. The last test
 * uses single-pixel picks as the reference for the rectangle pick.
 */
#include "render/OGLreFallback.h"

#include "FakeGL.h"
#include "foundation/FastLists.h"
#include "foundation/MatrixHelpers.h"
#include "render/OGLconfig.h"
#include "render/OGLlineModel.h"
#include "render/OGLtriangleModel.h"
#include "render/OpenGL.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// Element picks read their ids from the secondary colours, so a model loaded without this flag is
// refused as incomplete. Mode 3 returns model ids and works without it.
constexpr uint8_t Ids = OGLLoadSecondaryColors;

// A view down -z from z = eyeZ onto the origin whose pixels are scene units: pixel (x, y) lies
// over the scene point (x - size / 2, y - size / 2).
std::unique_ptr<TOGLstate> MakeState(uint32_t size, double eyeZ = 10, double farValue = 20) {
  auto state = std::make_unique<TOGLstate>();
  state->SetViewport(0, 0, size, size);
  // The projection is orthographic, so eyeZ changes only the depth of a point, eyeZ - z, and never
  // its pixel. By default the plane z = 0 lies at depth 10 of 20.
  state->SetLookAt({0, 0, eyeZ}, {0, 0, 0}, {0, 1, 0});
  double half = size / 2.0;
  state->SetOrthoLeft(-half);
  state->SetOrthoRight(half);
  state->SetOrthoBottom(-half);
  state->SetOrthoTop(half);
  state->SetOrthoNear(0);
  state->SetOrthoFar(farValue);
  return state;
}

TOGLtriangle Triangle(int32_t id, TVector3f a, TVector3f b, TVector3f c) {
  TOGLtriangle t;
  t.Id = id;
  t.Corners[0] = a;
  t.Corners[1] = b;
  t.Corners[2] = c;
  return t;
}

// A square of two triangles with both ids id, at depth z.
void AddSquare(TOGLtriangleContainer& container, int32_t id, float x0, float y0, float x1,
               float y1, float z) {
  // Both triangles contain the diagonal from (x0, y0) to (x1, y1). A cursor on it, such as the
  // centre, touches both, but they share one id and the answer stays clear.
  container.AddTriangle(Triangle(id, {x0, y0, z}, {x1, y0, z}, {x1, y1, z}));
  container.AddTriangle(Triangle(id, {x0, y0, z}, {x1, y1, z}, {x0, y1, z}));
}

// Pass 0 as flags for lines without element ids, either to provoke the error or for a model pick,
// which does not need them.
std::unique_ptr<TOGLlineModel> Lines(const std::vector<TOGLline>& lines, uint8_t flags = Ids) {
  TOGLlineContainer container;
  for (const TOGLline& line : lines) container.AddLine(line);
  return std::make_unique<TOGLlineModel>(OGLRenderSchemeFixedFunction, flags, container);
}

// A triangle model whose one drawable draws the given vertices, with their ids, as one
// primitive of the kind.
class TPrimitiveModel : public TOGLtriangleModel {
public:
  // There must be at least as many ids as vertices: the drawable is sized by the vertices, and the
  // ids go in as a bare pointer without a length.
  TPrimitiveModel(GLenum kind, const std::vector<TVector3f>& vertices,
                  const std::vector<int32_t>& ids)
      : TOGLtriangleModel(OGLRenderSchemeFixedFunction, Ids, TOGLtriangleContainer()) {
    // Drops whatever the base constructor made from the empty container, so that the drawable
    // added below is the only one.
    ClearDrawables();
    auto drawable = CreateDrawable(kind, static_cast<int32_t>(vertices.size()));
    drawable->UploadPositions(vertices.data(), GL_STATIC_DRAW);
    drawable->UploadSecondaryColors(ids.data(), GL_STATIC_DRAW);
    // Ownership passes to the model here, so the uploads have to come first.
    AddDrawable(std::move(drawable));
  }
};

class OGLreFallbackPick : public ::testing::Test {
protected:
  void SetUp() override {
    GetOGLConfig().usevertexbufferobjects = false;  // client memory: the fake GL maps nothing
    LoadGLExtensionEntryPoints();
  }
  void TearDown() override { GetOGLConfig().usevertexbufferobjects = true; }

  int32_t PickAt(int32_t x, int32_t y, uint8_t mode) {
    // A starting value that is neither the miss value nor an id used in these tests. If Pick
    // returned false without writing -1, the comparison below would fail.
    int32_t id = 12345;
    bool found = Engine.Pick(id, x, y, mode);
    EXPECT_EQ(found, id != -1);
    return id;
  }

  // Declared before Engine, so the fake GL is built first and destroyed last; the engine's
  // constructor and destructor both run while it is in place.
  TFakeGL GL;
  TOGLreFallback Engine{nullptr};
};

}  // namespace

TEST(OGLreFallbackClass, VersionTextsOfAtLeastOnePointOneInThreeTokens) {
  struct Case {
    const char* version;
    bool supported;
  };
  // A high number alone is not enough: 3.3 is refused for its missing third part, while 2.1 and
  // 4.5 pass with the driver text after them. Parts that are not numbers give false, as does an
  // empty text.
  const Case cases[] = {{"1.1.0", true},
                        {"1.0.3", false},
                        {"2.1 Mesa 22.3.6", true},
                        {"4.5 (Compatibility Profile) Mesa 22.3.6", true},
                        {"3.3", false},
                        {"a.b.c", false},
                        {"1.x.0", false},
                        {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(TOGLreFallbackClass::IsVersionSupported(c.version), c.supported) << c.version;
}

TEST(OGLreFallbackClass, SupportTestNeedsTheEntryPointsAndNeverRaises) {
  TOGLreFallbackClass c;
  {
    TFakeGL gl;
    // Without this entry point the version cannot be read, so the answer must be false before any
    // GL call is made.
    ogl::glGetString = nullptr;
    EXPECT_FALSE(c.IsSupported());
    EXPECT_TRUE(gl.Calls.empty());
  }
  // A second fake, built after the first has gone out of scope, starts again with working entry
  // points.
  TFakeGL gl;
  SetFakeGLStrings("1.1.0", "");
  EXPECT_TRUE(c.IsSupported());
  SetFakeGLStrings("OpenGL ES 3.2 Mesa", "");
  // The text begins with words instead of a number; the failure to read it must end in false and
  // not escape as an exception.
  EXPECT_NO_THROW(EXPECT_FALSE(c.IsSupported()));
}

TEST_F(OGLreFallbackPick, ViewportQueriesFollowTheState) {
  // Starting from 1, and below from three pixels, shows that the queries really write zero and
  // empty the list when no state is set.
  int32_t w = 1, h = 1;
  Engine.GetMaxViewportSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  std::vector<uint32_t> pixels(3);
  Engine.ReadPixels(pixels);
  EXPECT_TRUE(pixels.empty());
  // Releasing must also work before the first pick, when nothing has been allocated.
  Engine.FreePickResources();
  Engine.SetState(*MakeState(64));
  Engine.GetMaxViewportSize(w, h);
  EXPECT_EQ(w, 64);
  Engine.ReadPixels(pixels);
  // One 32-bit value per pixel, 64 * 64 = 4096 in all.
  EXPECT_EQ(pixels.size(), 64u * 64u);
}

TEST_F(OGLreFallbackPick, PickErrors) {
  Engine.SetState(*MakeState(128));
  int32_t id = 7;
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 0, 0, 4); }), "Illegal pick mode.");
  // An error raised for the mode leaves the caller's id alone, unlike a miss, which writes -1.
  EXPECT_EQ(id, 7);
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 0, 0, 1); }), "No models to pick.");
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 0, 0, 2); }), "No models to pick.");
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 0, 0, 3); }), "No models to render.");
  TOGLtriangleContainer container;
  AddSquare(container, 1, -10, -10, 10, 10, 0);
  // Loaded without ids, so the two modes fail for different reasons: mode 1 rejects the type,
  // while mode 2 accepts the type and then finds no ids. The line model below shows the same the
  // other way round.
  TOGLtriangleModel triangles(OGLRenderSchemeFixedFunction, 0, container);
  Engine.SetPickModel(&triangles);
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 64, 64, 1); }), "Illegal model type.");
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 64, 64, 2); }), "Incomplete model.");
  auto lines = Lines({{1, {-10, 0, 0}, {10, 0, 0}}}, 0);
  Engine.SetPickModel(lines.get());
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 64, 64, 1); }), "Incomplete model.");
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 64, 64, 2); }), "Illegal type.");
  // A model that is no GL model is of the wrong type for both element picks.
  struct TNoGLModel : TOGLmodelBase {
    int32_t GetModelId() const override { return 3; }
  } foreign;
  Engine.SetPickModel(&foreign);
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 64, 64, 1); }), "Illegal model type.");
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 64, 64, 2); }), "Illegal type.");
  auto state = MakeState(128);
  state->SetProjectionMode(1);
  state->SetPerspective(1, 1, 10);
  Engine.SetState(*state);
  // The ids are loaded this time, so the type and completeness checks pass and the projection is
  // what fails.
  TOGLtriangleModel pickable(OGLRenderSchemeFixedFunction, Ids, container);
  Engine.SetPickModel(&pickable);
  // The texts are compared exactly, and the one from mode 2 has no full stop while the one from
  // mode 3 has.
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 64, 64, 2); }), "Illegal projection mode");
  EXPECT_EQ(RaisedMessage([&] { Engine.Pick(id, 64, 64, 3); }), "Illegal projection mode.");
}

TEST_F(OGLreFallbackPick, LineWithinThreePixelsIsHit) {
  Engine.SetState(*MakeState(128));
  struct Case {
    float offset;
    int32_t id;
  };
  // Pixel (64, 64) lies over the scene origin, so the offset is the distance in pixels. The limit
  // itself is excluded: 2.9 hits and 3.0 misses, and the side on which the line lies makes no
  // difference.
  const Case cases[] = {{2.9f, 5}, {3.0f, -1}, {-2.5f, 5}, {0, 5}};
  for (const Case& c : cases) {
    auto lines = Lines({{5, {-20, -c.offset, 0}, {20, -c.offset, 0}}});
    Engine.SetPickModel(lines.get());
    EXPECT_EQ(PickAt(64, 64, 1), c.id) << c.offset;
  }
}

TEST_F(OGLreFallbackPick, LinePickSkipsDegenerateSegmentsAndPointsBeyondTheEnds) {
  Engine.SetState(*MakeState(128));
  // The first line runs along the view direction and shrinks to a point, which leaves no direction
  // to measure along. The second is at distance 0 from the cursor if extended, but the nearest
  // point of that extension lies outside the segment. Only the third, one pixel away, counts.
  auto lines = Lines({{1, {0, 0, 0}, {0, 0, 5}},  // both ends on the same pixel
                      {2, {5, 0, 0}, {20, 0, 0}},  // the cursor lies before its first end
                      {3, {-30, 1, 0}, {30, 1, 0}}});
  Engine.SetPickModel(lines.get());
  EXPECT_EQ(PickAt(64, 64, 1), 3);
}

TEST_F(OGLreFallbackPick, InvisibleFirstModelAnswersFalseInModesOneAndTwo) {
  Engine.SetState(*MakeState(128));
  auto lines = Lines({{1, {-20, 0, 0}, {20, 0, 0}}});
  lines->Visible = false;
  Engine.SetPickModel(lines.get());
  EXPECT_EQ(PickAt(64, 64, 1), -1);
  TOGLtriangleContainer container;
  AddSquare(container, 4, -10, -10, 10, 10, 0);
  TOGLtriangleModel hidden(OGLRenderSchemeFixedFunction, Ids, container);
  TOGLtriangleModel shown(OGLRenderSchemeFixedFunction, Ids, container);
  hidden.Visible = false;
  hidden.SetModelId(1);
  shown.SetModelId(2);
  // Order matters: the element pick looks at the first model only and gives up when it is hidden,
  // while the model pick goes on to the second.
  TOGLmodelBase* models[] = {&hidden, &shown};
  Engine.SetPickModelArray(models);
  EXPECT_EQ(PickAt(64, 64, 2), -1);
  EXPECT_EQ(PickAt(64, 64, 3), 2);
}

TEST_F(OGLreFallbackPick, TrianglePickTakesTheNearestAndTheFirstOfEqualDepth) {
  Engine.SetState(*MakeState(128));
  TOGLtriangleContainer container;
  AddSquare(container, 10, -10, -10, 10, 10, 0);
  AddSquare(container, 11, -10, -10, 10, 10, 0);
  // At z = 2 this square is 8 units from the eye, the others 10. It wins at the centre although it
  // was added last.
  AddSquare(container, 12, -5, -5, 5, 5, 2);
  TOGLtriangleModel triangles(OGLRenderSchemeFixedFunction, Ids, container);
  Engine.SetPickModel(&triangles);
  EXPECT_EQ(PickAt(64, 64, 2), 12);
  // Eight pixels to the right is outside the small square. The two large ones tie in depth there,
  // and the one added first, 10, is kept.
  EXPECT_EQ(PickAt(64 + 8, 64, 2), 10);
  EXPECT_EQ(PickAt(64 + 11, 64, 2), -1);
}

TEST_F(OGLreFallbackPick, ClippedHitsGiveWayToHitsBehindThem) {
  Engine.SetState(*MakeState(128));
  TOGLtriangleContainer container;
  AddSquare(container, 1, -10, -10, 10, 10, 0);
  AddSquare(container, 2, -10, -10, 10, 10, 3);
  TOGLtriangleModel triangles(OGLRenderSchemeFixedFunction, Ids, container);
  TOGLclipPlanes planes{};
  planes[2].HalfSpaceMode = 1;  // keeps z <= 1
  // A point is kept where -z + 1 is at least 0. The nearer square at z = 3 gives -2 and is cut
  // away, so the pick must go on to the square at z = 0 behind it.
  planes[2].Equation = {0, 0, -1, 1};
  triangles.SetClipPlanes(planes);
  Engine.SetPickModel(&triangles);
  EXPECT_EQ(PickAt(64, 64, 2), 1);
  // The same equation with the kept side reversed: z = 3 stays and z = 0 goes.
  planes[2].HalfSpaceMode = 2;  // keeps z >= 1
  // The planes change after SetPickModel and still take effect, so the engine works on the model
  // itself and not on a copy taken earlier.
  triangles.SetClipPlanes(planes);
  EXPECT_EQ(PickAt(64, 64, 2), 2);
}

// A plane is given in its own space: the drawable's points are carried there through the
// drawable's matrix (model space), the model matrix (scene) and the view (eye).
TEST_F(OGLreFallbackPick, ClipPlanesApplyInTheirOwnSpace) {
  Engine.SetState(*MakeState(128));
  TOGLtriangleContainer container;
  AddSquare(container, 1, -10, -10, 10, 10, 0);
  TOGLtriangleModel triangles(OGLRenderSchemeFixedFunction, Ids, container);
  // The two shifts run along different axes, so that a plane applied one space too early gives a
  // wrong answer. Scene x is 20 but model x is 0: with -x + 10, the scene point gives -10 and is
  // cut, while the model point would give 10 and be kept.
  triangles.ModelMatrix = OGLTranslationMatrix({20, 0, 0});
  triangles.GetDrawable(0)->LocalMatrix = OGLTranslationMatrix({0, 20, 0});
  Engine.SetPickModel(&triangles);
  // The square's centre: drawable (0, 0, 0), model (0, 20, 0), scene (20, 20, 0), eye
  // (20, 20, -10); pixel (84, 84).
  struct Case {
    uint8_t Space;
    std::array<double, 4> Equation;
    bool Hit;
  };
  const Case cases[] = {
      {0, {0, -1, 0, 10}, false}, {0, {0, -1, 0, 30}, true},  // model y <= 10, <= 30
      {1, {-1, 0, 0, 10}, false}, {1, {-1, 0, 0, 30}, true},  // scene x <= 10, <= 30
      {2, {0, 0, 1, 5}, false},   {2, {0, 0, 1, 15}, true},   // eye z >= -5, >= -15
  };
  for (const Case& c : cases) {
    TOGLclipPlanes planes{};
    planes[4].Space = c.Space;
    planes[4].HalfSpaceMode = 1;
    planes[4].Equation = c.Equation;
    triangles.SetClipPlanes(planes);
    EXPECT_EQ(PickAt(84, 84, 2), c.Hit ? 1 : -1) << int(c.Space) << " " << c.Equation[3];
  }
}

TEST_F(OGLreFallbackPick, ModelPickRanksByDepthRange) {
  // Orthographic depth 5 to 25 from the eye at z = 10: over the depth of 20, the ray parameters
  // 9.5 and 9.8 are 0.475 and 0.49 of the range (0, 1), and a model's own range maps them into
  // its range.
  auto state = MakeState(128, 10, 25);
  state->SetOrthoNear(5);
  Engine.SetState(*state);
  TOGLtriangleContainer nearContainer, farContainer;
  AddSquare(nearContainer, 0, -10, -10, 10, 10, 0.5f);
  AddSquare(farContainer, 0, -10, -10, 10, 10, 0.2f);
  // Both squares cover the centre pixel, so depth alone decides. No ids are loaded because the
  // answer is a model id.
  TOGLtriangleModel scene(OGLRenderSchemeFixedFunction, 0, nearContainer);
  TOGLtriangleModel overlay(OGLRenderSchemeFixedFunction, 0, farContainer);
  scene.SetModelId(1);
  overlay.SetModelId(2);
  TOGLmodelBase* models[] = {&scene, &overlay};
  Engine.SetPickModelArray(models);
  struct Case {
    bool enabled;
    double near, far;
    int32_t id;
  };
  // The scene model has no range of its own and stays at 0.475. The overlay's value is near + (far
  // - near) * 0.49, for example 0.4 + 0.1 * 0.49 = 0.449, which is smaller and wins.
  const Case cases[] = {
      {false, 0, 0, 1},        // 0.49 behind 0.475
      {true, 0, 0.1, 2},       // 0.049
      {true, 0.4, 0.5, 2},     // 0.449
      {true, 0.5, 0.6, 1},     // 0.549
  };
  for (const Case& c : cases) {
    overlay.SetDepthRangeEnabled(c.enabled);
    overlay.SetDepthRange(c.near, c.far);
    EXPECT_EQ(PickAt(64, 64, 3), c.id) << c.near << " " << c.far;
  }
}

// Strips and fans give the id of each triangle's last vertex; quads count only for the model
// pick, as their first triangle and then the second.
TEST_F(OGLreFallbackPick, StripsFansAndQuads) {
  Engine.SetState(*MakeState(128));
  struct TPick {
    TIntPoint2D offset;  // pixels from the centre
    int32_t id;          // of the element pick
    bool model;          // hit by the model pick
  };
  struct Case {
    const char* name;
    GLenum kind;
    std::vector<TVector3f> vertices;
    std::vector<TPick> picks;
  };
  // In the strip, pixel offset (-15, -5) falls into the first triangle, made of vertices 0, 1 and
  // 2, hence id 102. The fan is not closed: nothing joins its last vertex to its first rim vertex,
  // so (3, -3) hits nothing.
  const Case cases[] = {
      {"strip",
       GL_TRIANGLE_STRIP,
       {{-20, -10, 0}, {-20, 10, 0}, {0, -10, 0}, {0, 10, 0}, {20, -10, 0}, {20, 10, 0}},
       {{{-15, -5}, 102, true},
        {{-5, 5}, 103, true},
        {{5, -5}, 104, true},
        {{15, 5}, 105, true},
        {{25, 0}, -1, false}}},
      {"fan",
       GL_TRIANGLE_FAN,
       {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}},
       {{{3, 3}, 102, true}, {{-3, 3}, 103, true}, {{-3, -3}, 104, true}, {{3, -3}, -1, false}}},
      // Three squares, the first two hit in their first and in their second triangle.
      {"quads",
       GL_QUADS,
       {{-30, -10, 0},
        {-10, -10, 0},
        {-10, 10, 0},
        {-30, 10, 0},
        {10, -10, 0},
        {30, -10, 0},
        {30, 10, 0},
        {10, 10, 0},
        {-10, 20, 0},
        {10, 20, 0},
        {10, 40, 0},
        {-10, 40, 0}},
       {{{-12, -5}, -1, true},
        {{-25, 5}, -1, true},
        {{14, -8}, -1, true},
        {{15, 5}, -1, true},
        {{8, 22}, -1, true},
        {{0, 0}, -1, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> ids;
    // Each vertex gets 100 plus its index, so the picked id names the vertex it was read from.
    for (size_t i = 0; i < c.vertices.size(); ++i) ids.push_back(100 + static_cast<int32_t>(i));
    TPrimitiveModel model(c.kind, c.vertices, ids);
    model.SetModelId(7);
    Engine.SetPickModel(&model);
    for (const TPick& pick : c.picks) {
      SCOPED_TRACE(std::to_string(pick.offset.x) + " " + std::to_string(pick.offset.y));
      EXPECT_EQ(PickAt(64 + pick.offset.x, 64 + pick.offset.y, 2), pick.id);
      // Mode 3 answers with the model's id, 7, even where mode 2 finds nothing, as it does for
      // quads.
      EXPECT_EQ(PickAt(64 + pick.offset.x, 64 + pick.offset.y, 3), pick.model ? 7 : -1);
    }
  }
}

TEST_F(OGLreFallbackPick, ModelPickHitsSegmentsWithinHalfThePickWidth) {
  Engine.SetState(*MakeState(128));
  auto lines = Lines({{0, {-20, 1.9f, 0}, {20, 1.9f, 0}}}, 0);
  lines->SetModelId(9);
  TOGLlineStyle style = lines->GetLineStyle();
  style.PickWidth = 4;  // radius 4 pixels, hit within 2
  lines->SetLineStyle(style);
  Engine.SetPickModel(lines.get());
  // The cursor is at scene y = 0, 1.9 pixels from the line and just inside the reach of 2. Three
  // pixels lower the distance is 4.9.
  EXPECT_EQ(PickAt(64, 64, 3), 9);
  EXPECT_EQ(PickAt(64, 61, 3), -1);
  EXPECT_EQ(PickAt(64 + 21, 66, 3), 9);  // beyond the end: the end point is within reach
  // The cursor is 3 pixels past the end at x = 20, out of reach; at 21 the end was about 1 pixel
  // away.
  EXPECT_EQ(PickAt(64 + 23, 66, 3), -1);
}

TEST_F(OGLreFallbackPick, ModelsFlattenedOnOneAxisAreSkippedInsteadOfFailing) {
  Engine.SetState(*MakeState(128));
  TOGLtriangleContainer container;
  AddSquare(container, 3, -10, -10, 10, 10, 0);
  TOGLtriangleModel flat(OGLRenderSchemeFixedFunction, Ids, container);
  TOGLtriangleModel other(OGLRenderSchemeFixedFunction, Ids, container);
  // Element 10 is the z scale of the column-major matrix. With 0 there the matrix has no inverse,
  // so a cursor ray cannot be carried into the model's space, and the model has to be passed over.
  flat.ModelMatrix[10] = 0;  // scaled to zero along z
  flat.SetModelId(1);
  other.SetModelId(2);
  // Element 12 is the shift in x: the second square covers x from 20 to 40. It is out of the way
  // at the centre pixel, where the flattened model must not answer.
  other.ModelMatrix[12] = 30;
  TOGLmodelBase* models[] = {&flat, &other};
  Engine.SetPickModelArray(models);
  EXPECT_EQ(PickAt(64, 64, 2), -1);
  EXPECT_EQ(PickAt(64, 64, 3), -1);
  EXPECT_EQ(PickAt(64 + 30, 64, 3), 2);
}

TEST_F(OGLreFallbackPick, RectanglePickListsEachIdOnceAscendingAndClampsToTheViewport) {
  Engine.SetState(*MakeState(128));
  TOGLtriangleContainer container;
  // In pixels this square spans 4 to 24 both ways, and the next one 4 to 24 across and 44 to 64
  // up. The clamped rectangle, 0 to 10 by 0 to 80, touches both.
  AddSquare(container, 7, -60, -60, -40, -40, 0);
  AddSquare(container, 3, -60, -20, -40, 0, 0);
  TOGLtriangleModel triangles(OGLRenderSchemeFixedFunction, Ids, container);
  Engine.SetPickModel(&triangles);
  TFastIntegerList ids;
  EXPECT_TRUE(Engine.PickInRectangle(ids, -50, -50, 10, 80, 2));
  ASSERT_EQ(ids.Count(), 2);
  // The ids come out sorted and not in the order of adding, and once each although both triangles
  // of a square are hit at many pixels.
  EXPECT_EQ(ids.Get(0), 3);
  EXPECT_EQ(ids.Get(1), 7);
  TFastIntegerList outside;
  outside.Add(99);
  // Entirely left of the viewport: clamped onto column 0, where nothing lies.
  EXPECT_FALSE(Engine.PickInRectangle(outside, -50, 0, -10, 128, 2));
  // After a miss the caller's list keeps its old content, here the 99, so its count says nothing
  // unless the call returned true.
  EXPECT_EQ(outside.Count(), 1);
}

// The binned rectangle pick finds exactly what picking every pixel of the rectangle finds.
TEST_F(OGLreFallbackPick, RectanglePickMatchesPixelByPixelPicking) {
  // A fixed seed makes a failure repeatable with the same standard library. Libraries may turn the
  // generator's output into other numbers, but both picks being compared see the same scene.
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> coordinate(-24, 24);
  std::uniform_real_distribution<float> depth(-5, 5);
  auto point = [&] { return TVector3f{coordinate(random), coordinate(random), depth(random)}; };
  auto state = MakeState(40);
  // The zoom separates the two projections in use: the turned model below opts out of the scene
  // projection, so its pixels fall elsewhere.
  state->SetZoom(1.3);
  Engine.SetState(*state);
  TOGLtriangleContainer triangleContainer;
  TOGLlineContainer lineContainer;
  for (int32_t i = 0; i < 60; ++i) {
    TVector3f a = point();
    // Further corners stay within 8 units of the first, which keeps the shapes small and lets
    // rectangles differ in what they contain.
    auto near = [&] {
      std::uniform_real_distribution<float> step(-8, 8);
      return TVector3f{a.x + step(random), a.y + step(random), a.z + step(random)};
    };
    triangleContainer.AddTriangle(Triangle(i, a, near(), near()));
    lineContainer.AddLine({i, a, near()});
  }
  TOGLtriangleModel triangles(OGLRenderSchemeFixedFunction, Ids, triangleContainer);
  TOGLtriangleModel turned(OGLRenderSchemeFixedFunction, Ids, triangleContainer);
  turned.ModelMatrix = TOGLstate::MakeAxisRotationMatrix({0, 0, 0}, {1, 2, 3}, 0.7);
  turned.UseSceneProjection = false;
  TOGLlineModel lines(OGLRenderSchemeFixedFunction, Ids, lineContainer);
  TOGLlineStyle style = lines.GetLineStyle();
  style.PickWidth = 3;
  lines.SetLineStyle(style);
  triangles.SetModelId(1);
  turned.SetModelId(2);
  lines.SetModelId(3);
  struct Case {
    uint8_t mode;
    std::vector<TOGLmodelBase*> models;
  };
  const Case cases[] = {{1, {&lines}}, {2, {&triangles}}, {2, {&turned}},
                        {3, {&lines, &turned, &triangles}}};
  size_t idsFound = 0;
  for (const Case& c : cases) {
    Engine.SetPickModelArray(c.models);
    for (int round = 0; round < 2; ++round) {
      // Reaches 5 pixels past the viewport on both sides, so that clamping and unordered corners
      // are part of the comparison.
      std::uniform_int_distribution<int32_t> corner(-5, 45);
      int32_t x1 = corner(random), y1 = corner(random), x2 = corner(random), y2 = corner(random);
      std::set<int32_t> expected;
      // The reference sorts and clamps for itself, with 40 included at the upper end as in the
      // rectangle pick, while the engine below gets the raw corners.
      int32_t xmin = std::clamp(std::min(x1, x2), 0, 40), xmax = std::clamp(std::max(x1, x2), 0, 40);
      int32_t ymin = std::clamp(std::min(y1, y2), 0, 40), ymax = std::clamp(std::max(y1, y2), 0, 40);
      for (int32_t y = ymin; y <= ymax; ++y)
        for (int32_t x = xmin; x <= xmax; ++x) {
          int32_t id = -1;
          // The set drops repeats, since the same element is usually found at many pixels.
          if (Engine.Pick(id, x, y, c.mode)) expected.insert(id);
        }
      TFastIntegerList ids;
      bool found = Engine.PickInRectangle(ids, x1, y1, x2, y2, c.mode);
      std::set<int32_t> actual;
      // The list is read only after a hit, because its content means nothing after a miss.
      for (int32_t i = 0; found && i < ids.Count(); ++i) actual.insert(ids.Get(i));
      EXPECT_EQ(found, !expected.empty());
      EXPECT_EQ(actual, expected) << "mode " << int(c.mode) << " round " << round;
      idsFound += expected.size();
    }
  }
  // Without this, the test would also pass if both ways of picking found nothing at all.
  EXPECT_GT(idsFound, 20u) << "the scene is dense enough to compare";
}
