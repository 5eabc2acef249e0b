// Smooth regions and their sharp edges, for snapping to the nearest sharp edge around a face.
#include "mesh/QGM_SharpEdgeRegions.h"

#include "foundation/Matrix.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr uint8_t kJoined = 1;  // << slot
constexpr uint8_t kBorder = 8;  // << slot
constexpr uint8_t kLive = 64;

// A face joined on all three slots and without a border side lists no edge.
bool ListsNoEdge(uint8_t flags) { return (flags & 0x3F) == 0x07; }

TMeshEdgeRecord* SlotEdge(const TMeshFaceRecord* face, int32_t slot) {
  return slot == 0 ? face->Edge1 : slot == 1 ? face->Edge2 : face->Edge3;
}

bool SameBits(TVector3f a, TVector3f b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// One candidate as NearestSharpEdge weighs it: a distance only for a foot on the segment.
bool EdgeDistance(TVector3f node1, TVector3f node2, TVector3f point, TVector3f& foot,
                  float& distance) {
  distance = -1.0f;
  return PointSegmentDistance(node1, node2, point, foot, distance) && distance >= 0.0f;
}

}  // namespace

TQGM_SharpEdgeRegions::TQGM_SharpEdgeRegions(const TQGM_VirtualMesh& mesh, float angleLimit)
    : Mesh(mesh), FaceCount(std::max(mesh.GetFaceCount(), 0)) {
  const size_t n = static_cast<size_t>(FaceCount);
  Across.assign(3 * n, -1);
  SlotFlags.assign(n, 0);
  Region.assign(n, -1);
  const TQGM_AngleLimit limit(std::numbers::pi_v<float> / 180.0f * angleLimit);
  std::atomic<bool> bad{false};
  const auto faceAt = [&mesh, this](const TMeshFaceRecord* face) -> int32_t {
    if (!QGM_IsLiveFace(face) || face->Index < 0 || face->Index >= FaceCount) return -1;
    return mesh.GetFace(face->Index) == face ? face->Index : -1;
  };
  const auto slot = [](int32_t face, int32_t s) {
    return 3 * static_cast<size_t>(face) + static_cast<size_t>(s);
  };

  std::vector<TVector3f> normals(n);
  std::vector<const TMeshEdgeRecord*> slotEdges(3 * n, nullptr);
  QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      normals[static_cast<size_t>(i)] = QGM_GetFaceNormal(face);
      SlotFlags[static_cast<size_t>(i)] = kLive;
      if (face->Index != i) bad = true;
    }
  });
  // Each face's slots: the face across, whether the two are joined, a border side.
  QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      if (SlotFlags[static_cast<size_t>(i)] == 0) continue;
      const TMeshFaceRecord* face = mesh.GetFace(i);
      uint8_t flags = kLive;
      for (int32_t s = 0; s < 3; ++s) {
        const TMeshEdgeRecord* edge = SlotEdge(face, s);
        if (!QGM_IsLiveEdge(edge)) {
          bad = true;
          break;
        }
        slotEdges[slot(i, s)] = edge;
        bool listsFace = false;
        const TMeshFaceRecord* other = nullptr;
        for (const TMeshFaceRecord* side : {edge->Face1, edge->Face2}) {
          if (side == nullptr)
            flags |= static_cast<uint8_t>(kBorder << s);
          else if (side == face)
            listsFace = true;
          else
            other = side;
        }
        if (!listsFace) bad = true;
        if (other == nullptr) continue;
        const int32_t across = faceAt(other);
        if (across < 0) {
          bad = true;
          continue;
        }
        Across[slot(i, s)] = across;
        // As the flood: a side that is not at least at the limit (NaN included) is joined.
        if (!QGM_IsNormalAngleAtLeast(normals[static_cast<size_t>(i)],
                                      normals[static_cast<size_t>(across)], limit))
          flags |= static_cast<uint8_t>(kJoined << s);
      }
      SlotFlags[static_cast<size_t>(i)] = flags;
    }
  });
  // A flood must be able to walk back the way it came: the face across lists the same edge and
  // judges it alike.
  if (!bad) {
    QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end && !bad; ++i) {
        for (int32_t s = 0; s < 3; ++s) {
          const int32_t across = Across[slot(i, s)];
          if (across < 0) continue;
          const bool joined = (SlotFlags[static_cast<size_t>(i)] & (kJoined << s)) != 0;
          bool matched = false;
          for (int32_t t = 0; t < 3 && !matched; ++t)
            matched = slotEdges[slot(across, t)] == slotEdges[slot(i, s)] &&
                      Across[slot(across, t)] == i &&
                      joined == ((SlotFlags[static_cast<size_t>(across)] & (kJoined << t)) != 0);
          if (!matched) bad = true;
        }
      }
    });
  }
  if (bad) {
    Usable = false;
    Across.clear();
    SlotFlags.clear();
    Region.clear();
    RegionStart.assign(1, 0);
    return;
  }

  // The regions, numbered by their first face.
  Region = QGM_FirstOfComponents(FaceCount, [this, &slot](int32_t i, const auto& visit) {
    const uint8_t flags = SlotFlags[static_cast<size_t>(i)];
    for (int32_t s = 0; s < 3; ++s)
      if ((flags & (kJoined << s)) != 0) visit(Across[slot(i, s)]);
  });
  std::vector<int32_t> number(n, -1);
  int32_t regions = 0;
  for (int32_t i = 0; i < FaceCount; ++i)
    if (SlotFlags[static_cast<size_t>(i)] != 0 && Region[static_cast<size_t>(i)] == i)
      number[static_cast<size_t>(i)] = regions++;
  QGM_ForEachPassRange(FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      int32_t& region = Region[static_cast<size_t>(i)];
      region = SlotFlags[static_cast<size_t>(i)] == 0 ? -1 : number[static_cast<size_t>(region)];
    }
  });

  // The edges a flood of each region lists: border sides, and edges to a face that is not
  // joined (listed once where both faces lie in the region).
  const auto listed = [&](int32_t f, int32_t s) {
    const uint8_t flags = SlotFlags[static_cast<size_t>(f)];
    if ((flags & (kBorder << s)) != 0) return true;
    const int32_t g = Across[slot(f, s)];
    if (g < 0 || (flags & (kJoined << s)) != 0) return false;
    return Region[static_cast<size_t>(g)] != Region[static_cast<size_t>(f)] || g > f;
  };
  RegionStart.assign(static_cast<size_t>(regions) + 1, 0);
  for (int32_t f = 0; f < FaceCount; ++f) {
    const int32_t r = Region[static_cast<size_t>(f)];
    if (r < 0 || ListsNoEdge(SlotFlags[static_cast<size_t>(f)])) continue;
    for (int32_t s = 0; s < 3; ++s)
      if (listed(f, s)) ++RegionStart[static_cast<size_t>(r) + 1];
  }
  for (size_t r = 1; r < RegionStart.size(); ++r) RegionStart[r] += RegionStart[r - 1];
  Edges.resize(static_cast<size_t>(RegionStart.back()));
  std::vector<int32_t> next(RegionStart.begin(), RegionStart.end() - 1);
  for (int32_t f = 0; f < FaceCount; ++f) {
    const int32_t r = Region[static_cast<size_t>(f)];
    if (r < 0 || ListsNoEdge(SlotFlags[static_cast<size_t>(f)])) continue;
    for (int32_t s = 0; s < 3; ++s) {
      if (!listed(f, s)) continue;
      const TMeshEdgeRecord* edge = slotEdges[slot(f, s)];
      Edges[static_cast<size_t>(next[static_cast<size_t>(r)]++)] = {
          QGM_NodePosition(edge->Node1), QGM_NodePosition(edge->Node2)};
    }
  }
}

bool TQGM_SharpEdgeRegions::Covers(const TMeshFaceRecord* face) const {
  if (!Usable || !QGM_IsLiveFace(face) || face->Index < 0 || face->Index >= FaceCount)
    return false;
  return Mesh.GetFace(face->Index) == face && Region[static_cast<size_t>(face->Index)] >= 0;
}

bool TQGM_SharpEdgeRegions::FindNearest(const TMeshFaceRecord* startFace, TVector3f point,
                                        TVector3f& node1, TVector3f& node2,
                                        TVector3f& closestPoint, float& distance) const {
  const int32_t r = Region[static_cast<size_t>(startFace->Index)];
  float best = 1e10f;
  int32_t winner = -1;
  TVector3f winnerFoot{};
  bool ambiguous = false;
  for (int32_t k = RegionStart[static_cast<size_t>(r)]; k < RegionStart[static_cast<size_t>(r) + 1];
       ++k) {
    const TRegionEdge& edge = Edges[static_cast<size_t>(k)];
    TVector3f foot{};
    float candidate;
    if (!EdgeDistance(edge.Node1, edge.Node2, point, foot, candidate)) continue;
    if (candidate < best) {
      best = candidate;
      winner = k;
      winnerFoot = foot;
      ambiguous = false;
    } else if (winner >= 0 && candidate == best) {
      const TRegionEdge& kept = Edges[static_cast<size_t>(winner)];
      if (!SameBits(edge.Node1, kept.Node1) || !SameBits(edge.Node2, kept.Node2) ||
          !SameBits(foot, winnerFoot))
        ambiguous = true;
    }
  }
  if (winner < 0) return false;
  // Equally near edges that answer differently: the one the flood meets first wins.
  if (ambiguous)
    return FloodToFirstNearest(startFace->Index, point, best, node1, node2, closestPoint, distance);
  node1 = Edges[static_cast<size_t>(winner)].Node1;
  node2 = Edges[static_cast<size_t>(winner)].Node2;
  closestPoint = winnerFoot;
  distance = best;
  return true;
}

// The flood of CollectSharpEdges step by step (a face is tagged when popped, and pushed again
// while untagged), weighing each edge as it is listed; it stops at the first edge as near as
// the nearest, which no later edge can beat.
bool TQGM_SharpEdgeRegions::FloodToFirstNearest(int32_t startFace, TVector3f point, float nearest,
                                                TVector3f& node1, TVector3f& node2,
                                                TVector3f& closestPoint, float& distance) const {
  std::vector<uint8_t> tagged(static_cast<size_t>(FaceCount), 0);
  std::vector<int32_t> stack{startFace};
  float best = 1e10f;
  bool found = false;
  while (!stack.empty()) {
    const int32_t f = stack.back();
    stack.pop_back();
    tagged[static_cast<size_t>(f)] = 1;
    const uint8_t flags = SlotFlags[static_cast<size_t>(f)];
    for (int32_t s = 0; s < 3; ++s) {
      bool listed = (flags & (kBorder << s)) != 0;
      const int32_t g = Across[3 * static_cast<size_t>(f) + static_cast<size_t>(s)];
      if (g >= 0 && tagged[static_cast<size_t>(g)] == 0) {
        if ((flags & (kJoined << s)) != 0)
          stack.push_back(g);
        else
          listed = true;
      }
      if (!listed) continue;
      const TMeshEdgeRecord* edge = SlotEdge(Mesh.GetFace(f), s);
      const TVector3f a = QGM_NodePosition(edge->Node1);
      const TVector3f b = QGM_NodePosition(edge->Node2);
      TVector3f foot{};
      float candidate;
      if (!EdgeDistance(a, b, point, foot, candidate) || !(candidate < best)) continue;
      best = candidate;
      found = true;
      node1 = a;
      node2 = b;
      closestPoint = foot;
      distance = candidate;
      if (candidate == nearest) return true;
    }
  }
  return found;
}
