// Building the boolean scene: points and planes are numbered in the order they first come, in
// hash tables laid out so that a lookup costs about one cache miss; the edges are found by
// sorting half-edges under their lower point instead of hashing them, as a table of a few
// million edges misses the cache at nearly every lookup. The scene's flat arrays are then read by
// every worker without locks.
#include "boolean3d/TB_Scene.h"

#include "foundation/HashMix.h"
#include "foundation/LargeBlocks.h"
#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

uint64_t PackPair(int32_t high, int32_t low) {
  return (uint64_t{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low);
}

// The smallest power of two, at least 64, that keeps the table at most half full.
size_t SlotCountFor(size_t count) {
  size_t slots = 64;
  while (slots < 2 * count) slots *= 2;
  return slots;
}

// Distinct points numbered in the order they first came: open addressing with linear probing,
// at most half full. The coordinates sit in the slot beside the number, so that finding a known
// point, the common case as every point is a corner of about six triangles, reads one slot.
class TPointNumbering {
public:
  explicit TPointNumbering(size_t expected) {
    Values.reserve(expected);
    Slots.assign(SlotCountFor(expected), TSlot{});
  }

  int32_t Add(const TTB_Point& p) {
    if (2 * (Values.size() + 1) > Slots.size()) Rehash(2 * Slots.size());
    const size_t mask = Slots.size() - 1;
    for (size_t i = Hash(p) & mask;; i = (i + 1) & mask) {
      TSlot& slot = Slots[i];
      if (slot.Number < 0) {
        slot = {p.x, p.y, p.z, static_cast<int32_t>(Values.size())};
        Values.push_back(p);
        return slot.Number;
      }
      if (slot.X == p.x && slot.Y == p.y && slot.Z == p.z) return slot.Number;
    }
  }
  // Asks for the point's first slot ahead of its lookup.
  void Prefetch(const TTB_Point& p) const { __builtin_prefetch(&Slots[Hash(p) & (Slots.size() - 1)]); }
  // The numbering is complete: the table goes, the values stay.
  void ReleaseTable() { TLargeBlockVector<TSlot>().swap(Slots); }

  TLargeBlockVector<TTB_Point> Values;

private:
  struct TSlot {
    int32_t X = 0, Y = 0, Z = 0;
    int32_t Number = -1;
  };

  static uint64_t Hash(const TTB_Point& p) {
    return MixBits(PackPair(p.x, p.y) ^ MixBits(static_cast<uint32_t>(p.z)));
  }

  void Rehash(size_t slotCount) {
    Slots.assign(slotCount, TSlot{});
    const size_t mask = slotCount - 1;
    for (size_t n = 0; n < Values.size(); ++n) {
      const TTB_Point& p = Values[n];
      size_t i = Hash(p) & mask;
      while (Slots[i].Number >= 0) i = (i + 1) & mask;
      Slots[i] = {p.x, p.y, p.z, static_cast<int32_t>(n)};
    }
  }

  TLargeBlockVector<TSlot> Slots;
};

// Distinct planes numbered in the order they first came. Most planes are new (neighbouring
// triangles rarely share a plane), so a slot holds the number and 32 further bits of the hash:
// a probe past another plane's slot costs no read of that plane.
class TPlaneNumbering {
public:
  explicit TPlaneNumbering(size_t expected) {
    Values.reserve(expected);
    Slots.assign(SlotCountFor(expected), TSlot{});
  }

  // The number of the plane, and whether it was new.
  std::pair<int32_t, bool> Add(const TTB_Plane& plane) {
    if (2 * (Values.size() + 1) > Slots.size()) Rehash(2 * Slots.size());
    const uint64_t hash = Hash(plane);
    const auto check = static_cast<uint32_t>(hash >> 32);
    const size_t mask = Slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      TSlot& slot = Slots[i];
      if (slot.Number < 0) {
        slot = {check, static_cast<int32_t>(Values.size())};
        Values.push_back(plane);
        return {slot.Number, true};
      }
      if (slot.Check == check && TB_ComparePlanes(Values[slot.Number], plane) == 0)
        return {slot.Number, false};
    }
  }
  void Prefetch(const TTB_Plane& plane) const {
    __builtin_prefetch(&Slots[Hash(plane) & (Slots.size() - 1)]);
  }
  void ReleaseTable() { TLargeBlockVector<TSlot>().swap(Slots); }

  TLargeBlockVector<TTB_Plane> Values;

private:
  struct TSlot {
    uint32_t Check = 0;
    int32_t Number = -1;
  };

  static uint64_t Hash(const TTB_Plane& p) {
    return MixBits(PackPair(p.Nx, p.Ny) ^
                   MixBits(PackPair(p.Nz, 0) ^ static_cast<uint64_t>(p.Offset)));
  }

  void Rehash(size_t slotCount) {
    Slots.assign(slotCount, TSlot{});
    const size_t mask = slotCount - 1;
    for (size_t n = 0; n < Values.size(); ++n) {
      const uint64_t hash = Hash(Values[n]);
      size_t i = hash & mask;
      while (Slots[i].Number >= 0) i = (i + 1) & mask;
      Slots[i] = {static_cast<uint32_t>(hash >> 32), static_cast<int32_t>(n)};
    }
  }

  TLargeBlockVector<TSlot> Slots;
};

// A half-edge filed under its lower point: the higher point and the half-edge's number,
// 3 x triangle + edge (edge k runs from corner k to corner k + 1).
struct THalfEdge {
  int32_t Higher;
  int32_t Number;
};

// An edge whose triangles all lie in one plane: it needs an auxiliary plane. Its half-edges are
// Begin up to End in the sorted list, the first of them the edge's first use.
struct TOpenEdge {
  int32_t FirstUse;
  int32_t Begin, End;
  int32_t Lower, Higher;
  int32_t Plane;
};

// Sorts one point's half-edges by their higher point, keeping the order of the numbers among
// equal ones: insertion for the few edges a point has as a rule, a merge sort for a fan.
void SortByHigherPoint(THalfEdge* begin, THalfEdge* end) {
  const auto byHigher = [](const THalfEdge& a, const THalfEdge& b) { return a.Higher < b.Higher; };
  if (end - begin > 32) {
    std::stable_sort(begin, end, byHigher);
    return;
  }
  for (THalfEdge* i = begin + 1; i < end; ++i) {
    const THalfEdge moved = *i;
    THalfEdge* j = i;
    for (; j > begin && byHigher(moved, *(j - 1)); --j) *j = *(j - 1);
    *j = moved;
  }
}

} // namespace

TTB_CollectionTriangle* TTB_TriangleCollection::AddTriangle(TTB_Point a, TTB_Point b, TTB_Point c,
                                                            TMeshFaceRecord* sourceFace,
                                                            int32_t sourceFaceIndex) {
  const TTB_Triangle t = TB_MakeTriangle(a, b, c);
  if (!TB_EdgesWithinLimit(t)) throw ETBException(2);
  if (!TB_NormalIsNonZero(t)) return nullptr;
  Triangles.push_back({t, sourceFace, sourceFaceIndex});
  return &Triangles.back();
}

TTB_Scene::TTB_Scene(int32_t planeCount, int32_t vertexCount, int32_t triangleCount)
    : Planes(planeCount, TTB_Plane{}), Vertices(vertexCount, TTB_Point{}),
      Triangles(triangleCount, TTB_SceneTriangle{}),
      FirstTriangleOfPlane(planeCount, -1) {}

TTB_Scene::~TTB_Scene() = default;

TTB_ThreePlanePoint TTB_Scene::GetEndPointPlanes(const TTB_SceneTriangle& a,
                                                 const TTB_SceneTriangle& b,
                                                 int32_t edgeId) const {
  if (a.Plane == b.Plane) throw ETBException(13);
  int32_t edgePlane;
  if (edgeId >= 0 && edgeId <= 2)
    edgePlane = a.EdgePlanes[edgeId];
  else if (edgeId >= 3 && edgeId <= 5)
    edgePlane = b.EdgePlanes[edgeId - 3];
  else
    throw ETBException(11);
  return {&Planes[a.Plane], &Planes[b.Plane], &Planes[edgePlane]};
}

const TTB_SceneTriangle* TTB_Scene::GetFirstTriangleOfPlane(int32_t plane) const {
  const int32_t first = FirstTriangleOfPlane[plane];
  return first < 0 ? nullptr : &Triangles[first];
}

const TTB_SceneTriangle* TTB_Scene::GetNextTriangleOfPlane(const TTB_SceneTriangle& t) const {
  return t.Next < 0 ? nullptr : &Triangles[t.Next];
}

bool TTB_Scene::IsCanonicallyOriented(const TTB_SceneTriangle& triangle) const {
  const TTB_Normal64 n = TB_TriangleNormal(TB_MakeTriangle(
      Vertices[triangle.Corners[0]], Vertices[triangle.Corners[1]], Vertices[triangle.Corners[2]]));
  const int64_t first = n.X != 0 ? n.X : (n.Y != 0 ? n.Y : n.Z);
  return first > 0;
}

TQGM_MeshInformationHandler& TTB_Scene::GetInformationHandler() {
  if (!InformationHandler) InformationHandler = std::make_unique<TQGM_MeshInformationHandler>();
  return *InformationHandler;
}

void TTB_Scene::SetTriangleWeight(int32_t index, int32_t weight) {
  if (Weights.empty()) Weights.assign(Triangles.size(), 1);
  Weights[index] = weight;
}

int32_t TTB_Scene::GetTriangleWeight(int32_t index) const {
  return Weights.empty() ? 1 : Weights[index];
}

void TTB_Scene::BuildPlaneLists() {
  std::fill(FirstTriangleOfPlane.begin(), FirstTriangleOfPlane.end(), -1);
  for (TTB_SceneTriangle& t : Triangles) {
    t.Next = FirstTriangleOfPlane[t.Plane];
    FirstTriangleOfPlane[t.Plane] = t.Index;
  }
}

TTB_SceneBuilder::TTB_SceneBuilder(TTB_TriangleCollection* collection, bool ownsCollection)
    : Collection(collection), OwnedCollection(ownsCollection ? collection : nullptr) {}

TTB_SceneBuilder::~TTB_SceneBuilder() = default;

std::unique_ptr<TTB_Scene> TTB_SceneBuilder::ExtractScene() { return std::move(Scene); }

void TTB_SceneBuilder_Implementation::Build() {
  Scene.reset();
  // The collection goes at the end, also when the build raises.
  struct ReleaseCollection {
    TTB_SceneBuilder_Implementation& Builder;
    ~ReleaseCollection() {
      if (Builder.OwnedCollection) {
        Builder.OwnedCollection.reset();
        Builder.Collection = nullptr;
      }
    }
  } release{*this};
  const int32_t count = Collection != nullptr ? Collection->GetCount() : 0;
  auto scene = std::make_unique<TTB_Scene>(0, 0, 0);
  TLargeBlockVector<TTB_SceneTriangle>& triangles = scene->Triangles;
  triangles.resize(static_cast<size_t>(count), TTB_SceneTriangle{});
  // Each triangle's plane once more, packed: the edge pass reads it for every half-edge.
  TLargeBlockVector<int32_t> trianglePlanes(static_cast<size_t>(count));

  // Points and planes in the order of first use. A closed mesh has about half as many points
  // as triangles and about one plane per triangle.
  TPlaneNumbering planes(static_cast<size_t>(count) + 8);
  {
    TPointNumbering points(static_cast<size_t>(count) / 2 + 8);
    // The table slots a triangle will need are asked for a few triangles ahead, so that their
    // cache misses overlap instead of following one another; the planes are computed that far
    // ahead for it.
    constexpr int32_t Ahead = 16;
    TTB_Plane ownPlanes[Ahead];
    const auto lookAhead = [&](int32_t i) {
      const TTB_Triangle& t = Collection->GetTriangle(i).Triangle;
      if (!TB_IsValidTriangle(t)) throw ETBException(1);
      ownPlanes[i % Ahead] = TB_PlaneFromTriangle(t);
      points.Prefetch(t.A);
      points.Prefetch(t.B);
      points.Prefetch(t.C);
      planes.Prefetch(ownPlanes[i % Ahead]);
    };
    for (int32_t i = 0; i < std::min(Ahead, count); ++i) lookAhead(i);
    for (int32_t i = 0; i < count; ++i) {
      const TTB_CollectionTriangle& source = Collection->GetTriangle(i);
      const TTB_Triangle& t = source.Triangle;
      TTB_SceneTriangle& record = triangles[i];
      record.Corners[0] = points.Add(t.A);
      record.Corners[1] = points.Add(t.B);
      record.Corners[2] = points.Add(t.C);
      record.Plane = planes.Add(ownPlanes[i % Ahead]).first;
      if (i + Ahead < count) lookAhead(i + Ahead);
      trianglePlanes[i] = record.Plane;
      record.SourceFace = source.SourceFace;
      record.SourceFaceIndex = source.SourceFaceIndex;
    }
    scene->Vertices = std::move(points.Values);
  }
  const TLargeBlockVector<TTB_Point>& vertices = scene->Vertices;

  // The half-edges under their lower point, in the order of their numbers (counting sort).
  TLargeBlockVector<int32_t> firstOfPoint(vertices.size() + 1, 0);
  for (const TTB_SceneTriangle& t : triangles)
    for (int k = 0; k < 3; ++k) {
      const int32_t a = t.Corners[k], b = t.Corners[(k + 1) % 3];
      if (a == b) throw ETBException(4);
      ++firstOfPoint[std::min(a, b) + 1];
    }
  for (size_t p = 1; p < firstOfPoint.size(); ++p) firstOfPoint[p] += firstOfPoint[p - 1];
  TLargeBlockVector<THalfEdge> halfEdges(3 * static_cast<size_t>(count));
  {
    std::vector<int32_t> next(firstOfPoint.begin(), firstOfPoint.end() - 1);
    for (int32_t i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) {
        const int32_t a = triangles[i].Corners[k], b = triangles[i].Corners[(k + 1) % 3];
        halfEdges[next[std::min(a, b)]++] = {std::max(a, b), 3 * i + k};
      }
  }

  // The half-edges of one edge: the first two planes that differ are the edge's planes, in the
  // order of the triangles (a third plane through a non-manifold edge is not recorded). Each
  // triangle's edge takes the one that is not its own.
  std::vector<TOpenEdge> openEdges;
  for (size_t p = 0; p + 1 < firstOfPoint.size(); ++p) {
    THalfEdge* const pointEnd = halfEdges.data() + firstOfPoint[p + 1];
    THalfEdge* begin = halfEdges.data() + firstOfPoint[p];
    SortByHigherPoint(begin, pointEnd);
    while (begin < pointEnd) {
      THalfEdge* end = begin + 1;
      while (end < pointEnd && end->Higher == begin->Higher) ++end;
      const int32_t first = trianglePlanes[begin->Number / 3];
      int32_t second = -1;
      for (const THalfEdge* h = begin + 1; h < end && second < 0; ++h)
        if (trianglePlanes[h->Number / 3] != first) second = trianglePlanes[h->Number / 3];
      if (second < 0) {
        openEdges.push_back({begin->Number, static_cast<int32_t>(begin - halfEdges.data()),
                             static_cast<int32_t>(end - halfEdges.data()), static_cast<int32_t>(p),
                             begin->Higher, first});
      } else {
        for (const THalfEdge* h = begin; h < end; ++h)
          triangles[h->Number / 3].EdgePlanes[h->Number % 3] =
              trianglePlanes[h->Number / 3] == first ? second : first;
      }
      begin = end;
    }
  }

  // Auxiliary planes are numbered in the order of their edges' first use.
  std::sort(openEdges.begin(), openEdges.end(),
            [](const TOpenEdge& a, const TOpenEdge& b) { return a.FirstUse < b.FirstUse; });
  for (const TOpenEdge& edge : openEdges) {
    const TTB_Plane plane =
        TB_EdgePlane(planes.Values[edge.Plane], vertices[edge.Lower], vertices[edge.Higher]);
    const int32_t number = planes.Add(plane).first;
    const int32_t second = TB_SameNormal(plane, planes.Values[edge.Plane]) ? -1 : number;
    for (int32_t h = edge.Begin; h < edge.End; ++h)
      triangles[halfEdges[h].Number / 3].EdgePlanes[halfEdges[h].Number % 3] = second;
  }
  TLargeBlockVector<THalfEdge>().swap(halfEdges);
  planes.ReleaseTable();
  scene->Planes = std::move(planes.Values);
  scene->FirstTriangleOfPlane.assign(scene->Planes.size(), -1);
  scene->Box = TIntBox3D{};
  for (const TTB_Point& point : scene->Vertices) ExtendIntBox3D(scene->Box, point);

  // Triangles by source face index. Collections come in that order as a rule, so the sort runs
  // only when some index repeats or falls.
  const auto bySourceFace = [&](int32_t a, int32_t b) {
    return triangles[a].SourceFaceIndex < triangles[b].SourceFaceIndex;
  };
  bool increasing = true;
  for (int32_t i = 1; i < count && increasing; ++i) increasing = bySourceFace(i - 1, i);
  if (!increasing) {
    std::vector<int32_t> order(triangles.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    std::sort(order.begin(), order.end(), bySourceFace);
    TLargeBlockVector<TTB_SceneTriangle> sorted(triangles.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = triangles[order[i]];
    triangles.swap(sorted);
  }
  for (int32_t i = 0; i < count; ++i) triangles[i].Index = i;
  scene->BuildPlaneLists();
  Scene = std::move(scene);
}
