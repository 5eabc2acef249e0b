// Test helper of the planar kernel: builds graphs from integer contours, runs the sweep and the
// booleans in the callers' order, and measures the resulting rings exactly (with GMP rationals).
#pragma once

#include "geometry2d/BoolOps.h"
#include "geometry2d/GraphContainer.h"
#include "geometry2d/LineSegIntxn.h"

#include <gmpxx.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace graph_test {

using TContour = std::vector<std::pair<int64_t, int64_t>>;

// Adds a closed contour as edges from each point to the next (the point index merges corners
// shared with earlier contours); reversed adds it the other way round.
inline void AddContour(TGraphContainer& graph, const TContour& contour, bool reversed = false) {
  std::vector<int32_t> ids;
  for (const auto& [x, y] : contour) ids.push_back(graph.AddPoint(IntCoord(x), IntCoord(y))->Id);
  const size_t n = ids.size();
  for (size_t i = 0; i < n; ++i) {
    const int32_t a = ids[i];
    const int32_t b = ids[(i + 1) % n];
    if (a == b) continue;
    if (reversed)
      graph.AddLine(b, a);
    else
      graph.AddLine(a, b);
  }
}

inline TContour Square(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The callers' order: directions, point index off, sweep with windings, split.
inline void Sweep(TGraphContainer& graph) {
  graph.UpdateLineDirections();
  graph.SetPointTree(false);
  TLineSegIntxn sweep(&graph, true);
  sweep.SplitLines();
}

inline std::vector<const TGraphPoint*> RingPoints(const TContourNode* first) {
  std::vector<const TGraphPoint*> points;
  const TContourNode* node = first;
  do {
    points.push_back(node->Point);
    node = node->Next;
  } while (node != first && node != nullptr);
  return points;
}

// int64_t is long here, which GMP takes directly.
inline mpq_class Exact(const TGraphCoord& c) {
  if (c.Kind == TGraphCoordKind::Integer) return mpq_class(static_cast<long>(c.Value));
  mpq_class fraction(static_cast<long>(c.Fract->Num), static_cast<long>(c.Fract->Den));
  fraction.canonicalize();
  return fraction + static_cast<long>(c.Fract->Whole);
}

// Twice the signed area of a ring, exactly (positive for counter-clockwise rings).
inline mpq_class TwiceArea(const TContourNode* first) {
  const std::vector<const TGraphPoint*> points = RingPoints(first);
  mpq_class sum = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const TGraphPoint* a = points[i];
    const TGraphPoint* b = points[(i + 1) % points.size()];
    sum += Exact(a->X) * Exact(b->Y) - Exact(b->X) * Exact(a->Y);
  }
  return sum;
}

inline mpq_class TwiceResultArea(const TBoolOps& ops) {
  mpq_class sum = 0;
  for (int32_t i = 0; i < ops.GetContourCount(); ++i) sum += TwiceArea(ops.GetContour(i));
  return sum;
}

}  // namespace graph_test
