/*
 * Checks the engine registry through stub engine classes whose answers the tests flip, and the
 * base engine on its own. The fixture empties the static registry, starts it without a screen and
 * registers ids 1 and 2, so its tests begin with the same two classes. Acquiring a class runs its
 * Create, which counts constructions and so tells a shared instance from a fresh one. The registry
 * and the configuration flag outlive a test, which is why TearDown restores both.
 */
#include "render/OGLrenderEngine.h"

#include "foundation/OGLmodelBase.h"
#include "foundation/OGLmodelRBTree.h"
#include "render/OGLconfig.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class TTestModel : public TOGLmodelBase {
public:
  explicit TTestModel(int32_t id) : Id(id) {}
  int32_t GetModelId() const override { return Id; }
  int32_t Id;
};

// Counts successful builds only and is not reset by the fixture, so a test that reads it must zero
// it first.
int Constructions = 0;

// An engine class whose answers the tests set.
class TTestEngineClass : public TOGLrenderEngineClass {
public:
  explicit TTestEngineClass(uint8_t id) : Id(id) {}
  std::unique_ptr<TOGLrenderEngine> Create(TOGLscreen* screen) const override;
  uint8_t GetEngineId() const override { return Id; }
  bool IsSupported() const override { return Supported; }
  bool SupportsAntialiasing() const override { return Antialiasing; }
  uint8_t Id;
  // The tests change these answers after registration and the registry notices, because it refers
  // to this very object and not to a copy.
  bool Supported = true;
  bool Antialiasing = false;
  bool Fails = false;
};

class TTestEngine : public TOGLrenderEngine {
public:
  TTestEngine(TOGLscreen* screen, const TTestEngineClass& c) : TOGLrenderEngine(screen), Class(c) {}
  const TOGLrenderEngineClass& GetClass() const override { return Class; }
  void StateChanged(TOGLstateChangeFlags flags) override { LastFlags = flags; }
  // A reference, so the class object has to outlive the engines it creates.
  const TTestEngineClass& Class;
  TOGLstateChangeFlags LastFlags = 0;
};

// Defined down here because make_unique needs TTestEngine to be a complete type. The throw comes
// before the increment, so a failed attempt is not counted.
std::unique_ptr<TOGLrenderEngine> TTestEngineClass::Create(TOGLscreen* screen) const {
  if (Fails) throw std::runtime_error("no engine");
  ++Constructions;
  return std::make_unique<TTestEngine>(screen, *this);
}

class OGLrenderEngineRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(nullptr);
    TOGLrenderEngineRegistry::RegisterEngineClass(Fallback);
    TOGLrenderEngineRegistry::RegisterEngineClass(Enhanced);
    GetOGLConfig().useenhancedengine = true;
  }
  // Runs while Fallback and Enhanced still exist. Without the clearing, the registry would keep
  // the addresses of members that die with the fixture.
  void TearDown() override {
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
    GetOGLConfig().useenhancedengine = true;
  }
  TTestEngineClass Fallback{1};
  TTestEngineClass Enhanced{2};
};

}  // namespace

// The enhanced class wins only when the setting is on and the class is supported; otherwise the
// choice drops to the fallback.
TEST_F(OGLrenderEngineRegistry, PreferredClassFollowsTheSettingAndSupport) {
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &Enhanced);
  GetOGLConfig().useenhancedengine = false;
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &Fallback);
  GetOGLConfig().useenhancedengine = true;
  Enhanced.Supported = false;
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &Fallback);
  // The fallback has to be supported too: with neither class usable the answer is null, so callers
  // must be ready for that.
  Fallback.Supported = false;
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), nullptr);
  EXPECT_EQ(TOGLrenderEngineRegistry::GetFallbackEngineClass(), nullptr);
}

// After Finalize, acquiring is silently ignored and lookups give null. TearDown then finalizes a
// second time, so that call has to be repeatable.
TEST_F(OGLrenderEngineRegistry, NothingIsFoundWithoutARegistry) {
  TOGLrenderEngineRegistry::Finalize();
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), nullptr);
  TOGLrenderEngineRegistry::AcquireEngine(Fallback);
  EXPECT_FALSE(TOGLrenderEngineRegistry::IsEngineAcquired(Fallback));
  EXPECT_EQ(TOGLrenderEngineRegistry::GetEngine(Fallback), nullptr);
}

TEST_F(OGLrenderEngineRegistry, UseCountKeepsTheSharedInstanceAlive) {
  Constructions = 0;
  TOGLrenderEngineRegistry::AcquireEngine(Fallback);
  TOGLrenderEngine* engine = TOGLrenderEngineRegistry::GetEngine(Fallback);
  // The count goes to 2 without a second build, and the first release below brings it back to 1,
  // which keeps the engine.
  TOGLrenderEngineRegistry::AcquireEngine(Fallback);
  EXPECT_EQ(Constructions, 1);
  EXPECT_EQ(TOGLrenderEngineRegistry::GetEngine(Fallback), engine);
  TOGLrenderEngineRegistry::ReleaseEngine(Fallback);
  EXPECT_TRUE(TOGLrenderEngineRegistry::IsEngineAcquired(Fallback));
  TOGLrenderEngineRegistry::ReleaseEngine(Fallback);
  EXPECT_FALSE(TOGLrenderEngineRegistry::IsEngineAcquired(Fallback));
  EXPECT_EQ(TOGLrenderEngineRegistry::GetEngine(Fallback), nullptr);
  // A surplus release at zero has to be harmless: the next acquire must still build an engine,
  // which brings Constructions to 2.
  TOGLrenderEngineRegistry::ReleaseEngine(Fallback);
  TOGLrenderEngineRegistry::AcquireEngine(Fallback);
  EXPECT_EQ(Constructions, 2);
}

// The two failures differ: an unsupported class is skipped quietly, while an exception from Create
// reaches the caller.
TEST_F(OGLrenderEngineRegistry, UnsupportedOrFailingClassesLeaveTheSlotEmpty) {
  Enhanced.Supported = false;
  TOGLrenderEngineRegistry::AcquireEngine(Enhanced);
  EXPECT_FALSE(TOGLrenderEngineRegistry::IsEngineAcquired(Enhanced));
  Enhanced.Supported = true;
  Enhanced.Fails = true;
  EXPECT_EQ(RaisedMessageOf<std::runtime_error>(
                [&] { TOGLrenderEngineRegistry::AcquireEngine(Enhanced); }),
            "no engine");
  EXPECT_FALSE(TOGLrenderEngineRegistry::IsEngineAcquired(Enhanced));
  // The failed attempt must not count as a use, or this retry would find the slot taken and build
  // nothing.
  Enhanced.Fails = false;
  TOGLrenderEngineRegistry::AcquireEngine(Enhanced);
  EXPECT_TRUE(TOGLrenderEngineRegistry::IsEngineAcquired(Enhanced));
}

TEST_F(OGLrenderEngineRegistry, AntialiasingReachesOnlyAcquiredCapableEngines) {
  // Both engines are acquired but only this class claims the ability, so the switch must stay off
  // in the fallback engine.
  Enhanced.Antialiasing = true;
  TOGLrenderEngineRegistry::AcquireEngine(Fallback);
  TOGLrenderEngineRegistry::AcquireEngine(Enhanced);
  TOGLrenderEngineRegistry::SetAntialiasing(true);
  EXPECT_TRUE(TOGLrenderEngineRegistry::GetEngine(Enhanced)->GetAntialiasingEnabled());
  EXPECT_FALSE(TOGLrenderEngineRegistry::GetEngine(Fallback)->GetAntialiasingEnabled());
}

TEST_F(OGLrenderEngineRegistry, RegisteringATakenIdReplacesTheClass) {
  TTestEngineClass other{1};
  // With the setting off, the preferred class is the one held under id 1, which makes the
  // replacement visible.
  GetOGLConfig().useenhancedengine = false;
  TOGLrenderEngineRegistry::RegisterEngineClass(other);
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &other);
  // Id 7 fills neither the fallback nor the enhanced role, so registering it must not alter the
  // choice.
  TTestEngineClass outside{7};
  TOGLrenderEngineRegistry::RegisterEngineClass(outside);
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &other);
}

TEST(OGLrenderEngine, ModelListsFromTreesFollowAscendingIds) {
  TTestModel a(30), b(10), c(20);
  TOGLmodelRBTree tree;
  // Added as 30, 10, 20 and expected back as 10, 20, 30: the lists follow the ids and not the
  // order of insertion.
  tree.Add(&a);
  tree.Add(&b);
  tree.Add(&c);
  TOGLrenderEngine engine(nullptr);
  engine.SetSceneModels(&tree);
  engine.SetPickModels(&tree);
  const std::vector<TOGLmodelBase*> expected = {&b, &c, &a};
  EXPECT_EQ(engine.GetSceneModels(), expected);
  EXPECT_EQ(engine.GetPickModels(), expected);
  engine.SetOverlayModels(&tree);
  // A null tree empties the scene list alone; the overlay list, filled from the same tree, must
  // survive.
  engine.SetSceneModels(nullptr);
  EXPECT_TRUE(engine.GetSceneModels().empty());
  EXPECT_EQ(engine.GetOverlayModels(), expected);
}

TEST(OGLrenderEngine, NilSingleModelEmptiesSceneAndOverlayButLeavesOnePickEntry) {
  TTestModel a(1);
  TOGLrenderEngine engine(nullptr);
  engine.SetSceneModel(&a);
  engine.SetSceneModel(nullptr);
  engine.SetOverlayModel(nullptr);
  engine.SetPickModel(nullptr);
  EXPECT_TRUE(engine.GetSceneModels().empty());
  EXPECT_TRUE(engine.GetOverlayModels().empty());
  // A null pick model is stored as an entry, so code that walks the pick list has to expect null.
  // The assertion stops the test before an empty list could be indexed.
  ASSERT_EQ(engine.GetPickModels().size(), 1u);
  EXPECT_EQ(engine.GetPickModels()[0], nullptr);
}

TEST(OGLrenderEngine, BaseEngineSupportsNothingAndDrawsNothing) {
  TOGLrenderEngine engine(nullptr);
  engine.SetBackgroundGradientEnabled(true);
  engine.SetAntialiasingEnabled(true);
  EXPECT_FALSE(engine.GetBackgroundGradientEnabled());
  EXPECT_FALSE(engine.GetAntialiasingEnabled());
  engine.SetRenderMode(OGLRenderScene);
  EXPECT_EQ(engine.GetRenderMode(), OGLRenderNothing);
  engine.Render();
  const std::array<TOGLcolorRGBA, 4> colors = {0xFFAFAFAFu, 0xFFAFAFAFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(engine.GetBackgroundColors(), colors);
  // Both start at 1 so that the zeros below prove the call wrote to them.
  int32_t w = 1, h = 1;
  engine.GetMaxViewportSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(OGLrenderEngine, SetStateReportsTheDifferingGroupsAndClearsThem) {
  TTestEngineClass c{1};
  TTestEngine engine(nullptr, c);
  TOGLstate state;
  state.SetViewport(0, 0, 10, 20);
  engine.SetState(state);
  // The engine hears of the differences before they are cleared: LastFlags holds the viewport and
  // projection bits although ChangeFlags is already 0.
  EXPECT_EQ(engine.LastFlags, OGLStateViewport | OGLStateProjection);
  EXPECT_EQ(engine.GetState().ChangeFlags, 0u);
  EXPECT_EQ(engine.GetState().Viewport.Height, 20u);
}
