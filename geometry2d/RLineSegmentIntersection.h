// The exact segment-intersection sweep on GMP rationals, for the plane cutting of the parts
// workspace. Crossing points get new rationals of the MPQ heap, which the graph keeps. Every
// decision is exact: the approximations of the points and crossings (see FilteredSigns.h) take
// those they can, the rationals the rest.
#pragma once

#include "geometry2d/GenericLineSegmentIntersection.h"
#include "geometry2d/RGraphContainer.h"

#include <array>

extern template class TGenericLineSegmentIntersection<TRGraphTraits>;

using TRLSIEventHeap = TGenericLineSegmentIntersection<TRGraphTraits>::TEventHeap;
using TRLSIeventListNodeHeap = TGenericLineSegmentIntersection<TRGraphTraits>::TEventListNodeHeap;

class TRLineSegmentIntersection : public TGenericLineSegmentIntersection<TRGraphTraits> {
public:
  explicit TRLineSegmentIntersection(TMPQHeap* mpqHeap);
  ~TRLineSegmentIntersection() override;

  int32_t CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) override;
  int32_t PointLineSide(const mpq_ptr& x, const mpq_ptr& y, int32_t line) override;
  void IntersectLines(int32_t i, int32_t j) override;

protected:
  void ReleaseEventNumbers(TEvent& event) override;

private:
  // The lines' directions are taken from their end points: a graph need not keep them.
  enum { WX, WY, Den, T, S, T1, T2, DXI, DYI, DXJ, DYJ, WorkCount };
  // Whether the approximations show that lines i and j cannot cross strictly inside both.
  bool CertainlyApart(const TLineData& di, const TLineData& dj) const;
  // 0 < q < 1.
  bool StrictlyInsideUnit(mpq_srcptr q) const;

  TMPQHeap* MPQHeap;
  TGMPLibrary* Library;
  mpq_t One;
  std::array<mpq_t, WorkCount> Work;
};
