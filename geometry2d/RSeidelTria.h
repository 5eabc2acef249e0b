// The Seidel triangulation on GMP rationals, for the plane cutting of the parts workspace: every
// comparison and side test is exact, decided by the points' approximations (see FilteredSigns.h)
// where they can and by the rationals elsewhere.
#pragma once

#include "geometry2d/GenericSeidelTria.h"
#include "geometry2d/RGraphContainer.h"

#include <array>
#include <vector>

extern template class TGenericSeidelTria<TRGraphTraits>;

using TRSTriaNodeHeap = TGenericSeidelTria<TRGraphTraits>::TNodeHeap;
using TRSTriaTrapHeap = TGenericSeidelTria<TRGraphTraits>::TTrapHeap;

// Takes three work rationals from the heap, which must outlive it, and gives them back.
class TRSeidelTria : public TGenericSeidelTria<TRGraphTraits> {
public:
  explicit TRSeidelTria(TMPQHeap* mpqHeap);
  ~TRSeidelTria() override;

  using TGenericSeidelTria::SetRandomOrder;

  int32_t CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) override;
  int32_t ComparePoints(const TPoint* p, const TPoint* q) override;
  // DX (q.y - a.y) against DY (q.x - a.x), the direction taken from the line's end points: a
  // graph need not keep it.
  int32_t PointLineSide(const TPoint* q, const TGCLine* line) override;

protected:
  // Takes the approximations of the graph's points, which stay as they are while it is
  // triangulated, into a table by point index.
  void GraphAssigned() override;

private:
  // A point added to the graph after it was assigned is looked up in the heap.
  std::array<double, 2> Approximation(const TPoint* p) const {
    const auto index = static_cast<size_t>(p->Index);
    if (index < Approximations.size()) return Approximations[index];
    return {MPQHeap->Approximation(p->X), MPQHeap->Approximation(p->Y)};
  }

  TMPQHeap* MPQHeap;
  TGMPLibrary* Library;
  std::array<mpq_ptr, 3> Work;
  std::vector<std::array<double, 2>> Approximations;
};
