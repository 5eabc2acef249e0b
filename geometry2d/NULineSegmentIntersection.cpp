// The segment-intersection sweep on number-universe rationals.
#include "geometry2d/NULineSegmentIntersection.h"

#include "geometry2d/GenericLineSegmentIntersectionImpl.h"

#include <cmath>

template class TGenericLineSegmentIntersection<TNUGraphTraits>;

TNULineSegmentIntersection::TNULineSegmentIntersection(TNumberUniverse32* universe)
    : Universe(universe) {
  for (TNURational& q : Work) Universe->InitRational(q);
}

TNULineSegmentIntersection::~TNULineSegmentIntersection() {
  Reset();
  for (TNURational& q : Work) Universe->ReleaseRational(q);
}

void TNULineSegmentIntersection::ReleaseEventNumbers(TEvent& event) {
  Universe->ReleaseRational(event.X.Exact);
  Universe->ReleaseRational(event.Y.Exact);
}

int32_t TNULineSegmentIntersection::PointLineSide(const TNUNumber& x, const TNUNumber& y,
                                                  int32_t line) {
  const auto* l = Data(line).Left;
  const auto* r = Data(line).Right;
  const double g = (y.Approximation - l->Y.Approximation) * (r->X.Approximation - l->X.Approximation);
  const double h = (x.Approximation - l->X.Approximation) * (r->Y.Approximation - l->Y.Approximation);
  if (std::fabs(g - h) > 2.0) return g > h ? 1 : -1;
  if (ComparePoints(x, y, l->X, l->Y) == 0 || ComparePoints(x, y, r->X, r->Y) == 0) return 0;
  TNumberUniverse32& u = *Universe;
  u.SubtractRational(Work[DiX], r->X.Exact, l->X.Exact);
  u.SubtractRational(Work[WY], y.Exact, l->Y.Exact);
  u.MultiplyRational(Work[T1], Work[DiX], Work[WY]);
  u.SubtractRational(Work[DiY], r->Y.Exact, l->Y.Exact);
  u.SubtractRational(Work[WX], x.Exact, l->X.Exact);
  u.MultiplyRational(Work[T2], Work[DiY], Work[WX]);
  return u.CompareRational(Work[T1], Work[T2]);
}

bool TNULineSegmentIntersection::StrictlyInsideUnit(const TNURational& num,
                                                    const TNURational& den) const {
  const int32_t sign = Universe->RationalSign(den);
  if (Universe->RationalSign(num) != sign) return false;
  const int32_t c = Universe->CompareRational(num, den);
  return sign > 0 ? c < 0 : c > 0;
}

void TNULineSegmentIntersection::SetCrossingCoordinate(TNUNumber& c, const TNURational& start,
                                                       const TNURational& direction) {
  TNumberUniverse32& u = *Universe;
  u.MultiplyRational(Work[T1], Work[S], direction);
  u.InitRational(c.Exact);
  u.AddRational(c.Exact, start, Work[T1]);
  u.ReduceRational(c.Exact);
  c.Approximation = u.RationalToFloat(c.Exact);
}

void TNULineSegmentIntersection::IntersectLines(int32_t i, int32_t j) {
  TNumberUniverse32& u = *Universe;
  const auto* li = Data(i).Left;
  const auto* ri = Data(i).Right;
  const auto* lj = Data(j).Left;
  const auto* rj = Data(j).Right;
  const auto direction = [&](int dx, int dy, const TGCPoint<TNUNumber>* l,
                             const TGCPoint<TNUNumber>* r) {
    u.SubtractRational(Work[dx], r->X.Exact, l->X.Exact);
    u.ReduceRational(Work[dx]);
    u.SubtractRational(Work[dy], r->Y.Exact, l->Y.Exact);
    u.ReduceRational(Work[dy]);
  };
  direction(DiX, DiY, li, ri);
  direction(DjX, DjY, lj, rj);
  // a x b - c x d into result.
  const auto crossInto = [&](int result, int a, int b, int c, int d) {
    u.MultiplyRational(Work[T1], Work[a], Work[b]);
    u.MultiplyRational(Work[T2], Work[c], Work[d]);
    u.SubtractRational(Work[result], Work[T1], Work[T2]);
  };
  crossInto(Den, DiX, DjY, DiY, DjX);
  if (u.RationalSign(Work[Den]) == 0) return;
  u.SubtractRational(Work[WX], li->X.Exact, lj->X.Exact);
  u.SubtractRational(Work[WY], li->Y.Exact, lj->Y.Exact);
  crossInto(Nt, WY, DiX, WX, DiY);
  if (u.RationalSign(Work[Nt]) == 0 || !StrictlyInsideUnit(Work[Nt], Work[Den])) return;
  crossInto(Ns, WY, DjX, WX, DjY);
  if (u.RationalSign(Work[Ns]) == 0 || !StrictlyInsideUnit(Work[Ns], Work[Den])) return;
  u.DivideRational(Work[S], Work[Ns], Work[Den]);
  u.ReduceRational(Work[S]);
  TEvent* event = NewEvent();
  SetCrossingCoordinate(event->X, li->X.Exact, Work[DiX]);
  SetCrossingCoordinate(event->Y, li->Y.Exact, Work[DiY]);
  QueueCrossing(event, i, j);
}
