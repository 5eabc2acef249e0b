// Axis cross and gradient background snap-ins of the simple camera.
#include "view/ui/ViewSnapIns.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "render/OpenGL.h"
#include "render/PortableTextRenderer.h"
#include "shell/KorvaneModule.h"
#include "view/ViewPort.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace ogl;

namespace {

// Draws a small axis cross in the lower-left corner of a viewport, tells which part of it lies
// under a pixel, and paints a gradient behind the view, all in immediate-mode OpenGL. Layout turns
// the settings and the model-view matrix into eye-space axes, slab sizes and a corner rectangle in
// pixels. Draw runs it first, and HitTest reads what it left, so a hit test needs an earlier
// layout. Slabs gives both the same three quarter discs, but each builds the outline itself, so a
// change of shape belongs in both. The gradient shares no state with the cross.
constexpr const char* SettingGroup = "setting";

TVector3f Add(const TVector3f& a, const TVector3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVector3f Scaled(const TVector3f& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length(const TVector3f& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Both the stored value and the fallback are whole percentages: 20 comes back as 0.2.
float Setting(const char* key, float fallback) {
  return static_cast<float>(ConfigHandler().GetIntDefault(SettingGroup, key,
                                                          static_cast<int32_t>(fallback))) /
         100.0f;
}

bool ShowPlanes() { return ConfigHandler().GetBoolDefault(SettingGroup, "coordshowplanes", true); }

struct TRGB {
  float R, G, B;
};

// Red sits in the lowest byte, then green, then blue; the top byte is ignored. 0x00FF8000 gives R
// 0, G about 0.5 and B 1.
TRGB NamedColor(const std::string& name) {
  const auto c = static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor(name));
  return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>((c >> 16) & 0xFF) / 255.0f};
}

// Lightness raised by 50 on a 0..255 scale, through hue, lightness and saturation; a lightness
// above 255 is kept at 255.
TRGB Lightened(const TRGB& c) {
  // Pure red (1, 0, 0) has lightness 0.5, hue 0 and saturation 1. Raised to about 0.696 it gives q
  // = 1 and p = 0.392, so the result is (1, 0.392, 0.392).
  const float maxC = std::max({c.R, c.G, c.B});
  const float minC = std::min({c.R, c.G, c.B});
  float l = (maxC + minC) / 2;
  float h = 0, s = 0;
  // For a grey the spread d would be 0 and the divisions below would fail, so hue and saturation
  // stay 0.
  if (maxC != minC) {
    const float d = maxC - minC;
    s = l > 0.5f ? d / (2 - maxC - minC) : d / (maxC + minC);
    if (maxC == c.R)
      h = (c.G - c.B) / d + (c.G < c.B ? 6 : 0);
    else if (maxC == c.G)
      h = (c.B - c.R) / d + 2;
    else
      h = (c.R - c.G) / d + 4;
    h /= 6;
  }
  l = std::min(l + 50.0f / 255.0f, 1.0f);
  if (s == 0) return {l, l, l};
  const auto hue = [](float p, float q, float t) {
    // The red and blue channels come in a third of a turn off the hue, so t can leave [0, 1] by
    // less than one turn.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
  };
  const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  const float p = 2 * l - q;
  return {hue(p, q, h + 1.0f / 3), hue(p, q, h), hue(p, q, h - 1.0f / 3)};
}

}  // namespace

TSnapIn_CoordSystem::TSnapIn_CoordSystem(ISnapIn_ModuleInterface* module)
    : TQMS_ModuleSnapIn(module) {
  // Has to come first, since the starting slab factors are taken from MaxPlaneSize; Layout later
  // replaces them.
  ReadPlaneSettings();
  PlaneFactorZ = PlaneFactorX = PlaneFactorY = MaxPlaneSize;
}

void TSnapIn_CoordSystem::ReadPlaneSettings() {
  PlaneThickness = Setting("coordplanethickness", 10);
  MinPlaneSize = Setting("coordminplanesize", 25);
  MaxPlaneSize = Setting("coordmaxplanesize", 75);
}

void TSnapIn_CoordSystem::Layout(TViewPort& port) {
  ReadPlaneSettings();
  const float visibleWidth = port.GetZoom();
  const float visibleHeight = port.GetScaledHeight();
  // A share of the shorter visible side, so the cross fits in narrow and in flat views alike.
  AxisLength = Setting("coordsize", 20) * std::min(visibleWidth, visibleHeight);
  const float l = AxisLength;
  Origin = {-visibleWidth / 2 + l / 2, -visibleHeight / 2 + l / 2, 0};
  // The first three columns of the matrix are the model's x, y and z axes as seen in eye space.
  // With unit columns an arm is l / 2.6 long, so a label at 1.2 arms sits 0.46 l from the origin,
  // still inside the square of side l.
  const auto& m = port.GetModelView();
  for (int a = 0; a < 3; ++a)
    Axes[static_cast<size_t>(a)] = Scaled({m[4 * a], m[4 * a + 1], m[4 * a + 2]}, l / 2.6f);
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The lower-left and upper-right corners of the square in pixels. Screen y grows downwards, so
  // y1 of the upper corner becomes the top of the rectangle and y0 the bottom.
  port.EyeToScreen({-visibleWidth / 2, -visibleHeight / 2, 0}, x0, y0);
  port.EyeToScreen({-visibleWidth / 2 + l, -visibleHeight / 2 + l, 0}, x1, y1);
  CornerRect = {x0 + port.GetLeft(), y1 + port.GetTop(), x1 + port.GetLeft(), y0 + port.GetTop()};
  // Maps the eye-space z of the axis direction from [-1, 1] to [MinPlaneSize, MaxPlaneSize], so a
  // slab grows as its normal turns towards the viewer. With 0.25 and 0.75, z = 0 gives 0.5 and z =
  // 1 gives 0.75. A zero-length axis counts as z = 0.
  const auto factor = [this](const TVector3f& a) {
    const float length = Length(a);
    const float z = length > 0 ? a.z / length : 0;
    return z * (MaxPlaneSize - MinPlaneSize) / 2 + (MaxPlaneSize + MinPlaneSize) / 2;
  };
  PlaneFactorX = factor(Axes[0]);
  PlaneFactorY = factor(Axes[1]);
  PlaneFactorZ = factor(Axes[2]);
}

// The axes go round in cyclic order, so U, V and N have the same handedness in all three slabs and
// their faces wind alike.
std::array<TSnapIn_CoordSystem::TSlab, 3> TSnapIn_CoordSystem::Slabs() const {
  return {TSlab{Axes[1], Axes[2], Axes[0], PlaneFactorX}, TSlab{Axes[2], Axes[0], Axes[1], PlaneFactorY},
          TSlab{Axes[0], Axes[1], Axes[2], PlaneFactorZ}};
}

void TSnapIn_CoordSystem::Draw() {
  ISnapIn_ModuleInterface* module = GetModule();
  TViewPort* port = module != nullptr ? module->GetViewPort() : nullptr;
  if (port == nullptr) return;
  Layout(*port);
  // The axes already carry the model's rotation, so the matrix must start from identity or the
  // rotation would apply twice. The push comes after the reset and therefore saves the identity,
  // not the caller's matrix.
  glLoadIdentity();
  glPushMatrix();
  glTranslatef(Origin.x, Origin.y, Origin.z);
  glLineWidth(1);
  const TRGB colors[3] = {NamedColor("coordsystem_x"), NamedColor("coordsystem_y"),
                          NamedColor("coordsystem_z")};
  glBegin(GL_LINES);
  for (int a = 0; a < 3; ++a) {
    glColor4f(colors[a].R, colors[a].G, colors[a].B, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(Axes[a].x, Axes[a].y, Axes[a].z);
  }
  glEnd();
  // The setting also governs the origin sphere; without it only the three lines and their letters
  // are drawn.
  if (ShowPlanes()) {
    const auto slabs = Slabs();
    for (int a = 0; a < 3; ++a) {
      const TSlab& slab = slabs[static_cast<size_t>(a)];
      const TRGB fill = Lightened(colors[a]);
      // The slab extends away from its normal axis, so its upper face passes through the origin. N
      // has the arm's length, which makes the thickness a share of the arm.
      const TVector3f d = Scaled(slab.N, -PlaneThickness);
      std::vector<TVector3f> arc;
      // Eight segments need nine points, 11.25 degrees apart, from the U axis at 0 to the V axis
      // at 90 degrees.
      for (int i = 0; i <= ArcSegments; ++i) {
        const float angle = static_cast<float>(i) * (std::numbers::pi_v<float> / 2) / ArcSegments;
        arc.push_back(Add(Scaled(slab.V, slab.Factor * std::sin(angle)),
                          Scaled(slab.U, slab.Factor * std::cos(angle))));
      }
      const auto vertex = [](const TVector3f& p) { glVertex3f(p.x, p.y, p.z); };
      glColor4f(fill.R, fill.G, fill.B, 1);
      glBegin(GL_TRIANGLE_FAN);
      vertex({0, 0, 0});
      for (const auto& p : arc) vertex(p);
      glEnd();
      glBegin(GL_TRIANGLE_STRIP);
      vertex({0, 0, 0});
      vertex(d);
      for (const auto& p : arc) {
        vertex(p);
        vertex(Add(p, d));
      }
      // Repeating the first pair closes the wall along the second straight side.
      vertex({0, 0, 0});
      vertex(d);
      glEnd();
      glBegin(GL_TRIANGLE_FAN);
      vertex(d);
      // Walked backwards so that the underside, which faces the other way, has the opposite
      // winding to the upper face.
      for (auto p = arc.rbegin(); p != arc.rend(); ++p) vertex(Add(*p, d));
      glEnd();
      glColor4f(colors[a].R, colors[a].G, colors[a].B, 1);
      glBegin(GL_LINE_LOOP);
      vertex({0, 0, 0});
      for (const auto& p : arc) vertex(p);
      glEnd();
      glBegin(GL_LINE_LOOP);
      vertex(d);
      for (const auto& p : arc) vertex(Add(p, d));
      glEnd();
      glBegin(GL_LINES);
      vertex({0, 0, 0});
      vertex(d);
      vertex(Scaled(slab.U, slab.Factor));
      vertex(Add(Scaled(slab.U, slab.Factor), d));
      vertex(Scaled(slab.V, slab.Factor));
      vertex(Add(Scaled(slab.V, slab.Factor), d));
      glEnd();
    }
    // The origin sphere as latitude bands.
    const TRGB origin = NamedColor("coordsystem_origin");
    glColor4f(origin.R, origin.G, origin.B, 1);
    // HitTest uses the same radius for the origin, so the two have to change together.
    const float radius = Length(Axes[0]) * PlaneThickness;
    for (int stack = 0; stack < 25; ++stack) {
      const float a0 = std::numbers::pi_v<float> * stack / 25 - std::numbers::pi_v<float> / 2;
      const float a1 = a0 + std::numbers::pi_v<float> / 25;
      glBegin(GL_QUAD_STRIP);
      // The slice after the last repeats the first meridian at a full turn, which closes the ring.
      for (int slice = 0; slice <= 25; ++slice) {
        const float b = 2 * std::numbers::pi_v<float> * slice / 25;
        for (const float a : {a0, a1}) {
          const TVector3f p{std::cos(a) * std::cos(b), std::cos(a) * std::sin(b), std::sin(a)};
          glNormal3f(p.x, p.y, p.z);
          glVertex3f(radius * p.x, radius * p.y, radius * p.z);
        }
      }
      glEnd();
    }
  }
  // Drops the depths of the cross so that they cannot hide what is drawn later.
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  std::array<TPixelPoint, 3> labels{};
  for (int a = 0; a < 3; ++a) {
    int32_t px = 0, py = 0;
    // EyeToScreen takes eye coordinates and knows nothing of the glTranslatef above, so Origin is
    // added by hand.
    port->EyeToScreen(Add(Origin, Scaled(Axes[a], 1.2f)), px, py);
    labels[static_cast<size_t>(a)] = {px, py};
  }
  port->Setup2DProjection();
  glColor4f(0, 0, 0, 1);
  if (TPortableTextRenderManager* text = GetTextRenderManager()) {
    const char* names[] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a) text->RenderText(labels[static_cast<size_t>(a)], names[a], 1, true);
  }
  // Sets a fixed state for the caller instead of restoring the one found on entry.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glPopMatrix();
}

bool TSnapIn_CoordSystem::HitTest(int32_t x, int32_t y) {
  // Cleared before the early returns, so GetHovered does not report an element from an earlier
  // pixel.
  Hovered = HoverNothing;
  ISnapIn_ModuleInterface* module = GetModule();
  TViewPort* port = module != nullptr ? module->GetViewPort() : nullptr;
  if (!ShowPlanes() || port == nullptr) return false;
  if (!(x > CornerRect[0] && x < CornerRect[2] && y > CornerRect[1] && y < CornerRect[3]))
    return false;
  const TVector3f start = port->ScreenToViewPlane(x, y);
  // The ray runs straight along the viewing direction, in the same eye space as Origin and Axes.
  const TMRay ray(TMVector(start), TMVector(0, 0, -1));
  float best = 1e10f;
  // Keeps the hit with the smallest t. The comparison is strict, so on a tie the element tested
  // first stays: slabs, then axes, then the origin.
  const auto consider = [&](bool hit, float t, uint8_t code) {
    if (hit && t < best) {
      best = t;
      Hovered = code;
    }
  };
  const auto slabs = Slabs();
  // Listed in slab order x, y, z; the enum numbers the planes z, x, y, so the code cannot be
  // computed from the index.
  const uint8_t slabCodes[3] = {HoverPlaneX, HoverPlaneY, HoverPlaneZ};
  for (int a = 0; a < 3; ++a) {
    const TSlab& slab = slabs[static_cast<size_t>(a)];
    const TVector3f d = Scaled(slab.N, -PlaneThickness);
    std::vector<TVector3f> arc;
    for (int i = 0; i <= ArcSegments; ++i) {
      const float angle = static_cast<float>(i) * (std::numbers::pi_v<float> / 2) / ArcSegments;
      // The same outline as in Draw, but with Origin added, because no matrix shifts these points.
      arc.push_back(Add(Origin, Add(Scaled(slab.V, slab.Factor * std::sin(angle)),
                                    Scaled(slab.U, slab.Factor * std::cos(angle)))));
    }
    const TVector3f o = Origin;
    const TVector3f od = Add(Origin, d);
    float t = 0;
    int corner = 0;
    // The upper face is flat, so the ray meets it at most once and the first triangle hit ends the
    // search.
    for (size_t i = 0; i + 1 < arc.size(); ++i)
      if (ray.IntersectTriangle(o, arc[i], arc[i + 1], t, corner)) {
        consider(true, t, slabCodes[a]);
        break;
      }
    std::vector<TVector3f> band{o, od};
    for (const auto& p : arc) {
      band.push_back(p);
      band.push_back(Add(p, d));
    }
    band.push_back(o);
    band.push_back(od);
    // Takes each three neighbouring points as a triangle, as the strip in Draw does: 22 points
    // make 20 triangles. There is no break, since a ray can pass through two walls and the nearer
    // one counts.
    for (size_t i = 0; i + 2 < band.size(); ++i)
      if (ray.IntersectTriangle(band[i], band[i + 1], band[i + 2], t, corner))
        consider(true, t, slabCodes[a]);
    for (size_t i = arc.size() - 1; i > 0; --i)
      if (ray.IntersectTriangle(od, Add(arc[i], d), Add(arc[i - 1], d), t, corner)) {
        consider(true, t, slabCodes[a]);
        break;
      }
  }
  // Each axis starts beyond the larger of the two slabs that contain it.
  const float gaps[3] = {std::max(PlaneFactorY, PlaneFactorZ), std::max(PlaneFactorX, PlaneFactorZ),
                         std::max(PlaneFactorX, PlaneFactorY)};
  const uint8_t axisCodes[3] = {HoverAxisX, HoverAxisY, HoverAxisZ};
  for (int a = 0; a < 3; ++a) {
    const TVector3f axis = Axes[static_cast<size_t>(a)];
    float t = 0;
    TVector3f closest{};
    // The catch radius is half a slab thickness, which makes the thin line easier to point at.
    const bool hit = ray.PassesNearSegment(Add(Origin, Scaled(axis, gaps[a])), Add(Origin, axis),
                                           Length(axis) * PlaneThickness / 2, t, closest);
    consider(hit, t, axisCodes[a]);
  }
  float t = 0;
  consider(ray.IntersectSphere(Origin, Length(Axes[0]) * PlaneThickness, t), t, HoverOrigin);
  return Hovered != HoverNothing;
}

// Read at each call, so a changed setting shows at the next draw. A strength of 40 gives 0.4, and
// 150 gives 1.
float TSnapIn_Background_Gradient::BottomAlpha() {
  const int32_t strength =
      ConfigHandler().GetIntDefault(SettingGroup, "backgroundgradientstrength", 40);
  return std::clamp(static_cast<float>(strength) / 100.0f, 0.0f, 1.0f);
}

void TSnapIn_Background_Gradient::DrawBackground(TViewPort& port) {
  const float alpha = BottomAlpha();
  // Both matrices are saved before the 2D set-up and popped at the end, which leaves the
  // model-view stack current.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  port.Setup2DProjection();
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Smooth shading blends the alpha between the corners; flat shading would give the whole quad a
  // single alpha.
  glShadeModel(GL_SMOOTH);
  const auto w = static_cast<float>(port.GetWidth());
  const auto h = static_cast<float>(port.GetHeight());
  glBegin(GL_QUADS);
  // Clear black at y = 0 runs to black with the full alpha at y = h. With alpha 0.4 the colours
  // behind keep 80 percent at half height and 60 percent at the bottom edge.
  glColor4f(0, 0, 0, 0);
  glVertex3f(0, 0, 1);
  glVertex3f(w, 0, 1);
  glColor4f(0, 0, 0, alpha);
  glVertex3f(w, h, 1);
  glVertex3f(0, h, 1);
  glEnd();
  glShadeModel(GL_FLAT);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  // The quad is only a backdrop, so its depths must not hide the model drawn after it.
  glClear(GL_DEPTH_BUFFER_BIT);
  // Culling and lighting end up on and blending off, whatever they were before the call.
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glDisable(GL_BLEND);
}
