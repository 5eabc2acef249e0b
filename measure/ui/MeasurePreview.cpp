/*
 * Works out the figure of a measurement from at most four points and draws it with fixed-function
 * OpenGL. SetPoints and SetCircle put the hovered points into slots chosen by Mode and Stage. Draw
 * runs two switches: the first computes the value, its end points and the helper circles, the
 * second draws them and writes LabelPos and LabelText. DrawLabel only shows what Draw left there,
 * so it has to run after Draw. Stage is raised from outside with each pick, which moves the next
 * hover on to the next slot.
 */
#include "measure/ui/MeasurePreview.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "measure/MarkingMath.h"
#include "measure/MeshMarking.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "render/OpenGLWrapper.h"
#include "render/PortableTextRenderer.h"
#include "view/ViewPort.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace ogl;
using namespace marking;

namespace {

int32_t NamedColor(const std::string& name) {
  return ConfigHandler().GetColorManager().GetColor(name);
}

void Vertex(TVector3f v) { glVertex3f(v.x, v.y, v.z); }

void Segment(TVector3f a, TVector3f b) {
  glBegin(GL_LINES);
  Vertex(a);
  Vertex(b);
  glEnd();
}

void Points(std::initializer_list<TVector3f> points) {
  glBegin(GL_POINTS);
  for (const TVector3f& p : points) Vertex(p);
  glEnd();
}

// Pattern 0x5555 has every other bit set and factor 4 stretches each bit, giving dashes of four
// pixels with gaps of four. Each segment has its own glBegin, so the pattern starts afresh for it.
void StippledSegments(std::initializer_list<std::pair<TVector3f, TVector3f>> segments) {
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(4, 0x5555);
  for (const auto& [a, b] : segments) Segment(a, b);
  glDisable(GL_LINE_STIPPLE);
}

// Needs the vertex array enabled by the caller. OpenGL reads straight from the buffer's memory, so
// the buffer must not change between these two calls.
void DrawLinesBuffer(const TGLPointVertexBuffer& lines) {
  if (lines.GetCount() == 0) return;
  glVertexPointer(3, GL_FLOAT, 0, lines.GetData());
  glDrawArrays(GL_LINES, 0, lines.GetCount());
}

// The circle through a, b and c; false for collinear points.
bool CircleCentre(TVector3f a, TVector3f b, TVector3f c, TVector3f& centre) {
  // The cross product's length is twice the triangle's area, so this also rejects coinciding
  // points. Right-angled legs of 0.0005 give 0.00000025 and fail.
  if (Length(CrossF(Sub(b, a), Sub(c, a))) <= 1e-6f) return false;
  try {
    // An exception while drawing a hover would break off the frame, so it becomes false and the
    // caller draws nothing.
    centre = TriangleCircumcentre(a, b, c);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The angle between u and v with the cosine clamped; 0 when either is shorter than 0.0001.
float ClampedAngle(TVector3f u, TVector3f v) {
  const float lu = Length(u);
  const float lv = Length(v);
  if (lu < 1e-4f || lv < 1e-4f) return 0;
  // Rounding can push the cosine of parallel vectors slightly past 1, where acos yields NaN.
  return std::acos(std::clamp(Dot(u, v) / (lu * lv), -1.0f, 1.0f));
}

// Both legs scaled to 1.5 times the longer one; false when one is shorter than 0.00001.
bool ScaleLegs(TVector3f& u, TVector3f& v, float& r) {
  const float lu = Length(u);
  const float lv = Length(v);
  if (lu < 1e-5f || lv < 1e-5f) return false;
  // Legs of 2 and 4 give r = 6: the first is scaled by 3, the second by 1.5, and both end up 6
  // long.
  r = 1.5f * std::max(lu, lv);
  u = Scale(u, r / lu);
  v = Scale(v, r / lv);
  return true;
}

}  // namespace

std::string PreviewLengthText(float value, bool diameter) {
  char number[64];
  // Distances to a plane carry a sign, which the label drops. With a unit factor of 10 a value of
  // -25 reads 2.50.
  std::snprintf(number, sizeof number, "%.2f", std::fabs(value) / LengthUnitFactor.load());
  // snprintf follows LC_NUMERIC, which the program keeps at "C"; the label must read '.'
  std::string text = number;
  std::replace(text.begin(), text.end(), ',', '.');
  text += " " + GetLengthUnitName();
  if (diameter) text = StringResources().GetString("GENERAL_DIAMETER") + text;
  return text;
}

TMeasurePreview::TMeasurePreview() { Clear(); }

// Mode falls back to 0 as well, so a caller in another mode has to set it again afterwards. The
// points keep their old values; Visible being false keeps Draw from using them.
void TMeasurePreview::Clear() {
  Mode = 0;
  Stage = 0;
  Visible = false;
  Lines.Clear();
  LabelText.clear();
  LabelPos = {0, 0, 0};
}

// A hover overwrites only the slot of the current stage, so points picked earlier stay. In modes
// with several stages Visible changes only in the last one, when all points of the figure are
// there.
void TMeasurePreview::SetPoints(TVector3f a, TVector3f b, bool valid) {
  if (Stage == 0) Stage = 1;
  switch (Mode) {
    case 0:
      if (Stage == 1) {
        P1 = a;
      } else {
        Visible = valid;
        P2 = a;
      }
      break;
    // The first pick fills P2 and P3, as plane point and normal in mode 1 and as edge ends in mode
    // 7; the single point follows in P1. Mode 6 fills the same slots in reverse order, which lets
    // 6 and 7 share their branches in Draw.
    case 1:
    case 7:
      if (Stage == 1) {
        P2 = a;
        P3 = b;
      } else {
        Visible = valid;
        P1 = a;
      }
      break;
    case 2:
    case 4:
      if (Stage == 1) {
        P1 = a;
      } else if (Stage == 2) {
        P2 = a;
      } else {
        Visible = valid;
        P3 = a;
      }
      break;
    // One hover delivers both points, so there is no later stage to wait for.
    case 3:
    case 5:
      Visible = valid;
      P1 = a;
      P2 = b;
      break;
    case 6:
      if (Stage == 1) {
        P1 = a;
      } else {
        Visible = valid;
        P2 = a;
        P3 = b;
      }
      break;
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
      if (Stage == 1) {
        P1 = a;
        P2 = b;
      } else {
        Visible = valid;
        P3 = a;
        P4 = b;
      }
      break;
    case 10:
      if (Stage == 1) {
        P1 = a;
      } else if (Stage == 2) {
        P2 = a;
      } else if (Stage == 3) {
        P3 = a;
      } else {
        Visible = valid;
        P4 = a;
      }
      break;
    // There is no value to show in this mode, so the preview stays hidden whatever valid says.
    case 15:
      Visible = false;
      P1 = a;
      break;
    default:
      break;
  }
}

// c1 and c2 lie on the circle and must not be in line with the centre, because Draw needs them to
// fix the circle's plane.
void TMeasurePreview::SetCircle(TVector3f centre, TVector3f c1, TVector3f c2, bool valid) {
  if (Stage == 0) Stage = 1;
  if (Mode != 3) return;
  Visible = valid;
  P1 = centre;
  P2 = c1;
  P3 = c2;
}

void TMeasurePreview::Draw(TViewPort& viewport) {
  // Comes before the Visible test so that a hidden preview keeps no circles from an earlier frame.
  Lines.Clear();
  if (!Visible) return;

  // q and f are the ends of the value line; apex, legU and legW span an angle. Every return in the
  // first switch comes before the line width, colours and blending are touched.
  TVector3f q{0, 0, 0}, f{0, 0, 0}, apex{0, 0, 0}, legU{0, 0, 0}, legW{0, 0, 0};
  float value = 0, r = 0, angle = 0;
  TVector3f corners[4];

  switch (Mode) {
    case 0:
    case 5:
      // Mode 0 needs a second stage because P2 is not set by the first hover, while mode 5 gets
      // both ends at once.
      if (Stage < (Mode == 0 ? 2 : 1)) return;
      q = P1;
      f = P2;
      value = Length(Sub(P1, P2));
      break;
    case 1: {
      if (Stage < 2) return;
      const TVector3f n = P3;
      value = PointPlaneDistance(P2, n, P1);
      q = P1;
      // Going back from P1 along the normal by the signed distance gives the foot in the plane:
      // with a distance of 5 that is P1 minus 5 n, on either side of the plane.
      f = Sub(P1, Scale(n, value));
      const TVector3f min{PartBox.Minimum.x, PartBox.Minimum.y, PartBox.Minimum.z};
      const TVector3f max{PartBox.Maximum.x, PartBox.Maximum.y, PartBox.Maximum.z};
      const TVector3f c0 = Middle(min, max);
      const float radius = Length(Sub(max, c0));
      // The centre of the part's box is moved along the normal into the measured plane. The square
      // drawn around it has half the box diagonal as half its side, so a diagonal of 10 gives a
      // side of 10.
      const TVector3f c = Add(c0, Scale(n, PointPlaneDistance(c0, n, P2)));
      TVector3f v = Sub(P2, f);
      if (Length(v) < 0.001f) v = {0, 0, 1};
      const TVector3f u1 = Scale(Normalised(CrossF(n, v)), radius);
      const TVector3f u2 = Scale(Normalised(CrossF(n, u1)), radius);
      // The corners go round the square (++, +-, --, -+); another order would make the polygon
      // cross itself.
      corners[0] = Add(Add(c, u1), u2);
      corners[1] = Sub(Add(c, u1), u2);
      corners[2] = Sub(Sub(c, u1), u2);
      corners[3] = Add(Sub(c, u1), u2);
      break;
    }
    case 2: {
      TVector3f c;
      if (!CircleCentre(P1, P2, P3, c)) return;
      q = P1;
      // Mirroring P1 at the centre gives the opposite end of the diameter: centre (1,0,0) and P1
      // (3,0,0) give (-1,0,0) and a value of 4.
      f = Sub(Scale(c, 2), P1);
      value = Length(Sub(f, q));
      // Two points in line with the centre span no plane for the circle, as when P3 lies opposite
      // P1. Then another pair of the three is tried.
      if (Length(CrossF(Sub(P3, c), Sub(P1, c))) > 1e-4f)
        Lines.AddCircle(c, P1, value / 2, P3);
      else if (Length(CrossF(Sub(P2, c), Sub(P1, c))) > 1e-4f)
        Lines.AddCircle(c, P1, value / 2, P2);
      else if (Length(CrossF(Sub(P3, c), Sub(P2, c))) > 1e-4f)
        Lines.AddCircle(c, P2, value / 2, P3);
      else
        return;
      break;
    }
    case 3:
      // Here P1 is the centre and P2 and P3 lie on the circle, unlike mode 2, where all three are
      // on it.
      q = P2;
      f = Sub(Scale(P1, 2), P2);
      value = Length(Sub(f, q));
      Lines.AddCircle(P1, P2, value / 2, P3);
      break;
    case 4: {
      apex = q = f = P2;
      TVector3f u = Sub(P1, P2), v = Sub(P3, P2);
      if (!ScaleLegs(u, v, r)) return;
      angle = ClampedAngle(u, v);
      legU = Add(apex, u);
      legW = Add(apex, v);
      break;
    }
    case 6:
    case 7:
      if (Stage < 2) return;
      q = P1;
      // f receives the foot of the perpendicular on the line through P2 and P3, the other end of
      // the value line.
      value = PointLineDistance(P2, P3, P1, f);
      break;
    case 8:
      if (Stage < 2) return;
      value = LineLineClosestPoints(P1, P2, P3, P4, q, f);
      break;
    case 10: {
      if (Stage < 4) return;
      TVector3f c3;
      if (!CircleCentre(P1, P2, P3, c3)) return;
      const TVector3f n = Normalised(CrossF(Sub(P2, P1), Sub(P3, P1)));
      const TVector3f m = Middle(P4, P1);
      const TVector3f e = Normalised(Sub(P1, P4));
      const float ne = Dot(n, e);
      // A fourth point in the plane of the first three defines no sphere: nothing is drawn.
      if (std::fabs(ne) < 1e-6f) return;
      // The sphere's centre lies on the normal through the centre c3 of the first three points'
      // circle, and in the plane halfway between P1 and P4; t is where they meet. For (1,0,0),
      // (0,1,0), (-1,0,0) and P4 = (0,0,2), t is 0.75, the centre (0,0,0.75) and the diameter 2.5.
      const float t = (Dot(m, e) - Dot(c3, e)) / ne;
      const TVector3f s = Add(c3, Scale(n, t));
      q = P4;
      f = Sub(Scale(s, 2), P4);
      value = Length(Sub(f, q));
      Lines.AddCircle(c3, P2, Length(Sub(c3, P1)), P3);
      const TVector3f sc = Middle(q, f);
      // One great circle runs through P4 and each of the first three points, which ties the picks
      // to the sphere.
      for (const TVector3f& p : {P1, P2, P3}) Lines.AddCircle(sc, P4, value / 2, p);
      TVector3f axis = Normalised(Sub(P4, sc));
      // The helper must not be nearly parallel to the axis, or the cross product would vanish. An
      // axis of (0,0,1) takes the x axis and gives a1 = (0,1,0) and a2 = (-1,0,0), the directions
      // of the equator seen from P4.
      TVector3f helper = std::fabs(axis.z) < 0.9f ? TVector3f{0, 0, 1} : TVector3f{1, 0, 0};
      const TVector3f a1 = Normalised(CrossF(axis, helper));
      const TVector3f a2 = Normalised(CrossF(axis, a1));
      Lines.AddCircle(sc, Add(sc, a1), value / 2, Add(sc, a2));
      // Two screen directions turned into world vectors span a circle that faces the viewer. It
      // depends on the current view and so is rebuilt with each Draw.
      const TVector3f sx = viewport.ScreenOffsetToWorld(100, 0);
      const TVector3f sy = viewport.ScreenOffsetToWorld(0, 100);
      Lines.AddCircle(sc, Add(sc, sx), value / 2, Add(sc, sy));
      break;
    }
    case 12: {
      if (Stage < 2) return;
      LineLineClosestPoints(P1, P2, P3, P4, q, f);
      apex = q;
      // The leg runs to the end farther from the nearest point: with ends at -1 and 5 and q at 0
      // it points to 5. The second leg is measured from f but attached to apex, so edges that do
      // not meet still show their angle at one corner.
      TVector3f u = Sub(P2, q);
      if (Length(Sub(P1, q)) > Length(u)) u = Sub(P1, q);
      TVector3f w = Sub(P4, f);
      if (Length(Sub(P3, f)) > Length(w)) w = Sub(P3, f);
      // Each length is the larger of two, so it is zero only when the edge itself has no length;
      // the figure then shrinks to the apex.
      if (Length(u) == 0 || Length(w) == 0) {
        angle = 0;
        r = 0;
        legU = legW = apex;
      } else {
        if (!ScaleLegs(u, w, r)) return;
        angle = ClampedAngle(u, w);
        legU = Add(apex, u);
        legW = Add(apex, w);
      }
      break;
    }
    default:
      return;
  }

  glLineWidth(2.0f);
  glPointSize(6.0f);
  GLSetColor(NamedColor("measurement_preview_anchors"), 1);
  auto lengthLabel = [&](bool diameter) {
    LabelPos = Middle(q, f);
    LabelText = PreviewLengthText(value, diameter);
  };
  switch (Mode) {
    case 0:
    case 5:
      lengthLabel(false);
      Segment(q, f);
      Points({q, f});
      break;
    case 1:
      lengthLabel(false);
      Segment(q, f);
      Segment(P2, f);
      Points({q, f});
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      // The plane must be visible from both sides. Culling is switched on again below because
      // BeginMeasuredPartScene turned it on for the scene.
      glDisable(GL_CULL_FACE);
      GLSetColor(NamedColor("measurement_preview_elements"), 0.7f);
      glBegin(GL_POLYGON);
      for (const TVector3f& c : corners) Vertex(c);
      glEnd();
      glEnable(GL_CULL_FACE);
      glDisable(GL_BLEND);
      break;
    case 2:
    case 3:
      lengthLabel(true);
      Segment(q, f);
      Points({q, f});
      DrawLinesBuffer(Lines);
      break;
    case 6:
    case 7:
      lengthLabel(false);
      Segment(q, f);
      StippledSegments({{P2, f}});
      Points({q, f});
      break;
    case 8:
      lengthLabel(false);
      Segment(q, f);
      StippledSegments({{P1, q}, {P3, f}});
      Points({q, f});
      break;
    case 10: {
      lengthLabel(true);
      Segment(q, f);
      Points({q, f});
      DrawLinesBuffer(Lines);
      const TVector3f centre = Middle(q, f);
      // gluSphere draws around the origin, so the matrix is moved to the centre. The lines above
      // hold world coordinates and have to be drawn before that.
      glPushMatrix();
      glTranslatef(centre.x, centre.y, centre.z);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glShadeModel(GL_SMOOTH);
      glEnable(GL_LIGHTING);
      GLSetMaterialFromColor(NamedColor("measurement_preview_elements"), GL_FRONT_AND_BACK, 0.3f,
                             0.7f);
      // The GLU functions are pointers that may be null; without them the sphere's surface is left
      // out and its circles remain.
      if (gluNewQuadric != nullptr && gluSphere != nullptr) {
        GLUquadric* quadric = gluNewQuadric();
        gluSphere(quadric, value / 2, 25, 25);
        if (gluDeleteQuadric != nullptr) gluDeleteQuadric(quadric);
      }
      glDisable(GL_LIGHTING);
      glShadeModel(GL_FLAT);
      glDisable(GL_BLEND);
      glPopMatrix();
      break;
    }
    case 4:
    case 12: {
      // Halfway from the apex to the middle of the leg ends: legs to (6,0,0) and (0,6,0) from the
      // origin put the label at (1.5,1.5,0).
      LabelPos = Add(apex, Scale(Sub(Middle(legU, legW), apex), 0.5f));
      char number[64];
      std::snprintf(number, sizeof number, "%.2f", angle * 180 / std::numbers::pi);
      LabelText = number;
      std::replace(LabelText.begin(), LabelText.end(), ',', '.');
      LabelText += " " + StringResources().GetString("GENERAL_DEG");
      Segment(apex, legU);
      Segment(apex, legW);
      // Joins the apex to the nearest point on the second edge in mode 12. In mode 4 both ends
      // equal the apex, so the segment has no length.
      Segment(q, f);
      DrawArcGL(apex, legU, legW, -angle, r / 2);
      Points({apex, legU, legW});
      break;
    }
    default:
      break;
  }
}

void TMeasurePreview::DrawLabel(TViewPort& viewport) {
  if (!Visible) return;
  // Draw leaves the line width at 2, which would otherwise carry over to the label.
  glLineWidth(1.0f);
  DrawLabelAtPoint(
      [&viewport](const TVector3f& point) {
        int32_t x, y;
        viewport.WorldToScreen(point, x, y);
        return TPixelPoint{x, y};
      },
      LabelPos, LabelText, false, 3, true, 1.0f, 0,
      NamedColor("measurement_preview_value_background"),
      NamedColor("measurement_preview_value_foreground"));
}
