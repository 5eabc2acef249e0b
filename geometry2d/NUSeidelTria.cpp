// The Seidel triangulation on number-universe rationals.
#include "geometry2d/NUSeidelTria.h"

#include "geometry2d/GenericSeidelTriaImpl.h"

#include <cmath>

// Supplies the number tests of the generic triangulation: float parts decide clear cases, exact
// rationals in the universe the close ones. Exact side tests share the Work scratch, so each
// overwrites the last one's values.
template class TGenericSeidelTria<TNUGraphTraits>;

TNUSeidelTria::TNUSeidelTria(TNumberUniverse32* universe) : Universe(universe) {
  // No words are held until the first exact side test stores a result.
  for (TNURational& q : Work) Universe->InitRational(q);
}

TNUSeidelTria::~TNUSeidelTria() {
  for (TNURational& q : Work) Universe->ReleaseRational(q);
}

int32_t TNUSeidelTria::CompareNumbers(const TNUNumber& a, const TNUNumber& b) {
  const long double difference =
      static_cast<long double>(a.Approximation) - static_cast<long double>(b.Approximation);
  if (std::fabs(difference) <= 2.0L) return Universe->CompareRational(a.Exact, b.Exact);
  return difference > 0 ? 1 : -1;
}

int32_t TNUSeidelTria::PointLineSide(const TPoint* q, const TGCLine* line) {
  const TLineData& d = Data(line);
  const TPoint* a = d.Left;
  const TPoint* b = d.Right;
  const double d1 = (q->Y.Approximation - a->Y.Approximation) *
                    (b->X.Approximation - a->X.Approximation);
  const double d2 = (q->X.Approximation - a->X.Approximation) *
                    (b->Y.Approximation - a->Y.Approximation);
  // A q above the line from a to b gives 1: a (0,0), b (4,0), q (1,3) make d1 = 12 and d2 = 0.
  if (std::fabs(d1 - d2) > 2.0) return d1 > d2 ? 1 : -1;
  TNumberUniverse32& u = *Universe;
  u.SubtractRational(Work[Dq], q->Y.Exact, a->Y.Exact);
  u.SubtractRational(Work[Dl], b->X.Exact, a->X.Exact);
  u.MultiplyRational(Work[Product1], Work[Dq], Work[Dl]);
  // Dq and Dl may be overwritten here because Product1 already holds its own words.
  u.SubtractRational(Work[Dq], q->X.Exact, a->X.Exact);
  u.SubtractRational(Work[Dl], b->Y.Exact, a->Y.Exact);
  u.MultiplyRational(Work[Product2], Work[Dq], Work[Dl]);
  return u.CompareRational(Work[Product1], Work[Product2]);
}
