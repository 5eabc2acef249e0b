// A box part on the build platform seen from the iso view, drawn by the fixed-function engine
// in a real context and checked by sampling pixels.
#include "EngineScenes.h"
#include "render/OGLdrawable.h"
#include "render/OGLreFallbackStandard.h"
#include "scene/ScreenMapping.h"
#include "view/OGLPlatformModels.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

using namespace enginescenes;

namespace {

// The pixel of a scene point, counted from the lower left as GL reads them.
TRGBA PixelOf(const TOGLstate& state, const TVector3d& point) {
  int32_t x = 0, y = 0;
  TSceneScreenMapping(state).SceneToPixel(point, x, y);
  return ReadBackPixel(x, TGLTestContext::Height - y);
}

}  // namespace

TEST(PlatformView, BoxPartOnThePlatformFromTheIsoView) {
  std::string reason;
  TGLTestContext* context = TGLTestContext::Get(reason);
  if (context == nullptr) KORVANE_SKIP_MISSING(reason);
  TOGLreFallbackStandard engine(&context->Screen);
  // The platform colour is RGBA with alpha on top: red 0x84, green 0xC1, blue 0xFF.
  TOGLCubePlatformModel platform(OGLRenderSchemeFixedFunction, {100, 100, 100}, 10, 10,
                                 0xFFFFC184u);
  for (int32_t i = 0; i < platform.GetDrawableCount(); ++i)
    platform.GetDrawable(i)->SetLightingEnabled(false);
  auto part = Cube(OGLRenderSchemeFixedFunction, 10);
  part->SetColor({0.8f, 0.2f, 0.2f, 1});
  part->SetLightingEnabled(false);
  part->ModelMatrix[12] = 50;
  part->ModelMatrix[13] = 50;
  part->ModelMatrix[14] = 10;
  part->SetModelId(1);
  platform.SetModelId(2);
  std::vector<TOGLmodelBase*> models{&platform, part.get()};
  auto state = IsoView();
  engine.SetState(*state);
  engine.SetSceneModelArray(models);
  engine.Render();
  const TRGBA partColour{204, 51, 51, 255};
  EXPECT_TRUE(Near(PixelOf(*state, {50, 50, 20}), partColour, 2));   // the part's top
  EXPECT_TRUE(Near(PixelOf(*state, {15, 85, 0}), {0x84, 0xC1, 0xFF, 255}, 2));  // plate
  EXPECT_TRUE(Near(PixelOf(*state, {85, 15, 0}), {0x84, 0xC1, 0xFF, 255}, 2));
  EXPECT_TRUE(Near(ReadBackPixel(3, 3), {255, 255, 255, 255}, 2));  // background
  EXPECT_TRUE(Near(ReadBackPixel(252, 252), {255, 255, 255, 255}, 2));
}
