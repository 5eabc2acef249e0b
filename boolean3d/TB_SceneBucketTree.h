// The bucket tree that limits the triangle pairs of the scene to test: boxes split in halves
// while that lowers the number of candidate pairs. Its structure is read by all workers at once;
// the pair counter is the one value they share and write.
#pragma once

#include "boolean3d/TB_Scene.h"
#include "foundation/CalculationThread.h"
#include "foundation/MatrixHelpers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TProgressHandler;
class TTB_SceneBucketTree;

struct TTB_BucketEntry {
  int32_t Triangle;
  TIntBox3D Box;
};

// Called with the two triangle indices of a candidate pair.
using TTB_PairCallback = std::function<void(int32_t a, int32_t b)>;

// A visitor that walks down the boxes it accepts, such as an axis ray.
class TTB_SceneBucketRay {
public:
  virtual ~TTB_SceneBucketRay() = default;
  virtual bool TestBox(const TIntBox3D& box) = 0;
  // A classification of the triangle for the ray's owner; the tree walk does not call it.
  virtual uint8_t TestTriangle(const TTB_SceneTriangle& triangle) = 0;
  virtual void VisitTriangle(const TTB_SceneTriangle& triangle) = 0;
};

class TTB_SceneBucket {
public:
  // Splits itself at once, recursively, while a split lowers the number of candidate pairs.
  TTB_SceneBucket(TTB_SceneBucketTree& tree, const TIntBox3D& box,
                  std::vector<const TTB_BucketEntry*> entries);
  ~TTB_SceneBucket();
  TTB_SceneBucket(const TTB_SceneBucket&) = delete;
  TTB_SceneBucket& operator=(const TTB_SceneBucket&) = delete;

  // Every pair of a leaf's entries, in list order, whose boxes overlap; an inner bucket runs its
  // lower, then its upper child. Every thousandth pair of the tree's shared count reports
  // progress and asks the cancel query (ECalculationTerminated). A leaf counts all its pairs
  // when it starts, also those a cancellation leaves out.
  void ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                   const TCancelQuery& cancel) const;

  bool IsLeaf() const { return !LowerChild; }
  const TIntBox3D& GetBox() const { return Box; }
  // Empty in an inner bucket.
  const std::vector<const TTB_BucketEntry*>& GetEntries() const { return Entries; }
  const TTB_SceneBucket* GetLowerChild() const { return LowerChild.get(); }
  const TTB_SceneBucket* GetUpperChild() const { return UpperChild.get(); }

private:
  friend class TTB_SceneBucketTree;
  void VisitRay(TTB_SceneBucketRay& ray) const;
  void CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const;

  TIntBox3D Box;
  std::vector<const TTB_BucketEntry*> Entries;
  std::unique_ptr<TTB_SceneBucket> LowerChild;
  std::unique_ptr<TTB_SceneBucket> UpperChild;
  TTB_SceneBucketTree& Tree;
};

class TTB_SceneBucketTree {
public:
  explicit TTB_SceneBucketTree(const TTB_Scene& scene);
  ~TTB_SceneBucketTree();
  TTB_SceneBucketTree(const TTB_SceneBucketTree&) = delete;
  TTB_SceneBucketTree& operator=(const TTB_SceneBucketTree&) = delete;

  // Counts from 0 and runs the root.
  void ForEachPair(const TTB_PairCallback& callback, TProgressHandler* progress,
                   const TCancelQuery& cancel);
  void VisitRay(TTB_SceneBucketRay& ray) const;
  // Depth first, lower child before upper child.
  void CollectLeaves(std::vector<const TTB_SceneBucket*>& leaves) const;

  const TTB_Scene& GetScene() const { return Scene; }
  const TTB_SceneBucket& GetRoot() const { return *Root; }
  const TIntBox3D& GetBox() const { return Box; }
  // The sum of n * n div 2 over the leaves, at least 1: the base of the progress.
  int64_t GetPairTotal() const { return PairTotal; }
  int64_t GetPairCounter() const { return PairCounter.load(); }

private:
  friend class TTB_SceneBucket;

  const TTB_Scene& Scene;
  std::vector<TTB_BucketEntry> Entries;
  TIntBox3D Box{};
  int64_t PairTotal = 0;
  // Several workers enumerating different leaves count here at once.
  mutable std::atomic<int64_t> PairCounter{0};
  std::unique_ptr<TTB_SceneBucket> Root;
};
