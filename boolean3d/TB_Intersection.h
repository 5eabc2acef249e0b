// The crossing triangle pairs of the scene, one record per pair with the edge ids of its common
// segment's ends: the container that keeps them, the builder that tests a bucket's candidate
// pairs into its own container, and the map from a plane to the records of its triangles.
#pragma once

#include "boolean3d/TB_PairIndex.h"
#include "boolean3d/TB_Scene.h"
#include "foundation/CalculationThread.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

class TProgressHandler;
class TTB_SceneBucket;
class TTB_SceneBucketPart;
class TTB_SceneBucketTop;
class TTB_SceneBucketTree;

// Edge ids 0-2 name the edges of the lower triangle (V0V1, V1V2, V2V0), 3-5 those of the higher
// one; each end is where its edge crosses the other triangle's plane. Not packed: callers bind
// references to the fields, which a packed record would misalign.
struct TTB_IntersectionRecord {
  int32_t LowerTriangle;
  int32_t HigherTriangle;
  uint8_t FirstEnd;
  uint8_t SecondEnd;
};

class TTB_IntersectionContainer {
public:
  // Records the pair once, in the lower triangle's view. A pair of a triangle with itself
  // raises code 10, the same pair again with other ids code 12.
  void Add(int32_t a, int32_t b, uint8_t firstEnd, uint8_t secondEnd);
  // Room for `count` pairs in all: a merge that knows its total adds them without rehashing.
  void Reserve(int32_t count);
  int32_t GetCount() const { return static_cast<int32_t>(Records.size()); }
  const TTB_IntersectionRecord& GetIntersection(int32_t index) const { return Records[index]; }

  // The record of (a, b) with the lower index first; the ids are mirrored when a > b.
  static TTB_IntersectionRecord NormalizePair(int32_t a, int32_t b, uint8_t firstEnd,
                                              uint8_t secondEnd);
  // 0-2 to 3-5 and back; code 11 for any other id.
  static uint8_t MirrorEdgeId(uint8_t id);

private:
  // Records never move: the maps point at them.
  std::deque<TTB_IntersectionRecord> Records;
  // Record numbers by (lower, higher).
  TTB_PairIndex Index;
};

// Tests candidate pairs of a scene into a container of its own; one builder per worker.
class TTB_IntersectionBuilder {
public:
  TTB_IntersectionBuilder(TTB_Scene* scene, bool ownsScene, TTB_SceneBucketTree* tree,
                          bool ownsTree);
  virtual ~TTB_IntersectionBuilder();
  TTB_IntersectionBuilder(const TTB_IntersectionBuilder&) = delete;
  TTB_IntersectionBuilder& operator=(const TTB_IntersectionBuilder&) = delete;

  // The container with everything found so far; the builder goes on with none.
  std::unique_ptr<TTB_IntersectionContainer> ExtractContainer();
  TTB_IntersectionContainer* GetContainer() const { return Container.get(); }
  // The pair callback handed to a bucket's pair enumeration.
  void IntersectPairCallback(int32_t a, int32_t b);
  virtual void IntersectPair(const TTB_SceneTriangle& ta, const TTB_SceneTriangle& tb, int32_t a,
                             int32_t b) = 0;

protected:
  TTB_Scene* Scene;
  std::unique_ptr<TTB_Scene> OwnedScene;
  std::unique_ptr<TTB_IntersectionContainer> Container;
  TTB_SceneBucketTree* Tree;
  std::unique_ptr<TTB_SceneBucketTree> OwnedTree;
};

// Aligned to a cache line: each worker writes its builder's leaf list for every triangle it
// prepares, and builders allocated side by side would share a line between two workers.
class alignas(64) TTB_IntersectionBuilderImplementation : public TTB_IntersectionBuilder {
public:
  using TTB_IntersectionBuilder::TTB_IntersectionBuilder;
  // The recently prepared triangles a builder keeps: 2,048 records of 64 bytes, 128 KB, pages
  // that each worker's builder fills afresh.
  static constexpr int RecentSlotBits = 11;
  static constexpr size_t RecentSlots = size_t{1} << RecentSlotBits;
  // The slot a triangle is kept in: its index's top bits after a multiplication that spreads
  // them. The low bits alone would give one slot to triangles a whole number of slot counts
  // apart, such as those of one column of a grid-like mesh a few rows apart, which are often
  // tested close together: a keeping four times as large kept fewer of the triangles that
  // come again.
  static size_t RecentSlot(int32_t triangle) {
    return (static_cast<uint32_t>(triangle) * uint32_t{0x9e3779b1}) >> (32 - RecentSlotBits);
  }
  // Triangles of one plane are skipped: their overlap is the re-triangulation's business.
  void IntersectPair(const TTB_SceneTriangle& ta, const TTB_SceneTriangle& tb, int32_t a,
                     int32_t b) override;
  // The candidate pairs of the bucket's leaves, counted on the tree's pair counter. A pair that
  // several leaves hold is tested in the first of them (in tree order) only, so that the leaves
  // run in tree order add the records of IntersectPairCallback over all the tree's pairs, in
  // its order. Each leaf's triangles are read once instead of once per pair. With `claimed`,
  // the pairs count on from there (see TTB_SceneBucket::ForEachPairByPlace).
  void IntersectBucket(const TTB_SceneBucket& bucket, TProgressHandler* progress,
                       const TCancelQuery& cancel, int64_t* claimed = nullptr);
  // The same for a part of the tree's top, split into `part` as its leaves' pairs are tested:
  // the records that IntersectBucket adds for the part's bucket in the whole tree, in the same
  // order. Its progress is its own (see TTB_SceneBucketPart::SplitForEachPairByPlace).
  void IntersectPart(TTB_SceneBucketPart& part, const TTB_SceneBucketTop& top, size_t index,
                     TProgressHandler* progress, const TCancelQuery& cancel);

  // A triangle as the pair test reads it, on one cache line: its corners' vertex ids with its
  // plane's index after them (a row compares the corners of a pair with one load), the corners'
  // points and the plane's normal. The plane's offset follows from the first corner.
  struct alignas(64) TPrepared {
    int32_t Corners[3];
    int32_t Plane;
    TTB_Point Points[3];
    int32_t Normal[3];
  };

private:
  void PrepareLeaf(std::span<const int32_t> triangles);
  // The pair of triangles a and b, prepared, with their indices in the scene.
  void IntersectPrepared(const TPrepared& a, const TPrepared& b, int32_t indexA, int32_t indexB);
  // A row of pairs; TLeafPairs leaves out the empty ones before the call.
  void IntersectRow(size_t i, const uint32_t* places, size_t count);
  // The row's pairs that its first test leaves: triangle j's corners' sides of i's plane given.
  [[gnu::noinline]] void IntersectOtherSide(size_t i, size_t j, int shared,
                                            const int64_t (&sidesB)[3]);
  // A leaf's pairs as the bucket tree hands them over, by the pair or by the row.
  struct TLeafPairs {
    TTB_IntersectionBuilderImplementation& Builder;
    void operator()(size_t i, size_t j) const {
      Builder.IntersectPrepared(Builder.Leaf[i], Builder.Leaf[j], Builder.LeafTriangles[i],
                                Builder.LeafTriangles[j]);
    }
    // Empty rows, about two in five, end here, without the call.
    void Row(size_t i, const uint32_t* places, size_t count) const {
      if (count != 0) Builder.IntersectRow(i, places, count);
    }
  };
  // Adds the pair's record if the exact test finds the triangles crossing; a pair with `shared`
  // (1) corner in common that meets there alone, or one whose crossings lie plainly apart on the
  // common line, is told apart without it. sidesA: a's corners against b's plane, and sidesB
  // the other way.
  void IntersectExact(const TPrepared& a, const TPrepared& b, int32_t indexA, int32_t indexB,
                      int shared, const int64_t (&sidesA)[3], const int64_t (&sidesB)[3]);

  // The leaf's triangles, prepared, and their indices in the scene.
  std::vector<TPrepared> Leaf;
  std::vector<int32_t> LeafTriangles;
  // The triangles prepared last, each in its RecentSlot, and the triangle each slot holds (-1
  // for none): a triangle lies in four leaves on average, most of them close together in the
  // order the leaves are tested.
  // Left unset until used: a slot is read only once RecentTriangles names its triangle.
  std::unique_ptr<TPrepared[]> Recent;
  std::vector<int32_t> RecentTriangles;
  // The places in the leaf of the triangles that PrepareLeaf does not find kept.
  std::vector<uint32_t> Missing;
};

// The records of each plane's triangles, most recently added first. Read-only once built. Few
// planes have any (those the other operand crosses): they are kept apart, with one bit for every
// plane, where a list head per plane took twelve bytes of each of a million planes.
class TTB_IntersectionMap {
public:
  TTB_IntersectionMap(const TTB_IntersectionContainer& container, const TTB_Scene& scene);

  // Appends the plane's records; an index outside the planes appends nothing.
  void GetIntersections(int32_t plane, std::vector<const TTB_IntersectionRecord*>& list) const;
  bool HasIntersections(int32_t plane) const {
    return plane >= 0 && plane < PlaneCount &&
           (HasRecords[static_cast<size_t>(plane) >> 6] >> (plane & 63) & 1) != 0;
  }

private:
  int32_t PlaneCount;
  std::vector<uint64_t> HasRecords;
  // The planes with records in ascending order; plane Planes[i] has the records from
  // Starts[i] to Starts[i + 1].
  std::vector<int32_t> Planes;
  std::vector<int32_t> Starts;
  std::vector<const TTB_IntersectionRecord*> Records;
};
