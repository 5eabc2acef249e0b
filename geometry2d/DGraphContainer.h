// The planar graph on doubles, for the polygon face triangulation of the mesh importers. Points
// closer than the merge tolerance are one point. The tree order treats numbers within Epsilon as
// equal, which is not a strict weak order: the point index is the project's red-black tree, and
// RegisterPoint walks the neighbours of the search path instead of trusting a single lookup.
#pragma once

#include "geometry2d/GenericGraphContainer.h"

struct TDGraphTraits {
  using TNumber = double;
};

extern template class TGenericGraphContainer<TDGraphTraits>;

using TDGCPointHeap = TGenericGraphContainer<TDGraphTraits>::TPointHeap;
using TDGCLineHeap = TGenericGraphContainer<TDGraphTraits>::TLineHeap;
using TDGCLineDataHeap = TGenericGraphContainer<TDGraphTraits>::TLineDataHeap;
using TDGCTriangleHeap = TGenericGraphContainer<TDGraphTraits>::TTriangleHeap;

class TDGraphContainer : public TGenericGraphContainer<TDGraphTraits> {
public:
  TDGraphContainer(bool keepLineData, double tolerance);

  int32_t CompareNumbers(const double& a, const double& b) const override;
  bool RegisterPoint(TPoint* record, TPoint*& existing) override;

  double GetEpsilon() const { return Epsilon; }
  double GetTolerance() const { return Tolerance; }

protected:
  // DX, DY from Left to Right and the unit direction UX, UY.
  void FillLineDataNumbers(TLineData& data) override;

private:
  // Whether c lies within the tolerance of the record; stop tells the walk to end (c is too far
  // away in X, and so is everything beyond it).
  bool WithinTolerance(const TPoint* record, const TPoint* c, bool& stop) const;

  double Epsilon = 1e-9;
  double Tolerance;
  double ToleranceSquared;
};
