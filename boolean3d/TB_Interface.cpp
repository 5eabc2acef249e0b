// Three-plane points compared without rounding. The normals are below 2^30, so the 2x2 minors
// fit 64 bits, the determinant of the normals 128 and a determinant with an offset column 192.
#include "boolean3d/TB_Interface.h"

#include "boolean3d/TB_WideInt.h"
#include "geometry2d/NU_Universe32.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

int64_t Normal(const TTB_Plane& p, int32_t axis) {
  return axis == 0 ? p.Nx : (axis == 1 ? p.Ny : p.Nz);
}

// The determinant of the normals, the rows in point order.
TInt128 NormalDeterminant(const TTB_ThreePlanePoint& p) {
  const TTB_Plane& a = *p[0];
  const TTB_Plane& b = *p[1];
  const TTB_Plane& c = *p[2];
  TInt128 t0, t1, t2, sum;
  Int128MulInt64(a.Nx, int64_t{b.Ny} * c.Nz - int64_t{b.Nz} * c.Ny, t0);
  Int128MulInt64(b.Nx, int64_t{a.Ny} * c.Nz - int64_t{a.Nz} * c.Ny, t1);
  Int128MulInt64(c.Nx, int64_t{a.Ny} * b.Nz - int64_t{a.Nz} * b.Ny, t2);
  Int128Subtract(t0, t1, sum);
  Int128Add(sum, t2, sum);
  return sum;
}

// The determinant of the normals with the axis column replaced by the negated offsets.
TInt192 OffsetDeterminant(const TTB_ThreePlanePoint& p, int32_t axis) {
  const int32_t c1 = axis == 0 ? 1 : 0;
  const int32_t c2 = axis == 2 ? 1 : 2;
  auto minor = [&](int32_t r1, int32_t r2) {
    return Normal(*p[r1], c1) * Normal(*p[r2], c2) - Normal(*p[r1], c2) * Normal(*p[r2], c1);
  };
  TInt192 t0, t1, t2, sum;
  TInt128 m;
  Int128FromInt64(minor(1, 2), m);
  Int192MulInt64(m, p[0]->Offset, t0);
  Int128FromInt64(minor(0, 2), m);
  Int192MulInt64(m, p[1]->Offset, t1);
  Int128FromInt64(minor(0, 1), m);
  Int192MulInt64(m, p[2]->Offset, t2);
  Int192Subtract(t0, t1, sum);
  Int192Add(sum, t2, sum);
  // Expanded along the replaced column: cofactor signs (-1)^(row + axis), offsets negated.
  if (axis != 1) Int192Negate(sum, sum);
  return sum;
}

TInt128 Magnitude(const TInt128& a) {
  TInt128 result = a;
  if (a.Hi < 0) Int128Negate(a, result);
  return result;
}

TInt192 Magnitude(const TInt192& a) {
  TInt192 result = a;
  if (Int192Sign(a) < 0) Int192Negate(a, result);
  return result;
}

void SetInteger(TNumberUniverse32& universe, TNUInteger& x, const TInt192& value) {
  const TInt192 m = Magnitude(value);
  universe.ResizeInteger(x, 3);
  for (int32_t i = 0; i < 3; ++i) universe.SetIntegerWord(x, i, m.Words[2 - i]);
  x.Sign = Int192Sign(value) < 0 ? -1 : 1;
  universe.TrimInteger(x);
}


// n / d rounded once to the nearest float (ties to even): a quotient of at least 26 bits, the
// bits below it folded into its lowest bit, then converted.
float CramerToFloat(const TInt192& n, const TInt128& d) {
  const int32_t sign = Int192Sign(n) * Int128Sign(d);
  if (sign == 0) return 0.0f;
  TInt192 numerator = Magnitude(n), wideDenominator;
  const TInt128 denominator = Magnitude(d);
  Int192FromInt128(denominator, wideDenominator);
  const int32_t shift = 26 + Int192BitLength(wideDenominator) - Int192BitLength(numerator);
  if (shift > 0) Int192ShiftLeft(numerator, shift, numerator);
  TInt192 quotient;
  TInt128 remainder;
  Int192DivMod(numerator, denominator, quotient, remainder);
  bool sticky = Int128Sign(remainder) != 0;
  int32_t exponent = shift > 0 ? -shift : 0;
  const int32_t length = Int192BitLength(quotient);
  if (length > 64) {
    TInt192 kept, back;
    Int192ShiftRight(quotient, length - 64, kept);
    Int192ShiftLeft(kept, length - 64, back);
    sticky = sticky || std::memcmp(&back, &quotient, sizeof back) != 0;
    quotient = kept;
    exponent += length - 64;
  }
  uint64_t mantissa = quotient.Words[2];
  if (sticky) mantissa |= 1;
  const float value = std::ldexp(static_cast<float>(mantissa), exponent);
  return sign < 0 ? -value : value;
}

// -1, 0 or 1 as np / dp is below, equal to or above nq / dq.
int32_t CompareCramer(const TInt192& np, const TInt128& dp, const TInt192& nq, const TInt128& dq) {
  const int32_t signP = Int192Sign(np) * Int128Sign(dp);
  const int32_t signQ = Int192Sign(nq) * Int128Sign(dq);
  if (signP != signQ) return signP < signQ ? -1 : 1;
  if (signP == 0) return 0;
  // Equal signs: compare the magnitudes, whole parts first, then the remainders crossed.
  const TInt128 absDp = Magnitude(dp), absDq = Magnitude(dq);
  TInt192 quotientP, quotientQ;
  TInt128 restP, restQ;
  Int192DivMod(Magnitude(np), absDp, quotientP, restP);
  Int192DivMod(Magnitude(nq), absDq, quotientQ, restQ);
  TInt192 difference;
  Int192Subtract(quotientP, quotientQ, difference);
  int32_t order = Int192Sign(difference);
  if (order == 0) {
    TInt256 left, right, crossed;
    Int256MulInt128(restP, absDq, left);
    Int256MulInt128(restQ, absDp, right);
    Int256Subtract(left, right, crossed);
    order = Int256Sign(crossed);
  }
  return signP < 0 ? -order : order;
}

} // namespace

TTB_Interface_Implementation::TTB_Interface_Implementation(TNumberUniverse32& universe)
    : Universe(universe) {}

bool TTB_Interface_Implementation::PlanesMeetInOnePoint(const TTB_ThreePlanePoint& p) const {
  return Int128Sign(NormalDeterminant(p)) != 0;
}

void TTB_Interface_Implementation::GetPointDouble(const TTB_ThreePlanePoint& p, double& x,
                                                  double& y, double& z) const {
  double rows[3][4];
  for (int i = 0; i < 3; ++i) {
    rows[i][0] = p[i]->Nx;
    rows[i][1] = p[i]->Ny;
    rows[i][2] = p[i]->Nz;
    rows[i][3] = -static_cast<double>(p[i]->Offset);
  }
  int pivot = 2;
  for (int i = 0; i < 3; ++i)
    if (p[i]->Nx != 0) {
      pivot = i;
      break;
    }
  int second = pivot == 0 ? 1 : (pivot == 1 ? 0 : 1);
  int third = pivot == 0 ? 2 : (pivot == 1 ? 2 : 0);
  double* r0 = rows[pivot];
  double eliminated[2][4];
  const int others[2] = {second, third};
  for (int k = 0; k < 2; ++k) {
    const double f = r0[0] != 0.0 ? rows[others[k]][0] / r0[0] : 0.0;
    for (int j = 0; j < 4; ++j) eliminated[k][j] = rows[others[k]][j] - f * r0[j];
  }
  if (eliminated[0][1] == 0.0) std::swap(eliminated[0], eliminated[1]);
  const double f = eliminated[1][1] / eliminated[0][1];
  const double c = eliminated[1][2] - f * eliminated[0][2];
  const double rhs = eliminated[1][3] - f * eliminated[0][3];
  z = rhs / c;
  y = (eliminated[0][3] - eliminated[0][2] * z) / eliminated[0][1];
  x = (r0[3] - r0[1] * y - r0[2] * z) / r0[0];
}

void TTB_Interface_Implementation::GetPointSingle(const TTB_ThreePlanePoint& p, float& x, float& y,
                                                  float& z) const {
  // From the exact fractions, not from the elimination in doubles: for nearly parallel planes
  // that misses by far more than the 2.0 within which points are compared exactly, and the
  // point index would then order one exact point two ways.
  const TInt128 d = NormalDeterminant(p);
  x = CramerToFloat(OffsetDeterminant(p, 0), d);
  y = CramerToFloat(OffsetDeterminant(p, 1), d);
  z = CramerToFloat(OffsetDeterminant(p, 2), d);
}

int32_t TTB_Interface_Implementation::ComparePointsExact(const TTB_ThreePlanePoint& p,
                                                         const TTB_ThreePlanePoint& q) const {
  // The denominators once for the three axes.
  const TInt128 dp = NormalDeterminant(p), dq = NormalDeterminant(q);
  for (int32_t axis = 0; axis < 3; ++axis) {
    const int32_t order =
        CompareCramer(OffsetDeterminant(p, axis), dp, OffsetDeterminant(q, axis), dq);
    if (order != 0) return order;
  }
  return 0;
}

void TTB_Interface_Implementation::GetProjectedPoint(const TTB_ThreePlanePoint& p, int32_t axis,
                                                     TNURational& u, TNURational& v) const {
  const TInt128 d = NormalDeterminant(p);
  TInt192 denominator;
  Int192FromInt128(d, denominator);
  TNUInteger n, dn;
  Universe.InitInteger(n);
  Universe.InitInteger(dn);
  SetInteger(Universe, dn, denominator);
  SetInteger(Universe, n, OffsetDeterminant(p, (axis + 1) % 3));
  Universe.SetRationalFromIntegers(u, n, dn);
  SetInteger(Universe, n, OffsetDeterminant(p, (axis + 2) % 3));
  Universe.SetRationalFromIntegers(v, n, dn);
  Universe.ReleaseIntegerIfAllocated(n);
  Universe.ReleaseIntegerIfAllocated(dn);
}

int32_t TTB_Interface_Implementation::CompareCoordinateExact(const TTB_ThreePlanePoint& p,
                                                             const TTB_ThreePlanePoint& q,
                                                             int32_t axis) const {
  return CompareCramer(OffsetDeterminant(p, axis), NormalDeterminant(p), OffsetDeterminant(q, axis),
                       NormalDeterminant(q));
}
