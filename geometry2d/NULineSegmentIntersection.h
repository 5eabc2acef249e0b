// The exact segment-intersection sweep on number-universe rationals, for the re-triangulation of
// cut triangles in the exact 3D booleans. Comparisons and side tests are decided by the float
// parts when these lie more than 2.0 apart (absolute, in coordinate units; sound for the callers'
// range of +-32,000 grid units, see NUGraphContainer.h) and exactly otherwise. Two neighbouring
// lines are dismissed before their crossing is worked out where they share an end or where one
// line's ends lie on one side of the other by a float test with a proven error bound.
#pragma once

#include "geometry2d/GenericLineSegmentIntersection.h"
#include "geometry2d/NUGraphContainer.h"

#include <array>

extern template class TGenericLineSegmentIntersection<TNUGraphTraits>;

using TNULSIEventHeap = TGenericLineSegmentIntersection<TNUGraphTraits>::TEventHeap;
using TNULSIeventListNodeHeap = TGenericLineSegmentIntersection<TNUGraphTraits>::TEventListNodeHeap;

// Crossing points get reduced coordinates with their float parts, in the universe; those that a
// graph takes over belong to it from then on.
class TNULineSegmentIntersection : public TGenericLineSegmentIntersection<TNUGraphTraits> {
public:
  explicit TNULineSegmentIntersection(TNumberUniverse32* universe);
  ~TNULineSegmentIntersection() override;

  int32_t CompareNumbers(const TNUNumber& a, const TNUNumber& b) override {
    return CompareNUNumbers(*Universe, a, b);
  }
  int32_t PointLineSide(const TNUNumber& x, const TNUNumber& y, int32_t line) override;
  void IntersectLines(int32_t i, int32_t j) override;

protected:
  void ReleaseEventNumbers(TEvent& event) override;

private:
  enum { DiX, DiY, DjX, DjY, WX, WY, Den, Nt, Ns, S, T1, T2, WorkCount };
  // 0 < num / den < 1, from signs and magnitudes without dividing.
  bool StrictlyInsideUnit(const TNURational& num, const TNURational& den) const;
  void SetCrossingCoordinate(TNUNumber& c, const TNURational& start, const TNURational& direction);

  TNumberUniverse32* Universe;
  std::array<TNURational, WorkCount> Work;
};
