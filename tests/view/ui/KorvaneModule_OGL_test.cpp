#include "view/ui/KorvaneModule_OGL.h"

#include "foundation/Config.h"
#include "render/OGLconfig.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "render/OGLviewModels.h"
#include "tests/RaisedMessage.h"
#include "tests/render/ModelTestGL.h"
#include "view/OGLPlatformModels.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An engine that picks the axis the test names and records the state it was given.
class TPickEngineClass : public TOGLrenderEngineClass {
public:
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override;
  TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeFixedFunction; }
  uint8_t GetEngineId() const override { return 1; }
  bool IsSupported() const override { return true; }
  bool SupportsPicking() const override { return true; }
  bool SupportsBackgroundGradient() const override { return true; }
  static inline int32_t PickedAxis = 0;
  static inline int32_t LastPickY = 0;
};

class TPickEngine : public TOGLrenderEngine {
public:
  TPickEngine(TOGLscreen* screen, const TOGLrenderEngineClass& c)
      : TOGLrenderEngine(screen), Class(c) {}
  const TOGLrenderEngineClass& GetClass() const override { return Class; }
  bool Pick(int32_t& result, int32_t, int32_t y, uint8_t) override {
    TPickEngineClass::LastPickY = y;
    result = TPickEngineClass::PickedAxis;
    return result >= 0;
  }
  const TOGLrenderEngineClass& Class;
};

std::unique_ptr<TOGLrenderEngine> TPickEngineClass::Create(TOGLscreen* screen) const {
  return std::make_unique<TPickEngine>(screen, *this);
}

class TViewModule : public TKorvaneModule_OGL_Virtual {
public:
  using TKorvaneModule_OGL_Virtual::TKorvaneModule_OGL_Virtual;
  void GetFrameName(std::string& name) override { name = "view"; }
};

class KorvaneModule_OGL : public ::testing::Test {
protected:
  void SetUp() override {
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(nullptr);
    TOGLrenderEngineRegistry::RegisterEngineClass(EngineClass);
    GetOGLConfig().useenhancedengine = false;
    ConfigHandler().RegisterDefault("setting", "animatedperspective", "1");
    ConfigHandler().SetBool("setting", "animatedperspective", false, false);
  }
  void TearDown() override {
    ConfigHandler().SetBool("setting", "animatedperspective", true, false);
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
    GetOGLConfig().useenhancedengine = true;
  }
  // The direction from the centre towards the eye, normalised.
  static TVector3d ViewDirection(const TOGLstate& state) {
    TVector3d eye{}, centre{}, up{};
    state.GetLookAt(eye, centre, up);
    const TVector3d d{eye.x - centre.x, eye.y - centre.y, eye.z - centre.z};
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / length, d.y / length, d.z / length};
  }
  TModelTestGL GL;
  TPickEngineClass EngineClass;
};

}  // namespace

TEST(KorvaneModule_OGLWheel, FactorsForPlainShiftAndControl) {
  struct Case {
    TShiftState shift;
    double factor;
  };
  for (const Case c : {Case{0, 0.96667}, Case{ssShift, 0.9}, Case{ssCtrl, 0.99667},
                       Case{ssShift | ssCtrl, 0.99667}})
    EXPECT_NEAR(TKorvaneModule_OGL_Virtual::WheelZoomFactor(120, c.shift), c.factor, 5e-6)
        << c.shift;
}

TEST(KorvaneModule_OGLGizmo, AxesLeadToLeftFrontTopAndTheirOpposites) {
  struct Case {
    int32_t axis;
    uint8_t current, next;
  };
  for (const Case c : {Case{0, 7, 3}, Case{0, 3, 4}, Case{0, 4, 3}, Case{1, 1, 5}, Case{1, 5, 6},
                       Case{2, 5, 1}, Case{2, 1, 2}})
    EXPECT_EQ(TKorvaneModule_OGL_Virtual::OrientationForAxis(c.axis, c.current), c.next)
        << c.axis << " from " << int(c.current);
}

TEST_F(KorvaneModule_OGL, ClickingTheGizmosXAxisGivesLeftThenRight) {
  TViewModule module(nullptr);
  TOGLstate& state = *module.GetOGLState();
  state.SetViewport(0, 0, 400, 300);
  TPickEngineClass::PickedAxis = 0;
  EXPECT_TRUE(module.PickFaceAt(10, 100));
  EXPECT_EQ(TPickEngineClass::LastPickY, 200);  // GL counts rows from the bottom
  EXPECT_EQ(module.GetOrientationCode(), 3);
  EXPECT_NEAR(ViewDirection(state).x, -1.0, 1e-6);
  EXPECT_TRUE(module.PickFaceAt(10, 100));
  EXPECT_EQ(module.GetOrientationCode(), 4);
  EXPECT_NEAR(ViewDirection(state).x, 1.0, 1e-6);
  TPickEngineClass::PickedAxis = -1;
  EXPECT_FALSE(module.PickFaceAt(10, 100));
  EXPECT_EQ(module.GetOrientationCode(), 4);
}

TEST_F(KorvaneModule_OGL, AnimationsOnAnInactiveViewFinishAtOnce) {
  ConfigHandler().SetBool("setting", "animatedperspective", true, false);
  TViewModule module(nullptr);
  module.SetOrientation(1);
  EXPECT_EQ(module.GetAnimationCount(), 0);
  EXPECT_NEAR(ViewDirection(*module.GetOGLState()).z, 1.0, 1e-6);
  module.Activate();
  module.SetOrientation(5);
  EXPECT_EQ(module.GetAnimationCount(), 1);
  // A new camera animation replaces the running one.
  module.SetOrientation(6);
  EXPECT_EQ(module.GetAnimationCount(), 1);
  module.Deactivate();
  EXPECT_EQ(module.GetAnimationCount(), 0);
  EXPECT_NEAR(ViewDirection(*module.GetOGLState()).y, 1.0, 1e-6);  // finished: back view
}

TEST_F(KorvaneModule_OGL, WheelScalesTheStatesZoomAndPresetsKeepCentreAndZoom) {
  TViewModule module(nullptr);
  TOGLstate& state = *module.GetOGLState();
  state.SetViewport(0, 0, 400, 300);
  const double zoom = state.Zoom;
  bool handled = false;
  EXPECT_TRUE(module.MouseWheel(nullptr, ssShift, 120, QPoint(), handled));
  EXPECT_TRUE(handled);
  EXPECT_NEAR(state.Zoom, zoom * 0.9, 1e-12);
  TVector3d eye{}, before{}, up{}, after{};
  state.GetLookAt(eye, before, up);
  module.HandleOrientationCommand("orientation_front");
  state.GetLookAt(eye, after, up);
  EXPECT_EQ(module.GetOrientationCode(), 5);
  EXPECT_EQ(module.GetViewPort()->GetOrientationCode(), 5);
  EXPECT_NEAR(after.x, before.x, 1e-5);
  // The zoom passes through the animation's curve, which gives singles.
  EXPECT_NEAR(state.Zoom, zoom * 0.9, 1e-6);
  module.HandleOrientationCommand("Orientation_Top");  // names compare exactly
  EXPECT_EQ(module.GetOrientationCode(), 5);
}

TEST_F(KorvaneModule_OGL, WithoutAnEngineTheViewCannotBeMadeAndAReleasedEngineCannotPick) {
  TOGLrenderEngineRegistry::ClearEngineClasses();
  EXPECT_EQ(RaisedMessage([] { TViewModule module(nullptr); }), "No valid render engine found.");
  TOGLrenderEngineRegistry::RegisterEngineClass(EngineClass);
  TViewModule module(nullptr);
  EXPECT_EQ(module.GetCoordSystem()->GetModelId(), 0x40000000);
  EXPECT_FALSE(module.GetBoxPlatform()->Visible);
  TOGLrenderEngineRegistry::Finalize();
  EXPECT_EQ(RaisedMessage([&] { module.PickFaceAt(1, 1); }),
            "Invalid render engine for picking triangles.");
  TOGLrenderEngineRegistry::Initialize(nullptr);
}
