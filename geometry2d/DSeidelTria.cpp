// The Seidel triangulation on doubles.
#include "geometry2d/DSeidelTria.h"

#include "geometry2d/GenericSeidelTriaImpl.h"

#include <cmath>

// Answers the triangulation's number and side comparisons on doubles, giving 0 for near ties.
template class TGenericSeidelTria<TDGraphTraits>;

int32_t TDSeidelTria::CompareNumbers(const double& a, const double& b) {
  if (std::fabs(a - b) < Epsilon()) return 0;
  return a > b ? 1 : -1;
}

int32_t TDSeidelTria::PointLineSide(const TPoint* q, const TGCLine* line) {
  const TLineData& d = Data(line);
  // With DX 2, DY 0 and q one above Left, v is 2, so the result is 1.
  const double v = (q->Y - d.Left->Y) * d.DX - (q->X - d.Left->X) * d.DY;
  if (std::fabs(v) < Epsilon()) return 0;
  return v > 0 ? 1 : -1;
}
