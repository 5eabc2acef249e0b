// Label model: the label's content as a textured quad, its placement facing the camera at a
// constant pixel size, and its hit test.
#include "render/OGLlabelModel.h"

#include "foundation/UUIDGenerator.h"
#include "render/OGLstate.h"
#include "render/OGLtextureManager.h"

#include <algorithm>
#include <cmath>

using namespace ogl;

namespace {

// Turns a text or image description into one textured unit square, then sizes, turns and moves it
// through the model matrix so that it faces the camera. BuildContent makes the quad and records
// its size in pixels, UpdatePlacement combines that size with the camera state into ModelMatrix,
// and HitTest takes the quad's corners back to pixels by the inverse steps. HitTest therefore
// relies on UpdatePlacement having run for the same camera state. A label with empty text has no
// drawable, so there is nothing to place or hit.
constexpr double Epsilon = 0.0001;

TVector3d Sub(const TVector3d& a, const TVector3d& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

TVector3d Cross(const TVector3d& a, const TVector3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const TVector3d& a, const TVector3d& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A vector no longer than Epsilon comes back unchanged, which avoids dividing by zero; the result
// is then not of unit length.
TVector3d Normalised(const TVector3d& v) {
  const double length = std::sqrt(Dot(v, v));
  return length > Epsilon ? TVector3d{v.x / length, v.y / length, v.z / length} : v;
}

// Red goes into the lowest byte and alpha into the highest: {255, 128, 0, 255} becomes 0xFF0080FF.
TOGLpackedColor Packed(const TOGLlabelInfo::TRGBA& c) {
  return c[0] | static_cast<TOGLpackedColor>(c[1]) << 8 | static_cast<TOGLpackedColor>(c[2]) << 16 |
         static_cast<TOGLpackedColor>(c[3]) << 24;
}

// The camera's right, true up and view direction (towards the eye), unit length.
struct TCameraAxes {
  TVector3d Center;
  TVector3d Right;
  TVector3d Up;
  TVector3d Direction;
};

TCameraAxes CameraAxes(const TOGLstate& state) {
  TVector3d eye, center, up;
  state.GetLookAt(eye, center, up);
  const TVector3d d = Sub(eye, center);
  // The state's up vector need not be perpendicular to the view direction, so up is recomputed
  // from the other two axes. With up (0, 1, 0) and d (0, 0, 1), right is (1, 0, 0) and up stays
  // (0, 1, 0).
  const TVector3d r = Cross(up, d);
  const TVector3d u = Cross(d, r);
  return {center, Normalised(r), Normalised(u), Normalised(d)};
}

// The widening of the orthographic box to the viewport's aspect: above 1 the box is widened in
// x, below 1 in y.
double AspectFactor(const TOGLstate& state) {
  const double w = state.OrthoRight - state.OrthoLeft;
  const double h = state.OrthoTop - state.OrthoBottom;
  // An 800 x 400 viewport with a 2 x 2 box gives 2. Height and w are divisors, so callers test
  // OrthographicViewUsable first.
  return (static_cast<double>(state.Viewport.Width) / state.Viewport.Height) * h / w;
}

bool OrthographicViewUsable(const TOGLstate& state) {
  return state.ProjectionMode == 0 && state.Viewport.Width != 0 && state.Viewport.Height != 0 &&
         state.OrthoRight != state.OrthoLeft && state.OrthoTop != state.OrthoBottom;
}

bool ContentDiffers(const TOGLlabelInfo& a, const TOGLlabelInfo& b) {
  if (a.ContentMode != b.ContentMode || a.BackgroundColor != b.BackgroundColor ||
      a.FrameWidth != b.FrameWidth || a.Margins != b.Margins || a.FrameColor != b.FrameColor)
    return true;
  // The modes are equal from here on, so only the fields that this mode draws from are compared; a
  // new font doesn't rebuild an image label.
  if (b.ContentMode == 0)
    return a.Text != b.Text || a.FontName != b.FontName || a.FontSize != b.FontSize ||
           a.TextColor != b.TextColor || a.MaxWidth != b.MaxWidth;
  if (b.ContentMode == 1) return a.ImageName != b.ImageName || a.ImageRect != b.ImageRect;
  return false;
}

}  // namespace

TOGLlabelModel::TOGLlabelModel(TOGLrenderScheme renderScheme, const TOGLlabelInfo& info)
    : TOGLmodel(renderScheme), Info(info) {
  BuildContent();
  // A label fixed to the screen must not follow the scene's zoom; this flag also decides whether
  // UpdatePlacement and HitTest apply Zoom.
  if (Info.PositioningMode == 1) UseSceneProjection = false;
}

std::unique_ptr<TOGLdrawable> TOGLlabelModel::CreateQuadDrawable(
    const float (&texCoords)[8]) const {
  // The square has side 1 and is centred on the origin, so the scaled axes in ModelMatrix directly
  // become the label's width and height.
  const float corners[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
  const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  std::unique_ptr<TOGLdrawable> quad = CreateDrawable(GL_QUADS, 4);
  quad->UploadPositions(corners, GL_STATIC_DRAW);
  quad->UploadNormals(normals, GL_STATIC_DRAW);
  quad->UploadTexCoords(texCoords, GL_STATIC_DRAW);
  return quad;
}

void TOGLlabelModel::BuildContent() {
  ClearDrawables();
  std::unique_ptr<TOGLdrawable> quad;
  if (Info.ContentMode == 0) {
    LabelWidth = 0;
    LabelHeight = 0;
    // The old drawables are already gone and the size is 0, so an empty text leaves a label that
    // draws nothing.
    if (Info.Text.empty()) return;
    TOGLtextTextureParams params;
    params.Text = Info.Text;
    params.FontSize = Info.FontSize;
    params.FontName = Info.FontName;
    params.TextColor = Packed(Info.TextColor);
    params.BackgroundColor = Packed(Info.BackgroundColor);
    params.TopMargin = Info.Margins[0];
    params.BottomMargin = Info.Margins[1];
    params.LeftMargin = Info.Margins[2];
    params.RightMargin = Info.Margins[3];
    params.FrameWidth = Info.FrameWidth;
    params.FrameColor = Packed(Info.FrameColor);
    params.MaxWidth = Info.MaxWidth;
    // Each text texture gets a name of its own, so two labels never share one by accident, even
    // with equal text.
    const std::string name = TUUID::CreateNew().ToString();
    const TOGLtexCoords coords = TOGLtextureManager::CreateTextTexture(name, params);
    const auto l = static_cast<float>(coords.Left);
    const auto r = static_cast<float>(coords.Right);
    const auto b = static_cast<float>(coords.Bottom);
    const auto t = static_cast<float>(coords.Top);
    try {
      quad = CreateQuadDrawable({l, b, r, b, r, t, l, t});
      quad->SetTexture(name);
    } catch (...) {
      // A texture nobody uses yet would stay until the manager ends.
      quad.reset();
      TOGLtextureManager::Release(name);
      throw;
    }
    TOGLtextureManager::GetTextureSize(name, LabelWidth, LabelHeight);
  } else if (Info.ContentMode == 1) {
    const auto l = static_cast<float>(Info.ImageRect[0]);
    const auto r = static_cast<float>(Info.ImageRect[1]);
    const auto t = static_cast<float>(Info.ImageRect[2]);
    const auto b = static_cast<float>(Info.ImageRect[3]);
    quad = CreateQuadDrawable({l, b, r, b, r, t, l, t});
    quad->SetTexture(Info.ImageName);
    int32_t width = 0;
    int32_t height = 0;
    TOGLtextureManager::GetImageSize(Info.ImageName, width, height);
    // The rectangle holds fractions of the image: 0.25 to 0.75 of a 200 pixel wide image gives
    // 100. The absolute value keeps the size positive for a mirrored rectangle.
    LabelWidth = static_cast<int32_t>(
        std::nearbyint(width * std::abs(Info.ImageRect[0] - Info.ImageRect[1])));
    LabelHeight = static_cast<int32_t>(
        std::nearbyint(height * std::abs(Info.ImageRect[2] - Info.ImageRect[3])));
  } else {
    throw EOGLlabelModel("Unknown label content mode.");
  }
  quad->SetLightingEnabled(true);
  quad->SetUseTexture(true);
  AddDrawable(std::move(quad));
}

void TOGLlabelModel::SetLabelInfo(const TOGLlabelInfo& info) {
  const bool rebuild = ContentDiffers(Info, info);
  // BuildContent reads Info, so the old values are compared first, then replaced, and only then is
  // the content rebuilt.
  Info = info;
  if (rebuild) BuildContent();
  if (Info.PositioningMode == 1) UseSceneProjection = false;
}

void TOGLlabelModel::SetLightingEnabled(bool enabled) {
  // BuildContent adds at most one drawable, so the front one is the whole label. A rebuild creates
  // a new quad with lighting on again.
  if (!Drawables.empty()) Drawables.front()->SetLightingEnabled(enabled);
}

void TOGLlabelModel::UpdatePlacement(const TOGLstate& state) {
  if (Drawables.empty()) return;
  const TCameraAxes axes = CameraAxes(state);
  TVector3d right = axes.Right;
  TVector3d up = axes.Up;
  TVector3d position{0, 0, 0};
  if (state.ProjectionMode == 0) {
    if (Info.PositioningMode > 1) throw EOGLlabelModel("Unknown positioning mode.");
    // An empty viewport or orthographic box leaves the label unsized at the origin.
    if (OrthographicViewUsable(state)) {
      const double w = state.OrthoRight - state.OrthoLeft;
      const double h = state.OrthoTop - state.OrthoBottom;
      const double vw = state.Viewport.Width;
      const double vh = state.Viewport.Height;
      // Pixels become view units: 100 pixels at size factor 1, with a box 2 wide on 800 pixels,
      // give 0.25. If the aspect factor is 2, the visible box is 4 wide, and the correction below
      // makes this 0.5, again 100 pixels.
      double sx = LabelWidth * Info.SizeFactor * w / vw;
      double sy = LabelHeight * Info.SizeFactor * h / vh;
      if (UseSceneProjection) {
        // The scene projection shrinks by Zoom, as the division in HitTest shows, so multiplying
        // here keeps the pixel size constant.
        sx *= state.Zoom;
        sy *= state.Zoom;
      }
      const double a = AspectFactor(state);
      if (a >= 1)
        sx *= a;
      else
        sy /= a;
      right = {right.x * sx, right.y * sx, right.z * sx};
      up = {up.x * sy, up.y * sy, up.z * sy};
      if (Info.PositioningMode == 0) {
        position = {Info.AnchorPoint[0], Info.AnchorPoint[1], Info.AnchorPoint[2]};
      } else {
        double x = (Info.ScreenX / vw) * w + state.OrthoLeft;
        // Screen y runs downwards and view y upwards, hence the 1 minus: ScreenY 0 lands on
        // OrthoTop. Both coordinates are then widened like the box itself.
        double y = (1 - Info.ScreenY / vh) * h + state.OrthoBottom;
        if (a >= 1)
          x *= a;
        else
          y /= a;
        // ScreenDepth blends linearly from OrthoNear at 0 to OrthoFar at 1.
        const double depth =
            Info.ScreenDepth * state.OrthoFar + (1 - Info.ScreenDepth) * state.OrthoNear;
        // The unit axes are needed here, because right and up already carry the label's size.
        const TVector3d& r = axes.Right;
        const TVector3d& u = axes.Up;
        const TVector3d& d = axes.Direction;
        position = {axes.Center.x + depth * d.x + y * u.x + x * r.x,
                    axes.Center.y + depth * d.y + y * u.y + x * r.y,
                    axes.Center.z + depth * d.z + y * u.z + x * r.z};
      }
      // The position names the point of the label chosen by its alignment (a 3 x 3 grid read
      // row by row from the top left); the quad is centred on the model's origin, so the origin
      // moves from that point to the label's centre. Values past the grid centre the label.
      const int alignment = Info.Alignment <= 8 ? Info.Alignment : 4;
      // Alignment 0 gives 0.5 and -0.5, so the centre lies half a width right of and half a height
      // below the position; 8 gives the opposite, and 4 gives zero for both.
      const double toCentreX = 0.5 * (1 - alignment % 3);
      const double toCentreY = -0.5 * (1 - alignment / 3);
      position = {position.x + toCentreX * right.x + toCentreY * up.x,
                  position.y + toCentreX * right.y + toCentreY * up.y,
                  position.z + toCentreX * right.z + toCentreY * up.z};
    }
  }
  const TVector3d& d = axes.Direction;
  // The axes and the position are stored one after another as the matrix columns, so corner (0.5,
  // 0.5, 0) lands at position plus half of right and half of up.
  ModelMatrix = {right.x, right.y, right.z, 0, up.x,       up.y,       up.z,       0,
                 d.x,     d.y,     d.z,     0, position.x, position.y, position.z, 1};
}

bool TOGLlabelModel::HitTest(const TOGLstate& state, int32_t x, int32_t y) const {
  if (!Visible || Drawables.empty() || !Drawables.front()->Visible) return false;
  if (!OrthographicViewUsable(state)) return false;
  const TCameraAxes axes = CameraAxes(state);
  const double w = state.OrthoRight - state.OrthoLeft;
  const double h = state.OrthoTop - state.OrthoBottom;
  const double vw = state.Viewport.Width;
  const double vh = state.Viewport.Height;
  const double a = AspectFactor(state);
  // Undoes the placement in view units: offset from the camera centre, share along each axis, then
  // zoom and aspect factor taken out before the box is mapped to the viewport.
  auto toPixel = [&](const TVector3d& corner, int32_t& px, int32_t& py) {
    const TVector3d relative = Sub(OGLTransformPoint(ModelMatrix, corner), axes.Center);
    double sx = Dot(relative, axes.Right);
    double sy = Dot(relative, axes.Up);
    if (UseSceneProjection) {
      sx /= state.Zoom;
      sy /= state.Zoom;
    }
    if (a >= 1)
      sx /= a;
    else
      sy *= a;
    px = static_cast<int32_t>(std::nearbyint(vw * (sx - state.OrthoLeft) / w));
    py = static_cast<int32_t>(std::nearbyint(vh - vh * (sy - state.OrthoBottom) / h));
  };
  int32_t x1, y1, x2, y2;
  // Two opposite corners are enough because the quad's sides run along the screen axes. The lower
  // left corner has the larger pixel y, so the test below sorts each pair.
  toPixel({-0.5, -0.5, 0}, x1, y1);
  toPixel({0.5, 0.5, 0}, x2, y2);
  return x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) &&
         y <= std::max(y1, y2);
}
