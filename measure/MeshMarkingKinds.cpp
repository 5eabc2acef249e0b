/*
 * Computes, labels, picks and draws each kind of measurement marking. A constructor hands its
 * anchors to the base in a fixed order, and Recalculate reads them by that index, derives the
 * geometry and stores it in members. Labels, values, info lines and drawing only read those
 * members, so they show the state of the last Recalculate. Circle centres and distance midpoints
 * can be picked too, and GetDerivedAnchor turns such a hit into an anchor on which another marking
 * can be built. The anchors at the end read the referenced marking live, so that marking has to be
 * recalculated first.
 */
#include "measure/MeshMarkingKinds.h"

#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "measure/MarkingMath.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "render/OpenGLWrapper.h"
#include "view/ViewPort.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace ogl;
using namespace marking;

namespace {

// Reach in screen pixels around a kind's own pick point, such as a centre or a foot point.
constexpr int32_t kPickTolerance = 3;

void Vertex(TVector3f v) { glVertex3f(v.x, v.y, v.z); }

void LineStrip(std::initializer_list<TVector3f> points) {
  glBegin(GL_LINE_STRIP);
  for (const TVector3f& p : points) Vertex(p);
  glEnd();
}

void Line(TVector3f a, TVector3f b) {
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

void DashedLine(TVector3f a, TVector3f b) {
  // Stippling is global OpenGL state: it must be off again afterwards or later lines would be
  // dashed too. The factor 4 repeats each bit of the alternating pattern, giving four pixels drawn
  // and four left out.
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(4, 0x5555);
  Line(a, b);
  glDisable(GL_LINE_STIPPLE);
}

// Arrow heads are drawn lit in the line colour.
void LitArrows(int32_t color, std::initializer_list<std::pair<TVector3f, TVector3f>> arrows,
               float size) {
  // Lighting is on only for the cones. With lighting enabled OpenGL takes the colour from the
  // material, so the line colour is passed there, and lines drawn afterwards need lighting off to
  // show their plain colour.
  glEnable(GL_LIGHTING);
  GLSetMaterial(color, color, color, 128, 2);
  for (const auto& [tip, direction] : arrows) DrawArrowCone(tip, direction, size);
  glDisable(GL_LIGHTING);
}

// Outward arrows at both ends x and y of a dimension line.
void OutwardArrows(int32_t color, TVector3f x, TVector3f y, float size) {
  // The direction at each end is that end minus the other, so both heads point away from the
  // line's middle.
  LitArrows(color, {{x, Sub(x, y)}, {y, Sub(y, x)}}, size);
}

// The leader from the label point to the target, with its arrow head when longer than 1.
void Leader(int32_t color, TVector3f labelPoint, TVector3f target, float size) {
  GLSetColor(color, 1);
  Line(labelPoint, target);
  // A label sitting on its target gives a zero vector, which has no direction for a cone; the
  // length test below keeps that case out.
  const TVector3f d = Sub(target, labelPoint);
  if (Length(d) > 1) LitArrows(color, {{target, d}}, size);
}

std::string Translated(const char* key) { return StringResources().GetString(key); }

void SetAnchorFlags(TMeshMarking& marking, bool useZBuffer, bool scales) {
  // UseZBuffer decides in which of the handler's two drawing passes the marking appears.
  marking.UseZBuffer = useZBuffer;
  marking.ScalesWithPart = scales;
}

void RequireDirection(const TAnchorPtr& anchor) {
  // Edge kinds later build the second edge point from the anchor's vector, so an anchor without
  // one is refused at construction. An empty pointer is refused the same way.
  if (!anchor || !anchor->HasDirection()) throw EKorvane("Invalid Line");
}

// The dx, dy and dz lines of a difference vector.
void AddDifferenceLines(const TMeshMarking& marking, TVector3f d,
                        std::vector<std::string>& lines) {
  // The components keep their sign, unlike the distance. From (0, 0, 0) to (3, 4, 0) the first
  // point minus the second gives dx -3 and dy -4, while the distance is 5.
  lines.push_back("dx: " + marking.FormatLength(d.x));
  lines.push_back("dy: " + marking.FormatLength(d.y));
  lines.push_back("dz: " + marking.FormatLength(d.z));
}

// Tests a kind's own point after the anchors: within reach it overrides an anchor hit.
uint8_t PickOwnPoint(TViewPort& viewport, int32_t x, int32_t y, TVector3f own, uint8_t ownCode,
                     uint8_t code, TVector3f& point) {
  int32_t px, py;
  viewport.WorldToScreen(own, px, py);
  // On a miss both the code and the point from the anchor test stay untouched, so an earlier
  // anchor hit survives.
  if (!IsNearScreenPoint(px, py, x, y, kPickTolerance)) return code;
  point = own;
  return ownCode;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Point to point and wall thickness

TMeshMarking_Distance_PointPoint::TMeshMarking_Distance_PointPoint(TAnchorPtr&& anchor1,
                                                                   TAnchorPtr&& anchor2) {
  // The order of these calls fixes the indexes used in Recalculate, and it matches the order in
  // which the loader passes anchor0 and anchor1.
  AddAnchor(std::move(anchor1));
  AddAnchor(std::move(anchor2));
  SetAnchorFlags(*this, true, true);
}

void TMeshMarking_Distance_PointPoint::Recalculate() {
  // Anchors have to be brought up to date before their positions are read.
  UpdateAnchors();
  P1 = GetAnchor(0).GetPosition();
  Q = GetAnchor(1).GetPosition();
  P2 = Q;
  // Depends on both end points, so it comes after them. The label and the dimension line are
  // shifted by this offset, while the distance is taken between the unshifted points.
  Offset = ProjectedTextOffset(P1, P2);
  Distance = Length(Sub(P1, P2));
}

std::string TMeshMarking_Distance_PointPoint::GetValueText() const {
  return FormatLength(Distance);
}

TMarkingLabel TMeshMarking_Distance_PointPoint::GetLabel() const {
  // The label sits halfway along the shifted dimension line, so its anchor point and its text
  // point are the same.
  const TVector3f point = Add(Offset, Middle(P1, P2));
  return {point, point, false, GetValueText()};
}

double TMeshMarking_Distance_PointPoint::GetValue(TMarkingValueUnit& unit) const {
  unit = mvuLength;
  return Distance;
}

void TMeshMarking_Distance_PointPoint::GetMeasurePoints(TVector3f& a, TVector3f& b) const {
  a = P1;
  b = Q;
}

uint8_t TMeshMarking_Distance_PointPoint::PickAnchor(TViewPort& viewport, int32_t x, int32_t y,
                                                     TVector3f& point) {
  // The base tests the anchors first; the midpoint comes second and wins when both are in reach.
  const uint8_t code = TMeshMarking::PickAnchor(viewport, x, y, point);
  return PickOwnPoint(viewport, x, y, Middle(P1, P2), pcCentre, code, point);
}

TAnchorPtr TMeshMarking_Distance_PointPoint::GetDerivedAnchor(uint8_t code) {
  // The new anchor refers to this marking, so a marking built on it depends on this one and is
  // deleted along with it.
  if (code == pcCentre) return std::make_unique<TMeshMarking_DistanceCenterAnchor>(this);
  return TMeshMarking::GetDerivedAnchor(code);
}

void TMeshMarking_Distance_PointPoint::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  lines.push_back("P1: (" + FormatPoint(P1) + ")");
  lines.push_back("P2: (" + FormatPoint(P2) + ")");
  AddDifferenceLines(*this, Sub(P1, P2), lines);
}

void TMeshMarking_Distance_PointPoint::Draw(float arrowSize) {
  GLSetColor(LineColor, 1);
  // A closed outline: the measured segment, two extension lines and the shifted dimension line,
  // with the arrows at the ends of the latter.
  LineStrip({P2, P1, Add(P1, Offset), Add(P2, Offset), P2});
  OutwardArrows(LineColor, Add(P1, Offset), Add(P2, Offset), arrowSize);
}

void TMeshMarking_Distance_PointPoint::DrawAnchorPoints() {
  TMeshMarking::DrawAnchorPoints();
  Points({Middle(P1, P2)});
  // With an offset of 0.01 or less (squared, 1e-4) the dimension line practically covers the
  // measured segment, so a separate line is drawn only beyond that.
  if (Dot(Offset, Offset) > 1e-4f) Line(P1, P2);
}

TMarkingLabel TMeshMarking_WallThickness::GetLabel() const {
  // Position and target come from the point-to-point label; only the text gets its prefix.
  // GetValueText stays without it.
  TMarkingLabel label = TMeshMarking_Distance_PointPoint::GetLabel();
  label.Text = "t=" + FormatLength(Distance);
  return label;
}

// The caller's arrow size is ignored.
void TMeshMarking_WallThickness::Draw(float) {
  const TVector3f a = Add(P1, Offset);
  const TVector3f b = Add(P2, Offset);
  GLSetColor(LineColor, 1);
  // Left open on the measured segment itself: only the extension lines and the dimension line are
  // drawn.
  LineStrip({P1, a, b, P2, Q});
  // A fixed small size: the arrows point inwards onto the wall.
  LitArrows(LineColor, {{a, Sub(b, a)}, {b, Sub(a, b)}}, 0.1f);
}

// ---------------------------------------------------------------------------------------------
// Point to edge

TMeshMarking_Distance_PointLine::TMeshMarking_Distance_PointLine(TAnchorPtr&& edgeAnchor,
                                                                 TAnchorPtr&& pointAnchor) {
  // Checked before the move, since the pointer is empty afterwards. Here the edge is anchor 0 and
  // the point anchor 1, whereas the point-to-face kind takes the point first.
  RequireDirection(edgeAnchor);
  AddAnchor(std::move(edgeAnchor));
  AddAnchor(std::move(pointAnchor));
  SetAnchorFlags(*this, true, true);
}

void TMeshMarking_Distance_PointLine::Recalculate() {
  UpdateAnchors();
  A = GetAnchor(0).GetPosition();
  // The anchor supplies a start point and an edge vector, so the second edge point is their sum.
  B = Add(A, GetAnchor(0).GetVector(1));
  P = GetAnchor(1).GetPosition();
  // Called for the foot point it writes to F; the distance is worked out separately below from the
  // same foot point.
  PointLineDistance(A, B, P, F);
  F2 = F;
  Offset = ProjectedTextOffset(P, F);
  Distance = Length(Sub(P, F));
}

std::string TMeshMarking_Distance_PointLine::GetValueText() const {
  return FormatLength(Distance);
}

TMarkingLabel TMeshMarking_Distance_PointLine::GetLabel() const {
  const TVector3f point = Add(Offset, Middle(P, F));
  return {point, point, false, GetValueText()};
}

double TMeshMarking_Distance_PointLine::GetValue(TMarkingValueUnit& unit) const {
  unit = mvuLength;
  return Distance;
}

void TMeshMarking_Distance_PointLine::GetMeasurePoints(TVector3f& a, TVector3f& b) const {
  a = P;
  b = F;
}

uint8_t TMeshMarking_Distance_PointLine::PickAnchor(TViewPort& viewport, int32_t x, int32_t y,
                                                    TVector3f& point) {
  const uint8_t code = TMeshMarking::PickAnchor(viewport, x, y, point);
  // The foot point is computed, not an anchor, so the base cannot find it and it is tested here.
  return PickOwnPoint(viewport, x, y, F, pcFootPoint, code, point);
}

void TMeshMarking_Distance_PointLine::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  lines.push_back(Translated("MEASURING_LINE") + ": (" + FormatPoint(A) + ")-(" + FormatPoint(B) +
                  ")");
  lines.push_back(Translated("MEASURING_POINT") + ": (" + FormatPoint(P) + ")");
  lines.push_back(Translated("MEASURING_FOOTPOINT") + ": (" + FormatPoint(F) + ")");
  AddDifferenceLines(*this, Sub(P, F), lines);
}

void TMeshMarking_Distance_PointLine::Draw(float arrowSize) {
  GLSetColor(LineColor, 1);
  LineStrip({F, P, Add(P, Offset), Add(F, Offset), F});
  Line(A, B);
  // Ties the foot point visibly to the edge's start, which helps when the foot lies beyond the
  // edge.
  DashedLine(F, A);
  OutwardArrows(LineColor, Add(P, Offset), Add(F, Offset), arrowSize);
}

void TMeshMarking_Distance_PointLine::DrawAnchorPoints() {
  TMeshMarking::DrawAnchorPoints();
  // These two points are derived, so the base call above does not cover them.
  Points({F, B});
  if (Dot(Offset, Offset) > 1e-4f) Line(P, F);
}

// ---------------------------------------------------------------------------------------------
// Edge to edge

TMeshMarking_Distance_LineLine::TMeshMarking_Distance_LineLine(TAnchorPtr&& edgeAnchor1,
                                                               TAnchorPtr&& edgeAnchor2) {
  // Both edges are checked before either is moved, so a bad second edge leaves both anchors with
  // the caller.
  RequireDirection(edgeAnchor1);
  RequireDirection(edgeAnchor2);
  AddAnchor(std::move(edgeAnchor1));
  AddAnchor(std::move(edgeAnchor2));
  SetAnchorFlags(*this, true, true);
}

void TMeshMarking_Distance_LineLine::Recalculate() {
  UpdateAnchors();
  A1 = GetAnchor(0).GetPosition();
  B1 = Add(A1, GetAnchor(0).GetVector(1));
  A2 = GetAnchor(1).GetPosition();
  B2 = Add(A2, GetAnchor(1).GetVector(1));
  // Fills C1 on the first line and C2 on the second with the closest points; everything measured
  // afterwards runs between these two.
  LineLineClosestPoints(A1, B1, A2, B2, C1, C2);
  C2b = C2;
  Offset = ProjectedTextOffset(C1, C2);
  Distance = Length(Sub(C1, C2));
}

std::string TMeshMarking_Distance_LineLine::GetValueText() const {
  return FormatLength(Distance);
}

TMarkingLabel TMeshMarking_Distance_LineLine::GetLabel() const {
  const TVector3f point = Add(Offset, Middle(C1, C2));
  return {point, point, false, GetValueText()};
}

double TMeshMarking_Distance_LineLine::GetValue(TMarkingValueUnit& unit) const {
  unit = mvuLength;
  return Distance;
}

void TMeshMarking_Distance_LineLine::GetMeasurePoints(TVector3f& a, TVector3f& b) const {
  a = C1;
  b = C2;
}

void TMeshMarking_Distance_LineLine::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  // The translated words are fetched once and numbered 1 and 2 for the two edges.
  const std::string line = Translated("MEASURING_LINE");
  const std::string foot = Translated("MEASURING_FOOTPOINT");
  lines.push_back(line + "1: (" + FormatPoint(A1) + ")-(" + FormatPoint(B1) + ")");
  lines.push_back(line + "2: (" + FormatPoint(A2) + ")-(" + FormatPoint(B2) + ")");
  lines.push_back(foot + "1: (" + FormatPoint(C1) + ")");
  lines.push_back(foot + "2: (" + FormatPoint(C2) + ")");
  AddDifferenceLines(*this, Sub(C1, C2), lines);
}

void TMeshMarking_Distance_LineLine::Draw(float arrowSize) {
  GLSetColor(LineColor, 1);
  LineStrip({C2, C1, Add(C1, Offset), Add(C2, Offset), C2});
  Line(A1, B1);
  Line(A2, B2);
  // Each edge's start is joined to the closest point on its line, so a closest point outside the
  // drawn edge still shows where it belongs.
  DashedLine(A1, C1);
  DashedLine(A2, C2);
  OutwardArrows(LineColor, Add(C1, Offset), Add(C2, Offset), arrowSize);
}

void TMeshMarking_Distance_LineLine::DrawAnchorPoints() {
  TMeshMarking::DrawAnchorPoints();
  Points({C1, C2, B1, B2});
  if (Dot(Offset, Offset) > 1e-4f) Line(C1, C2);
  Line(C2, C1);
  Line(A1, B1);
  Line(A2, B2);
}

// ---------------------------------------------------------------------------------------------
// Point to face

TMeshMarking_PointFace::TMeshMarking_PointFace(TAnchorPtr&& pointAnchor,
                                               TAnchorPtr&& faceAnchor) {
  // Read before the move empties faceAnchor. The exception comes only after both anchors have been
  // handed over, so they are freed together with the half-built marking.
  const bool hasDirection = faceAnchor && faceAnchor->HasDirection();
  AddAnchor(std::move(pointAnchor));
  AddAnchor(std::move(faceAnchor));
  SetAnchorFlags(*this, true, true);
  if (!hasDirection) throw EKorvane("Invalid Plane");
}

void TMeshMarking_PointFace::Recalculate() {
  UpdateAnchors();
  P = GetAnchor(0).GetPosition();
  Q = GetAnchor(1).GetPosition();
  N = GetAnchor(1).GetVector(0);
  // Without a usable normal there is no plane to project on, and the earlier results stay. The
  // negated comparison also catches a NaN, which a test for <= 0 would let through.
  if (!(Dot(N, N) > 0)) return;
  N = Normalised(N);
  // Signed distance along the unit normal from the point to the plane. With N (0, 0, 1), P (1, 2,
  // 5) and Q (0, 0, 2) it is -3, so the foot point is (1, 2, 2) and the reported distance 3.
  const float d = Dot(N, Sub(Q, P));
  F = Add(P, Scale(N, d));
  const TVector3f t = WorldTextVector();
  // Removes the part of the text vector along the normal, so the dimension line stays parallel to
  // the measured one. With N (0, 0, 1), a text vector of (1, 0, 4) becomes (1, 0, 0).
  Offset = Sub(t, Scale(N, Dot(t, N)));
  // The projected vector is written back in the first anchor's local frame, so the stored text
  // position agrees with the one shown.
  TextVector = DirectionToAnchorLocal(GetAnchor(0), Offset);
  Distance = std::fabs(d);
}

std::string TMeshMarking_PointFace::GetValueText() const { return FormatLength(Distance); }

TMarkingLabel TMeshMarking_PointFace::GetLabel() const {
  const TVector3f point = Add(Offset, Middle(P, F));
  return {point, point, false, GetValueText()};
}

double TMeshMarking_PointFace::GetValue(TMarkingValueUnit& unit) const {
  unit = mvuLength;
  return Distance;
}

void TMeshMarking_PointFace::GetMeasurePoints(TVector3f& a, TVector3f& b) const {
  a = P;
  b = F;
}

void TMeshMarking_PointFace::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  lines.push_back(Translated("MEASURING_POINT") + ": (" + FormatPoint(P) + ")");
  lines.push_back(Translated("MEASURING_FOOTPOINT") + ": (" + FormatPoint(F) + ")");
  AddDifferenceLines(*this, Sub(P, F), lines);
}

void TMeshMarking_PointFace::Draw(float arrowSize) {
  // Direction inside the plane from the face anchor to the foot point; its cross product with the
  // normal gives the second in-plane direction. Vectors with a squared length up to 0.001 are not
  // normalised, which avoids dividing by almost zero when the foot point falls on the anchor.
  TVector3f e = Sub(F, Q);
  if (Dot(e, e) > 0.001f) e = Normalised(e);
  TVector3f u = CrossF(e, N);
  if (Dot(u, u) > 0.001f) u = Normalised(u);
  // Unit directions doubled this way give a cross reaching 2 to each side of the foot point and a
  // square with sides of 4.
  e = Scale(e, 2);
  u = Scale(u, 2);
  GLSetColor(LineColor, 1);
  Line(Add(F, e), Sub(F, e));
  Line(Add(F, u), Sub(F, u));
  // The four corners are the sums and differences of both directions, with the first repeated to
  // close the square.
  LineStrip({Add(Add(F, e), u), Add(Sub(F, e), u), Sub(Sub(F, e), u), Sub(Add(F, e), u),
             Add(Add(F, e), u)});
  // Open between the point and its foot: extension lines and the dimension line only.
  LineStrip({F, Add(F, Offset), Add(P, Offset), P});
  OutwardArrows(LineColor, Add(F, Offset), Add(P, Offset), arrowSize);
}

void TMeshMarking_PointFace::DrawAnchorPoints() {
  TMeshMarking::DrawAnchorPoints();
  Points({F});
  // Leads from the face anchor across the plane to the foot point, then along the normal to the
  // measured point.
  LineStrip({Q, F, P});
}

// ---------------------------------------------------------------------------------------------
// Circle

TMeshMarking_CircleRadius::TMeshMarking_CircleRadius(TAnchorPtr&& anchor1, TAnchorPtr&& anchor2,
                                                     TAnchorPtr&& anchor3) {
  AddAnchor(std::move(anchor1));
  AddAnchor(std::move(anchor2));
  AddAnchor(std::move(anchor3));
  SetAnchorFlags(*this, true, true);
}

void TMeshMarking_CircleRadius::Recalculate() {
  UpdateAnchors();
  P0 = GetAnchor(0).GetPosition();
  P1 = GetAnchor(1).GetPosition();
  P2 = GetAnchor(2).GetPosition();
  // Three points on one line have no circumcentre. The exception is absorbed here, so one
  // degenerate circle does not stop RecalculateAll for the markings after it.
  try {
    Centre = TriangleCircumcentre(P0, P1, P2);
    Radius = Length(Sub(Centre, P0));
    // Mirrors the first point through the centre, giving the opposite end of a diameter. Centre
    // (5, 0, 0) and first point (0, 0, 0) give (10, 0, 0).
    FarPoint = Sub(Scale(Centre, 2), P0);
    LabelPoint = Add(FarPoint, WorldTextVector());
  } catch (const EKorvane&) {
    // Collinear points: no circle.
    Centre = P0;
    Radius = 0;
  }
}

std::string TMeshMarking_CircleRadius::GetValueText() const {
  return Translated("GENERAL_DIAMETER") + FormatLength(2 * Radius);
}

TMarkingLabel TMeshMarking_CircleRadius::GetLabel() const {
  // Unlike on the distance kinds, the text point and the target differ here: the leader runs from
  // the label to the far side of the circle.
  return {LabelPoint, FarPoint, false, GetValueText()};
}

double TMeshMarking_CircleRadius::GetValue(TMarkingValueUnit& unit) const {
  unit = mvuLength;
  return 2 * Radius;
}

void TMeshMarking_CircleRadius::GetMeasurePoints(TVector3f& a, TVector3f& b) const {
  a = P0;
  // Mirrored again from the centre, so in the collinear case both points coincide and their
  // distance matches the diameter of 0.
  b = Sub(Scale(Centre, 2), P0);
}

uint8_t TMeshMarking_CircleRadius::PickAnchor(TViewPort& viewport, int32_t x, int32_t y,
                                              TVector3f& point) {
  const uint8_t code = TMeshMarking::PickAnchor(viewport, x, y, point);
  return PickOwnPoint(viewport, x, y, Centre, pcCentre, code, point);
}

TAnchorPtr TMeshMarking_CircleRadius::GetDerivedAnchor(uint8_t code) {
  // The anchor refers to the circle, not to a copy of its centre, so it follows when the circle is
  // recalculated.
  if (code == pcCentre) return std::make_unique<TMeshMarking_CircleCenterAnchor>(this);
  return TMeshMarking::GetDerivedAnchor(code);
}

void TMeshMarking_CircleRadius::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  // The area is computed in squared length units and then divided by the current area factor. That
  // factor is read on each call, so a changed unit shows at the next one.
  const double area = std::numbers::pi * Radius * Radius / AreaUnitFactorCm.load();
  lines.push_back(Translated("MEASURING_CENTERPOINT") + ": (" + FormatPoint(Centre) + ")");
  lines.push_back(Translated("MEASURING_RADIUS") + ": " + FormatLength(Radius));
  lines.push_back(Translated("MEASURING_DIAMETER") + ": " + FormatLength(2 * Radius));
  lines.push_back(Translated("MEASURING_PERIMETER") + ": " +
                  FormatLength(2 * std::numbers::pi * Radius));
  lines.push_back(Translated("MEASURING_AREA") + ": " + FormatNumber(area) + " " +
                  GetAreaUnitNameCm());
}

void TMeshMarking_CircleRadius::Draw(float arrowSize) {
  GLSetColor(LineColor, 1);
  DrawCircleGL(Centre, P0, P1, Radius);
  Leader(LineColor, LabelPoint, FarPoint, arrowSize);
}

void TMeshMarking_CircleRadius::DrawAnchorPoints() {
  TMeshMarking::DrawAnchorPoints();
  Points({Centre});
  // Repeats the first point to close the triangle that defines the circle.
  LineStrip({P0, P1, P2, P0});
}

// ---------------------------------------------------------------------------------------------
// Sphere

TMeshMarking_Sphere::TMeshMarking_Sphere(TAnchorPtr&& anchor1, TAnchorPtr&& anchor2,
                                         TAnchorPtr&& anchor3, TAnchorPtr&& anchor4) {
  AddAnchor(std::move(anchor1));
  AddAnchor(std::move(anchor2));
  AddAnchor(std::move(anchor3));
  AddAnchor(std::move(anchor4));
  SetAnchorFlags(*this, true, true);
}

void TMeshMarking_Sphere::Recalculate() {
  UpdateAnchors();
  P0 = GetAnchor(0).GetPosition();
  P1 = GetAnchor(1).GetPosition();
  P2 = GetAnchor(2).GetPosition();
  P3 = GetAnchor(3).GetPosition();
  try {
    // The sphere's centre lies on the line through this circle's centre along the plane's normal,
    // and on the plane halfway between the fourth point and the first. The code below intersects
    // the two.
    const TVector3f circleCentre = TriangleCircumcentre(P0, P1, P2);
    const TVector3f n = Normalised(CrossF(Sub(P1, P0), Sub(P2, P0)));
    const TVector3f m = Middle(P3, P0);
    const TVector3f e = Normalised(Sub(P0, P3));
    const double denominator = static_cast<double>(Dot(n, e));
    // Solves for the step t along the normal. With (1, 0, 0), (0, 1, 0), (-1, 0, 0) and (0, 0, 2),
    // the circle centre is the origin, n is (0, 0, 1) and t is 0.75. The sphere's centre is then
    // (0, 0, 0.75) and its radius 1.25, which also fits the fourth point.
    const double t = (static_cast<double>(Dot(m, e)) - Dot(circleCentre, e)) / denominator;
    // A fourth point on the plane of the first three (or on the first one) fixes no sphere:
    // treated like three collinear points instead of an infinite centre.
    if (denominator == 0 || !std::isfinite(t)) throw EKorvane("invalid sphere");
    const TVector3f centre = Add(circleCentre, Scale(n, static_cast<float>(t)));
    // Members change only after the check above has passed, so a rejected set of points does not
    // leave half of a new sphere behind.
    CircleCentre = circleCentre;
    Centre = centre;
    Radius = Length(Sub(Centre, P0));
    // Radius of the circle cut by the first three points. It equals the sphere's radius only when
    // their plane passes through the centre; in the example above it is 1 against 1.25.
    CircleRadius = Length(Sub(CircleCentre, P0));
    FarPoint = Sub(Scale(Centre, 2), P0);
    LabelPoint = Add(FarPoint, WorldTextVector());
  } catch (const EKorvane&) {
    // The same fallback as for a circle: a diameter of 0 at the first point.
    Centre = P0;
    Radius = 0;
  }
}

std::string TMeshMarking_Sphere::GetValueText() const {
  return Translated("GENERAL_DIAMETER") + FormatLength(2 * Radius);
}

TMarkingLabel TMeshMarking_Sphere::GetLabel() const {
  return {LabelPoint, FarPoint, false, GetValueText()};
}

double TMeshMarking_Sphere::GetValue(TMarkingValueUnit& unit) const {
  unit = mvuLength;
  return 2 * Radius;
}

void TMeshMarking_Sphere::GetMeasurePoints(TVector3f& a, TVector3f& b) const {
  a = P0;
  b = Sub(Scale(Centre, 2), P0);
}

void TMeshMarking_Sphere::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  const double r = Radius;
  lines.push_back(Translated("MEASURING_CENTERPOINT") + ": (" + FormatPoint(Centre) + ")");
  lines.push_back(Translated("MEASURING_RADIUS") + ": " + FormatLength(r));
  lines.push_back(Translated("MEASURING_DIAMETER") + ": " + FormatLength(2 * r));
  lines.push_back(Translated("MEASURING_SURFACE") + ": " +
                  FormatNumber(4 * std::numbers::pi * r * r / AreaUnitFactorCm.load()) + " " +
                  GetAreaUnitNameCm());
  // Evaluated from left to right, the product is already a double when it meets 4 and 3, so no
  // integer division takes place.
  lines.push_back(Translated("MEASURING_VOLUME") + ": " +
                  FormatNumber(std::numbers::pi * r * r * r * 4 / 3 / VolumeUnitFactorCm.load()) +
                  " " + GetVolumeUnitNameCm());
}

void TMeshMarking_Sphere::Draw(float arrowSize) {
  GLSetColor(LineColor, 1);
  // Three great circles, each through the fourth point and one of the others; the next line adds
  // the smaller circle through the first three points.
  for (const TVector3f& p : {P0, P1, P2}) DrawCircleGL(Centre, P3, p, Radius);
  DrawCircleGL(CircleCentre, P1, P2, CircleRadius);
  // gluSphere builds its sphere around the origin, so the matrix is moved to the centre and
  // restored before the leader, whose points are in world coordinates.
  glPushMatrix();
  glTranslatef(Centre.x, Centre.y, Centre.z);
  // Blending lets the circles show through the shaded body. Blending, smooth shading and lighting
  // are all switched back below, since later drawing shares this state.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_LIGHTING);
  GLSetMaterialFromColor(LineColor, 2, 0.3f, 0.3f);
  // Null when GLU cannot allocate the object; the body is then left out while circles and leader
  // are still drawn.
  if (GLUquadric* quadric = gluNewQuadric()) {
    gluSphere(quadric, Radius, 25, 25);
    gluDeleteQuadric(quadric);
  }
  glDisable(GL_LIGHTING);
  glShadeModel(GL_FLAT);
  glDisable(GL_BLEND);
  glPopMatrix();
  Leader(LineColor, LabelPoint, FarPoint, arrowSize);
}

void TMeshMarking_Sphere::DrawAnchorPoints() {
  TMeshMarking::DrawAnchorPoints();
  Points({Centre});
  // One radius from the centre to each of the four anchors.
  glBegin(GL_LINES);
  for (const TVector3f& p : {P0, P1, P2, P3}) {
    Vertex(Centre);
    Vertex(p);
  }
  glEnd();
}

// ---------------------------------------------------------------------------------------------
// Angles

TMeshMarking_AngleBase::TMeshMarking_AngleBase() { SetAnchorFlags(*this, false, false); }

// Takes the two arm vectors from the apex and derives the angle, the drawn arm ends, the arc and
// the label. V must be set before the call, since all drawn points are placed relative to it.
void TMeshMarking_AngleBase::ComputeAngle(TVector3f u, TVector3f v) {
  const float lu = Length(u);
  const float lv = Length(v);
  // An arm without length has no direction, so the angle is 0 and the label goes to the apex.
  // Leaving here also keeps the divisions below from dividing by zero.
  if (lu == 0 || lv == 0) {
    Angle = 0;
    LabelPoint = V;
    return;
  }
  // Both arms are drawn equally long, based on the longer one. With arms of 2 and 4, R is 4, both
  // are stretched to 6 and the arc gets a radius of 3.
  R = std::max(lu, lv);
  u = Scale(u, 1.5f * R / lu);
  v = Scale(v, 1.5f * R / lv);
  const TVector3f s = Add(u, v);
  // The sum of two equally long arms points along their bisector, so the leader meets the arc in
  // its middle. Arms in opposite directions cancel out and leave no bisector; the apex is used
  // then.
  ArcPoint = Dot(s, s) < 1e-4f ? V : Add(V, Scale(Normalised(s), 0.75f * R));
  LabelPoint = Add(ArcPoint, WorldTextVector());
  E1 = Add(V, u);
  E2 = Add(V, v);
  const double su = Length(u);
  const double sv = Length(v);
  double c = 0;
  if (su > 1e-4 && sv > 1e-4) c = Dot(u, v) / (su * sv);
  // Rounding can push the cosine of parallel arms slightly beyond 1, for which acos would return
  // NaN.
  c = std::clamp(c, -1.0, 1.0);
  Angle = static_cast<float>(std::acos(c));
}

std::string TMeshMarking_AngleBase::GetValueText() const {
  // The angle is held in radians and converted for display, so pi / 2 reads as 90.
  return FormatNumber(Angle * 180 / std::numbers::pi) + " " + Translated("GENERAL_DEG");
}

TMarkingLabel TMeshMarking_AngleBase::GetLabel() const {
  return {LabelPoint, LabelPoint, false, GetValueText()};
}

double TMeshMarking_AngleBase::GetValue(TMarkingValueUnit& unit) const {
  unit = mvuAngle;
  return Angle * 180 / std::numbers::pi;
}

void TMeshMarking_AngleBase::Draw(float arrowSize) {
  // Halfway along an arm of 1.5 R is 0.75 R, exactly the arc's radius. The arms are therefore
  // drawn from the arc outwards and the space near the apex stays free.
  const TVector3f m1 = Add(V, Scale(Sub(E1, V), 0.5f));
  const TVector3f m2 = Add(V, Scale(Sub(E2, V), 0.5f));
  GLSetColor(LineColor, 1);
  Line(m1, E1);
  Line(m2, E2);
  DrawArcGL(V, E1, E2, -Angle, 0.75f * R);
  Leader(LineColor, LabelPoint, ArcPoint, arrowSize);
}

TMeshMarking_Angle::TMeshMarking_Angle(TAnchorPtr&& apex, TAnchorPtr&& blade1,
                                       TAnchorPtr&& blade2) {
  AddAnchor(std::move(apex));
  AddAnchor(std::move(blade1));
  AddAnchor(std::move(blade2));
}

void TMeshMarking_Angle::Recalculate() {
  UpdateAnchors();
  V = GetAnchor(0).GetPosition();
  E1 = GetAnchor(1).GetPosition();
  E2 = GetAnchor(2).GetPosition();
  // The stretched arms overwrite E1 and E2, which is why both are read from the anchors anew at
  // every recalculation.
  ComputeAngle(Sub(E1, V), Sub(E2, V));
}

void TMeshMarking_Angle::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  const std::string blade = Translated("MEASURING_BLADEPOINT");
  lines.push_back(Translated("MEASURING_APEX") + ": (" + FormatPoint(V) + ")");
  lines.push_back(blade + "1: (" + FormatPoint(E1) + ")");
  lines.push_back(blade + "2: (" + FormatPoint(E2) + ")");
  lines.push_back(Translated("MEASURING_ANGLE") + ": " +
                  FormatNumber(Angle * 180 / std::numbers::pi) + Translated("GENERAL_DEG"));
}

void TMeshMarking_Angle::DrawAnchorPoints() {
  TMeshMarking::DrawAnchorPoints();
  // Draws the inner halves of the arms, which Draw leaves out, through the apex.
  LineStrip({Add(V, Scale(Sub(E1, V), 0.5f)), V, Add(V, Scale(Sub(E2, V), 0.5f))});
}

TMeshMarking_Angle_LineLine::TMeshMarking_Angle_LineLine(TAnchorPtr&& edgeAnchor1,
                                                         TAnchorPtr&& edgeAnchor2) {
  RequireDirection(edgeAnchor1);
  RequireDirection(edgeAnchor2);
  AddAnchor(std::move(edgeAnchor1));
  AddAnchor(std::move(edgeAnchor2));
}

void TMeshMarking_Angle_LineLine::Recalculate() {
  UpdateAnchors();
  A1 = GetAnchor(0).GetPosition();
  B1 = Add(A1, GetAnchor(0).GetVector(1));
  A2 = GetAnchor(1).GetPosition();
  B2 = Add(A2, GetAnchor(1).GetVector(1));
  // The lines need not meet: the closest point on the first serves as the apex, and each arm is
  // measured from the closest point on its own line.
  LineLineClosestPoints(A1, B1, A2, B2, C1, C2);
  V = C1;
  TVector3f u = Sub(B1, C1);
  // Takes the edge end farther from the closest point, so the arm has length even when the edges
  // meet at a corner. With the closest point 3 from the start and 7 from the end, the end is
  // chosen; a tie keeps the end.
  if (Length(Sub(A1, C1)) > Length(u)) u = Sub(A1, C1);
  TVector3f v = Sub(B2, C2);
  if (Length(Sub(A2, C2)) > Length(v)) v = Sub(A2, C2);
  ComputeAngle(u, v);
}

void TMeshMarking_Angle_LineLine::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  const std::string line = Translated("MEASURING_LINE");
  const std::string foot = Translated("MEASURING_FOOTPOINT");
  lines.push_back(line + "1: (" + FormatPoint(A1) + ")-(" + FormatPoint(B1) + ")");
  lines.push_back(line + "2: (" + FormatPoint(A2) + ")-(" + FormatPoint(B2) + ")");
  lines.push_back(foot + "1: (" + FormatPoint(C1) + ")");
  lines.push_back(foot + "2: (" + FormatPoint(C2) + ")");
  lines.push_back(Translated("MEASURING_APEX") + ": (" + FormatPoint(V) + ")");
  lines.push_back(Translated("MEASURING_ANGLE") + ": " +
                  FormatNumber(Angle * 180 / std::numbers::pi) + Translated("GENERAL_DEG"));
}

void TMeshMarking_Angle_LineLine::DrawAnchorPoints() {
  TMeshMarking::DrawAnchorPoints();
  Points({C1, C2, A1, A2, B1, B2});
  const TVector3f m1 = Add(V, Scale(Sub(E1, V), 0.5f));
  const TVector3f m2 = Add(V, Scale(Sub(E2, V), 0.5f));
  glBegin(GL_LINES);
  // Both edges, the inner halves of both arms, and the shortest link between the two lines.
  for (const auto& [a, b] : {std::pair{A1, B1}, std::pair{A2, B2}, std::pair{m2, C1},
                             std::pair{m1, C1}, std::pair{C1, C2}}) {
    Vertex(a);
    Vertex(b);
  }
  glEnd();
}

// ---------------------------------------------------------------------------------------------
// Annotation

TMeshMarking_Annotation::TMeshMarking_Annotation(TAnchorPtr&& anchor) {
  AddAnchor(std::move(anchor));
  // Drawn in the depth pass like the distances, but not flagged to scale with the part.
  SetAnchorFlags(*this, true, false);
}

void TMeshMarking_Annotation::Recalculate() {
  UpdateAnchors();
  P = GetAnchor(0).GetPosition();
  // The text vector moves only the label; the leader keeps pointing at the anchor.
  LabelPoint = Add(P, WorldTextVector());
}

std::string TMeshMarking_Annotation::GetValueText() const {
  // Only the first text counts as the value, and an empty list gives an empty string rather than a
  // read of a missing element.
  return Annotations.empty() ? std::string() : Annotations.front();
}

// The label carries no text of its own; the first annotation is available through GetValueText.
TMarkingLabel TMeshMarking_Annotation::GetLabel() const { return {LabelPoint, P, true, ""}; }

void TMeshMarking_Annotation::GetInfoText(std::vector<std::string>& lines) const {
  lines.clear();
  lines.push_back(Translated("MEASURING_ANCHORPOINT") + ": (" + FormatPoint(P) + ")");
}

void TMeshMarking_Annotation::Draw(float arrowSize) {
  // There is no dimension to draw, so the leader is the whole figure, and it sets the line colour
  // itself.
  Leader(LineColor, LabelPoint, P, arrowSize);
}

// ---------------------------------------------------------------------------------------------
// Anchors on the derived points of the kinds

TVector3f TMeshMarking_CircleCenterAnchor::GetPosition() const {
  // A dynamic_cast of a null pointer gives null, so an unresolved reference and one to another
  // kind of marking both end at the origin below.
  if (const auto* circle = dynamic_cast<const TMeshMarking_CircleRadius*>(GetMarking(0)))
    return circle->Centre;
  return {0, 0, 0};
}

TVector3f TMeshMarking_DistanceCenterAnchor::GetPosition() const {
  // Computed from the end points at each call, so nothing is cached here. The cast also accepts
  // kinds derived from point-to-point, such as the wall thickness.
  if (const auto* distance = dynamic_cast<const TMeshMarking_Distance_PointPoint*>(GetMarking(0)))
    return Middle(distance->P1, distance->P2);
  return {0, 0, 0};
}
