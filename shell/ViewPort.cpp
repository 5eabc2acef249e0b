// The simple camera of a module.
#include "shell/ViewPort.h"

#include "render/OpenGL.h"

#include <algorithm>

using namespace ogl;

namespace {

constexpr TViewPort::TMatrix16 Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

TViewPort::TViewPort(int32_t left, int32_t top, int32_t width, int32_t height)
    : Left(left), Top(top), Width(width), Height(height), ModelView(Identity),
      Projection(Identity) {}

bool TViewPort::FetchChanged() {
  const bool result = Changed;
  Changed = false;
  return result;
}

void TViewPort::SetSize(int32_t width, int32_t height) {
  Width = width;
  Height = height;
  ProjectionDirty = true;
}

void TViewPort::SetPosition(int32_t left, int32_t top) {
  Left = left;
  Top = top;
}

// A wheel step of 120 gives the factor 0.88, so zoom 200 becomes 176 and the view moves closer; a
// delta of 1000 or more gives zero or less, which the clamp turns into MinZoom.
void TViewPort::MouseWheel(int32_t delta) {
  ScaleZoom(1.0f - static_cast<float>(delta) / 1000.0f);
}

void TViewPort::ScaleZoom(float factor) {
  Zoom = std::clamp(Zoom * factor, MinZoom, MaxZoom);
  ProjectionDirty = true;
  Changed = true;
}

void TViewPort::SetModelView(const TMatrix16& matrix) {
  ModelView = matrix;
  Changed = true;
}

void TViewPort::UpdateProjection() {
  // A cached range that encloses the current one is reused, so narrowing Near and Far alone
  // rebuilds nothing.
  if (!ProjectionDirty && CachedNear <= Near && CachedFar >= Far) return;
  float farValue = Far;
  // Equal planes would divide by zero below.
  if (farValue == Near) farValue = Near - 1.0f;
  Projection = Identity;
  Projection[0] = 2.0f / Zoom;
  // Zoom spans the width, and the height follows the aspect: 800 x 400 pixels at zoom 200 show 100
  // units vertically, giving 0.02. An empty viewport counts as square.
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
  // ApplyModelView loads into the current matrix, so the mode must end on the model-view stack.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void TViewPort::ApplyModelView() const { glLoadMatrixf(ModelView.data()); }
