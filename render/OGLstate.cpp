// Render state of a 3D view: camera, projections, drags and the matrices built from them.
#include "render/OGLstate.h"

#include "render/OGLscreen.h"
#include "render/OGLtextureManager.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Keeps the camera, projection, viewport and lights of a view and builds column-major matrices of
// doubles from them. Eye, Center and Up hold the last look-at; pans and rotations leave them alone
// and gather in EyeTransform and CenterTransform, and GetLookAt joins the two. Zoom multiplies the
// visible extent, so a smaller value magnifies. The fitting calls set SceneRadius and the
// orthographic box, and UpdateDepthRange relies on that radius to place the eye after later pans.
// Setters such as SetLookAt and SetViewport note in ChangeFlags which group they altered, and
// Assign uses the same groups to decide what to copy.
constexpr double Epsilon = 0.0001;

TVector3d Add(const TVector3d& a, const TVector3d& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
TVector3d Sub(const TVector3d& a, const TVector3d& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
TVector3d Scale(const TVector3d& a, double f) {
  return {a.x * f, a.y * f, a.z * f};
}
double Dot(const TVector3d& a, const TVector3d& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
TVector3d Cross(const TVector3d& a, const TVector3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const TVector3d& a) {
  return std::sqrt(Dot(a, a));
}
// Short vectors stay as they are.
TVector3d Normalized(const TVector3d& a) {
  double l = Length(a);
  // Dividing by a length near zero would blow up rounding noise into a direction, so such a vector
  // is handed back unscaled, and callers cannot count on unit length for it.
  return l > Epsilon ? Scale(a, 1.0 / l) : a;
}
bool Equal(const TVector3d& a, const TVector3d& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

TVector3d BoxCorner(const TVector4f& v) {
  return {v.x, v.y, v.z};
}

void ReleaseTexture(const std::string& name) {
  if (!name.empty()) TOGLtextureManager::Release(name);
}

}  // namespace

TOGLmatrix OGLIdentityMatrix() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Returns a times b, which applies b first and then a. Element (row, col) sits at index col * 4 +
// row, so the translation is in 12, 13 and 14.
TOGLmatrix OGLMultiplyMatrix(const TOGLmatrix& a, const TOGLmatrix& b) {
  TOGLmatrix c{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
      c[col * 4 + row] = sum;
    }
  return c;
}

TOGLmatrix OGLTranslationMatrix(const TVector3d& v) {
  TOGLmatrix m = OGLIdentityMatrix();
  m[12] = v.x;
  m[13] = v.y;
  m[14] = v.z;
  return m;
}

// Treats p as having a fourth coordinate of 1 and divides by the resulting w, so projections work
// too; w must not be 0. For rotations and translations w is 1 and the division changes nothing.
TVector3d OGLTransformPoint(const TOGLmatrix& m, const TVector3d& p) {
  double x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  double y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  double z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  double w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  return {x / w, y / w, z / w};
}

// Builds the matrix of cofactors, already transposed, and divides it by the determinant. The work
// happens in a local array, so m and inverse may be the same object, and inverse stays untouched
// when the result is false.
bool OGLInvertMatrix(const TOGLmatrix& m, TOGLmatrix& inverse) {
  TOGLmatrix inv;
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands along the first column of m, reusing the cofactors computed above.
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Only an exact zero counts as singular; a nearly singular matrix still passes and gives very
  // large entries.
  if (det == 0) return false;
  for (double& v : inv) v /= det;
  inverse = inv;
  return true;
}

TOGLstate::TOGLstate() : Lights(1) {}

// Goes through Assign, so the copy takes its own reference on the environment texture and the two
// states can be destroyed in either order.
std::unique_ptr<TOGLstate> TOGLstate::CreateCopy(const TOGLstate& other) {
  auto copy = std::make_unique<TOGLstate>();
  copy->Assign(other);
  return copy;
}

TOGLstate::~TOGLstate() {
  try {
    ReleaseTexture(EnvironmentTextureName);
  } catch (...) {
    // A texture manager that fails while a state goes away leaves nothing to repair.
  }
}

// Compares exactly, without a tolerance, and reports groups rather than fields. A different
// viewport also raises the projection flag, because the projections depend on its aspect ratio.
TOGLstateChangeFlags TOGLstate::CompareTo(const TOGLstate& o) const {
  TOGLstateChangeFlags flags = 0;
  if (!(Viewport == o.Viewport)) flags |= OGLStateViewport;
  if (!Equal(Eye, o.Eye) || !Equal(Center, o.Center) || !Equal(Up, o.Up) ||
      EyeTransform != o.EyeTransform || CenterTransform != o.CenterTransform)
    flags |= OGLStateView;
  if (ProjectionMode != o.ProjectionMode || OrthoLeft != o.OrthoLeft ||
      OrthoRight != o.OrthoRight || OrthoBottom != o.OrthoBottom || OrthoTop != o.OrthoTop ||
      OrthoNear != o.OrthoNear || OrthoFar != o.OrthoFar || Fovy != o.Fovy ||
      PerspectiveNear != o.PerspectiveNear || PerspectiveFar != o.PerspectiveFar ||
      Zoom != o.Zoom || !(Viewport == o.Viewport))
    flags |= OGLStateProjection;
  if (Lights != o.Lights) flags |= OGLStateLights;
  return flags;
}

void TOGLstate::Assign(const TOGLstate& o) {
  // The comparison has to come before any copying, or the differences would be gone. Adding to the
  // flags keeps changes that were already pending.
  ChangeFlags |= CompareTo(o);
  if (ChangeFlags & OGLStateViewport) Viewport = o.Viewport;
  if (ChangeFlags & OGLStateView) {
    RollMode = o.RollMode;
    Eye = o.Eye;
    Center = o.Center;
    Up = o.Up;
    EyeTransform = o.EyeTransform;
    CenterTransform = o.CenterTransform;
  }
  if (ChangeFlags & OGLStateProjection) {
    ProjectionMode = o.ProjectionMode;
    OrthoLeft = o.OrthoLeft;
    OrthoRight = o.OrthoRight;
    OrthoBottom = o.OrthoBottom;
    OrthoTop = o.OrthoTop;
    OrthoNear = o.OrthoNear;
    OrthoFar = o.OrthoFar;
    Fovy = o.Fovy;
    PerspectiveNear = o.PerspectiveNear;
    PerspectiveFar = o.PerspectiveFar;
    Zoom = o.Zoom;
  }
  if (ChangeFlags & OGLStateLights) Lights = o.Lights;
  DragMode = o.DragMode;
  DragShiftState = o.DragShiftState;
  LastMouseX = o.LastMouseX;
  LastMouseY = o.LastMouseY;
  // Uses the setter instead of a plain copy, so that the reference counts of the old and new
  // texture stay right.
  SetEnvironmentTextureName(o.EnvironmentTextureName);
  CubeMapTexture = o.CubeMapTexture;
}

// The state holds one reference for its current non-empty name. Returning early for the same name
// matters: releasing first could drop the last reference to a texture that is still wanted.
void TOGLstate::SetEnvironmentTextureName(const std::string& name) {
  if (name == EnvironmentTextureName) return;
  ReleaseTexture(EnvironmentTextureName);
  EnvironmentTextureName = name;
  if (!name.empty()) TOGLtextureManager::AddRef(name);
}

void TOGLstate::SetSceneRadius(double r) {
  // A negative radius is ignored and the old one stays.
  if (r >= 0) SceneRadius = r;
}

void TOGLstate::SetZoom(double z) {
  if (z > 0) Zoom = z;
}

void TOGLstate::SetLightCount(int n) {
  if (n >= 0 && n != GetLightCount()) Lights.resize(static_cast<size_t>(n));
}

TOGLlight TOGLstate::GetLight(int i) const {
  // An index out of range throws std::out_of_range; a negative one becomes a huge size_t and is
  // caught the same way.
  return Lights.at(static_cast<size_t>(i));
}

// Sets the flag only on a real change, so repeated calls with equal values cause no new
// projection. SetPerspective uses it too, for its angle and depth limits.
void TOGLstate::SetOrthoBound(double& bound, double value) {
  if (bound == value) return;
  bound = value;
  ChangeFlags |= OGLStateProjection;
}

void TOGLstate::SetOrthoLeft(double value) {
  SetOrthoBound(OrthoLeft, value);
}
void TOGLstate::SetOrthoRight(double value) {
  SetOrthoBound(OrthoRight, value);
}
void TOGLstate::SetOrthoBottom(double value) {
  SetOrthoBound(OrthoBottom, value);
}
void TOGLstate::SetOrthoTop(double value) {
  SetOrthoBound(OrthoTop, value);
}
void TOGLstate::SetOrthoNear(double value) {
  SetOrthoBound(OrthoNear, value);
}
void TOGLstate::SetOrthoFar(double value) {
  SetOrthoBound(OrthoFar, value);
}

void TOGLstate::SetProjectionMode(uint8_t mode) {
  if (mode == ProjectionMode) return;
  ProjectionMode = mode;
  ChangeFlags |= OGLStateProjection;
}

void TOGLstate::SetPerspective(double fovy, double perspectiveNear, double perspectiveFar) {
  SetOrthoBound(Fovy, fovy);
  SetOrthoBound(PerspectiveNear, perspectiveNear);
  SetOrthoBound(PerspectiveFar, perspectiveFar);
}

void TOGLstate::SetLookAt(const TVector3d& eye, const TVector3d& center, const TVector3d& up) {
  Eye = eye;
  Center = center;
  Up = up;
  // A new look-at starts from clean transforms; without this the earlier drags would be applied on
  // top of the new position.
  EyeTransform = OGLIdentityMatrix();
  CenterTransform = OGLIdentityMatrix();
  ChangeFlags |= OGLStateView;
}

void TOGLstate::GetLookAt(TVector3d& eye, TVector3d& center, TVector3d& up) const {
  eye = OGLTransformPoint(EyeTransform, Eye);
  // Up is a direction, so it is found as the difference of two transformed points. The translation
  // part cancels out and only the rotation remains.
  up = Sub(OGLTransformPoint(EyeTransform, Add(Eye, Up)), eye);
  center = OGLTransformPoint(CenterTransform, Center);
}

void TOGLstate::SetViewport(int32_t left, int32_t top, uint32_t width, uint32_t height) {
  TOGLviewport v{left, top, width, height};
  if (v == Viewport) return;
  Viewport = v;
  // The aspect ratio enters the projection, so a resize marks both groups.
  ChangeFlags |= OGLStateViewport | OGLStateProjection;
}

void TOGLstate::SetViewportFromScreen(const TOGLscreen& screen) {
  TOGLscreenRect r = screen.GetRect();
  SetViewport(r.Left, r.Top, static_cast<uint32_t>(r.Width), static_cast<uint32_t>(r.Height));
}

void TOGLstate::ApplyEyeTransform(const TOGLmatrix& m) {
  // The new matrix goes on the left and so acts after the earlier ones. That lets it be expressed
  // in world space, as the pan and rotation matrices are.
  EyeTransform = OGLMultiplyMatrix(m, EyeTransform);
  ChangeFlags |= OGLStateView;
}

void TOGLstate::ApplyCenterTransform(const TOGLmatrix& m) {
  CenterTransform = OGLMultiplyMatrix(m, CenterTransform);
  ChangeFlags |= OGLStateView;
}

void TOGLstate::ScaleZoom(double f) {
  if (f <= 0) return;
  // The limits keep repeated scaling from reaching 0 or infinity, either of which would break the
  // divisions by Zoom.
  Zoom = std::clamp(Zoom * f, 1e-9, 1e11);
  ChangeFlags |= OGLStateProjection;
}

// Makes the camera axes the rows of a rotation: s to the right, u upwards and -f, since the view
// looks down negative z. With the eye at (0, 0, 5), the center at the origin and up along y, the
// rotation is the identity and m[14] is -5, so the center lands at z = -5. Up must not be parallel
// to the viewing direction, or the cross product gives no right axis.
TOGLmatrix TOGLstate::MakeLookAtMatrix(const TVector3d& eye, const TVector3d& center,
                                       const TVector3d& up) {
  TVector3d f = Normalized(Sub(center, eye));
  TVector3d s = Normalized(Cross(f, up));
  TVector3d u = Cross(s, f);
  TOGLmatrix m = OGLIdentityMatrix();
  const double rows[3][3] = {{s.x, s.y, s.z}, {u.x, u.y, u.z}, {-f.x, -f.y, -f.z}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[c * 4 + r] = rows[r][c];
    // Moves the eye to the origin: each entry is minus the eye's coordinate along that camera
    // axis.
    m[12 + r] = -(rows[r][0] * eye.x + rows[r][1] * eye.y + rows[r][2] * eye.z);
  }
  return m;
}

TOGLmatrix TOGLstate::GetModelViewMatrix() const {
  TVector3d eye, center, up;
  GetLookAt(eye, center, up);
  return MakeLookAtMatrix(eye, center, up);
}

// Maps the box to -1..1 on each axis. With left -2 and right 2, m[0] is 0.5, so x = 2 goes to 1;
// with depth 0 to 10, m[10] is -0.2 and m[14] is -1, so z = 0 goes to -1 and z = -10 to 1.
TOGLmatrix TOGLstate::MakeOrthoMatrix(double left, double right, double bottom, double top,
                                      double zNear, double zFar) {
  if (right == left || top == bottom || zFar == zNear)
    throw EOGLstate("Erroneous arguments for orthogonal projection.");
  TOGLmatrix m = OGLIdentityMatrix();
  m[0] = 2 / (right - left);
  m[5] = 2 / (top - bottom);
  m[10] = -2 / (zFar - zNear);
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  m[14] = -(zFar + zNear) / (zFar - zNear);
  return m;
}

TOGLmatrix TOGLstate::MakeOrtho2DMatrix(double left, double right, double bottom, double top) {
  return MakeOrthoMatrix(left, right, bottom, top, -1, 1);
}

TOGLmatrix TOGLstate::ComputeOrthoProjection() const {
  if (Viewport.Width == 0 || Viewport.Height == 0)
    throw EOGLstate("Erroneous viewport for orthogonal projection.");
  if (OrthoRight == OrthoLeft || OrthoTop == OrthoBottom)
    throw EOGLstate("Erroneous arguments for orthogonal projection.");
  double left = OrthoLeft, right = OrthoRight, bottom = OrthoBottom, top = OrthoTop;
  // e is the viewport's aspect ratio over that of the box. The box is widened on one axis only, so
  // all of it stays visible without distortion. Bounds of ±1 in an 800 by 400 viewport give e = 2
  // and a width of -2..2; at 400 by 800, e is 0.5 and the height becomes -2..2.
  double e = (static_cast<double>(Viewport.Width) / Viewport.Height) * (top - bottom) /
             (right - left);
  if (e >= 1) {
    left *= e;
    right *= e;
  } else {
    bottom /= e;
    top /= e;
  }
  return MakeOrthoMatrix(left, right, bottom, top, OrthoNear, OrthoFar);
}

TOGLmatrix TOGLstate::ComputeZoomedOrthoProjection() const {
  TOGLmatrix m = ComputeOrthoProjection();
  // Only the x and y scales change, so zooming leaves the depth range alone. Zoom = 2 halves both,
  // which shows twice the extent.
  m[0] *= 1 / Zoom;
  m[5] *= 1 / Zoom;
  return m;
}

TOGLmatrix TOGLstate::MakePerspectiveMatrix(double fovy, double aspect, double zNear,
                                            double zFar) {
  // The angle is in radians. The tests are written as negated conditions so that NaN, which fails
  // every comparison, is rejected as well.
  if (!(std::fabs(fovy) > 0 && std::fabs(fovy) < std::numbers::pi) ||
      !(std::fabs(aspect) >= Epsilon) || !(std::fabs(zNear - zFar) >= Epsilon))
    throw EOGLstate("Erroneous arguments for perspective projection.");
  // This is the cotangent of half the angle. For a right angle f is 1; with near 1 and far 3,
  // m[10] is -2 and m[14] is -3, so after division by w = -z the depths z = -1 and z = -3 become
  // -1 and 1.
  double f = 1 / std::tan(fovy * 0.5);
  TOGLmatrix m{};
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (zNear + zFar) / (zNear - zFar);
  m[11] = -1;
  m[14] = 2 * zNear * zFar / (zNear - zFar);
  return m;
}

TOGLmatrix TOGLstate::ComputePerspectiveProjection() const {
  if (Viewport.Width == 0 || Viewport.Height == 0)
    throw EOGLstate("Erroneous viewport for perspective projection.");
  return MakePerspectiveMatrix(Fovy, static_cast<double>(Viewport.Width) / Viewport.Height,
                               PerspectiveNear, PerspectiveFar);
}

TOGLmatrix TOGLstate::MakeAxisRotationMatrix(const TVector3d& point, const TVector3d& axis,
                                             double angle) {
  double l = Length(axis);
  if (l < Epsilon) return OGLIdentityMatrix();
  // Half the angle, because x, y, z and w form a unit quaternion; dividing by l here normalises
  // the axis in the same step.
  double s = std::sin(angle / 2) / l;
  double x = axis.x * s, y = axis.y * s, z = axis.z * s, w = std::cos(angle / 2);
  TOGLmatrix m = OGLIdentityMatrix();
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y + z * w);
  m[2] = 2 * (x * z - y * w);
  m[4] = 2 * (x * y - z * w);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z + x * w);
  m[8] = 2 * (x * z + y * w);
  m[9] = 2 * (y * z - x * w);
  m[10] = 1 - 2 * (x * x + y * y);
  // So far m rotates about the origin. Adding what the point moved by puts it back, which makes it
  // the fixed point. A quarter turn about z takes (1, 0, 0) to (0, 1, 0), so the translation is
  // (1, -1, 0).
  TVector3d rp = OGLTransformPoint(m, point);
  m[12] = point.x - rp.x;
  m[13] = point.y - rp.y;
  m[14] = point.z - rp.z;
  return m;
}

// Converts pixels into a world translation in the view plane, with dx along the camera's right
// axis and dy along its up axis. The callers have already turned screen y, which grows downwards,
// into that direction.
TOGLmatrix TOGLstate::ComputePanMatrix(int32_t dx, int32_t dy) const {
  if (dx == 0 && dy == 0) return OGLIdentityMatrix();
  if (Viewport.Width == 0 || Viewport.Height == 0) throw EOGLstate("Illegal viewport.");
  float w = static_cast<float>((OrthoRight - OrthoLeft) * Zoom);
  float h = static_cast<float>((OrthoTop - OrthoBottom) * Zoom);
  if (!(w > 0 && h > 0)) throw EOGLstate("Illegal projection parameters.");
  TVector3d eye, center, up;
  GetLookAt(eye, center, up);
  TVector3d f = Normalized(Sub(center, eye));
  TVector3d s = Normalized(Cross(f, up));
  TVector3d u = Normalized(Cross(s, f));
  double width = Viewport.Width, height = Viewport.Height;
  // Widens the extent the same way as ComputeOrthoProjection, so that a pan matches what is on
  // screen. A box 2 by 2 at Zoom 1 in an 800 by 400 viewport gives a = 2 and w = 4, so 200 pixels
  // across are 1 world unit.
  float a = static_cast<float>(h * (width / height) / w);
  if (a < 1) h = h / a;
  if (a > 1) w = w * a;
  TVector3d t = Add(Scale(s, dx / width * w), Scale(u, dy / height * h));
  return OGLTranslationMatrix(t);
}

TOGLmatrix TOGLstate::ComputeRotationMatrix(int32_t x, int32_t y, double factor) const {
  TVector3d eye, center, up;
  GetLookAt(eye, center, up);
  TVector3d f = Normalized(Sub(center, eye));
  TVector3d s = Normalized(Cross(f, up));
  TVector3d u = Normalized(Cross(s, f));
  if (x == LastMouseX && y == LastMouseY) return OGLIdentityMatrix();
  constexpr double TwoPi = 2 * std::numbers::pi;
  if (!RollMode) {
    bool hasX = x != LastMouseX, hasY = y != LastMouseY;
    TOGLmatrix r1 = OGLIdentityMatrix(), r2 = OGLIdentityMatrix();
    if (hasX)
      r1 = MakeAxisRotationMatrix(
          center, u, static_cast<double>(x - LastMouseX) / Viewport.Width * -TwoPi * factor);
    if (hasY)
      r2 = MakeAxisRotationMatrix(
          center, s, static_cast<double>(y - LastMouseY) / Viewport.Height * -TwoPi * factor);
    // The tilt about the right axis acts first, then the turn about the up axis.
    if (hasX && hasY) return OGLMultiplyMatrix(r1, r2);
    return hasX ? r1 : r2;
  }
  double cx = (Viewport.Left + static_cast<double>(Viewport.Width)) / 2;
  double cy = (Viewport.Top + static_cast<double>(Viewport.Height)) / 2;
  double ax = LastMouseX - cx, ay = LastMouseY - cy;
  double bx = x - cx, by = y - cy;
  double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  if (la <= Epsilon || lb <= Epsilon) return OGLIdentityMatrix();
  double k = (ax * bx + ay * by) / (la * lb);
  // Rounding can push the cosine just past ±1, where acos would return NaN.
  if (k < -1 || k > 1) return OGLIdentityMatrix();
  double angle = std::acos(k);
  // acos loses the direction, and the cross product of the two mouse vectors restores it. From
  // (100, 0) to (0, 100), clockwise on a screen with y downwards, the angle becomes minus a
  // quarter turn.
  if (ax * by > ay * bx) angle = -angle;
  if (std::fabs(angle) <= Epsilon) return OGLIdentityMatrix();
  return MakeAxisRotationMatrix(center, f, angle);
}

void TOGLstate::FitOutbox(const TVector3d& eye, const TVector3d& up, double margin,
                          const TVector3d& boxMin, const TVector3d& boxMax) {
  TVector3d center = Scale(Add(boxMin, boxMax), 0.5);
  SetLookAt(eye, center, up);
  // Half the box diagonal, enlarged by the margin, so the sphere encloses the box from any viewing
  // direction. A box of 2 by 4 by 4 has diagonal 6; a margin of 0.1 gives 3.3.
  double radius = Length(Sub(boxMax, boxMin)) * (std::fabs(margin) + 1) * 0.5;
  SceneRadius = radius;
  OrthoLeft = -radius;
  OrthoRight = radius;
  OrthoBottom = -radius;
  OrthoTop = radius;
  OrthoNear = 0;
  OrthoFar = 2 * radius;
  // Needs the look-at and SceneRadius set above. With fresh transforms it moves the eye along its
  // line of sight to a distance of one radius from the center.
  UpdateDepthRange();
  ChangeFlags |= OGLStateProjection;
}

void TOGLstate::ZoomToOutbox(const TOutboxRecord& box, double margin) {
  // Passes the stored Eye and Up, not the dragged ones, so the fit returns to the direction of the
  // last look-at.
  FitOutbox(Eye, Up, margin, BoxCorner(box.Minimum), BoxCorner(box.Maximum));
}

void TOGLstate::SetViewToOutbox(const TVector3d& direction, const TVector3d& up, double margin,
                                const TOutboxRecord& box) {
  TVector3d boxMin = BoxCorner(box.Minimum), boxMax = BoxCorner(box.Maximum);
  SceneRadius = Length(Sub(boxMax, boxMin)) * (std::fabs(margin) + 1) * 0.5;
  TVector3d center = Scale(Add(boxMin, boxMax), 0.5);
  double l = Length(direction);
  TVector3d d = l > Epsilon ? Scale(direction, 1 / l) : TVector3d{0, 0, 0};
  if (ProjectionMode == 0) {
    SetLookAt(Add(center, Scale(d, SceneRadius)), center, up);
    OrthoLeft = -SceneRadius;
    OrthoRight = SceneRadius;
    OrthoBottom = -SceneRadius;
    OrthoTop = SceneRadius;
    OrthoNear = 0;
    OrthoFar = 2 * SceneRadius;
  } else {
    if (!(Fovy > 0 && Fovy < std::numbers::pi))
      throw EOGLstate("Erroneous fovy for perspective projection.");
    // The sphere has to touch the edges of the viewing cone, which puts the sine, not the tangent,
    // in the formula. Radius 1 and an angle of 60 degrees give distance 2, near 1 and far 3.
    double distance = SceneRadius / std::sin(Fovy * 0.5);
    PerspectiveNear = distance - SceneRadius;
    PerspectiveFar = distance + SceneRadius;
    SetLookAt(Add(center, Scale(d, distance)), center, up);
  }
  ChangeFlags |= OGLStateProjection;
}

void TOGLstate::UpdateDepthRange() {
  if (ProjectionMode != 0) throw EOGLstate("Not implemented.");
  TVector3d eye, center, up;
  GetLookAt(eye, center, up);
  // Center is the point last looked at and center is where pans have carried it. Adding the
  // distance between them to the radius makes a range that still covers the whole scene sphere:
  // radius 5 after a pan of 3 gives n = 8.
  double n = Length(Sub(Center, center)) + SceneRadius;
  TVector3d v = Sub(eye, center);
  double l = Length(v);
  if (l > Epsilon) v = Scale(v, 1 / l);
  if (std::fabs(n - l) <= Epsilon) return;
  // Slides the eye along its line to the center until it is n away. In an orthographic view this
  // alters only the depth, and 0 to 2n then reaches n to either side of the center.
  ApplyEyeTransform(OGLTranslationMatrix(Scale(v, n - l)));
  SetOrthoNear(0);
  SetOrthoFar(2 * n);
}

void TOGLstate::ZoomToScreenRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Viewport.Width == 0 || Viewport.Height == 0) throw EOGLstate("Illegal viewport.");
  int64_t width = Viewport.Width, height = Viewport.Height;
  int64_t xmin = std::clamp<int64_t>(std::min(x1, x2), 0, width);
  int64_t xmax = std::clamp<int64_t>(std::max(x1, x2), 0, width);
  int64_t ymin = std::clamp<int64_t>(std::min(y1, y2), 0, height);
  int64_t ymax = std::clamp<int64_t>(std::max(y1, y2), 0, height);
  // A rectangle under 6 pixels on either side counts as no selection, which also keeps the
  // division below from meeting zero.
  if (xmax - xmin < 6 || ymax - ymin < 6) return;
  // The offset from the middle of the viewport to the middle of the rectangle, with y flipped. In
  // 800 by 400, a rectangle from (200, 100) to (400, 200) gives dx = -100 and dy = 50.
  auto dx = static_cast<int32_t>((xmin + xmax - width) / 2);
  auto dy = static_cast<int32_t>((height - ymin - ymax) / 2);
  // The pan must be computed before Zoom changes, because it converts the pixels at the current
  // scale.
  TOGLmatrix m = ComputePanMatrix(dx, dy);
  ApplyEyeTransform(m);
  ApplyCenterTransform(m);
  // Compares the shape of the rectangle with that of the viewport, and the side that fills more of
  // it sets the zoom, so the whole rectangle stays visible. In the example above r is 1 and Zoom
  // drops to a quarter.
  float r = static_cast<float>(static_cast<double>(ymax - ymin) / (xmax - xmin) * width / height);
  if (r >= 1)
    Zoom = (ymax - ymin) * Zoom / height;
  else
    Zoom = (xmax - xmin) * Zoom / width;
  UpdateDepthRange();
  ChangeFlags |= OGLStateProjection;
}

bool TOGLstate::MouseDrag(int32_t x, int32_t y) {
  if (x == LastMouseX && y == LastMouseY) return false;
  // Opposite to the mouse in x and, since screen y grows downwards, in y as well: the camera moves
  // against the drag and the scene follows the pointer.
  int32_t dx = LastMouseX - x, dy = y - LastMouseY;
  bool changed = false;
  auto pan = [&] {
    TOGLmatrix m = ComputePanMatrix(dx, dy);
    // Eye and center get the same translation, so the viewing direction is kept.
    ApplyEyeTransform(m);
    ApplyCenterTransform(m);
    UpdateDepthRange();
  };
  if (DragMode == 2) {
    pan();
    changed = true;
  } else if (DragMode == 3) {
    if (DragShiftState & OGLShiftCtrl) {
      if (y < LastMouseY) Zoom *= 0.975;
      if (y > LastMouseY) Zoom *= 1.025;
      ChangeFlags |= OGLStateProjection;
    } else if (DragShiftState & OGLShiftShift) {
      pan();
    } else {
      // Only the eye is turned. The rotation axes pass through the center, so it would not move
      // anyway.
      ApplyEyeTransform(ComputeRotationMatrix(x, y, 1.0));
    }
    changed = true;
  }
  // Recorded last, because ComputeRotationMatrix reads the previous position. It is also recorded
  // in modes that change nothing, so a later drag starts without a jump.
  LastMouseX = x;
  LastMouseY = y;
  return changed;
}

double TOGLstate::GetPixelSize() const {
  if (Viewport.Width == 0 || Viewport.Height == 0) return 0;
  if (ProjectionMode != 0) throw EOGLstate("Illegal projection mode.");
  double w = OrthoRight - OrthoLeft, h = OrthoTop - OrthoBottom;
  double r = (static_cast<double>(Viewport.Width) / Viewport.Height) * h / w;
  // Uses the side that ComputeOrthoProjection leaves unwidened. Bounds of ±1 in an 800 by 400
  // viewport give r = 2 and 2 / 400 = 0.005 world units per pixel, before Zoom is applied.
  double size = r >= 1 ? h / Viewport.Height : w / Viewport.Width;
  return size * Zoom;
}
