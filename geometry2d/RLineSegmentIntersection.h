// The exact segment-intersection sweep on GMP rationals, for the plane cutting of the parts
// workspace. Crossing points get new rationals of the MPQ heap, which the graph keeps.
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

  int32_t CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) override {
    const int c = Library->MpqCmp(a, b);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
  }
  int32_t PointLineSide(const mpq_ptr& x, const mpq_ptr& y, int32_t line) override;
  void IntersectLines(int32_t i, int32_t j) override;

protected:
  void ReleaseEventNumbers(TEvent& event) override;

private:
  enum { WX, WY, Den, T, S, T1, T2, WorkCount };
  // 0 < q < 1.
  bool StrictlyInsideUnit(mpq_srcptr q) const;

  TMPQHeap* MPQHeap;
  TGMPLibrary* Library;
  mpq_t One;
  std::array<mpq_t, WorkCount> Work;
};
