// The topological slicer: grid snapping, face analysis, sections, chaining, simplification.
#include "slices/QTCTopologySlicer.h"

#include "foundation/ParallelParts.h"
#include "foundation/ProgressHandler.h"
#include "foundation/SystemInformation.h"
#include "mesh/QGM_Mesh.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>
#include <unordered_map>

#if defined(__SSE__)
#include <immintrin.h>
#endif

namespace {

// Rounds towards minus infinity, where C++ division truncates towards zero. With b = 100, a = -1
// gives q = 0 with a remainder and so -1, which keeps a node just below plane 0 apart from one
// just above it.
int32_t FloorDiv(int32_t a, int32_t b) {
  const int32_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The negated comparison also catches NaN, so an empty, negative or undefined span gives one
// layer. The upper clamp comes before the cast, because converting an out-of-range floating value
// to an integer is undefined.
int32_t ClampedLayerCount(long double span) {
  const long double layers = std::ceil(span);
  if (!(layers >= 1)) return 1;
  return static_cast<int32_t>(std::min<long double>(layers, std::numeric_limits<int32_t>::max()));
}

// A float to the nearest integer, ties to even, clamped like USFRoundToInt32; one instruction
// where the processor's default rounding can be used directly.
int32_t RoundFloatToInt32(float value) {
#if defined(__SSE__)
  // The direct conversion cannot clamp, so values at or beyond these bounds, and NaN, which fails
  // both comparisons, go to the function below.
  if (value > -2147483648.0f && value < 2147483648.0f) return _mm_cvtss_si32(_mm_set_ss(value));
#endif
  return USFRoundToInt32(value);
}

// Record index of a node or an edge: the index the record carries, or a lookup when some
// record does not carry its own index.
template <class Record>
class TIndexOf {
public:
  // The first record whose field differs from its position switches the whole object to the map,
  // since a mix of carried and looked-up indices could not be told apart later. Null records are
  // passed over, which is how dead edges stay out.
  template <class Get>
  TIndexOf(int32_t count, Get get, int32_t Record::*field) : Field(field) {
    for (int32_t i = 0; i < count; ++i) {
      const Record* record = get(i);
      if (record != nullptr && record->*field != i) {
        for (int32_t j = 0; j < count; ++j)
          if (const Record* r = get(j)) Lookup.emplace(r, j);
        return;
      }
    }
  }
  // An empty map means that the records seen by the constructor carry their own index. The map is
  // filled in the constructor alone, so several threads may call this at once. With the map in
  // use, an unknown record raises std::out_of_range.
  int32_t operator()(const Record* record) const {
    if (Lookup.empty()) return record->*Field;
    return Lookup.at(record);
  }

private:
  int32_t Record::*Field;
  std::unordered_map<const Record*, int32_t> Lookup;
};

}  // namespace

// Compares instead of subtracting, because the difference of two 32-bit coordinates can overflow.
int CompareUSFPoints(const TQGS_USFPolyPoint& a, const TQGS_USFPolyPoint& b) {
  if (a.x != b.x) return a.x < b.x ? -1 : 1;
  if (a.y != b.y) return a.y < b.y ? -1 : 1;
  return 0;
}

// ---- Ramer-Douglas-Peucker ----

TRDPAlgorithm_USFPointArray::TRDPAlgorithm_USFPointArray(const TQGS_USFPolyPoint* points,
                                                         int32_t count, int32_t* marks,
                                                         int32_t markValue, float tolerance)
    : Points(points), Count(count), Marks(marks), MarkValue(markValue), Tolerance(tolerance) {}

// Splits runs at their farthest point until what lies between two kept points is closer to their
// chord than the tolerance. With points (0,0), (5,3), (10,0) and tolerance 2, the middle one is
// |10 * 3| / 10 = 3 away and is kept.
void TRDPAlgorithm_USFPointArray::Execute() {
  if (Count <= 0) return;
  const int32_t last = Count - 1;
  Marks[0] = MarkValue;
  Marks[last] = MarkValue;
  if (last == 0) return;
  // Subtracts in 64 bits, as two coordinates of opposite sign can differ by more than an int32_t
  // holds.
  const auto difference = [](int32_t a, int32_t b) {
    return static_cast<float>(static_cast<int64_t>(a) - b);
  };
  // Holds runs still to be examined, as index pairs whose two ends are already marked.
  std::vector<std::pair<int32_t, int32_t>> stack = {{0, last}};
  while (!stack.empty()) {
    const auto [s, e] = stack.back();
    stack.pop_back();
    const TQGS_USFPolyPoint& S = Points[s];
    const TQGS_USFPolyPoint& E = Points[e];
    const float dx = difference(E.x, S.x);
    const float dy = difference(E.y, S.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    float farthest = -1;
    int32_t index = -1;
    for (int32_t k = s + 1; k < e; ++k) {
      const float px = difference(Points[k].x, S.x);
      const float py = difference(Points[k].y, S.y);
      // A closed contour starts and ends at the same point, so its chord has no length. The
      // distance to that point is taken instead, which also avoids dividing by zero.
      const float distance = length > 0 ? std::fabs(dx * py - dy * px) / length
                                        : std::sqrt(px * px + py * py);
      // The strict comparison keeps the first of several equally distant points, so the result
      // depends on the order of the points alone.
      if (distance > farthest) {
        farthest = distance;
        index = k;
      }
    }
    // A negative index means a run without inner points. A point exactly at the tolerance is kept,
    // so with tolerance 0 even points on the chord stay.
    if (index < 0 || farthest < Tolerance) continue;
    Marks[index] = MarkValue;
    // The index lies strictly between s and e, so both halves are shorter than the run and the
    // loop ends.
    stack.emplace_back(s, index);
    stack.emplace_back(index, e);
  }
}

// ---- construction ----

std::unique_ptr<TQTCTopologySlicer> TQTCTopologySlicer::CreateSimple(const TQGM_VirtualMesh& mesh,
                                                                     float thickness,
                                                                     float resolution,
                                                                     const TMMatrix* matrix,
                                                                     float bottom, float top) {
  return std::make_unique<TQTCTopologySlicer>(mesh, matrix, thickness, bottom, top, resolution,
                                              DefaultSubSteps, 5 * resolution,
                                              DefaultSectionSize);
}

// Builds what slicing needs in dependent passes: nodes on the grid, edge lines from them,
// trapezoids naming edges, then trapezoids by section. Bottom is rounded down to a multiple of the
// thickness: 0.25 at 0.1 becomes 0.2. The added 0.001 lets a bottom that lies a rounding error
// below a multiple count as that multiple. The layer count uses the bottom as given.
TQTCTopologySlicer::TQTCTopologySlicer(const TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                       float thickness, float bottom, float top,
                                       float resolution, int32_t subStepsPerLayer,
                                       float tolerance, int32_t sectionSize)
    : LayerCount(ClampedLayerCount((static_cast<long double>(top) - bottom) / thickness)),
      Thickness(thickness),
      Bottom(static_cast<float>(std::floor(static_cast<long double>(bottom) / thickness + 0.001L) *
                                thickness)),
      SubSteps(std::max(subStepsPerLayer, 1)),
      Resolution(resolution),
      Tolerance(tolerance),
      SectionSize(std::max(sectionSize, 1)),
      Box(mesh.GetOutbox(matrix)) {
  // Replaces the mesh's own heights, so that the box spans a whole number of layers from the
  // rounded bottom; x and y stay as the mesh gives them.
  Box.Minimum.z = Bottom;
  Box.Maximum.z = static_cast<float>(LayerCount) * Thickness + Bottom;

  // Grid nodes; none lies on a layer plane.
  const float subStep = Thickness / static_cast<float>(SubSteps);
  const int32_t nodeCount = mesh.GetNodeCount();
  std::vector<TVector3i> grid(static_cast<size_t>(nodeCount));
  // The passes over the mesh run while the slicer is made, before a count can be set: on one
  // thread per processor, each part writing only its own records.
  const auto threads = static_cast<size_t>(GetThreadCount());
  parallelparts::ForEachRange(static_cast<size_t>(nodeCount), 65536, threads,
                              [&](size_t begin, size_t end) {
    for (auto i = static_cast<int32_t>(begin); i < static_cast<int32_t>(end); ++i) {
      const TMeshNodeRecord* node = mesh.GetNode(i);
      float x = node->X, y = node->Y, z = node->Z;
      if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
      TVector3i& g = grid[i];
      g.x = USFRoundToInt32(static_cast<long double>(x) / Resolution);
      g.y = USFRoundToInt32(static_cast<long double>(y) / Resolution);
      // Heights count sub-steps from the rounded bottom, so layer L's plane lies at L * SubSteps.
      g.z = USFRoundToInt32((static_cast<long double>(z) - Bottom) / subStep);
      // With 100 sub-steps, a node at 300 moves to 301 and so lies above plane 3. An edge then
      // either crosses a plane or misses it, and no cut has to deal with a plane through a corner.
      if (g.z % SubSteps == 0) ++g.z;
    }
  });
  const TIndexOf<TMeshNodeRecord> nodeIndex(
      nodeCount, [&](int32_t i) { return mesh.GetNode(i); }, &TMeshNodeRecord::Tag);
  const int32_t edgeCount = mesh.GetEdgeCount();
  // Dead edges are reported as null, so that an outdated index in one of them does not force the
  // map.
  const TIndexOf<TMeshEdgeRecord> edgeIndex(
      edgeCount,
      [&](int32_t i) -> const TMeshEdgeRecord* {
        const TMeshEdgeRecord* edge = mesh.GetEdge(i);
        return QGM_IsLiveEdge(edge) ? edge : nullptr;
      },
      &TMeshEdgeRecord::Index);

  // Edge lines.
  Edges.assign(static_cast<size_t>(edgeCount), TQTCTopologyEdgeEntry{});
  parallelparts::ForEachRange(static_cast<size_t>(edgeCount), 65536, threads,
                              [&](size_t begin, size_t end) {
    for (auto i = static_cast<int32_t>(begin); i < static_cast<int32_t>(end); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (!QGM_IsLiveEdge(edge)) continue;
      const TVector3i a = grid[nodeIndex(edge->Node1)];
      const TVector3i b = grid[nodeIndex(edge->Node2)];
      const int64_t dz = static_cast<int64_t>(b.z) - a.z;
      if (dz == 0) continue;
      // Slopes are per sub-step: an edge from z 101 to 301 whose x grows by 50 has slope 0.25.
      Edges[edgeIndex(edge)] = {a.x, a.y, a.z,
                                static_cast<float>(static_cast<int64_t>(b.x) - a.x) / dz,
                                static_cast<float>(static_cast<int64_t>(b.y) - a.y) / dz};
    }
  });

  // Trapezoids: the faces' parts below and above their middle corner, in face order.
  const int32_t faceCount = mesh.GetFaceCount();
  // The number of chunks follows from the faces and not from the threads, so joining the chunks in
  // order gives the same trapezoids for any thread count.
  const int32_t chunks = std::max<int32_t>(1, faceCount / 65536);
  std::vector<std::vector<TQTCTopologySlicerTrapezoid>> parts(static_cast<size_t>(chunks));
  parallelparts::ForEachPart(static_cast<size_t>(chunks), threads, [&](size_t c) {
    // The product is formed in 64 bits because faces times chunks can exceed an int32_t. One
    // chunk's end is the next one's begin, so no face is skipped or taken twice.
    const int32_t begin = static_cast<int32_t>(int64_t{faceCount} * c / chunks);
    const int32_t end = static_cast<int32_t>(int64_t{faceCount} * (c + 1) / chunks);
    for (int32_t i = begin; i < end; ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
      const int32_t edges[3] = {edgeIndex(face->Edge1), edgeIndex(face->Edge2),
                                edgeIndex(face->Edge3)};
      int32_t layer[3];
      // A corner's layer is that of the highest plane at or below it. The planes between two
      // corners are therefore the lower corner's layer plus one up to the higher corner's layer.
      for (int k = 0; k < 3; ++k) layer[k] = FloorDiv(grid[nodeIndex(corners[k])].z, SubSteps);
      int lowest = 0, highest = 0;
      for (int k = 1; k < 3; ++k) {
        if (layer[k] < layer[lowest]) lowest = k;
        if (layer[k] > layer[highest]) highest = k;
      }
      // All three corners lie between the same two planes, so none cuts the face. Past this test
      // lowest and highest differ, which the subtraction for the middle corner relies on.
      if (layer[lowest] == layer[highest]) continue;
      const int middle = 3 - lowest - highest;
      // Relies on edge k joining corner k to the next, so that edges k and (k + 2) % 3 meet at
      // corner k. Corner layers 0, 5, 2 give layers 1 to 2 with edges 0 and 2, then layers 3 to 5
      // with edges 0 and 1. Swapping the pair would reverse the segment and break the chains.
      if (layer[lowest] < layer[middle])
        parts[c].push_back(
            {layer[lowest] + 1, layer[middle], edges[lowest], edges[(lowest + 2) % 3]});
      if (layer[middle] < layer[highest])
        parts[c].push_back(
            {layer[middle] + 1, layer[highest], edges[(highest + 2) % 3], edges[highest]});
    }
  });
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  Trapezoids.reserve(total);
  for (auto& part : parts) {
    Trapezoids.insert(Trapezoids.end(), part.begin(), part.end());
    // Swapping with an empty vector releases the chunk's memory at once, which clearing it would
    // not do.
    std::vector<TQTCTopologySlicerTrapezoid>().swap(part);
  }

  // The last section takes what is left: 150 layers in sections of 64 give 64, 64 and 22.
  for (int32_t first = 0; first < LayerCount; first += SectionSize) {
    SectionStarts.push_back(first);
    SectionSizes.push_back(std::min(SectionSize, LayerCount - first));
  }

  // The trapezoids of each section, in trapezoid order.
  const int32_t sections = static_cast<int32_t>(SectionStarts.size());
  SectionOffsets.assign(static_cast<size_t>(sections) + 1, 0);
  // Gives the sections a trapezoid reaches, clamped to the existing layers; layers 60 to 130 reach
  // sections 0 to 2. The two outputs mean something only when the result is true.
  const auto sectionRange = [&](const TQTCTopologySlicerTrapezoid& t, int32_t& first,
                                int32_t& last) {
    first = std::max(t.FirstLayer, 0) / SectionSize;
    last = std::min(t.LastLayer, LayerCount - 1) / SectionSize;
    return t.LastLayer >= 0 && t.FirstLayer < LayerCount;
  };
  int32_t first = 0, last = 0;
  for (const TQTCTopologySlicerTrapezoid& t : Trapezoids)
    if (sectionRange(t, first, last))
      for (int32_t k = first; k <= last; ++k) ++SectionOffsets[k + 1];
  // Turns the counts, stored one place further on, into start offsets. The entries can then share
  // one array of exactly the needed size.
  for (int32_t k = 0; k < sections; ++k) SectionOffsets[k + 1] += SectionOffsets[k];
  SectionTrapezoids.resize(static_cast<size_t>(SectionOffsets[sections]));
  // A copy of the starts serves as write positions, leaving the offsets intact for readers.
  std::vector<int32_t> fill(SectionOffsets.begin(), SectionOffsets.end() - 1);
  for (int32_t i = 0; i < static_cast<int32_t>(Trapezoids.size()); ++i)
    if (sectionRange(Trapezoids[i], first, last))
      for (int32_t k = first; k <= last; ++k) SectionTrapezoids[fill[k]++] = i;
}

// ---- sections and layers ----

// Per layer of a section, the trapezoids that cut it, in reverse trapezoid order (each
// trapezoid is pushed at the front of its layers' lists).
struct TQTCTopologySlicer::TSectionLists {
  int32_t First;
  std::vector<int32_t> Offsets;  // layer i's entries: [Offsets[i], Offsets[i + 1])
  std::vector<int32_t> Entries;
};

// Sorts a section's trapezoids by layer: count, sum up, fill. The range may be part of a section,
// as for a single layer, but must not cross into the next, because candidates come from the
// section holding the first layer. Trapezoids outside the range run through empty loops.
TQTCTopologySlicer::TSectionLists TQTCTopologySlicer::PrepareSection(int32_t first,
                                                                     int32_t count) const {
  TSectionLists lists{first, std::vector<int32_t>(static_cast<size_t>(count) + 1, 0), {}};
  const int32_t last = first + count - 1;
  const int32_t section = first / SectionSize;
  const int32_t* begin = SectionTrapezoids.data() + SectionOffsets[section];
  const int32_t* end = SectionTrapezoids.data() + SectionOffsets[section + 1];
  for (const int32_t* t = begin; t != end; ++t) {
    const TQTCTopologySlicerTrapezoid& trapezoid = Trapezoids[*t];
    for (int32_t l = std::max(trapezoid.FirstLayer, first);
         l <= std::min(trapezoid.LastLayer, last); ++l)
      ++lists.Offsets[l - first + 1];
  }
  for (int32_t i = 0; i < count; ++i) lists.Offsets[i + 1] += lists.Offsets[i];
  lists.Entries.resize(static_cast<size_t>(lists.Offsets[count]));
  std::vector<int32_t> fill(lists.Offsets.begin(), lists.Offsets.end() - 1);
  // Walking backwards is what gives the reversed order. The order decides where chains start, so a
  // change here changes the contours' start points.
  for (const int32_t* at = end; at != begin;) {
    const int32_t t = *--at;
    const TQTCTopologySlicerTrapezoid& trapezoid = Trapezoids[t];
    for (int32_t l = std::max(trapezoid.FirstLayer, first);
         l <= std::min(trapezoid.LastLayer, last); ++l)
      lists.Entries[fill[l - first]++] = t;
  }
  return lists;
}

// Faces sharing an edge read the same entry and so get the identical point, which makes
// neighbouring segments meet exactly. With X = 0, Z = 101 and slope 0.25, layer 2 gives dz = 99
// and x = 24.75, which rounds to 25 at scale 1.
TQGS_USFPolyPoint TQTCTopologySlicer::CutPoint(int32_t edge, int32_t layer, float scale) const {
  const TQTCTopologyEdgeEntry& e = Edges[edge];
  const float dz = static_cast<float>(static_cast<int64_t>(layer) * SubSteps - e.Z);
  const float x = static_cast<float>(e.X) + e.SlopeX * dz;
  const float y = static_cast<float>(e.Y) + e.SlopeY * dz;
  return {RoundFloatToInt32(x * scale), RoundFloatToInt32(y * scale)};
}

// Links one layer's cut segments through their shared edges and walks the chains. Slice
// nodes are made per layer for the edges the layer cuts, in the order they are first met.
class TQTCTopologySlicer::TLayerExtractor {
public:
  explicit TLayerExtractor(const TQTCTopologySlicer& slicer) : Slicer(slicer) {}

  // Turns one layer's trapezoids into contours appended to the output. A node stands for a cut
  // edge and a trapezoid links its edge A to its edge B. On a closed, consistently oriented mesh
  // an edge is A for one face and B for the other, so both links get set.
  void Extract(const int32_t* entries, int32_t entryCount, int32_t layer, float units,
               TQTCTopologyLayer& out) {
    // Converts grid steps to USF steps; the tolerance is converted too, because simplification
    // runs on the converted points.
    const float scale = Slicer.Resolution / units;
    const float tolerance = Slicer.Tolerance / units;
    Reset(entryCount);
    for (int32_t i = 0; i < entryCount; ++i) {
      const TQTCTopologySlicerTrapezoid& t = Slicer.Trapezoids[entries[i]];
      const int32_t a = NodeOf(t.EdgeA);
      const int32_t b = NodeOf(t.EdgeB);
      Nodes[b].Previous = a;
      Nodes[a].Next = b;
    }

    std::vector<TQGS_USFPolyPoint>& points = out.Points;
    // A fresh number for each walk tells its nodes from those of earlier walks without clearing
    // marks; 0 stays reserved for nodes not yet met.
    int32_t visit = 1;
    for (size_t n = 0; n < Nodes.size(); ++n) {
      if (Nodes[n].Mark != 0) continue;
      // Forward to the chain's end.
      int32_t end = static_cast<int32_t>(n);
      Nodes[end].Mark = visit;
      // Stops at an open end or at a node already marked, which in a closed chain is the starting
      // node. Beginning from the end lets the backward walk cover an open chain that was entered
      // in its middle.
      while (Nodes[end].Next >= 0 && Nodes[Nodes[end].Next].Mark == 0) {
        end = Nodes[end].Next;
        Nodes[end].Mark = visit;
      }
      ++visit;
      // Back from the end, emitting; a closed chain repeats its first point.
      const size_t start = points.size();
      const auto emit = [&](int32_t node) {
        points.push_back(Slicer.CutPoint(Nodes[node].Edge, layer, scale));
      };
      emit(end);
      Nodes[end].Mark = visit;
      for (int32_t p = end;;) {
        const int32_t q = Nodes[p].Previous;
        if (q < 0) break;
        // Nodes marked by the forward walk carry the previous number, so a match means this
        // backward walk has come round. For links 0 to 1 to 2 to 0, the forward walk ends at 2 and
        // the points come out as 2, 1, 0, 2.
        if (Nodes[q].Mark == visit) {
          emit(end);
          break;
        }
        p = q;
        emit(p);
        Nodes[p].Mark = visit;
      }
      ++visit;
      // A chain cut short by a non-manifold or inconsistently oriented mesh can be a single
      // point: it carries no contour and the USF writer refuses it.
      int32_t count = static_cast<int32_t>(points.size() - start);
      if (count < 2) {
        points.resize(start);
        continue;
      }
      // Two points have nothing between them to drop. Simplification keeps both ends, so a closed
      // contour still repeats its first point.
      if (count > 2) count = Simplify(points.data() + start, count, tolerance);
      points.resize(start + static_cast<size_t>(count));
      out.ContourCounts.push_back(count);
    }
  }

private:
  struct TNode {
    int32_t Edge;
    // Previous and Next are node indices, with -1 for no neighbour.
    int32_t Previous;
    int32_t Next;
    int32_t Mark;
  };

  // The table size is a power of two and at least four times the entries. An entry adds at most
  // two nodes, so at least half the slots stay free and a search meets an empty one. Ten entries
  // give 64 slots for at most 20 nodes.
  void Reset(int32_t entryCount) {
    Nodes.clear();
    size_t size = 16;
    while (size < static_cast<size_t>(entryCount) * 4) size *= 2;
    Slots.assign(size, -1);
  }

  // Finds an edge's node or makes it, stepping to the next slot on a collision. The mask replaces
  // a remainder and works because the size is a power of two. New nodes take the next index, which
  // fixes the order in which chains are started.
  int32_t NodeOf(int32_t edge) {
    const size_t mask = Slots.size() - 1;
    for (size_t h = (static_cast<uint32_t>(edge) * 2654435761u) & mask;; h = (h + 1) & mask) {
      const int32_t node = Slots[h];
      if (node < 0) {
        Slots[h] = static_cast<int32_t>(Nodes.size());
        Nodes.push_back({edge, -1, -1, 0});
        return Slots[h];
      }
      if (Nodes[node].Edge == edge) return node;
    }
  }

  int32_t Simplify(TQGS_USFPolyPoint* points, int32_t count, float tolerance) {
    // The array only grows and new places hold 0, while the mark value is raised before use, so
    // old marks are not mistaken for current ones.
    if (Marks.size() < static_cast<size_t>(count)) Marks.resize(static_cast<size_t>(count), 0);
    ++MarkValue;
    TRDPAlgorithm_USFPointArray(points, count, Marks.data(), MarkValue, tolerance).Execute();
    int32_t kept = 0;
    // Compacts in place; the write position does not pass the read position, so no unread point is
    // overwritten.
    for (int32_t i = 0; i < count; ++i)
      if (Marks[i] == MarkValue) points[kept++] = points[i];
    return kept;
  }

  const TQTCTopologySlicer& Slicer;
  std::vector<TNode> Nodes;
  std::vector<int32_t> Slots;
  std::vector<int32_t> Marks;
  int32_t MarkValue = 0;
};

// Gives an empty result for a layer out of range. Otherwise it lists the trapezoids in the same
// order as a whole section does, so the contours match those written to the file.
TQTCTopologyLayer TQTCTopologySlicer::ExtractLayer(int32_t layer, float units) const {
  TQTCTopologyLayer out;
  if (layer < 0 || layer >= LayerCount) return out;
  const TSectionLists lists = PrepareSection(layer, 1);
  TLayerExtractor(*this).Extract(lists.Entries.data(), lists.Offsets[1], layer, units, out);
  return out;
}

// Reads the slicer's data without changing it and keeps its lists and scratch space local, which
// is what allows several sections to run at once.
std::vector<TQTCTopologyLayer> TQTCTopologySlicer::SliceSection(int32_t section,
                                                                float units) const {
  const int32_t first = SectionStarts[section];
  const int32_t count = SectionSizes[section];
  const TSectionLists lists = PrepareSection(first, count);
  std::vector<TQTCTopologyLayer> layers(static_cast<size_t>(count));
  // One extractor serves the section's layers, so its buffers are reused instead of allocated per
  // layer.
  TLayerExtractor extractor(*this);
  for (int32_t i = 0; i < count; ++i)
    extractor.Extract(lists.Entries.data() + lists.Offsets[i], lists.Offsets[i + 1] - lists.Offsets[i],
                      first + i, units, layers[i]);
  return layers;
}

// At least 1, which WriteUSF needs because it advances by this number. The constructor also calls
// it, before a count can be set, and so gets the processor count.
int32_t TQTCTopologySlicer::GetThreadCount() const {
  return ThreadCount > 0 ? ThreadCount : std::max(1, TSystemInformation::GetProcessorCount());
}

// Slices up to one section per thread in parallel, then writes that batch in layer order from the
// calling thread. Three sections on two threads run as sections 0 and 1, then 2. At most one batch
// of contours is held in memory.
void TQTCTopologySlicer::WriteUSF(TStream& target, TProgressHandler* progress,
                                  const TCancelQuery& cancel) {
  constexpr float Units = 0.001f;
  TQGS_SliceExporter_USF exporter(&target, false, LayerCount, Units);
  exporter.SetBox(Box);
  exporter.WriteHeader();
  const auto cancelled = [&] { return cancel && cancel(); };

  const int32_t threads = GetThreadCount();
  const int32_t sectionCount = static_cast<int32_t>(SectionStarts.size());
  for (int32_t batch = 0; batch < sectionCount; batch += threads) {
    const int32_t n = std::min(threads, sectionCount - batch);
    // The poll before the batch's first section; the others poll before they are written.
    if (cancelled()) throw ECalculationTerminated();
    std::vector<std::vector<TQTCTopologyLayer>> results(static_cast<size_t>(n));
    std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
    const auto work = [&](int32_t k) {
      // An exception that left a std::thread would end the process, so it is stored and raised
      // again on the calling thread. Results and errors have one slot per section, so no lock is
      // needed.
      try {
        results[k] = SliceSection(batch + k, Units);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    };
    std::vector<std::thread> workers;
    for (int32_t k = 1; k < n; ++k) workers.emplace_back(work, k);
    // The calling thread takes the batch's first section itself, so a batch of n starts n - 1
    // threads.
    work(0);
    // Joining comes before any rethrow: the workers write to local vectors, and destroying a
    // thread that is still joinable terminates the program.
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& error : errors)
      if (error) std::rethrow_exception(error);

    for (int32_t k = 0; k < n; ++k) {
      if (k > 0 && cancelled()) throw ECalculationTerminated();
      const int32_t first = SectionStarts[batch + k];
      for (size_t i = 0; i < results[k].size(); ++i) {
        const int32_t layer = first + static_cast<int32_t>(i);
        TQTCTopologyLayer& data = results[k][i];
        // The height is set before the layer is written, and empty layers go through the same
        // calls, so the file's layers stay in step with the index.
        exporter.SetLayerZ(GetLayerZ(layer));
        exporter.WriteRawLayer(layer, data.Points.data(), true,
                               static_cast<int32_t>(data.ContourCounts.size()),
                               data.ContourCounts.data());
        exporter.NextLayer();
        if (progress != nullptr) progress->SetProgress((layer + 1) * 100 / LayerCount, "");
      }
      // Releases the section's contours once written instead of holding them until the batch ends.
      results[k].clear();
      results[k].shrink_to_fit();
    }
  }
  // Reached after the last layer only; a cancellation or an error leaves by exception before it.
  exporter.Finish(nullptr);
}
