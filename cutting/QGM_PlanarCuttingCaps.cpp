// The flat caps of a plane cut: the cut contours become a planar graph of exact rational points,
// crossing segments are split, the rectangle around them is triangulated, and every triangle of
// a region that the contours' evidence puts inside the solid is added once facing down (upper
// piece) and once facing up (lower piece), on the very cut nodes the split sides use.
#include "cutting/QGM_PlanarCutting.h"

#include "geometry2d/MPQHeap.h"
#include "geometry2d/RGraphContainer.h"
#include "geometry2d/RLineSegmentIntersection.h"
#include "geometry2d/RSeidelTria.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "repair/QGB_IntegerMesh.h"

#include <array>
#include <cmath>

// Reaches into the cut's records while the caps are built; lives only inside BuildCaps.
class TPlanarCapBuilder {
public:
  TPlanarCapBuilder(TQGM_PlanarCutting& cut, TRGraphContainer& graph)
      : Cut(cut), Graph(graph), Library(*graph.GetLibrary()) {}

  void SetExactCutPoint(const TIntegerMeshEdge* edge, mpq_ptr x, mpq_ptr y) const;
  std::vector<bool> ClassifyCapTriangles();
  // Whether the triangle runs along the segment A -> B; the weight is the whole segment's length.
  bool IsSameDirection(const TPlanarCuttingFaceRecord& record, int32_t start, int32_t end,
                       float& weight) const;
  TQGM_PlanarCutting::TCapEdgeRecord& GetCapEdge(int32_t line);
  void AddCapFaces();

private:
  TMeshNodeRecord* CapNode(int32_t point);
  // The points' coordinates as floats, taken once for the whole graph.
  void TakePointXYs();
  void PointXY(int32_t point, float& x, float& y) const {
    x = PointXYs[static_cast<size_t>(point)][0];
    y = PointXYs[static_cast<size_t>(point)][1];
  }

  TQGM_PlanarCutting& Cut;
  TRGraphContainer& Graph;
  const TGMPLibrary& Library;
  // Per point of the graph: its output node once made.
  std::vector<TMeshNodeRecord*> CapNodes;
  std::vector<std::array<float, 2>> PointXYs;
};

// Solves the edge for height 0: x = p0.x - dx * p0.z / dz, put over the single denominator dz so
// that it stays an exact fraction. With p0 = (0, 0, -1) and p1 = (3, 0, 2), dx and dz are both -3,
// the numerator is -3 * 0 - (-3) * (-1) = -3, and -3 / -3 gives x = 1. The two ends must lie at
// different heights, because dz becomes the denominator.
void TPlanarCapBuilder::SetExactCutPoint(const TIntegerMeshEdge* edge, mpq_ptr x,
                                         mpq_ptr y) const {
  const TIntegerMeshNode* p0 = edge->node1;
  const TIntegerMeshNode* p1 = edge->node2;
  const int64_t dx = int64_t{p0->x} - p1->x;
  const int64_t dy = int64_t{p0->y} - p1->y;
  const int64_t dz = int64_t{p0->z} - p1->z;
  const int64_t numerators[2] = {dz * p0->x - dx * p0->z, dz * p0->y - dy * p0->z};
  mpq_ptr targets[2] = {x, y};
  // The GMP setter takes a long; where that is narrower than 64 bits the build stops here instead
  // of cutting numerators short.
  static_assert(sizeof(long) >= sizeof(int64_t));
  for (int32_t k = 0; k < 2; ++k) {
    Library.MpzSetSi(mpq_numref(targets[k]), static_cast<long>(numerators[k]));
    Library.MpzSetSi(mpq_denref(targets[k]), static_cast<long>(dz));
    // GMP's rational arithmetic expects lowest terms and a positive denominator, while dz may be
    // negative.
    Library.MpqCanonicalize(targets[k]);
  }
}

void TPlanarCapBuilder::TakePointXYs() {
  // The heap's approximation is the rational truncated to a double as GMP converts it; a
  // rational beyond its range is converted here.
  const TMPQHeap& heap = *Graph.GetMPQHeap();
  const auto coordinate = [&](mpq_srcptr q) {
    const double approximation = heap.Approximation(q);
    return static_cast<float>(std::isnan(approximation) ? Library.MpqGetD(q) : approximation);
  };
  // Unused points keep (0, 0), so that an index here is still the graph's point number.
  PointXYs.assign(static_cast<size_t>(Graph.PointCount), {0, 0});
  for (int32_t i = 0; i < Graph.PointCount; ++i)
    if (Graph.Points[i].Used & 1)
      PointXYs[static_cast<size_t>(i)] = {coordinate(Graph.Points[i].Point->X),
                                          coordinate(Graph.Points[i].Point->Y)};
}

bool TPlanarCapBuilder::IsSameDirection(const TPlanarCuttingFaceRecord& record, int32_t start,
                                        int32_t end, float& weight) const {
  float ax, ay, bx, by, sx, sy, ex, ey;
  PointXY(record.A->GraphPoint, ax, ay);
  PointXY(record.B->GraphPoint, bx, by);
  PointXY(start, sx, sy);
  PointXY(end, ex, ey);
  // Taken from B to A, hence the negative product for the same direction: A = (0, 0), B = (2, 0),
  // start = (0, 0), end = (1, 0) give -2 * 1 = -2, so true, with weight 2.
  const float abx = ax - bx;
  const float aby = ay - by;
  weight = std::sqrt(abx * abx + aby * aby);
  const float along = abx * (ex - sx) + aby * (ey - sy);
  return along < 0;
}

// Flood-fills the triangles into regions: untagged lines are crossed, lines tagged with a cut face
// are borders. Each border line votes by its direction along the triangle's own walk, and the
// votes decide the whole region at once. PointXYs must be filled before, since the votes are
// measured on it.
std::vector<bool> TPlanarCapBuilder::ClassifyCapTriangles() {
  const int32_t lineCount = Graph.LineCount;
  const int32_t triangleCount = Graph.TriangleCount;
  std::vector<int32_t> firstTriangle(lineCount, -1), secondTriangle(lineCount, -1);
  for (int32_t t = 0; t < triangleCount; ++t) {
    const TGCTriangle* triangle = Graph.Triangles[t];
    if (triangle == nullptr) continue;
    for (int32_t line : {triangle->LineA, triangle->LineB, triangle->LineC}) {
      if (firstTriangle[line] < 0) firstTriangle[line] = t;
      else if (secondTriangle[line] < 0) secondTriangle[line] = t;
    }
  }

  struct TRegion {
    int32_t AgreeCount = 0;
    int32_t DisagreeCount = 0;
    float AgreeSum = 0;
    float DisagreeSum = 0;
    bool Inside = false;
  };
  // Region 0 is a placeholder: in regionOf it means not yet visited, in outerRegion not yet found.
  // Real regions count from 1.
  std::vector<TRegion> regions(1);
  std::vector<int32_t> regionOf(triangleCount, 0);
  int32_t outerRegion = 0;
  std::vector<int32_t> stack;
  for (int32_t t = 0; t < triangleCount; ++t) {
    if (Graph.Triangles[t] == nullptr || regionOf[t] != 0) continue;
    const int32_t id = static_cast<int32_t>(regions.size());
    regions.emplace_back();
    // Marked when pushed, not when popped, so that no triangle gets onto the stack twice.
    regionOf[t] = id;
    stack.push_back(t);
    while (!stack.empty()) {
      const TGCTriangle* triangle = Graph.Triangles[stack.back()];
      const int32_t current = stack.back();
      stack.pop_back();
      const int32_t lines[3] = {triangle->LineA, triangle->LineB, triangle->LineC};
      for (int32_t k = 0; k < 3; ++k) {
        const TGCLine* line = Graph.Lines[lines[k]].Line;
        // Point 0 is taken for a corner of the frame, which holds because BuildCaps adds the
        // corners before the crossings. The region touching it is the outside.
        if (outerRegion == 0 && (line->PointA == 0 || line->PointB == 0)) outerRegion = id;
        const int32_t tag = Graph.Lines[lines[k]].Tag;
        if (tag >= 0) {
          const TGCLine* next = Graph.Lines[lines[(k + 1) % 3]].Line;
          const bool bShared = line->PointB == next->PointA || line->PointB == next->PointB;
          const int32_t end = bShared ? line->PointB : line->PointA;
          const int32_t start = bShared ? line->PointA : line->PointB;
          float weight = 0;
          if (IsSameDirection(Cut.CutFaces[tag], start, end, weight)) {
            ++regions[id].AgreeCount;
            regions[id].AgreeSum += weight;
          } else {
            ++regions[id].DisagreeCount;
            regions[id].DisagreeSum += weight;
          }
        } else {
          // The triangle on the far side of the line, or -1 at the rim of the triangulation.
          const int32_t other =
              firstTriangle[lines[k]] == current ? secondTriangle[lines[k]] : firstTriangle[lines[k]];
          if (other >= 0 && regionOf[other] == 0) {
            regionOf[other] = id;
            stack.push_back(other);
          }
        }
      }
    }
    TRegion& region = regions[id];
    constexpr float Limit = 0.1f;
    // Length normally outweighs number, so a few long segments beat many tiny ones. Only when both
    // sums are at most 0.1 do the counts decide: sums 0.04 and 0.03 with one vote for and two
    // against give outside. A tie, or a region without votes, is outside.
    if (region.AgreeSum <= Limit && region.DisagreeSum <= Limit)
      region.Inside = region.DisagreeCount < region.AgreeCount;
    else
      region.Inside = region.DisagreeSum < region.AgreeSum;
    // Contradicting evidence of real length is reported but still decided: 2.0 against 0.5 is
    // inside with the flag set, 2.0 against 0.05 is inside without it.
    if (region.AgreeSum > Limit && region.DisagreeSum > Limit) Cut.Problem = true;
  }
  std::vector<bool> inside(triangleCount, false);
  for (int32_t t = 0; t < triangleCount; ++t) {
    const int32_t id = regionOf[t];
    inside[t] = id != 0 && id != outerRegion && regions[id].Inside;
  }
  return inside;
}

// A tagged point is a crossing and gives back the node the split sides already use, which is what
// joins the cap to them. Other points, such as those where contours cross each other, get one new
// node at height 0, remembered in CapNodes for the next edge that asks.
TMeshNodeRecord* TPlanarCapBuilder::CapNode(int32_t point) {
  TMeshNodeRecord*& made = CapNodes[static_cast<size_t>(point)];
  if (made != nullptr) return made;
  const int32_t tag = Graph.Points[point].Tag;
  if (tag >= 0) return Cut.Crossings[tag].CutNode;
  float x, y;
  PointXY(point, x, y);
  TMeshNodeRecord* node = Cut.Output->AddNode();
  node->X = x * Cut.Unit;
  node->Y = y * Cut.Unit;
  node->Z = 0;
  made = node;
  return node;
}

// Makes the line's pair of edges on first use, one for each piece, so that neighbouring cap
// triangles of a piece share theirs. A set Upper marks the pair as made; CapEdges must already
// have its size.
TQGM_PlanarCutting::TCapEdgeRecord& TPlanarCapBuilder::GetCapEdge(int32_t line) {
  TQGM_PlanarCutting::TCapEdgeRecord& edges = Cut.CapEdges[static_cast<size_t>(line)];
  if (edges.Upper != nullptr) return edges;
  const TGCLine* record = Graph.Lines[line].Line;
  TMeshNodeRecord* a = CapNode(record->PointA);
  TMeshNodeRecord* b = CapNode(record->PointB);
  TMeshEdgeRecord* upper = Cut.Output->AddEdge(a, b);
  edges = {upper, Cut.Output->AddEdge(a, b)};
  return edges;
}

void TPlanarCapBuilder::AddCapFaces() {
  // Comes first because both the classification and CapNode read these coordinates.
  TakePointXYs();
  const std::vector<bool> inside = ClassifyCapTriangles();
  CapNodes.assign(static_cast<size_t>(Graph.PointCount), nullptr);
  Cut.CapEdges.assign(static_cast<size_t>(Graph.LineCount), {nullptr, nullptr});
  // Contour lines get their edges even where no inside triangle borders them.
  for (int32_t line = 0; line < Graph.LineCount; ++line)
    if ((Graph.Lines[line].Used & 1) && Graph.Lines[line].Tag >= 0) GetCapEdge(line);
  for (int32_t t = 0; t < Graph.TriangleCount; ++t) {
    const TGCTriangle* triangle = Graph.Triangles[t];
    if (triangle == nullptr || !inside[t]) continue;
    TQGM_PlanarCutting::TCapEdgeRecord first = GetCapEdge(triangle->LineA);
    TQGM_PlanarCutting::TCapEdgeRecord second = GetCapEdge(triangle->LineB);
    TQGM_PlanarCutting::TCapEdgeRecord third = GetCapEdge(triangle->LineC);
    // Counter-clockwise seen from above: reversed for the upper piece, whose cap faces down.
    Cut.AddTaggedFace(third.Upper, second.Upper, first.Upper, PlanarCutUpperCap);
    Cut.AddTaggedFace(first.Lower, second.Lower, third.Lower, PlanarCutLowerCap);
  }
  CapNodes.clear();
}

void TQGM_PlanarCutting::BuildCaps() {
  // Declared before the graph and so destroyed after it: the graph's points refer to rationals
  // made by this heap.
  TMPQHeap heap(GMP);
  // The sweep and the triangulation take the lines' directions from their end points: the graph
  // spares the two rationals per line.
  TRGraphContainer graph(&heap, true, false);
  // The frame around the whole mesh, also where only a part of it is cut: the same frame gives
  // the same triangles.
  TIntegerBox box;
  if (Border != nullptr) box = Border->Box;
  else Mesh->GetOutbox(box);
  // One unit of margin keeps the contours clear of the frame: a box from 0 to 10 gets corners at
  // -1 and 11. The tag -1 on its points and lines says that no crossing or cut face belongs to
  // them.
  const int32_t corners[4][2] = {{box.minX - 1, box.minY - 1},
                                 {box.maxX + 1, box.minY - 1},
                                 {box.maxX + 1, box.maxY + 1},
                                 {box.minX - 1, box.maxY + 1}};
  int32_t cornerPoints[4];
  for (int32_t k = 0; k < 4; ++k) {
    mpq_ptr x = heap.NewRational();
    mpq_ptr y = heap.NewRational();
    GMP->MpqSetSi(x, corners[k][0], 1);
    GMP->MpqSetSi(y, corners[k][1], 1);
    cornerPoints[k] = graph.AddPoint(x, y, -1);
  }
  for (int32_t k = 0; k < 4; ++k)
    if (cornerPoints[k] != cornerPoints[(k + 1) % 4])
      graph.AddLine(cornerPoints[k], cornerPoints[(k + 1) % 4], -1);

  TPlanarCapBuilder builder(*this, graph);
  // Must run before the lines are added, which refer to GraphPoint. The tag is later used as a
  // position in Crossings, so Index has to match that position; the same holds for CutFaces below.
  for (auto& crossing : Crossings) {
    if (!IsCrossingRecordUsed(crossing)) continue;
    mpq_ptr x = heap.NewRational();
    mpq_ptr y = heap.NewRational();
    builder.SetExactCutPoint(crossing.Edge, x, y);
    crossing.GraphPoint = graph.AddPoint(x, y, crossing.Index);
  }
  for (const auto& record : CutFaces) {
    if (record.State == PlanarCutExcluded) continue;
    // Two crossings on one graph point would give a line without length or direction.
    if (record.A->GraphPoint != record.B->GraphPoint)
      graph.AddLine(record.A->GraphPoint, record.B->GraphPoint, record.Index);
  }
  {
    // The triangulation needs lines that meet only in points, so the crossing segments are split
    // first.
    TRLineSegmentIntersection sweep(&heap);
    sweep.AssignGraph(&graph);
    sweep.FindIntersections();
    sweep.Execute();
  }
  {
    TRSeidelTria triangulation(&heap);
    triangulation.AssignGraph(&graph);
    // A fixed insertion order gives the same triangles for the same graph on each run.
    triangulation.SetRandomOrder(false);
    triangulation.Triangulate();
  }
  builder.AddCapFaces();
}
