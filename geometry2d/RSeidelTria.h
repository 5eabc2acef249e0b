// The Seidel triangulation on GMP rationals, for the plane cutting of the parts workspace: every
// comparison and side test is exact.
#pragma once

#include "geometry2d/GenericSeidelTria.h"
#include "geometry2d/RGraphContainer.h"

#include <array>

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
  // DX (q.y - a.y) against DY (q.x - a.x) with the line's stored direction.
  int32_t PointLineSide(const TPoint* q, const TGCLine* line) override;

private:
  TMPQHeap* MPQHeap;
  TGMPLibrary* Library;
  std::array<mpq_ptr, 3> Work;
};
