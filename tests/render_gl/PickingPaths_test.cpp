// Picking parts of a scene tree in a real context: the shader engine's id buffer and the ray
// through the parts' meshes must agree on the part and the triangle under a pixel.
#include "EngineScenes.h"

#include "render/OGLmeshModel.h"
#include "render/OGLreEnhancedStandard.h"
#include "render/OGLstate.h"
#include "scene/QGM_MeshTree.h"
#include "scene/ScreenMapping.h"
#include "tests/common/MissingTool.h"
#include "tests/scene/SceneTestParts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace scenetest;

namespace {

// The shader engine acquired through the registry for the test, released afterwards.
class PickingPaths : public ::testing::Test {
protected:
  void SetUp() override {
    Context = TGLTestContext::Get(Reason);
    if (Context == nullptr) KORVANE_SKIP_MISSING(Reason);
    if (!TOGLreEnhancedStandard::Class().IsSupported()) KORVANE_SKIP_MISSING("no shader engine");
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(&Context->Screen);
    TOGLrenderEngineRegistry::RegisterEngineClass(TOGLreEnhancedStandard::Class());
    TOGLrenderEngineRegistry::AcquireEngine(TOGLreEnhancedStandard::Class());
    Acquired = true;
  }
  void TearDown() override {
    if (!Acquired) return;
    TOGLrenderEngineRegistry::ReleaseEngine(TOGLreEnhancedStandard::Class());
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
  }
  // The part's mesh model as the parts view draws it, with an id of its own.
  static void ShowPart(TQGM_MeshTreeMesh& part, int32_t id) {
    part.RebuildMeshModel(OGLRenderSchemeShader);
    part.MeshModel->SetModelId(id);
  }

  std::string Reason;
  TGLTestContext* Context = nullptr;
  bool Acquired = false;
};

struct TPick {
  TQGM_MeshTreeMesh* Part = nullptr;
  TMeshFaceRecord* Face = nullptr;
  TVector3f Hit{};
};

TPick PickWith(TQGM_MeshTree& tree, const TOGLrenderEngineClass* engineClass,
               const TOGLstate& state, int32_t x, int32_t y) {
  TPick pick;
  int32_t auxiliary = 0;
  pick.Part = tree.PickAt(x, y, pick.Hit, auxiliary, pick.Face, engineClass, state);
  return pick;
}

}  // namespace

TEST_F(PickingPaths, IdPickingAndTheRayPickTheSamePartAndTriangle) {
  TQGM_MeshTree tree(nullptr);
  TQGM_MeshTreeMesh* front = AddBoxPart(*tree.GetRootGroup(), {30, 30, 0}, {60, 60, 30}, "front");
  TQGM_MeshTreeMesh* back = AddBoxPart(*tree.GetRootGroup(), {50, 55, 0}, {90, 95, 45}, "back");
  TQGM_MeshTreeMesh* flat = AddBoxPart(*tree.GetRootGroup(), {-10, 60, 0}, {20, 100, 4}, "flat");
  ShowPart(*front, 1);
  ShowPart(*back, 2);
  ShowPart(*flat, 3);
  // Closer in than the platform view, so that the parts cover more pixels.
  const auto state = enginescenes::IsoView();
  state->SetZoom(0.6);
  const TOGLrenderEngineClass& engine = TOGLreEnhancedStandard::Class();
  int compared = 0;
  int hits[3] = {0, 0, 0};
  for (int32_t y = 4; y < TGLTestContext::Height; y += 6)
    for (int32_t x = 4; x < TGLTestContext::Width; x += 6) {
      const TPick ray = PickWith(tree, nullptr, *state, x, y);
      // Pixels near a part's or a triangle's border may fall either way.
      bool border = false;
      for (auto [dx, dy] : {std::pair{2, 0}, {-2, 0}, {0, 2}, {0, -2}}) {
        const TPick near = PickWith(tree, nullptr, *state, x + dx, y + dy);
        border = border || near.Part != ray.Part || near.Face != ray.Face;
      }
      if (border) continue;
      ++compared;
      const TPick id = PickWith(tree, &engine, *state, x, y);
      ASSERT_EQ(id.Part, ray.Part) << x << ", " << y;
      EXPECT_EQ(id.Face, ray.Face) << x << ", " << y;
      if (ray.Part == nullptr) continue;
      hits[ray.Part == front ? 0 : ray.Part == back ? 1 : 2]++;
      EXPECT_NEAR(id.Hit.x, ray.Hit.x, 0.01) << x << ", " << y;
      EXPECT_NEAR(id.Hit.y, ray.Hit.y, 0.01) << x << ", " << y;
      EXPECT_NEAR(id.Hit.z, ray.Hit.z, 0.01) << x << ", " << y;
    }
  EXPECT_GT(compared, 1000);
  for (int count : hits) EXPECT_GT(count, 40) << hits[0] << " " << hits[1] << " " << hits[2] << " of " << compared;

  // The id buffer draws hidden parts too; the ray passes through them.
  flat->Visible = false;
  int32_t x = 0, y = 0;
  TSceneScreenMapping(*state).SceneToPixel({5, 80, 4}, x, y);
  EXPECT_EQ(PickWith(tree, &engine, *state, x, y).Part, flat);
  EXPECT_EQ(PickWith(tree, nullptr, *state, x, y).Part, nullptr);
}
