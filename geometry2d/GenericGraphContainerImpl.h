// Bodies of the generic planar graph container, included only by the units that instantiate it.
#pragma once

#include "geometry2d/GenericGraphContainer.h"

#include <cassert>
#include <cstring>

// Merges points and lines on insertion: the Add call fills a trial record and offers it to a
// search tree through RegisterPoint or RegisterLine, then either gives the record back and returns
// the index of the equal one, or files it in a table slot. The tables lead from an index to its
// record, the trees from a value to it, and both point at records taken from the heaps. A line
// needs its two points entered first, because its order and its data derive from them.
template <class TTraits>
TGenericGraphContainer<TTraits>::TGenericGraphContainer(bool keepLineData)
    : Options(keepLineData ? GCKeepLineData : 0),
      PointTree([this](void* const& a, void* const& b) {
        // The comparison reaches the pure virtual CompareNumbers through this, so no point may be
        // entered before the instance class is constructed.
        return ComparePointRecords(static_cast<const TPoint*>(a), static_cast<const TPoint*>(b));
      }),
      LineTree([](void* const& a, void* const& b) {
        return CompareLineRecords(static_cast<const TGCLine*>(a), static_cast<const TGCLine*>(b));
      }) {
  if (keepLineData) LineDataHeap = std::make_unique<TLineDataHeap>();
}

template <class TTraits>
TGenericGraphContainer<TTraits>::~TGenericGraphContainer() = default;

template <class TTraits>
int32_t TGenericGraphContainer<TTraits>::AddPoint(const TNumber& x, const TNumber& y, int32_t tag,
                                                  bool* wasNew) {
  TPoint* record = PointHeap.New();
  record->Index = -1;
  record->X = x;
  record->Y = y;
  TPoint* existing = nullptr;
  if (!RegisterPoint(record, existing)) {
    PointHeap.Free(record);
    if (wasNew != nullptr) *wasNew = false;
    return existing->Index;
  }
  int32_t index;
  if (FreePoints.Count > 0) {
    index = FreePoints.TakeFirst();
  } else {
    if (PointCount == static_cast<int32_t>(Points.size()))
      Points.resize(Points.size() + GCTableGrowth);
    index = PointCount++;
  }
  // The tree orders points by X and Y alone, so the index can be set after the record has been
  // entered.
  record->Index = index;
  Points[index] = {1, record, tag};
  if (wasNew != nullptr) *wasNew = true;
  return index;
}

template <class TTraits>
int32_t TGenericGraphContainer<TTraits>::AddLine(int32_t a, int32_t b, int32_t tag) {
  assert(a >= 0 && a < PointCount && (Points[a].Used & 1));
  assert(b >= 0 && b < PointCount && (Points[b].Used & 1));
  TGCLine* record = LineHeap.New();
  *record = {-1, a, b};
  TGCLine* existing = nullptr;
  if (!RegisterLine(record, existing)) {
    LineHeap.Free(record);
    return existing->Index;
  }
  int32_t index;
  if (FreeLines.Count > 0) {
    index = FreeLines.TakeFirst();
  } else {
    if (LineCount == static_cast<int32_t>(Lines.size())) {
      Lines.resize(Lines.size() + GCTableGrowth);
      // LineData keeps the length of Lines, so that one index is valid in both tables.
      if (Options & GCKeepLineData) LineData.resize(Lines.size(), nullptr);
    }
    index = LineCount++;
  }
  record->Index = index;
  Lines[index] = {1, record, tag};
  // Must follow the filing of the entry, since BuildLineData finds the end points through
  // Lines[index].
  if (Options & GCKeepLineData) BuildLineData(index);
  return index;
}

// Triangles are not merged: the same three lines added twice get two indices.
template <class TTraits>
int32_t TGenericGraphContainer<TTraits>::AddTriangle(int32_t la, int32_t lb, int32_t lc) {
  if (TriangleCount == static_cast<int32_t>(Triangles.size()))
    Triangles.resize(Triangles.size() + GCTableGrowth, nullptr);
  TGCTriangle* t = TriangleHeap.New();
  *t = {TriangleCount, la, lb, lc};
  Triangles[TriangleCount] = t;
  return TriangleCount++;
}

template <class TTraits>
void TGenericGraphContainer<TTraits>::DeleteLine(int32_t index) {
  assert(index >= 0 && index < LineCount && (Lines[index].Used & 1));
  TGCLine* r = Lines[index].Line;
  // The record leaves the tree while it still holds its end points, which are the key the tree
  // orders it by.
  LineTree.Delete(r);
  *r = {-1, -1, -1};
  LineHeap.Free(r);
  if ((Options & GCKeepLineData) && LineData[index] != nullptr) {
    TLineData* data = LineData[index];
    LineData[index] = nullptr;
    std::memset(static_cast<void*>(data), 0, sizeof(TLineData));
    LineDataHeap->Free(data);
  }
  Lines[index] = {0, nullptr, 0};
  // LineCount does not drop: it bounds the slots handed out so far, so a loop over the table has
  // to test Used.
  FreeLines.AddLast(index);
}

template <class TTraits>
void TGenericGraphContainer<TTraits>::Clear() {
  // The tables keep their length: the slots in use are marked free, as new ones are.
  for (int32_t i = 0; i < PointCount; ++i) Points[i] = {0, nullptr, 0};
  for (int32_t i = 0; i < LineCount; ++i) {
    Lines[i] = {0, nullptr, 0};
    if (Options & GCKeepLineData) LineData[i] = nullptr;
  }
  for (int32_t i = 0; i < TriangleCount; ++i) Triangles[i] = nullptr;
  PointCount = LineCount = TriangleCount = 0;
  FreePoints.Clear();
  FreeLines.Clear();
  PointTree.Clear();
  LineTree.Clear();
  // The tables and trees pointing at these records were emptied first, so nothing refers to them
  // any more.
  PointHeap.FreeAll();
  LineHeap.FreeAll();
  if (LineDataHeap) LineDataHeap->FreeAll();
  TriangleHeap.FreeAll();
}

// Enters the record; false with the equal record already in the tree.
template <class TRecord>
bool InsertOrGet(TPointerRBTree& tree, TRecord* record, TRecord*& existing) {
  TPointerRBTree::TNode* node = nullptr;
  const bool inserted = tree.InsertGetNode(record, node);
  existing = inserted ? nullptr : static_cast<TRecord*>(node->Item);
  return inserted;
}

template <class TTraits>
bool TGenericGraphContainer<TTraits>::RegisterPoint(TPoint* record, TPoint*& existing) {
  return InsertOrGet(PointTree, record, existing);
}

template <class TTraits>
bool TGenericGraphContainer<TTraits>::RegisterLine(TGCLine* record, TGCLine*& existing) {
  return InsertOrGet(LineTree, record, existing);
}

template <class TTraits>
void TGenericGraphContainer<TTraits>::BuildLineData(int32_t index) {
  if (!(Lines[index].Used & 1)) return;
  TPoint* pa = Points[Lines[index].Line->PointA].Point;
  TPoint* pb = Points[Lines[index].Line->PointB].Point;
  TLineData* data = LineDataHeap->New();
  // Zero means GCLineGeneral and null pointers; Left and Right stay null when both end points
  // coincide, which the last test relies on.
  std::memset(static_cast<void*>(data), 0, sizeof(TLineData));
  LineData[index] = data;
  const int32_t cx = CompareNumbers(pa->X, pb->X);
  const int32_t cy = CompareNumbers(pa->Y, pb->Y);
  if (cx > 0) {
    data->Left = pb;
    data->Right = pa;
  } else if (cx < 0) {
    data->Left = pa;
    data->Right = pb;
  } else {
    // For a = (2,5) and b = (2,1), cx is 0 and cy positive: a vertical line with b as Left and
    // Lower, a as Right and Upper.
    data->Kind = GCLineVertical;
    if (cy > 0) {
      data->Left = pb;
      data->Right = pa;
    } else if (cy < 0) {
      data->Left = pa;
      data->Right = pb;
    }
  }
  if (cy > 0) {
    data->Upper = pa;
    data->Lower = pb;
  } else if (cy < 0) {
    data->Upper = pb;
    data->Lower = pa;
  } else {
    // Replaces the vertical kind set above when X agrees too.
    data->Kind = GCLineHorizontal;
    data->Lower = data->Left;
    data->Upper = data->Right;
  }
  data->User = 0;
  // Coinciding end points have no direction, so their numbers stay zeroed.
  if (data->Left != nullptr) FillLineDataNumbers(*data);
}

template <class TTraits>
int32_t TGenericGraphContainer<TTraits>::ComparePointRecords(const TPoint* p, const TPoint* q) const {
  const int32_t c = CompareNumbers(p->X, q->X);
  return c != 0 ? c : CompareNumbers(p->Y, q->Y);
}

// Compares the larger point index first, then the smaller, so direction does not matter: 3 to 7
// and 7 to 3 both give 7 and 3 and count as equal, while 5 to 2 sorts before them because 5 is
// less than 7.
template <class TTraits>
int32_t TGenericGraphContainer<TTraits>::CompareLineRecords(const TGCLine* l, const TGCLine* m) {
  const int32_t hiL = l->PointA > l->PointB ? l->PointA : l->PointB;
  const int32_t hiM = m->PointA > m->PointB ? m->PointA : m->PointB;
  if (hiL != hiM) return hiL > hiM ? 1 : -1;
  const int32_t loL = l->PointA > l->PointB ? l->PointB : l->PointA;
  const int32_t loM = m->PointA > m->PointB ? m->PointB : m->PointA;
  if (loL != loM) return loL > loM ? 1 : -1;
  return 0;
}

template <class TTraits>
int32_t TGenericGraphContainer<TTraits>::GetPointTag(int32_t index) const {
  assert(index >= 0 && index < PointCount);
  return Points[index].Tag;
}

template <class TTraits>
int32_t TGenericGraphContainer<TTraits>::GetLineTag(int32_t index) const {
  if (index < 0 || index >= LineCount) return 0;
  // DeleteLine leaves tag 0 in a freed slot, so Used need not be tested; a line entered with tag 0
  // reads the same.
  return Lines[index].Tag;
}
