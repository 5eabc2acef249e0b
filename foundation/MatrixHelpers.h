// Small plain routines: 2D single-precision vectors with 3 x 3 matrices used as 2D affine
// transforms (texture mapping, displacement, slice placement), and exact predicates on
// integer-grid points (the integer 3D boolean kernel, degenerate-face removal).
#pragma once

#include "foundation/VectorTypes.h"

#include <cstdint>

// Maps a column vector (x, y) to (m00 x + m01 y, m10 x + m11 y).
struct TMatrix2x2f {
  float m00, m01, m10, m11;
};

// Nine singles row by row; as a 2D transform the last row is (0, 0, 1) and (x, y) maps to
// (a x + b y + c, d x + e y + f).
struct TMatrix2x3f {
  float a, b, c, d, e, f, g, h, i;
};

struct TIntPoint2D {
  int32_t x, y;
};

struct TIntTriangle2D {
  TIntPoint2D Points[3];
};

struct TIntBox3D {
  TVector3i Minimum;
  TVector3i Maximum;
};

// ---- 2D single precision ----

TVector2f TransformPoint2D(const TMatrix2x3f& m, TVector2f p);
TVector2f TransformVector2D(const TMatrix2x2f& m, TVector2f v);
// c = a x b, all row by row.
void MultiplyMatrix3x3(const float a[3][3], const float b[3][3], float c[3][3]);
void SetIdentityMatrix2D(TMatrix2x3f& m);
// Counter-clockwise for positive angles (radians).
void SetRotationMatrix2D(TMatrix2x3f& m, float angle);
void SetTranslationMatrix2D(TMatrix2x3f& m, float dx, float dy);
void SetScalingMatrix2D(TMatrix2x3f& m, float sx, float sy);
// Copies the upper-left 2 x 2 block of the source transposed into the target; the target's
// other elements stay. On a rotation this gives the inverse rotation.
void ExtractMatrix2x2(const TMatrix2x3f& source, TMatrix2x3f& target);
// A singular matrix raises "Singular Matrix" when raiseOnSingular is set, else gives the identity.
TMatrix2x2f InvertMatrix2x2(const TMatrix2x2f& m, bool raiseOnSingular);

void AddVector2D(TVector2f& a, TVector2f b);
void SubtractVector2D(TVector2f& a, TVector2f b);
void ScaleVector2D(TVector2f& v, float f);
TVector2f VectorSum2D(TVector2f a, TVector2f b);
TVector2f VectorDifference2D(TVector2f a, TVector2f b);
TVector2f ScaledVector2D(TVector2f v, float f);
float VectorLength2D(TVector2f v);
float DotProduct2D(TVector2f a, TVector2f b);
float PointDistance2D(TVector2f a, TVector2f b);
// Distance of p from the segment ab with the closest point; a segment shorter than 0.01 gives
// 100000000.0 (it loses every nearest search) with closest := p.
float PointSegmentDistance2D(TVector2f p, TVector2f a, TVector2f b, TVector2f& closest);
void SetVector2D(TVector2f& v, float x, float y);

// ---- integer predicates; exact for every 32-bit input ----

// The sign of (b - a) x (c - a): 1 when a, b, c turn counter-clockwise, -1 clockwise,
// 0 when collinear.
int IntOrientation2D(TIntPoint2D a, TIntPoint2D b, TIntPoint2D c);
int IntOrientation2DOfRecord(const TIntTriangle2D& t);
double IntVectorLength3D(TVector3i v);
// Closed boxes: touching boxes overlap.
bool IntBoxesOverlap3DCorners(TVector3i min1, TVector3i max1, TVector3i min2, TVector3i max2);
bool IntBoxesOverlap3D(const TIntBox3D& a, const TIntBox3D& b);
// The cross product is zero; a zero vector is parallel to everything.
bool IntVectorsParallel3D(TVector3i u, TVector3i v);
bool IntPointsCollinear3D(TVector3i p0, TVector3i p1, TVector3i p2);
void SortThreeIntegers(int32_t a, int32_t b, int32_t c, int32_t& lowest, int32_t& middle,
                       int32_t& highest);
// -1, 0 or 1 by x, then y, then z.
int CompareIntPoints3D(TVector3i p, TVector3i q);
bool IntVectorIsZero3D(TVector3i v);
void ExtendIntBox3D(TIntBox3D& box, TVector3i p);
TIntBox3D IntTriangleBox3D(TVector3i a, TVector3i b, TVector3i c);
