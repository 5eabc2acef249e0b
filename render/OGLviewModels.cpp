// The coordinate-system gizmo of the 3D view.
#include "render/OGLviewModels.h"

#include "foundation/VectorMath.h"
#include "render/OGLdrawable.h"
#include "foundation/UUIDGenerator.h"
#include "render/OGLtextureManager.h"
#include "render/OpenGLConstants.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Columns given as vectors, no translation.
TOGLmatrix Columns(const TVector3d& a, const TVector3d& b, const TVector3d& c) {
  TOGLmatrix m = OGLIdentityMatrix();
  // Matrices are stored column by column: elements 0 to 2 are the first column, 12 to 14 the
  // translation.
  m[0] = a.x, m[1] = a.y, m[2] = a.z;
  m[4] = b.x, m[5] = b.y, m[6] = b.z;
  m[8] = c.x, m[9] = c.y, m[10] = c.z;
  return m;
}

TOGLmatrix Scaling(double x, double y, double z) {
  TOGLmatrix m = OGLIdentityMatrix();
  m[0] = x;
  m[5] = y;
  m[10] = z;
  return m;
}

}  // namespace

// Builds the geometry once, with x red, y green and z blue. Sizes and positions follow in
// UpdateForView, which has to run before the gizmo fits the camera.
TOGLcoordsystemModel::TOGLcoordsystemModel(TOGLrenderScheme renderScheme, int32_t arcSegments)
    : TOGLmodel(renderScheme) {
  Build(arcSegments, {TOGLcolor4f{1, 0, 0, 1}, TOGLcolor4f{0, 1, 0, 1}, TOGLcolor4f{0, 0, 1, 1}});
}

// The order in which drawables are added is fixed: SetGroupColor, SetPlanesVisible and
// UpdateForView find them by index, six per axis and then the three labels.
void TOGLcoordsystemModel::Build(int32_t n, const std::array<TOGLcolor4f, 3>& colors) {
  ClearDrawables();
  n = std::max(n, 0);
  // Placements: x keeps its axis, y and z are turned onto theirs; each slab sits behind its
  // plane.
  Placements[0] = OGLTranslationMatrix({-0.5, 0, 0});
  // Local x maps to -y. With the shift of -0.5, x = 0.5 lands at y = -1 and x = -0.5 at y = 0, so
  // the slab fills -1 to 0. The z placement works the same way.
  Placements[1] = Columns({0, -1, 0}, {1, 0, 0}, {0, 0, 1});
  Placements[1][13] = -0.5;
  Placements[2] = Columns({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  Placements[2][14] = -0.5;

  // The quarter circle runs from (1, 0) to (0, 1) with n points between them. Both ends are
  // written as exact values, so they meet the flat sides without a rounding gap.
  std::vector<std::array<float, 2>> arc{{1, 0}};
  for (int32_t i = 1; i <= n; ++i) {
    // n inner points make n + 1 equal steps: n = 2 gives 30 and 60 degrees.
    const double a = i * std::numbers::pi / (2.0 * (n + 1));
    arc.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))});
  }
  arc.push_back({0, 1});

  // One axis group along x, in index order: two flat sides, the curved wall, the front and back
  // faces, then the axis line. The slab is one unit thick, from x = -0.5 to 0.5.
  std::vector<std::unique_ptr<TOGLdrawable>> group;
  const auto add = [&](GLenum kind, const std::vector<float>& positions,
                       const std::vector<float>& normals) {
    auto drawable = CreateDrawable(kind, static_cast<int32_t>(positions.size() / 3));
    drawable->UploadPositions(positions.data(), GL_STATIC_DRAW);
    drawable->UploadNormals(normals.data(), GL_STATIC_DRAW);
    group.push_back(std::move(drawable));
  };
  add(GL_TRIANGLE_STRIP, {0.5f, 0, 0, -0.5f, 0, 0, 0.5f, 1, 0, -0.5f, 1, 0},
      {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1});
  add(GL_TRIANGLE_STRIP, {0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0, 0, -0.5f, 0, 0},
      {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0});
  std::vector<float> wall, wallNormals, front{0.5f, 0, 0}, frontNormals{1, 0, 0},
      back{-0.5f, 0, 0}, backNormals{-1, 0, 0};
  for (const auto& p : arc) {
    wall.insert(wall.end(), {0.5f, p[0], p[1], -0.5f, p[0], p[1]});
    // The arc has radius 1 around the origin, so each point is also its own outward normal.
    wallNormals.insert(wallNormals.end(), {0, p[0], p[1], 0, p[0], p[1]});
    front.insert(front.end(), {0.5f, p[0], p[1]});
    frontNormals.insert(frontNormals.end(), {1, 0, 0});
  }
  // The back face walks the arc in reverse, so that its winding is counter-clockwise seen from its
  // own side, as the front's is from +x.
  for (auto p = arc.rbegin(); p != arc.rend(); ++p) {
    back.insert(back.end(), {-0.5f, (*p)[0], (*p)[1]});
    backNormals.insert(backNormals.end(), {-1, 0, 0});
  }
  add(GL_TRIANGLE_STRIP, wall, wallNormals);
  add(GL_TRIANGLE_FAN, front, frontNormals);
  add(GL_TRIANGLE_FAN, back, backNormals);
  add(GL_LINES, {0, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 1, 0});

  std::vector<std::unique_ptr<TOGLdrawable>> all;
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<uint32_t> ids;
    for (size_t k = 0; k < group.size(); ++k) {
      // The x pass moves the originals into the first six places of all; y and z then copy from
      // there. The moved-from group keeps its size of six, which still drives the loop.
      auto drawable = axis == 0 ? std::move(group[k]) : CreateDrawableCopy(*all[k]);
      // Each vertex carries its axis number as id: 0, 1 or 2. The copies need their own upload,
      // since they were made from drawables marked 0.
      ids.assign(static_cast<size_t>(drawable->GetVertexCount()), static_cast<uint32_t>(axis));
      drawable->UploadSecondaryColors(ids.data(), GL_STATIC_DRAW);
      drawable->SetLightingEnabled(true);
      drawable->SetColor(colors[static_cast<size_t>(axis)]);
      all.push_back(std::move(drawable));
    }
  }
  // The labels: "x", "y", "z" in black on a clear background, camera-facing quads.
  const char* names[] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    TOGLtextTextureParams params;
    params.Text = names[axis];
    params.FontName = "Arial";
    params.FontSize = 12;
    params.TextColor = 0xFF000000u;
    params.BackgroundColor = 0x00FFFFFFu;
    // A fresh name per label keeps the textures of several gizmos apart in the shared texture
    // manager.
    const std::string name = TUUID::CreateNew().ToString();
    const TOGLtexCoords coords = TOGLtextureManager::CreateTextTexture(name, params);
    const auto l = static_cast<float>(coords.Left);
    const auto r = static_cast<float>(coords.Right);
    const auto b = static_cast<float>(coords.Bottom);
    const auto t = static_cast<float>(coords.Top);
    // A unit square around the origin; UpdateForView scales it to the texture's size in pixels.
    const float corners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float texCoords[] = {l, b, r, b, r, t, l, t};
    const uint32_t ids[] = {static_cast<uint32_t>(axis), static_cast<uint32_t>(axis),
                            static_cast<uint32_t>(axis), static_cast<uint32_t>(axis)};
    auto quad = CreateDrawable(GL_QUADS, 4);
    quad->UploadPositions(corners, GL_STATIC_DRAW);
    quad->UploadNormals(normals, GL_STATIC_DRAW);
    quad->UploadTexCoords(texCoords, GL_STATIC_DRAW);
    quad->UploadSecondaryColors(ids, GL_STATIC_DRAW);
    quad->SetTexture(name);
    quad->SetUseTexture(true);
    quad->SetLightingEnabled(true);
    int32_t width = 0, height = 0;
    TOGLtextureManager::GetTextureSize(name, width, height);
    // Half the diagonal, rounded up: the circle that holds the label at any angle. A 16 x 12
    // texture gives the root of 400 / 4, which is 10.
    const auto radius = static_cast<int32_t>(
        std::ceil(std::sqrt((static_cast<double>(width) * width + static_cast<double>(height) * height) / 4.0)));
    LabelSizes[static_cast<size_t>(axis)] = {width, height, radius};
    // The margin is the diameter of the largest label circle, in pixels.
    LabelMargin = std::max(LabelMargin, 2 * radius);
    all.push_back(std::move(quad));
  }
  for (auto& drawable : all) AddDrawable(std::move(drawable));
}

// Recolours the slab and the line but not the label: axis 1 covers drawables 6 to 11.
void TOGLcoordsystemModel::SetGroupColor(int axis, const TOGLcolor4f& color) {
  for (int32_t i = 6 * axis; i < 6 * axis + 6; ++i)
    if (TOGLdrawable* drawable = GetDrawable(i)) drawable->SetColor(color);
}

void TOGLcoordsystemModel::SetSize(float size) { Size = std::clamp(size, 0.01f, 1.0f); }

void TOGLcoordsystemModel::SetPlaneThickness(float thickness) {
  PlaneThickness = std::clamp(thickness, 0.01f, 1.0f);
}

void TOGLcoordsystemModel::SetMinPlaneSize(float size) {
  MinPlaneSize = size >= 0.0f ? std::min(size, 1.0f) : 0.0f;
}

void TOGLcoordsystemModel::SetMaxPlaneSize(float size) {
  MaxPlaneSize = size >= 0.0f ? std::min(size, 1.0f) : 0.0f;
}

// Stops one short of the group's end, so the axis lines stay visible: for y it switches 6 to 10
// and leaves 11.
void TOGLcoordsystemModel::SetPlanesVisible(bool visible) {
  for (int axis = 0; axis < 3; ++axis)
    for (int32_t i = 6 * axis; i < 6 * axis + 5; ++i)
      if (TOGLdrawable* drawable = GetDrawable(i)) drawable->Visible = visible;
}

void TOGLcoordsystemModel::UpdateForView(const TOGLstate& state) {
  if (state.ProjectionMode == 1) throw EOGLcoordsystemModel("Not implemented.");
  // Other modes keep the placement of the last successful call.
  if (state.ProjectionMode != 0) return;
  TVector3d eye{}, centre{}, up{};
  state.GetLookAt(eye, centre, up);
  // The camera's own axes: f looks into the scene, s points right and u up. u is computed anew
  // because the given up vector need not be perpendicular to f.
  const TVector3d f =
      NormalisedIfLong(TVector3d{centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
  const TVector3d s = NormalisedIfLong(Cross(f, up));
  const TVector3d u = NormalisedIfLong(Cross(s, f));
  const TOGLmatrix rotation = Columns(s, u, f);

  const TOGLviewport viewport = state.GetViewport();
  double w = std::fabs(state.OrthoLeft - state.OrthoRight);
  double h = std::fabs(state.OrthoTop - state.OrthoBottom);
  // Widens the shorter extent to the viewport's shape. A 10 x 10 extent in a 200 x 100 viewport
  // gives k = 2, so w becomes 20 and h stays 10.
  const double k = (static_cast<double>(viewport.Width) / viewport.Height) * h / w;
  if (k >= 1)
    w = k * w;
  else
    h = h / k;
  const double m = std::min(w, h);
  // Scene units per pixel, 20 / 200 = 0.1 in that example, the same in both directions once the
  // extents fit the viewport.
  const double upp = w / viewport.Width;
  // With Size 0.2 and a smaller extent of 10 the axis is 1 unit long.
  const double axis = 0.5 * Size * m;
  AxisLength = axis;

  const double facing[] = {f.x, f.y, f.z};
  for (int a = 0; a < 3; ++a) {
    // Blends the plane size by viewing direction: looking against the axis (facing -1) gives
    // MaxPlaneSize, looking along it MinPlaneSize. Side-on, the defaults 0.8 and 0.2 give 0.5.
    const double t = (1 - facing[a]) / 2;
    const double b = MaxPlaneSize * t + MinPlaneSize * (1 - t);
    std::array<double, 3> scale{b * axis, b * axis, b * axis};
    // Scales are laid out in scene axes, so the thickness belongs to the slab's own axis and the
    // placement has to act before the scaling.
    scale[static_cast<size_t>(a)] = PlaneThickness * axis;
    const TOGLmatrix slab =
        OGLMultiplyMatrix(Scaling(scale[0], scale[1], scale[2]), Placements[static_cast<size_t>(a)]);
    for (int32_t i = 6 * a; i < 6 * a + 5; ++i)
      if (TOGLdrawable* drawable = GetDrawable(i)) drawable->LocalMatrix = slab;
  }
  // The line has only an x extent, so the first column alone sets its direction and length.
  const TOGLmatrix lines[] = {Scaling(axis, 1, 1), Columns({0, axis, 0}, {-1, 0, 0}, {0, 0, 1}),
                              Columns({0, 0, axis}, {0, 1, 0}, {-1, 0, 0})};
  for (int a = 0; a < 3; ++a)
    if (TOGLdrawable* drawable = GetDrawable(6 * a + 5)) drawable->LocalMatrix = lines[a];
  for (int a = 0; a < 3; ++a) {
    const auto& [width, height, radius] = LabelSizes[static_cast<size_t>(a)];
    // Moves the label's centre past the tip by its radius, so its circle just touches the line's
    // end.
    const double reach = axis + radius * upp;
    const TVector3d tip{a == 0 ? reach : 0, a == 1 ? reach : 0, a == 2 ? reach : 0};
    if (TOGLdrawable* drawable = GetDrawable(18 + a))
      drawable->LocalMatrix = OGLMultiplyMatrix(
          OGLMultiplyMatrix(OGLTranslationMatrix(tip), rotation),
          Scaling(width * upp, height * upp, 1));
  }
  // Leaves room for an axis and its label even when they point left or down. A margin of 20 pixels
  // at 0.1 plus an axis of 1 gives 3, so in a 20 x 10 view the origin sits 7 left of and 2 below
  // the centre.
  const double inset = LabelMargin * upp + axis;
  ModelMatrix = OGLTranslationMatrix({centre.x + (inset - w / 2) * s.x + (inset - h / 2) * u.x,
                                      centre.y + (inset - w / 2) * s.y + (inset - h / 2) * u.y,
                                      centre.z + (inset - w / 2) * s.z + (inset - h / 2) * u.z});
}
