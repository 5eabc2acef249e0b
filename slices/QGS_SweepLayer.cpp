// The nesting tree of the contours of one layer.
#include "slices/QGS_SweepLayer.h"

#include "slices/QGS_Slice.h"

#include <algorithm>

// Turns the contours of a slice into polygons with bounding boxes and nests them into a tree. The
// constructor sizes each polygon's arrays before adding points, because a point is stored at index
// Count without growing them. It then sorts the polygons by minimum x, which both the tree's root
// level and the search below each contour rely on. Done marks are not cleared after a build, so a
// second build on the same layer returns a bare root.
void ContourPolygon::AddPoint(float x, float y) {
  X[static_cast<size_t>(Count)] = x;
  Y[static_cast<size_t>(Count)] = y;
  ++Count;
  MinX = std::min(MinX, x);
  MaxX = std::max(MaxX, x);
  MinY = std::min(MinY, y);
  MaxY = std::max(MaxY, y);
}

bool ContourPolygon::Contains(float x, float y) const {
  bool inside = false;
  for (int32_t i = 0, j = Count - 1; i < Count; j = i++) {
    const float xi = X[static_cast<size_t>(i)], yi = Y[static_cast<size_t>(i)];
    const float xj = X[static_cast<size_t>(j)], yj = Y[static_cast<size_t>(j)];
    // The half-open height test counts a vertex at height y for one side only and skips horizontal
    // edges, so yj - yi is never zero here. For a square from 0 to 4 and the point (1, 1), only
    // the edge at x = 4 lies to the right: one toggle, inside.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

void TContourRelation::CollectDescendants(std::vector<TContourRelation*>& list) {
  std::vector<TContourRelation*> stack;
  // Pushed in reverse so that the first child is popped first.
  for (auto it = Children.rbegin(); it != Children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TContourRelation* node = stack.back();
    stack.pop_back();
    list.push_back(node);
    // The grandchildren's children come next, in order.
    for (auto h = node->Children.rbegin(); h != node->Children.rend(); ++h)
      for (auto i = (*h)->Children.rbegin(); i != (*h)->Children.rend(); ++i)
        stack.push_back(i->get());
  }
}

TSweepLayer::TSweepLayer(const TQGS_Slice& slice) {
  const int32_t count = slice.GetContourCount();
  Polygons.reserve(static_cast<size_t>(count));
  for (int32_t c = 0; c < count; ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    auto polygon = std::make_unique<ContourPolygon>();
    polygon->ContourIndex = c;
    polygon->X.resize(static_cast<size_t>(contour->Count));
    polygon->Y.resize(static_cast<size_t>(contour->Count));
    for (int32_t i = 0; i < contour->Count; ++i) {
      const TQGS_SlicePoint* p = slice.GetPoint(contour, i);
      polygon->AddPoint(p->x, p->y);
    }
    // These pointers stay valid when Polygons takes over ownership, since each polygon has its own
    // allocation.
    Cluster.push_back(polygon.get());
    Polygons.push_back(std::move(polygon));
  }
  Done.assign(static_cast<size_t>(count), 0);
  InProgress.assign(static_cast<size_t>(count), 0);
  std::sort(Cluster.begin(), Cluster.end(),
            [](const ContourPolygon* a, const ContourPolygon* b) { return a->MinX < b->MinX; });
}

std::unique_ptr<TContourRelation> TSweepLayer::BuildContourTree() {
  auto root = std::make_unique<TContourRelation>(-1);
  // A container has a strictly smaller minimum x than its contents, so it comes first and Descend
  // marks its contents Done before this loop reaches them.
  for (ContourPolygon* polygon : Cluster) {
    if (Done[static_cast<size_t>(polygon->ContourIndex)]) continue;
    ++Depth;
    root->Children.push_back(Descend(polygon));
    --Depth;
  }
  return root;
}

// Depth first with a stack of its own: containers nest arbitrarily deep.
std::unique_ptr<TContourRelation> TSweepLayer::Descend(ContourPolygon* polygon) {
  struct Frame {
    ContourPolygon* Polygon;
    TContourRelation* Node;
    size_t Next;
  };
  auto firstAtOrRight = [&](float minX) {
    return static_cast<size_t>(
        std::lower_bound(Cluster.begin(), Cluster.end(), minX,
                         [](const ContourPolygon* p, float x) { return p->MinX < x; }) -
        Cluster.begin());
  };
  auto open = [&](ContourPolygon* p, std::vector<Frame>& stack) {
    auto node = std::make_unique<TContourRelation>(p->ContourIndex);
    // Depth is 1 for an outer contour, 2 for its hole and 3 for an island in that hole, so even
    // depths are holes.
    node->IsHole = Depth % 2 == 0;
    InProgress[static_cast<size_t>(p->ContourIndex)] = 1;
    stack.push_back({p, node.get(), firstAtOrRight(p->MinX)});
    return node;
  };
  std::vector<Frame> stack;
  std::unique_ptr<TContourRelation> result = open(polygon, stack);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const ContourPolygon* p = frame.Polygon;
    ContourPolygon* child = nullptr;
    while (frame.Next < Cluster.size()) {
      ContourPolygon* s = Cluster[frame.Next++];
      // Later entries start at least as far right, so none can fit: with p ending at 10, an entry
      // starting at 12 ends the scan.
      if (s->MinX > p->MaxX) {
        frame.Next = Cluster.size();
        break;
      }
      const auto index = static_cast<size_t>(s->ContourIndex);
      if (InProgress[index] || Done[index]) continue;
      if (s->MinX > p->MinX && s->MaxX < p->MaxX && s->MinY > p->MinY && s->MaxY < p->MaxY &&
          s->Count > 0 && p->Contains(s->X[0], s->Y[0])) {
        child = s;
        break;
      }
    }
    if (child != nullptr) {
      // Copied first, because open pushes onto the stack and may invalidate frame.
      TContourRelation* parent = frame.Node;
      ++Depth;
      parent->Children.push_back(open(child, stack));
      continue;
    }
    const auto index = static_cast<size_t>(p->ContourIndex);
    InProgress[index] = 0;
    Done[index] = 1;
    stack.pop_back();
    // The first contour's depth is taken back by BuildContourTree, not here.
    if (!stack.empty()) --Depth;
  }
  return result;
}
