/*
 * Checks timed animations against a clock that the test moves by hand. Start begins a run, Step
 * reads the clock and passes an eased progress from 0 to 1 to Apply, and Finish jumps to the end.
 * On top of this sit a fade that hides its model at alpha zero and a camera movement between keys.
 * The camera tests call Apply directly and need no clock.
 */
#include "view/OGLAnimation.h"

#include "tests/RaisedMessage.h"
#include "foundation/ScopeGuard.h"
#include "render/OGLlineModel.h"
#include "render/OGLstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

double FakeNow = 0;
double FakeClock() { return FakeNow; }

// Puts the fake clock in place for a test and the real one back afterwards.
struct FakeClockScope {
  FakeClockScope() {
    // An arbitrary start, since only differences count. The clock runs in days, which is why
    // Second is 1/86400.
    FakeNow = 1000.0;
    SetAnimationClock(&FakeClock);
  }
  ~FakeClockScope() { SetAnimationClock(nullptr); }
};

class TRecordingAnimation : public TOGLAnimation {
public:
  void Apply(double value) override { Values.push_back(value); }
  std::vector<double> Values;
};

constexpr double Second = 1.0 / 86400.0;

TOutboxRecord Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return {{x0, y0, z0, 0}, {x1, y1, z1, 0}};
}

}  // namespace

TEST(OGLAnimation, SmoothEasingRisesSlowlyAndEndsAtOne) {
  FakeClockScope clock;
  TRecordingAnimation animation;
  animation.Duration = 0.7 * Second;
  animation.Start();
  EXPECT_TRUE(animation.IsRunning());
  // The limit of 20 steps keeps the loop finite if the animation should fail to end.
  for (int i = 0; i < 20 && animation.IsRunning(); ++i) {
    FakeNow += 0.1 * Second;
    animation.Step();
  }
  // Seven steps of a tenth, or one more when the single-precision sum falls just short of 1.
  ASSERT_GE(animation.Values.size(), 7u);
  ASSERT_LE(animation.Values.size(), 8u);
  // Linear progress would be 1/7 after the first of seven steps; the easing must lie below that.
  EXPECT_LT(animation.Values[0], 1.0 / 7.0);
  EXPECT_TRUE(std::is_sorted(animation.Values.begin(), animation.Values.end()));
  EXPECT_EQ(animation.Values.back(), 1.0);
  EXPECT_FALSE(animation.IsRunning());

  animation.SetEasing(TOGLAnimation::EasingLinear);
  animation.Start();
  // Half of the 0.7 seconds, so linear easing gives 0.5.
  FakeNow += 0.35 * Second;
  animation.Step();
  EXPECT_NEAR(animation.Values.back(), 0.5, 1e-6);
  EXPECT_EQ(RaisedMessage([&] { animation.SetEasing(2); }),
            "Degree must be greater or equal 0");
}

TEST(OGLAnimation, AStepLaterThanTheDurationEndsTheAnimation) {
  FakeClockScope clock;
  TRecordingAnimation animation;
  animation.Start();
  FakeNow += 5 * Second;
  animation.Step();
  EXPECT_EQ(animation.GetProgress(), 1.0);
  EXPECT_EQ(animation.Values.back(), 1.0);
  EXPECT_FALSE(animation.IsRunning());
  TRecordingAnimation finished;
  finished.Start();
  finished.Finish();
  // A single value shows that Start itself applies nothing here and Finish applies 1 at once.
  EXPECT_EQ(finished.Values, std::vector<double>{1.0});
}

TEST(OGLAnimation, AlphaFadeHidesTheModelExactlyAtZero) {
  FakeClockScope clock;
  const TOGLlineContainer noLines;
  TOGLlineModel model(OGLRenderSchemeFixedFunction, 0, noLines);
  TOGLAlphaAnimation fadeIn(&model, 0, 0.8, 0.7 * Second);
  fadeIn.Start();
  // The model is hidden at Start already, before the first Step, because the fade begins at alpha
  // 0.
  EXPECT_FALSE(model.Visible);
  FakeNow += 0.2 * Second;
  fadeIn.Step();
  EXPECT_TRUE(model.Visible);
  EXPECT_GT(fadeIn.GetAlpha(), 0.0);
  TOGLAlphaAnimation fadeOut(&model, 0.8, 0, 0.7 * Second);
  fadeOut.Start();
  FakeNow += 1 * Second;
  fadeOut.Step();
  EXPECT_FALSE(model.Visible);
}

TEST(OGLAnimation, OrientationKeysFitTheBoxAndUnknownCodesRaise) {
  TOGLstate state;
  state.SetViewport(0, 0, 400, 200);
  state.SetOrthoLeft(-1);
  state.SetOrthoRight(1);
  state.SetOrthoBottom(-1);
  state.SetOrthoTop(1);
  TOGLStateAnimation animation(&state);
  // The diagonal is sqrt(30 * 30 + 40 * 40) = 50, the first factor of the expected zoom, and the
  // centre is (15, 20, 0).
  const TOutboxRecord box = Box(0, 0, 0, 30, 40, 0);
  const TOGLCameraKey& iso = animation.AddKeyForOrientation(state, 7, box);
  EXPECT_EQ(iso.Center.x, 15.0f);
  EXPECT_EQ(iso.Eye.x, 14.0f);
  EXPECT_EQ(iso.Eye.z, 1.0f);
  // r = 2 > 1: the width bound decides.
  EXPECT_DOUBLE_EQ(iso.Zoom, 50 * 2.0002 * 0.5 / 2);
  state.SetViewport(0, 0, 100, 200);
  EXPECT_DOUBLE_EQ(animation.AddKeyForOrientation(state, 1, box).Zoom, 50 * 2.0002 * 0.5 / 2);
  EXPECT_EQ(animation.GetKey(1).Up.y, 1.0f);
  EXPECT_EQ(RaisedMessage([&] { animation.AddKeyForOrientation(state, 8, box); }),
            "Unknown orientation");
}

TEST(OGLAnimation, CameraMovesAlongCentreAndZoomAndTurnsBetweenKeys) {
  TOGLstate state;
  TOGLStateAnimation slide(&state);
  // The key that was just added is overwritten through the returned reference, in the order eye,
  // centre, up, zoom.
  slide.AddKeyState(state) = {{0, 0, 10}, {0, 0, 0}, {0, 2, 0}, 1.0};
  slide.AddKeyState(state) = {{10, 0, 10}, {10, 0, 0}, {0, 1, 0}, 3.0};
  slide.Start();
  // Both keys look along the same direction, so the rotation between them is the identity with w =
  // 1.
  const TOGLquaternion none = slide.GetRotations().at(0);
  EXPECT_DOUBLE_EQ(none.w, 1.0);
  slide.Apply(0.5);
  TVector3d eye{}, centre{}, up{};
  state.GetLookAt(eye, centre, up);
  EXPECT_NEAR(centre.x, 5.0, 1e-6);
  EXPECT_NEAR(eye.x, 5.0, 1e-6);
  EXPECT_NEAR(eye.z, 10.0, 1e-6);
  EXPECT_NEAR(up.y, 1.0, 1e-6);  // up vectors are normalised at the start
  // Zoom is interpolated linearly: halfway between 1 and 3 is 2.
  EXPECT_DOUBLE_EQ(state.Zoom, 2.0);

  // From above to the side: halfway the eye is 45 degrees round, at the same distance.
  TOGLStateAnimation turn(&state);
  turn.AddKeyState(state) = {{0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 1.0};
  turn.AddKeyState(state) = {{10, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1.0};
  turn.Start();
  turn.Apply(0.5);
  state.GetLookAt(eye, centre, up);
  // The view turns by 90 degrees in total, so half of it puts the eye at 10 * sqrt(0.5) on x and
  // z. Straight interpolation would give 5 and bring the eye closer to the centre.
  EXPECT_NEAR(eye.x, 10 * std::sqrt(0.5), 1e-4);
  EXPECT_NEAR(eye.z, 10 * std::sqrt(0.5), 1e-4);
  turn.Finish();
  state.GetLookAt(eye, centre, up);
  EXPECT_NEAR(eye.x, 10.0, 1e-4);
  EXPECT_NEAR(eye.z, 0.0, 1e-4);
  EXPECT_NEAR(up.y, 1.0, 1e-4);
}
