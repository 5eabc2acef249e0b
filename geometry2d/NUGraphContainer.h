// The planar graph on exact rationals of the number universe, for the re-triangulation of cut
// triangles in the exact 3D booleans.
//
// Coordinates are compared by their float parts whenever these lie more than 2.0 apart, and
// exactly otherwise. The threshold is absolute, in coordinate units: it is sound while the float
// parts err by far less than 1.0, as they do for the callers' range (within +-32,000 grid units,
// where a double holds the value to about 1e-11), not for arbitrary magnitudes. A point's float
// parts must always be RationalToFloat of its exact parts: set both together.
#pragma once

#include "geometry2d/GenericGraphContainer.h"
#include "geometry2d/NU_Universe32.h"

#include <cmath>

struct TNUGraphTraits {
  using TNumber = TNUNumber;
};

// Float parts first, exact parts when the floats are within 2.0 of each other (2.0 included).
inline int32_t CompareNUNumbers(const TNumberUniverse32& universe, const TNUNumber& a,
                                const TNUNumber& b) {
  if (std::fabs(a.Approximation - b.Approximation) > 2.0)
    return a.Approximation > b.Approximation ? 1 : -1;
  return universe.CompareRational(a.Exact, b.Exact);
}

extern template class TGenericGraphContainer<TNUGraphTraits>;

using TNUGCPointHeap = TGenericGraphContainer<TNUGraphTraits>::TPointHeap;
using TNUGCLineHeap = TGenericGraphContainer<TNUGraphTraits>::TLineHeap;
using TNUGCLineDataHeap = TGenericGraphContainer<TNUGraphTraits>::TLineDataHeap;
using TNUGCTriangleHeap = TGenericGraphContainer<TNUGraphTraits>::TTriangleHeap;

// Uses the universe of the calling thread, which must outlive it and back every coordinate.
class TNUGraphContainer : public TGenericGraphContainer<TNUGraphTraits> {
public:
  TNUGraphContainer(TNumberUniverse32* universe, bool keepLineData);

  int32_t CompareNumbers(const TNUNumber& a, const TNUNumber& b) const override {
    return CompareNUNumbers(*Universe, a, b);
  }
  TNumberUniverse32* GetUniverse() const { return Universe; }

protected:
  void FillLineDataNumbers(TLineData&) override {}

private:
  TNumberUniverse32* Universe;
};
