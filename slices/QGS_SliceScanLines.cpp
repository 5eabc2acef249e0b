// The scan-line filler of the slice drawing.
#include "slices/QGS_SliceScanLines.h"

#include "slices/QGS_Slice.h"

#include <algorithm>
#include <cmath>

// Cuts the closed contours of a layer into horizontal spans in a rotated frame. The constructor
// turns the points, rounds them down to an integer grid measured from the first line, and passes
// the edges to AddEdge, which chains a crossing to each line an edge meets. EnumerateSpans then
// sorts every chain by x and turns the winding count into spans, leaving the chains unchanged so
// that it can run again.
TQGS_SliceScanLines::TQGS_SliceScanLines(const TQGS_Slice& slice, int32_t bits, float phaseOffset,
                                         float angle, float resolution, int32_t lineDistance,
                                         float minX, float maxX, float minY, float maxY)
    : Resolution(resolution),
      Step(1),
      Mask(static_cast<int32_t>((int64_t{1} << bits) - 1)),
      Crossings(sizeof(TScanLineCrossing), 32) {
  SetRotationMatrix2D(Forward, angle);
  // The float nearest to a quarter turn has a cosine of about -4e-8: a line of points at one
  // height would straddle a scan line. Quarter turns are made exact.
  for (float* entry : {&Forward.a, &Forward.b, &Forward.d, &Forward.e})
    if (std::fabs(*entry) < 1e-6f) *entry = 0;
  Back = Forward;
  ExtractMatrix2x2(Forward, Back);
  // Grid units between neighbouring lines, at least 1 because AddEdge divides by it. With 4 bits
  // Mask is 15 and a lineDistance of 60 gives 4; 0 bits give a Mask of 0, which must not be a
  // divisor.
  Step = Mask > 0 ? std::max(lineDistance / Mask, 1) : 1;
  const float lineSpacing = static_cast<float>(Step) * Resolution;
  // A phase beyond one line spacing means the same lines as its remainder.
  const float phase = std::fmod(phaseOffset, lineSpacing);

  float lowY = 0, highY = 0;
  const float corners[4][2] = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
  for (int i = 0; i < 4; ++i) {
    const TVector2f p = TransformPoint2D(Forward, {corners[i][0], corners[i][1]});
    if (i == 0 || p.y < lowY) lowY = p.y;
    if (i == 0 || p.y > highY) highY = p.y;
  }
  // Starting from a multiple of the spacing ties the line heights to the frame and the phase, not
  // to the box.
  FirstY = std::floor(lowY / lineSpacing) * lineSpacing - phase;
  LastY = std::ceil(highY / lineSpacing) * lineSpacing;
  if (LastY < FirstY) LastY = FirstY;
  const auto lineCount = static_cast<int32_t>(std::ceil((LastY - FirstY) / lineSpacing));
  Lines.resize(static_cast<size_t>(std::max(lineCount, 0)));

  std::vector<TIntPoint2D> grid;
  for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    if (contour->Count <= 2 || !slice.IsContourClosed(contour, Resolution)) continue;
    grid.resize(static_cast<size_t>(contour->Count));
    for (int32_t i = 0; i < contour->Count; ++i) {
      const TQGS_SlicePoint* point = slice.GetPoint(contour, i);
      const TVector2f p = TransformPoint2D(Forward, {point->x, point->y});
      // Truncation would round towards zero and pull points left of the origin to the right; floor
      // shifts both sides alike.
      grid[i] = {static_cast<int32_t>(std::floor(p.x / Resolution)),
                 static_cast<int32_t>(std::floor((p.y - FirstY) / Resolution))};
    }
    // The closing edge. If the contour repeats its first point at the end, this edge is level and
    // AddEdge drops it.
    const TIntPoint2D& last = grid.back();
    AddEdge(last.x, last.y, grid.front().x, grid.front().y);
    for (size_t i = 0; i + 1 < grid.size(); ++i)
      AddEdge(grid[i].x, grid[i].y, grid[i + 1].x, grid[i + 1].y);
  }
}

void TQGS_SliceScanLines::AddEdge(int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
  // A level edge crosses no line, and its slope would divide by zero.
  if (ya == yb) return;
  const float k = static_cast<float>(xb - xa) / static_cast<float>(yb - ya);
  // The remainder is taken non-negative, the quotient truncated.
  const auto remainder = [this](int32_t y) { return ((y % Step) + Step) % Step; };
  int32_t direction, firstLine, lastLine;
  float x;
  if (ya < yb) {
    direction = -1;
    firstLine = ya / Step + 1;
    lastLine = yb / Step;
    x = static_cast<float>(xa) + k * static_cast<float>(Step - remainder(ya));
  } else {
    direction = 1;
    firstLine = yb / Step + 1;
    lastLine = ya / Step;
    x = static_cast<float>(xb) + k * static_cast<float>(Step - remainder(yb));
  }
  const float advance = k * static_cast<float>(Step);
  for (int32_t line = firstLine; line <= lastLine; ++line) {
    if (line >= 0 && line < GetLineCount()) {
      auto* crossing = static_cast<TScanLineCrossing*>(Crossings.NewRecord());
      crossing->x = x;
      crossing->LineIndex = static_cast<float>(line);
      crossing->Direction = direction;
      Lines[static_cast<size_t>(line)].AddCrossing(crossing);
    }
    // Advances for skipped lines too, or x would no longer belong to the line.
    x += advance;
  }
}

int CompareScanLineCrossings(const TScanLineCrossing* a, const TScanLineCrossing* b) {
  if (a->x < b->x) return -1;
  if (a->x > b->x) return 1;
  return 0;
}

void TQGS_SliceScanLines::EnumerateSpans(const TSpanCallback& callback) const {
  std::vector<const TScanLineCrossing*> sorted;
  std::vector<const TScanLineCrossing*> taken;
  for (int32_t i = 0; i < GetLineCount(); ++i) {
    sorted.clear();
    for (const TScanLineCrossing* c = Lines[static_cast<size_t>(i)].GetFirst(); c != nullptr;
         c = c->Next)
      sorted.push_back(c);
    if (sorted.empty()) continue;
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
      return CompareScanLineCrossings(a, b) < 0;
    });
    // Inside where the +1 edges outnumber the -1 edges to their left.
    taken.clear();
    // Going left to right, a counter-clockwise contour gives +1 and then -1, so the count leaves
    // and regains 0 at its sides. A lone clockwise contour gives 0, -1, 0 and no span.
    int32_t winding = 0;
    for (const TScanLineCrossing* c : sorted) {
      if (c->Direction < 0) {
        --winding;
        if (winding == 0) taken.push_back(c);
      } else {
        if (winding == 0) taken.push_back(c);
        ++winding;
      }
    }
    const float y = FirstY + static_cast<float>(i) * static_cast<float>(Step) * Resolution;
    for (size_t p = 0; p + 1 < taken.size(); p += 2)
      callback(taken[p]->x * Resolution, taken[p + 1]->x * Resolution, y);
  }
}
