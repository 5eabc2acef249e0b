// The camera, projection, viewport, light and mouse-drag state of one 3D view, and the matrices
// the render engines load from it. Matrices are 4 x 4 doubles in column order (element of row r
// and column c at index 4c + r) acting on column vectors, as OpenGL takes them.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "foundation/VectorTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOGLscreen;

class EOGLstate : public EKorvane {
public:
  using EKorvane::EKorvane;
};

using TOGLmatrix = std::array<double, 16>;

TOGLmatrix OGLIdentityMatrix();
// a × b: b acts first.
TOGLmatrix OGLMultiplyMatrix(const TOGLmatrix& a, const TOGLmatrix& b);
TOGLmatrix OGLTranslationMatrix(const TVector3d& v);
// The point (x, y, z, 1) carried through the matrix, divided by the resulting w.
TVector3d OGLTransformPoint(const TOGLmatrix& m, const TVector3d& p);
// The inverse by cofactors; false (and the output untouched) for a determinant of exactly 0.
bool OGLInvertMatrix(const TOGLmatrix& m, TOGLmatrix& inverse);

// Change flags: which groups of a state differ from the copy an engine holds.
using TOGLstateChangeFlags = uint32_t;
inline constexpr TOGLstateChangeFlags OGLStateViewport = 1;
inline constexpr TOGLstateChangeFlags OGLStateView = 2;
inline constexpr TOGLstateChangeFlags OGLStateProjection = 4;
inline constexpr TOGLstateChangeFlags OGLStateLights = 8;

struct TOGLlight {
  std::array<double, 4> Position{-1.75, 1.0, 1.5, 0.0};  // w = 0: directional
  TOGLmatrix Matrix = OGLIdentityMatrix();               // used by the shader engines
  std::array<float, 3> Ambient{0.5f, 0.5f, 0.5f};
  std::array<float, 3> Diffuse{0.6f, 0.6f, 0.6f};
  std::array<float, 3> Specular{0.5f, 0.5f, 0.5f};

  bool operator==(const TOGLlight&) const = default;
};

struct TOGLviewport {
  int32_t Left = 0;
  int32_t Top = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;

  bool operator==(const TOGLviewport&) const = default;
};

// Drag shift state bits.
inline constexpr uint32_t OGLShiftShift = 1;
inline constexpr uint32_t OGLShiftCtrl = 4;

class TOGLstate {
public:
  TOGLstate();
  // A new state that takes every group of the other.
  static std::unique_ptr<TOGLstate> CreateCopy(const TOGLstate& other);
  ~TOGLstate();
  TOGLstate(const TOGLstate&) = delete;
  TOGLstate& operator=(const TOGLstate&) = delete;

  // ORs in the groups that differ, copies those groups and always the drag fields, the
  // environment texture name (moving its texture reference) and the cube map.
  void Assign(const TOGLstate& other);
  TOGLstateChangeFlags CompareTo(const TOGLstate& other) const;
  void ClearChangeFlags() { ChangeFlags = 0; }

  void SetSceneRadius(double r);
  void SetZoom(double z);
  void SetLightCount(int n);
  int GetLightCount() const { return static_cast<int>(Lights.size()); }
  TOGLlight GetLight(int i) const;
  void SetOrthoLeft(double value);
  void SetOrthoRight(double value);
  void SetOrthoBottom(double value);
  void SetOrthoTop(double value);
  void SetOrthoNear(double value);
  void SetOrthoFar(double value);
  // Perspective mode and its parameters; flag 4 when any differs.
  void SetProjectionMode(uint8_t mode);
  void SetPerspective(double fovy, double perspectiveNear, double perspectiveFar);
  void SetEnvironmentTextureName(const std::string& name);
  void SetLookAt(const TVector3d& eye, const TVector3d& center, const TVector3d& up);
  // The transformed eye, center and up.
  void GetLookAt(TVector3d& eye, TVector3d& center, TVector3d& up) const;
  TOGLviewport GetViewport() const { return Viewport; }
  void SetViewport(int32_t left, int32_t top, uint32_t width, uint32_t height);
  void SetViewportFromScreen(const TOGLscreen& screen);
  void ApplyEyeTransform(const TOGLmatrix& m);
  void ApplyCenterTransform(const TOGLmatrix& m);
  void ScaleZoom(double f);

  static TOGLmatrix MakeLookAtMatrix(const TVector3d& eye, const TVector3d& center,
                                     const TVector3d& up);
  TOGLmatrix GetModelViewMatrix() const;
  static TOGLmatrix MakeOrthoMatrix(double left, double right, double bottom, double top,
                                    double zNear, double zFar);
  static TOGLmatrix MakeOrtho2DMatrix(double left, double right, double bottom, double top);
  TOGLmatrix ComputeOrthoProjection() const;
  TOGLmatrix ComputeZoomedOrthoProjection() const;
  static TOGLmatrix MakePerspectiveMatrix(double fovy, double aspect, double zNear, double zFar);
  TOGLmatrix ComputePerspectiveProjection() const;
  static TOGLmatrix MakeAxisRotationMatrix(const TVector3d& point, const TVector3d& axis,
                                           double angle);
  TOGLmatrix ComputePanMatrix(int32_t dx, int32_t dy) const;
  TOGLmatrix ComputeRotationMatrix(int32_t x, int32_t y, double factor) const;

  void ZoomToOutbox(const TOutboxRecord& box, double margin);
  void SetViewToOutbox(const TVector3d& direction, const TVector3d& up, double margin,
                       const TOutboxRecord& box);
  void UpdateDepthRange();
  void ZoomToScreenRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // True when the view changed.
  bool MouseDrag(int32_t x, int32_t y);

  // The length of one pixel in scene units for the orthographic view at the current zoom;
  // raises "Illegal projection mode." in perspective mode with a non-empty viewport.
  double GetPixelSize() const;

  TVector3d Eye{0, 0, 0};
  TVector3d Center{0, 0, 0};
  TVector3d Up{0, 0, 0};
  TOGLmatrix EyeTransform = OGLIdentityMatrix();
  TOGLmatrix CenterTransform = OGLIdentityMatrix();
  bool RollMode = false;
  double SceneRadius = 0;
  std::vector<TOGLlight> Lights;
  std::string EnvironmentTextureName;
  uint32_t CubeMapTexture = 0;
  uint8_t ProjectionMode = 0;  // 0 orthographic, 1 perspective
  double OrthoLeft = 0;
  double OrthoRight = 0;
  double OrthoBottom = 0;
  double OrthoTop = 0;
  double OrthoNear = 0;
  double OrthoFar = 0;
  double Fovy = 0;  // radians
  double PerspectiveNear = 0;
  double PerspectiveFar = 0;
  double Zoom = 1.0;
  TOGLviewport Viewport;
  uint8_t DragMode = 0;  // 0 none, 1 left button, 2 pan, 3 rotate
  uint32_t DragShiftState = 0;
  int32_t LastMouseX = 0;
  int32_t LastMouseY = 0;
  TOGLstateChangeFlags ChangeFlags = 0;

private:
  void FitOutbox(const TVector3d& eye, const TVector3d& up, double margin,
                 const TVector3d& boxMin, const TVector3d& boxMax);
  void SetOrthoBound(double& bound, double value);
};
