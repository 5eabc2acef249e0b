// The segment-intersection sweep on number-universe rationals.
#include "geometry2d/NULineSegmentIntersection.h"

#include "geometry2d/GenericLineSegmentIntersectionImpl.h"

#include <algorithm>
#include <cmath>
#include <limits>

template class TGenericLineSegmentIntersection<TNUGraphTraits>;

namespace {

// The sign of (py - ay)(bx - ax) - (px - ax)(by - ay), the side of p from the line a -> b, from
// the float parts alone; 2 when their errors could change it.
//
// A float part is RationalToFloat of its exact value: both 64-bit tops truncated (relative error
// below 2^-63 each), each rounded to a double and their quotient rounded (2^-53 each), so it
// lies within 2^-51 of the value relative to it, e <= 2^-51 (1 + 2^-50) M absolute for
// coordinates of magnitude up to M (taken from the float parts). A computed difference D then
// lies within r = 2e + 2u m of its true value (u = 2^-53, m the largest computed difference), a
// computed product within 2 m r + r^2 + u m^2 of the true one, and the difference of the two
// products within 4 m r + 2 r^2 + 5 u m^2 of the true side. The bound is evaluated in floats
// itself: a relative margin and a few of the smallest normal doubles cover its own roundings
// and underflow.
int32_t ApproximateSide(const TNUNumber& px, const TNUNumber& py, const TGCPoint<TNUNumber>& a,
                        const TGCPoint<TNUNumber>& b) {
  constexpr double u = 0x1p-53;
  const double ax = a.X.Approximation, ay = a.Y.Approximation;
  const double bx = b.X.Approximation, by = b.Y.Approximation;
  const double dy1 = py.Approximation - ay, dx2 = bx - ax;
  const double dx1 = px.Approximation - ax, dy2 = by - ay;
  const double side = dy1 * dx2 - dx1 * dy2;
  const double largest =
      std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by),
                std::fabs(px.Approximation), std::fabs(py.Approximation)});
  const double m = std::max({std::fabs(dy1), std::fabs(dx2), std::fabs(dx1), std::fabs(dy2)});
  const double e = 0x1p-51 * (1 + 0x1p-50) * largest;
  const double r = 2 * e + 2 * u * m;
  const double bound = (4 * m * r + 2 * r * r + 5 * u * m * m) * (1 + 0x1p-40) +
                       8 * std::numeric_limits<double>::min();
  if (side > bound) return 1;
  if (side < -bound) return -1;
  return 2;
}

} // namespace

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
  // Lines that share an end point meet there only, or overlap (parallel): never strictly
  // inside both.
  if (li == lj || li == rj || ri == lj || ri == rj) return;
  // One line's ends strictly on the same side of the other: the crossing lies outside the
  // first. Nearly every pair of neighbours is told apart so; the exact parameters below are
  // needed only for real crossings and for ends too near the other line to tell.
  const auto sameSide = [](int32_t s1, int32_t s2) { return s1 != 2 && s1 == s2; };
  if (sameSide(ApproximateSide(lj->X, lj->Y, *li, *ri), ApproximateSide(rj->X, rj->Y, *li, *ri)) ||
      sameSide(ApproximateSide(li->X, li->Y, *lj, *rj), ApproximateSide(ri->X, ri->Y, *lj, *rj)))
    return;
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
