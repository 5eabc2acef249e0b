// Exact booleans of layers: contour points are snapped to an integer grid, every edge becomes a
// line of one planar graph, the exact sweep splits the lines at every crossing and labels their
// sides with winding numbers, and a winding window picks the boundary of the result. Union,
// difference and intersection differ only in operand orientation and window.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Object.h"

#include <cstdint>
#include <memory>

class TGraphContainer;
class TQGS_Slice;

class EBoolOpsSlice : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Edges longer than this many grid steps are cut before they enter the graph, so that the
// sweep's 64-bit products cannot overflow.
inline constexpr int64_t QGS_MaxGridEdge = int64_t{1} << 20;

// Calls cut(w0, w1) for each of the d div 2^20 points that cut an edge d grid steps long into
// equal pieces, first end to second: the cut point is w0 x first end + w1 x second end.
template <class F>
void QGS_ForEachEdgeCut(int64_t d, F&& cut) {
  if (d <= QGS_MaxGridEdge) return;
  const int64_t k = d / QGS_MaxGridEdge;
  for (int64_t i = 1; i <= k; ++i)
    cut(static_cast<double>(k + 1 - i) / static_cast<double>(k + 1),
        static_cast<double>(i) / static_cast<double>(k + 1));
}

// The grid point of a model coordinate: formed in long double, rounded half to even.
int64_t QGS_ToGrid(double value, double reciprocal);

// Runs the sweep with windings on the graph, selects the window (lower, upper) and appends each
// result loop to the target, closed by its first point again. Loops that break off raise E with
// "Illegal contour." or "Contour sub loop detected"; what was written stays.
template <class E>
void QGS_ExecuteBoolGraph(TGraphContainer& graph, double unit, TQGS_Slice& target, int32_t lower,
                          int32_t upper);

class TBoolOpsSlice : public TObject {
public:
  explicit TBoolOpsSlice(double unit);
  ~TBoolOpsSlice() override;
  TBoolOpsSlice(const TBoolOpsSlice&) = delete;
  TBoolOpsSlice& operator=(const TBoolOpsSlice&) = delete;

  // Every contour of the slice is one operand, taken as stored (never re-oriented); reversed,
  // it counts negatively. Open contours are closed by their closing edge; contours without
  // points are skipped.
  void AddSlice(const TQGS_Slice& slice, bool reverse);
  // Appends the boundary of every region whose winding number is at least upper next to one at
  // most lower: outer contours counter-clockwise, holes clockwise. Once per object.
  void Execute(TQGS_Slice& target, int32_t lower, int32_t upper);

  TGraphContainer& GetGraph() { return *Graph; }

private:
  int32_t AddGridPoint(double x, double y);
  void AddEdge(float x0, float y0, float x1, float y1, int32_t from, int32_t to, bool reverse);

  double Unit;
  double Reciprocal;
  std::unique_ptr<TGraphContainer> Graph;
};
