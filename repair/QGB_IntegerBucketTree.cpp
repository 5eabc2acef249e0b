// The integer bucket tree and the three phases of the self-intersection search.
#include "repair/QGB_IntegerBucketTree.h"

#include "foundation/ProgressHandler.h"
#include "repair/QGB_MeshIntersectionContainer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace {

int32_t BoxMin(const TBucketEntry& e, int32_t axis) { return e.box[axis]; }
int32_t BoxMax(const TBucketEntry& e, int32_t axis) { return e.box[axis + 3]; }

int32_t BoxMin(const TIntegerBox& b, int32_t axis) {
  return axis == 0 ? b.minX : (axis == 1 ? b.minY : b.minZ);
}
int32_t BoxMax(const TIntegerBox& b, int32_t axis) {
  return axis == 0 ? b.maxX : (axis == 1 ? b.maxY : b.maxZ);
}
void SetBoxMin(TIntegerBox& b, int32_t axis, int32_t v) {
  (axis == 0 ? b.minX : (axis == 1 ? b.minY : b.minZ)) = v;
}
void SetBoxMax(TIntegerBox& b, int32_t axis, int32_t v) {
  (axis == 0 ? b.maxX : (axis == 1 ? b.maxY : b.maxZ)) = v;
}

bool BoxesOverlap(const TBucketEntry& r, const TBucketEntry& s) {
  for (int32_t axis = 0; axis < 3; ++axis)
    if (BoxMin(r, axis) > BoxMax(s, axis) || BoxMin(s, axis) > BoxMax(r, axis)) return false;
  return true;
}

constexpr int32_t CandidatesPerPoll = 1001;
constexpr int32_t FacesPerPoll = 1000;
constexpr int32_t EdgesPerPoll = 10000;
// A node whose chosen axis is no longer than this is not split.
constexpr int64_t SmallestSplitExtent = 9;
// Nodes this large and this close to the root build their subtrees on two threads.
constexpr size_t ParallelBuildFaces = 20000;
constexpr int32_t ParallelBuildDepth = 4;
// Meshes with this many live faces are searched on the worker threads, in chunks of a fixed
// size so that the findings never depend on the number of workers.
constexpr int32_t ParallelSearchFaces = 20000;
constexpr int32_t NodesPerChunk = 8192;
constexpr int32_t EdgesPerChunk = 32768;
constexpr int32_t LeafFacesPerChunk = 8192;

void CollectLeaves(const TIntegerBucketTreeNode& node,
                   std::vector<const TIntegerBucketTreeNode*>& leaves) {
  if (node.IsLeaf()) {
    leaves.push_back(&node);
    return;
  }
  CollectLeaves(*node.GetLeft(), leaves);
  CollectLeaves(*node.GetRight(), leaves);
}

// The box sweep of one leaf, as TestPairs makes it. Pairs with a common corner, most of them,
// are told apart by the corner indexes without reading the faces.
void SweepLeaf(const TIntegerBucketTreeNode& leaf,
               const std::vector<std::array<int32_t, 3>>& corners, TQGB_PairFindings& out,
               int64_t& tested) {
  const int32_t count = leaf.GetFaceCount();
  for (int32_t i = 0; i < count; ++i) {
    const TBucketEntry& r = leaf.GetEntry(i);
    const int32_t top = BoxMax(r, 2);
    const std::array<int32_t, 3> cr = corners[static_cast<size_t>(r.index)];
    for (int32_t j = i + 1; j < count && BoxMin(leaf.GetEntry(j), 2) <= top; ++j) {
      const TBucketEntry& s = leaf.GetEntry(j);
      if (!BoxesOverlap(r, s)) continue;
      ++tested;
      const std::array<int32_t, 3>& cs = corners[static_cast<size_t>(s.index)];
      bool shared = false;
      for (int32_t p : cr) shared |= p == cs[0] || p == cs[1] || p == cs[2];
      if (!shared) TQGB_SelfIntersectionContainer::TestFacePairInto(r.face, s.face, true, out);
    }
  }
}

}  // namespace

TIntegerBucketTreeNode::TIntegerBucketTreeNode(TIntegerBucketTreeNode* parent,
                                               TIntegerBucketTree& tree, const TIntegerBox& box,
                                               std::span<TBucketEntry> faces,
                                               TBucketEntryPool& pool, int32_t depth)
    : Tree(tree), Parent(parent), Box(box) {
  ++Tree.NodeCount;
  const int64_t n = static_cast<int64_t>(faces.size());
  // The axes are tried longest first, while they are long enough; the sides of all of them are
  // counted in one pass before anything moves.
  int32_t tried = 0;
  int32_t axes[3], leftMaxes[3], rightMins[3];
  for (; tried < 3; ++tried) {
    ChooseSplit(tried);
    if (!Splittable) break;
    axes[tried] = SplitAxis;
    leftMaxes[tried] = BoxMax(LeftBox, SplitAxis);
    rightMins[tried] = BoxMin(RightBox, SplitAxis);
  }
  int64_t lefts[3] = {}, rights[3] = {};
  if (tried > 0)
    for (const TBucketEntry& f : faces)
      for (int32_t k = 0; k < tried; ++k) {
        lefts[k] += BoxMin(f, axes[k]) <= leftMaxes[k];
        rights[k] += BoxMax(f, axes[k]) >= rightMins[k];
      }
  int32_t chosen = std::min(tried, 2);
  bool accepted = false;
  for (int32_t k = 0; k < tried && !accepted; ++k)
    if (lefts[k] * lefts[k] + rights[k] * rights[k] < n * n) {
      chosen = k;
      accepted = true;
    }
  ChooseSplit(chosen);
  const int64_t l = lefts[chosen], r = rights[chosen];
  if (!accepted) {
    Faces = pool.Take(faces.size());
    std::copy(faces.begin(), faces.end(), Faces.begin());
    std::sort(Faces.begin(), Faces.end(), [](const TBucketEntry& a, const TBucketEntry& b) {
      return BoxMin(a, 2) != BoxMin(b, 2) ? BoxMin(a, 2) < BoxMin(b, 2) : a.index < b.index;
    });
    return;
  }
  // Into faces left of the split only, faces on both sides, faces right of it only: the left
  // side is the first l, the right side the last r. The order within each part does not
  // matter, as every leaf sorts its own faces.
  const int32_t leftMax = BoxMax(LeftBox, SplitAxis);
  const int32_t rightMin = BoxMin(RightBox, SplitAxis);
  const auto both = static_cast<size_t>(l + r - n);
  size_t low = 0, middle = 0, high = faces.size();
  while (middle < high) {
    const TBucketEntry& f = faces[middle];
    if (BoxMax(f, SplitAxis) < rightMin)
      std::swap(faces[low++], faces[middle++]);
    else if (BoxMin(f, SplitAxis) <= leftMax)
      ++middle;
    else
      std::swap(faces[middle], faces[--high]);
  }
  const std::span<TBucketEntry> left = faces.first(static_cast<size_t>(l));
  const std::span<TBucketEntry> right = faces.last(static_cast<size_t>(r));
  if (n >= static_cast<int64_t>(ParallelBuildFaces) && depth < ParallelBuildDepth) {
    // The right side builds in a copy, as the two sides share the both-sides faces, with a
    // pool of its own.
    std::vector<TBucketEntry> own(right.begin(), right.end());
    auto leftBuild = std::async(std::launch::async, [&] {
      auto leftPool = std::make_unique<TBucketEntryPool>();
      auto node =
          std::make_unique<TIntegerBucketTreeNode>(this, Tree, LeftBox, left, *leftPool, depth + 1);
      const std::lock_guard<std::mutex> guard(Tree.PoolsLock);
      Tree.Pools.push_back(std::move(leftPool));
      return node;
    });
    Right = std::make_unique<TIntegerBucketTreeNode>(this, Tree, RightBox, own, pool, depth + 1);
    Left = leftBuild.get();
  } else {
    // The left side reorders the both-sides faces; they are put back before the right side.
    // They wait on this thread's stack of such faces.
    thread_local std::vector<TBucketEntry> waiting;
    const size_t mark = waiting.size();
    waiting.insert(waiting.end(), right.begin(), right.begin() + static_cast<std::ptrdiff_t>(both));
    Left = std::make_unique<TIntegerBucketTreeNode>(this, Tree, LeftBox, left, pool, depth + 1);
    std::copy(waiting.begin() + static_cast<std::ptrdiff_t>(mark), waiting.end(), right.begin());
    waiting.resize(mark);
    Right = std::make_unique<TIntegerBucketTreeNode>(this, Tree, RightBox, right, pool, depth + 1);
  }
}

std::span<TBucketEntry> TBucketEntryPool::Take(size_t count) {
  if (count == 0) return {};
  if (count > BlockEntries) {
    Blocks.push_back(std::make_unique_for_overwrite<TBucketEntry[]>(count));
    return {Blocks.back().get(), count};
  }
  if (Used + count > BlockEntries) {
    Blocks.push_back(std::make_unique_for_overwrite<TBucketEntry[]>(BlockEntries));
    Used = 0;
  }
  const std::span<TBucketEntry> taken(Blocks.back().get() + Used, count);
  Used += count;
  return taken;
}

void TIntegerBucketTreeNode::ChooseSplit(int32_t attempt) {
  std::array<int32_t, 3> axes = {0, 1, 2};
  const auto extent = [this](int32_t axis) {
    return int64_t{BoxMax(Box, axis)} - BoxMin(Box, axis);
  };
  std::stable_sort(axes.begin(), axes.end(),
                   [&](int32_t a, int32_t b) { return extent(a) > extent(b); });
  SplitAxis = axes[static_cast<size_t>(attempt)];
  Splittable = extent(SplitAxis) > SmallestSplitExtent;
  if (!Splittable) return;
  // Truncating towards zero, as coordinates may be negative.
  const auto middle =
      static_cast<int32_t>((int64_t{BoxMin(Box, SplitAxis)} + BoxMax(Box, SplitAxis)) / 2);
  LeftBox = Box;
  RightBox = Box;
  SetBoxMax(LeftBox, SplitAxis, middle);
  SetBoxMin(RightBox, SplitAxis, middle + 1);
}

void TIntegerBucketTreeNode::TestPairs() {
  ++Tree.VisitedNodes;
  if (Tree.Cancelled()) return;
  if (IsLeaf()) {
    TQGB_SelfIntersectionContainer& container = *Tree.Container;
    const size_t count = Faces.size();
    for (size_t i = 0; i < count; ++i) {
      const TBucketEntry& r = Faces[i];
      const int32_t top = BoxMax(r, 2);
      for (size_t j = i + 1; j < count && BoxMin(Faces[j], 2) <= top; ++j) {
        if (++Tree.CandidatesSincePoll == CandidatesPerPoll) {
          Tree.CandidatesSincePoll = 0;
          if (Tree.Cancelled()) return;
        }
        const TBucketEntry& s = Faces[j];
        if (!BoxesOverlap(r, s)) continue;
        container.TestFacePair(r.face, s.face, true);
        ++Tree.TestedPairs;
      }
    }
    Tree.Report(static_cast<int32_t>(int64_t{Tree.VisitedNodes} * 100 / Tree.NodeCount));
    return;
  }
  Left->TestPairs();
  Right->TestPairs();
}

TIntegerBucketTree::TIntegerBucketTree(TIntegerMesh& mesh) : Mesh(mesh) {
  const int32_t faceCount = mesh.GetFaceCount();
  Corners.assign(static_cast<size_t>(faceCount), {-1, -1, -1});
  std::vector<TBucketEntry> faces;
  faces.reserve(static_cast<size_t>(faceCount));
  for (int32_t i = 0; i < faceCount; ++i) {
    TIntegerMeshFace* face = mesh.GetFace(i);
    if (!IsIntegerFaceValid(face)) continue;
    TIntegerMeshNode* c[3];
    GetIntegerFaceNodes(face, c[0], c[1], c[2]);
    Corners[static_cast<size_t>(i)] = {c[0]->index, c[1]->index, c[2]->index};
    TBucketEntry entry{{std::min({c[0]->x, c[1]->x, c[2]->x}), std::min({c[0]->y, c[1]->y, c[2]->y}),
                        std::min({c[0]->z, c[1]->z, c[2]->z}), std::max({c[0]->x, c[1]->x, c[2]->x}),
                        std::max({c[0]->y, c[1]->y, c[2]->y}), std::max({c[0]->z, c[1]->z, c[2]->z})},
                       i,
                       face};
    std::copy(std::begin(entry.box), std::end(entry.box), face->work);
    faces.push_back(entry);
  }
  LiveFaces = static_cast<int32_t>(faces.size());
  mesh.GetOutbox(RootBox);
  Pools.push_back(std::make_unique<TBucketEntryPool>());
  TBucketEntryPool& pool = *Pools.back();
  Root = std::make_unique<TIntegerBucketTreeNode>(nullptr, *this, RootBox, faces, pool);
}

TIntegerBucketTree::~TIntegerBucketTree() = default;

void TIntegerBucketTree::Report(int32_t percent) const {
  if (Progress) Progress->SetProgress(percent, "");
}

void TIntegerBucketTree::FindIntersections(TQGB_SelfIntersectionContainer& container,
                                           TProgressHandler* progress,
                                           const TCancelQuery& cancel) {
  if (Mesh.HasDegenerateFaces()) throw EKorvane("degenerate faces in mesh!");
  struct TForget {
    TIntegerBucketTree& tree;
    ~TForget() {
      tree.Container = nullptr;
      tree.Progress = nullptr;
      tree.Cancel = nullptr;
    }
  } forget{*this};
  Container = &container;
  Progress = progress;
  Cancel = cancel;
  const auto push = [this](float end) {
    if (Progress) Progress->PushInterval(end);
  };
  const auto pop = [this] {
    if (Progress) Progress->PopInterval();
  };
  push(20);
  TestFacesAroundNodes();
  pop();
  push(30);
  if (!Cancelled()) {
    TestFoldedEdges();
    pop();
    push(100);
    if (!Cancelled()) {
      TestedPairs = 0;
      VisitedNodes = 0;
      CandidatesSincePoll = 0;
      if (LiveFaces >= ParallelSearchFaces)
        TestLeavesInParallel();
      else if (!Cancelled())
        Root->TestPairs();
    }
  }
  pop();
}

void TIntegerBucketTree::TestFacesAroundNodes() {
  // The faces around every node, gathered node by node into one array.
  const int32_t nodeCount = Mesh.GetNodeCount();
  const int32_t faceCount = Mesh.GetFaceCount();
  std::vector<int32_t> start(static_cast<size_t>(nodeCount) + 1, 0);
  for (int32_t i = 0; i < faceCount; ++i) {
    if (i % FacesPerPoll == 0) {
      if (Cancelled()) return;
      Report(static_cast<int32_t>(int64_t{i} * 50 / faceCount));
    }
    const std::array<int32_t, 3>& c = Corners[static_cast<size_t>(i)];
    if (c[0] < 0) continue;
    for (int32_t n : c) ++start[static_cast<size_t>(n) + 1];
  }
  for (int32_t i = 0; i < nodeCount; ++i)
    start[static_cast<size_t>(i) + 1] += start[static_cast<size_t>(i)];
  std::vector<TIntegerMeshFace*> around(static_cast<size_t>(start.back()));
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (int32_t i = 0; i < faceCount; ++i) {
    const std::array<int32_t, 3>& c = Corners[static_cast<size_t>(i)];
    if (c[0] < 0) continue;
    TIntegerMeshFace* face = Mesh.GetFace(i);
    for (int32_t n : c) around[static_cast<size_t>(fill[static_cast<size_t>(n)]++)] = face;
  }
  if (LiveFaces >= ParallelSearchFaces) {
    RunChunks(
        (nodeCount + NodesPerChunk - 1) / NodesPerChunk,
        [&](int32_t chunk, TQGB_PairFindings& out, int64_t&) {
          const int32_t end = std::min(nodeCount, (chunk + 1) * NodesPerChunk);
          for (int32_t node = chunk * NodesPerChunk; node < end; ++node) {
            const auto first = around.begin() + start[static_cast<size_t>(node)];
            const auto last =
                std::unique(first, around.begin() + start[static_cast<size_t>(node) + 1]);
            for (auto i = first; i != last; ++i)
              for (auto j = i + 1; j != last; ++j)
                TQGB_SelfIntersectionContainer::TestFacePairInto(*i, *j, false, out);
          }
        },
        50, 100);
    return;
  }
  for (int32_t node = 0; node < nodeCount; ++node) {
    if (node % FacesPerPoll == 0) {
      if (Cancelled()) return;
      Report(50 + static_cast<int32_t>(int64_t{node} * 50 / nodeCount));
    }
    // Already in increasing face order, as faces were gathered in index order.
    const auto first = around.begin() + start[static_cast<size_t>(node)];
    const auto last = std::unique(first, around.begin() + start[static_cast<size_t>(node) + 1]);
    for (auto i = first; i != last; ++i)
      for (auto j = i + 1; j != last; ++j) Container->TestFacePair(*i, *j, false);
  }
}

void TIntegerBucketTree::TestFoldedEdges() {
  if (LiveFaces >= ParallelSearchFaces) {
    const int32_t edgeCount = Mesh.GetEdgeCount();
    RunChunks(
        (edgeCount + EdgesPerChunk - 1) / EdgesPerChunk,
        [&](int32_t chunk, TQGB_PairFindings& out, int64_t&) {
          const int32_t end = std::min(edgeCount, (chunk + 1) * EdgesPerChunk);
          for (int32_t i = chunk * EdgesPerChunk; i < end; ++i) {
            const TIntegerMeshEdge* edge = Mesh.GetEdge(i);
            if (!IsIntegerEdgeValid(edge) || edge->face1 == nullptr || edge->face2 == nullptr)
              continue;
            TQGB_SelfIntersectionContainer::TestFoldedPairInto(edge->face1, edge->face2, out);
          }
        },
        -1, -1);
    return;
  }
  for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
    if (i % EdgesPerPoll == 0 && Cancelled()) return;
    const TIntegerMeshEdge* edge = Mesh.GetEdge(i);
    if (!IsIntegerEdgeValid(edge) || edge->face1 == nullptr || edge->face2 == nullptr) continue;
    Container->TestFoldedPair(edge->face1, edge->face2);
  }
}

void TIntegerBucketTree::TestLeavesInParallel() {
  std::vector<const TIntegerBucketTreeNode*> leaves;
  CollectLeaves(*Root, leaves);
  // Consecutive leaves holding about the same number of faces.
  std::vector<size_t> firstLeaf{0};
  int32_t faces = 0;
  for (size_t i = 0; i < leaves.size(); ++i) {
    faces += leaves[i]->GetFaceCount();
    if (faces >= LeafFacesPerChunk) {
      firstLeaf.push_back(i + 1);
      faces = 0;
    }
  }
  if (firstLeaf.back() != leaves.size()) firstLeaf.push_back(leaves.size());
  RunChunks(
      static_cast<int32_t>(firstLeaf.size()) - 1,
      [&](int32_t chunk, TQGB_PairFindings& out, int64_t& tested) {
        for (size_t i = firstLeaf[static_cast<size_t>(chunk)];
             i < firstLeaf[static_cast<size_t>(chunk) + 1]; ++i)
          SweepLeaf(*leaves[i], Corners, out, tested);
      },
      0, 100);
}

bool TIntegerBucketTree::RunChunks(
    int32_t count, const std::function<void(int32_t, TQGB_PairFindings&, int64_t&)>& work,
    int32_t first, int32_t last) {
  struct TChunk {
    TQGB_PairFindings findings;
    int64_t tested = 0;
    std::exception_ptr error;
    bool done = false;
  };
  std::vector<TChunk> chunks(static_cast<size_t>(count));
  std::mutex lock;
  std::condition_variable finished;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  const auto worker = [&] {
    for (;;) {
      if (stop.load()) return;
      const int32_t c = next++;
      if (c >= count) return;
      TChunk& chunk = chunks[static_cast<size_t>(c)];
      try {
        work(c, chunk.findings, chunk.tested);
      } catch (...) {
        chunk.error = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> guard(lock);
        chunk.done = true;
      }
      finished.notify_all();
    }
  };
  int32_t threads = Workers > 0 ? Workers : static_cast<int32_t>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, std::max(count, 1));
  // Stops and joins the workers however this returns.
  struct TWorkers {
    std::atomic<bool>& stop;
    std::vector<std::thread> threads;
    ~TWorkers() {
      stop = true;
      for (std::thread& t : threads) t.join();
    }
  } pool{stop, {}};
  for (int32_t i = 0; i < threads; ++i) pool.threads.emplace_back(worker);
  for (int32_t filed = 0; filed < count; ++filed) {
    TChunk& chunk = chunks[static_cast<size_t>(filed)];
    for (;;) {
      std::unique_lock<std::mutex> guard(lock);
      if (finished.wait_for(guard, std::chrono::milliseconds(10), [&] { return chunk.done; }))
        break;
      guard.unlock();
      if (Cancelled()) return false;
    }
    Container->File(chunk.findings);
    TestedPairs += chunk.tested;
    chunk.findings = {};
    if (chunk.error) std::rethrow_exception(chunk.error);
    if (first >= 0) Report(first + static_cast<int32_t>(int64_t{filed + 1} * (last - first) / count));
    if (Cancelled()) return false;
  }
  return true;
}
