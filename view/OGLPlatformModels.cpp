// Build platform models.
#include "view/OGLPlatformModels.h"

#include "render/OGLdrawable.h"
#include "render/OpenGLConstants.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Builds the platform's drawables and keeps them in step with its size, origin and colour. The box
// bakes size and colour into its vertices, so changing either builds the drawables anew, while the
// cylinder keeps one unit mesh that SetSize stretches through the model matrix and recolours its
// plate in place. The origin is the matrix translation in both. Visibility switches address
// drawables by index, so the order in which they are added must not change.
TOGLcolor4f Components(uint32_t color) {
  // Red is the lowest byte: 0x804020FF gives about (1, 0.125, 0.251, 0.502).
  return {static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
          static_cast<float>((color >> 16) & 0xFF) / 255.0f,
          static_cast<float>((color >> 24) & 0xFF) / 255.0f};
}

std::vector<float> Normals(size_t count) {
  std::vector<float> normals;
  // Each vertex gets a normal pointing up z, which suits the flat parts that lie in a z plane.
  for (size_t i = 0; i < count; ++i) normals.insert(normals.end(), {0, 0, 1});
  return normals;
}

}  // namespace

void TOGLplatformModel::SetOrigin(const TVector3d& origin) {
  Origin = origin;
  // Elements 12 to 14 hold the translation, so a scale set by SetSize is left alone.
  ModelMatrix[12] = origin.x;
  ModelMatrix[13] = origin.y;
  ModelMatrix[14] = origin.z;
}

void TOGLplatformModel::SetPlateVisible(bool visible) {
  if (GetDrawableCount() > 2) GetDrawable(0)->Visible = visible;
}

void TOGLplatformModel::SetFromOutbox(const TOutboxRecord& box) {
  SetOrigin({box.Minimum.x, box.Minimum.y, box.Minimum.z});
  // Widening to double before subtracting avoids another rounding to float.
  SetSize({static_cast<double>(box.Maximum.x) - box.Minimum.x,
           static_cast<double>(box.Maximum.y) - box.Minimum.y,
           static_cast<double>(box.Maximum.z) - box.Minimum.z});
}

TOGLCubePlatformModel::TOGLCubePlatformModel(TOGLrenderScheme renderScheme, const TVector3d& size,
                                             float gridX, float gridY, uint32_t color)
    : TOGLplatformModel(renderScheme), GridX(std::fabs(gridX)), GridY(std::fabs(gridY)),
      RequestedGridX(std::fabs(gridX)), RequestedGridY(std::fabs(gridY)) {
  Size = size;
  Color = color;
  // Builds straight from the requested spacing; fitting it to the size happens only in Rebuild.
  Build();
}

void TOGLCubePlatformModel::Build() {
  ClearDrawables();
  const double sx = Size.x, sy = Size.y, sz = Size.z;
  // Counts the lines strictly inside the box, as one on the far side would repeat an edge: 200 at
  // a spacing of 50 gives 3. The spacing is a divisor and must not be zero.
  LinesX = static_cast<int32_t>(std::ceil(sx / GridX)) - 1;
  LinesY = static_cast<int32_t>(std::ceil(sy / GridY)) - 1;
  const auto fx = static_cast<float>(sx), fy = static_cast<float>(sy),
             fz = static_cast<float>(sz);
  const float corners[8][3] = {{0, 0, 0},  {fx, 0, 0},  {fx, fy, 0},  {0, fy, 0},
                               {0, 0, fz}, {fx, 0, fz}, {fx, fy, fz}, {0, fy, fz}};
  // Box edges, then one segment per interior grid line, as vertex pairs.
  std::vector<float> lines;
  const auto segment = [&lines](const float* a, const float* b) {
    lines.insert(lines.end(), {a[0], a[1], a[2], b[0], b[1], b[2]});
  };
  const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // The edges come first, then the grid lines, all as pairs for GL_LINES. With 3 lines each way
  // that makes 18 segments and 36 vertices.
  for (const auto& e : edges) segment(corners[e[0]], corners[e[1]]);
  float x = GridX;
  for (int32_t i = 1; i <= LinesX; ++i) {
    const float a[3] = {x, 0, 0}, b[3] = {x, fy, 0};
    segment(a, b);
    x += GridX;
  }
  float y = GridY;
  for (int32_t j = 1; j <= LinesY; ++j) {
    const float a[3] = {0, y, 0}, b[3] = {fx, y, 0};
    segment(a, b);
    y += GridY;
  }

  const float plateCorners[] = {0, 0, 0, fx, 0, 0, fx, fy, 0, 0, fy, 0};
  auto plate = CreateDrawable(GL_QUADS, 4);
  plate->UploadPositions(plateCorners, GL_STATIC_DRAW);
  plate->UploadNormals(Normals(4).data(), GL_STATIC_DRAW);
  const uint32_t colors[] = {Color, Color, Color, Color};
  plate->UploadColors(colors, GL_DYNAMIC_DRAW);
  plate->SetLightingEnabled(true);
  plate->SetUseVertexColors(true);
  // Pushes the plate slightly back in depth, so the grid lines lying in the same plane are not
  // swallowed by it.
  plate->SetPolygonOffset(1.0f, 0.1f);
  plate->SetPolygonOffsetEnabled(true);
  AddDrawable(std::move(plate));

  auto grid = CreateDrawable(GL_LINES, static_cast<int32_t>(lines.size() / 3));
  grid->UploadPositions(lines.data(), GL_STATIC_DRAW);
  grid->SetColor({0, 0, 0, 1});
  AddDrawable(std::move(grid));

  // The cross is two strips 2 units wide through the middle, raised by 0.01 to lie above the
  // plate.
  const float cx = fx / 2, cy = fy / 2, h = 0.01f;
  const float cross[] = {cx - 1, fy, h, cx + 1, fy, h, cx + 1, 0, h, cx - 1, 0, h,
                         0, cy - 1, h, 0, cy + 1, h, fx, cy + 1, h, fx, cy - 1, h};
  auto centre = CreateDrawable(GL_QUADS, 8);
  centre->UploadPositions(cross, GL_STATIC_DRAW);
  centre->UploadNormals(Normals(8).data(), GL_STATIC_DRAW);
  TOGLcolor4f crossColor = Components(Color);
  // The cross stays opaque even when the platform colour is translucent.
  crossColor[3] = 1.0f;
  centre->SetColor(crossColor);
  centre->SetLightingEnabled(true);
  AddDrawable(std::move(centre));
}

void TOGLCubePlatformModel::Rebuild() {
  ClearDrawables();
  const auto spacing = [](double size, float requested) {
    // Fits whole cells to the side and always starts from the requested value, so repeated size
    // changes do not drift. A side of 200 with 45 requested gives n = 4 and a spacing of 50; a
    // side shorter than the request becomes a single cell.
    int32_t n = static_cast<int32_t>(std::ceil(size / requested)) - 1;
    if (n < 1) n = 1;
    return static_cast<float>(size / n);
  };
  GridX = spacing(Size.x, RequestedGridX);
  GridY = spacing(Size.y, RequestedGridY);
  Build();
}

void TOGLCubePlatformModel::SetPlatformColor(uint32_t color) {
  // The colour sits in the plate's vertices and in the cross, so a change needs new drawables, and
  // an equal colour is worth skipping.
  if (color == Color) return;
  Color = color;
  Rebuild();
}

void TOGLCubePlatformModel::SetSize(const TVector3d& size) {
  const double dx = size.x - Size.x, dy = size.y - Size.y, dz = size.z - Size.z;
  // Size stays untouched on this return, so small moves add up against the last built size: two
  // steps of 0.0006 rebuild at the second.
  if (std::sqrt(dx * dx + dy * dy + dz * dz) <= 0.001) return;
  Size = size;
  Rebuild();
}

void TOGLCubePlatformModel::SetShowCenterLines(bool show) {
  // Drawable 2 is the cross. The flag lives on the drawable itself, and a rebuild replaces it.
  if (GetDrawableCount() > 2) GetDrawable(2)->Visible = show;
}

TOGLCylinderPlatformModel::TOGLCylinderPlatformModel(TOGLrenderScheme renderScheme,
                                                     const TVector3d& size, uint32_t color)
    : TOGLplatformModel(renderScheme) {
  Size = size;
  Color = color;
  std::vector<float> fan{0.5f, 0.5f, 0}, wall, wallNormals, rim;
  // Runs through 100 points of which the last falls on the first, closing the circle. The fan has
  // 101 vertices with its centre, the wall 200 and the rim 100, and the counts passed below must
  // match.
  for (int i = 0; i <= 99; ++i) {
    const double theta = 2 * std::numbers::pi * i / 99;
    const auto sn = static_cast<float>(std::sin(theta) / 2);
    const auto cs = static_cast<float>(std::cos(theta) / 2);
    // Subtracting the sine runs the fan counter-clockwise seen from above, the opposite way to the
    // wall and rim.
    fan.insert(fan.end(), {0.5f - sn, 0.5f + cs, 0});
    wall.insert(wall.end(), {0.5f + sn, 0.5f + cs, 0, 0.5f + sn, 0.5f + cs, 1});
    wallNormals.insert(wallNormals.end(), {sn, -cs, 0, sn, -cs, 0});
    rim.insert(rim.end(), {0.5f + sn, 0.5f + cs, 0});
  }
  auto plate = CreateDrawable(GL_TRIANGLE_FAN, 101);
  plate->UploadPositions(fan.data(), GL_STATIC_DRAW);
  plate->UploadNormals(Normals(101).data(), GL_STATIC_DRAW);
  plate->SetColor(Components(color));
  plate->SetLightingEnabled(true);
  plate->SetPolygonOffset(1.0f, 0.1f);
  plate->SetPolygonOffsetEnabled(true);
  AddDrawable(std::move(plate));
  auto side = CreateDrawable(GL_QUAD_STRIP, 200);
  side->UploadPositions(wall.data(), GL_STATIC_DRAW);
  side->UploadNormals(wallNormals.data(), GL_STATIC_DRAW);
  side->SetColor({1, 1, 1, 1});
  side->SetLightingEnabled(true);
  side->SetAlpha(0.1f);
  AddDrawable(std::move(side));
  const float centreLines[] = {0, 0.5f, 0, 1, 0.5f, 0, 0.5f, 0, 0, 0.5f, 1, 0};
  auto lines = CreateDrawable(GL_LINES, 4);
  lines->UploadPositions(centreLines, GL_STATIC_DRAW);
  lines->SetColor({0, 0, 0, 1});
  AddDrawable(std::move(lines));
  auto rimLine = CreateDrawable(GL_LINE_STRIP, 100);
  rimLine->UploadPositions(rim.data(), GL_STATIC_DRAW);
  rimLine->SetColor({0, 0, 0, 1});
  // Moving the pointer hands over ownership but leaves the drawable where it is, so the copies
  // below can still read from it.
  const TOGLdrawable& rimRef = *rimLine;
  AddDrawable(std::move(rimLine));
  for (int k = 1; k <= 4; ++k) {
    auto ring = CreateDrawableCopy(rimRef);
    ring->LocalMatrix = OGLIdentityMatrix();
    ring->LocalMatrix[0] = ring->LocalMatrix[5] = k / 4.0;
    // Shifts the scaled ring back to the middle: for k = 1 the centre 0.5 scales to 0.125, and
    // adding 0.375 gives 0.5 again.
    ring->LocalMatrix[12] = ring->LocalMatrix[13] = (4 - k) / 8.0;
    AddDrawable(std::move(ring));
  }
  // Added ninth, so it is drawable 8, the index SetSize uses for the top rim.
  auto top = CreateDrawableCopy(rimRef);
  top->LocalMatrix = OGLTranslationMatrix({0, 0, 1});
  AddDrawable(std::move(top));
}

void TOGLCylinderPlatformModel::SetPlatformColor(uint32_t color) {
  Color = color;
  // Only the plate carries the platform colour; wall and lines keep their own.
  if (TOGLdrawable* plate = GetDrawable(0)) plate->SetColor(Components(color));
}

void TOGLCylinderPlatformModel::SetSize(const TVector3d& size) {
  Size = size;
  ModelMatrix[0] = size.x;
  ModelMatrix[5] = size.y;
  // A z scale of zero would make the matrix singular, so a flat platform uses 1.
  ModelMatrix[10] = size.z == 0 ? 1 : size.z;
  // The indices below hold only for the complete set of nine drawables.
  if (GetDrawableCount() < 9) return;
  if (size.z == 0) {
    GetDrawable(1)->Visible = false;
    GetDrawable(8)->Visible = false;
  } else {
    GetDrawable(8)->Visible = true;
  }
}
