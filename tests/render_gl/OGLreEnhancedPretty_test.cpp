// The shadow engine in Mesa's context: a plate above a floor, lit by the state's light.
#include "render/OGLreEnhancedPretty.h"

#include "EngineScenes.h"
#include "render/OpenGL.h"
#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

using namespace ogl;
using namespace enginescenes;

TEST(OGLreEnhancedPrettyGL, LitSurfacesShowTheirColourAndShadowedOnesAFifth) {
  KORVANE_REQUIRE_GL();
  if (!TOGLreEnhancedPretty::Class().IsSupported()) KORVANE_SKIP_MISSING("no shader engine here");
  TGLErrorWatch watch;
  TOGLreEnhancedPretty engine(&glContext->Screen);
  auto floor = FlatQuad(2, -100, -100, 100, 100, 0, {1, 0, 0, 1});
  auto plate = FlatQuad(2, -20, -20, 20, 20, 20, {0, 1, 0, 1});
  auto state = MakeState();
  // In eye space, which this view only moves along z: the light comes from -x, +y, +z, so
  // the plate's shadow falls 23.3 to +x and 13.3 to -y of it.
  state->SetLightCount(1);
  engine.SetState(*state);
  // The floor first: each surface keeps its depth offset in the light's depth pass.
  std::vector<TOGLmodelBase*> models{floor.get(), plate.get()};
  engine.SetSceneModelArray(models);
  engine.Render();
  struct Probe {
    int X, Y;
    TRGBA Colour;
  };
  for (Probe p : {Probe{120, 135, {0, 255, 0}}, Probe{68, 188, {255, 0, 0}},
                  Probe{158, 103, {51, 0, 0}}, Probe{165, 110, {51, 0, 0}},
                  Probe{200, 60, {255, 0, 0}}})
    EXPECT_TRUE(Near(ReadBackPixel(p.X, p.Y), p.Colour, 2))
        << p.X << ", " << p.Y << ": " << int(ReadBackPixel(p.X, p.Y)[0]) << " "
        << int(ReadBackPixel(p.X, p.Y)[1]);
  EXPECT_EQ(RaisedMessage([&] { engine.SetRenderMode(2); }), "Illegal render mode.");
  EXPECT_EQ(engine.GetRenderMode(), 1);
  EXPECT_EQ(watch.Errors(), std::vector<std::string>{});
}
