// The layer container: block stores, access, areas and copies.
#include "slices/QGS_Slice.h"

#include "foundation/KorvaneException.h"
#include "slices/QGS_Position.h"

#include <cmath>

// Holds one layer in three append-only record stores. A contour carries no points itself: it is a
// start index and a count into the point store that all contours share, so one contour has to be
// filled before the next one gets its first point. Reading goes from a checked GetContour to
// points addressed relative to that start. The copying methods feed the same adders and append to
// whatever the target already holds.
TQGS_Slice::TQGS_Slice()
    : Contours(sizeof(TQGS_SliceContour), ContoursPerBlock),
      Points(sizeof(TQGS_SlicePoint), PointsPerBlock),
      Hatches(sizeof(TQGS_SliceHatch), HatchesPerBlock) {}

void TQGS_Slice::Clear() {
  Contours.Clear();
  Points.Clear();
  Hatches.Clear();
}

// Writes no fields: NewPoint recognises a fresh contour by a Count of 0, so the record has to
// arrive zeroed.
TQGS_SliceContour* TQGS_Slice::AddContour() {
  return static_cast<TQGS_SliceContour*>(Contours.NewRecord());
}

TQGS_SlicePoint* TQGS_Slice::NewPoint(TQGS_SliceContour* contour) {
  // Read before the record is made, so it is the index the new point is about to get: with 5
  // points stored, First becomes 5.
  if (contour->Count == 0) contour->First = Points.Count();
  ++contour->Count;
  return static_cast<TQGS_SlicePoint*>(Points.NewRecord());
}

TQGS_SlicePoint* TQGS_Slice::AddPoint(TQGS_SliceContour* contour, const TQGS_Position* position,
                                      float x, float y) {
  if (position != nullptr) position->TransformXY(x, y);
  TQGS_SlicePoint* point = NewPoint(contour);
  point->x = x;
  point->y = y;
  return point;
}

TQGS_SliceHatch* TQGS_Slice::AddHatch(const TQGS_Position* position, float x1, float y1,
                                      float x2, float y2) {
  if (position != nullptr) {
    position->TransformXY(x1, y1);
    position->TransformXY(x2, y2);
  }
  auto* hatch = static_cast<TQGS_SliceHatch*>(Hatches.NewRecord());
  *hatch = {x1, y1, x2, y2};
  return hatch;
}

TQGS_SliceContour* TQGS_Slice::GetContour(int32_t index) const {
  auto* contour = static_cast<TQGS_SliceContour*>(Contours.GetRecord(index));
  if (contour == nullptr) throw EKorvane("invalid contour count!");
  return contour;
}

TQGS_SlicePoint* TQGS_Slice::GetPoint(const TQGS_SliceContour* contour, int32_t index) const {
  // Tested against the contour's own count, because a larger index would land in the next
  // contour's points: with First 10 and Count 4, index 4 would be point 14.
  if (index < 0 || index >= contour->Count) throw EKorvane("invalid point index");
  return PointAt(contour->First + index);
}

TQGS_SliceHatch* TQGS_Slice::GetHatch(int32_t index) const {
  auto* hatch = static_cast<TQGS_SliceHatch*>(Hatches.GetRecord(index));
  if (hatch == nullptr) throw EKorvane("invalid hatch index");
  return hatch;
}

bool TQGS_Slice::IsContourClosed(const TQGS_SliceContour* contour, float tolerance) const {
  if (contour->Count == 0) return false;
  const TQGS_SlicePoint* first = PointAt(contour->First);
  const TQGS_SlicePoint* last = PointAt(contour->First + contour->Count - 1);
  const float dx = last->x - first->x;
  const float dy = last->y - first->y;
  // A single point has distance 0 and so counts as closed at any positive tolerance; at tolerance
  // 0 nothing does.
  return std::sqrt(dx * dx + dy * dy) < tolerance;
}

float TQGS_Slice::GetContourArea(const TQGS_SliceContour* contour) const {
  float sum = 0;
  if (contour->Count < 2) return sum;
  const TQGS_SlicePoint* previous = PointAt(contour->First);
  for (int32_t i = 1; i < contour->Count; ++i) {
    const TQGS_SlicePoint* p = PointAt(contour->First + i);
    // The signed area between the segment and the x axis. For the square (0,0), (1,0), (1,1),
    // (0,1), (0,0) only the top edge counts: (1 - 0) * (1 + 1) / 2 = 1.
    const long double term = (static_cast<long double>(previous->x) - p->x) *
                             (static_cast<long double>(previous->y) + p->y) / 2;
    sum = static_cast<float>(sum + term);
    previous = p;
  }
  return sum;
}

// Clockwise contours subtract: a 10 x 10 outline with a clockwise 2 x 2 hole gives 96.
float TQGS_Slice::GetTotalArea() const {
  float sum = 0;
  for (int32_t i = 0; i < GetContourCount(); ++i) sum += GetContourArea(GetContour(i));
  return sum;
}

void TQGS_Slice::CopyTo(TQGS_Slice& target, bool reversed) const {
  for (int32_t i = 0; i < GetContourCount(); ++i) {
    const TQGS_SliceContour* source = GetContour(i);
    TQGS_SliceContour* copy = target.AddContour();
    for (int32_t j = 0; j < source->Count; ++j) {
      // Reversing turns the sign of the contour's area; a closed contour stays closed, since its
      // equal end points merely swap.
      const TQGS_SlicePoint* p = PointAt(source->First + (reversed ? source->Count - 1 - j : j));
      target.AddPoint(copy, nullptr, p->x, p->y);
    }
  }
  target.AddHatchesFrom(*this);
}

void TQGS_Slice::AddHatchesFrom(const TQGS_Slice& source) {
  for (int32_t i = 0; i < source.GetHatchCount(); ++i) {
    const TQGS_SliceHatch* h = source.GetHatch(i);
    AddHatch(nullptr, h->x1, h->y1, h->x2, h->y2);
  }
}

void TQGS_Slice::CopyOpenContours(TQGS_Slice* target, float tolerance) const {
  if (target == nullptr) return;
  for (int32_t i = 0; i < GetContourCount(); ++i) {
    const TQGS_SliceContour* source = GetContour(i);
    // Contours of one or two points are kept even when their ends coincide; an empty one is copied
    // as an empty contour.
    if (source->Count > 2 && IsContourClosed(source, tolerance)) continue;
    TQGS_SliceContour* copy = target->AddContour();
    for (int32_t j = 0; j < source->Count; ++j) {
      const TQGS_SlicePoint* p = PointAt(source->First + j);
      target->AddPoint(copy, nullptr, p->x, p->y);
    }
  }
}

void TQGS_Slice::AddContourSegmentsAsHatches(const TQGS_Slice& source) {
  for (int32_t i = 0; i < source.GetContourCount(); ++i) {
    const TQGS_SliceContour* contour = source.GetContour(i);
    // Starts at 1 to pair each point with its predecessor: n points give n - 1 hatches, and a
    // closed square of five points gives its four sides.
    for (int32_t j = 1; j < contour->Count; ++j) {
      const TQGS_SlicePoint* a = source.PointAt(contour->First + j - 1);
      const TQGS_SlicePoint* b = source.PointAt(contour->First + j);
      AddHatch(nullptr, a->x, a->y, b->x, b->y);
    }
  }
}
