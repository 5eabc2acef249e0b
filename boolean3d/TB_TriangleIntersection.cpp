// The exact triangle-triangle test: cheap rejections first (boxes, shared vertices, plane
// sides), then the two triangles' intervals on the common line, compared as exact fractions.
#include "boolean3d/TB_TriangleIntersection.h"

#include "boolean3d/TB_WideInt.h"
#include "geometry2d/Int128.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

struct TVector3l {
  int64_t v[3];
};

TVector3l Difference(TTB_Point a, TTB_Point b) {
  return {{int64_t{a.x} - b.x, int64_t{a.y} - b.y, int64_t{a.z} - b.z}};
}

TVector3l Difference(const TVector3l& a, const TVector3l& b) {
  return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}

TVector3l Cross(const TVector3l& a, const TVector3l& b) {
  return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
           a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}

int64_t Dot(const TVector3l& a, const TVector3l& b) {
  return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2];
}

bool IsZero(const TVector3l& a) { return a.v[0] == 0 && a.v[1] == 0 && a.v[2] == 0; }

int32_t Sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// numerator / denominator: a coordinate along the projection axis, and the edge that gives it.
// Wide ends hold their numerators in the kernel's own 128-bit words and compare through 192-bit
// products; native ends, for triangles whose corners all lie within 2^16 of the first one on
// every axis, in the compiler's 128-bit integers (see NativeReach).
struct TTriangleIntervalEnd {
  TInt128 Numerator;
  int64_t Denominator;
  uint8_t EdgeId;
};

struct TNativeIntervalEnd {
  __int128 Numerator;
  int64_t Denominator;
  uint8_t EdgeId;
};

// Within this reach of the first corner: normals below 2^35, distances from a plane below
// 2^53.6, numerators below 2^71.6, denominators below 2^54.6, so that the cross products of two
// ends stay below 2^126.2 and fit a signed 128-bit integer.
constexpr int64_t NativeReach = int64_t{1} << 16;

int32_t CompareIntervalEnds(const TNativeIntervalEnd& x, const TNativeIntervalEnd& y) {
  // x.N / x.D against y.N / y.D: the cross products, ordered by the sign of the denominators'
  // product (neither is zero).
  const __int128 left = x.Numerator * y.Denominator;
  const __int128 right = y.Numerator * x.Denominator;
  const int32_t order = (left > right) - (left < right);
  return (x.Denominator < 0) != (y.Denominator < 0) ? -order : order;
}

int32_t CompareIntervalEnds(const TTriangleIntervalEnd& x, const TTriangleIntervalEnd& y) {
  const int32_t signX = Int128Sign(x.Numerator) * Sign(x.Denominator);
  const int32_t signY = Int128Sign(y.Numerator) * Sign(y.Denominator);
  if (signX != signY) return signX < signY ? -1 : 1;
  if (signX == 0) return 0;
  TInt128 numX = x.Numerator, numY = y.Numerator;
  if (numX.Hi < 0) Int128Negate(numX, numX);
  if (numY.Hi < 0) Int128Negate(numY, numY);
  TInt192 left, right, difference;
  Int192MulInt64(numX, y.Denominator < 0 ? -y.Denominator : y.Denominator, left);
  Int192MulInt64(numY, x.Denominator < 0 ? -x.Denominator : x.Denominator, right);
  Int192Subtract(left, right, difference);
  const int32_t order = Int192Sign(difference);
  return signX < 0 ? -order : order;
}

template <class End>
void SortIntervalEnds(End& low, End& high) {
  if (CompareIntervalEnds(low, high) > 0) std::swap(low, high);
}

template <class End>
bool OverlapTriangleIntervals(End aLow, const End& aHigh, End bLow, const End& bHigh,
                              uint8_t& lowerId, uint8_t& upperId) {
  if (CompareIntervalEnds(aLow, aHigh) == 0) aLow.EdgeId = aHigh.EdgeId;
  if (CompareIntervalEnds(bLow, bHigh) == 0) bLow.EdgeId = bHigh.EdgeId;
  const int32_t aHighBLow = CompareIntervalEnds(aHigh, bLow);
  if (aHighBLow < 0) return false;
  if (aHighBLow == 0) {
    lowerId = upperId = aHigh.EdgeId;
    return true;
  }
  const int32_t lows = CompareIntervalEnds(aLow, bLow);
  const int32_t highs = CompareIntervalEnds(aHigh, bHigh);
  if (lows >= 0 && highs <= 0) {
    lowerId = aLow.EdgeId;
    upperId = aHigh.EdgeId;
    return true;
  }
  if (lows <= 0 && highs >= 0) {
    lowerId = bLow.EdgeId;
    upperId = bHigh.EdgeId;
    return true;
  }
  if (lows < 0 && highs < 0) {
    lowerId = bLow.EdgeId;
    upperId = aHigh.EdgeId;
    return true;
  }
  const int32_t aLowBHigh = CompareIntervalEnds(aLow, bHigh);
  if (lows > 0 && highs > 0 && aLowBHigh < 0) {
    lowerId = aLow.EdgeId;
    upperId = bHigh.EdgeId;
    return true;
  }
  if (lows > 0 && highs > 0 && aLowBHigh == 0) {
    lowerId = upperId = aLow.EdgeId;
    return true;
  }
  return false;
}

// One triangle on the common line: its vertices reordered so that the lone one is the middle,
// their distances from the other plane, and the ids of the edges to the new first and last.
struct TCrossingTriangle {
  TVector3l Vertices[3];
  int64_t Distances[3];
  uint8_t Edges[2];
};

TCrossingTriangle Reordered(const TVector3l* vertices, const int64_t* distances, uint8_t idBase) {
  TCrossingTriangle t{{vertices[0], vertices[1], vertices[2]},
                      {distances[0], distances[1], distances[2]},
                      {0, 0}};
  const int32_t lone =
      GetLoneSignIndex(Sign(distances[0]), Sign(distances[1]), Sign(distances[2]));
  uint8_t first = 0, last = 1;
  if (lone == 0) {
    std::swap(t.Vertices[0], t.Vertices[1]);
    std::swap(t.Distances[0], t.Distances[1]);
    last = 2;
  } else if (lone == 2) {
    std::swap(t.Vertices[1], t.Vertices[2]);
    std::swap(t.Distances[1], t.Distances[2]);
    first = 2;
  }
  t.Edges[0] = static_cast<uint8_t>(idBase + first);
  t.Edges[1] = static_cast<uint8_t>(idBase + last);
  return t;
}

// The crossing of the edge from vertex `end` to the lone middle vertex, as a fraction.
TTriangleIntervalEnd IntervalEnd(const TCrossingTriangle& t, int end, int axis, uint8_t edgeId) {
  const int64_t pEnd = t.Vertices[end].v[axis];
  const int64_t pLone = t.Vertices[1].v[axis];
  const int64_t dEnd = t.Distances[end];
  const int64_t denominator = dEnd - t.Distances[1];
  TInt128 scaled, moved, numerator;
  Int128MulInt64(pEnd, denominator, scaled);
  Int128MulInt64(pLone - pEnd, dEnd, moved);
  Int128Add(scaled, moved, numerator);
  return TTriangleIntervalEnd{numerator, denominator, edgeId};
}

TNativeIntervalEnd NativeIntervalEnd(const TCrossingTriangle& t, int end, int axis,
                                     uint8_t edgeId) {
  const int64_t pEnd = t.Vertices[end].v[axis];
  const int64_t pLone = t.Vertices[1].v[axis];
  const int64_t dEnd = t.Distances[end];
  const int64_t denominator = dEnd - t.Distances[1];
  return TNativeIntervalEnd{__int128{pEnd} * denominator + __int128{pLone - pEnd} * dEnd,
                            denominator, edgeId};
}

// The two triangles' intervals on the common line, projected on `axis`, and where they overlap.
template <class End, class MakeEnd>
bool OverlapOnTheCommonLine(const TCrossingTriangle& a, const TCrossingTriangle& b, int axis,
                            MakeEnd&& makeEnd, uint8_t& firstEnd, uint8_t& secondEnd) {
  End aLow = makeEnd(a, 0, axis, a.Edges[0]);
  End aHigh = makeEnd(a, 2, axis, a.Edges[1]);
  End bLow = makeEnd(b, 0, axis, b.Edges[0]);
  End bHigh = makeEnd(b, 2, axis, b.Edges[1]);
  SortIntervalEnds(aLow, aHigh);
  SortIntervalEnds(bLow, bHigh);
  return OverlapTriangleIntervals(aLow, aHigh, bLow, bHigh, firstEnd, secondEnd);
}

int Sign(__int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// For a triangle with a corner `shared` on the other's plane and its other two corners not both
// on one side of it: where the triangle crosses that plane, away from the shared corner (on the
// edge between the other two, or one of them), as a vector from the shared corner times the
// difference of the other two's distances. The difference is not zero (they are not both in the
// plane: the triangles are not coplanar), and goes to `scale`.
void AwayFromShared(const TVector3l* vertices, const int64_t* distances, int shared,
                    __int128 (&away)[3], int64_t& scale) {
  const int i = shared == 0 ? 1 : 0;
  const int j = shared == 2 ? 1 : 2;
  const TVector3l toI = Difference(vertices[i], vertices[shared]);
  const TVector3l toJ = Difference(vertices[j], vertices[shared]);
  // The crossing is i + (j - i) * d_i / (d_i - d_j).
  for (int k = 0; k < 3; ++k)
    away[k] = __int128{distances[i]} * toJ.v[k] - __int128{distances[j]} * toI.v[k];
  scale = distances[i] - distances[j];
}

// Two triangles with one corner in common cross each other's plane on segments from that
// corner along their common line: they meet beyond it exactly when both segments leave it in
// the same direction.
bool LeaveTheSharedCornerApart(const TVector3l* a, const int64_t* distA, int sharedA,
                               const TVector3l* b, const int64_t* distB, int sharedB) {
  __int128 awayA[3], awayB[3];
  int64_t scaleA, scaleB;
  AwayFromShared(a, distA, sharedA, awayA, scaleA);
  AwayFromShared(b, distB, sharedB, awayB, scaleB);
  // The segments are parallel and neither is empty: any component that one has, the other has.
  int k = 0;
  while (k < 2 && awayA[k] == 0) ++k;
  return Sign(awayA[k]) * Sign(awayB[k]) * Sign(scaleA) * Sign(scaleB) < 0;
}

int CountSign(const int64_t* d, int32_t sign) {
  return (Sign(d[0]) == sign) + (Sign(d[1]) == sign) + (Sign(d[2]) == sign);
}

// The index of the vertex other than `shared` that lies in the other plane, or -1.
int OtherZero(const int64_t* d, int shared) {
  for (int k = 0; k < 3; ++k)
    if (k != shared && d[k] == 0) return k;
  return -1;
}

// Where a triangle meets a plane, projected on `axis`, in floating point: the lowest and the
// highest of its corners in the plane and of its edges' crossings with it. False when it meets
// the plane nowhere.
//
// An edge from p to q whose ends lie strictly on both sides crosses at p + (q - p) * r, with
// r = d_p / (d_p - d_q) in [0, 1]. The distances convert with a relative error of at most u
// (u = 2^-53), and the difference of two of opposite signs is the sum of their sizes: r carries at
// most 4u of relative error, its product with q - p (exact, below 2^32) one u more, and the sum
// with p (exact, below 2^31) u of its size. A crossing is thus within u * (2^31 + 6 * 2^32), below
// 2^-18, of the exact one.
bool PlaneCrossingOnAxis(const TTB_Point (&t)[3], const int64_t (&d)[3], int axis, double& low,
                         double& high) {
  const int32_t c[3] = {axis == 0 ? t[0].x : axis == 1 ? t[0].y : t[0].z,
                        axis == 0 ? t[1].x : axis == 1 ? t[1].y : t[1].z,
                        axis == 0 ? t[2].x : axis == 1 ? t[2].y : t[2].z};
  low = INFINITY;
  high = -INFINITY;
  for (int i = 0; i < 3; ++i) {
    const int j = i == 2 ? 0 : i + 1;
    const auto p = static_cast<double>(c[i]);
    if (d[i] == 0) {
      low = std::min(low, p);
      high = std::max(high, p);
    } else if ((d[i] < 0) != (d[j] < 0) && d[j] != 0) {
      const auto di = static_cast<double>(d[i]);
      const double r = di / (di - static_cast<double>(d[j]));
      const double x = p + static_cast<double>(int64_t{c[j]} - c[i]) * r;
      low = std::min(low, x);
      high = std::max(high, x);
    }
  }
  return low <= high;
}

} // namespace

bool TrianglesApartOnTheCommonLine(const TTB_Point (&a)[3], const int64_t (&distA)[3],
                                   const TTB_Plane& planeA, const TTB_Point (&b)[3],
                                   const int64_t (&distB)[3], const TTB_Plane& planeB) {
  // The common line's direction from the planes' normals, parallel to that of the triangles'
  // own normals: the projection axis is the exact test's, the largest component, the later
  // axis on ties. Normal components stay within 32 bits, their products within 63.
  const int64_t ax = planeA.Nx, ay = planeA.Ny, az = planeA.Nz;
  const int64_t bx = planeB.Nx, by = planeB.Ny, bz = planeB.Nz;
  const int64_t direction[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
  int axis = 0;
  uint64_t largest = 0;
  for (int k = 0; k < 3; ++k) {
    const uint64_t size = direction[k] < 0 ? 0 - static_cast<uint64_t>(direction[k])
                                           : static_cast<uint64_t>(direction[k]);
    if (size >= largest) {
      largest = size;
      axis = k;
    }
  }
  // Parallel planes have no common line; a triangle in the other's plane is not this test's.
  if (largest == 0) return false;
  if ((distA[0] | distA[1] | distA[2]) == 0 || (distB[0] | distB[1] | distB[2]) == 0) return false;
  double lowA, highA, lowB, highB;
  if (!PlaneCrossingOnAxis(a, distA, axis, lowA, highA)) return false;
  if (!PlaneCrossingOnAxis(b, distB, axis, lowB, highB)) return false;
  // Each end is within 2^-18 of the exact one; the margin also covers the rounding of the sum.
  constexpr double margin = 0x1p-14;
  return highA + margin < lowB || highB + margin < lowA;
}

int32_t GetLoneSignIndex(int32_t s0, int32_t s1, int32_t s2) {
  if (s0 == s1 && s1 == s2) throw EKorvane("invalid parameter");
  if (s0 == s1) return 2;
  if (s0 == s2) return 1;
  if (s1 == s2) return 0;
  return s0 > 0 ? 0 : (s1 > 0 ? 1 : 2);
}

bool IntersectTrianglesExact(TTB_Point a0, TTB_Point a1, TTB_Point a2, TTB_Point b0, TTB_Point b1,
                             TTB_Point b2, uint8_t& firstEnd, uint8_t& secondEnd) {
  firstEnd = 0;
  secondEnd = 1;
  const TVector3l a[3] = {{{0, 0, 0}}, Difference(a1, a0), Difference(a2, a0)};
  const TVector3l b[3] = {Difference(b0, a0), Difference(b1, a0), Difference(b2, a0)};

  for (int axis = 0; axis < 3; ++axis) {
    const int64_t minA = std::min({a[0].v[axis], a[1].v[axis], a[2].v[axis]});
    const int64_t maxA = std::max({a[0].v[axis], a[1].v[axis], a[2].v[axis]});
    const int64_t minB = std::min({b[0].v[axis], b[1].v[axis], b[2].v[axis]});
    const int64_t maxB = std::max({b[0].v[axis], b[1].v[axis], b[2].v[axis]});
    if (minA > maxB || minB > maxA) return false;
  }

  int shared = 0, sharedA = 0, sharedB = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (IsZero(Difference(a[i], b[j]))) {
        ++shared;
        sharedA = i;
        sharedB = j;
      }
  if (shared == 2) return false;
  // Within the reach, the comparisons on the common line run in native 128-bit integers.
  bool native = true;
  for (const TVector3l* v : {&a[1], &a[2], &b[0], &b[1], &b[2]})
    for (const int64_t c : v->v) native = native && c > -NativeReach && c < NativeReach;

  const TVector3l normalA = Cross(a[1], a[2]);
  const TVector3l normalB = Cross(Difference(b[1], b[0]), Difference(b[2], b[0]));
  const int64_t offsetB = -Dot(normalB, b[0]);
  int64_t distA[3], distB[3];
  for (int k = 0; k < 3; ++k) {
    distA[k] = Dot(normalB, a[k]) + offsetB;
    distB[k] = Dot(normalA, b[k]);
  }
  if (distA[0] == 0 && distA[1] == 0 && distA[2] == 0)
    throw EKorvane("triangles are in the same plane");

  if (shared == 1) {
    // Apart from the shared vertex, one triangle lies on one side of the other's plane.
    if (CountSign(distA, 1) >= 2 || CountSign(distA, -1) >= 2) return false;
    if (CountSign(distB, 1) >= 2 || CountSign(distB, -1) >= 2) return false;
    // Both have an edge from the shared vertex on the common line: do they leave it apart?
    const int otherA = OtherZero(distA, sharedA);
    const int otherB = OtherZero(distB, sharedB);
    if (otherA >= 0 && otherB >= 0) {
      const TVector3l toSharedA = Difference(a[sharedA], a[otherA]);
      const TVector3l toSharedB = Difference(b[sharedB], b[otherB]);
      if (IsZero(Cross(toSharedA, toSharedB))) {
        for (int axis = 0; axis < 3; ++axis)
          if (toSharedA.v[axis] != 0) {
            if (Sign(toSharedA.v[axis]) != Sign(toSharedB.v[axis])) return false;
            break;
          }
      }
    }
    // Both intervals end at the shared corner: they overlap beyond it, or meet only there.
    if (native && LeaveTheSharedCornerApart(a, distA, sharedA, b, distB, sharedB)) return false;
  }

  if (CountSign(distA, 1) == 3 || CountSign(distA, -1) == 3) return false;
  if (CountSign(distB, 1) == 3 || CountSign(distB, -1) == 3) return false;

  const TCrossingTriangle crossingA = Reordered(a, distA, 0);
  const TCrossingTriangle crossingB = Reordered(b, distB, 3);

  // The projection axis: the largest component of the common line's direction, the later axis
  // on ties (unlike the dominant axis of a plane normal).
  // In 128 bits: the normals of large triangles reach beyond 2^31, and their products beyond
  // 64 bits.
  const TVector3l& na = normalA;
  const TVector3l& nb = normalB;
  const __int128 direction[3] = {__int128{na.v[1]} * nb.v[2] - __int128{na.v[2]} * nb.v[1],
                                 __int128{na.v[2]} * nb.v[0] - __int128{na.v[0]} * nb.v[2],
                                 __int128{na.v[0]} * nb.v[1] - __int128{na.v[1]} * nb.v[0]};
  int axis = 0;
  __int128 largest = -1;
  for (int k = 0; k < 3; ++k) {
    const __int128 size = direction[k] < 0 ? -direction[k] : direction[k];
    if (size >= largest) {
      largest = size;
      axis = k;
    }
  }

  const bool overlap =
      native ? OverlapOnTheCommonLine<TNativeIntervalEnd>(crossingA, crossingB, axis,
                                                          NativeIntervalEnd, firstEnd, secondEnd)
             : OverlapOnTheCommonLine<TTriangleIntervalEnd>(crossingA, crossingB, axis,
                                                            IntervalEnd, firstEnd, secondEnd);
  if (!overlap) return false;
  if (shared == 1 && firstEnd == secondEnd) return false;
  return true;
}

// Only the first axis on which triangle A's crossing leaves the shared corner, and B's on that
// axis: the segments are parallel, so the signs there tell the directions apart.
bool TrianglesMeetAtTheSharedCornerAlone(const TTB_Point (&a)[3], const int64_t (&distA)[3],
                                         int sharedA, const TTB_Point (&b)[3],
                                         const int64_t (&distB)[3], int sharedB) {
  const int iA = sharedA == 0 ? 1 : 0, jA = sharedA == 2 ? 1 : 2;
  const int iB = sharedB == 0 ? 1 : 0, jB = sharedB == 2 ? 1 : 2;
  const int64_t a1 = distA[iA], a2 = distA[jA], b1 = distB[iB], b2 = distB[jB];
  if (a1 == a2 || b1 == b2) return false;
  // The crossing away from the shared corner, as in AwayFromShared, one axis at a time.
  const auto away = [](const TTB_Point (&t)[3], int shared, int i, int j, int64_t di, int64_t dj,
                       int axis) {
    const auto at = [axis](const TTB_Point& p) {
      return int64_t{axis == 0 ? p.x : (axis == 1 ? p.y : p.z)};
    };
    const int64_t toI = at(t[i]) - at(t[shared]);
    const int64_t toJ = at(t[j]) - at(t[shared]);
    return __int128{di} * toJ - __int128{dj} * toI;
  };
  int axis = 0;
  __int128 awayA = away(a, sharedA, iA, jA, a1, a2, 0);
  while (axis < 2 && awayA == 0) {
    ++axis;
    awayA = away(a, sharedA, iA, jA, a1, a2, axis);
  }
  const __int128 awayB = away(b, sharedB, iB, jB, b1, b2, axis);
  return Sign(awayA) * Sign(awayB) * Sign(a1 - a2) * Sign(b1 - b2) < 0;
}
