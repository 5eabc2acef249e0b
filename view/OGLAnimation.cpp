// View animations: easing, alpha fades and camera moves.
#include "view/OGLAnimation.h"

#include "foundation/VectorMath.h"
#include "render/OGLmodel.h"
#include "render/OGLstate.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Drives timed changes of the view from a replaceable clock that counts in days. Start resets the
// progress and notes the time, Step turns the time since the last call into progress, and the
// eased result goes to the derived class's Apply, which blends a model's alpha or places a camera.
// A camera animation needs its keys added before Start, because Start builds the curves and
// rotations that Apply indexes by key.
TAnimationClock Clock = nullptr;

double RealNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count() / 86400.0;
}

TVector3f Minus(const TVector3f& a, const TVector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// v rotated by the unit quaternion q: q (0, v) conj(q).
TVector3d Rotate(const TOGLquaternion& q, const TVector3f& v) {
  // The vector t is twice the cross product of q's vector part and v, and the result is v + w t +
  // q x t, which equals the full quaternion product for a unit q. With q = (w 0.7071, z 0.7071)
  // and v = (1, 0, 0), t is (0, 1.4142, 0) and the result (0, 1, 0), a quarter turn about z.
  const double tx = 2 * (q.y * v.z - q.z * v.y);
  const double ty = 2 * (q.z * v.x - q.x * v.z);
  const double tz = 2 * (q.x * v.y - q.y * v.x);
  return {v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
          v.z + q.w * tz + (q.x * ty - q.y * tx)};
}

TVector3f ToSingle(const TVector3d& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

}  // namespace

void SetAnimationClock(TAnimationClock clock) { Clock = clock; }

double AnimationNow() { return Clock != nullptr ? Clock() : RealNow(); }

TOGLAnimation::TOGLAnimation() { SetEasing(EasingSmooth); }

void TOGLAnimation::SetEasing(uint8_t mode) {
  EasingMode = mode;
  Easing.Clear();
  if (mode == EasingLinear) {
    Easing.AddPointD({0, 0, 0}, 1);
    Easing.AddPointD({1, 0, 0}, 1);
  } else if (mode == EasingSmooth) {
    Easing.AddPointD({0, 0, 0}, 1);
    Easing.AddPointD({0.2, 0, 0}, 0.5);
    Easing.AddPointD({1, 0, 0}, 0.5);
    Easing.AddPointD({1, 0, 0}, 1);
  }
  Easing.Prepare();
}

void TOGLAnimation::Start() {
  Running = true;
  // Taking the time here keeps whatever passed before the start out of the first step.
  LastTime = AnimationNow();
  Progress = 0;
}

void TOGLAnimation::Step() {
  const double now = AnimationNow();
  const double elapsed = now - LastTime;
  LastTime = now;
  // Progress grows by the share of Duration that has passed: at 0.7 s, a step 0.35 s after the
  // start gives 0.5. A late step may overshoot, so the sum is capped at 1.
  float p = static_cast<float>(elapsed / Duration + Progress);
  p = std::min(p, 1.0f);
  Progress = p;
  Apply(Easing.Evaluate(Progress).x);
  // Running is cleared after Apply, so the step that reaches 1 still delivers the end value.
  Running = Progress < 1.0;
}

void TOGLAnimation::Finish() {
  Progress = 1;
  // Bypasses the easing curve, so the target receives exactly 1: the alpha fade lands on ToAlpha
  // and the camera on the last key's direction.
  Apply(1);
}

TOGLAlphaAnimation::TOGLAlphaAnimation(TOGLmodel* model, double fromAlpha, double toAlpha,
                                       double durationDays)
    : Model(model), FromAlpha(fromAlpha), ToAlpha(toAlpha), Alpha(fromAlpha) {
  Duration = durationDays;
}

void TOGLAlphaAnimation::Apply(double value) {
  // A plain blend that yields FromAlpha at 0 and ToAlpha at 1; fading from 1 to 0, a value of 0.25
  // gives 0.75.
  Alpha = (1 - value) * FromAlpha + value * ToAlpha;
  if (Model != nullptr) {
    Model->SetAlpha(static_cast<float>(Alpha));
    Model->Visible = Alpha > 0;
  }
}

void TOGLAlphaAnimation::Start() {
  TOGLAnimation::Start();
  // The first Apply comes only with the first step, so without this the model could still be drawn
  // at its old alpha in between.
  if (FromAlpha == 0 && Model != nullptr) Model->Visible = false;
}

TOGLStateAnimation::TOGLStateAnimation(TOGLstate* state) : State(state) {}

TOGLCameraKey& TOGLStateAnimation::AddKeyState(const TOGLstate& state) {
  TVector3d eye{}, centre{}, up{};
  state.GetLookAt(eye, centre, up);
  Keys.push_back({ToSingle(eye), ToSingle(centre), ToSingle(up), state.Zoom});
  // The reference is good only until the next key is added, since the vector may then move its
  // elements.
  return Keys.back();
}

TOGLCameraKey& TOGLStateAnimation::AddKeyForOrientation(const TOGLstate& state, uint8_t code,
                                                       const TOutboxRecord& box) {
  // Points from the box centre towards the eye, so code 3 looks from the negative x side. Codes 1
  // and 2 look along z and therefore need an up vector other than the default z.
  TVector3f direction{};
  TVector3f up{0, 0, 1};
  switch (code) {
    case 0: {
      TVector3d eye{}, centre{}, currentUp{};
      state.GetLookAt(eye, centre, currentUp);
      direction = ToSingle({eye.x - centre.x, eye.y - centre.y, eye.z - centre.z});
      up = ToSingle(currentUp);
      break;
    }
    case 1: direction = {0, 0, 1}; up = {0, 1, 0}; break;
    case 2: direction = {0, 0, -1}; up = {0, -1, 0}; break;
    case 3: direction = {-1, 0, 0}; break;
    case 4: direction = {1, 0, 0}; break;
    case 5: direction = {0, -1, 0}; break;
    case 6: direction = {0, 1, 0}; break;
    case 7: direction = {-1, -1, 1}; break;
    // Raised before Keys is touched, so an unknown code adds no key.
    default: throw EOGLAnimation("Unknown orientation");
  }
  TOGLCameraKey key;
  key.Center = {(box.Minimum.x + box.Maximum.x) * 0.5f, (box.Minimum.y + box.Maximum.y) * 0.5f,
                (box.Minimum.z + box.Maximum.z) * 0.5f};
  key.Eye = {key.Center.x + direction.x, key.Center.y + direction.y, key.Center.z + direction.z};
  key.Up = up;
  const double gx = box.Maximum.x - box.Minimum.x;
  const double gy = box.Maximum.y - box.Minimum.y;
  const double gz = box.Maximum.z - box.Minimum.z;
  // The box diagonal plus 0.01 percent, since no view direction can show a longer extent of the
  // box. A box of 3 x 4 x 0 gives 5.0005.
  const double a = std::sqrt(gx * gx + gy * gy + gz * gz) * 2.0002 * 0.5;
  const TOGLviewport viewport = state.GetViewport();
  const double r = (static_cast<double>(viewport.Width) / viewport.Height) *
                   (state.OrthoTop - state.OrthoBottom) / (state.OrthoRight - state.OrthoLeft);
  key.Zoom = r > 1 ? a / std::fabs(state.OrthoRight - state.OrthoLeft)
                   : a / std::fabs(state.OrthoTop - state.OrthoBottom);
  Keys.push_back(key);
  return Keys.back();
}

void TOGLStateAnimation::Start() {
  TOGLAnimation::Start();
  CenterCurve.Clear();
  ZoomCurve.Clear();
  for (const TOGLCameraKey& key : Keys) {
    CenterCurve.AddPoint(key.Center, 1);
    ZoomCurve.AddPointD({key.Zoom, 0, 0}, 1);
  }
  Rotations.clear();
  // One rotation per pair of neighbouring keys. Writing the bound as i + 1 keeps an empty list
  // from wrapping the unsigned size.
  for (size_t i = 0; i + 1 < Keys.size(); ++i) {
    TOGLCameraKey& from = Keys[i];
    TOGLCameraKey& to = Keys[i + 1];
    const TVector3f d0 = NormalisedIfLong(Minus(from.Eye, from.Center));
    const TVector3f d1 = NormalisedIfLong(Minus(to.Eye, to.Center));
    // The normalised up vector is stored back in the key because Apply later rotates that same
    // vector.
    from.Up = NormalisedIfLong(from.Up);
    to.Up = NormalisedIfLong(to.Up);
    Rotations.push_back(GetFrameRotationQuaternion(d0, from.Up, d1, to.Up));
  }
  CenterCurve.Prepare();
  ZoomCurve.Prepare();
}

void TOGLStateAnimation::Apply(double t) {
  const int32_t n = GetKeyCount();
  if (n < 2 || State == nullptr) return;
  // Picks the segment and the position s within it. With three keys, t = 0.75 gives segment 1 and
  // s = 0.5; at t = 1 the cap at n - 2 keeps segment 1 with s = 1 instead of running past the last
  // rotation.
  const int32_t i = std::min(static_cast<int32_t>(std::trunc(t * (n - 1))), n - 2);
  const double s = t * (n - 1) - i;
  const TOGLquaternion& rotation = Rotations[static_cast<size_t>(i)];
  // This is half the rotation angle, as w is its cosine. The clamp keeps rounding just above 1
  // from turning acos into NaN.
  const double angle = std::acos(std::clamp(rotation.w, -1.0, 1.0));
  double a = 1 - s;
  double b = s;
  // Spherical weights between no rotation and the full one; near zero the sine quotient would
  // break down, so the linear weights stay. For a 90 degree turn at s = 0.5 both weights are
  // 0.5412 and w becomes 0.9239, the quaternion of a 45 degree turn.
  if (std::fabs(angle) > 0.0001) {
    a = std::sin(angle * (1 - s)) / std::sin(angle);
    b = std::sin(angle * s) / std::sin(angle);
  }
  const TOGLquaternion q{a + b * rotation.w, b * rotation.x, b * rotation.y, b * rotation.z};
  const TOGLCameraKey& key = Keys[static_cast<size_t>(i)];
  // Rotation keeps the length, so within a segment the eye stays as far from the centre as in the
  // segment's first key.
  const TVector3d offset = Rotate(q, Minus(key.Eye, key.Center));
  const TVector3d up = Rotate(q, key.Up);
  const TVector3f centre = CenterCurve.Evaluate(t);
  const double zoom = ZoomCurve.Evaluate(t).x;
  const TVector3d centreD{centre.x, centre.y, centre.z};
  const TVector3d eye{centreD.x + offset.x, centreD.y + offset.y, centreD.z + offset.z};
  State->SetZoom(zoom);
  State->SetLookAt(eye, centreD, up);
}
