// Box outline model: bracket and footprint drawables on the unit cube, fitted to a box by
// their local matrices.
#include "render/OGLOutboxModel.h"

#include <vector>

using namespace ogl;

namespace {

constexpr float BracketLength = 0.2f;

// Two strokes at both ends of each of the twelve edges of the unit cube: 48 vertices.
std::vector<float> BracketTemplate() {
  const float f = BracketLength;
  std::vector<float> v;
  auto segment = [&](float x1, float y1, float z1, float x2, float y2, float z2) {
    v.insert(v.end(), {x1, y1, z1, x2, y2, z2});
  };
  for (float a : {0.0f, 1.0f}) {
    for (float b : {0.0f, 1.0f}) {
      segment(a, b, 0, a, b, f);
      segment(a, b, 1 - f, a, b, 1);
      segment(a, 0, b, a, f, b);
      segment(a, 1 - f, b, a, 1, b);
      segment(0, b, a, f, b, a);
      segment(1 - f, b, a, 1, b, a);
    }
  }
  return v;
}

}  // namespace

TOGLOutboxModel::TOGLOutboxModel(TOGLrenderScheme renderScheme) : TOGLmodel(renderScheme) {
  const std::vector<float> brackets = BracketTemplate();
  std::unique_ptr<TOGLdrawable> lines =
      CreateDrawable(GL_LINES, static_cast<int32_t>(brackets.size() / 3));
  lines->UploadPositions(brackets.data(), GL_STATIC_DRAW);
  lines->SetColor({0, 0, 0, 1});
  AddDrawable(std::move(lines));

  const float corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  std::unique_ptr<TOGLdrawable> footprint = CreateDrawable(GL_TRIANGLE_STRIP, 4);
  footprint->UploadPositions(corners, GL_STATIC_DRAW);
  footprint->UploadNormals(normals, GL_STATIC_DRAW);
  footprint->SetColor({0, 0, 0, 1});
  footprint->SetLightingEnabled(true);
  footprint->SetAlpha(0.5f);
  footprint->Visible = false;
  AddDrawable(std::move(footprint));
}

TOGLOutboxModel::TOGLOutboxModel(const TOGLOutboxModel& source)
    : TOGLmodel(source), IOGLlineStyle(), Box(source.Box), LineStyle(source.LineStyle) {}

void TOGLOutboxModel::SetOutbox(const TOutboxRecord& box) {
  Box = box;
  if (GetDrawableCount() < 2) return;
  TOGLmatrix matrix = OGLIdentityMatrix();
  matrix[0] = static_cast<double>(box.Maximum.x) - box.Minimum.x;
  matrix[5] = static_cast<double>(box.Maximum.y) - box.Minimum.y;
  matrix[10] = static_cast<double>(box.Maximum.z) - box.Minimum.z;
  matrix[12] = box.Minimum.x;
  matrix[13] = box.Minimum.y;
  matrix[14] = box.Minimum.z;
  GetDrawable(0)->LocalMatrix = matrix;
  // The footprint is flat: its height scale changes none of its points, and 1 keeps its
  // matrix invertible for a flat box, which picking and clip tests need.
  matrix[10] = 1;
  matrix[14] = 0;
  GetDrawable(1)->LocalMatrix = matrix;
}

void TOGLOutboxModel::SetVisible(int32_t index, bool visible, const TOGLcolor4f& color) {
  TOGLdrawable* drawable = GetDrawable(index);
  if (drawable == nullptr) return;
  drawable->Visible = visible;
  if (visible) drawable->SetColor(color);
}

void TOGLOutboxModel::SetPrimaryVisible(bool visible, const TOGLcolor4f& color) {
  SetVisible(0, visible, color);
}

void TOGLOutboxModel::SetSecondaryVisible(bool visible, const TOGLcolor4f& color) {
  SetVisible(1, visible, color);
}
