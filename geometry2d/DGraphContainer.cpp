// The planar graph on doubles, merging points within a tolerance.
#include "geometry2d/DGraphContainer.h"

#include "geometry2d/GenericGraphContainerImpl.h"

#include <cmath>

// Keeps a planar graph on double coordinates by treating nearby values as equal. RegisterPoint
// searches the point tree for an equal record, then tries the neighbours on both sides with
// WithinTolerance, and inserts the record only if none matches. Line data takes its direction from
// the two end points.
template class TGenericGraphContainer<TDGraphTraits>;

TDGraphContainer::TDGraphContainer(bool keepLineData, double tolerance)
    : TGenericGraphContainer(keepLineData), Tolerance(tolerance), ToleranceSquared(tolerance * tolerance) {}

int32_t TDGraphContainer::CompareNumbers(const double& a, const double& b) const {
  if (std::fabs(a - b) < Epsilon) return 0;
  return a > b ? 1 : -1;
}

void TDGraphContainer::FillLineDataNumbers(TLineData& data) {
  data.DX = data.Right->X - data.Left->X;
  data.DY = data.Right->Y - data.Left->Y;
  // The ends must differ: a zero length would make UX and UY NaN.
  const double length = std::sqrt(data.DX * data.DX + data.DY * data.DY);
  data.UX = data.DX / length;
  data.UY = data.DY / length;
}

bool TDGraphContainer::WithinTolerance(const TPoint* record, const TPoint* c, bool& stop) const {
  const double dx = std::fabs(record->X - c->X);
  const double dy = std::fabs(record->Y - c->Y);
  stop = !(dx - Tolerance < Epsilon);
  if (stop || !(dy - Tolerance < Epsilon)) return false;
  // With tolerance 0.1, offsets of 0.08 in X and Y pass both axis tests, but 0.0128 exceeds 0.01:
  // no match, and the walk goes on.
  return dx * dx + dy * dy - ToleranceSquared < Epsilon;
}

bool TDGraphContainer::RegisterPoint(TPoint* record, TPoint*& existing) {
  using TNode = TPointerRBTree::TNode;
  TNode* lower = nullptr;
  TNode* upper = nullptr;
  const TNode* sentinel = PointTree.GetSentinel();
  for (TNode* node = PointTree.GetRoot(); node != nullptr && node != sentinel;) {
    const int32_t c = ComparePointRecords(record, static_cast<const TPoint*>(node->Item));
    if (c == 0) {
      existing = static_cast<TPoint*>(node->Item);
      return false;
    }
    if (c > 0) {
      lower = node;
      node = node->Right;
    } else {
      upper = node;
      node = node->Left;
    }
  }
  bool stop = false;
  // The first match wins, not the nearest, and smaller neighbours are tried before larger ones.
  for (TNode* c = lower; c != nullptr; c = PointTree.Prev(c)) {
    if (WithinTolerance(record, static_cast<const TPoint*>(c->Item), stop)) {
      existing = static_cast<TPoint*>(c->Item);
      return false;
    }
    if (stop) break;
  }
  for (TNode* c = upper; c != nullptr; c = PointTree.Next(c)) {
    if (WithinTolerance(record, static_cast<const TPoint*>(c->Item), stop)) {
      existing = static_cast<TPoint*>(c->Item);
      return false;
    }
    if (stop) break;
  }
  // On false the record stays out of the tree and existing names the point to use instead.
  existing = nullptr;
  PointTree.Insert(record);
  return true;
}
