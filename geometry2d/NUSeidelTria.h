// The Seidel triangulation on number-universe rationals, for the re-triangulation of cut faces in
// the exact 3D booleans. Comparisons and side tests are decided by the float parts when these lie
// more than 2.0 apart (absolute, in coordinate units, as for the graph container) and exactly
// otherwise.
#pragma once

#include "geometry2d/GenericSeidelTria.h"
#include "geometry2d/NUGraphContainer.h"

#include <array>

extern template class TGenericSeidelTria<TNUGraphTraits>;

using TNUSTriaNodeHeap = TGenericSeidelTria<TNUGraphTraits>::TNodeHeap;
using TNUSTriaTrapHeap = TGenericSeidelTria<TNUGraphTraits>::TTrapHeap;

// Uses the universe of the calling thread, which must outlive it and back every coordinate.
class TNUSeidelTria : public TGenericSeidelTria<TNUGraphTraits> {
public:
  explicit TNUSeidelTria(TNumberUniverse32* universe);
  ~TNUSeidelTria() override;

  using TGenericSeidelTria::SetRandomOrder;

  // The difference of the float parts is taken in extended precision.
  int32_t CompareNumbers(const TNUNumber& a, const TNUNumber& b) override;
  // Each product of the float parts rounded to double.
  int32_t PointLineSide(const TPoint* q, const TGCLine* line) override;

private:
  enum { Dq, Dl, Product1, Product2, WorkCount };

  TNumberUniverse32* Universe;
  std::array<TNURational, WorkCount> Work;
};
