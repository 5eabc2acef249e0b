// The integer bucket tree and the three phases of the self-intersection search.
#include "repair/QGB_IntegerBucketTree.h"

#include "foundation/ProgressHandler.h"
#include "repair/QGB_MeshIntersectionContainer.h"

#include <algorithm>
#include <array>
#include <future>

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

}  // namespace

TIntegerBucketTreeNode::TIntegerBucketTreeNode(TIntegerBucketTreeNode* parent,
                                               TIntegerBucketTree& tree, const TIntegerBox& box,
                                               std::vector<TBucketEntry> faces, int32_t depth)
    : Tree(tree), Parent(parent), Box(box) {
  ++Tree.NodeCount;
  ChooseSplit(0);
  const int64_t n = static_cast<int64_t>(faces.size());
  // The sides are counted first, so that a refused split allocates nothing.
  int64_t l = 0, r = 0;
  bool accepted = false;
  for (int32_t attempt = 1; !accepted && Splittable && attempt <= 3; ++attempt) {
    const int32_t axis = SplitAxis;
    const int32_t leftMax = BoxMax(LeftBox, axis);
    const int32_t rightMin = BoxMin(RightBox, axis);
    l = r = 0;
    for (const TBucketEntry& f : faces) {
      l += BoxMin(f, axis) <= leftMax;
      r += BoxMax(f, axis) >= rightMin;
    }
    accepted = l * l + r * r < n * n;
    if (!accepted && attempt < 3) ChooseSplit(attempt);
  }
  if (accepted) {
    std::vector<TBucketEntry> left, right;
    left.reserve(static_cast<size_t>(l));
    right.reserve(static_cast<size_t>(r));
    const int32_t leftMax = BoxMax(LeftBox, SplitAxis);
    const int32_t rightMin = BoxMin(RightBox, SplitAxis);
    for (const TBucketEntry& f : faces) {
      if (BoxMin(f, SplitAxis) <= leftMax) left.push_back(f);
      if (BoxMax(f, SplitAxis) >= rightMin) right.push_back(f);
    }
    std::vector<TBucketEntry>().swap(faces);
    if (n >= static_cast<int64_t>(ParallelBuildFaces) && depth < ParallelBuildDepth) {
      auto leftBuild = std::async(std::launch::async, [&] {
        return std::make_unique<TIntegerBucketTreeNode>(this, Tree, LeftBox, std::move(left),
                                                        depth + 1);
      });
      Right = std::make_unique<TIntegerBucketTreeNode>(this, Tree, RightBox, std::move(right),
                                                       depth + 1);
      Left = leftBuild.get();
    } else {
      Left = std::make_unique<TIntegerBucketTreeNode>(this, Tree, LeftBox, std::move(left),
                                                      depth + 1);
      Right = std::make_unique<TIntegerBucketTreeNode>(this, Tree, RightBox, std::move(right),
                                                       depth + 1);
    }
  } else {
    Faces = std::move(faces);
  }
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
  std::vector<TBucketEntry> faces;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TIntegerMeshFace* face = mesh.GetFace(i);
    if (!IsIntegerFaceValid(face)) continue;
    TIntegerBox box;
    GetIntegerFaceBox(face, box);
    TBucketEntry entry{{box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ}, face};
    std::copy(std::begin(entry.box), std::end(entry.box), face->work);
    faces.push_back(entry);
  }
  std::stable_sort(faces.begin(), faces.end(), [](const TBucketEntry& a, const TBucketEntry& b) {
    return BoxMin(a, 2) < BoxMin(b, 2);
  });
  mesh.GetOutbox(RootBox);
  Root = std::make_unique<TIntegerBucketTreeNode>(nullptr, *this, RootBox, std::move(faces));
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
      if (!Cancelled()) Root->TestPairs();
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
    const TIntegerMeshFace* face = Mesh.GetFace(i);
    if (!IsIntegerFaceValid(face)) continue;
    TIntegerMeshNode* c[3];
    GetIntegerFaceNodes(face, c[0], c[1], c[2]);
    for (const TIntegerMeshNode* n : c) ++start[static_cast<size_t>(n->index) + 1];
  }
  for (int32_t i = 0; i < nodeCount; ++i)
    start[static_cast<size_t>(i) + 1] += start[static_cast<size_t>(i)];
  std::vector<TIntegerMeshFace*> around(static_cast<size_t>(start.back()));
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (int32_t i = 0; i < faceCount; ++i) {
    TIntegerMeshFace* face = Mesh.GetFace(i);
    if (!IsIntegerFaceValid(face)) continue;
    TIntegerMeshNode* c[3];
    GetIntegerFaceNodes(face, c[0], c[1], c[2]);
    for (const TIntegerMeshNode* n : c) around[static_cast<size_t>(fill[n->index]++)] = face;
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
  for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
    if (i % EdgesPerPoll == 0 && Cancelled()) return;
    const TIntegerMeshEdge* edge = Mesh.GetEdge(i);
    if (!IsIntegerEdgeValid(edge) || edge->face1 == nullptr || edge->face2 == nullptr) continue;
    Container->TestFoldedPair(edge->face1, edge->face2);
  }
}
