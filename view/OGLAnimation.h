// Time-based animations of the 3D view: the camera moving from one view to another and the
// transparency of a model fading. The module base keeps them in a list and steps them from idle
// processing; each step maps elapsed wall-clock time to a progress in [0, 1], eases it along a
// B-spline and applies the eased value.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "render/OGLutils.h"
#include "view/BSpline.h"

#include <cstdint>
#include <vector>

class TOGLmodel;
class TOGLstate;

class EOGLAnimation : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// The wall clock of the animations in days. Tests replace it; nullptr restores the real clock.
using TAnimationClock = double (*)();
void SetAnimationClock(TAnimationClock clock);
double AnimationNow();

// Durations are in days, as the clock: 0.7 s is 0.7 / 86400.
inline constexpr double DefaultCameraAnimationDays = 0.7 / 86400.0;

class TOGLAnimation {
public:
  static constexpr uint8_t EasingLinear = 0;
  static constexpr uint8_t EasingSmooth = 1;

  TOGLAnimation();
  virtual ~TOGLAnimation() = default;

  // Rebuilds the easing curve: linear, or smooth (slow start, exact end). Any other mode
  // leaves no points, so preparing the curve raises.
  void SetEasing(uint8_t mode);
  virtual void Apply(double value) = 0;
  virtual bool IsRunning() const { return Running; }
  // Advances by the wall-clock time since the last step.
  virtual void Step();
  virtual void Start();
  // Jumps to the end.
  virtual void Finish();

  double GetProgress() const { return Progress; }
  uint8_t GetEasing() const { return EasingMode; }
  double Duration = DefaultCameraAnimationDays;

protected:
  TBSpline Easing;
  uint8_t EasingMode = EasingSmooth;
  double Progress = 0;
  bool Running = false;
  double LastTime = 0;
};

// Fades a model's alpha; the model is visible exactly while its alpha is above 0.
class TOGLAlphaAnimation : public TOGLAnimation {
public:
  TOGLAlphaAnimation(TOGLmodel* model, double fromAlpha, double toAlpha, double durationDays);
  void Apply(double value) override;
  // A fade from 0 hides the model at once.
  void Start() override;
  double GetAlpha() const { return Alpha; }

private:
  TOGLmodel* Model;
  double FromAlpha;
  double ToAlpha;
  double Alpha;
};

struct TOGLCameraKey {
  TVector3f Eye{0, 0, 0};
  TVector3f Center{0, 0, 0};
  TVector3f Up{0, 0, 0};
  double Zoom = 0;
};

// Moves a render state's camera through two or more keys: the centre and zoom along B-splines,
// the view direction by spherical interpolation of the rotation between consecutive keys.
class TOGLStateAnimation : public TOGLAnimation {
public:
  explicit TOGLStateAnimation(TOGLstate* state);
  void Apply(double value) override;
  void Start() override;

  // The state's current camera as a new key.
  TOGLCameraKey& AddKeyState(const TOGLstate& state);
  // The key that shows the box from a preset orientation (0 keeps the current direction);
  // raises "Unknown orientation" for other codes.
  TOGLCameraKey& AddKeyForOrientation(const TOGLstate& state, uint8_t code,
                                      const TOutboxRecord& box);
  int32_t GetKeyCount() const { return static_cast<int32_t>(Keys.size()); }
  TOGLCameraKey& GetKey(int32_t index) { return Keys.at(static_cast<size_t>(index)); }
  const std::vector<TOGLquaternion>& GetRotations() const { return Rotations; }

private:
  TOGLstate* State;
  TBSpline CenterCurve;
  TBSpline ZoomCurve;
  std::vector<TOGLCameraKey> Keys;
  std::vector<TOGLquaternion> Rotations;
};
