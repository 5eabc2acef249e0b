// Exact layer booleans over the integer planar kernel.
#include "slices/QGS_BoolOpsSlice.h"

#include "geometry2d/BoolOps.h"
#include "geometry2d/GraphContainer.h"
#include "geometry2d/LineSegIntxn.h"
#include "geometry2d/ThreadSpare.h"
#include "slices/QGS_Offset2D.h"
#include "slices/QGS_Slice.h"

#include "foundation/ParallelParts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Back to model units: w + n / m in long double, then double, then float.
float FromGrid(const TGraphCoord& c, double unit) {
  long double v;
  if (c.Kind == TGraphCoordKind::Fraction)
    v = static_cast<long double>(c.Fract->Num) / static_cast<long double>(c.Fract->Den) +
        static_cast<long double>(c.Fract->Whole);
  else
    v = static_cast<long double>(c.Value);
  return static_cast<float>(static_cast<double>(v * static_cast<long double>(unit)));
}

// A point back in model units.
struct TModelPoint {
  float X;
  float Y;
};

// By line id: its start in contour direction in model units, for the lines that bound the
// result. Kept by the thread for the next layer.
struct TOutputArrays {
  TUnfilledVector<TModelPoint> Starts;
  size_t Bytes() const { return CapacityBytes(Starts); }
  void Clear() { Starts.clear(); }
};

}  // namespace

int64_t QGS_ToGrid(double value, double reciprocal) {
  return std::llrint(static_cast<long double>(value) * static_cast<long double>(reciprocal));
}

template <class E>
void QGS_ExecuteBoolGraph(TGraphContainer& graph, double unit, TQGS_Slice& target, int32_t lower,
                          int32_t upper) {
  // The sweep's passes, the split's and the selection's follow one another closely.
  const parallelparts::TPassSeries series;
  graph.UpdateLineDirections();
  graph.SetPointTree(false);
  {
    TLineSegIntxn sweep(&graph, true);
    sweep.SplitLines();
  }
  TBoolOps ops(&graph);
  const int32_t lineCount = graph.GetLineCount();
  // The conversion back to model units (long double arithmetic) is done on the threads that
  // select the lines, for the start of each line that bounds the result: a ring's nodes are
  // then only copied out here.
  TOutputArrays work = TThreadSpare<TOutputArrays>::Take();
  TUnfilledVector<TModelPoint>& starts = work.Starts;
  starts.resize(static_cast<size_t>(lineCount));
  ops.Execute(lower, upper, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      if (const TGraphPoint* p = ops.GetFreeStart(i))
        starts[static_cast<size_t>(i)] = {FromGrid(p->X, unit), FromGrid(p->Y, unit)};
    }
  });
  for (int32_t i = 0; i < ops.GetContourCount(); ++i) {
    TContourNode* first = ops.GetContour(i);
    if (first == nullptr) continue;
    TQGS_SliceContour* contour = target.AddContour();
    TContourNode* node = first;
    int32_t steps = 0;
    do {
      TQGS_SlicePoint* p = target.NewPoint(contour);
      const TModelPoint& start = starts[static_cast<size_t>(node->Line->Id)];
      p->x = start.X;
      p->y = start.Y;
      node = node->Next;
      if (node == nullptr) throw E("Illegal contour.");
      if (++steps > lineCount) throw E("Contour sub loop detected");
    } while (node != first);
    TQGS_SlicePoint* closing = target.NewPoint(contour);
    const TModelPoint& start = starts[static_cast<size_t>(first->Line->Id)];
    closing->x = start.X;
    closing->y = start.Y;
  }
  TThreadSpare<TOutputArrays>::Give(work);
}

template void QGS_ExecuteBoolGraph<EBoolOpsSlice>(TGraphContainer&, double, TQGS_Slice&, int32_t,
                                                  int32_t);
template void QGS_ExecuteBoolGraph<EBoolOpsOffset2D>(TGraphContainer&, double, TQGS_Slice&,
                                                     int32_t, int32_t);

TBoolOpsSlice::TBoolOpsSlice(double unit)
    : Unit(unit),
      Reciprocal(static_cast<double>(1.0L / static_cast<long double>(unit))),
      Graph(std::make_unique<TGraphContainer>(true, true)) {}

TBoolOpsSlice::~TBoolOpsSlice() = default;

int32_t TBoolOpsSlice::AddGridPoint(double x, double y) {
  return Graph->AddPoint(IntCoord(QGS_ToGrid(x, Reciprocal)), IntCoord(QGS_ToGrid(y, Reciprocal)))
      ->Id;
}

void TBoolOpsSlice::AddSlice(const TQGS_Slice& slice, bool reverse) {
  // About a point and an edge per contour point.
  Graph->Reserve(slice.GetPointCount(), slice.GetPointCount());
  for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    if (contour->Count <= 0) continue;
    const TQGS_SlicePoint* p0 = slice.GetPoint(contour, 0);
    const int32_t first = AddGridPoint(p0->x, p0->y);
    int32_t previous = first;
    const TQGS_SlicePoint* last = p0;
    for (int32_t i = 1; i < contour->Count; ++i) {
      const TQGS_SlicePoint* p = slice.GetPoint(contour, i);
      const int32_t current = AddGridPoint(p->x, p->y);
      AddEdge(last->x, last->y, p->x, p->y, previous, current, reverse);
      previous = current;
      last = p;
    }
    if (previous != first) AddEdge(last->x, last->y, p0->x, p0->y, previous, first, reverse);
  }
}

void TBoolOpsSlice::AddEdge(float x0, float y0, float x1, float y1, int32_t from, int32_t to,
                            bool reverse) {
  if (from == to) return;
  const TGraphPoint* a = Graph->GetPoint(from);
  const TGraphPoint* b = Graph->GetPoint(to);
  const int64_t d =
      std::max(std::llabs(b->X.Value - a->X.Value), std::llabs(b->Y.Value - a->Y.Value));
  int32_t previous = from;
  // The cut points lie between the float inputs, not between their rounded grid points.
  QGS_ForEachEdgeCut(d, [&](double w0, double w1) {
    const int32_t current =
        AddGridPoint(static_cast<double>(x0) * w0 + static_cast<double>(x1) * w1,
                     static_cast<double>(y0) * w0 + static_cast<double>(y1) * w1);
    if (current != previous) {
      if (reverse)
        Graph->AddLine(current, previous);
      else
        Graph->AddLine(previous, current);
    }
    previous = current;
  });
  if (previous == to) return;
  if (reverse)
    Graph->AddLine(to, previous);
  else
    Graph->AddLine(previous, to);
}

void TBoolOpsSlice::Execute(TQGS_Slice& target, int32_t lower, int32_t upper) {
  QGS_ExecuteBoolGraph<EBoolOpsSlice>(*Graph, Unit, target, lower, upper);
}
