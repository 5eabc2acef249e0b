// Seed faces for the winding numbers: an exact ray along a coordinate axis through a point
// strictly inside a scene triangle, and what it meets above the seed: nothing (the seed faces
// the outside) or a face of a component whose winding numbers are known. Ray coordinates are
// fractions over p * q for two primes p and q; nothing is rounded.
#pragma once

#include "boolean3d/TB_SceneBucketTree.h"
#include "boolean3d/TB_Triangulation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class TNumberUniverse32;
class TTB_WindingNumberComponentList;
class TTB_SeedFinderNU;

// Tried in this order: every large prime, inside it every small one.
extern const std::array<int32_t, 56> TB_LargePrimes;
extern const std::array<int32_t, 20> TB_SmallPrimes;

struct TTB_RayHit {
  int32_t Face;  // -1 when the point lies on an edge of the plane's faces
  int32_t Triangle;  // the scene triangle's index
  // The coordinate on the ray's axis: Numerator / (Denominator x the ray's p q), Denominator > 0.
  __int128 Numerator;
  int64_t Denominator;
};

// -1, 0 or 1 as the first hit lies below, at or above the second on their common ray.
int32_t TB_CompareHits(const TTB_RayHit& a, const TTB_RayHit& b);

class TTB_SceneBucketRayNU : public TTB_SceneBucketRay {
public:
  // The ray through barycentric (1 - 1/q - 1/p, 1/q, 1/p) of the scene triangle.
  TTB_SceneBucketRayNU(const TTB_SceneTriangle& triangle, int32_t axis, TTB_SeedFinderNU& finder,
                       int32_t largePrime, int32_t smallPrime);

  bool TestBox(const TIntBox3D& box) override;
  // TestBox of the box of these corners, without making it.
  bool TestCorners(const TTB_Point& a, const TTB_Point& b, const TTB_Point& c) const {
    const auto within = [&](int32_t axis, int64_t r) {
      const int64_t x[3] = {int64_t{Coordinate(a, axis)} * D, int64_t{Coordinate(b, axis)} * D,
                            int64_t{Coordinate(c, axis)} * D};
      return std::min({x[0], x[1], x[2]}) <= r && r <= std::max({x[0], x[1], x[2]});
    };
    return within((Axis + 1) % 3, U) && within((Axis + 2) % 3, V);
  }
  uint8_t TestTriangle(const TTB_SceneTriangle& triangle) override;
  void VisitTriangle(const TTB_SceneTriangle& triangle) override;

  // Strictly inside on both ray coordinates.
  bool PointInBox(int32_t uMin, int32_t vMin, int32_t uMax, int32_t vMax) const;
  // 0 strictly inside, 1 outside (on an edge of a triangle of non-zero area too), 2 when the
  // triangle has no area and the point lies on all three edge lines.
  uint8_t PointInTriangle(const TTB_Point& a, const TTB_Point& b, const TTB_Point& c) const;
  TTB_RayHit GetHitParameter(const TTB_SceneTriangle& triangle) const;
  int32_t GetAxis() const { return Axis; }
  bool HasHits() const { return !Hits.empty(); }
  const std::vector<TTB_RayHit>& GetHits() const { return Hits; }
  // The ray's coordinates on axes (axis + 1) mod 3 and (axis + 2) mod 3: U / D and V / D.
  int64_t GetU() const { return U; }
  int64_t GetV() const { return V; }
  int64_t GetD() const { return D; }

private:
  static int32_t Coordinate(const TTB_Point& p, int32_t axis) {
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
  }

  int32_t Axis;
  int64_t U, V, D;
  TTB_SeedFinderNU& Finder;
  std::vector<TTB_RayHit> Hits;
  // A triangle that straddles a split of the bucket tree sits in both halves.
  std::unordered_set<int32_t> Visited;
};

// Faces by their ids in the triangulation.
struct TTB_Seed {
  int32_t Face;
  int32_t CaseCode;
  int32_t Axis;
  // -1 when nothing of another component lies above the seed.
  int32_t FaceAbove;
};

class TTB_SeedFinder {
public:
  // Rays walk the given bucket tree.
  TTB_SeedFinder(const TTB_Scene& scene, TTB_Triangulation& triangulation,
                 const TTB_SceneBucketTree& tree)
      : Scene(scene), Triangulation(triangulation), Tree(&tree) {}
  // Without a tree: the first rays test every scene triangle, which costs no memory and is
  // quick while the components are few (one for most results); past TreeAfterRays rays the
  // finder builds a bucket tree of its own for the rest.
  TTB_SeedFinder(const TTB_Scene& scene, TTB_Triangulation& triangulation)
      : Scene(scene), Triangulation(triangulation) {}
  virtual ~TTB_SeedFinder();
  const TTB_Scene& GetScene() const { return Scene; }
  virtual TTB_Seed FindSeed(const TTB_WindingNumberComponentList& components,
                            const TTB_TriangulationTriangle& seedFace) = 0;
  // Hands the ray every scene triangle whose box it passes, each once. Without a tree the boxes
  // are tested on the finder's threads, ray.TestBox on several at once; the triangles are
  // visited on the calling thread, in the order of their indices.
  void VisitRay(TTB_SceneBucketRay& ray);
  // The threads a ray without a tree tests the scene's triangles on (1 by default), in parts of
  // at least `grain` triangles; the first search's check of the faces' planes takes the same.
  void SetThreads(int32_t threads, size_t grain = 16384) {
    Threads = std::max(threads, 1);
    ScanGrain = std::max<size_t>(grain, 1);
  }
  // Whether the rays walk a bucket tree (given, or built after TreeAfterRays rays).
  bool UsesTree() const { return Tree != nullptr; }

  static constexpr int32_t TreeAfterRays = 16;

protected:
  int32_t GetThreads() const { return Threads; }
  size_t GetScanGrain() const { return ScanGrain; }

  const TTB_Scene& Scene;
  TTB_Triangulation& Triangulation;

private:
  const TTB_SceneBucketTree* Tree = nullptr;
  std::unique_ptr<TTB_SceneBucketTree> OwnTree;
  int32_t RayCount = 0;
  int32_t Threads = 1;
  size_t ScanGrain = 16384;
};

class TTB_SeedFinderNU : public TTB_SeedFinder {
public:
  TTB_SeedFinderNU(const TTB_Scene& scene, TTB_Triangulation& triangulation,
                   TNumberUniverse32& universe, const TTB_SceneBucketTree& tree);
  TTB_SeedFinderNU(const TTB_Scene& scene, TTB_Triangulation& triangulation,
                   TNumberUniverse32& universe);

  // Code 20 for an invalid dominant axis, 23 when the ray meets nothing.
  std::unique_ptr<TTB_SceneBucketRayNU> ShootRay(const TTB_SceneTriangle& triangle,
                                                 int32_t largePrime, int32_t smallPrime);
  // The first ray that meets a face of an unfinished component and whose every hit lies inside
  // a face; code 24 when no prime pair gives one.
  std::unique_ptr<TTB_SceneBucketRayNU> FindRay(const TTB_SceneTriangle& triangle,
                                                const TTB_WindingNumberComponentList& components);
  TTB_Seed FindSeed(const TTB_WindingNumberComponentList& components,
                    const TTB_TriangulationTriangle& seedFace) override;
  // The face of the plane's re-triangulation that holds the ray point strictly inside.
  int32_t LocateFace(int32_t plane, const TTB_SceneBucketRayNU& ray);

  // The case of the seed by the axis components of its normal and of the face above's.
  static int32_t SeedCase(bool faceAbove, int32_t normalOfSeed, int32_t normalAbove);

private:
  // The faces of the plane, in id order, are [first, last) of the triangulation's ids, or
  // PlaneFaces[first] up to PlaneFaces[last] once the index is built.
  void GetPlaneFaceRange(int32_t plane, int32_t& first, int32_t& last);

  TNumberUniverse32& Universe;
  // Triangulations made plane by plane list each plane's faces as one run of ids, the planes in
  // ascending order: found then by bisection, with no table. Otherwise (told by one pass at the
  // first search) the faces of plane p are PlaneFaces[PlaneFirst[p]] up to
  // PlaneFaces[PlaneFirst[p + 1]].
  bool PlanesChecked = false;
  bool PlanesAscend = false;
  std::vector<int32_t> PlaneFirst;
  std::vector<int32_t> PlaneFaces;
};
