// The exact face-pair test: distances and normals in 64-bit integers, positions on the
// intersection line compared as exact fractions in 128 bits, coplanar overlaps in 2D.
#include "repair/QGB_MeshIntersectionContainer.h"

#include <utility>

namespace {

// Serves as a position relative to some origin, an edge vector and a face normal alike. Nothing
// here checks for overflow, so each caller has to keep its operands small enough.
struct TPoint64 {
  int64_t x, y, z;
};

int64_t Coordinate(const TPoint64& p, int32_t axis) {
  return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

int32_t NodeCoordinate(const TIntegerMeshNode* n, int32_t axis) {
  return axis == 0 ? n->x : (axis == 1 ? n->y : n->z);
}

// Each coordinate is widened before the subtraction, because the difference of two 32-bit values
// can need 33 bits.
TPoint64 Difference(const TIntegerMeshNode* p, const TIntegerMeshNode* origin) {
  return {int64_t{p->x} - origin->x, int64_t{p->y} - origin->y, int64_t{p->z} - origin->z};
}

// With input components up to E in size, a result component reaches at most 2E², which is the
// figure the later 64-bit steps build on.
TPoint64 Cross(const TPoint64& u, const TPoint64& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

int64_t Dot(const TPoint64& u, const TPoint64& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

int32_t Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// One sign is zero and the two others are equal and not zero.
bool TouchesAtOneCorner(const int32_t s[3]) {
  // Signs (0, 1, 1) qualify. (0, 1, -1) does not, since the plane then also cuts the opposite
  // side, and neither does (0, 0, 1), where a whole side lies in the plane.
  return (s[0] == 0 && s[1] == s[2] && s[1] != 0) || (s[1] == 0 && s[0] == s[2] && s[0] != 0) ||
         (s[2] == 0 && s[0] == s[1] && s[0] != 0);
}

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// The largest absolute component: y replaces x only when strictly larger, z replaces the winner
// only when strictly larger, so ties go to the lower axis.
int32_t DominantAxis(const TPoint64& n) {
  // For a vector that is not zero, the component on the chosen axis is not zero either. Dropping
  // that axis therefore never flattens a triangle with this normal, and a line in this direction
  // advances steadily along it. (-5, 5, 3) gives 0, and so does the zero vector.
  int32_t axis = 0;
  int64_t best = Abs(n.x);
  if (Abs(n.y) > best) {
    axis = 1;
    best = Abs(n.y);
  }
  if (Abs(n.z) > best) axis = 2;
  return axis;
}

// The sign of (q - p) x (r - p); the product is formed in 128 bits so that no pair of grid
// points can overflow it.
int32_t Orientation(TIntPoint2D64 p, TIntPoint2D64 q, TIntPoint2D64 r) {
  // The cast applies to the first difference, so only the product is widened; the differences
  // themselves are still formed in 64 bits. The result is 1 when p, q, r turn counter-clockwise
  // and 0 when they lie on one line.
  const __int128 a = static_cast<__int128>(q.x - p.x) * (r.y - p.y);
  const __int128 b = static_cast<__int128>(q.y - p.y) * (r.x - p.x);
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool SamePoint(TIntPoint2D64 a, TIntPoint2D64 b) { return a.x == b.x && a.y == b.y; }

// Puts the triangle in counter-clockwise order.
void MakeCounterClockwise(TIntPoint2D64 t[3]) {
  const int32_t o = Orientation(t[0], t[1], t[2]);
  if (o == 0) throw EKorvane("degenerated triangles in overlapping test");
  // Swapping the last two corners reverses the turn and leaves t[0] in place, so uu[0] in
  // IntTrianglesOverlap2D is still the caller's first corner.
  if (o < 0) std::swap(t[1], t[2]);
}

// Some edge of t has every corner of u strictly on its outer side.
bool SeparatedByEdgeOf(const TIntPoint2D64 t[3], const TIntPoint2D64 u[3]) {
  // Relies on t being counter-clockwise, so that a negative orientation means outside. The
  // comparisons are strict: a corner of u lying exactly on the edge line prevents separation, and
  // triangles that merely touch count as overlapping.
  for (int32_t i = 0; i < 3; ++i) {
    const TIntPoint2D64 p = t[i];
    const TIntPoint2D64 q = t[(i + 1) % 3];
    if (Orientation(p, q, u[0]) < 0 && Orientation(p, q, u[1]) < 0 && Orientation(p, q, u[2]) < 0)
      return true;
  }
  return false;
}

// x lies in the closed wedge at p from a1 counter-clockwise to a2 (narrower than half a turn).
bool InWedge(TIntPoint2D64 p, TIntPoint2D64 a1, TIntPoint2D64 a2, TIntPoint2D64 x) {
  // Points on either side of the wedge count as inside. With p at the origin, a1 = (1, 0) and a2 =
  // (0, 1), the point (1, 1) passes both tests, while (-1, -1) fails the first.
  return Orientation(p, a1, x) >= 0 && Orientation(p, x, a2) >= 0;
}

int32_t ComparePositions(const __int128& an, const __int128& ad, const __int128& bn,
                         const __int128& bd) {
  // Cross-multiplying avoids division and rounding, but orders the fractions correctly only when
  // both denominators are positive. For 1/3 and 2/5 it compares 5 with 6 and returns -1.
  const __int128 l = an * bd;
  const __int128 r = bn * ad;
  return l < r ? -1 : (l > r ? 1 : 0);
}

}  // namespace

void TQGB_SelfIntersectionInfo::GetSegment(TVector3f& point1, TVector3f& point2,
                                           float gridUnit) const {
  const auto place = [gridUnit](const TSelfIntersectionEnd& e) -> TVector3f {
    // Numerator and denominator may both be negative as stored by TestPair; the quotient is the
    // same. Folded pairs store 0/1 and 1/1, which yield the two nodes themselves.
    const double f = static_cast<double>(e.numerator) / static_cast<double>(e.denominator);
    const auto at = [&](int32_t from, int32_t to) {
      // The interpolation runs in double and is narrowed to float only after scaling, so rounding
      // to float happens once per coordinate.
      return static_cast<float>((from + f * (static_cast<double>(to) - from)) * gridUnit);
    };
    return {at(e.fromNode->x, e.toNode->x), at(e.fromNode->y, e.toNode->y),
            at(e.fromNode->z, e.toNode->z)};
  };
  point1 = place(end1);
  point2 = place(end2);
}

int32_t GetSingleSideIndex(int32_t s1, int32_t s2, int32_t s3) {
  // No corner stands alone here. GetSingleSideEdges raises on -1, so callers have to settle equal
  // signs first, as TestPair does.
  if (s1 == s2 && s2 == s3) return -1;
  // The lone corner may itself lie in the plane, as with (0, 1, 1), or the two others may, as with
  // (1, 0, 0). When all three signs differ, the corner picked is never the zero one: (0, 1, -1)
  // gives 2, so one of its edges ends at the corner in the plane and the other crosses it.
  if (s2 == s3) return 0;  // s1 differs from two equal signs (zero or not)
  if (s1 == s3) return 1;
  if (s1 == s2) return 2;
  // All three differ: one is zero, the others have opposite signs.
  return s1 == 0 ? 2 : 0;
}

TSingleSideEdges GetSingleSideEdges(int32_t index, const TIntegerMeshFace* face) {
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  // The table encodes the face layout: edge1 joins corners 0 and 1, edge2 joins 1 and 2, edge3
  // joins 2 and 0. Each entry of edges must match the entry of others at the same place.
  switch (index) {
    case 0: return {c[0], {c[1], c[2]}, {face->edge1, face->edge3}};
    case 1: return {c[1], {c[0], c[2]}, {face->edge1, face->edge2}};
    case 2: return {c[2], {c[0], c[1]}, {face->edge3, face->edge2}};
    default: throw EKorvane("invalid single side index");
  }
}

bool IntTrianglesOverlap2D(const TIntPoint2D64 t[3], const TIntPoint2D64 u[3]) {
  TIntPoint2D64 tt[3] = {t[0], t[1], t[2]};
  TIntPoint2D64 uu[3] = {u[0], u[1], u[2]};
  MakeCounterClockwise(tt);
  MakeCounterClockwise(uu);
  // A common corner would always pass the closed containment test below, even for triangles that
  // only meet there. Such pairs belong to IntTrianglesOverlapAtNode2D.
  for (const TIntPoint2D64& corner : tt)
    if (SamePoint(corner, uu[0])) throw EKorvane("common node in triangle overlapping test");
  // Accepts early when one corner of U is in T. The separation test after it covers the rest,
  // including T wholly inside U and triangles that cross without containing each other's corners.
  if (Orientation(tt[0], tt[1], uu[0]) >= 0 && Orientation(tt[1], tt[2], uu[0]) >= 0 &&
      Orientation(tt[2], tt[0], uu[0]) >= 0)
    return true;  // inside or on an edge
  // Two closed convex polygons are apart exactly when an edge of one has the other wholly
  // beyond it.
  return !SeparatedByEdgeOf(tt, uu) && !SeparatedByEdgeOf(uu, tt);
}

bool IntTrianglesOverlapAtNode2D(TIntPoint2D64 p, TIntPoint2D64 a1, TIntPoint2D64 a2, TIntPoint2D64 b1,
                                 TIntPoint2D64 b2) {
  // InWedge needs its sides in counter-clockwise order, so each pair is put in order first.
  if (Orientation(p, a1, a2) < 0) std::swap(a1, a2);
  if (Orientation(p, b1, b2) < 0) std::swap(b1, b2);
  // Both directions are needed: if wedge B holds all of wedge A, no side of B lies in A, but the
  // sides of A lie in B. Wedges that merely share a side direction count as overlapping too.
  return InWedge(p, a1, a2, b1) || InWedge(p, a1, a2, b2) || InWedge(p, b1, b2, a1) ||
         InWedge(p, b1, b2, a2);
}

TQGB_SelfIntersectionContainer::TQGB_SelfIntersectionContainer(TIntegerMesh& mesh,
                                                               float gridUnit)
    : Patching(std::make_unique<TQGB_PlanarPatching>(mesh)), GridUnit(gridUnit) {}

TQGB_SelfIntersectionContainer::~TQGB_SelfIntersectionContainer() = default;

void TQGB_SelfIntersectionContainer::TestFacePair(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                                  bool skipSharedNodes) {
  // Passing the patching lets a coplanar pair that is already filed be skipped. Scratch and the
  // patching belong to the container, so direct tests must not run concurrently on it.
  TestPair(a, b, skipSharedNodes, Patching.get(), Scratch);
  File(Scratch);
}

void TQGB_SelfIntersectionContainer::TestFacePairInto(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                                      bool skipSharedNodes,
                                                      TQGB_PairFindings& out) {
  // The null patching keeps this test independent of what has been filed so far; the price is that
  // a coplanar pair may be tested and listed again.
  TestPair(a, b, skipSharedNodes, nullptr, out);
}

void TQGB_SelfIntersectionContainer::File(TQGB_PairFindings& findings) {
  // Emptied even when filing a face raises.
  struct TEmpty {
    TQGB_PairFindings& findings;
    ~TEmpty() {
      findings.segments.clear();
      findings.touchPoints.clear();
      findings.keptTouchPoints = {};
      findings.marks.clear();
    }
  } empty{findings};
  // The count is read before appending, so every index equals the record's final position: with 5
  // segments already held, three new ones get 5, 6 and 7.
  int32_t index = GetCount();
  for (TQGB_SelfIntersectionInfo& info : findings.segments) info.index = index++;
  Segments.Append(findings.segments);
  // Kept touch points were found before those still in the vector, so they have to go first to
  // preserve the order of finding.
  TouchPoints.AppendTaken(findings.keptTouchPoints);
  TouchPoints.Append(findings.touchPoints);
  for (TIntegerMeshFace* face : findings.marks) Patching->MarkFace(face);
}

void TQGB_SelfIntersectionContainer::KeepTouchPoints(TQGB_PairFindings& findings) {
  // Kept after any kept before, as one run: the room of both is taken at once.
  const size_t kept = findings.keptTouchPoints.size();
  // With 100 points kept and 50 new ones, room for 150 is taken, the 100 are copied again and the
  // 50 follow. One span can then describe them all; the earlier room is not reused.
  const size_t count = kept + findings.touchPoints.size();
  if (count == kept) return;
  // Only taking the room is locked. The copying runs outside the lock, since each caller receives
  // a stretch of its own. The points do not count in the container until File is called.
  TQGB_SelfIntersectionTouchPointInfo* room = TouchPoints.TakeRoom(count);
  std::copy(findings.keptTouchPoints.begin(), findings.keptTouchPoints.end(), room);
  std::copy(findings.touchPoints.begin(), findings.touchPoints.end(), room + kept);
  findings.keptTouchPoints = {room, count};
  findings.touchPoints.clear();
}

void TQGB_SelfIntersectionContainer::TestPair(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                              bool skipSharedNodes,
                                              const TQGB_PlanarPatching* marks,
                                              TQGB_PairFindings& out) {
  // Neighbours across an edge meet along it by construction; a pair folded onto itself is handled
  // by TestFoldedPair instead.
  if (IntegerFacesShareEdge(a, b)) return;
  if (skipSharedNodes && IntegerFacesShareNode(a, b)) return;
  TIntegerMeshNode *a1, *a2, *a3, *b1, *b2, *b3;
  GetIntegerFaceNodes(a, a1, a2, a3);
  GetIntegerFaceNodes(b, b1, b2, b3);
  // Everything relative to a1.
  const TPoint64 pa[3] = {{0, 0, 0}, Difference(a2, a1), Difference(a3, a1)};
  const TPoint64 pb[3] = {Difference(b1, a1), Difference(b2, a1), Difference(b3, a1)};
  const TPoint64 nA = Cross(pa[1], pa[2]);
  const TPoint64 nB = Cross({pb[1].x - pb[0].x, pb[1].y - pb[0].y, pb[1].z - pb[0].z},
                            {pb[2].x - pb[0].x, pb[2].y - pb[0].y, pb[2].z - pb[0].z});
  int64_t dA[3], dB[3];
  for (int32_t i = 0; i < 3; ++i)
    dA[i] = Dot(nB, {pa[i].x - pb[0].x, pa[i].y - pb[0].y, pa[i].z - pb[0].z});
  const int32_t sA[3] = {Sign(dA[0]), Sign(dA[1]), Sign(dA[2])};
  // Equal signs that are not zero put all of a strictly on one side of b's plane, so the faces
  // cannot meet. Three zeros mean that a lies in that plane.
  if (sA[0] == sA[1] && sA[1] == sA[2]) {
    if (sA[0] == 0) TestCoplanarPair(a, b, DominantAxis(nA), marks, out);
    return;
  }
  // No offset is subtracted, because a1, a corner of a's plane, is the origin.
  for (int32_t i = 0; i < 3; ++i) dB[i] = Dot(nA, pb[i]);
  const int32_t sB[3] = {Sign(dB[0]), Sign(dB[1]), Sign(dB[2])};
  if (sB[0] == sB[1] && sB[1] == sB[2]) return;
  // Each face touches the other's plane at one corner only, its two other corners lying on one
  // side: both intervals shrink to that corner and there is nothing to record. This is the
  // common case of faces around a node, settled before the intervals are formed.
  if (TouchesAtOneCorner(sA) && TouchesAtOneCorner(sB)) return;

  // Both intervals are measured along this one axis, which makes their positions comparable. This
  // is a tight 64-bit step: with edge components up to E, normals reach 2E² and this product 8E⁴,
  // which fits for E below 2^15.
  const int32_t k = DominantAxis(Cross(nA, nB));
  const auto interval = [k](const TIntegerMeshFace* face, const TPoint64 p[3], const int64_t d[3],
                            const int32_t s[3]) {
    const int32_t single = GetSingleSideIndex(s[0], s[1], s[2]);
    const TSingleSideEdges edges = GetSingleSideEdges(single, face);
    // Must list the corners in the same order as others in GetSingleSideEdges, or distances would
    // be paired with the wrong edge.
    static constexpr int32_t otherIndex[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    TIntervalEnd ends[2];
    for (int32_t e = 0; e < 2; ++e) {
      const int32_t oi = otherIndex[single][e];
      // The two signs differ, so dO - ds is never zero. If the single corner lies in the plane, ds
      // is 0 and both edges yield that corner, making the interval a point.
      const int64_t ds = d[single], dO = d[oi];
      // The line crosses edge s-o at o + dO / (dO - ds) (s - o), at projected position
      // (dO ps - ds po) / (dO - ds); the products pass 64 bits.
      __int128 numerator = static_cast<__int128>(dO) * Coordinate(p[single], k) -
                           static_cast<__int128>(ds) * Coordinate(p[oi], k);
      // Example: ds = 6, dO = -3, ps = 10 and po = 1 give -36 / -9, turned into 36 / 9 = 4. The
      // stored fraction -3 / -9 is 1/3, and 1 + 1/3 x 9 is 4 as well.
      __int128 denominator = static_cast<__int128>(dO) - ds;
      // ComparePositions needs positive denominators. The end record below keeps its original
      // signs, because only its quotient is used.
      if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
      }
      ends[e] = {{edges.edges[e], dO, dO - ds, edges.others[e], edges.single},
                 {numerator, denominator}};
    }
    return TInterval{ends[0], ends[1]};
  };
  TInterval ia = interval(a, pa, dA, sA);
  TInterval ib = interval(b, pb, dB, sB);
  CompareIntervals(a, b, ia, ib, out);
}

void TQGB_SelfIntersectionContainer::CompareIntervals(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                                      TInterval& ia, TInterval& ib,
                                                      TQGB_PairFindings& out) {
  // Whole ends are swapped, so the edge and nodes stay with their position.
  const auto order = [](TInterval& i) {
    if (ComparePositions(i.high.position.numerator, i.high.position.denominator,
                         i.low.position.numerator, i.low.position.denominator) < 0)
      std::swap(i.low, i.high);
  };
  const auto degenerate = [](const TInterval& i) {
    return ComparePositions(i.low.position.numerator, i.low.position.denominator,
                            i.high.position.numerator, i.high.position.denominator) == 0;
  };
  const auto within = [](const TIntervalEnd& x, const TInterval& i) {
    const TLinePosition& p = x.position;
    return ComparePositions(i.low.position.numerator, i.low.position.denominator, p.numerator,
                            p.denominator) <= 0 &&
           ComparePositions(p.numerator, p.denominator, i.high.position.numerator,
                            i.high.position.denominator) <= 0;
  };
  order(ia);
  order(ib);
  const bool pointA = degenerate(ia);
  const bool pointB = degenerate(ib);
  // A point interval comes from a face that reaches the other's plane at one corner only. It is
  // recorded as a touch point if it falls within the other face's interval, ends included; two
  // point intervals record nothing.
  if (!pointA && !pointB) {
    AddOverlap(a, b, ia, ib, out);
  } else if (pointA && !pointB) {
    if (within(ia.low, ib))
      out.touchPoints.push_back({ia.low.end, b});
  } else if (pointB && !pointA) {
    if (within(ib.low, ia))
      out.touchPoints.push_back({ib.low.end, a});
  }
}

void TQGB_SelfIntersectionContainer::AddOverlap(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                                const TInterval& ia, const TInterval& ib,
                                                TQGB_PairFindings& out) {
  const auto compare = [](const TIntervalEnd& x, const TIntervalEnd& y) {
    return ComparePositions(x.position.numerator, x.position.denominator, y.position.numerator,
                            y.position.denominator);
  };
  // Intervals that share only an end make no segment.
  if (compare(ia.low, ib.high) >= 0 || compare(ia.high, ib.low) <= 0) return;
  const TSelfIntersectionEnd* end1;
  const TSelfIntersectionEnd* end2;
  TIntegerMeshEdge* coincident1 = nullptr;
  TIntegerMeshEdge* coincident2 = nullptr;
  // The segment runs from the higher low to the lower high: [0, 4] and [3, 9] give 3 to 4. On a
  // tie the face with the shorter interval supplies the end and the other's edge is noted as
  // coincident, so [2, 8] and [2, 5] take both ends from the second. Equal intervals take both
  // from a.
  const int32_t lows = compare(ia.low, ib.low);
  const int32_t highs = compare(ia.high, ib.high);
  if (lows > 0) {
    end1 = &ia.low.end;
  } else if (lows < 0) {
    end1 = &ib.low.end;
  } else if (highs > 0) {
    end1 = &ib.low.end;
    coincident1 = ia.low.end.edge;
  } else {
    end1 = &ia.low.end;
    coincident1 = ib.low.end.edge;
  }
  if (highs < 0) {
    end2 = &ia.high.end;
  } else if (highs > 0) {
    end2 = &ib.high.end;
  } else if (lows < 0) {
    end2 = &ib.high.end;
    coincident2 = ia.high.end.edge;
  } else {
    end2 = &ia.high.end;
    coincident2 = ib.high.end.edge;
  }
  AddSegment(a, b, *end1, *end2, coincident1, coincident2, out);
}

void TQGB_SelfIntersectionContainer::AddSegment(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                                const TSelfIntersectionEnd& end1,
                                                const TSelfIntersectionEnd& end2,
                                                TIntegerMeshEdge* coincident1,
                                                TIntegerMeshEdge* coincident2,
                                                TQGB_PairFindings& out) {
  // Index 0 is a placeholder that File replaces.
  out.segments.push_back({0, a, b, end1, end2, coincident1, coincident2});
}

void TQGB_SelfIntersectionContainer::TestCoplanarPair(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                                      int32_t axis,
                                                      const TQGB_PlanarPatching* marks,
                                                      TQGB_PairFindings& out) {
  // Both faces have to be filed already; if only one is, the test must still run so that the other
  // can be added.
  if (marks && marks->IsFaceMarked(a) && marks->IsFaceMarked(b)) return;
  // Dropping the dominant axis of the normal keeps the projected area from vanishing. Axis 2
  // leaves x and y, axis 0 leaves y and z.
  const int32_t u = (axis + 1) % 3;
  const int32_t v = (axis + 2) % 3;
  TIntegerMeshNode* ca[3];
  TIntegerMeshNode* cb[3];
  GetIntegerFaceNodes(a, ca[0], ca[1], ca[2]);
  GetIntegerFaceNodes(b, cb[0], cb[1], cb[2]);
  TIntPoint2D64 pa[3], pb[3];
  for (int32_t i = 0; i < 3; ++i) {
    pa[i] = {NodeCoordinate(ca[i], u), NodeCoordinate(ca[i], v)};
    pb[i] = {NodeCoordinate(cb[i], u), NodeCoordinate(cb[i], v)};
  }
  // Corners are matched by position, not by node, so separate nodes at the same place count as
  // shared. The count then decides which overlap test applies.
  int32_t shared = 0;
  int32_t sharedA[3] = {}, sharedB[3] = {};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j)
      if (SamePoint(pa[i], pb[j])) {
        sharedA[shared] = i;
        sharedB[shared] = j;
        ++shared;
      }
  // Stays true when all three corners match, since the faces then cover the same triangle.
  bool overlap = true;
  if (shared == 0) {
    overlap = IntTrianglesOverlap2D(pa, pb);
  } else if (shared == 1) {
    const int32_t i = sharedA[0], j = sharedB[0];
    overlap = IntTrianglesOverlapAtNode2D(pa[i], pa[(i + 1) % 3], pa[(i + 2) % 3],
                                          pb[(j + 1) % 3], pb[(j + 2) % 3]);
  } else if (shared == 2) {
    const TIntPoint2D64 s1 = pa[sharedA[0]], s2 = pa[sharedA[1]];
    // The indexes add up to 3, so subtracting the two shared ones leaves the third: 0 and 2 give
    // 1.
    const TIntPoint2D64 thirdA = pa[3 - sharedA[0] - sharedA[1]];
    const TIntPoint2D64 thirdB = pb[3 - sharedB[0] - sharedB[1]];
    // Third corners on the same side of the shared side mean overlap; on opposite sides, the
    // triangles merely lie next to each other.
    overlap = Orientation(s1, s2, thirdA) * Orientation(s1, s2, thirdB) >= 0;
  }
  if (!overlap) return;
  out.marks.push_back(a);
  out.marks.push_back(b);
}

void TQGB_SelfIntersectionContainer::TestFoldedPair(TIntegerMeshFace* a, TIntegerMeshFace* b) {
  TestFoldedPairInto(a, b, Scratch);
  File(Scratch);
}

void TQGB_SelfIntersectionContainer::TestFoldedPairInto(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                                        TQGB_PairFindings& out) {
  const TVector3i na = GetIntegerFaceNormal32(a);
  const TVector3i nb = GetIntegerFaceNormal32(b);
  const TPoint64 pa{na.x, na.y, na.z}, pb{nb.x, nb.y, nb.z};
  const TPoint64 c = Cross(pa, pb);
  // A zero cross product alone would also accept normals pointing the same way; the negative dot
  // product leaves only opposite ones. A zero normal gives a dot product of 0 and is rejected.
  if (c.x != 0 || c.y != 0 || c.z != 0 || Dot(pa, pb) >= 0) return;
  out.marks.push_back(a);
  out.marks.push_back(b);
  // The marks are already recorded at this point, whether or not a shared edge is found, so
  // callers should pass only faces that are neighbours across an edge.
  for (TIntegerMeshEdge* e : {a->edge1, a->edge2, a->edge3}) {
    if (e != b->edge1 && e != b->edge2 && e != b->edge3) continue;
    // The fractions 0/1 and 1/1 span the whole edge from node1 to node2. Faces sharing several
    // edges get one segment for each.
    AddSegment(a, b, {nullptr, 0, 1, e->node1, e->node2}, {nullptr, 1, 1, e->node1, e->node2},
               nullptr, nullptr, out);
  }
}
