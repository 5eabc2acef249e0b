// Engine 2 in Mesa's context, checked by its pixels, with the driver's debug output watched:
// any GL error fails the test.
#include "render/OGLreEnhancedStandard.h"

#include "EngineScenes.h"
#include "render/OpenGL.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ogl;
using namespace enginescenes;

namespace {

const TRGBA Black = {0, 0, 0, 0};

class OGLreEnhancedStandardGL : public ::testing::Test {
protected:
  void SetUp() override {
    Context = TGLTestContext::Get(Reason);
    if (Context == nullptr) GTEST_SKIP() << Reason;
    if (!TOGLreEnhancedStandard::Class().IsSupported()) GTEST_SKIP() << "no shader engine here";
    Watch = std::make_unique<TGLErrorWatch>();
    Engine = std::make_unique<TOGLreEnhancedStandard>(&Context->Screen);
  }
  void TearDown() override {
    if (Watch) EXPECT_EQ(Watch->Errors(), std::vector<std::string>{});
    Engine.reset();
    Watch.reset();
  }
  void Draw(std::vector<TOGLmodelBase*> scene, std::vector<TOGLmodelBase*> overlay = {}) {
    Engine->SetState(*MakeState());
    Engine->SetSceneModelArray(scene);
    Engine->SetOverlayModelArray(overlay);
    Engine->Render();
  }

  std::string Reason;
  TGLTestContext* Context = nullptr;
  std::unique_ptr<TGLErrorWatch> Watch;
  std::unique_ptr<TOGLreEnhancedStandard> Engine;
};

}  // namespace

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
