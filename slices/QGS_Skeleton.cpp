// Skeleton raster, its border graph and the extraction of simplified longest paths.
#include "slices/QGS_Skeleton.h"

#include <algorithm>
#include <cmath>

namespace {

double SquaredDistance(double ax, double ay, double bx, double by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Distance of q from the infinite line through a and b (from a when they coincide).
double LineDistance(double ax, double ay, double bx, double by, double qx, double qy) {
  const double dx = bx - ax, dy = by - ay;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length == 0) return std::sqrt(SquaredDistance(ax, ay, qx, qy));
  return std::fabs(dx * (qy - ay) - dy * (qx - ax)) / length;
}

}  // namespace

// ---- localization ----

TSkeletonLocalization::TSkeletonLocalization(double originX, double originY, double cellSize,
                                             double width, double height, double reach)
    : CellSize(cellSize),
      OriginX(originX / cellSize),
      OriginY(originY / cellSize),
      Reach(reach),
      Columns(std::max(2, static_cast<int32_t>(std::floor(width / cellSize)) + 1)),
      Rows(std::max(2, static_cast<int32_t>(std::floor(height / cellSize)) + 1)),
      Cells(static_cast<size_t>(Columns) * static_cast<size_t>(Rows), nullptr) {
  Frontier.reserve(Cells.size());
  NextFrontier.reserve(Cells.size());
}

TSkeletonPoint* TSkeletonLocalization::AddPoint(double x, double y) {
  PointStore.push_back({static_cast<int32_t>(PointStore.size()),
                        std::nearbyint(x / CellSize - OriginX),
                        std::nearbyint(y / CellSize - OriginY), nullptr});
  return &PointStore.back();
}

void TSkeletonLocalization::Register(int32_t pixel, TSkeletonSegment* segment) {
  TSkeletonCellEntry*& head = Cells[static_cast<size_t>(pixel)];
  TSkeletonCellEntry* entry = CellStore.New();
  *entry = {segment, head};
  head = entry;
}

TSkeletonSegment* TSkeletonLocalization::AddSegment(TSkeletonPoint* first, TSkeletonPoint* second,
                                                    int32_t sideId) {
  SegmentStore.push_back({static_cast<int32_t>(SegmentStore.size()), first, second, sideId});
  TSkeletonSegment* segment = &SegmentStore.back();
  Frontier.clear();
  auto claim = [&](int32_t column, int32_t row) {
    if (!Inside(column, row)) return;
    const int32_t pixel = column + row * Columns;
    const TSkeletonCellEntry* head = Cells[static_cast<size_t>(pixel)];
    if (head != nullptr && head->Segment == segment) return;
    Register(pixel, segment);
    Frontier.push_back(pixel);
  };
  auto claimRows = [&](int32_t column, double ya, double yb) {
    const auto r0 = static_cast<int32_t>(std::nearbyint(std::min(ya, yb)));
    const auto r1 = static_cast<int32_t>(std::nearbyint(std::max(ya, yb)));
    for (int32_t r = r0; r <= r1; ++r) claim(column, r);
  };
  const TSkeletonPoint* a = first->x <= second->x ? first : second;
  const TSkeletonPoint* b = a == first ? second : first;
  if (a->x == b->x) {
    claimRows(static_cast<int32_t>(std::floor(a->x)), a->y, b->y);
  } else {
    const double slope = (b->y - a->y) / (b->x - a->x);
    for (auto c = static_cast<int32_t>(std::floor(a->x)); c <= static_cast<int32_t>(b->x); ++c) {
      const double x0 = std::max<double>(c, a->x);
      const double x1 = std::min<double>(c + 1, b->x);
      claimRows(c, a->y + slope * (x0 - a->x), a->y + slope * (x1 - a->x));
    }
  }
  TSkeletonPoint* points[2] = {first, second};
  for (TSkeletonPoint* p : points) {
    LinkStore.push_back({segment, p->Segments});
    p->Segments = &LinkStore.back();
  }
  for (double d = 1.5 * Reach; d > 0; d -= 1) {
    NextFrontier.clear();
    for (const int32_t pixel : Frontier) {
      const int32_t column = pixel % Columns, row = pixel / Columns;
      const int32_t neighbours[4][2] = {
          {column - 1, row}, {column + 1, row}, {column, row - 1}, {column, row + 1}};
      for (const auto& n : neighbours) {
        if (!Inside(n[0], n[1])) continue;
        const int32_t q = n[0] + n[1] * Columns;
        const TSkeletonCellEntry* head = Cells[static_cast<size_t>(q)];
        if (head != nullptr && head->Segment == segment) continue;
        Register(q, segment);
        NextFrontier.push_back(q);
      }
    }
    Frontier.swap(NextFrontier);
  }
  return segment;
}

int32_t TSkeletonLocalization::PixelSide(int32_t column, int32_t row) const {
  if (!Inside(column, row)) return 0;
  const TSkeletonCellEntry* head = Cells[static_cast<size_t>(column + row * Columns)];
  if (head == nullptr) return 0;
  bool mixed = false;
  for (const TSkeletonCellEntry* e = head->Next; e != nullptr && !mixed; e = e->Next)
    mixed = e->Segment->SideId != head->Segment->SideId;
  if (!mixed) return 0;
  // Nearest by squared distance; the segment for the side test is settled once at the end.
  const double px = column, py = row;
  double best = -1;
  const TSkeletonSegment* nearest = nullptr;
  const TSkeletonPoint* nearestEnd = nullptr;
  for (const TSkeletonCellEntry* e = head; e != nullptr; e = e->Next) {
    const TSkeletonSegment* s = e->Segment;
    const double ax = s->First->x, ay = s->First->y, bx = s->Second->x, by = s->Second->y;
    const double dx = bx - ax, dy = by - ay;
    const double squared = dx * dx + dy * dy;
    double distance;
    const TSkeletonPoint* end = nullptr;
    if (squared == 0) {
      distance = SquaredDistance(ax, ay, px, py);
    } else {
      const double t = (px - ax) * dx + (py - ay) * dy;
      if (t >= 0 && t <= squared) {
        const double cross = dx * (py - ay) - dy * (px - ax);
        distance = cross * cross / squared;
      } else {
        end = t < 0 ? s->First : s->Second;
        distance = SquaredDistance(end->x, end->y, px, py);
      }
    }
    if (nearest == nullptr || distance < best) {
      best = distance;
      nearest = s;
      nearestEnd = end;
    }
  }
  const TSkeletonSegment* chosen = nearest;
  if (nearestEnd != nullptr) {
    // Beyond an end: the side is judged by whichever segment at that end point lies farther
    // from the pixel, so that convex and concave corners split correctly. The list runs newest
    // first: on a tie the earlier-linked one wins.
    double farthest = -1;
    for (const TSkeletonSegmentLink* l = nearestEnd->Segments; l != nullptr; l = l->Next) {
      const TSkeletonSegment* o = l->Segment;
      const double d = LineDistance(o->First->x, o->First->y, o->Second->x, o->Second->y, px, py);
      if (d >= farthest) {
        farthest = d;
        chosen = o;
      }
    }
  }
  best = std::sqrt(best);
  if (chosen == nullptr || best > Reach) return 0;
  const double cross = (chosen->Second->x - chosen->First->x) * (py - chosen->First->y) -
                       (chosen->Second->y - chosen->First->y) * (px - chosen->First->x);
  return cross >= 0 ? chosen->SideId : 0;
}

// ---- bitmap ----

TSkeletonBitmap::TSkeletonBitmap(const TSkeletonLocalization& localization)
    : Columns(localization.GetColumns()),
      Rows(localization.GetRows()),
      Sides(static_cast<size_t>(Columns) * static_cast<size_t>(Rows), 0) {
  for (int32_t r = 0; r < Rows; ++r)
    for (int32_t c = 0; c < Columns; ++c)
      Sides[static_cast<size_t>(c + r * Columns)] = localization.PixelSide(c, r);
}

int32_t TSkeletonBitmap::Value(int32_t column, int32_t row) const {
  if (column < 0 || column >= Columns || row < 0 || row >= Rows) return 0;
  return Sides[static_cast<size_t>(column + row * Columns)];
}

void TSkeletonBitmap::BuildGraph(TSkeletonGraph& graph) const {
  for (int32_t c = 0; c + 1 < Columns; ++c) {
    for (int32_t r = 0; r + 1 < Rows; ++r) {
      const int32_t a = Value(c, r);
      if (a == 0) continue;
      const int32_t right = Value(c + 1, r);
      if (right != 0 && right != a)
        graph.AddEdge(graph.GetOrAddNode(c + 1, r), graph.GetOrAddNode(c + 1, r + 1));
      const int32_t above = Value(c, r + 1);
      if (above != 0 && above != a)
        graph.AddEdge(graph.GetOrAddNode(c, r + 1), graph.GetOrAddNode(c + 1, r + 1));
    }
  }
}

// ---- graph ----

TSkeletonGraph::TSkeletonGraph(bool weighted) : Weighted(weighted) {}

TSkeletonGraph::~TSkeletonGraph() = default;

TSkeletonNode* TSkeletonGraph::GetOrAddNode(int32_t column, int32_t row) {
  const int64_t key = (static_cast<int64_t>(column) << 32) | static_cast<uint32_t>(row);
  const auto [it, added] = NodeMap.try_emplace(key, static_cast<int32_t>(Nodes.size()));
  if (added) Nodes.push_back({it->second, column, row, 0});
  return &Nodes[static_cast<size_t>(it->second)];
}

TSkeletonEdge* TSkeletonGraph::AddEdge(TSkeletonNode* first, TSkeletonNode* second) {
  Edges.push_back({static_cast<int32_t>(Edges.size()), first, second});
  return &Edges.back();
}

void TSkeletonGraph::BuildStaticGraph() {
  const auto n = static_cast<int32_t>(Nodes.size());
  const auto m = static_cast<int32_t>(2 * Edges.size());
  if (Weighted) {
    std::vector<TWeightedEdge> records;
    records.reserve(static_cast<size_t>(m));
    for (const TSkeletonEdge& e : Edges) {
      const double w = std::hypot(static_cast<double>(e.First->Column - e.Second->Column),
                                  static_cast<double>(e.First->Row - e.Second->Row));
      records.push_back({e.Index, w, e.First->Index, e.Second->Index});
      records.push_back({e.Index, w, e.Second->Index, e.First->Index});
    }
    Graph = std::make_unique<TStaticWeightedGraph>(n, m, records);
  } else {
    std::vector<TSimpleEdge> records;
    records.reserve(static_cast<size_t>(m));
    for (const TSkeletonEdge& e : Edges) {
      records.push_back({e.Index, e.First->Index, e.Second->Index});
      records.push_back({e.Index, e.Second->Index, e.First->Index});
    }
    Graph = std::make_unique<TStaticGraph>(n, m, records);
  }
}

void TSkeletonGraph::EmitPath(int32_t end, TSkeletonPathList& paths, double tolerance) {
  std::vector<TSkeletonNode*> path;
  for (int32_t v = end; v >= 0; v = Graph->StepBack(v, TStaticGraph::Unchanged,
                                                     TStaticGraph::Removed))
    path.push_back(&Nodes[static_cast<size_t>(v)]);
  if (Weighted || path.size() < 3) {
    paths.insert(paths.end(), path.begin(), path.end());
  } else {
    TSkeletonGraph_RDPContour reduction(path, static_cast<float>(tolerance));
    reduction.Execute();
    for (size_t i = 0; i < path.size(); ++i)
      if (reduction.IsKept(static_cast<int32_t>(i))) paths.push_back(path[i]);
  }
  paths.push_back(nullptr);
}

void TSkeletonGraph::ExtractPaths(TSkeletonPathList& paths, double tolerance) {
  if (!Graph) BuildStaticGraph();
  do {
    Graph->ClearMarks();
    for (int32_t v = Graph->FindNextPathEnd(); v != -1; v = Graph->FindNextPathEnd())
      EmitPath(v, paths, tolerance);
  } while (Graph->Prepare());
}

void TSkeletonGraph::TrimPaths(TSkeletonPathList& paths, double length,
                               std::vector<double>& store) {
  store.assign(paths.size(), 0);
  if (length <= 0) return;
  std::vector<double> arc;
  size_t begin = 0;
  while (begin < paths.size()) {
    size_t end = begin;
    while (end < paths.size() && paths[end] != nullptr) ++end;
    const size_t count = end - begin;
    if (count >= 2) {
      arc.assign(count, 0);
      for (size_t i = 1; i < count; ++i) {
        const TSkeletonNode* a = paths[begin + i - 1];
        const TSkeletonNode* b = paths[begin + i];
        arc[i] = arc[i - 1] + std::hypot(static_cast<double>(b->Column - a->Column),
                                         static_cast<double>(b->Row - a->Row));
      }
      const double total = arc[count - 1];
      const bool cutStart = paths[begin]->Flag == 0;
      const bool cutEnd = paths[end - 1]->Flag == 0;
      const double cuts = (cutStart ? length : 0) + (cutEnd ? length : 0);
      if ((cutStart || cutEnd) && total <= cuts) {
        std::fill(paths.begin() + static_cast<std::ptrdiff_t>(begin),
                  paths.begin() + static_cast<std::ptrdiff_t>(end), nullptr);
      } else {
        if (cutStart) {
          // The last node before the cut stays and carries its arc length.
          size_t keep = 0;
          while (keep + 1 < count && arc[keep + 1] < length) ++keep;
          for (size_t i = 0; i < keep; ++i) paths[begin + i] = nullptr;
          store[begin + keep] = arc[keep] + 1e-8;
        }
        if (cutEnd) {
          size_t keep = count - 1;
          while (keep > 0 && total - arc[keep - 1] < length) --keep;
          for (size_t i = keep + 1; i < count; ++i) paths[begin + i] = nullptr;
          store[begin + keep] = -(total - arc[keep]) - 1e-6;
        }
      }
    }
    begin = end + 1;
  }
}

// ---- reduction ----

TSkeletonGraph_RDPContour::TSkeletonGraph_RDPContour(const std::vector<TSkeletonNode*>& nodes,
                                                     float tolerance)
    : Nodes(nodes),
      Tolerance(tolerance),
      FirstIndex(0),
      LastIndex(static_cast<int32_t>(nodes.size()) - 1),
      Marks(nodes.size(), 0) {}

void TSkeletonGraph_RDPContour::Execute() {
  if (LastIndex < 0) return;
  Marks[static_cast<size_t>(FirstIndex)] = MarkValue;
  Marks[static_cast<size_t>(LastIndex)] = MarkValue;
  std::vector<std::pair<int32_t, int32_t>> stack{{FirstIndex, LastIndex}};
  while (!stack.empty()) {
    const auto [first, last] = stack.back();
    stack.pop_back();
    const TSkeletonNode* p = Nodes[static_cast<size_t>(first)];
    const TSkeletonNode* q = Nodes[static_cast<size_t>(last)];
    double farthest = -1;
    int32_t index = -1;
    for (int32_t i = first + 1; i < last; ++i) {
      const TSkeletonNode* n = Nodes[static_cast<size_t>(i)];
      const double d = LineDistance(p->Column, p->Row, q->Column, q->Row, n->Column, n->Row);
      if (d > farthest) {
        farthest = d;
        index = i;
      }
    }
    if (index < 0 || Tolerance > farthest) continue;
    Marks[static_cast<size_t>(index)] = MarkValue;
    stack.push_back({index, last});
    stack.push_back({first, index});
  }
}
