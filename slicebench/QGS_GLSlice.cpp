// The drawing object of a slice and the two box routines of the slice view.
#include "slicebench/QGS_GLSlice.h"

#include "render/OpenGL.h"
#include "render/OpenGLWrapper.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceScanLines.h"

#include <algorithm>
#include <cmath>

using namespace ogl;

namespace {

// GetDistance starts its minimum here, so the value comes back unchanged when nothing was
// measured, and a real distance beyond it is reported as this value too.
constexpr float NoDistance = 100000000.0f;
constexpr int32_t Red = 255;

// Draws the blocks of a vector list as client vertex arrays.
class TGLVectorListDrawer : public IFastVectorListDrawer {
public:
  // The array state stays enabled after EndArrays, so the caller has to switch it off, as Draw
  // does once its last list is drawn.
  void BeginArrays(bool) override { glEnableClientState(GL_VERTEX_ARRAY); }
  void DrawArrays(const TVector3f* block, int32_t vertexCount, TPrimitive primitive,
                  bool) override {
    // This replaces whatever vertex pointer was set before. OpenGL reads the block from client
    // memory during the draw call below.
    glVertexPointer(3, GL_FLOAT, sizeof(TVector3f), block);
    glDrawArrays(primitive == TPrimitive::Points ? GL_POINTS : GL_LINES, 0, vertexCount);
  }
  void EndArrays(bool) override {}
};

// Multiplies onto the current matrix, so callers bracket it with glPushMatrix and glPopMatrix.
void MultiplyPosition(const TQGS_Position& position) {
  float m[16];
  position.GetMatrix(m);
  glMultMatrixf(m);
}

}  // namespace

void TQGS_GLSlice::Clear() {
  SegmentCount = 0;
  Vertices.clear();
  // An id below 0 also keeps Draw from drawing the outbox.
  LayerID = -1;
  FillLines.reset();
  EndPoints.reset();
  DirectionMarks.reset();
  Area = 0;
  ContourLength = 0;
  HatchLength = 0;
}

// Appends one segment from p to c and adds its length to the total the caller passes,
// ContourLength or HatchLength. SegmentCount is not touched: SetSlice works it out beforehand, so
// the calls made there must match that count. DirectionMarks must already exist.
void TQGS_GLSlice::AddSegment(const TVector2f& p, const TVector2f& c, float& length) {
  Vertices.push_back({p.x, p.y, 0});
  Vertices.push_back({c.x, c.y, 0});
  Outbox.AddPoint(nullptr, p.x, p.y, 0);
  Outbox.AddPoint(nullptr, c.x, c.y, 0);
  // An arrow head 0.2 mm long at the end point, opening back towards the start.
  TVector2f d = {p.x - c.x, p.y - c.y};
  const float l = VectorLength2D(d);
  // A segment of 0.001 or shorter keeps its unscaled d, which avoids dividing by a length near
  // zero.
  if (l > 0.001f) d = {d.x * 0.2f / l, d.y * 0.2f / l};
  DirectionMarks->Add({c.x, c.y, 0});
  // The two wings are d turned by 45 degrees either way. From (0, 0) to (10, 0), d becomes (-0.2,
  // 0) and the wings end at (9.8, -0.2) and (9.8, 0.2).
  DirectionMarks->Add({c.x + (d.x - d.y), c.y + (d.x + d.y), 0});
  DirectionMarks->Add({c.x, c.y, 0});
  DirectionMarks->Add({c.x + (d.x + d.y), c.y + (d.y - d.x), 0});
  length += PointDistance2D(p, c);
}

void TQGS_GLSlice::SetSlice(int32_t layerID, const TQGS_Slice* slice, bool buildFill) {
  FillLines.reset();
  EndPoints.reset();
  DirectionMarks.reset();
  Area = 0;
  ContourLength = 0;
  HatchLength = 0;
  Outbox.Reset();
  if (slice == nullptr) {
    Clear();
    // Set after Clear, which resets the id to -1.
    LayerID = layerID;
    return;
  }
  Area = slice->GetTotalArea();
  int32_t count = slice->GetHatchCount();
  for (int32_t c = 0; c < slice->GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice->GetContour(c);
    // A contour of n points gives n - 1 segments. With 3 hatches, a contour of 5 points and one of
    // a single point, the count is 3 + 4 = 7, hence 14 vertices. The loop below must skip the same
    // contours.
    if (contour->Count >= 2) count += contour->Count - 1;
  }
  SegmentCount = count;
  Vertices.clear();
  Vertices.reserve(static_cast<size_t>(count) * 2);
  EndPoints = std::make_unique<TFastVectorList>();
  DirectionMarks = std::make_unique<TFastVectorList>();

  for (int32_t c = 0; c < slice->GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice->GetContour(c);
    if (contour->Count < 2) continue;
    const bool closed = slice->IsContourClosed(contour, 0.01f);
    TVector2f previous{};
    for (int32_t i = 0; i < contour->Count; ++i) {
      const TQGS_SlicePoint* point = slice->GetPoint(contour, i);
      const TVector2f current = {point->x, point->y};
      if (!closed && (i == 0 || i == contour->Count - 1))
        EndPoints->Add({current.x, current.y, 0});
      if (i > 0) AddSegment(previous, current, ContourLength);
      previous = current;
    }
  }
  // Hatches follow the contours in Vertices, so a growing fraction in Draw reveals the contours
  // first.
  for (int32_t h = 0; h < slice->GetHatchCount(); ++h) {
    const TQGS_SliceHatch* hatch = slice->GetHatch(h);
    AddSegment({hatch->x1, hatch->y1}, {hatch->x2, hatch->y2}, HatchLength);
  }
  // The fill takes its scan range from Outbox, so it has to wait until all segments are added.
  if (buildFill) BuildFill(*slice, 0.25f);
  LayerID = layerID;
}

// Spans arrive in the rotated frame of the scan; FillBack takes both ends back to slice
// coordinates.
void TQGS_GLSlice::AddFillSpan(float left, float right, float y) {
  const TVector2f a = TransformPoint2D(FillBack, {left, y});
  const TVector2f b = TransformPoint2D(FillBack, {right, y});
  FillLines->Add({a.x, a.y, 0});
  FillLines->Add({b.x, b.y, 0});
}

void TQGS_GLSlice::BuildFill(const TQGS_Slice& slice, float spacing) {
  FillLines = std::make_unique<TFastVectorList>();
  // The scan works in units of this resolution: 0.25 / 100 = 0.0025, and a step of 100 units is
  // again 0.25.
  FillResolution = spacing / 100;
  const TOutboxRecord box = Outbox.GetBox();
  for (const float angle : {0.0f, static_cast<float>(M_PI / 2)}) {
    const TQGS_SliceScanLines filler(slice, 1, 0, angle, FillResolution, 100, box.Minimum.x,
                                     box.Maximum.x, box.Minimum.y, box.Maximum.y);
    // Must be set before the spans are enumerated, because AddFillSpan reads it, and anew for each
    // angle.
    FillBack = filler.GetBackTransform();
    filler.EnumerateSpans([this](float left, float right, float y) { AddFillSpan(left, right, y); });
  }
}

// Tests every held segment, including those that Draw leaves out for its fraction. The point is
// taken in slice coordinates, without any interaction transform.
float TQGS_GLSlice::GetDistance(bool includeFill, float x, float y) const {
  float best = NoDistance;
  TVector2f closest;
  const TVector2f p = {x, y};
  for (int32_t k = 0; k < SegmentCount; ++k) {
    const TVector3f& a = Vertices[static_cast<size_t>(2 * k)];
    const TVector3f& b = Vertices[static_cast<size_t>(2 * k + 1)];
    best = std::min(best, PointSegmentDistance2D(p, {a.x, a.y}, {b.x, b.y}, closest));
  }
  if (includeFill && FillLines != nullptr) {
    TVector3f a, b;
    for (int32_t i = 0; i + 1 < FillLines->Count(); i += 2) {
      FillLines->Get(i, a);
      FillLines->Get(i + 1, b);
      best = std::min(best, PointSegmentDistance2D(p, {a.x, a.y}, {b.x, b.y}, closest));
    }
  }
  return best;
}

void TQGS_GLSlice::Draw(int32_t color, bool selected, float fraction, bool showDirections,
                        const TQGS_Position* interaction, const TOutboxRecord& outbox,
                        const TQGS_Position* position, bool showFilling, bool showOutbox,
                        bool showVertices) const {
  TGLVectorListDrawer drawer;
  glPushMatrix();
  if (selected && interaction != nullptr) MultiplyPosition(*interaction);
  if (EndPoints != nullptr) {
    GLSetColor(Red, 1);
    glPointSize(3);
    EndPoints->DrawPoints(drawer);
  }
  if (showDirections && DirectionMarks != nullptr) {
    GLSetColor(color, 1);
    glLineWidth(0.6f);
    DirectionMarks->DrawLines(drawer, false);
  }
  glLineWidth(1);
  glEnableClientState(GL_VERTEX_ARRAY);
  // Arrays left enabled by other drawing code would make glDrawArrays read through their pointers.
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  GLSetColor(color, 1);
  if (SegmentCount > 0) {
    glVertexPointer(3, GL_FLOAT, sizeof(TVector3f), Vertices.data());
    // Half to even, as the animation's fractions expect.
    const double wanted = std::nearbyint(static_cast<double>(SegmentCount) * fraction);
    // Of 5 segments, 0.5 gives 2.5 and draws 2; of 7 it gives 3.5 and draws 4. Clamping before the
    // cast keeps an outlying fraction within the vertex array.
    const auto n = static_cast<int32_t>(std::clamp(wanted, 0.0, static_cast<double>(SegmentCount)));
    glDrawArrays(GL_LINES, 0, 2 * n);
    if (showVertices) {
      glPointSize(5);
      glDrawArrays(GL_POINTS, 0, 2 * n);
    }
    // Comes after the segments and their points, since the drawer redirects the vertex pointer
    // away from Vertices.
    if (FillLines != nullptr && showFilling) FillLines->DrawLines(drawer, false);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  if (showOutbox && LayerID >= 0) {
    glPushMatrix();
    // Nested inside the interaction matrix, so position acts on the box first and interaction, if
    // applied, second.
    if (position != nullptr) MultiplyPosition(*position);
    DrawSliceOutbox(outbox, 0x808080, selected);
    glPopMatrix();
  }
  glPopMatrix();
}

void DrawSliceOutbox(const TOutboxRecord& box, int32_t color, bool showCorners) {
  const float x0 = box.Minimum.x, y0 = box.Minimum.y, x1 = box.Maximum.x, y1 = box.Maximum.y;
  if (showCorners) {
    GLSetColor(Red, 1);
    glPointSize(5);
    glBegin(GL_POINTS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x1, y0, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x0, y1, 0);
    glVertex3f((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 0);
    glEnd();
  }
  GLSetColor(color, 1);
  glEnable(GL_LINE_STIPPLE);
  // Read from the lowest bit with factor 2, the pattern alternates 8 pixels off and 8 on.
  glLineStipple(2, 0xF0F0);
  glBegin(GL_LINE_STRIP);
  glVertex3f(x0, y0, 0);
  glVertex3f(x1, y0, 0);
  glVertex3f(x1, y1, 0);
  glVertex3f(x0, y1, 0);
  glVertex3f(x0, y0, 0);
  glEnd();
  glDisable(GL_LINE_STIPPLE);
}

void DrawSliceSelectionBox(const TOutboxRecord& box) {
  const float x0 = box.Minimum.x, y0 = box.Minimum.y, x1 = box.Maximum.x, y1 = box.Maximum.y;
  const float w = x1 - x0, h = y1 - y0;
  glColor4f(0, 0.5f, 0.2f, 0.9f);
  glBegin(GL_LINE_STRIP);
  glVertex3f(x0, y0, 0);
  glVertex3f(x1, y0, 0);
  glVertex3f(x1, y1, 0);
  glVertex3f(x0, y1, 0);
  glVertex3f(x0, y0, 0);
  glEnd();
  glPointSize(6);
  glBegin(GL_POINTS);
  glVertex3f(x0, y0, 0);
  glVertex3f(x1, y0, 0);
  glVertex3f(x1, y1, 0);
  glVertex3f(x0, y1, 0);
  glEnd();
  glPointSize(10);
  glBegin(GL_POINTS);
  glVertex3f((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 0);
  glEnd();
  glPointSize(1);
  glLineWidth(3);
  glBegin(GL_LINES);
  // Handles run from 0.3 to 0.7 of a side: on one from 0 to 10, from 3 to 7. The hit test relies
  // on the same limits.
  glVertex3f(x0, y0 + 0.3f * h, 0);
  glVertex3f(x0, y0 + 0.7f * h, 0);
  glVertex3f(x1, y0 + 0.3f * h, 0);
  glVertex3f(x1, y0 + 0.7f * h, 0);
  glVertex3f(x0 + 0.3f * w, y0, 0);
  glVertex3f(x0 + 0.7f * w, y0, 0);
  glVertex3f(x0 + 0.3f * w, y1, 0);
  glVertex3f(x0 + 0.7f * w, y1, 0);
  glEnd();
  glLineWidth(1);
}
