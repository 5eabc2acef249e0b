/*
 * Exercises the OpenGL view module against a fake render engine that answers picks and pixel reads
 * with values the tests set through static members. The base fixture makes that engine the
 * registered one before each test body runs, because a module needs a valid engine as soon as it
 * is constructed. The derived fixture adds a clock moved by hand and handlers that count render
 * requests and collect cursors, so idle passes and hovering can be followed step by step. The
 * tests drive the module through its public calls and read the outcome from its camera state,
 * orientation code, toolbar buttons or rendered image.
 */
#include "view/ui/KorvaneModule_OGL.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "render/OGLconfig.h"
#include "render/OGLlabelModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "render/OGLviewModels.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleToolbarHandler.h"
#include "view/ConsoleOutput.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"
#include "tests/render/ModelTestGL.h"
#include "tests/shell/WidgetApplication.h"
#include "view/OGLPlatformModels.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QToolButton>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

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
  // Static because the module obtains its engine through the registry and the test holds no
  // pointer to it. The value outlives a test, so a test that depends on it sets it first. A
  // negative axis stands for a miss.
  static inline int32_t PickedAxis = 0;
  static inline int32_t LastPickY = 0;
  // The read-back leaves out the top row, as a frame that could not be read whole would.
  static inline bool ShortRead = false;
};

class TPickEngine : public TOGLrenderEngine {
public:
  TPickEngine(TOGLscreen* screen, const TOGLrenderEngineClass& c)
      : TOGLrenderEngine(screen), Class(c) {}
  const TOGLrenderEngineClass& GetClass() const override { return Class; }
  // The result is written on a miss too; only the return value tells a hit from a miss. The column
  // and the last argument play no part, so the test alone decides what is hit.
  bool Pick(int32_t& result, int32_t, int32_t y, uint8_t) override {
    TPickEngineClass::LastPickY = y;
    result = TPickEngineClass::PickedAxis;
    return result >= 0;
  }
  // 300 x 200 at most; the pixels carry their column in red and their row in green, and blue
  // tells whether the background was white while they were read.
  void GetMaxViewportSize(int32_t& width, int32_t& height) override {
    width = 300;
    height = 200;
  }
  // The viewport and the background are taken from the state at the moment of the call, so the
  // module must have set both before it reads. With a white background, column 7 of row 2 gives
  // 0xFFFF0207.
  void ReadPixels(std::vector<uint32_t>& pixels) override {
    const TOGLviewport viewport = GetState().GetViewport();
    bool white = true;
    // One background colour that is not opaque white is enough to turn blue from 0xFF into 0x5A.
    for (const TOGLcolorRGBA colour : GetBackgroundColors()) white = white && colour == 0xFFFFFFFFu;
    // Cleared before the early return, so a displaced viewport yields an empty buffer and not the
    // pixels of an earlier read.
    pixels.clear();
    // The image is drawn from the lower left corner of the frame.
    if (viewport.Left != 0 || viewport.Top != 0) return;
    for (uint32_t row = 0; row < viewport.Height; ++row)
      for (uint32_t column = 0; column < viewport.Width; ++column)
        pixels.push_back((column & 0xFF) | (row & 0xFF) << 8 | (white ? 0xFF0000u : 0x5A0000u) |
                         0xFF000000u);
    // Row 0 is the bottom one, so cutting the end of the buffer removes the top row: 120 x 80
    // leaves 9480 pixels instead of 9600.
    if (TPickEngineClass::ShortRead) pixels.resize(pixels.size() - viewport.Width);
  }
  // Only a reference: the class object must outlive the engine. The fixture owns it as a member
  // and finalizes the registry in TearDown, before its members are destroyed.
  const TOGLrenderEngineClass& Class;
};

// Defined here because it needs the complete type TPickEngine.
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
    // Clears whatever is registered already, so that the fake engine is the only one a module can
    // be given.
    TOGLrenderEngineRegistry::ClearEngineClasses();
    TOGLrenderEngineRegistry::Initialize(nullptr);
    TOGLrenderEngineRegistry::RegisterEngineClass(EngineClass);
    GetOGLConfig().useenhancedengine = false;
    ConfigHandler().RegisterDefault("setting", "animatedperspective", "1");
    // Animations are off by default here, so camera changes land at once and can be checked
    // straight after the call. A test that wants them running puts its own scoped setting on top.
    Animated.emplace("setting", "animatedperspective", "0");
  }
  void TearDown() override {
    Animated.reset();
    TOGLrenderEngineRegistry::Finalize();
    TOGLrenderEngineRegistry::ClearEngineClasses();
    GetOGLConfig().useenhancedengine = true;
  }
  // The direction from the centre towards the eye, normalised.
  static TVector3d ViewDirection(const TOGLstate& state) {
    // Points from the centre to the eye, so the front view, seen from negative y, gives (0, -1,
    // 0). Eye and centre must differ, or the division below has a length of zero.
    TVector3d eye{}, centre{}, up{};
    state.GetLookAt(eye, centre, up);
    const TVector3d d{eye.x - centre.x, eye.y - centre.y, eye.z - centre.z};
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / length, d.y / length, d.z / length};
  }
  TModelTestGL GL;
  TPickEngineClass EngineClass;
  // The setting as it was before the test, restored when it ends.
  std::optional<TScopedSetting> Animated;
};

}  // namespace

TEST(KorvaneModule_OGLWheel, FactorsForPlainShiftAndControl) {
  struct Case {
    TShiftState shift;
    double factor;
  };
  // One notch of 120 shrinks the zoom by 1/30. Shift triples the step, 1 - 3/30 = 0.9, and control
  // takes a tenth of it, 1 - 1/300 = 0.99667. With both held, control wins.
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
  // Each axis has a first view and its opposite: 3 and 4, 5 and 6, 1 and 2. The opposite comes
  // only when the first view is already current, so axis 0 leads from 7 to 3, from 3 to 4 and from
  // 4 back to 3.
  for (const Case c : {Case{0, 7, 3}, Case{0, 3, 4}, Case{0, 4, 3}, Case{1, 1, 5}, Case{1, 5, 6},
                       Case{2, 5, 1}, Case{2, 1, 2}})
    EXPECT_EQ(TKorvaneModule_OGL_Virtual::OrientationForAxis(c.axis, c.current), c.next)
        << c.axis << " from " << int(c.current);
}

TEST_F(KorvaneModule_OGL, ClickingTheGizmosXAxisGivesLeftThenRight) {
  TViewModule module(nullptr);
  TOGLstate& state = *module.GetOGLState();
  // The height enters the pick: window row 100 reaches the engine as 300 - 100 = 200.
  state.SetViewport(0, 0, 400, 300);
  TPickEngineClass::PickedAxis = 0;
  EXPECT_TRUE(module.PickFaceAt(10, 100));
  EXPECT_EQ(TPickEngineClass::LastPickY, 200);  // GL counts rows from the bottom
  EXPECT_EQ(module.GetOrientationCode(), 3);
  EXPECT_NEAR(ViewDirection(state).x, -1.0, 1e-6);
  EXPECT_TRUE(module.PickFaceAt(10, 100));
  EXPECT_EQ(module.GetOrientationCode(), 4);
  EXPECT_NEAR(ViewDirection(state).x, 1.0, 1e-6);
  // A miss must report false and leave the orientation at 4.
  TPickEngineClass::PickedAxis = -1;
  EXPECT_FALSE(module.PickFaceAt(10, 100));
  EXPECT_EQ(module.GetOrientationCode(), 4);
}

TEST_F(KorvaneModule_OGL, AnimationsOnAnInactiveViewFinishAtOnce) {
  // Overrides the fixture's "0". Being a local, it is undone before TearDown restores the outer
  // setting.
  const TScopedSetting animated("setting", "animatedperspective", "1");
  TViewModule module(nullptr);
  // The module has not been activated yet, so the camera must arrive within this call and leave no
  // animation behind.
  module.SetOrientation(1);
  EXPECT_EQ(module.GetAnimationCount(), 0);
  EXPECT_NEAR(ViewDirection(*module.GetOGLState()).z, 1.0, 1e-6);
  module.Activate();
  module.SetOrientation(5);
  EXPECT_EQ(module.GetAnimationCount(), 1);
  // A new camera animation replaces the running one.
  module.SetOrientation(6);
  EXPECT_EQ(module.GetAnimationCount(), 1);
  // Deactivating must complete the animation, not merely drop it, or the camera would stay at a
  // point between two views.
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
  // Only the two centres are compared; eye and up are there because the call fills all three.
  TVector3d eye{}, before{}, up{}, after{};
  state.GetLookAt(eye, before, up);
  module.HandleOrientationCommand("orientation_front");
  state.GetLookAt(eye, after, up);
  EXPECT_EQ(module.GetOrientationCode(), 5);
  // The module's viewport keeps an orientation code of its own, which must follow the preset.
  EXPECT_EQ(module.GetViewPort()->GetOrientationCode(), 5);
  EXPECT_NEAR(after.x, before.x, 1e-5);
  // The zoom passes through the animation's curve, which gives singles.
  EXPECT_NEAR(state.Zoom, zoom * 0.9, 1e-6);
  module.HandleOrientationCommand("Orientation_Top");  // names compare exactly
  EXPECT_EQ(module.GetOrientationCode(), 5);
}

TEST_F(KorvaneModule_OGL, WithoutAnEngineTheViewCannotBeMadeAndAReleasedEngineCannotPick) {
  // Undoes the fixture's registration, so the constructor finds no engine and raises.
  TOGLrenderEngineRegistry::ClearEngineClasses();
  EXPECT_EQ(RaisedMessage([] { TViewModule module(nullptr); }), "No valid render engine found.");
  TOGLrenderEngineRegistry::RegisterEngineClass(EngineClass);
  TViewModule module(nullptr);
  EXPECT_EQ(module.GetCoordSystem()->GetModelId(), 0x40000000);
  EXPECT_FALSE(module.GetBoxPlatform()->Visible);
  // Finalizes the registry while the module still exists, so the pick has to raise instead of
  // reaching for an engine.
  TOGLrenderEngineRegistry::Finalize();
  EXPECT_EQ(RaisedMessage([&] { module.PickFaceAt(1, 1); }),
            "Invalid render engine for picking triangles.");
  // The module is destroyed at the end of this body and TearDown finalizes again; both then find
  // the registry initialised.
  TOGLrenderEngineRegistry::Initialize(nullptr);
}

namespace {

// Time in days, as Second shows. It lives outside the fixture because the clock is a plain
// function with no object to read from.
double FakeNow = 0;
double FakeClock() { return FakeNow; }
constexpr double Second = 1.0 / 86400.0;

// Records "dorender" and "setcursor" and runs the animations on a clock of the test's own.
class KorvaneModule_OGLEvents : public KorvaneModule_OGL {
protected:
  void SetUp() override {
    KorvaneModule_OGL::SetUp();
    // Handlers left from elsewhere would otherwise run beside the two recorders below.
    ModuleEventHandler().Clear();
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("dorender", [this] { ++Renders; }), "global");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleCursorEvent>("setcursor",
                                             [this](int16_t cursor) { Cursors.push_back(cursor); }),
        "global");
    // The console ages its warnings by this clock: it starts at the wall time.
    FakeNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                  .count() /
              86400.0;
    // Installed last, once FakeNow holds a real time, so the first reading is already a valid one.
    SetAnimationClock(&FakeClock);
  }
  void TearDown() override {
    SetAnimationClock(nullptr);
    // The handlers capture this fixture, so they must be gone before it is destroyed.
    ModuleEventHandler().Clear();
    KorvaneModule_OGL::TearDown();
  }
  static double Distance(const TVector3d& a, const TVector3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
  }
  int Renders = 0;
  std::vector<int16_t> Cursors;
};

}  // namespace

// On a 400 x 300 view: the rectangle from (100, 100) to the release point zooms in unless it is
// under 6 pixels wide or high after clamping; the overlay mode ends either way.
TEST_F(KorvaneModule_OGLEvents, ZoomRectangleDragsZoomIntoTheRectangle) {
  struct Case {
    int32_t x, y;
    double zoomFactor;
  };
  // The larger share of the view decides, so the whole rectangle stays visible: 200/400 and
  // 150/300 both give 0.5; 6/400 and 6/300 give 0.02. A side of 5 pixels zooms nothing. An x of
  // 500 is clamped to 400, and 300/400 = 0.75 outweighs 10/300.
  for (const Case c : {Case{300, 250, 0.5}, Case{106, 106, 0.02}, Case{105, 250, 1.0},
                       Case{250, 105, 1.0}, Case{500, 110, 0.75}}) {
    // A new module for each case, so that zoom and centre do not carry over from the previous
    // drag.
    TViewModule module(nullptr);
    TOGLstate& state = *module.GetOGLState();
    state.SetViewport(0, 0, 400, 300);
    const double zoom = state.Zoom;
    module.ZoomRectangleMode = true;
    EXPECT_FALSE(module.MouseDown(nullptr, mbLeft, 0, 100, 100));
    EXPECT_TRUE(module.MouseMove(nullptr, 0, c.x, c.y));
    EXPECT_EQ(module.SelectionRect[0], 100);
    // During the drag the rectangle keeps the raw pointer position, 500 in the last case; clamping
    // shows only in the zoom after the release.
    EXPECT_EQ(module.SelectionRect[2], c.x);
    EXPECT_EQ(module.SelectionRect[3], c.y);
    EXPECT_TRUE(module.MouseUp(nullptr, mbLeft, 0, c.x, c.y));
    EXPECT_NEAR(state.Zoom, zoom * c.zoomFactor, 1e-9 * zoom) << c.x << ", " << c.y;
    EXPECT_FALSE(module.ZoomRectangleMode);
    EXPECT_EQ(state.DragMode, 0);
  }
}

// A running camera animation advances by the clock on each idle pass and is dropped once it
// has ended; without animations a render is due only after more than 3 seconds.
TEST_F(KorvaneModule_OGLEvents, IdleStepsAnimationsAndRendersWhenDue) {
  const TScopedSetting animated("setting", "animatedperspective", "1");
  TViewModule module(nullptr);
  // Without this the orientation change below would finish at once and leave nothing to step.
  module.Activate();
  TOGLstate& state = *module.GetOGLState();
  TVector3d eye{}, centre{}, up{};
  state.GetLookAt(eye, centre, up);
  const TVector3d start = ViewDirection(state);
  module.SetOrientation(1);
  ASSERT_EQ(module.GetAnimationCount(), 1);
  bool done = false;
  // Counts from here, so renders requested while the view was being set up do not matter.
  Renders = 0;
  FakeNow += 0.35 * Second;
  module.Idle(done);
  EXPECT_EQ(Renders, 1);
  const TVector3d halfway = ViewDirection(state);
  // The camera must have left the start and not yet reached the end; 0.1 between unit vectors is
  // about 6 degrees.
  EXPECT_GT(Distance(halfway, start), 0.1);
  EXPECT_GT(Distance(halfway, {0, 0, 1}), 0.1);
  // 0.85 seconds after the start the animation is over. This pass still renders, as the camera has
  // to be shown at its final place.
  FakeNow += 0.5 * Second;
  module.Idle(done);
  EXPECT_EQ(Renders, 2);
  EXPECT_NEAR(ViewDirection(state).z, 1.0, 1e-6);
  EXPECT_EQ(module.GetAnimationCount(), 1) << "the ended animation goes on the next pass";
  FakeNow += 1 * Second;
  module.Idle(done);
  EXPECT_EQ(module.GetAnimationCount(), 0);
  EXPECT_EQ(Renders, 2) << "dropping an ended animation renders nothing";
  // Seconds since the last animation frame: 1, 2, 2.9, then 3.1.
  struct Case {
    double seconds;
    int renders;
  };
  // The clock is not reset between cases, so the gaps add up, and the pass that dropped the
  // animation counts as no frame: only the last case goes beyond 3 seconds.
  for (const Case c : {Case{1, 0}, Case{0.9, 0}, Case{0.2, 1}}) {
    Renders = 0;
    FakeNow += c.seconds * Second;
    module.Idle(done);
    EXPECT_EQ(Renders, c.renders) << c.seconds;
  }
}

TEST_F(KorvaneModule_OGLEvents, ResetFitAnimateAndZoomMoveTheCamera) {
  TViewModule module(nullptr);
  TOGLstate& state = *module.GetOGLState();
  state.SetViewport(0, 0, 400, 300);
  // Extends 0.00005 along x and nothing along y and z, which must count as no size although one
  // side is not exactly zero.
  const TOutboxRecord tiny{{5, 5, 5, 0}, {5.00005f, 5, 5, 0}};
  const TOutboxRecord box{{0, 0, 0, 0}, {200, 100, 50, 0}};

  module.ResetView(tiny, 0);
  // 100 is the extent the module starts with, so the reset was ignored.
  EXPECT_EQ(module.GetSceneBox().Maximum.x, 100.0f) << "a box of no size changes nothing";
  module.ResetView(box, 0);
  EXPECT_EQ(module.GetSceneBox().Maximum.x, 200.0f);
  EXPECT_NEAR(ViewDirection(state).x, -1 / std::sqrt(3.0), 1e-6);
  EXPECT_NEAR(ViewDirection(state).z, 1 / std::sqrt(3.0), 1e-6);
  TVector3d eye{}, centre{}, up{};
  state.GetLookAt(eye, centre, up);
  // The camera aims at the middle of the box: 200 / 2 and 100 / 2.
  EXPECT_NEAR(centre.x, 100, 1e-4);
  EXPECT_NEAR(centre.y, 50, 1e-4);

  struct Fit {
    uint8_t code;
    TVector3d direction;
  };
  // Code 0 keeps the current direction. It comes last and expects the back view left by code 6, so
  // the order of the cases matters.
  for (const Fit c : {Fit{1, {0, 0, 1}}, Fit{2, {0, 0, -1}}, Fit{3, {-1, 0, 0}}, Fit{4, {1, 0, 0}},
                      Fit{5, {0, -1, 0}}, Fit{6, {0, 1, 0}}, Fit{0, {0, 1, 0}}}) {
    Renders = 0;
    // Moves the zoom away from 1, so that the check below proves the fit put it back.
    state.SetZoom(3);
    module.FitViewToBox(box, c.code);
    EXPECT_LT(Distance(ViewDirection(state), c.direction), 1e-6) << int(c.code);
    EXPECT_EQ(state.Zoom, 1.0);
    EXPECT_EQ(Renders, 1);
  }

  // Starting from a copy, the target differs from the current state only in the look-at and the
  // zoom set here.
  auto target = TOGLstate::CreateCopy(state);
  target->SetLookAt({0, 0, 500}, {10, 20, 0}, {0, 1, 0});
  target->SetZoom(4);
  module.AnimateToState(*target, -1);
  EXPECT_EQ(state.Zoom, 4.0) << "without animated views the state jumps";
  state.GetLookAt(eye, centre, up);
  EXPECT_EQ(centre.y, 20.0);

  struct Zoom {
    int32_t amount;
    double expected;
  };
  // The amounts act one after another on the same state, each multiplying the zoom by exp(-amount
  // / 200): from 4 to 4/e and back to 4. The last two would be factors of e^100 and e^-100 and
  // stop at the limits 1e11 and 1e-9.
  for (const Zoom c : {Zoom{200, 4 * std::exp(-1.0)}, Zoom{-200, 4.0}, Zoom{-20000, 1e11},
                       Zoom{20000, 1e-9}}) {
    module.Zoom(c.amount);
    EXPECT_NEAR(state.Zoom, c.expected, 1e-6 * c.expected) << c.amount;
  }
}

TEST_F(KorvaneModule_OGLEvents, HoveringTheConsoleShowsTheHandAndReleasingOnItOpensWarnings) {
  SetCrashLogger(std::make_unique<TCrashLogger>());
  TViewModule module(nullptr);
  TOGLstate& state = *module.GetOGLState();
  state.SetViewport(0, 0, 400, 300);
  GetCrashLogger()->AddWarning("disk nearly full", 4096, true, 1, false);
  // Brings the new warning into the console's label, which gives the hit test below something to
  // hit.
  module.UpdateRenderState();
  // Guards the hover cases: if (20, 10) missed the text, they would prove nothing.
  ASSERT_TRUE(module.GetConsole()->GetLabelModel().HitTest(state, 20, 10));
  bool opened = false;
  // The handler refers to a local of this test. The queue is processed while that local exists,
  // and TearDown removes the handler.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("korvane_open_warnings", [&] { opened = true; }),
      "global");
  struct Move {
    int32_t x, y;
    std::vector<int16_t> cursors;
  };
  const int16_t hand = TKorvaneModule_OGL_Virtual::CursorHandPoint;
  const int16_t arrow = TKorvaneModule_OGL_Virtual::CursorDefault;
  // A cursor is sent only when the pointer enters or leaves the console, not on moves within or
  // outside it, so each case depends on the one before. The last one leaves the pointer on the
  // console, where the button is then released.
  for (const Move& m : {Move{200, 200, {}}, Move{20, 10, {hand}}, Move{21, 10, {}},
                        Move{200, 201, {arrow}}, Move{200, 202, {}}, Move{20, 12, {hand}}}) {
    Cursors.clear();
    module.MouseMove(nullptr, 0, m.x, m.y);
    EXPECT_EQ(Cursors, m.cursors) << m.x << ", " << m.y;
  }
  Cursors.clear();
  module.MouseUp(nullptr, mbLeft, 0, 20, 12);
  // Releasing on the console also puts the arrow back, with no further move of the mouse.
  EXPECT_EQ(Cursors, std::vector<int16_t>{arrow});
  EXPECT_FALSE(opened) << "queued, not called";
  ModuleEventHandler().ProcessQueue();
  EXPECT_TRUE(opened);
  SetCrashLogger(nullptr);
}

// The console may be as wide as the view less its gap of 5 pixels on either side; a narrower
// view rebuilds its text for the new width, unlit as before, a repaint of the same view does
// not.
TEST_F(KorvaneModule_OGLEvents, TheConsoleWrapsItsLinesWithinTheView) {
  SetCrashLogger(std::make_unique<TCrashLogger>());
  TViewModule module(nullptr);
  TOGLstate& state = *module.GetOGLState();
  state.SetViewport(0, 0, 400, 300);
  // 200 characters without a space, so the line cannot be wrapped between words.
  GetCrashLogger()->AddWarning(std::string(200, 'x'), 4096, true, 1, false);
  module.UpdateRenderState();
  const TOGLlabelModel& label = module.GetConsole()->GetLabelModel();
  EXPECT_EQ(label.GetLabelInfo().MaxWidth, 390);
  // The texture name serves as a mark of the built text: an equal name means it was reused, a
  // different one that it was rebuilt. It is copied because the drawable may change with the next
  // update.
  const std::string wide = label.GetDrawable(0)->GetTextureName();
  module.UpdateRenderState();
  EXPECT_EQ(label.GetDrawable(0)->GetTextureName(), wide);
  state.SetViewport(0, 0, 250, 300);
  module.UpdateRenderState();
  EXPECT_EQ(label.GetLabelInfo().MaxWidth, 240);
  EXPECT_NE(label.GetDrawable(0)->GetTextureName(), wide);
  EXPECT_FALSE(label.GetDrawable(0)->GetLightingEnabled()) << "drawn unlit as before";
  SetCrashLogger(nullptr);
}

TEST_F(KorvaneModule_OGLEvents, TheOrientationBarHoldsSevenGroupedButtonsAndChecksTheCurrentOne) {
  // Qt requires an application object before the first widget is created.
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  QWidget hostWidget;
  TJvControlBarWrapper host(&hostWidget);
  TModuleIconList icons;
  TModuleToolbarHandler toolbars(&host, &icons);
  // Declared after the icon list and the toolbar handler, so it is destroyed before the objects it
  // points to.
  TViewModule module(nullptr);
  module.IconList = &icons;
  module.ToolbarHandler = &toolbars;
  module.AddIcons();
  module.BuildToolbar();
  TModuleToolbarHandlerBar* bar = toolbars.GetBar("orientation", module.GetModuleId());
  EXPECT_EQ(bar->HintKey, "TOOLBARHINT_VIEW");
  EXPECT_EQ(bar->Position, 1);
  struct Button {
    std::string name, hint, english;
    uint8_t code;
  };
  const std::vector<Button> buttons{
      {"orientation_iso", "TOOLBARHINT_ORIENTATION_ISO", "Isometric", 7},
      {"orientation_top", "TOOLBARHINT_ORIENTATION_TOP", "Top", 1},
      {"orientation_bottom", "TOOLBARHINT_ORIENTATION_BOTTOM", "Bottom", 2},
      {"orientation_left", "TOOLBARHINT_ORIENTATION_LEFT", "Left", 3},
      {"orientation_right", "TOOLBARHINT_ORIENTATION_RIGHT", "Right", 4},
      {"orientation_front", "TOOLBARHINT_ORIENTATION_FRONT", "Front", 5},
      {"orientation_back", "TOOLBARHINT_ORIENTATION_BACK", "Back", 6}};
  // Must hold before the loop, which indexes the expected buttons by the bar's entry number.
  ASSERT_EQ(bar->GetEntryCount(), static_cast<int32_t>(buttons.size()));
  for (int32_t i = 0; i < bar->GetEntryCount(); ++i) {
    const auto* entry = dynamic_cast<TModuleToolbarHandlerCheckButton*>(bar->GetEntry(i));
    ASSERT_NE(entry, nullptr) << i;
    const Button& expected = buttons[static_cast<size_t>(i)];
    EXPECT_EQ(entry->Name, expected.name);
    EXPECT_EQ(entry->IconName, expected.name);
    EXPECT_EQ(entry->HintKey, expected.hint);
    EXPECT_EQ(StringResources().GetString(expected.hint), expected.english);
    EXPECT_TRUE(entry->Grouped);
    // The icon must be in the list under the same name the entry refers to, or the button would
    // have no picture to look up.
    EXPECT_GE(icons.IndexOf(expected.name), 0) << expected.name;
  }
  EXPECT_EQ(StringResources().GetString("TOOLBARHINT_VIEW"), "View");
  toolbars.HideAllBars();
  toolbars.ShowBarsOfModule(module.GetModuleId(), true);
  toolbars.ArrangeBars();
  // Each command is checked against all seven buttons, so the one pressed before must have been
  // released as well.
  for (const Button& pressed : buttons) {
    module.HandleOrientationCommand(pressed.name);
    for (const Button& b : buttons) {
      // Gives null both for a name that is not found and for a widget of another kind.
      const auto* button = qobject_cast<QToolButton*>(toolbars.FindButton(b.name));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->isChecked(), b.code == pressed.code) << pressed.name << " " << b.name;
    }
  }
}

// Rows come from the bottom, so the first row read is the image's last; red, green and blue
// keep their places; the size is cut to what the engine can draw.
TEST_F(KorvaneModule_OGLEvents, OffScreenImagesAreReadBottomUpAtTheEnginesSize) {
  TViewModule module(nullptr);
  struct Case {
    int32_t width, height, expectedWidth, expectedHeight;
  };
  // Each side is limited by itself and the proportions are not kept: 500 x 100 becomes 300 x 100,
  // and 64 x 900 becomes 64 x 200.
  for (const Case c : {Case{120, 80, 120, 80}, Case{500, 100, 300, 100}, Case{64, 900, 64, 200}}) {
    QImage image;
    module.RenderToBitmap(image, c.width, c.height);
    ASSERT_EQ(image.width(), c.expectedWidth) << c.width;
    ASSERT_EQ(image.height(), c.expectedHeight) << c.height;
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    struct Pixel {
      int32_t x, y;
    };
    // Takes the top left corner, a point on the bottom row and one on the right edge, so swapped
    // or mirrored axes would show. Column 299 comes back as 299 & 0xFF = 43.
    for (const Pixel p : {Pixel{0, 0}, Pixel{7, c.expectedHeight - 1}, Pixel{c.expectedWidth - 1, 3}}) {
      const QRgb colour = image.pixel(p.x, p.y);
      EXPECT_EQ(qRed(colour), p.x & 0xFF);
      // At a height of 80, image row 0 must hold frame row 79 and image row 79 frame row 0.
      EXPECT_EQ(qGreen(colour), (c.expectedHeight - 1 - p.y) & 0xFF);
      // The fake engine gives 0xFF only if the background was white during the read, so the module
      // has to switch it before reading.
      EXPECT_EQ(qBlue(colour), 0xFF) << "read on white";
    }
  }
}

// A read-back that comes back short raises rather than giving a white image, which would pass
// for an empty scene; the caller's bitmap stays as it was.
TEST_F(KorvaneModule_OGLEvents, AShortReadBackRaisesAndLeavesTheBitmap) {
  TViewModule module(nullptr);
  // Size and colour both differ from what a render of 120 x 80 would give, so a replaced or partly
  // written bitmap would be noticed.
  QImage image(5, 4, QImage::Format_RGB888);
  image.fill(Qt::red);
  TPickEngineClass::ShortRead = true;
  const std::string message = RaisedMessageOf<EKorvane>([&] { module.RenderToBitmap(image, 120, 80); });
  // The flag is static and would otherwise shorten the read-backs of later tests.
  TPickEngineClass::ShortRead = false;
  EXPECT_EQ(message, "Erroneous framebuffer.");
  EXPECT_EQ(image.size(), QSize(5, 4));
  EXPECT_EQ(image.pixel(2, 2), QColor(Qt::red).rgb());
}
