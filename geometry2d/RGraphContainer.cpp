// The planar graph on GMP rationals.
#include "geometry2d/RGraphContainer.h"

#include "geometry2d/GenericGraphContainerImpl.h"

// Feeds the generic planar graph with heap rationals: a point's coordinates get their
// approximations before it is registered, line data gets its direction only if asked for, and
// every number comparison goes through the heap.
template class TGenericGraphContainer<TRGraphTraits>;

TRGraphContainer::TRGraphContainer(TMPQHeap* mpqHeap, bool keepLineData, bool lineDirections)
    : TGenericGraphContainer(keepLineData), MPQHeap(mpqHeap), Library(mpqHeap->GetLibrary()),
      LineDirections(lineDirections) {}

void TRGraphContainer::FillLineDataNumbers(TLineData& data) {
  if (!LineDirections) return;
  // Each line's data takes two rationals of its own; Right minus Left gives (4, 2) for (1, 1) to
  // (5, 3).
  data.DX = MPQHeap->NewRational();
  data.DY = MPQHeap->NewRational();
  Library->MpqSub(data.DX, data.Right->X, data.Left->X);
  Library->MpqSub(data.DY, data.Right->Y, data.Left->Y);
}

bool TRGraphContainer::RegisterPoint(TPoint* record, TPoint*& existing) {
  MPQHeap->Approximate(record->X);
  MPQHeap->Approximate(record->Y);
  return TGenericGraphContainer::RegisterPoint(record, existing);
}

int32_t TRGraphContainer::CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) const {
  return MPQHeap->Compare(a, b);
}
