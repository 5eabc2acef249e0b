// The integer bucket tree and the three phases of the self-intersection search.
#include "repair/QGB_IntegerBucketTree.h"

#include "foundation/ProgressHandler.h"
#include "foundation/SystemInformation.h"
#include "repair/ParallelRuns.h"
#include "repair/QGB_MeshIntersectionContainer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <future>
#include <iterator>
#include <mutex>
#include <numeric>
#include <thread>
#include <tuple>
#include <type_traits>

namespace {

// A node whose chosen axis is no longer than this is not split.
constexpr int64_t SmallestSplitExtent = 9;

static_assert(offsetof(TIntegerBox, minY) == offsetof(TIntegerBox, minX) + 4 &&
                  offsetof(TIntegerBox, minZ) == offsetof(TIntegerBox, minX) + 8 &&
                  offsetof(TIntegerBox, maxX) == offsetof(TIntegerBox, minX) + 12 &&
                  offsetof(TIntegerBox, maxZ) == offsetof(TIntegerBox, minX) + 20,
              "a box's bounds are read by axis from its first word");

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

bool BoxesOverlap(const TIntegerBox& r, const TIntegerBox& s) {
  return r.minX <= s.maxX && s.minX <= r.maxX && r.minY <= s.maxY && s.minY <= r.maxY &&
         r.minZ <= s.maxZ && s.minZ <= r.maxZ;
}

// The split that a node's box offers on its attempt-th longest axis (ties in axis order): the
// left part ends at the middle, rounded toward zero as coordinates may be negative, and the
// right part begins one unit further.
struct TSplitChoice {
  int32_t axis;
  bool splittable;
  int32_t leftMax;
  int32_t rightMin;
};

TSplitChoice ChooseSplit(const TIntegerBox& box, int32_t attempt) {
  const int64_t extent[3] = {int64_t{box.maxX} - box.minX, int64_t{box.maxY} - box.minY,
                             int64_t{box.maxZ} - box.minZ};
  // Longest first; of two equally long axes the lower comes first.
  int32_t axes[3] = {0, 1, 2};
  const auto before = [&extent](int32_t a, int32_t b) {
    return extent[a] > extent[b] || (extent[a] == extent[b] && a < b);
  };
  if (before(axes[1], axes[0])) std::swap(axes[0], axes[1]);
  if (before(axes[2], axes[1])) std::swap(axes[1], axes[2]);
  if (before(axes[1], axes[0])) std::swap(axes[0], axes[1]);
  TSplitChoice split{axes[attempt], false, 0, 0};
  split.splittable = extent[split.axis] > SmallestSplitExtent;
  if (!split.splittable) return split;
  split.leftMax =
      static_cast<int32_t>((int64_t{BoxMin(box, split.axis)} + BoxMax(box, split.axis)) / 2);
  split.rightMin = split.leftMax + 1;
  return split;
}

constexpr int32_t CandidatesPerPoll = 1001;
constexpr int32_t FacesPerPoll = 1000;
constexpr int32_t EdgesPerPoll = 10000;
// Nodes this large and this close to the root build their subtrees on two threads.
constexpr size_t ParallelBuildFaces = 20000;
constexpr int32_t ParallelBuildDepth = 4;
// The worker threads search in chunks of a fixed size, so that the findings never depend on the
// number of workers.
constexpr int64_t PairsPerChunk = 32768;
constexpr int32_t EdgesPerChunk = 32768;
constexpr int32_t LeafFacesPerChunk = 8192;

// A place in the pair tests around the nodes: a node and the position of the first face of the
// pairs, among the faces around it.
struct TPairPosition {
  int32_t node;
  int32_t row;
};

// A face around a node as the pair tests around that node need it: its edges, its corners
// relative to the node and its normal, (corner2 - corner1) x (corner3 - corner1).
struct TFanFace {
  TIntegerMeshFace* face;
  const TIntegerMeshEdge* edges[3];
  // The corners other than the node, relative to it; other[2] is false when the node is not a
  // corner exactly once.
  std::array<int64_t, 3> other[2];
  bool aroundOnce;
  std::array<int64_t, 3> normal;
  // The corner that is the node, when it is one exactly once.
  int32_t at;
};

TFanFace DescribeFanFace(TIntegerMeshFace* face, int32_t node) {
  TFanFace f{face, {face->edge1, face->edge2, face->edge3}, {}, false, {}, -1};
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  const auto difference = [](const TIntegerMeshNode* p, const TIntegerMeshNode* q) {
    return std::array<int64_t, 3>{int64_t{p->x} - q->x, int64_t{p->y} - q->y,
                                  int64_t{p->z} - q->z};
  };
  const std::array<int64_t, 3> u = difference(c[1], c[0]), v = difference(c[2], c[0]);
  f.normal = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  int32_t at = -1, times = 0;
  for (int32_t i = 0; i < 3; ++i)
    if (c[i]->index == node) {
      at = i;
      ++times;
    }
  if (times != 1) return f;
  f.aroundOnce = true;
  f.at = at;
  f.other[0] = difference(c[(at + 1) % 3], c[at]);
  f.other[1] = difference(c[(at + 2) % 3], c[at]);
  return f;
}

int32_t SignOf(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The distance of p (relative to the node) from the plane through the node with the given normal,
// times the normal's length. The plane through the node is the plane through any corner, as
// every corner difference of a face is orthogonal to its normal; the products stay far inside
// 64 bits under the integer mesh's edge bound.
int64_t Side(const std::array<int64_t, 3>& normal, const std::array<int64_t, 3>& p) {
  return normal[0] * p[0] + normal[1] * p[1] + normal[2] * p[2];
}

// What the exact pair test records for two faces around one node, where the fan tells it.
enum class TAroundNode {
  // Nothing: faces on a common edge record, or faces that share only the node with each one's
  // two other corners strictly on one side of the other's plane (both meet the line common to
  // the planes at the node alone).
  Nothing,
  // The node, as a point where the first face touches the second: the first face's two other
  // corners lie strictly on one side of the second's plane, the second's strictly on opposite
  // sides of the first's. The first meets the common line at the node alone, the second along a
  // stretch that ends at the node.
  FirstTouches,
  SecondTouches,
  // Anything else goes through the exact pair test.
  Test,
};

TAroundNode AroundNode(const TFanFace& a, const TFanFace& b) {
  for (const TIntegerMeshEdge* e : a.edges)
    if (e == b.edges[0] || e == b.edges[1] || e == b.edges[2]) return TAroundNode::Nothing;
  if (!a.aroundOnce || !b.aroundOnce) return TAroundNode::Test;
  const int32_t a0 = SignOf(Side(b.normal, a.other[0])), a1 = SignOf(Side(b.normal, a.other[1]));
  const int32_t b0 = SignOf(Side(a.normal, b.other[0])), b1 = SignOf(Side(a.normal, b.other[1]));
  const bool aOneSide = a0 != 0 && a0 == a1, bOneSide = b0 != 0 && b0 == b1;
  if (aOneSide && bOneSide) return TAroundNode::Nothing;
  if (aOneSide && b0 != 0 && b0 == -b1) return TAroundNode::FirstTouches;
  if (bOneSide && a0 != 0 && a0 == -a1) return TAroundNode::SecondTouches;
  return TAroundNode::Test;
}

// The record of the exact pair test for a face touching another at the node: the node as the
// end of the edge from the touching face's first other corner (in corner order), whose distance
// from the other plane is both numerator and denominator.
TQGB_SelfIntersectionTouchPointInfo TouchAtNode(const TFanFace& touching,
                                                const TFanFace& other) {
  const TSingleSideEdges edges = GetSingleSideEdges(touching.at, touching.face);
  // The first other corner is corner 1 for the node at corner 0, else corner 0: other[1] when
  // the node is corner 1, other[0] otherwise.
  const int64_t d = Side(other.normal, touching.other[touching.at == 1 ? 1 : 0]);
  return {{edges.edges[0], d, d, edges.others[0], edges.single}, other.face};
}

void CollectLeaves(const TIntegerBucketTreeNode& node,
                   std::vector<const TIntegerBucketTreeNode*>& leaves) {
  if (node.IsLeaf()) {
    leaves.push_back(&node);
    return;
  }
  CollectLeaves(*node.GetLeft(), leaves);
  CollectLeaves(*node.GetRight(), leaves);
}

// A face's corners and its normal, (corner2 - corner1) x (corner3 - corner1).
struct TPlanarFace {
  std::array<int64_t, 3> corner[3];
  std::array<int64_t, 3> normal;
};

TPlanarFace DescribePlanarFace(const TIntegerMeshFace* face) {
  TIntegerMeshNode* c[3];
  GetIntegerFaceNodes(face, c[0], c[1], c[2]);
  TPlanarFace f{};
  for (int32_t i = 0; i < 3; ++i) f.corner[i] = {c[i]->x, c[i]->y, c[i]->z};
  std::array<int64_t, 3> u{}, v{};
  for (int32_t k = 0; k < 3; ++k) {
    u[k] = f.corner[1][k] - f.corner[0][k];
    v[k] = f.corner[2][k] - f.corner[0][k];
  }
  f.normal = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return f;
}

// The sign of every corner of f against the plane of p, when all three are the same; 2 when
// they differ.
int32_t CommonSide(const TPlanarFace& f, const TPlanarFace& p) {
  int32_t common = 2;
  for (int32_t i = 0; i < 3; ++i) {
    int64_t d = 0;
    for (int32_t k = 0; k < 3; ++k) d += p.normal[k] * (f.corner[i][k] - p.corner[0][k]);
    const int32_t s = SignOf(d);
    if (i == 0) common = s;
    else if (s != common) return 2;
  }
  return common;
}

// Two faces with no corner in common for which the exact pair test records nothing, as decided
// from their planes alone: the corners of one lie strictly on one side of the other's plane.
// Faces in one plane are left to the pair test. The corners of faces whose boxes overlap are
// less than 2^16 units apart on every axis, so the products stay inside 64 bits.
bool ApartByPlanes(const TPlanarFace& a, const TPlanarFace& b) {
  const int32_t sideA = CommonSide(a, b);
  if (sideA != 2) return sideA != 0;
  const int32_t sideB = CommonSide(b, a);
  return sideB == 1 || sideB == -1;
}

// What a node does with its faces: either a split is taken, the faces then sorted into the
// first left ones for the left side and the last right ones for the right side (those between
// go to both), or the node is a leaf, recorded with the axis tried last.
struct TNodeSplit {
  bool accepted;
  TSplitChoice choice;
  size_t left;
  size_t right;
  int32_t leafAxis;
};

TNodeSplit DecideSplit(const TIntegerBox& box, std::span<int32_t> faces,
                       const TIntegerBox* boxes) {
  const int64_t n = static_cast<int64_t>(faces.size());
  // The axes are tried longest first, while they are long enough, and the first whose sides
  // hold fewer faces (in squares) than the node takes the split. Each try counts the sides and
  // sorts the faces into left of the split only, both sides, right of it only, in one pass: the
  // left side is then the first l faces, the right side the last r. The order within each part
  // does not matter, as every leaf sorts its own faces.
  int32_t tried = 0;
  int64_t l = 0, r = 0;
  TSplitChoice split{};
  bool accepted = false;
  const auto partition = [&faces, boxes](const TSplitChoice& s) {
    const int32_t axis = s.axis;
    const int32_t leftMax = s.leftMax, rightMin = s.rightMin;
    size_t low = 0, middle = 0, high = faces.size();
    while (middle < high) {
      const int32_t* f = &boxes[faces[middle]].minX;
      if (f[axis + 3] < rightMin)
        std::swap(faces[low++], faces[middle++]);
      else if (f[axis] <= leftMax)
        ++middle;
      else
        std::swap(faces[middle], faces[--high]);
    }
    return std::pair<int64_t, int64_t>{static_cast<int64_t>(middle),
                                       static_cast<int64_t>(faces.size() - low)};
  };
  split = ChooseSplit(box, 0);
  if (split.splittable) {
    tried = 1;
    std::tie(l, r) = partition(split);
    accepted = l * l + r * r < n * n;
  }
  if (split.splittable && !accepted) {
    // The other axes are counted together in one pass over the faces; only an accepted split
    // sorts them.
    const TSplitChoice second = ChooseSplit(box, 1);
    const TSplitChoice third = ChooseSplit(box, 2);
    if (second.splittable) {
      int64_t counts[4] = {0, 0, 0, 0};
      const int32_t a1 = second.axis, a2 = third.axis;
      for (const int32_t face : faces) {
        const int32_t* f = &boxes[face].minX;
        counts[0] += f[a1] <= second.leftMax;
        counts[1] += f[a1 + 3] >= second.rightMin;
        counts[2] += f[a2] <= third.leftMax;
        counts[3] += f[a2 + 3] >= third.rightMin;
      }
      tried = 2;
      if (counts[0] * counts[0] + counts[1] * counts[1] < n * n) {
        split = second;
        accepted = true;
      } else if (third.splittable) {
        tried = 3;
        if (counts[2] * counts[2] + counts[3] * counts[3] < n * n) {
          split = third;
          accepted = true;
        }
      }
      if (accepted) std::tie(l, r) = partition(split);
    }
  }
  if (!accepted) return {false, split, 0, 0, ChooseSplit(box, std::min(tried, 2)).axis};
  return {true, split, static_cast<size_t>(l), static_cast<size_t>(r), split.axis};
}

// The boxes of the two sides of a split.
std::pair<TIntegerBox, TIntegerBox> ChildBoxes(const TIntegerBox& box, const TSplitChoice& split) {
  TIntegerBox left = box, right = box;
  SetBoxMax(left, split.axis, split.leftMax);
  SetBoxMin(right, split.axis, split.rightMin);
  return {left, right};
}

// A leaf's faces into out, by minimum z, then index: sorted as one 64-bit key each, the z made
// unsigned.
void SortLeafFaces(std::span<const int32_t> faces, const TIntegerBox* boxes, int32_t* out) {
  thread_local std::vector<uint64_t> keys;
  keys.resize(faces.size());
  for (size_t i = 0; i < faces.size(); ++i)
    keys[i] = (uint64_t{static_cast<uint32_t>(boxes[faces[i]].minZ) ^ 0x80000000u} << 32) |
              static_cast<uint32_t>(faces[i]);
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < faces.size(); ++i) out[i] = static_cast<int32_t>(keys[i]);
}

// Builds the left side of a taken split on its faces, then the right side on its own. The left
// side reorders the both-sides faces; they are put back before the right side, waiting on this
// thread's stack of such faces.
template <typename Left, typename Right>
void BuildSidesInTurn(std::span<int32_t> faces, const TNodeSplit& split, Left&& left,
                      Right&& right) {
  thread_local std::vector<int32_t> waiting;
  const std::span<int32_t> rightFaces = faces.last(split.right);
  const size_t both = split.left + split.right - faces.size();
  const size_t mark = waiting.size();
  waiting.insert(waiting.end(), rightFaces.begin(),
                 rightFaces.begin() + static_cast<std::ptrdiff_t>(both));
  left(faces.first(split.left));
  std::copy(waiting.begin() + static_cast<std::ptrdiff_t>(mark), waiting.end(),
            rightFaces.begin());
  waiting.resize(mark);
  right(rightFaces);
}

// The box sweep of one leaf, as TestPairs makes it. Pairs with a common corner, most of them,
// are told apart by the corner indexes without reading the faces; most others by the faces'
// planes, each face read once per leaf.
void SweepLeaf(std::span<const int32_t> leaf, const TIntegerBox* boxes,
               const std::array<int32_t, 3>* corners, TIntegerMeshFace* const* faces,
               TQGB_PairFindings& out, int64_t& tested) {
  const auto count = static_cast<int32_t>(leaf.size());
  thread_local std::vector<TPlanarFace> planes;
  thread_local std::vector<char> described;
  planes.resize(static_cast<size_t>(count));
  described.assign(static_cast<size_t>(count), 0);
  const auto plane = [&](int32_t i) -> const TPlanarFace& {
    if (described[static_cast<size_t>(i)] == 0) {
      planes[static_cast<size_t>(i)] =
          DescribePlanarFace(faces[static_cast<size_t>(leaf[static_cast<size_t>(i)])]);
      described[static_cast<size_t>(i)] = 1;
    }
    return planes[static_cast<size_t>(i)];
  };
  for (int32_t i = 0; i < count; ++i) {
    const auto ri = static_cast<size_t>(leaf[static_cast<size_t>(i)]);
    const TIntegerBox& r = boxes[ri];
    const std::array<int32_t, 3> cr = corners[ri];
    for (int32_t j = i + 1; j < count; ++j) {
      const auto si = static_cast<size_t>(leaf[static_cast<size_t>(j)]);
      const TIntegerBox& s = boxes[si];
      if (s.minZ > r.maxZ) break;
      if (!BoxesOverlap(r, s)) continue;
      ++tested;
      const std::array<int32_t, 3>& cs = corners[si];
      bool shared = false;
      for (int32_t p : cr) shared |= p == cs[0] || p == cs[1] || p == cs[2];
      if (!shared && !ApartByPlanes(plane(i), plane(j)))
        TQGB_SelfIntersectionContainer::TestFacePairInto(faces[ri], faces[si], true, out);
    }
  }
}


// What the worker threads need to build a part of the tree and sweep its leaves as they are
// made, and what they count on the way.
struct TSweepingBuild {
  const TIntegerBox* boxes;
  const std::array<int32_t, 3>* corners;
  TIntegerMeshFace* const* faces;
  TQGB_PairFindings& out;
  int64_t& tested;
  int64_t nodes = 0;
};

// The subtree of a node with the given box and faces, made as the kept tree would be, each
// leaf swept once made and then forgotten: its pairs come in the kept tree's order.
void SweepSubtree(const TIntegerBox& box, std::span<int32_t> faces, TSweepingBuild& build) {
  const TNodeSplit split = DecideSplit(box, faces, build.boxes);
  if (!split.accepted) {
    thread_local std::vector<int32_t> leaf;
    leaf.resize(faces.size());
    SortLeafFaces(faces, build.boxes, leaf.data());
    SweepLeaf(leaf, build.boxes, build.corners, build.faces, build.out, build.tested);
    return;
  }
  build.nodes += 2;
  // Named boxes rather than a structured binding: lambdas below capture them.
  const std::pair<TIntegerBox, TIntegerBox> childBoxes = ChildBoxes(box, split.choice);
  const TIntegerBox& leftBox = childBoxes.first;
  const TIntegerBox& rightBox = childBoxes.second;
  BuildSidesInTurn(
      faces, split, [&](std::span<int32_t> f) { SweepSubtree(leftBox, f, build); },
      [&](std::span<int32_t> f) { SweepSubtree(rightBox, f, build); });
}

// A node below which the tree is built and swept as one piece of work.
struct TSweepTask {
  TIntegerBox box;
  std::span<int32_t> faces;
};

// The faces of every piece of work, side by side in blocks sized for the whole mesh and asked
// for as large pages, rather than in a vector per piece whose fresh pages fault one by one
// while the fan pass runs. Faces on a split go to both sides, so the room is sized with some to
// spare and grows by further blocks if that was not enough.
class TSweepTaskRoom {
public:
  explicit TSweepTaskRoom(size_t faces) : NextBlock(faces + faces / 4) {}

  // A copy of the faces, in room that stays until the room goes.
  std::span<int32_t> Keep(std::span<const int32_t> faces) {
    std::span<int32_t> taken;
    {
      const std::lock_guard<std::mutex> guard(Lock);
      if (Blocks.empty() || Used + faces.size() > Blocks.back().size()) {
        Blocks.emplace_back(std::max(faces.size(), NextBlock));
        NextBlock = std::max<size_t>(NextBlock / 2, 1024);
        Used = 0;
      }
      taken = std::span<int32_t>(Blocks.back().data() + Used, faces.size());
      Used += faces.size();
    }
    std::copy(faces.begin(), faces.end(), taken.begin());
    return taken;
  }

private:
  std::mutex Lock;
  std::vector<TLargeBlockVector<int32_t>> Blocks;
  size_t Used = 0;
  size_t NextBlock;
};

// The top of the tree, down to the nodes that become pieces of work, in the order of their
// leaves; counts the nodes made on the way. Large nodes near the root build their sides on
// two threads.
void CollectSweepTasks(const TIntegerBox& box, std::span<int32_t> faces, int32_t depth,
                       size_t taskFaces, const TIntegerBox* boxes, TSweepTaskRoom& room,
                       std::vector<TSweepTask>& tasks, int64_t& nodes) {
  if (faces.size() < taskFaces) {
    tasks.push_back({box, room.Keep(faces)});
    return;
  }
  const TNodeSplit split = DecideSplit(box, faces, boxes);
  if (!split.accepted) {
    // A large leaf: the piece of work decides the same again.
    tasks.push_back({box, room.Keep(faces)});
    return;
  }
  nodes += 2;
  // Named boxes rather than a structured binding: lambdas below capture them.
  const std::pair<TIntegerBox, TIntegerBox> childBoxes = ChildBoxes(box, split.choice);
  const TIntegerBox& leftBox = childBoxes.first;
  const TIntegerBox& rightBox = childBoxes.second;
  if (faces.size() >= ParallelBuildFaces && depth < ParallelBuildDepth) {
    // Megabytes near the root: faulted in at once rather than page by page as they are copied.
    TFilledBlockVector<int32_t> own(faces.end() - static_cast<std::ptrdiff_t>(split.right),
                                    faces.end());
    std::vector<TSweepTask> rightTasks;
    int64_t rightNodes = 0;
    auto rightBuild = std::async(std::launch::async, [&] {
      CollectSweepTasks(rightBox, own, depth + 1, taskFaces, boxes, room, rightTasks,
                        rightNodes);
    });
    CollectSweepTasks(leftBox, faces.first(split.left), depth + 1, taskFaces, boxes, room, tasks,
                      nodes);
    rightBuild.get();
    std::move(rightTasks.begin(), rightTasks.end(), std::back_inserter(tasks));
    nodes += rightNodes;
    return;
  }
  BuildSidesInTurn(
      faces, split,
      [&](std::span<int32_t> f) {
        CollectSweepTasks(leftBox, f, depth + 1, taskFaces, boxes, room, tasks, nodes);
      },
      [&](std::span<int32_t> f) {
        CollectSweepTasks(rightBox, f, depth + 1, taskFaces, boxes, room, tasks, nodes);
      });
}

}  // namespace

static_assert(std::is_trivially_destructible_v<TIntegerBucketTreeNode>,
              "nodes are freed with their storage blocks");

TIntegerBucketTreeNode::TIntegerBucketTreeNode(TIntegerBucketTreeNode* parent,
                                               TIntegerBucketTree& tree, const TIntegerBox& box,
                                               std::span<int32_t> faces,
                                               TBucketTreeStorage& storage, int32_t depth)
    : Tree(tree), Parent(parent), Box(box) {
  const TIntegerBox* boxes = Tree.Boxes.data();
  const TNodeSplit split = DecideSplit(Box, faces, boxes);
  if (!split.accepted) {
    SplitAxis = static_cast<int8_t>(split.leafAxis);
    const std::span<int32_t> own = storage.TakeFaces(faces.size());
    SortLeafFaces(faces, boxes, own.data());
    FaceIndexes = own.data();
    FaceCount = static_cast<int32_t>(faces.size());
    return;
  }
  SplitAxis = static_cast<int8_t>(split.choice.axis);
  // Named boxes rather than a structured binding: lambdas below capture them.
  const std::pair<TIntegerBox, TIntegerBox> childBoxes = ChildBoxes(Box, split.choice);
  const TIntegerBox& leftBox = childBoxes.first;
  const TIntegerBox& rightBox = childBoxes.second;
  const std::span<int32_t> left = faces.first(split.left);
  const std::span<int32_t> right = faces.last(split.right);
  // The two children side by side.
  std::byte* const pair = static_cast<std::byte*>(storage.TakeNodes(2));
  if (faces.size() >= ParallelBuildFaces && depth < ParallelBuildDepth) {
    // The right side builds in a copy, as the two sides share the both-sides faces; the left
    // side with storage of its own.
    TFilledBlockVector<int32_t> own(right.begin(), right.end());
    auto leftBuild = std::async(std::launch::async, [&] {
      auto leftStorage = std::make_unique<TBucketTreeStorage>();
      auto* node = new (pair)
          TIntegerBucketTreeNode(this, Tree, leftBox, left, *leftStorage, depth + 1);
      const std::lock_guard<std::mutex> guard(Tree.StorageLock);
      Tree.Storage.push_back(std::move(leftStorage));
      return node;
    });
    new (pair + sizeof(TIntegerBucketTreeNode))
        TIntegerBucketTreeNode(this, Tree, rightBox, own, storage, depth + 1);
    Children = leftBuild.get();
  } else {
    BuildSidesInTurn(
        faces, split,
        [&](std::span<int32_t> f) {
          Children =
              new (pair) TIntegerBucketTreeNode(this, Tree, leftBox, f, storage, depth + 1);
        },
        [&](std::span<int32_t> f) {
          new (pair + sizeof(TIntegerBucketTreeNode))
              TIntegerBucketTreeNode(this, Tree, rightBox, f, storage, depth + 1);
        });
  }
  Leaf = false;
}

TIntegerMeshFace* TIntegerBucketTreeNode::GetFace(int32_t i) const {
  return Tree.FaceRecords[static_cast<size_t>(FaceIndexes[i])];
}

size_t TBucketTreeStorage::NextBlockBytes(size_t blocks) {
  return std::min(FirstBlockBytes << std::min<size_t>(blocks, 8), LastBlockBytes);
}

std::span<int32_t> TBucketTreeStorage::TakeFaces(size_t count) {
  if (count == 0) return {};
  const size_t blockFaces = NextBlockBytes(FaceBlocks.size()) / sizeof(int32_t);
  if (count > blockFaces) return LargeLeaves.emplace_back(count);
  if (FaceBlocks.empty() || FacesUsed + count > FaceBlocks.back().size()) {
    FaceBlocks.emplace_back(blockFaces);
    FacesUsed = 0;
  }
  const std::span<int32_t> taken(FaceBlocks.back().data() + FacesUsed, count);
  FacesUsed += count;
  return taken;
}

void* TBucketTreeStorage::TakeNodes(int32_t count) {
  const auto n = static_cast<size_t>(count);
  Nodes += count;
  if (NodeBlocks.empty() ||
      (NodesUsed + n) * sizeof(TIntegerBucketTreeNode) > NodeBlocks.back().size()) {
    const size_t nodes = NextBlockBytes(NodeBlocks.size()) / sizeof(TIntegerBucketTreeNode);
    NodeBlocks.emplace_back(nodes * sizeof(TIntegerBucketTreeNode));
    NodesUsed = 0;
  }
  void* taken = NodeBlocks.back().data() + NodesUsed * sizeof(TIntegerBucketTreeNode);
  NodesUsed += n;
  return taken;
}

void TIntegerBucketTreeNode::TestPairs() {
  ++Tree.VisitedNodes;
  if (Tree.Cancelled()) return;
  if (IsLeaf()) {
    TQGB_SelfIntersectionContainer& container = *Tree.Container;
    const TIntegerBox* boxes = Tree.Boxes.data();
    for (int32_t i = 0; i < FaceCount; ++i) {
      const TIntegerBox& r = boxes[static_cast<size_t>(FaceIndexes[i])];
      for (int32_t j = i + 1; j < FaceCount; ++j) {
        const TIntegerBox& s = boxes[static_cast<size_t>(FaceIndexes[j])];
        if (s.minZ > r.maxZ) break;
        if (++Tree.CandidatesSincePoll == CandidatesPerPoll) {
          Tree.CandidatesSincePoll = 0;
          if (Tree.Cancelled()) return;
        }
        if (!BoxesOverlap(r, s)) continue;
        container.TestFacePair(GetFace(i), GetFace(j), true);
        ++Tree.TestedPairs;
      }
    }
    Tree.Report(static_cast<int32_t>(int64_t{Tree.VisitedNodes} * 100 / Tree.NodeCount));
    return;
  }
  Children[0].TestPairs();
  Children[1].TestPairs();
}

TIntegerBucketTree::TIntegerBucketTree(TIntegerMesh& mesh, TBuild build) : Mesh(mesh) {
  const int32_t faceCount = mesh.GetFaceCount();
  const auto size = static_cast<size_t>(faceCount);
  FaceRecords.resize(size);
  Boxes.resize(size);
  Corners.resize(size);
  // Every face on its own, so large meshes take slices of faces on several threads. Each run
  // of faces counts its live ones, so that the list of live faces is filled on the threads too.
  std::atomic<bool> degenerate{false};
  const auto runs = static_cast<size_t>(faceCount + repairwork::RunLength - 1) /
                    static_cast<size_t>(repairwork::RunLength);
  std::vector<int32_t> liveBefore(runs + 1, 0);
  const auto describe = [&](int32_t first, int32_t end) {
    bool found = false;
    int32_t live = 0;
    for (int32_t i = first; i < end; ++i) {
      TIntegerMeshFace* face = mesh.GetFace(i);
      FaceRecords[static_cast<size_t>(i)] = face;
      if (!IsIntegerFaceValid(face)) {
        Corners[static_cast<size_t>(i)] = {-1, -1, -1};
        Boxes[static_cast<size_t>(i)] = {};
        continue;
      }
      ++live;
      TIntegerMeshNode* c[3];
      GetIntegerFaceNodes(face, c[0], c[1], c[2]);
      Corners[static_cast<size_t>(i)] = {c[0]->index, c[1]->index, c[2]->index};
      TIntegerBox& box = Boxes[static_cast<size_t>(i)];
      box = {std::min({c[0]->x, c[1]->x, c[2]->x}), std::min({c[0]->y, c[1]->y, c[2]->y}),
             std::min({c[0]->z, c[1]->z, c[2]->z}), std::max({c[0]->x, c[1]->x, c[2]->x}),
             std::max({c[0]->y, c[1]->y, c[2]->y}), std::max({c[0]->z, c[1]->z, c[2]->z})};
      const int32_t words[6] = {box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ};
      std::copy(std::begin(words), std::end(words), face->work);
      found = found || IsIntegerFaceDegenerate(face);
    }
    liveBefore[static_cast<size_t>(first / repairwork::RunLength) + 1] = live;
    if (found) degenerate = true;
  };
  repairwork::InParallelRuns(faceCount, describe);
  HasDegenerateFace = degenerate;
  std::partial_sum(liveBefore.begin(), liveBefore.end(), liveBefore.begin());
  LiveFaceIndexes.resize(static_cast<size_t>(liveBefore.back()));
  repairwork::InParallelRuns(faceCount, [&](int32_t first, int32_t end) {
    auto at = static_cast<size_t>(liveBefore[static_cast<size_t>(first / repairwork::RunLength)]);
    for (int32_t i = first; i < end; ++i)
      if (Corners[static_cast<size_t>(i)][0] >= 0) LiveFaceIndexes[at++] = i;
  });
  LiveFaces = static_cast<int32_t>(LiveFaceIndexes.size());
  mesh.GetOutbox(RootBox);
  if (build == TBuild::Kept) BuildTree();
}

void TIntegerBucketTree::BuildTree() {
  Storage.push_back(std::make_unique<TBucketTreeStorage>());
  TBucketTreeStorage& storage = *Storage.back();
  Root = new (storage.TakeNodes(1))
      TIntegerBucketTreeNode(nullptr, *this, RootBox, LiveFaceIndexes, storage);
  for (const auto& s : Storage) NodeCount += s->GetNodeCount();
  LiveFaceIndexes = {};
}

TIntegerBucketTree::~TIntegerBucketTree() = default;

int32_t TIntegerBucketTree::GetWorkerCount() const {
  return Workers > 0 ? Workers : std::max(1, TSystemInformation::GetProcessorCount());
}

void TIntegerBucketTree::Report(int32_t percent) const {
  if (Progress) Progress->SetProgress(percent, "");
}

void TIntegerBucketTree::FindIntersections(TQGB_SelfIntersectionContainer& container,
                                           TProgressHandler* progress,
                                           const TCancelQuery& cancel) {
  if (HasDegenerateFace) throw EKorvane("degenerate faces in mesh!");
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
  // With the tree made by the search on the workers, its top is made while the first two
  // phases run.
  std::future<std::unique_ptr<TBucketTreeTop>> top;
  if (Root == nullptr && LiveFaces >= ParallelFaces)
    top = std::async(std::launch::async, [this] { return MakeTreeTop(); });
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
      if (LiveFaces >= ParallelFaces) {
        if (Root != nullptr)
          TestLeavesInParallel();
        else
          SweepLeavesWhileBuilding(*top.get());
      } else {
        if (Root == nullptr) BuildTree();
        if (!Cancelled()) Root->TestPairs();
      }
    }
  }
  pop();
}

void TIntegerBucketTree::TestFacesAroundNodes() {
  if (LiveFaces >= ParallelFaces) {
    TestFacesAroundNodesInParallel();
    return;
  }
  // The faces around every node, gathered node by node into one array.
  const int32_t nodeCount = Mesh.GetNodeCount();
  const int32_t faceCount = Mesh.GetFaceCount();
  TLargeBlockVector<int32_t> start(static_cast<size_t>(nodeCount) + 1, 0);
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
  // Face indexes; in increasing order around each node.
  TLargeBlockVector<int32_t> around(static_cast<size_t>(start.back()));
  TLargeBlockVector<int32_t> fill(start.begin(), start.end() - 1);
  for (int32_t i = 0; i < faceCount; ++i) {
    const std::array<int32_t, 3>& c = Corners[static_cast<size_t>(i)];
    if (c[0] < 0) continue;
    for (int32_t n : c) around[static_cast<size_t>(fill[static_cast<size_t>(n)]++)] = i;
  }
  TIntegerMeshFace* const* faces = FaceRecords.data();
  for (int32_t node = 0; node < nodeCount; ++node) {
    if (node % FacesPerPoll == 0) {
      if (Cancelled()) return;
      Report(50 + static_cast<int32_t>(int64_t{node} * 50 / nodeCount));
    }
    // Already in increasing face order, as faces were gathered in index order.
    const auto first = around.begin() + start[static_cast<size_t>(node)];
    const auto last = std::unique(first, around.begin() + start[static_cast<size_t>(node) + 1]);
    for (auto i = first; i != last; ++i)
      for (auto j = i + 1; j != last; ++j) Container->TestFacePair(faces[*i], faces[*j], false);
  }
}

void TIntegerBucketTree::TestFacesAroundNodesInParallel() {
  const int32_t nodeCount = Mesh.GetNodeCount();
  const int32_t faceCount = Mesh.GetFaceCount();
  Report(0);
  if (Cancelled()) return;
  // The faces around every node, node by node in one array, gathered on the workers. Node n's
  // faces are around[start[n] .. start[n + 1]), in no particular order until a chunk sorts
  // them. Every live face has three distinct corners here: a face that names a node twice has
  // no area and stops the search before it starts.
  TLargeBlockVector<int32_t> start(static_cast<size_t>(nodeCount) + 1, 0);
  const auto forEachCorner = [this](int32_t face, auto&& use) {
    const std::array<int32_t, 3>& c = Corners[static_cast<size_t>(face)];
    if (c[0] < 0) return;
    for (const int32_t n : c) use(n);
  };
  repairwork::InParallelRuns(faceCount, [&](int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i)
      forEachCorner(i, [&start](int32_t n) {
        std::atomic_ref<int32_t>(start[static_cast<size_t>(n) + 1])
            .fetch_add(1, std::memory_order_relaxed);
      });
  });
  if (Cancelled()) return;
  // Node n's count becomes its first position, in start[n + 1]; placing its faces moves that
  // on to its end, which is where node n + 1 begins.
  int32_t placed = 0;
  for (int32_t n = 0; n < nodeCount; ++n)
    placed += std::exchange(start[static_cast<size_t>(n) + 1], placed);
  TLargeBlockVector<int32_t> around(static_cast<size_t>(placed));
  repairwork::InParallelRuns(faceCount, [&](int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i)
      forEachCorner(i, [&start, &around, i](int32_t n) {
        const int32_t at = std::atomic_ref<int32_t>(start[static_cast<size_t>(n) + 1])
                               .fetch_add(1, std::memory_order_relaxed);
        around[static_cast<size_t>(at)] = i;
      });
  });
  if (Cancelled()) return;
  // Chunks of about the same number of pairs, in node order and within a node in the order
  // of its first face, so that a node with a great many faces around it (the pole of a
  // sphere) is shared among the workers too.
  std::vector<TPairPosition> bounds{{0, 0}};
  int64_t pairs = 0;
  for (int32_t node = 0; node < nodeCount; ++node) {
    const int32_t count = start[static_cast<size_t>(node) + 1] - start[static_cast<size_t>(node)];
    const int64_t nodePairs = int64_t{count} * (count - 1) / 2;
    if (pairs + nodePairs < PairsPerChunk) {
      // No chunk can begin at this node.
      pairs += nodePairs;
      continue;
    }
    for (int32_t row = 0; row < count; ++row) {
      if (pairs >= PairsPerChunk) {
        bounds.push_back({node, row});
        pairs = 0;
      }
      pairs += count - 1 - row;
    }
  }
  bounds.push_back({nodeCount, 0});
  TIntegerMeshFace* const* faces = FaceRecords.data();
  // The folded edges follow in the same run of chunks, filed after every pair around the
  // nodes as when tested apart: the workers start once, and the folded edges fill the time in
  // which the last chunks of pairs are finished.
  const auto fanChunks = static_cast<int32_t>(bounds.size()) - 1;
  const int32_t edgeCount = Mesh.GetEdgeCount();
  RunChunks(
      fanChunks + (edgeCount + EdgesPerChunk - 1) / EdgesPerChunk,
      [&](int32_t chunk, TQGB_PairFindings& out, int64_t&) {
        if (chunk >= fanChunks) {
          TestFoldedEdgesInto(chunk - fanChunks, out);
          return;
        }
        const TPairPosition from = bounds[static_cast<size_t>(chunk)];
        const TPairPosition to = bounds[static_cast<size_t>(chunk) + 1];
        std::vector<int32_t> fanFaces;
        std::vector<TFanFace> fan;
        for (int32_t node = from.node; node <= to.node && node < nodeCount; ++node) {
          const int32_t first = start[static_cast<size_t>(node)];
          const int32_t count = start[static_cast<size_t>(node) + 1] - first;
          const int32_t rowEnd = node == to.node ? to.row : count;
          const int32_t rowBegin = node == from.node ? from.row : 0;
          if (rowBegin >= rowEnd) continue;
          // Sorted here rather than in place: a node shared by two chunks is sorted by both.
          fanFaces.assign(around.begin() + first, around.begin() + first + count);
          std::sort(fanFaces.begin(), fanFaces.end());
          // Each face of the fan is read once; most pairs are settled from these alone.
          fan.clear();
          for (int32_t f = rowBegin; f < count; ++f)
            fan.push_back(DescribeFanFace(faces[fanFaces[static_cast<size_t>(f)]], node));
          const auto rows = static_cast<size_t>(rowEnd - rowBegin);
          for (size_t i = 0; i < rows; ++i)
            for (size_t j = i + 1; j < fan.size(); ++j)
              switch (AroundNode(fan[i], fan[j])) {
                case TAroundNode::Nothing: break;
                case TAroundNode::FirstTouches:
                  out.touchPoints.push_back(TouchAtNode(fan[i], fan[j]));
                  break;
                case TAroundNode::SecondTouches:
                  out.touchPoints.push_back(TouchAtNode(fan[j], fan[i]));
                  break;
                case TAroundNode::Test:
                  TQGB_SelfIntersectionContainer::TestFacePairInto(fan[i].face, fan[j].face,
                                                                   false, out);
                  break;
              }
        }
      },
      50, 100, {}, fanChunks);
}

void TIntegerBucketTree::TestFoldedEdges() {
  // Meshes searched on the workers test their folded edges with the pairs around the nodes.
  if (LiveFaces >= ParallelFaces) return;
  for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
    if (i % EdgesPerPoll == 0 && Cancelled()) return;
    const TIntegerMeshEdge* edge = Mesh.GetEdge(i);
    if (!IsIntegerEdgeValid(edge) || edge->face1 == nullptr || edge->face2 == nullptr) continue;
    Container->TestFoldedPair(edge->face1, edge->face2);
  }
}

void TIntegerBucketTree::TestFoldedEdgesInto(int32_t chunk, TQGB_PairFindings& out) const {
  const int32_t edgeCount = Mesh.GetEdgeCount();
  const int32_t end = std::min(edgeCount, (chunk + 1) * EdgesPerChunk);
  for (int32_t i = chunk * EdgesPerChunk; i < end; ++i) {
    const TIntegerMeshEdge* edge = Mesh.GetEdge(i);
    if (!IsIntegerEdgeValid(edge) || edge->face1 == nullptr || edge->face2 == nullptr) continue;
    TQGB_SelfIntersectionContainer::TestFoldedPairInto(edge->face1, edge->face2, out);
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
          SweepLeaf(leaves[i]->GetFaceIndexes(), Boxes.data(), Corners.data(),
                    FaceRecords.data(), out, tested);
      },
      0, 100);
}

// The top of a tree made by the search: the pieces of work in the order of their leaves and
// the nodes made above them.
struct TBucketTreeTop {
  explicit TBucketTreeTop(size_t faces) : room(faces) {}
  TSweepTaskRoom room;
  std::vector<TSweepTask> tasks;
  int64_t nodes = 1;
};

std::unique_ptr<TBucketTreeTop> TIntegerBucketTree::MakeTreeTop() {
  // The live faces are reordered but kept, for a later search.
  auto top = std::make_unique<TBucketTreeTop>(LiveFaceIndexes.size());
  CollectSweepTasks(RootBox, LiveFaceIndexes, 0, static_cast<size_t>(std::max(SweepTaskFaces, 1)),
                    Boxes.data(), top->room, top->tasks, top->nodes);
  return top;
}

void TIntegerBucketTree::SweepLeavesWhileBuilding(TBucketTreeTop& top) {
  std::vector<int64_t> taskNodes(top.tasks.size(), 0);
  // The largest pieces of work first, so that the last ones the workers take are small and
  // they finish at about the same time.
  std::vector<int32_t> order(top.tasks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&top](int32_t a, int32_t b) {
    return top.tasks[static_cast<size_t>(a)].faces.size() >
           top.tasks[static_cast<size_t>(b)].faces.size();
  });
  const bool finished = RunChunks(
      static_cast<int32_t>(top.tasks.size()),
      [&](int32_t chunk, TQGB_PairFindings& out, int64_t& tested) {
        TSweepTask& task = top.tasks[static_cast<size_t>(chunk)];
        TSweepingBuild build{Boxes.data(), Corners.data(), FaceRecords.data(), out, tested};
        SweepSubtree(task.box, task.faces, build);
        taskNodes[static_cast<size_t>(chunk)] = build.nodes;
      },
      0, 100, order);
  if (!finished) return;
  int64_t nodes = top.nodes;
  for (const int64_t n : taskNodes) nodes += n;
  NodeCount = static_cast<int32_t>(nodes);
}

bool TIntegerBucketTree::RunChunks(
    int32_t count, const std::function<void(int32_t, TQGB_PairFindings&, int64_t&)>& work,
    int32_t first, int32_t last, std::span<const int32_t> order, int32_t reported) {
  struct TChunk {
    TQGB_PairFindings findings;
    int64_t tested = 0;
    std::exception_ptr error;
    bool done = false;
  };
  if (reported < 0) reported = count;
  std::vector<TChunk> chunks(static_cast<size_t>(count));
  std::mutex lock;
  // Findings that were filed, emptied, and kept with their memory for later chunks.
  std::vector<TQGB_PairFindings> spare;
  std::condition_variable finished;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  // The touch points of the chunk finished last: a chunk starts with room for as many, rather
  // than growing its vector step by step, as neighbouring chunks find about as many.
  std::atomic<size_t> touchPointsHint{0};
  const auto worker = [&] {
    // The touch points of this thread's chunks: each chunk's are moved into the container's
    // keeping once their count is known, and the vector goes on with its memory, rather than
    // every chunk's touch points landing in fresh pages.
    TFilledBlockVector<TQGB_SelfIntersectionTouchPointInfo> touchPoints;
    for (;;) {
      if (stop.load()) return;
      const int32_t handed = next++;
      if (handed >= count) return;
      const int32_t c = order.empty() ? handed : order[static_cast<size_t>(handed)];
      TChunk& chunk = chunks[static_cast<size_t>(c)];
      TQGB_PairFindings findings;
      {
        const std::lock_guard<std::mutex> guard(lock);
        if (!spare.empty()) {
          findings = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (touchPoints.capacity() < touchPointsHint.load())
        touchPoints.reserve(touchPointsHint.load());
      std::swap(findings.touchPoints, touchPoints);
      try {
        work(c, findings, chunk.tested);
      } catch (...) {
        chunk.error = std::current_exception();
      }
      touchPointsHint = findings.touchPoints.size();
      try {
        Container->KeepTouchPoints(findings);
        std::swap(findings.touchPoints, touchPoints);
      } catch (...) {
        // Filed from the findings instead.
        if (!chunk.error) chunk.error = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> guard(lock);
        chunk.findings = std::move(findings);
        chunk.done = true;
      }
      finished.notify_all();
    }
  };
  const int32_t threads = std::clamp(GetWorkerCount(), 1, std::max(count, 1));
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
    {
      const std::lock_guard<std::mutex> guard(lock);
      spare.push_back(std::move(chunk.findings));
    }
    if (chunk.error) std::rethrow_exception(chunk.error);
    if (first >= 0 && filed < reported)
      Report(first + static_cast<int32_t>(int64_t{filed + 1} * (last - first) / reported));
    if (Cancelled()) return false;
  }
  return true;
}
