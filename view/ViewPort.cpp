// The simple camera of a module.
#include "view/ViewPort.h"

#include "render/OpenGL.h"
#include "view/ViewState.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace ogl;

namespace {

using TMatrix16 = TViewPort::TMatrix16;

// Keeps an orthographic camera in two column-order matrices and converts between pixels and world
// points with them. Turns and pans are multiplied in front of the model-view matrix and so act
// along the screen axes; moves of the centre are multiplied behind it and act in world axes. Size
// and zoom changes merely mark the projection dirty, and UpdateProjection rebuilds it when a
// mapping or GL next needs it. A drag runs from MouseDown, which sets the mode and start pixel,
// through MouseMove to MouseUp. View changes raise a flag that FetchChanged hands out once.
constexpr TMatrix16 Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a x b, both in column order.
TMatrix16 Product(const TMatrix16& a, const TMatrix16& b) {
  TMatrix16 result{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      // Element (row r, column k) sits at 4 * k + r. The product applies b to a point first and a
      // second, which is what makes the order of arguments matter in PreMultiply and PostMultiply.
      for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
      result[4 * c + r] = sum;
    }
  return result;
}

TMatrix16 Translation(float x, float y, float z) {
  TMatrix16 m = Identity;
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// Rotation by degrees about an axis, counter-clockwise when the axis points at the viewer, as
// the GL matrix stack turns.
TMatrix16 Rotation(float degrees, float x, float y, float z) {
  const float length = std::sqrt(x * x + y * y + z * z);
  // A zero axis is left as it is instead of being divided by its length of 0.
  if (length > 0.0f) {
    x /= length;
    y /= length;
    z /= length;
  }
  const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const float t = 1.0f - c;
  TMatrix16 m = Identity;
  m[0] = t * x * x + c;
  m[1] = t * x * y + s * z;
  m[2] = t * x * z - s * y;
  m[4] = t * x * y - s * z;
  m[5] = t * y * y + c;
  m[6] = t * y * z + s * x;
  m[8] = t * x * z + s * y;
  m[9] = t * y * z - s * x;
  m[10] = t * z * z + c;
  return m;
}

// (x, y, z, w) through a column-order matrix.
std::array<float, 4> Transform(const TMatrix16& m, const std::array<float, 4>& v) {
  std::array<float, 4> result{};
  for (int r = 0; r < 4; ++r)
    result[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
  return result;
}

}  // namespace

TViewPort::TViewPort(int32_t left, int32_t top, int32_t width, int32_t height)
    : Left(left), Top(top), Width(width), Height(height), ModelView(Identity),
      Projection(Identity) {}

bool TViewPort::FetchChanged() {
  const bool result = Changed;
  Changed = false;
  return result;
}

void TViewPort::ResetModelView() { ModelView = Identity; }

void TViewPort::SetSize(int32_t width, int32_t height) {
  Width = width;
  Height = height;
  ProjectionDirty = true;
}

void TViewPort::SetPosition(int32_t left, int32_t top) {
  Left = left;
  Top = top;
}

void TViewPort::SetZoomClamped(float zoom) {
  // The zoom is part of the projection matrix, so every change through here must mark it dirty.
  // The lower bound above zero also keeps 2 / Zoom finite.
  Zoom = std::clamp(zoom, MinZoom, MaxZoom);
  ProjectionDirty = true;
}

void TViewPort::MouseWheel(int32_t delta) {
  // A delta above 1000 makes the factor negative; the clamp then turns the result into MinZoom,
  // for example 1500 at zoom 200 gives -100 and so 0.5.
  SetZoomClamped((1.0f - static_cast<float>(delta) / 1000.0f) * Zoom);
  Changed = true;
}

void TViewPort::ScaleZoom(float factor) {
  SetZoomClamped(Zoom * factor);
  Changed = true;
}

void TViewPort::SetModelView(const TMatrix16& matrix) {
  ModelView = matrix;
  Changed = true;
}

// Applies the matrix after the present view, that is in eye space. The changed flag is left to the
// callers, as it is in PostMultiply.
void TViewPort::PreMultiply(const TMatrix16& matrix) { ModelView = Product(matrix, ModelView); }

void TViewPort::PostMultiply(const TMatrix16& matrix) { ModelView = Product(ModelView, matrix); }

TMMatrix TViewPort::InverseModelView() const {
  return TMMatrix::CreateFromArray(ModelView).Inverted();
}

void TViewPort::UpdateProjection() {
  // A depth range inside the one last built for keeps the old matrix: after a build for -1000 to
  // 1000, a range of -500 to 500 changes nothing, while a far value of 2000 rebuilds.
  if (!ProjectionDirty && CachedNear <= Near && CachedFar >= Far) return;
  float farValue = Far;
  // Equal near and far values would divide by zero in both depth entries below.
  if (farValue == Near) farValue = Near - 1.0f;
  Projection = Identity;
  Projection[0] = 2.0f / Zoom;
  // The visible height follows from the visible width and the pixel ratio, so that units stay
  // square: 800 x 600 at zoom 200 shows 150 units, giving 2 / 150. An empty viewport uses the
  // horizontal scale and avoids a division by zero.
  Projection[5] = Width > 0 && Height > 0
                      ? 2.0f / (static_cast<float>(Height) * Zoom / static_cast<float>(Width))
                      : 2.0f / Zoom;
  Projection[10] = -2.0f / (farValue - Near);
  Projection[14] = (Near + farValue) / (Near - farValue);
  ProjectionDirty = false;
  CachedNear = Near;
  CachedFar = Far;
}

void TViewPort::ApplyProjection() {
  UpdateProjection();
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(Projection.data());
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Loads into whichever GL matrix is current, so ApplyProjection, which ends in model-view mode,
// has to come first.
void TViewPort::ApplyModelView() const { glLoadMatrixf(ModelView.data()); }

void TViewPort::Setup2DProjection() const {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, Width, 0, Height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL applies the later call first: y becomes y - Height, then Height - y. Overlay y = 0
  // therefore lands on the top edge.
  glScalef(1, -1, 1);
  glTranslatef(0, static_cast<float>(-Height), 0);
}

void TViewPort::EyeToScreen(const TVector3f& eye, int32_t& x, int32_t& y) {
  UpdateProjection();
  const auto clip = Transform(Projection, {eye.x, eye.y, eye.z, 1.0f});
  // Clip -1 to 1 is spread over the width, so clip x = 0 gives pixel 400 of 800; y is flipped
  // because pixels count downwards. The result counts from the viewport's own corner, without Left
  // and Top.
  x = static_cast<int32_t>(std::trunc((clip[0] / clip[3] + 1.0f) * 0.5f * Width));
  y = static_cast<int32_t>(std::trunc((1.0f - clip[1] / clip[3]) * 0.5f * Height));
}

void TViewPort::WorldToScreen(const TVector3f& world, int32_t& x, int32_t& y) {
  UpdateProjection();
  const auto eye = Transform(ModelView, {world.x, world.y, world.z, 1.0f});
  EyeToScreen({eye[0], eye[1], eye[2]}, x, y);
}

float TViewPort::GetScaledHeight() const {
  // Width must not be 0. ScreenOffsetToWorld, MouseMove and Pan test for that before they come
  // here.
  return static_cast<float>(Height) * Zoom / static_cast<float>(Width);
}

TVector3f TViewPort::ScreenToViewPlane(int32_t x, int32_t y) const {
  // At 800 x 600 and zoom 200, the pixel 600 right of and 150 below the corner gives x = (0.75 -
  // 0.5) * 200 = 50 and y = 150 * (0.5 - 0.25) = 37.5.
  return {(static_cast<float>(x - Left) / Width - 0.5f) * Zoom,
          GetScaledHeight() * (0.5f - static_cast<float>(y - Top) / Height), 0.0f};
}

TMRay TViewPort::GetPickRay(int32_t x, int32_t y) const {
  const TMMatrix inverse = InverseModelView();
  const TVector3f p = ScreenToViewPlane(x, y);
  const TMVector origin = inverse.TransformPoint(TMVector(p));
  // A second point one unit further along the eye's -z is transformed as well; the difference of
  // the two is the direction in world space. The ray starts on the plane z = 0 of the eye, not at
  // the near plane.
  TMVector direction = inverse.TransformPoint(TMVector(p.x, p.y, p.z - 1.0f));
  direction.Subtract(origin);
  direction.Normalize();
  return TMRay(origin, direction);
}

TMRay TViewPort::GetViewRay() const {
  const TMMatrix inverse = InverseModelView();
  const TMVector origin = inverse.TransformPoint(TMVector(0, 0, 0));
  TMVector direction = inverse.TransformPoint(TMVector(0, 0, -1));
  direction.Subtract(origin);
  direction.Normalize();
  return TMRay(origin, direction);
}

TVector3f TViewPort::ScreenOffsetToWorld(float dx, float dy) const {
  if (Width < 1 || Height < 1) return {0, 0, 0};
  const TMVector offset(dx / Width * Zoom, GetScaledHeight() * (-dy / Height), 0.0f);
  return InverseModelView().TransformDirection(offset).GetRecord();
}

float TViewPort::AngleAroundCenter(int32_t x, int32_t y) const {
  const float dx = static_cast<float>(x) - static_cast<float>(Width) / 2.0f;
  float dy = static_cast<float>(y) - static_cast<float>(Height) / 2.0f;
  // Keeps the division below finite for pixels level with the centre.
  if (dy == 0.0f) dy = 0.01f;
  float angle = std::atan(dx / dy);
  // The arc tangent covers only half a turn, so the upper half is moved by pi. The angle is 0
  // straight down and pi / 2 to the right; dx = 10, dy = -10 gives -pi / 4 + pi = 3 pi / 4.
  if (dy < 0.0f && dx > 0.0f) angle += std::numbers::pi_v<float>;
  if (dy < 0.0f && dx < 0.0f) angle -= std::numbers::pi_v<float>;
  return angle;
}

void TViewPort::MouseDown(int32_t x, int32_t y, uint8_t button) {
  x -= Left;
  y -= Top;
  if (x < 0 || y < 0 || x >= Width || y >= Height) return;
  DragMode = button == ButtonLeft ? 1 : button == ButtonRight ? 2 : 3;
  Roll = false;
  // The bounds in double: 0.15f x 400 is 60.0000024, which would make pixel 60 roll.
  const double fx = x;
  const double fy = y;
  if (fx < 0.15 * Width || fx > 0.85 * Width || fy < 0.15 * Height || fy > 0.85 * Height) {
    Roll = true;
    // Remembers the start angle so that the first move turns by the difference alone.
    LastRollAngle = AngleAroundCenter(x, y);
  }
  LastX = x;
  LastY = y;
}

void TViewPort::MouseMove(int32_t x, int32_t y, bool skipLeftPan, bool shift, bool control) {
  x -= Left;
  y -= Top;
  if (x < 0 || y < 0 || x >= Width || y >= Height) return;
  if (control && (DragMode == 1 || DragMode == 2)) {
    // Zooms by one world unit of visible width per pixel, whatever the present zoom: dragging down
    // widens the view, dragging up narrows it.
    SetZoomClamped(Zoom + static_cast<float>(y - LastY));
    Changed = true;
  } else {
    if (DragMode == 2 && !control && !shift) {
      // A free turn leaves the presets, which code 0 stands for.
      OrientationCode = 0;
      if (Roll) {
        const float angle = AngleAroundCenter(x, y);
        if (angle != LastRollAngle) {
          // Crossing the seam at plus or minus pi does no harm: from 3.1 to -3.1 the difference is
          // about 355 degrees, which is the same turn as -5.
          PreMultiply(Rotation((LastRollAngle - angle) * 180.0f / std::numbers::pi_v<float>, 0,
                               0, 1));
          LastRollAngle = angle;
        }
      } else {
        // One pixel turns the view by one degree, about the screen's y axis for x and its x axis
        // for y.
        PreMultiply(Rotation(static_cast<float>(x - LastX), 0, 1, 0));
        PreMultiply(Rotation(static_cast<float>(y - LastY), 1, 0, 0));
      }
      Changed = true;
    }
    // Pans with the third mode alone or with Shift in the others; skipLeftPan lets a caller keep
    // Shift with the left button for itself.
    if ((shift || DragMode == 3) &&
        (DragMode == 2 || DragMode == 3 || (DragMode == 1 && !skipLeftPan))) {
      if (Width != 0 && Height != 0)
        PreMultiply(Translation(static_cast<float>(x - LastX) / Width * Zoom,
                                GetScaledHeight() * static_cast<float>(LastY - y) / Height, 0));
      Changed = true;
    }
  }
  // Moves outside the viewport return before this point, so a drag that comes back in continues
  // from the last pixel inside.
  LastX = x;
  LastY = y;
}

void TViewPort::MouseUp() { DragMode = 0; }

void TViewPort::Pan(float dx, float dy) {
  if (Width == 0 || Height == 0) return;
  PreMultiply(Translation(dx / Width * Zoom, GetScaledHeight() * (-dy / Height), 0));
  Changed = true;
}

void TViewPort::ZoomToOutbox(const TOutboxRecord& box) {
  const TVector3f centre{(box.Minimum.x + box.Maximum.x) / 2, (box.Minimum.y + box.Maximum.y) / 2,
                         (box.Minimum.z + box.Maximum.z) / 2};
  Center = centre;
  // Dropping the old translation leaves the rotation; the shift behind it then brings the box
  // centre to the eye's origin.
  ModelView[12] = ModelView[13] = ModelView[14] = 0.0f;
  PostMultiply(Translation(-centre.x, -centre.y, -centre.z));
  Changed = true;
  if (box.Minimum.x == box.Maximum.x && box.Minimum.y == box.Maximum.y && box.Minimum.z == box.Maximum.z) return;
  int32_t minX = 10000, minY = 10000, maxX = -10000, maxY = -10000;
  for (const float cx : {box.Minimum.x, box.Maximum.x})
    for (const float cy : {box.Minimum.y, box.Maximum.y})
      for (const float cz : {box.Minimum.z, box.Maximum.z}) {
        int32_t px = 0, py = 0;
        WorldToScreen({cx, cy, cz}, px, py);
        minX = std::min(minX, px);
        maxX = std::max(maxX, px);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
      }
  // A viewport without room for the margin fits the box to its full size instead.
  const float roomX = static_cast<float>(Width > 50 ? Width - 50 : std::max(Width, 1));
  const float roomY = static_cast<float>(Height > 50 ? Height - 50 : std::max(Height, 1));
  // The larger ratio decides, so both axes fit: a box of 300 x 110 pixels in 800 x 600 gives 300 /
  // 750 = 0.4 and 110 / 550 = 0.2, and the zoom is scaled by 0.4.
  ScaleZoom(std::max(static_cast<float>(maxX - minX) / roomX,
                     static_cast<float>(maxY - minY) / roomY));
}

void TViewPort::ZoomToScreenRect(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) {
  const int32_t rectWidth = xmax - xmin;
  const int32_t rectHeight = ymax - ymin;
  if (rectWidth <= 10 || rectHeight <= 10) return;
  // Brings the middle of the rectangle to the middle of the viewport: 100 to 300 in a width of 800
  // pans by 200. It must precede ScaleZoom, because Pan turns pixels into units with the present
  // zoom.
  Pan(static_cast<float>(Width - xmin - xmax) / 2.0f + static_cast<float>(Left),
      static_cast<float>(Height - ymin - ymax) / 2.0f + static_cast<float>(Top));
  ScaleZoom(std::max(static_cast<float>(rectWidth) / Width,
                     static_cast<float>(rectHeight) / Height));
}

void TViewPort::CenterOnPoint(const TVector3f& point) {
  const TMMatrix inverse = InverseModelView();
  // The last column of the inverse is the world point now at the eye's origin. Shifting the given
  // point onto it centres the view without touching rotation or zoom.
  const float cx = inverse.GetField(0, 3);
  const float cy = inverse.GetField(1, 3);
  const float cz = inverse.GetField(2, 3);
  PostMultiply(Translation(cx - point.x, cy - point.y, cz - point.z));
  Center = point;
  Changed = true;
}

void TViewPort::SetOrientation(uint8_t code) {
  OrientationCode = code;
  // The identity comes back when the matrix has no inverse, so the centre is then the origin.
  const TMMatrix inverse = InverseModelView();
  const float cx = inverse.GetField(0, 3);
  const float cy = inverse.GetField(1, 3);
  const float cz = inverse.GetField(2, 3);
  TMatrix16 m = Identity;
  const auto rotate = [&m](float degrees, float x, float y, float z) {
    // Each turn is multiplied behind the earlier ones, so the last one listed acts on a world
    // point first.
    m = Product(m, Rotation(degrees, x, y, z));
  };
  switch (code) {
    case 2: rotate(180, 1, 0, 0); break;
    case 3: rotate(90, 0, 1, 0); rotate(-90, 1, 0, 0); break;
    case 4: rotate(-90, 0, 1, 0); rotate(-90, 1, 0, 0); break;
    case 5: rotate(-90, 1, 0, 0); break;
    case 6: rotate(-90, 1, 0, 0); rotate(180, 0, 0, 1); break;
    // 54.74 degrees is the angle between a cube's space diagonal and its z axis, so the three axes
    // appear equally shortened.
    case 7: rotate(-54.74f, 1, 0, 0); rotate(45, 0, 0, 1); break;
    case 8: rotate(-80, 1, 0, 0); rotate(10, 0, 0, 1); break;
    default: break;
  }
  ModelView = Product(m, Translation(-cx, -cy, -cz));
  Changed = true;
}

void TViewPort::LoadViewState(const TViewState& state) {
  std::array<float, 16> values{};
  state.SimpleMatrix.GetTransposedArray(values);
  ModelView = values;
  SetZoomClamped(state.SimpleZoom);
  Center = {static_cast<float>(state.Center[0]), static_cast<float>(state.Center[1]),
            static_cast<float>(state.Center[2])};
  Changed = true;
}

void TViewPort::SaveViewState(TViewState& state) const {
  state.SimpleMatrix = TMMatrix::CreateFromArray(ModelView);
  state.SimpleCenter = TMVector(Center);
  state.SimpleZoom = Zoom;
  // From now on the simple camera in the state is valid; the look-at camera beside it is left
  // alone.
  state.NeverStored = false;
}
