// Exact axis rays through scene triangles, and the seed faces they give.
#include "boolean3d/TB_SeedFinder.h"

#include "boolean3d/TB_WindingNumberComponent.h"
#include "foundation/ParallelParts.h"
#include "geometry2d/NU_Universe32.h"

#include <algorithm>
#include <atomic>

// Finds, for a triangle of an unfinished component, the topmost unfinished face along an exact
// axis ray. FindSeed asks FindRay, which goes through the prime pairs and shoots a ray for each;
// VisitRay hands that ray candidate triangles, and the ray's VisitTriangle calls back into
// LocateFace to name the face each hit lies in. Ray coordinates are integers over D = p * q, so
// tests compare signs of integers or rationals and never round. What the first face lookup learns
// about the order of planes is kept, so the triangulation's face ids and planes must stay
// unchanged while a finder is in use.
const std::array<int32_t, 56> TB_LargePrimes = {
    32003, 32009, 32027, 32029, 32051, 32057, 32059, 32063, 32069, 32077, 32083, 32089,
    32099, 32117, 32119, 32141, 32143, 32159, 32173, 32183, 32189, 32191, 32203, 32213,
    32233, 32237, 32251, 32257, 32261, 32297, 32299, 32303, 32309, 32321, 32323, 32327,
    32341, 32353, 32359, 32363, 32369, 32371, 32377, 32381, 32401, 32411, 32413, 32423,
    32429, 32441, 32443, 32467, 32479, 32491, 32497, 32503};
// The largest pair gives D = 32503 * 89 = 2892767, below 2^22, so an int32_t coordinate times D
// stays within int64_t. Larger primes would use up that room.
const std::array<int32_t, 20> TB_SmallPrimes = {11, 13, 17, 19, 23, 29, 31, 37, 41, 43,
                                                47, 53, 59, 61, 67, 71, 73, 79, 83, 89};

namespace {

int32_t Component(const TTB_Point& p, int32_t axis) {
  return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

int32_t NormalComponent(const TTB_Plane& p, int32_t axis) {
  return axis == 0 ? p.Nx : (axis == 1 ? p.Ny : p.Nz);
}

int32_t Sign(__int128 x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

int32_t BoxComponent(const TVector3i& v, int32_t axis) {
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// 1 when any edge's sign differs from the triangle's, else 2 when some edge gave 0 on a
// triangle of no area, else 0. Later edges are asked only while no edge gave 1.
template <class TEdgeSign>
uint8_t ClassifyBySigns(int32_t triangleSign, const TEdgeSign& edgeSign) {
  uint8_t result = 0;
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t s = edgeSign(k);
    // On a triangle with area an edge sign of 0 also ends here, so a point on an edge counts as
    // outside. A result of 0 therefore implies a non-zero area, which VisitTriangle relies on
    // before it solves for the hit.
    if (s != triangleSign) return 1;
    if (s == 0) result = 2;
  }
  return result;
}

} // namespace

int32_t TB_CompareHits(const TTB_RayHit& a, const TTB_RayHit& b) {
  // Both hits leave out the same factor D, and both denominators are positive, so
  // cross-multiplying keeps the order. For 7/2 against 10/3 it takes 7 * 3 - 10 * 2 = 1, so the
  // first lies above.
  return Sign(a.Numerator * b.Denominator - b.Numerator * a.Denominator);
}

TTB_SceneBucketRayNU::TTB_SceneBucketRayNU(const TTB_SceneTriangle& triangle, int32_t axis,
                                           TTB_SeedFinderNU& finder, int32_t largePrime,
                                           int32_t smallPrime)
    : Axis(axis), D(int64_t{largePrime} * smallPrime), Finder(finder) {
  const TTB_Scene& scene = finder.GetScene();
  const TTB_Point& v0 = scene.GetVertex(triangle.Corners[0]);
  const TTB_Point& v1 = scene.GetVertex(triangle.Corners[1]);
  const TTB_Point& v2 = scene.GetVertex(triangle.Corners[2]);
  // V0 + (V1 - V0) / q + (V2 - V0) / p, over the denominator p q.
  const auto coordinate = [&](int32_t c) {
    // With p = 32003 and q = 11, D is 352033. Corners at 0, 11 and 0 on this axis give 11 * 32003
    // = 352033, so U / D is exactly 1. The second corner carries p because 1/q equals p / D, and
    // the third carries q likewise.
    return int64_t{Component(v0, c)} * D +
           (int64_t{Component(v1, c)} - Component(v0, c)) * largePrime +
           (int64_t{Component(v2, c)} - Component(v0, c)) * smallPrime;
  };
  U = coordinate((axis + 1) % 3);
  V = coordinate((axis + 2) % 3);
}

bool TTB_SceneBucketRayNU::PointInBox(int32_t uMin, int32_t vMin, int32_t uMax,
                                      int32_t vMax) const {
  // The box is scaled up by D instead of dividing U and V, which would round. The products are
  // taken in int64_t because a coordinate times D can pass the int32_t range.
  return int64_t{uMin} * D < U && U < int64_t{uMax} * D && int64_t{vMin} * D < V &&
         V < int64_t{vMax} * D;
}

bool TTB_SceneBucketRayNU::TestBox(const TIntBox3D& box) {
  // Closed, where PointInBox is open: the two halves of a bucket share their middle
  // coordinate, and a ray point exactly there (a coordinate a whole number of grid units, which
  // the prime 11 gives on a triangle with an axis-parallel edge) lies strictly inside neither
  // half while the triangles straddling it may hold it. Points on a triangle's box are sorted
  // out by PointInTriangle.
  const int32_t u = (Axis + 1) % 3, v = (Axis + 2) % 3;
  return int64_t{BoxComponent(box.Minimum, u)} * D <= U &&
         U <= int64_t{BoxComponent(box.Maximum, u)} * D &&
         int64_t{BoxComponent(box.Minimum, v)} * D <= V &&
         V <= int64_t{BoxComponent(box.Maximum, v)} * D;
}

uint8_t TTB_SceneBucketRayNU::PointInTriangle(const TTB_Point& a, const TTB_Point& b,
                                              const TTB_Point& c) const {
  const int32_t u = (Axis + 1) % 3, v = (Axis + 2) % 3;
  const TTB_Point* corners[3] = {&a, &b, &c};
  // Twice the signed area of the projected triangle, whose sign gives the winding the edges must
  // match. The products are int64_t, so coordinate differences must stay below 2^31 in size.
  const int64_t area =
      (int64_t{Component(b, u)} - Component(a, u)) * (int64_t{Component(c, v)} - Component(a, v)) -
      (int64_t{Component(b, v)} - Component(a, v)) * (int64_t{Component(c, u)} - Component(a, u));
  return ClassifyBySigns(Sign(area), [&](int32_t k) {
    const TTB_Point& s = *corners[k];
    const TTB_Point& e = *corners[(k + 1) % 3];
    const __int128 du = int64_t{Component(e, u)} - Component(s, u);
    const __int128 dv = int64_t{Component(e, v)} - Component(s, v);
    // The vector from the edge's start to the ray point, scaled by D; D is positive, so the sign
    // of the cross product is unchanged. For corners (0,0), (4,0), (0,4) and the point (1,1) the
    // three edges give 4D, 8D and 4D, all of the area's sign, so the point is inside.
    const __int128 ru = U - int64_t{Component(s, u)} * D;
    const __int128 rv = V - int64_t{Component(s, v)} * D;
    return Sign(du * rv - dv * ru);
  });
}

// Solves the plane equation N . x + Offset = 0 for the ray's axis, with the other two coordinates
// set to U / D and V / D and the whole multiplied by D. A normal (0, 0, 1) with Offset -5 on axis
// 2 gives 5D over 1, a height of 5. The plane must not be parallel to the ray, or the denominator
// is 0.
TTB_RayHit TTB_SceneBucketRayNU::GetHitParameter(const TTB_SceneTriangle& triangle) const {
  const TTB_Plane& plane = Finder.GetScene().GetPlane(triangle.Plane);
  const int32_t u = (Axis + 1) % 3, v = (Axis + 2) % 3;
  __int128 numerator = -static_cast<__int128>(plane.Offset) * D -
                       static_cast<__int128>(NormalComponent(plane, u)) * U -
                       static_cast<__int128>(NormalComponent(plane, v)) * V;
  int64_t denominator = NormalComponent(plane, Axis);
  // TB_CompareHits cross-multiplies and would reverse the order if a denominator were negative, so
  // the sign is moved to the numerator.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  // The face stays -1 until VisitTriangle fills it in.
  return {-1, triangle.Index, numerator, denominator};
}

uint8_t TTB_SceneBucketRayNU::TestTriangle(const TTB_SceneTriangle& triangle) {
  const TTB_Scene& scene = Finder.GetScene();
  return PointInTriangle(scene.GetVertex(triangle.Corners[0]), scene.GetVertex(triangle.Corners[1]),
                         scene.GetVertex(triangle.Corners[2]));
}

void TTB_SceneBucketRayNU::VisitTriangle(const TTB_SceneTriangle& triangle) {
  // Recorded before any test, so a triangle handed over twice by the tree is neither tested again
  // nor entered as a second hit at the same height.
  if (!Visited.insert(Finder.GetScene().GetTriangleIndex(triangle)).second) return;
  if (TestTriangle(triangle) != 0) return;
  TTB_RayHit hit = GetHitParameter(triangle);
  // LocateFace reads the ray's axis, U, V and D, all set in the constructor, so it can be called
  // while the ray is still collecting hits. A result of -1 is kept in the hit, which lets FindRay
  // reject the whole ray.
  hit.Face = Finder.LocateFace(triangle.Plane, *this);
  Hits.push_back(hit);
}

TTB_SeedFinder::~TTB_SeedFinder() = default;

void TTB_SeedFinder::VisitRay(TTB_SceneBucketRay& ray) {
  // Only rays without a tree are counted. Rays 1 to 16 scan the scene, and the 17th builds the
  // tree and is the first to walk it.
  if (Tree == nullptr && ++RayCount > TreeAfterRays) {
    OwnTree = std::make_unique<TTB_SceneBucketTree>(Scene);
    Tree = OwnTree.get();
  }
  if (Tree != nullptr) {
    Tree->VisitRay(ray);
    return;
  }
  const auto count = static_cast<size_t>(Scene.GetTriangleCount());
  // The seeds' own rays test the corners without making their box, and without a call.
  const auto* exact = dynamic_cast<const TTB_SceneBucketRayNU*>(&ray);
  // Runs on several threads at once, so it may only read the scene and the ray.
  const auto passes = [&](size_t i) {
    const TTB_SceneTriangle& t = Scene.GetTriangle(static_cast<int32_t>(i));
    const TTB_Point& a = Scene.GetVertex(t.Corners[0]);
    const TTB_Point& b = Scene.GetVertex(t.Corners[1]);
    const TTB_Point& c = Scene.GetVertex(t.Corners[2]);
    return exact != nullptr ? exact->TestCorners(a, b, c) : ray.TestBox(IntTriangleBox3D(a, b, c));
  };
  // With the default grain, 100000 triangles on two threads make 6 parts, and on one thread the
  // cap of 4 applies. Fewer than two grains of triangles make a single part, scanned directly
  // below.
  const size_t parts = std::clamp<size_t>(count / ScanGrain, 1, 4 * static_cast<size_t>(Threads));
  if (parts == 1) {
    for (size_t i = 0; i < count; ++i)
      if (passes(i)) ray.VisitTriangle(Scene.GetTriangle(static_cast<int32_t>(i)));
    return;
  }
  // A ray passes few boxes: each part keeps its own, visited part after part.
  std::vector<std::vector<int32_t>> passed(parts);
  // Each part writes only its own list, so no lock is needed. Visiting has to wait until
  // afterwards, since VisitTriangle changes the ray's hits and uses the finder's number universe.
  parallelparts::ForEachPart(parts, static_cast<size_t>(Threads), [&](size_t p) {
    // Neighbouring parts share the same bound, so no triangle is skipped or taken twice: 10
    // triangles in 4 parts split at 0, 2, 5, 7 and 10.
    for (size_t i = count * p / parts; i < count * (p + 1) / parts; ++i)
      if (passes(i)) passed[p].push_back(static_cast<int32_t>(i));
  });
  for (const std::vector<int32_t>& part : passed)
    for (const int32_t i : part) ray.VisitTriangle(Scene.GetTriangle(i));
}

TTB_SeedFinderNU::TTB_SeedFinderNU(const TTB_Scene& scene, TTB_Triangulation& triangulation,
                                   TNumberUniverse32& universe, const TTB_SceneBucketTree& tree)
    : TTB_SeedFinder(scene, triangulation, tree), Universe(universe) {}

TTB_SeedFinderNU::TTB_SeedFinderNU(const TTB_Scene& scene, TTB_Triangulation& triangulation,
                                   TNumberUniverse32& universe)
    : TTB_SeedFinder(scene, triangulation), Universe(universe) {}

// The first call settles whether planes ascend with the face ids and, if they do not, builds the
// index; later calls only look up. What first and last count depends on PlanesAscend: face ids
// when it is true, places in PlaneFaces when it is false.
void TTB_SeedFinderNU::GetPlaneFaceRange(int32_t plane, int32_t& first, int32_t& last) {
  const int32_t count = Triangulation.GetTriangleCount();
  const auto planeOf = [&](int32_t id) { return Triangulation.GetTrianglePlane(id); };
  if (!PlanesChecked && Triangulation.KeepsTrianglePlanesInRuns()) {
    // Each face's plane is its predecessor's or the next one up.
    PlanesChecked = true;
    PlanesAscend = true;
  }
  if (!PlanesChecked) {
    PlanesChecked = true;
    // On the finder's threads: on one it is the longest step of the first seed's search.
    std::atomic<bool> ascend{true};
    parallelparts::ForEachRange(static_cast<size_t>(count), GetScanGrain(), static_cast<size_t>(GetThreads()),
                                [&](size_t begin, size_t end) {
                                  // Each range also compares its first face with the last one of
                                  // the range before, so a descent across a border is found too.
                                  // Relaxed order is enough: the flag only ever turns false and
                                  // guards no other data.
                                  for (size_t i = std::max<size_t>(begin, 1);
                                       i < end && ascend.load(std::memory_order_relaxed); ++i)
                                    if (planeOf(static_cast<int32_t>(i - 1)) > planeOf(static_cast<int32_t>(i)))
                                      ascend.store(false, std::memory_order_relaxed);
                                });
    PlanesAscend = ascend.load();
    if (!PlanesAscend) {
      // A counting sort. Faces on planes 1, 0, 1 of two planes are counted one slot up as 0, 1, 2
      // and summed to 0, 1, 3, so plane 0 owns place 0 and plane 1 owns places 1 and 2.
      PlaneFirst.assign(static_cast<size_t>(Scene.GetPlaneCount()) + 1, 0);
      PlaneFaces.resize(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) ++PlaneFirst[planeOf(i) + 1];
      for (size_t p = 1; p < PlaneFirst.size(); ++p) PlaneFirst[p] += PlaneFirst[p - 1];
      // A moving write place for each plane, copied so that PlaneFirst keeps the starts. Filling
      // in id order keeps each plane's faces ascending; the example above gives PlaneFaces 1, 0,
      // 2.
      std::vector<int32_t> next(PlaneFirst.begin(), PlaneFirst.end() - 1);
      for (int32_t i = 0; i < count; ++i) PlaneFaces[next[planeOf(i)]++] = i;
    }
  }
  if (!PlanesAscend) {
    first = PlaneFirst[plane];
    last = PlaneFirst[plane + 1];
    return;
  }
  // The first id whose plane is not below the bound.
  const auto bound = [&](int32_t p) {
    // For faces on planes 0, 0, 2, 2 the bounds of 1 and 2 are both 2, so plane 1 gets an empty
    // range. A plane above all others gives count for both ends.
    int32_t lo = 0, hi = count;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (planeOf(mid) < p) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  first = bound(plane);
  last = bound(plane + 1);
}

namespace {

// Rationals of one universe, released together.
struct TRationals {
  TNumberUniverse32& Universe;
  std::vector<TNURational> Items;
  TRationals(TNumberUniverse32& universe, size_t count) : Universe(universe), Items(count) {
    for (TNURational& q : Items) Universe.InitRational(q);
  }
  // Releases on every way out of the scope, LocateFace's early return and exceptions included. The
  // universe must outlive this object.
  ~TRationals() {
    for (TNURational& q : Items) Universe.ReleaseRational(q);
  }
  TNURational& operator[](size_t i) { return Items[i]; }
};

} // namespace

// Tests the plane's faces one after another until one holds the ray point, and returns its id. The
// corners are rationals computed from planes, not grid points, so the integer test of
// PointInTriangle cannot serve here.
int32_t TTB_SeedFinderNU::LocateFace(int32_t plane, const TTB_SceneBucketRayNU& ray) {
  // Slots of one array: the ray point, the projected corners, then scratch values. Count comes
  // last and sizes the array, so new slots go before it.
  enum { Ru, Rv, Den, Num, Cu0, Cv0, Cu1, Cv1, Cu2, Cv2, T1, T2, T3, T4, P1, P2, Diff, Count };
  TRationals q(Universe, Count);
  Universe.SetRationalFromInt64(q[Den], ray.GetD());
  Universe.SetRationalFromInt64(q[Num], ray.GetU());
  Universe.DivideRational(q[Ru], q[Num], q[Den]);
  Universe.SetRationalFromInt64(q[Num], ray.GetV());
  Universe.DivideRational(q[Rv], q[Num], q[Den]);
  // The sign of (b - a) x (c - a) on the ray's two coordinates.
  const auto cross = [&](TNURational& au, TNURational& av, TNURational& bu, TNURational& bv,
                         TNURational& cu, TNURational& cv) {
    // T1 to Diff are overwritten by each call, so only the returned sign outlives it, and the
    // arguments must not be among these slots.
    Universe.SubtractRational(q[T1], bu, au);
    Universe.SubtractRational(q[T2], cv, av);
    Universe.MultiplyRational(q[P1], q[T1], q[T2]);
    Universe.SubtractRational(q[T3], bv, av);
    Universe.SubtractRational(q[T4], cu, au);
    Universe.MultiplyRational(q[P2], q[T3], q[T4]);
    Universe.SubtractRational(q[Diff], q[P1], q[P2]);
    return Universe.RationalSign(q[Diff]);
  };
  int32_t first = 0, last = 0;
  GetPlaneFaceRange(plane, first, last);
  for (int32_t at = first; at < last; ++at) {
    // The same loop serves both layouts; an index into PlaneFaces has to be turned into a face id
    // first.
    const int32_t id = PlanesAscend ? at : PlaneFaces[at];
    const TTB_TriangulationTriangle* face = Triangulation.GetTriangle(id);
    const TTB_TriangulationPoint* corners[3];
    Triangulation.GetTriangleCorners(*face, corners);
    const size_t cu[3] = {Cu0, Cu1, Cu2}, cv[3] = {Cv0, Cv1, Cv2};
    for (int32_t k = 0; k < 3; ++k)
      Triangulation.GetInterface().GetProjectedPoint(Triangulation.GetPointPlanes(*corners[k]), ray.GetAxis(), q[cu[k]],
                                                     q[cv[k]]);
    const int32_t area = cross(q[Cu0], q[Cv0], q[Cu1], q[Cv1], q[Cu2], q[Cv2]);
    const uint8_t where = ClassifyBySigns(area, [&](int32_t k) {
      const int32_t e = (k + 1) % 3;
      return cross(q[cu[k]], q[cv[k]], q[cu[e]], q[cv[e]], q[Ru], q[Rv]);
    });
    // A point on an edge shared by two faces is outside both, so the loop runs out and returns -1.
    // Faces of no area give 1 or 2 and are passed over as well.
    if (where == 0) return id;
  }
  return -1;
}

std::unique_ptr<TTB_SceneBucketRayNU> TTB_SeedFinderNU::ShootRay(const TTB_SceneTriangle& triangle,
                                                                 int32_t largePrime,
                                                                 int32_t smallPrime) {
  const TTB_Plane& plane = Scene.GetPlane(triangle.Plane);
  const int32_t axis = TB_DominantAxis(plane.Nx, plane.Ny, plane.Nz);
  if (axis < 0 || axis > 2) throw ETBException(20);
  auto ray = std::make_unique<TTB_SceneBucketRayNU>(triangle, axis, *this, largePrime, smallPrime);
  VisitRay(*ray);
  // The ray runs strictly inside its own triangle, which should therefore be among the hits.
  // FindSeed relies on this check when it takes the last hit without testing for an empty list.
  if (!ray->HasHits()) throw ETBException(23);
  return ray;
}

std::unique_ptr<TTB_SceneBucketRayNU>
TTB_SeedFinderNU::FindRay(const TTB_SceneTriangle& triangle,
                          const TTB_WindingNumberComponentList& components) {
  // Up to 56 * 20 = 1120 pairs are tried, each with a new ray through another point of the same
  // triangle. The ray returned has a face of 0 or above in every hit and at least one unfinished
  // face, and FindSeed needs both.
  for (int32_t p : TB_LargePrimes)
    for (int32_t q : TB_SmallPrimes) {
      auto ray = ShootRay(triangle, p, q);
      bool located = true, meetsPending = false;
      for (const TTB_RayHit& hit : ray->GetHits()) {
        // A point on an edge or corner of the plane's faces tells no side: try the next pair.
        if (hit.Face < 0) located = false;
        else if (!components.IsFaceDone(hit.Face)) meetsPending = true;
      }
      if (located && meetsPending) return ray;
    }
  throw ETBException(24);
}

int32_t TTB_SeedFinderNU::SeedCase(bool faceAbove, int32_t normalOfSeed, int32_t normalAbove) {
  struct TRow {
    bool Above;
    bool SeedUp;   // nF > 0
    bool AboveUp;  // nA > 0
    int32_t Case;
  };
  // Two rows without a face above and four with one cover every combination of the flags, so the
  // search below finds a match. A normal component of 0 counts as not up.
  static constexpr TRow Rows[] = {
      {false, true, false, 0},
      {false, false, false, 1},
      {true, true, false, 2},
      {true, false, false, 3},
      {true, true, true, 4},
      {true, false, true, 5},
  };
  // Without a face above, AboveUp is ignored, so normalAbove may hold any value. SeedCase(true,
  // -3, 5) matches the last row and gives 5.
  for (const TRow& row : Rows)
    if (row.Above == faceAbove && row.SeedUp == (normalOfSeed > 0) &&
        (!faceAbove || row.AboveUp == (normalAbove > 0)))
      return row.Case;
  return -1;
}

TTB_Seed TTB_SeedFinderNU::FindSeed(const TTB_WindingNumberComponentList& components,
                                    const TTB_TriangulationTriangle& seedFace) {
  const TTB_SceneTriangle source = Scene.GetTriangle(seedFace.Source);
  const auto ray = FindRay(source, components);
  // Pointers into the ray's own hits, valid because the ray is held until the function returns.
  std::vector<const TTB_RayHit*> hits;
  for (const TTB_RayHit& hit : ray->GetHits()) hits.push_back(&hit);
  std::sort(hits.begin(), hits.end(), [](const TTB_RayHit* a, const TTB_RayHit* b) {
    return TB_CompareHits(*a, *b) < 0;
  });
  // Starts at the topmost hit and steps down past finished faces. FindRay promised an unfinished
  // one, so the walk ends on it even when it is the lowest hit, and whatever lies directly above
  // it is finished.
  size_t h = hits.size() - 1;
  while (h > 0 && components.IsFaceDone(hits[h]->Face)) --h;
  const TTB_RayHit& hit = *hits[h];
  TTB_Seed seed{};
  seed.FaceAbove = -1;
  seed.Axis = ray->GetAxis();
  seed.Face = LocateFace(Scene.GetTrianglePlane(hit.Triangle), *ray);
  // Only the next hit up matters. A face of the same component there is no reference for the seed,
  // so FaceAbove then stays -1, as it does when nothing lies above.
  if (h + 1 < hits.size() && components.GetComponentOf(hits[h + 1]->Face) !=
                                 components.GetComponentOf(hit.Face))
    seed.FaceAbove = hits[h + 1]->Face;
  const auto normal = [&](int32_t face) {
    return NormalComponent(Scene.GetPlane(Triangulation.GetTrianglePlane(face)), seed.Axis);
  };
  const int32_t nF = normal(seed.Face);
  // The 0 only fills the argument, as SeedCase does not read it without a face above.
  const int32_t nA = seed.FaceAbove >= 0 ? normal(seed.FaceAbove) : 0;
  seed.CaseCode = SeedCase(seed.FaceAbove >= 0, nF, nA);
  return seed;
}
