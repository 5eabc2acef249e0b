// Engine 2 in Mesa's context, checked by its pixels, with the driver's debug output watched:
// any GL error fails the test.
#include "render/OGLreEnhancedStandard.h"

#include "EngineScenes.h"
#include "foundation/FastLists.h"
#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"
#include "tests/common/TestMeshes.h"
#include "render/OGLreFallbackStandard.h"
#include "render/OpenGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace ogl;
using namespace enginescenes;

namespace {

// Renders small scenes through one shared engine 2 and judges it by the pixels it leaves in the
// back buffer, the ids it picks and the errors the driver reports. The fixture puts the shared
// engine back to plain settings before a test, and Draw sends a default state, scene models and
// overlay models through one render. Most pixel coordinates follow from the default view, where
// world 0 falls on pixel 128 and one unit is one pixel. Several tests run the same scene through
// engine 1, or through a second program of engine 2, and compare the two results.
const TRGBA Black = {0, 0, 0, 0};

// One engine for the whole suite: building its programs takes seconds on a software driver.
class OGLreEnhancedStandardGL : public ::testing::Test {
protected:
  // Returns quietly when there is no context or no shader support, leaving Shared empty; SetUp
  // then turns that into a skip for each test. The context has to be obtained before the support
  // check, and the engine is built on that context's screen.
  static void SetUpTestSuite() {
    std::string reason;
    TGLTestContext* context = TGLTestContext::Get(reason);
    if (context == nullptr || !TOGLreEnhancedStandard::Class().IsSupported()) return;
    Shared = std::make_unique<TOGLreEnhancedStandard>(&context->Screen);
  }
  // Destroys the engine here rather than leaving it to the destruction of statics at program exit.
  static void TearDownTestSuite() { Shared.reset(); }

  // The engine outlives each test, so whatever a test may leave switched on is put back here. A
  // setting changed by a test but not reset in this method has to be restored by the test itself,
  // as the one-colour program tests do.
  void SetUp() override {
    Context = TGLTestContext::Get(Reason);
    if (Context == nullptr) KORVANE_SKIP_MISSING(Reason);
    if (!Shared) KORVANE_SKIP_MISSING("no shader engine on this driver");
    Engine = Shared.get();
    Engine->SetRenderMode(1);
    Engine->SetAntialiasingEnabled(false);
    Engine->SetBackgroundGradientEnabled(false);
    // Drops the model pointers left by the previous test, whose models are already destroyed by
    // now.
    Engine->ClearModelLists();
    // Created last, so that the watch covers the test body and not the resets above.
    Watch = std::make_unique<TGLErrorWatch>();
  }
  void TearDown() override {
    // Watch is null when SetUp skipped the test, since googletest still runs TearDown then, and
    // also when a test dropped the watch because it provokes driver errors on purpose.
    if (Watch) {
      EXPECT_EQ(Watch->Errors(), std::vector<std::string>{});
    }
    Watch.reset();
  }
  // Replaces both model lists on each call, so an omitted overlay clears an earlier one. The
  // engine gets raw pointers and can render them again after this returns, so the caller's models
  // must outlive any further Render.
  void Draw(std::vector<TOGLmodelBase*> scene, std::vector<TOGLmodelBase*> overlay = {}) {
    Engine->SetState(*MakeState());
    Engine->SetSceneModelArray(scene);
    Engine->SetOverlayModelArray(overlay);
    Engine->Render();
  }

  // Owns the engine across the tests of the suite; it stays null when the driver cannot run it.
  static inline std::unique_ptr<TOGLreEnhancedStandard> Shared;
  std::string Reason;
  TGLTestContext* Context = nullptr;
  std::unique_ptr<TGLErrorWatch> Watch;
  // Borrowed from Shared, so a test must not delete it.
  TOGLreEnhancedStandard* Engine = nullptr;
};

}  // namespace

// The second layer covers only the left half of the first. Right of the centre one layer of alpha
// 0.5 leaves half the blue, 128 of 255; on the left two layers leave 0.5 * 0.5 = 0.25 of it, 64,
// and red gets the other 0.75, 191.
TEST_F(OGLreEnhancedStandardGL, TranslucentLayersAverageOverTheOpaqueColour) {
  auto opaque = FlatQuad(2, -100, -100, 100, 100, 0, {0, 0, 1, 1});
  auto first = FlatQuad(2, -50, -50, 50, 50, 10, {1, 0, 0, 0.5f});
  auto second = FlatQuad(2, -50, -50, 0, 50, 20, {1, 0, 0, 0.5f});
  Draw({opaque.get(), first.get(), second.get()});
  EXPECT_TRUE(Near(ReadBackPixel(128 + 80, 128), {0, 0, 255, 255}, 0));
  EXPECT_TRUE(Near(ReadBackPixel(128 + 25, 128), {128, 0, 128, 255}, 2))
      << "one layer: 0.5 c + 0.5 b";
  EXPECT_TRUE(Near(ReadBackPixel(128 - 25, 128), {191, 0, 64, 255}, 2))
      << "two layers: 0.75 c + 0.25 b";
  EXPECT_TRUE(Near(ReadBackPixel(5, 5), Black, 0)) << "no gradient: transparent black";
}

// The scene quad lies at z 50, nearer to the viewer than the overlay at z -50, so depth alone
// would show red at the centre. Green there proves that the overlay ignores the scene's depth, and
// red 30 pixels out that it leaves the scene around it alone.
TEST_F(OGLreEnhancedStandardGL, AnOverlayModelHidesANearerSceneModel) {
  auto scene = FlatQuad(2, -40, -40, 40, 40, 50, {1, 0, 0, 1});
  auto overlay = FlatQuad(2, -20, -20, 20, 20, -50, {0, 1, 0, 1});
  Draw({scene.get()}, {overlay.get()});
  EXPECT_TRUE(Near(ReadBackPixel(128, 128), {0, 255, 0, 255}, 0));
  EXPECT_TRUE(Near(ReadBackPixel(128 + 30, 128), {255, 0, 0, 255}, 0));
}

TEST_F(OGLreEnhancedStandardGL, OnlyRenderModeTwoDrawsTheEdges) {
  auto quad = FlatQuad(2, -50, -50, 50, 50, 0, {1, 0, 0, 1});
  quad->SetEdgeColor({0, 0, 1});
  struct Case {
    uint8_t Mode;
    bool Edges;
  };
  for (Case c : {Case{1, false}, Case{2, true}, Case{3, false}}) {
    quad->SetRenderMode(c.Mode);
    Draw({quad.get()});
    // The first pixel inside the left edge, half a pixel from it: the edge colour weighs
    // 2^(-2 (0.5 / 0.65)^2) = 0.44 there.
    TRGBA edge = ReadBackPixel(128 - 50, 100);
    if (c.Edges)
      EXPECT_TRUE(Near(edge, {143, 0, 112, 255}, 3)) << int(edge[0]) << " " << int(edge[2]);
    else
      EXPECT_TRUE(Near(edge, {255, 0, 0, 255}, 0)) << int(c.Mode);
    // Well inside the face the colour must be pure in all three modes, so the edge fades out and
    // does not tint the surface.
    EXPECT_TRUE(Near(ReadBackPixel(128 - 20, 100), {255, 0, 0, 255}, 0)) << int(c.Mode);
  }
}

TEST_F(OGLreEnhancedStandardGL, AntialiasingBlendsEdgePixelsOnly) {
  // A slanted edge: with antialiasing some pixels along it lie between the two colours.
  TOGLtriangleContainer c;
  TOGLtriangle t;
  t.Corners[0] = {-60, -60, 0};
  t.Corners[1] = {60, -40, 0};
  t.Corners[2] = {0, 60, 0};
  t.Normals[0] = t.Normals[1] = t.Normals[2] = {0, 0, 1};
  c.AddTriangle(t);
  TOGLtriangleModel triangle(2, OGLLoadNormals, c);
  triangle.SetColor({1, 1, 1, 1});
  triangle.SetLightingEnabled(false);
  // Counts pixels on row 78, world y -49.5, that are neither nearly black nor nearly white. The
  // row crosses the shallow lower edge near x 3 (pixel 131), where the slope of 1 in 6 spreads
  // partial coverage over several neighbouring pixels.
  auto countMixed = [&] {
    int mixed = 0;
    for (int x = 60; x < 200; ++x) {
      uint8_t r = ReadBackPixel(x, 128 - 50)[0];
      mixed += r > 20 && r < 235 ? 1 : 0;
    }
    return mixed;
  };
  Draw({&triangle});
  int plain = countMixed();
  Engine->SetAntialiasingEnabled(true);
  EXPECT_TRUE(Engine->GetAntialiasingEnabled());
  // Turning antialiasing on also changes the target lists: slot 1 of the opaque pass must now name
  // attachment 3, and slot 2 of the transparent pass must write nowhere.
  EXPECT_EQ(Engine->GetOpaqueDrawBuffers()[1], static_cast<GLenum>(GL_COLOR_ATTACHMENT3));
  EXPECT_EQ(Engine->GetTransparentDrawBuffers()[2], static_cast<GLenum>(GL_NONE));
  // Renders the models that Draw handed over again, so antialiasing is the only thing that differs
  // between the two counts.
  Engine->Render();
  EXPECT_EQ(plain, 0);
  EXPECT_GT(countMixed(), 0);
  EXPECT_TRUE(Near(ReadBackPixel(128, 128), {255, 255, 255, 255}, 0));
}

TEST_F(OGLreEnhancedStandardGL, TheGradientFillsTheBackgroundFromItsCorners) {
  Engine->SetBackgroundGradientEnabled(true);
  // The colours hold red in the lowest byte and alpha in the highest: 0xFF0000FF is opaque red and
  // 0xFFFF0000 opaque blue. The first two belong to the bottom corners and the last two to the top
  // ones, since row 0 of the read-back is the bottom row.
  Engine->SetBackgroundColors({0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u, 0xFFFF0000u});
  Draw({});
  EXPECT_TRUE(Near(ReadBackPixel(128, 1), {255, 0, 0, 255}, 3));
  EXPECT_TRUE(Near(ReadBackPixel(128, 254), {0, 0, 255, 255}, 3));
  EXPECT_TRUE(Near(ReadBackPixel(128, 128), {128, 0, 127, 255}, 3));
}

// Engine 1 and engine 2 draw a turned box over the same pixels, but for the rim where the two
// rasterisers may round differently.
TEST_F(OGLreEnhancedStandardGL, ABoxCoversThePixelsEngineOneCovers) {
  // Draws the box with one engine and returns a mask of the pixels that are exactly red. Models
  // are built for one scheme, so each engine needs a cube of its own; the matrix and the view are
  // the same for both.
  auto coverage = [&](TOGLrenderEngine& engine, TOGLrenderScheme scheme) {
    auto cube = Cube(scheme, 40);
    cube->SetColor({1, 0, 0, 1});
    cube->SetLightingEnabled(false);
    cube->ModelMatrix = TOGLstate::MakeAxisRotationMatrix({0, 0, 0}, {1, 1, 0}, 0.6);
    auto state = MakeState();
    engine.SetState(*state);
    engine.SetSceneModel(cube.get());
    engine.Render();
    std::vector<uint8_t> pixels(4 * TGLTestContext::Width * TGLTestContext::Height);
    glReadBuffer(GL_BACK);
    // Rows are packed without padding, so pixel i starts at byte 4 * i whatever the frame width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TGLTestContext::Width, TGLTestContext::Height, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    std::vector<bool> covered(pixels.size() / 4);
    for (size_t i = 0; i < covered.size(); ++i)
      covered[i] = pixels[4 * i] == 255 && pixels[4 * i + 1] == 0 && pixels[4 * i + 2] == 0;
    // The cube is destroyed when the lambda returns, so the engine must let go of its pointer
    // first.
    engine.SetSceneModel(nullptr);
    return covered;
  };
  std::vector<bool> two = coverage(*Engine, 2);
  TOGLreFallbackStandard one(&Context->Screen);
  std::vector<bool> first = coverage(one, 1);
  const int w = TGLTestContext::Width, h = TGLTestContext::Height;
  // A pixel is on the rim when one of its four direct neighbours inside the frame has the other
  // value in the same mask. Neighbours beyond the frame are ignored, so the frame border is no rim
  // by itself.
  auto onRim = [&](const std::vector<bool>& mask, int x, int y) {
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      int nx = x + dx, ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < w && ny < h && mask[ny * w + nx] != mask[y * w + x])
        return true;
    }
    return false;
  };
  int covered = 0, offRim = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      covered += first[y * w + x] ? 1 : 0;
      // A disagreement counts only when the pixel is on the rim of neither mask, which forgives a
      // one-pixel rounding difference along the outline but not a hole or a shifted box.
      if (first[y * w + x] != two[y * w + x] && !onRim(first, x, y) && !onRim(two, x, y))
        ++offRim;
    }
  // Two empty masks would agree as well, so this makes sure that the box was drawn at all.
  EXPECT_GT(covered, 5000);
  EXPECT_EQ(offRim, 0);
}

TEST_F(OGLreEnhancedStandardGL, PicksTheNearestIdAndNothingOverTheBackground) {
  auto cube = Cube(2, 40);
  Engine->SetState(*MakeState());
  Engine->SetPickModel(cube.get());
  // Starts at a value that is neither a miss nor the expected hit, which shows that a failed pick
  // overwrites the id with -1 instead of leaving it untouched.
  int32_t id = 5;
  EXPECT_FALSE(Engine->Pick(id, 5, 5, 2));
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(Engine->Pick(id, 140, 120, 2));
  EXPECT_EQ(id, 2) << "the top face below the diagonal";
}

// Five quads of 20 units stand side by side from pixel 78 to 178, with ids 7, 3, 7, 3 and 12. The
// repeated ids and their falling order at the start test both the removal of duplicates and the
// sorting.
TEST_F(OGLreEnhancedStandardGL, ARectangleGivesTheDistinctIdsInAscendingOrder) {
  TOGLtriangleContainer c;
  const int32_t ids[] = {7, 3, 7, 3, 12};
  for (int i = 0; i < 5; ++i) {
    float x0 = -50.0f + 20.0f * i, x1 = x0 + 20;
    TOGLtriangle t;
    t.Id = ids[i];
    t.Corners[0] = {x0, -10, 0};
    t.Corners[1] = {x1, -10, 0};
    t.Corners[2] = {x1, 10, 0};
    c.AddTriangle(t);
    // The second triangle reuses the first one's corner 0 and its id; the two together fill the
    // quad, so the id does not change across the diagonal.
    t.Corners[1] = {x1, 10, 0};
    t.Corners[2] = {x0, 10, 0};
    c.AddTriangle(t);
  }
  TOGLtriangleModel strip(2, OGLLoadSecondaryColors, c);
  Engine->SetState(*MakeState());
  Engine->SetPickModel(&strip);
  TFastIntegerList found;
  ASSERT_TRUE(Engine->PickInRectangle(found, 60, 100, 200, 150, 2));
  std::vector<int32_t> list;
  for (int32_t i = 0; i < found.Count(); ++i) list.push_back(found.Get(i));
  EXPECT_EQ(list, (std::vector<int32_t>{3, 7, 12}));
  // The rectangle over the first quad alone, and one without area.
  ASSERT_TRUE(Engine->PickInRectangle(found, 80, 120, 90, 130, 2));
  EXPECT_EQ(found.Count(), 1);
  EXPECT_EQ(found.Get(0), 7);
  EXPECT_FALSE(Engine->PickInRectangle(found, 80, 120, 80, 130, 2));
  EXPECT_FALSE(Engine->PickInRectangle(found, 0, 0, 20, 20, 2));
}

TEST_F(OGLreEnhancedStandardGL, PickingInPerspectiveRaisesAndRestoresTheTargets) {
  auto cube = Cube(2, 40);
  auto state = MakeState();
  state->SetProjectionMode(1);
  state->SetPerspective(0.8, 1, 300);
  Engine->SetState(*state);
  Engine->SetPickModel(cube.get());
  // A viewport unlike the frame's makes the check below meaningful: a pick that never touched the
  // viewport would leave 3, 4, 50, 60 behind.
  glViewport(3, 4, 50, 60);
  int32_t id = 0;
  TFastIntegerList found;
  for (auto pick : std::vector<std::function<void()>>{
           [&] { Engine->Pick(id, 128, 128, 2); },
           [&] { Engine->PickInRectangle(found, 100, 100, 150, 150, 3); }}) {
    // The error comes up in the middle of a pick, so the values read next show whether the default
    // framebuffer, its back buffer and the full-frame viewport are in place again when the
    // exception leaves the engine.
    EXPECT_EQ(RaisedMessage(pick), "Not implemented.");
    GLint viewport[4], framebuffer = -1, drawBuffer = 0, readBuffer = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4),
              (std::vector<GLint>{0, 0, TGLTestContext::Width, TGLTestContext::Height}));
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(drawBuffer, GL_BACK);
    EXPECT_EQ(readBuffer, GL_BACK);
  }
}

// Mode 3 reports model ids. The front quad hides the back one at alpha 1 and at 0.004 but not at
// 0.002, so the cut-off lies between the last two, which are 1.02 and 0.51 steps of an 8-bit
// channel.
TEST_F(OGLreEnhancedStandardGL, ANearlyInvisiblePrimitiveLeavesTheIdBehindIt) {
  auto back = Quad(2, -50, -50, 50, 50, 0);
  auto front = Quad(2, -20, -20, 20, 20, 10);
  back->SetModelId(4);
  front->SetModelId(9);
  Engine->SetState(*MakeState());
  std::vector<TOGLmodelBase*> models{back.get(), front.get()};
  Engine->SetPickModelArray(models);
  int32_t id = 0;
  struct Case {
    float Alpha;
    int32_t Id;
  };
  for (Case c : {Case{1, 9}, Case{0.002f, 4}, Case{0.004f, 9}}) {
    // The colour is changed after the models were handed over, so the pick has to use the model's
    // present alpha and not one from the time of SetPickModelArray.
    front->SetColor({1, 1, 1, c.Alpha});
    EXPECT_TRUE(Engine->Pick(id, 128, 128, 3));
    EXPECT_EQ(id, c.Id) << c.Alpha;
  }
}

namespace {

// Two cubes with model matrices (the second also with a matrix of its drawable), each cut by a
// plane (in its model's space, in world space), and a line model; built for one scheme.
struct TPickScene {
  // The scene owns its models while the engines are given raw pointers to them, so it has to live
  // as long as the picking goes on.
  std::unique_ptr<TOGLmeshModel> First;
  std::unique_ptr<TOGLmeshModel> Second;
  std::unique_ptr<TOGLlineModel> Lines;
};

TPickScene BuildPickScene(TOGLrenderScheme scheme) {
  TPickScene s;
  s.First = Cube(scheme, 30);
  s.First->SetModelId(1);
  s.First->ModelMatrix =
      OGLMultiplyMatrix(OGLTranslationMatrix({-50, 20, 0}),
                        TOGLstate::MakeAxisRotationMatrix({0, 0, 0}, {0.3, 0.2, 1}, 0.5));
  TOGLclipPlanes planes{};
  planes[0].Space = 0;
  // Mode 1 keeps the side where the equation is positive or zero: x + 10 >= 0. Mode 2, used for
  // the second cube, keeps the other side: y - 15 <= 0.
  planes[0].HalfSpaceMode = 1;
  planes[0].Equation = {1, 0, 0, 10};  // keeps model x >= -10
  s.First->SetClipPlanes(planes);
  s.Second = Cube(scheme, 25);
  s.Second->SetModelId(2);
  s.Second->ModelMatrix = OGLTranslationMatrix({40, -10, 5});
  // The drawable's own translation adds to the model's, which places it at (40, 10, 5). If an
  // engine left out either matrix, the cube would sit 20 units or more away from where the other
  // engine finds it.
  s.Second->GetDrawable(0)->LocalMatrix = OGLTranslationMatrix({0, 20, 0});
  // Clears slot 0, so the second cube does not inherit the plane of the first.
  planes = {};
  planes[3].Space = 1;
  planes[3].HalfSpaceMode = 2;
  planes[3].Equation = {0, 1, 0, -15};  // keeps world y <= 15
  s.Second->SetClipPlanes(planes);
  TOGLlineContainer lines;
  lines.AddLine({21, {-100, -70, 0}, {100, -70, 0}});
  lines.AddLine({22, {90, -100, 0}, {90, 60, 0}});
  s.Lines = std::make_unique<TOGLlineModel>(scheme, OGLLoadSecondaryColors, lines);
  s.Lines->ModelMatrix = OGLTranslationMatrix({0, 0, 20});
  TOGLlineStyle style = s.Lines->GetLineStyle();
  style.Width = 1;
  // The pick width is separate from the drawn width of 1: a pick hits up to 3 pixels either side
  // of the line.
  style.PickWidth = 6;
  s.Lines->SetLineStyle(style);
  return s;
}

}  // namespace

// Engine 1 answers on the CPU, engine 2 from the id target: over one scene they agree
// everywhere but on the edges, where the two may round a pixel either way.
TEST_F(OGLreEnhancedStandardGL, IdPickingAgreesWithTheCpuPicking) {
  TPickScene cpu = BuildPickScene(1), gpu = BuildPickScene(2);
  TOGLreFallbackStandard one(&Context->Screen);
  auto state = MakeState();
  one.SetState(*state);
  Engine->SetState(*state);
  // Also checks, for both engines, that the return value and the id tell the same story: a hit
  // carries an id of zero or more, and a miss leaves a negative one.
  auto pick = [](TOGLrenderEngine& engine, int x, int y, uint8_t mode) {
    int32_t id = -1;
    bool hit = engine.Pick(id, x, y, mode);
    EXPECT_EQ(hit, id >= 0);
    return id;
  };
  struct Case {
    uint8_t Mode;
    TOGLmodelBase* Cpu;
    TOGLmodelBase* Gpu;
  };
  int compared = 0, hits = 0;
  // Mode 2 compares triangle ids within one cube at a time, so it uses the two pointers; mode 3
  // compares model ids over both cubes together and leaves them null.
  for (Case c : {Case{2, cpu.First.get(), gpu.First.get()},
                 Case{2, cpu.Second.get(), gpu.Second.get()}, Case{3, nullptr, nullptr}}) {
    std::vector<TOGLmodelBase*> cpuModels{cpu.First.get(), cpu.Second.get()};
    std::vector<TOGLmodelBase*> gpuModels{gpu.First.get(), gpu.Second.get()};
    if (c.Mode == 2) {
      one.SetPickModel(c.Cpu);
      Engine->SetPickModel(c.Gpu);
    } else {
      one.SetPickModelArray(cpuModels);
      Engine->SetPickModelArray(gpuModels);
    }
    // Starting at 6 keeps the neighbours 2 pixels away inside the frame.
    for (int y = 6; y < TGLTestContext::Height; y += 10)
      for (int x = 6; x < TGLTestContext::Width; x += 10) {
        int32_t expected = pick(one, x, y, c.Mode);
        bool edge = false;
        // The point is skipped when the CPU gives another answer 2 pixels to the left, right,
        // above or below. That drops triangle borders, outlines and clip cuts, where the engines
        // may round differently.
        for (auto [dx, dy] : {std::pair{2, 0}, {-2, 0}, {0, 2}, {0, -2}})
          edge = edge || pick(one, x + dx, y + dy, c.Mode) != expected;
        if (edge) continue;
        ++compared;
        hits += expected >= 0 ? 1 : 0;
        EXPECT_EQ(pick(*Engine, x, y, c.Mode), expected)
            << "mode " << int(c.Mode) << " at " << x << ", " << y;
      }
  }
  EXPECT_GT(hits, 50);
  // On a 256 by 256 frame the grid has 25 * 25 points, 1875 over the three cases. The two limits
  // make sure that the edge rule has not thrown out most of them and that enough of the rest hit a
  // cube.
  EXPECT_GT(compared, 1500);
  // Lines: on the line, and 4 pixels off it (the pick width is 6).
  one.SetPickModel(cpu.Lines.get());
  Engine->SetPickModel(gpu.Lines.get());
  for (int t = 40; t <= 180; t += 20) {
    struct Probe {
      int X, Y;
      int32_t Id;
    };
    // The vertical line at x 218 from y 28 to 188 crosses the horizontal one at y 58.
    const int v = 80 + (t - 40) / 2;
    for (Probe p : {Probe{t, 58, 21}, Probe{t, 62, -1}, Probe{t, 54, -1}, Probe{218, v, 22},
                    Probe{222, v, -1}, Probe{214, v, -1}}) {
      EXPECT_EQ(pick(one, p.X, p.Y, 1), p.Id) << p.X << ", " << p.Y;
      EXPECT_EQ(pick(*Engine, p.X, p.Y, 1), p.Id) << p.X << ", " << p.Y;
    }
  }
}

TEST_F(OGLreEnhancedStandardGL, SelectionFiguresAreStoredOrderedAndClamped) {
  Engine->SetState(*MakeState(1, 800, 600));
  struct Case {
    bool Square;
    int32_t X1, Y1, X2, Y2;
    std::array<int32_t, 4> Stored;  // xmin, xmax, ymin, ymax
  };
  // Rectangles are put in order and clamped to the 800 by 600 frame. Squares keep the first corner
  // and take the longer side: from (100, 100) to (40, 130) the sides are 60 and 30, so x runs 40
  // to 100 and y 100 to 160. A zero difference grows in the positive direction. Squares are not
  // clamped, as the last row shows by reaching 2000.
  const Case cases[] = {
      {false, -5, 10, 3000, 20, {0, 800, 10, 20}},
      {false, 3000, 20, -5, 10, {0, 800, 10, 20}},
      {false, 100, 700, 50, -1, {50, 100, 0, 600}},
      {false, 10, -10, 20, -5, {10, 20, 0, 0}},
      {true, 100, 100, 40, 130, {40, 100, 100, 160}},
      {true, 100, 100, 130, 40, {100, 160, 40, 100}},
      {true, 100, 100, 100, 40, {100, 160, 40, 100}},
      {true, 10, 10, 2000, 20, {10, 2000, 10, 2000}},
  };
  for (const Case& c : cases) {
    if (c.Square)
      Engine->SetSelectionSquare(c.X1, c.Y1, c.X2, c.Y2);
    else
      Engine->SetSelectionRectangle(c.X1, c.Y1, c.X2, c.Y2);
    std::array<int32_t, 4> stored{};
    // The getter hands out xmin, ymin, xmax, ymax, while the table lists both x values first,
    // hence the crossed indices.
    Engine->GetSelectionBounds(stored[0], stored[2], stored[1], stored[3]);
    EXPECT_EQ(stored, c.Stored) << c.X1 << " " << c.Y1 << " " << c.X2 << " " << c.Y2;
  }
  // Changing the render mode zeroes the stored figure, so a figure has to be set after the mode,
  // never before it.
  Engine->SetRenderMode(2);
  std::array<int32_t, 4> reset{1, 1, 1, 1};
  Engine->GetSelectionBounds(reset[0], reset[1], reset[2], reset[3]);
  EXPECT_EQ(reset, (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST_F(OGLreEnhancedStandardGL, TheSelectionDiscTintsWithinTheFlooredRadius) {
  auto quad = FlatQuad(2, -128, -128, 128, 128, 0, {0, 0, 1, 1});
  Draw({quad.get()});
  // The scene must be drawn in mode 1 and captured first; modes 2 and 3 then show the selection
  // over that capture.
  Engine->CaptureScene();
  ASSERT_NE(Engine->GetSceneCaptureTexture(), 0u);
  Engine->SetRenderMode(3);
  Engine->SetSelectionSquare(10, 10, 31, 30);  // side 21: xmax 31, r 10, centre (20, 20)
  Engine->Render();
  const TRGBA tinted = {160, 160, 255, 255};
  const TRGBA scene = {0, 0, 255, 255};
  struct Probe {
    int X, Y;
    bool Tinted;
  };
  // Pixel centres: (29.5, 23.5) lies 10.12 from the centre, inside a radius of 10.5 only;
  // (20.5, 10.5) 9.51, (10.5, 20.5) 9.51.
  for (Probe p : {Probe{20, 20, true}, Probe{29, 23, false}, Probe{20, 10, true},
                  Probe{10, 20, true}, Probe{30, 30, false}, Probe{40, 40, false}}) {
    EXPECT_TRUE(Near(ReadBackPixel(p.X, p.Y), p.Tinted ? tinted : scene, 2)) << p.X << ", " << p.Y;
  }
  Engine->SetRenderMode(2);
  // The same capture serves the second figure. The upper bounds are exclusive: with xmax 31,
  // column 30 is tinted and column 31 is not.
  Engine->SetSelectionRectangle(10, 10, 31, 30);
  Engine->Render();
  EXPECT_TRUE(Near(ReadBackPixel(30, 29), tinted, 2));
  EXPECT_TRUE(Near(ReadBackPixel(31, 29), scene, 2));
  Engine->ReleaseSceneCapture();
  EXPECT_EQ(Engine->GetSceneCaptureTexture(), 0u);
}

TEST_F(OGLreEnhancedStandardGL, ReadPixelsAndResizesLeaveNoCapture) {
  auto quad = FlatQuad(2, -128, -128, 0, 128, 0, {0, 1, 0, 1});
  Draw({quad.get()});
  std::vector<uint32_t> pixels;
  Engine->ReadPixels(pixels);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(TGLTestContext::Width * TGLTestContext::Height));
  // The quad covers the left half of the frame, so column 10 is opaque green and column 200 is
  // background. For the background the alpha byte is masked off and only the colour is compared.
  EXPECT_EQ(pixels[128 * TGLTestContext::Width + 10], 0xFF00FF00u);
  EXPECT_EQ(pixels[128 * TGLTestContext::Width + 200] & 0x00FFFFFFu, 0u);
  // ReadPixels must leave no capture texture behind when the caller had not taken one.
  EXPECT_EQ(Engine->GetSceneCaptureTexture(), 0u);
  // A resize while an overlay is shown: the capture goes, the scene comes back.
  Engine->CaptureScene();
  Engine->SetRenderMode(2);
  Engine->SetState(*MakeState(1, 200, 100));
  EXPECT_EQ(Engine->GetSceneCaptureTexture(), 0u);
  EXPECT_EQ(Engine->GetRenderMode(), 1);
  EXPECT_EQ(Engine->GetFrameWidth(), 200);
  EXPECT_EQ(Engine->GetFrameHeight(), 100);
}

// A frame wider than the driver's largest rectangle texture gets no targets, so no capture can
// be taken: the read-back raises rather than hand back an array the read never filled, which
// the view would show as a white image.
TEST_F(OGLreEnhancedStandardGL, AFrameThatCannotBeCapturedRaisesOnReadBack) {
  // The driver refuses the textures: those errors are the point here.
  Watch.reset();
  constexpr GLenum MaxRectangleTextureSize = 0x84F8;
  GLint largest = 0;
  glGetIntegerv(MaxRectangleTextureSize, &largest);
  ASSERT_GT(largest, 0);
  // Whether SetState itself raises is left open; its message is kept only to explain a failure of
  // the next check. What counts is that no framebuffer is left.
  const std::string built = RaisedMessage([&] { Engine->SetState(*MakeState(1, largest + 1, 4)); });
  EXPECT_EQ(Engine->GetFramebuffer(), 0u) << built;
  // Three marked values show that the failed read neither resizes nor overwrites the caller's
  // array.
  std::vector<uint32_t> pixels(3, 7u);
  EXPECT_EQ(RaisedMessage([&] { Engine->ReadPixels(pixels); }), "Erroneous framebuffer.");
  EXPECT_EQ(pixels, std::vector<uint32_t>(3, 7u));
  EXPECT_EQ(Engine->GetSceneCaptureTexture(), 0u);
  // One glGetError call clears one recorded error, so it is repeated until none is left.
  while (glGetError() != GL_NO_ERROR) {
  }
  // A frame the driver can back reads whole again.
  Engine->SetState(*MakeState());
  Engine->ReadPixels(pixels);
  EXPECT_EQ(pixels.size(), static_cast<size_t>(TGLTestContext::Width * TGLTestContext::Height));
}

TEST_F(OGLreEnhancedStandardGL, TheViewportLimitIsTheDriversOne) {
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  // Both arguments are wishes on the way in and results on the way out: the oversized width is cut
  // to the driver's limit, while 50 is below it and stays.
  int32_t width = 100000, height = 50;
  Engine->GetMaxViewportSize(width, height);
  EXPECT_EQ(width, dims[0]);
  EXPECT_EQ(height, 50);
}

TEST_F(OGLreEnhancedStandardGL, ACollapsedViewDrawsNothingAndOpensAgain) {
  auto quad = FlatQuad(2, -50, -50, 50, 50, 0, {1, 0, 0, 1});
  Draw({quad.get()});
  // A state of zero size releases the targets. Rendering then has to return without raising, and
  // the next state with a real size has to build the targets anew.
  Engine->SetState(*MakeState(1, 0, 0));
  Engine->SetSceneModel(quad.get());
  EXPECT_EQ(RaisedMessage([&] { Engine->Render(); }), "");
  EXPECT_EQ(Engine->GetFramebuffer(), 0u);
  Draw({quad.get()});
  EXPECT_TRUE(Near(ReadBackPixel(128, 128), {255, 0, 0, 255}, 0));
}

// Two capped planes cut a quad: each cut shows its cap colour in a band of the contour width
// (4 pixels here); the cut-away part is drawn at the clipped-section alpha.
TEST_F(OGLreEnhancedStandardGL, CapsShowTheirColoursAlongTheCuts) {
  auto quad = FlatQuad(2, -50, -50, 50, 50, 0, {1, 0, 0, 1});
  TOGLclipPlanes planes{};
  planes[0].HalfSpaceMode = 1;  // keeps x >= 0
  planes[0].Equation = {1, 0, 0, 0};
  planes[0].CapFlag = 1;
  planes[0].CapColor = {0, 1, 0};
  planes[5].HalfSpaceMode = 1;  // keeps y >= 0
  planes[5].Equation = {0, 1, 0, 0};
  planes[5].CapFlag = 1;
  planes[5].CapColor = {0, 0, 1};
  quad->SetClipPlanes(planes);
  Draw({quad.get()});
  EXPECT_FLOAT_EQ(Engine->GetCapContourWidth(), 4);
  struct Probe {
    int X, Y;
    TRGBA Colour;
    int Tolerance;
  };
  // The first two probes lie half a pixel from one cut and 22.5 from the other, so each shows one
  // cap colour. The third is 22.5 from both and keeps the plain red. The last is on the removed
  // side of the first plane, where 26 of 255 means an alpha of about 0.1.
  for (Probe p : {Probe{128, 150, {0, 250, 0}, 6}, Probe{150, 128, {0, 0, 250}, 6},
                  Probe{150, 150, {255, 0, 0}, 1}, Probe{110, 150, {26, 0, 0}, 3}})
    EXPECT_TRUE(Near(ReadBackPixel(p.X, p.Y), p.Colour, p.Tolerance))
        << p.X << ", " << p.Y << ": " << int(ReadBackPixel(p.X, p.Y)[0]) << " "
        << int(ReadBackPixel(p.X, p.Y)[1]) << " " << int(ReadBackPixel(p.X, p.Y)[2]);
}

// A plane of half-space 3 removes the whole model, in picking as in drawing; engine 1 agrees.
TEST_F(OGLreEnhancedStandardGL, APlaneThatRemovesTheWholeModelHidesItFromPicking) {
  auto front = Quad(2, -30, -30, 30, 30, 10, 5);
  auto back = Quad(2, -50, -50, 50, 50, 0, 6);
  front->SetModelId(5);
  back->SetModelId(6);
  auto frontCpu = Quad(1, -30, -30, 30, 30, 10, 5);
  frontCpu->SetModelId(5);
  TOGLclipPlanes planes{};
  planes[2].HalfSpaceMode = 3;
  planes[2].Equation = {1, 0, 0, 0};
  TOGLreFallbackStandard one(&Context->Screen);
  one.SetState(*MakeState());
  Engine->SetState(*MakeState());
  std::vector<TOGLmodelBase*> models{front.get(), back.get()};
  Engine->SetPickModelArray(models);
  int32_t id = 0;
  // Pixels 100 and 156 are about 28 units left and right of the plane x = 0 and still inside the
  // front quad, which ends at 30. A mode that kept either half would return id 5 at one of them.
  for (int x : {100, 156}) {  // either side of the plane
    // Picking without planes first proves that the front quad is hit at this pixel, so the 6 that
    // follows comes from the plane and not from a miss. The models are not handed over again; the
    // pick sees the changed planes.
    front->SetClipPlanes({});
    EXPECT_TRUE(Engine->Pick(id, x, 128, 3));
    EXPECT_EQ(id, 5);
    front->SetClipPlanes(planes);
    EXPECT_TRUE(Engine->Pick(id, x, 128, 3));
    EXPECT_EQ(id, 6) << x;
    frontCpu->SetClipPlanes(planes);
    one.SetPickModel(frontCpu.get());
    EXPECT_FALSE(one.Pick(id, x, 128, 3)) << x;
  }
}

namespace {

// An open bowl (a hemisphere without its cap) of radius r, faces outward: turned towards the
// viewer it shows its outside and, over the rim, its inside, the back faces.
std::unique_ptr<TOGLmeshModel> Bowl(float r, uint8_t loadFlags = OGLLoadNormals) {
  constexpr int Rings = 12, Segments = 24;
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  for (int i = 0; i <= Rings; ++i) {
    const double polar = 1.5707963 * i / Rings;  // 0 at the bottom, a quarter turn at the rim
    for (int j = 0; j < Segments; ++j) {
      const double azimuth = 6.2831853 * j / Segments;
      nodes.push_back({static_cast<float>(r * std::sin(polar) * std::cos(azimuth)),
                       static_cast<float>(r * std::sin(polar) * std::sin(azimuth)),
                       static_cast<float>(-r * std::cos(polar))});
    }
  }
  // The segment index wraps, so segment 24 is segment 0 again and the bowl closes without a second
  // row of nodes at the seam.
  auto at = [](int i, int j) { return i * Segments + j % Segments; };
  for (int i = 0; i < Rings; ++i)
    for (int j = 0; j < Segments; ++j) {
      faces.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
      faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
    }
  auto mesh = testmeshes::MakeMesh(nodes, faces);
  return std::make_unique<TOGLmeshModel>(2, loadFlags, *mesh);
}

// Returns four bytes per pixel, bottom row first and without row padding, so two frames can be
// compared byte by byte.
std::vector<uint8_t> ReadBackFrame() {
  std::vector<uint8_t> pixels(4 * TGLTestContext::Width * TGLTestContext::Height);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, TGLTestContext::Width, TGLTestContext::Height, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels.data());
  return pixels;
}

}  // namespace

// Surfaces in one colour take a program of their own, whose vertex stage hands on less. In the
// orthographic projection of the view the frame must not change by a single bit: lit and
// unlit, one- and two-sided, with a highlight, and a translucent surface (which the opaque
// stage discards). In a perspective projection the scene program's colours, interpolated over
// 1/w, come out up to one level off the uniform colour the one-colour program uses.
TEST_F(OGLreEnhancedStandardGL, TheOneColourProgramDrawsTheScenePrograms) {
  struct Case {
    bool Lit;
    bool TwoSided;
    uint8_t Projection;
    float Alpha;
  };
  const Case cases[] = {
      {true, true, 0, 1}, {true, false, 0, 1}, {false, true, 0, 1}, {false, false, 0, 1},
      {true, true, 0, 0.5f}, {true, true, 1, 1}, {false, true, 1, 1}, {true, true, 1, 0.5f},
  };
  auto bowl = Bowl(70);
  bowl->ModelMatrix = TOGLstate::MakeAxisRotationMatrix({0, 0, 0}, {1, 0.3, 0}, 0.9);
  bowl->SetColor({0.8f, 0.45f, 0.2f, 1});
  bowl->SetBackColor({0.2f, 0.5f, 0.9f});
  auto floor = FlatQuad(2, -120, -120, 120, 120, -90, {0.3f, 0.7f, 0.3f, 1});
  // The floor's colour in bytes: 0.3 * 255 rounds to 77 and 0.7 * 255 to 179.
  const TRGBA floorGreen = {77, 179, 77, 255};
  for (const Case& c : cases) {
    bowl->SetLightingEnabled(c.Lit);
    bowl->SetTwoSided(c.TwoSided);
    bowl->SetAlpha(c.Alpha);
    auto state = MakeState();
    state->SetLightCount(1);
    if (c.Projection == 1) {
      // From z 300 the bowl lies between 230 and 370 away and the floor at 390, all inside the
      // depth range of 100 to 500.
      state->SetLookAt({0, 0, 300}, {0, 0, 0}, {0, 1, 0});
      state->SetProjectionMode(1);
      state->SetPerspective(0.8, 100, 500);
    }
    std::vector<TOGLmodelBase*> scene{floor.get(), bowl.get()};
    // Hands over the same state and models for both frames, so the choice of program is the only
    // difference between them.
    auto frame = [&](bool plain) {
      Engine->SetPlainProgramEnabled(plain);
      Engine->SetState(*state);
      Engine->SetSceneModelArray(scene);
      Engine->Render();
      return ReadBackFrame();
    };
    const std::vector<uint8_t> scenePixels = frame(false);
    const std::vector<uint8_t> plainPixels = frame(true);
    size_t differing = 0, bowlPixels = 0;
    int largest = 0;
    for (size_t i = 0; i < scenePixels.size(); i += 4) {
      int difference = 0;
      for (size_t k = 0; k < 4; ++k)
        difference = std::max(difference, std::abs(scenePixels[i + k] - plainPixels[i + k]));
      differing += difference > 0 ? 1 : 0;
      largest = std::max(largest, difference);
      // Neither the floor's green nor the transparent black around it.
      const TRGBA pixel(&scenePixels[i], &scenePixels[i] + 4);
      // Counts the pixels that show neither floor nor background. Without this check the two
      // frames would also match if the bowl were missing from both.
      bowlPixels += !Near(pixel, floorGreen, 1) && !Near(pixel, Black, 0) ? 1 : 0;
    }
    const std::string name = std::string("lit ") + (c.Lit ? "yes" : "no") + ", two-sided " +
                             (c.TwoSided ? "yes" : "no") + ", projection " +
                             std::to_string(c.Projection) + ", alpha " + std::to_string(c.Alpha);
    EXPECT_GT(bowlPixels, 4000u) << name << ": the bowl is in the picture";
    if (c.Projection == 0) {
      EXPECT_EQ(differing, 0u) << name;
    } else {
      EXPECT_LE(largest, 1) << name;
    }
  }
  // The engine is shared and SetUp does not reset this switch, so the tests that follow rely on it
  // being back on.
  Engine->SetPlainProgramEnabled(true);
}

// What the one-colour program cannot show goes on to the scene program: vertex colours, back
// colours per vertex, a clip plane with its cap. A frame drawn with the one-colour program
// switched on must equal the one drawn with it switched off.
TEST_F(OGLreEnhancedStandardGL, SurfacesBeyondOneColourKeepTheSceneProgram) {
  enum class Kind { VertexColours, BackColours, ClipPlane };
  for (Kind kind : {Kind::VertexColours, Kind::BackColours, Kind::ClipPlane}) {
    const uint8_t colours = kind == Kind::VertexColours ? OGLLoadColors
                            : kind == Kind::BackColours  ? OGLLoadColors | OGLLoadBackColors
                                                         : 0;
    auto bowl = Bowl(70, OGLLoadNormals | colours);
    bowl->ModelMatrix = TOGLstate::MakeAxisRotationMatrix({0, 0, 0}, {1, 0.3, 0}, 0.9);
    bowl->SetColor({0.8f, 0.45f, 0.2f, 1});
    bowl->SetBackColor({0.2f, 0.5f, 0.9f});
    bowl->SetTwoSided(true);
    if (colours != 0) bowl->SetAllColors(0xFF40C0F0u, 0xFF2060E0u);
    if (kind == Kind::VertexColours) bowl->SetUseVertexColors(true);
    if (kind == Kind::ClipPlane) {
      TOGLclipPlanes planes{};
      planes[0].HalfSpaceMode = 1;
      planes[0].Equation = {1, 0.2, 0, 10};
      planes[0].CapColor = {0.1f, 0.1f, 0.8f};
      planes[0].CapFlag = 1;
      bowl->SetClipPlanes(planes);
    }
    auto state = MakeState();
    state->SetLightCount(1);
    std::vector<TOGLmodelBase*> scene{bowl.get()};
    auto frame = [&](bool plain) {
      Engine->SetPlainProgramEnabled(plain);
      Engine->SetState(*state);
      Engine->SetSceneModelArray(scene);
      Engine->Render();
      return ReadBackFrame();
    };
    const std::vector<uint8_t> scenePixels = frame(false);
    // Compared inside EXPECT_TRUE, so that a failure prints the case number and not two whole
    // frames of bytes.
    EXPECT_TRUE(scenePixels == frame(true)) << static_cast<int>(kind);
  }
  Engine->SetPlainProgramEnabled(true);
}
