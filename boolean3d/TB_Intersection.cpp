// Intersection records of the scene's triangle pairs.
#include "boolean3d/TB_Intersection.h"

#include "boolean3d/TB_SceneBucketTree.h"
#include "boolean3d/TB_TriangleIntersection.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(sizeof(TTB_IntersectionBuilderImplementation::TPrepared) == 64,
              "a prepared triangle fills one cache line");

namespace {

uint64_t PairKey(int32_t lower, int32_t higher) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(lower)) << 32) |
         static_cast<uint32_t>(higher);
}

// The number of corners two scene triangles share. A triangle's three corners are distinct
// points: each of one triangle's corners equals at most one of the other's.
int SharedCorners(const int32_t (&a)[3], const int32_t (&b)[3]) {
#if defined(__SSE2__)
  const __m128i corners = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                             _mm_cvtsi32_si128(a[2]));
  const __m128i equal = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi32(corners, _mm_set1_epi32(b[0])),
                   _mm_cmpeq_epi32(corners, _mm_set1_epi32(b[1]))),
      _mm_cmpeq_epi32(corners, _mm_set1_epi32(b[2])));
  // Bit k for a's corner k: the counts of set bits in 0-7.
  constexpr uint32_t bitCounts = 0b11'10'10'01'10'01'01'00;
  return static_cast<int>(bitCounts >> (2 * (_mm_movemask_ps(_mm_castsi128_ps(equal)) & 7)) & 3);
#else
  int shared = 0;
  for (const int32_t p : a) shared += p == b[0] || p == b[1] || p == b[2];
  return shared;
#endif
}

// The sides of a triangle's corners of a plane, in 64 bits: every scene triangle keeps its edges
// within 32,000 in length, so a plane's normal is at most 32,000^2 long and a point at most
// 2^31 * sqrt(3) from the origin; the normal's product with a point and the offset (another such
// product) are each below 3.9e18, their sum below 2^63.
[[gnu::always_inline]] inline int64_t Side(const TTB_Point& p, const TTB_Plane& plane) {
  return int64_t{plane.Nx} * p.x + int64_t{plane.Ny} * p.y + int64_t{plane.Nz} * p.z + plane.Offset;
}

// The offset of a prepared triangle's plane: the normal's product with a corner, negated.
[[gnu::always_inline]] inline int64_t PlaneOffset(const TTB_IntersectionBuilderImplementation::TPrepared& t) {
  return -(int64_t{t.Normal[0]} * t.Points[0].x + int64_t{t.Normal[1]} * t.Points[0].y +
           int64_t{t.Normal[2]} * t.Points[0].z);
}

TTB_Plane PlaneOf(const TTB_IntersectionBuilderImplementation::TPrepared& t) {
  return {t.Normal[0], t.Normal[1], t.Normal[2], PlaneOffset(t)};
}

// Whether the exact test would answer false before it looks at the common line for two
// triangles with `shared` (0 or 1) corners in common, given each one's corners' sides of the
// other's plane: one lies strictly on one side of the other's plane (with one shared corner: its
// other two corners lie on one side). Decided on the scene's point numbers and normalised planes;
// most candidate pairs, neighbours in one surface, need nothing more.
[[gnu::always_inline]] inline bool ApartBeforeTheCommonLine(const int64_t (&sidesA)[3],
                                                           const int64_t (&sidesB)[3],
                                                           int shared) {
  const auto onOneSide = [shared](const int64_t (&sides)[3]) {
    int above = 0, below = 0;
    for (const int64_t side : sides) {
      above += side > 0;
      below += side < 0;
    }
    return shared == 0 ? above == 3 || below == 3 : above >= 2 || below >= 2;
  };
  return onOneSide(sidesA) || onOneSide(sidesB);
}

[[gnu::always_inline]] inline TTB_IntersectionBuilderImplementation::TPrepared
Prepare(const TTB_Scene& scene, const TTB_SceneTriangle& t) {
  const TTB_Plane& plane = scene.GetPlane(t.Plane);
  return {{t.Corners[0], t.Corners[1], t.Corners[2]},
          t.Plane,
          {scene.GetVertex(t.Corners[0]), scene.GetVertex(t.Corners[1]),
           scene.GetVertex(t.Corners[2])},
          {plane.Nx, plane.Ny, plane.Nz}};
}

// One triangle's corners, against which a row compares those of the others.
class TCornerSet {
public:
  explicit TCornerSet(const int32_t (&corners)[3])
#if defined(__SSE2__)
      : C0(_mm_set1_epi32(corners[0])), C1(_mm_set1_epi32(corners[1])),
        C2(_mm_set1_epi32(corners[2]))
#else
      : Corners{corners[0], corners[1], corners[2]}
#endif
  {
  }
  // The number of corners of t among them, as SharedCorners counts.
  [[gnu::always_inline]] int SharedWith(const TTB_IntersectionBuilderImplementation::TPrepared& t) const {
#if defined(__SSE2__)
    // t's corners and its plane index in one aligned load; the plane's lane is left out.
    const __m128i other = _mm_load_si128(reinterpret_cast<const __m128i*>(&t));
    const __m128i equal =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(other, C0), _mm_cmpeq_epi32(other, C1)),
                     _mm_cmpeq_epi32(other, C2));
    constexpr uint32_t bitCounts = 0b11'10'10'01'10'01'01'00;
    return static_cast<int>(bitCounts >> (2 * (_mm_movemask_ps(_mm_castsi128_ps(equal)) & 7)) & 3);
#else
    return SharedCorners(Corners, t.Corners);
#endif
  }

private:
#if defined(__SSE2__)
  __m128i C0, C1, C2;
#else
  int32_t Corners[3];
#endif
};

} // namespace

uint8_t TTB_IntersectionContainer::MirrorEdgeId(uint8_t id) {
  if (id > 5) throw ETBException(11);
  return static_cast<uint8_t>(id < 3 ? id + 3 : id - 3);
}

TTB_IntersectionRecord TTB_IntersectionContainer::NormalizePair(int32_t a, int32_t b,
                                                                uint8_t firstEnd,
                                                                uint8_t secondEnd) {
  if (a == b) throw ETBException(10);
  if (a < b) return TTB_IntersectionRecord{a, b, firstEnd, secondEnd};
  return TTB_IntersectionRecord{b, a, MirrorEdgeId(firstEnd), MirrorEdgeId(secondEnd)};
}

void TTB_IntersectionContainer::Add(int32_t a, int32_t b, uint8_t firstEnd, uint8_t secondEnd) {
  const TTB_IntersectionRecord record = NormalizePair(a, b, firstEnd, secondEnd);
  const int32_t next = static_cast<int32_t>(Records.size());
  const int32_t found =
      Index.FindOrAdd(PairKey(record.LowerTriangle, record.HigherTriangle), next);
  if (found != next) {
    const TTB_IntersectionRecord& known = Records[found];
    if (known.FirstEnd == record.FirstEnd && known.SecondEnd == record.SecondEnd) return;
    throw ETBException(12);
  }
  Records.push_back(record);
}

void TTB_IntersectionContainer::Reserve(int32_t count) {
  if (count > 0) Index.Reserve(static_cast<size_t>(count));
}

TTB_IntersectionBuilder::TTB_IntersectionBuilder(TTB_Scene* scene, bool ownsScene,
                                                 TTB_SceneBucketTree* tree, bool ownsTree)
    : Scene(scene), OwnedScene(ownsScene ? scene : nullptr),
      Container(std::make_unique<TTB_IntersectionContainer>()), Tree(tree),
      OwnedTree(ownsTree ? tree : nullptr) {}

// The tree refers to the scene: it goes first.
TTB_IntersectionBuilder::~TTB_IntersectionBuilder() { OwnedTree.reset(); }

std::unique_ptr<TTB_IntersectionContainer> TTB_IntersectionBuilder::ExtractContainer() {
  return std::move(Container);
}

void TTB_IntersectionBuilder::IntersectPairCallback(int32_t a, int32_t b) {
  IntersectPair(Scene->GetTriangle(a), Scene->GetTriangle(b), a, b);
}

void TTB_IntersectionBuilderImplementation::IntersectPair(const TTB_SceneTriangle& ta,
                                                          const TTB_SceneTriangle& tb, int32_t a,
                                                          int32_t b) {
  if (ta.Plane == tb.Plane) return;
  IntersectPrepared(Prepare(*Scene, ta), Prepare(*Scene, tb), a, b);
}

void TTB_IntersectionBuilderImplementation::IntersectBucket(const TTB_SceneBucket& bucket,
                                                            TProgressHandler* progress,
                                                            const TCancelQuery& cancel,
                                                            int64_t* claimed) {
  bucket.ForEachPairByPlace<true>(
      [this](std::span<const int32_t> triangles) { PrepareLeaf(triangles); }, TLeafPairs{*this},
      progress, cancel, claimed);
}

void TTB_IntersectionBuilderImplementation::IntersectPart(TTB_SceneBucketPart& part,
                                                          const TTB_SceneBucketTop& top,
                                                          size_t index,
                                                          TProgressHandler* progress,
                                                          const TCancelQuery& cancel) {
  part.SplitForEachPairByPlace<true>(
      top, index, [this](std::span<const int32_t> triangles) { PrepareLeaf(triangles); },
      TLeafPairs{*this}, progress, cancel);
}

void TTB_IntersectionBuilderImplementation::PrepareLeaf(std::span<const int32_t> triangles) {
  if (!Recent) {
    Recent.reset(new TPrepared[RecentSlots]);
    RecentTriangles.assign(RecentSlots, -1);
  }
  Leaf.resize(triangles.size());
  LeafTriangles.assign(triangles.begin(), triangles.end());
  // The kept ones first, and the places of the others: the scene's records of those are read
  // next, one after another, so that the reads of several triangles are under way at once.
  Missing.clear();
  for (size_t k = 0; k < triangles.size(); ++k) {
    const int32_t t = triangles[k];
    const size_t slot = RecentSlot(t);
    if (RecentTriangles[slot] == t)
      Leaf[k] = Recent[slot];
    else
      Missing.push_back(static_cast<uint32_t>(k));
  }
  for (const uint32_t k : Missing) Leaf[k] = Prepare(*Scene, Scene->GetTriangle(triangles[k]));
  // Kept once all are read: two triangles of the leaf may take turns in one slot.
  for (const uint32_t k : Missing) {
    const int32_t t = triangles[k];
    const size_t slot = RecentSlot(t);
    Recent[slot] = Leaf[k];
    RecentTriangles[slot] = t;
  }
}

// Inline in the row loop of a leaf's pairs: it tells nearly all of them apart without a call,
// and only the few left go to the exact test, out of line.
[[gnu::always_inline]] inline void
TTB_IntersectionBuilderImplementation::IntersectPrepared(const TPrepared& a, const TPrepared& b,
                                                         int32_t indexA, int32_t indexB) {
  if (a.Plane == b.Plane) return;
  const int shared = SharedCorners(a.Corners, b.Corners);
  if (shared >= 2) return;
  const TTB_Plane planeA = PlaneOf(a), planeB = PlaneOf(b);
  int64_t sidesA[3], sidesB[3];
  for (int k = 0; k < 3; ++k) {
    sidesA[k] = Side(a.Points[k], planeB);
    sidesB[k] = Side(b.Points[k], planeA);
  }
  if (!ApartBeforeTheCommonLine(sidesA, sidesB, shared))
    IntersectExact(a, b, indexA, indexB, shared, sidesA, sidesB);
}

// A row of a leaf's pairs: triangle i with those at `places`. Triangle i's plane and corners
// stay at hand for the whole row, and each pair is first told apart by the other triangle's
// corners against that plane, which dismisses most of them; its own corners against the other
// plane come second. The same decisions as IntersectPrepared, pair by pair.
void TTB_IntersectionBuilderImplementation::IntersectRow(size_t i, const uint32_t* places,
                                                         size_t count) {
  const TPrepared* const leaf = Leaf.data();
  const TPrepared& a = leaf[i];
  const int64_t nx = a.Normal[0], ny = a.Normal[1], nz = a.Normal[2];
  const int64_t offset = PlaneOffset(a);
  const TCornerSet corners(a.Corners);
  const int32_t plane = a.Plane;
  for (const uint32_t* place = places, *end = places + count; place != end; ++place) {
    const TPrepared& b = leaf[*place];
    if (b.Plane == plane) continue;
    const int shared = corners.SharedWith(b);
    if (shared >= 2) continue;
    // Apart where every corner outside the other plane's shared corner lies on one side: three
    // corners without a shared one, two with it.
    const int needed = 3 - shared;
    const int64_t s0 = nx * b.Points[0].x + ny * b.Points[0].y + nz * b.Points[0].z + offset;
    const int64_t s1 = nx * b.Points[1].x + ny * b.Points[1].y + nz * b.Points[1].z + offset;
    const int64_t s2 = nx * b.Points[2].x + ny * b.Points[2].y + nz * b.Points[2].z + offset;
    const int above = int{s0 > 0} + int{s1 > 0} + int{s2 > 0};
    const int below = int{s0 < 0} + int{s1 < 0} + int{s2 < 0};
    if (above >= needed || below >= needed) continue;
    IntersectOtherSide(i, *place, shared, {s0, s1, s2});
  }
}

// Out of the row's loop, which keeps fewer values at hand for it: few pairs come this far.
void TTB_IntersectionBuilderImplementation::IntersectOtherSide(size_t i, size_t j, int shared,
                                                               const int64_t (&sidesB)[3]) {
  const TPrepared& a = Leaf[i];
  const TPrepared& b = Leaf[j];
  const int needed = 3 - shared;
  const int64_t mx = b.Normal[0], my = b.Normal[1], mz = b.Normal[2];
  const int64_t other = PlaneOffset(b);
  const int64_t t0 = mx * a.Points[0].x + my * a.Points[0].y + mz * a.Points[0].z + other;
  const int64_t t1 = mx * a.Points[1].x + my * a.Points[1].y + mz * a.Points[1].z + other;
  const int64_t t2 = mx * a.Points[2].x + my * a.Points[2].y + mz * a.Points[2].z + other;
  const int aAbove = int{t0 > 0} + int{t1 > 0} + int{t2 > 0};
  const int aBelow = int{t0 < 0} + int{t1 < 0} + int{t2 < 0};
  if (aAbove >= needed || aBelow >= needed) return;
  const int64_t sidesA[3] = {t0, t1, t2};
  IntersectExact(a, b, LeafTriangles[i], LeafTriangles[j], shared, sidesA, sidesB);
}

void TTB_IntersectionBuilderImplementation::IntersectExact(const TPrepared& a, const TPrepared& b,
                                                           int32_t indexA, int32_t indexB,
                                                           int shared, const int64_t (&sidesA)[3],
                                                           const int64_t (&sidesB)[3]) {
  if (shared == 1) {
    // Two triangles with a corner in common that meet there alone need not be looked at further.
    int sharedA = 0, sharedB = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (a.Corners[i] == b.Corners[j]) {
          sharedA = i;
          sharedB = j;
        }
    if (TrianglesMeetAtTheSharedCornerAlone(a.Points, sidesA, sharedA, b.Points, sidesB, sharedB))
      return;
  } else if (TrianglesApartOnTheCommonLine(a.Points, sidesA, PlaneOf(a), b.Points, sidesB,
                                           PlaneOf(b))) {
    // Most pairs that cross each other's planes lie apart on the common line by far more than
    // rounding: a floating-point look tells them without the exact test's fractions.
    return;
  }
  uint8_t firstEnd, secondEnd;
  if (IntersectTrianglesExact(a.Points[0], a.Points[1], a.Points[2], b.Points[0], b.Points[1],
                              b.Points[2], firstEnd, secondEnd))
    Container->Add(indexA, indexB, firstEnd, secondEnd);
}

TTB_IntersectionMap::TTB_IntersectionMap(const TTB_IntersectionContainer& container,
                                         const TTB_Scene& scene)
    : PlaneCount(scene.GetPlaneCount()), HasRecords((static_cast<size_t>(PlaneCount) + 63) / 64) {
  // Each record once for each of its triangles' planes (the lower triangle's first); a plane's
  // records run from the last of these back.
  struct TUse {
    int32_t Plane;
    int32_t Order;
  };
  std::vector<TUse> uses;
  uses.reserve(2 * static_cast<size_t>(container.GetCount()));
  for (int32_t k = 0; k < container.GetCount(); ++k) {
    const TTB_IntersectionRecord& record = container.GetIntersection(k);
    uses.push_back({scene.GetTrianglePlane(record.LowerTriangle), 2 * k});
    uses.push_back({scene.GetTrianglePlane(record.HigherTriangle), 2 * k + 1});
  }
  std::sort(uses.begin(), uses.end(), [](const TUse& a, const TUse& b) {
    return a.Plane != b.Plane ? a.Plane < b.Plane : a.Order > b.Order;
  });
  Records.reserve(uses.size());
  for (const TUse& use : uses) {
    if (Planes.empty() || Planes.back() != use.Plane) {
      Planes.push_back(use.Plane);
      Starts.push_back(static_cast<int32_t>(Records.size()));
      HasRecords[static_cast<size_t>(use.Plane) >> 6] |= uint64_t{1} << (use.Plane & 63);
    }
    Records.push_back(&container.GetIntersection(use.Order / 2));
  }
  Starts.push_back(static_cast<int32_t>(Records.size()));
}

void TTB_IntersectionMap::GetIntersections(
    int32_t plane, std::vector<const TTB_IntersectionRecord*>& list) const {
  if (!HasIntersections(plane)) return;
  const size_t at =
      static_cast<size_t>(std::lower_bound(Planes.begin(), Planes.end(), plane) - Planes.begin());
  list.insert(list.end(), Records.begin() + Starts[at], Records.begin() + Starts[at + 1]);
}
