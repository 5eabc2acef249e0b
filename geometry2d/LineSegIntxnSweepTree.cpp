// The sweep status tree and the exact side test it orders by.
#include "geometry2d/LineSegIntxnSweepTree.h"

#include "foundation/RBTreeImpl.h"

#include <algorithm>

template class TRBTree<TStatusSlot, TSweepTreeNodeHeapLSI>;

namespace {

bool IsInteger(const TGraphCoord& c) { return c.Kind == TGraphCoordKind::Integer; }

// The exact value of (c - s) * k as a coordinate; a fraction goes into the caller's record.
// Within the sweep's bounds every product fits in 64 bits.
TGraphCoord OffsetProduct(const TGraphCoord& c, int64_t s, int32_t k, TGraphFract& scratch) {
  if (IsInteger(c)) return IntCoord((c.Value - s) * k);
  const TGraphFract& f = *c.Fract;
  const int64_t m = f.Num * k;
  const int64_t q = m / f.Den;
  const int64_t r = m % f.Den;
  const int64_t base = (f.Whole - s) * k + q;
  if (r == 0) return IntCoord(base);
  if (r > 0) {
    scratch = {base, r, f.Den};
  } else {
    scratch = {base - 1, r + f.Den, f.Den};
  }
  return FractCoord(&scratch);
}

bool SamePosition(const TGraphCoord& x, const TGraphCoord& y, const TGraphPoint* p) {
  return TGraphContainer::CompareCoords(x, p->X) == 0 && TGraphContainer::CompareCoords(y, p->Y) == 0;
}

}  // namespace

int SideOfPoint(const TGraphCoord& x, const TGraphCoord& y, const TGraphLine* line) {
  const TGraphPoint* s = line->StartPoint;
  const TGraphPoint* e = line->EndPoint;
  if (SamePosition(x, y, s) || SamePosition(x, y, e)) return 0;
  // While a vertical line is in the status every event lies on it.
  if (line->DX == 0) return TGraphContainer::CompareCoords(s->X, x);
  if (line->DY == 0) return TGraphContainer::CompareCoords(y, s->Y);
  if (TGraphContainer::CompareCoords(x, e->X) <= 0) {
    const TGraphCoord& high = s->Y.Value > e->Y.Value ? s->Y : e->Y;
    const TGraphCoord& low = s->Y.Value > e->Y.Value ? e->Y : s->Y;
    if (TGraphContainer::CompareCoords(y, high) > 0) return 1;
    if (TGraphContainer::CompareCoords(y, low) < 0) return -1;
  }
  TGraphFract yScratch;
  TGraphFract xScratch;
  const TGraphCoord left = OffsetProduct(y, s->Y.Value, line->DX, yScratch);
  const TGraphCoord right = OffsetProduct(x, s->X.Value, line->DY, xScratch);
  return TGraphContainer::CompareCoords(left, right);
}

TSweepTreeNodeHeapLSI::TSweepTreeNodeHeapLSI()
    : TGrowingElementHeap(sizeof(TRBTreeNode<TStatusSlot>), 131072) {
  SetFullSizes(131072, 32, 43690);
}

TSweepTreeLSI::TSweepTreeLSI(TSweepTreeNodeHeapLSI* heap)
    : TRBTree(
          [this](const TStatusSlot& item, const TStatusSlot& nodeItem) {
            return CompareSweepItems(item.Lines, nodeItem.Lines);
          },
          heap) {}

TSweepTreeLSI::TNode* TSweepTreeLSI::FindThroughEvent(TNode*& below, TNode*& above) {
  TNode* parent = nullptr;
  int c = 0;
  TNode* found = Descend(
      [this](const TNode* x) { return CompareSweepItems(nullptr, x->Item.Lines); }, parent, c);
  below = nullptr;
  above = nullptr;
  if (found == nullptr && parent != nullptr) {
    // The search ended beside the last node it passed, on the side the event lies.
    below = c > 0 ? parent : parent->Item.Below;
    above = c > 0 ? parent->Item.Above : parent;
  }
  return found;
}

TSweepTreeLSI::TNode* TSweepTreeLSI::InsertBetween(TNode* below, TNode* above, TLineEntry* entry) {
  // Of two neighbours, the lower one has no right child or the upper one no left child (the
  // upper one is then the lowest node of the lower one's right subtree).
  TNode* node;
  if (below != nullptr && below->Right == GetSentinel())
    node = InsertAt(TStatusSlot{entry}, below, 1);
  else
    node = InsertAt(TStatusSlot{entry}, above, -1);
  LinkNeighbours(node, below, above);
  entry->Node = node;
  return node;
}

TSweepTreeLSI::TNode* TSweepTreeLSI::Append(TLineEntry* entry) {
  TNode* node = nullptr;
  InsertWith(TStatusSlot{entry}, [](const TStatusSlot&, const TStatusSlot&) { return 1; }, node);
  LinkNeighbours(node);
  entry->Node = node;
  return node;
}

void TSweepTreeLSI::LinkNeighbours(TNode* node) {
  // Borders are seeded once per slab: walking the tree here is cheap.
  LinkNeighbours(node, TRBTree::Prev(node), TRBTree::Next(node));
}

void TSweepTreeLSI::LinkNeighbours(TNode* node, TNode* below, TNode* above) {
  node->Item.Below = below;
  node->Item.Above = above;
  if (below != nullptr) below->Item.Above = node;
  if (above != nullptr) above->Item.Below = node;
}

void TSweepTreeLSI::DeleteNode(TNode* node) {
  if (node == nullptr || node == GetSentinel()) return;
  TNode* below = node->Item.Below;
  TNode* above = node->Item.Above;
  if (below != nullptr) below->Item.Above = above;
  if (above != nullptr) above->Item.Below = below;
  TRBTree::DeleteNode(node);
}

int TSweepTreeLSI::SideOfEvent(const TLineEntry* entry) const {
  // Most events are points of the graph; keeping the crossings' longer test apart leaves this
  // path few enough registers to save none.
  if (!EventIsInteger) return SideOfCrossing(entry);
  const int64_t sx = entry->SX;
  const int64_t sy = entry->SY;
  const int64_t dx = entry->DX;
  const int64_t dy = entry->DY;
  const int64_t x = CurrentPosition.X.Whole;
  const int64_t y = CurrentPosition.Y.Whole;
  // The status asks about lines that span the event's X. There, off vertical lines, the box
  // decides outside it and the cross product inside it, and every rule of SideOfPoint agrees
  // with them. Which side comes out is as good as random to the processor, so the answer is
  // put together without branches.
  if (dx == 0 || x < sx || x > sx + dx) return SideOfIntegerEventBeyond(entry);
  const int64_t down = dy >> 63;  // all ones for a falling line
  const int64_t low = sy + (dy & down);
  const int64_t high = sy + (dy & ~down);
  const int above = y > high;
  const int below = y < low;
  // Beside the box the products may wrap around; the box decides there.
  const auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
  const auto cross = static_cast<int64_t>((u(y) - u(sy)) * u(dx) - (u(x) - u(sx)) * u(dy));
  const int inside = (cross > 0) - (cross < 0);
  const int beside = above | below;
  return above - below + (inside & (beside - 1));
}

int TSweepTreeLSI::SideOfIntegerEventBeyond(const TLineEntry* entry) const {
  const int64_t sx = entry->SX;
  const int64_t sy = entry->SY;
  const int64_t ex = sx + entry->DX;
  const int64_t ey = sy + entry->DY;
  const int64_t x = CurrentPosition.X.Whole;
  const int64_t y = CurrentPosition.Y.Whole;
  const auto compare = [](int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
  // The integer event, as SideOfPoint computes it.
  if ((x == sx && y == sy) || (x == ex && y == ey)) return 0;
  if (entry->DX == 0) return compare(sx, x);
  if (entry->DY == 0) return compare(y, sy);
  if (x <= ex) {
    if (y > std::max(sy, ey)) return 1;
    if (y < std::min(sy, ey)) return -1;
  }
  return compare((y - sy) * entry->DX, (x - sx) * entry->DY);
}

int TSweepTreeLSI::SideOfCrossing(const TLineEntry* entry) const {
  const int64_t sx = entry->SX;
  const int64_t sy = entry->SY;
  const int64_t ex = sx + entry->DX;
  const int64_t ey = sy + entry->DY;
  const int64_t x = CurrentPosition.X.Whole;
  const int64_t y = CurrentPosition.Y.Whole;
  const bool xFract = CurrentPosition.X.Part != 0;
  const bool yFract = CurrentPosition.Y.Part != 0;
  // A fraction lies strictly between its Whole and Whole + 1, and never on an end point.
  if (entry->DX == 0) return sx < x || (sx == x && xFract) ? -1 : (sx > x ? 1 : 0);
  if (entry->DY == 0) return y < sy ? -1 : (y > sy || yFract ? 1 : 0);
  if (x >= sx && (x < ex || (x == ex && !xFract))) {
    if (y > std::max(sy, ey) || (y == std::max(sy, ey) && yFract)) return 1;
    if (y < std::min(sy, ey)) return -1;
    const int side = SweepSideOfKeys(CurrentPosition, sx, sy, entry->DX, entry->DY);
    if (side != SweepUndecided) return side;
  }
  return SideOfPoint(CurrentEvent->X, CurrentEvent->Y, entry->Line);
}

int TSweepTreeLSI::CompareSweepItems(const TLineEntry* item, const TLineEntry* nodeItem) const {
  const TGraphLine* l = nodeItem->Line;
  const int b = SideOfEvent(nodeItem);
  if (b != 0 || item == nullptr) return b;
  // The item's line starts at the event and the node's line passes through it: the shorter
  // line's far end decides, so a vertical line leaving the event comes above every other.
  const TGraphLine* m = item->Line;
  if (TGraphContainer::CompareCoords(l->EndPoint->X, m->EndPoint->X) < 0)
    return -SideOfPoint(l->EndPoint->X, l->EndPoint->Y, m);
  return SideOfPoint(m->EndPoint->X, m->EndPoint->Y, l);
}
