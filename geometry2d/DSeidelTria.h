// The Seidel triangulation on doubles, for the polygon faces of imported meshes. Numbers closer
// than the graph container's Epsilon (1e-9, not its merge tolerance) are equal, and a point is on
// a line when the side product is below Epsilon: nearly collinear or nearly equal input takes the
// paths (and raises the errors) of exact ties.
#pragma once

#include "geometry2d/DGraphContainer.h"
#include "geometry2d/GenericSeidelTria.h"

extern template class TGenericSeidelTria<TDGraphTraits>;

using TDSTriaNodeHeap = TGenericSeidelTria<TDGraphTraits>::TNodeHeap;
using TDSTriaTrapHeap = TGenericSeidelTria<TDGraphTraits>::TTrapHeap;

// Random insertion order stays on (its only caller keeps it); attach a TDGraphContainer.
class TDSeidelTria : public TGenericSeidelTria<TDGraphTraits> {
public:
  int32_t CompareNumbers(const double& a, const double& b) override;
  // (q.y - a.y) DX - (q.x - a.x) DY with the line's stored direction.
  int32_t PointLineSide(const TPoint* q, const TGCLine* line) override;

private:
  double Epsilon() const { return static_cast<const TDGraphContainer*>(Graph)->GetEpsilon(); }
};
