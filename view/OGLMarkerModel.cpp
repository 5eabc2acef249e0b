// Camera-facing point markers.
#include "view/OGLMarkerModel.h"

#include "foundation/VectorMath.h"
#include "render/OGLdrawable.h"
#include "render/OGLstate.h"
#include "render/OpenGLConstants.h"

#include <cmath>

// Draws a marker as a unit square and its outline, both centred on the origin, and leaves size,
// facing and position to the model matrix. The fill is added first and so is drawable 0, which
// SetColor relies on. UpdateForView computes the matrix from the camera, Position and Size, so it
// has to run again after any of them changes before the marker shows it.
TOGLMarkerModel::TOGLMarkerModel(TOGLrenderScheme renderScheme) : TOGLmodel(renderScheme) {
  ModelMatrix = OGLIdentityMatrix();
  const float fillCorners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
  auto fill = CreateDrawable(GL_TRIANGLE_STRIP, 4);
  fill->UploadPositions(fillCorners, GL_STATIC_DRAW);
  fill->SetColor({1, 1, 0, 1});
  fill->SetAlpha(FillAlpha);
  fill->SetLightingEnabled(false);
  AddDrawable(std::move(fill));
  const float outlineCorners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0,  0.5f, 0.5f,
                                  0,     -0.5f, 0.5f, 0, -0.5f, -0.5f, 0};
  auto outline = CreateDrawable(GL_LINE_STRIP, 5);
  outline->UploadPositions(outlineCorners, GL_STATIC_DRAW);
  outline->SetColor({0, 0, 0, 1});
  outline->SetLightingEnabled(false);
  // The matrix set by UpdateForView maps local z to the viewing direction unscaled, so -1 brings
  // the outline one scene unit nearer to the eye than the fill.
  outline->LocalMatrix = OGLTranslationMatrix({0, 0, -1});
  AddDrawable(std::move(outline));
}

TOGLMarkerModel::TOGLMarkerModel(const TOGLMarkerModel& source)
    : TOGLmodel(source), IOGLlineStyle(), Position(source.Position), Size(source.Size),
      LineStyle(source.LineStyle) {}

void TOGLMarkerModel::SetColor(const TOGLcolor4f& color) {
  TOGLdrawable* fill = GetDrawable(0);
  if (fill == nullptr) return;
  fill->SetColor(color);
  // Set after the colour, so that the alpha passed in with it does not survive.
  fill->SetAlpha(FillAlpha);
}

void TOGLMarkerModel::UpdateForView(const TOGLstate& state) {
  if (GetDrawableCount() == 0) return;
  TVector3d eye{}, centre{}, up{};
  state.GetLookAt(eye, centre, up);
  const TVector3d f =
      NormalisedIfLong(TVector3d{centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
  // Right and up axes of the camera; the second cross product makes up perpendicular to the view
  // even when the state's up vector is tilted.
  const TVector3d s = NormalisedIfLong(Cross(f, up));
  const TVector3d u = NormalisedIfLong(Cross(s, f));
  double x = 1, y = 1;
  if (state.ProjectionMode == 0) {
    const double w = state.OrthoRight - state.OrthoLeft;
    const double h = state.OrthoTop - state.OrthoBottom;
    const TOGLviewport viewport = state.GetViewport();
    const double vw = viewport.Width;
    const double vh = viewport.Height;
    // Scene units covered by Size pixels, first as if the ortho ranges filled the viewport
    // exactly.
    x = Size * state.Zoom * w / vw;
    y = Size * state.Zoom * h / vh;
    // Compares the viewport's aspect ratio with that of the ortho ranges and widens one axis so
    // the marker stays square. With size 14, zoom 1, ranges of 2 x 2 and a viewport of 800 x 400,
    // x is 0.035, y is 0.07 and k is 2, which raises x to 0.07.
    const double k = (vw / vh) * h / w;
    if (k >= 1)
      x = x * k;
    else
      y = y / k;
  }
  TOGLmatrix m = OGLIdentityMatrix();
  // The matrix is stored by columns: scaled right, scaled up, viewing direction, then the position
  // in elements 12 to 14.
  m[0] = s.x * x, m[1] = s.y * x, m[2] = s.z * x;
  m[4] = u.x * y, m[5] = u.y * y, m[6] = u.z * y;
  m[8] = f.x, m[9] = f.y, m[10] = f.z;
  m[12] = Position.x, m[13] = Position.y, m[14] = Position.z;
  ModelMatrix = m;
}
