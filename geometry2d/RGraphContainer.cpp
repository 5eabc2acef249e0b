// The planar graph on GMP rationals.
#include "geometry2d/RGraphContainer.h"

#include "geometry2d/GenericGraphContainerImpl.h"

template class TGenericGraphContainer<TRGraphTraits>;

TRGraphContainer::TRGraphContainer(TMPQHeap* mpqHeap, bool keepLineData)
    : TGenericGraphContainer(keepLineData), MPQHeap(mpqHeap), Library(mpqHeap->GetLibrary()) {}

void TRGraphContainer::FillLineDataNumbers(TLineData& data) {
  data.DX = MPQHeap->NewRational();
  data.DY = MPQHeap->NewRational();
  Library->MpqSub(data.DX, data.Right->X, data.Left->X);
  Library->MpqSub(data.DY, data.Right->Y, data.Left->Y);
}
