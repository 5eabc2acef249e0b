// The planar graph on GMP rationals, for the plane cutting of the parts workspace. Coordinates are
// rationals of the container's MPQ heap, taken and set by the caller; the line data's DX and DY
// are new rationals of the same heap, or nil where the graph is made without them (the sweep and
// the triangulation on rationals take the directions from the end points). None of them is
// given back before the heap frees them all.
// A point's coordinates are approximated in the heap when it is added and must not change after.
#pragma once

#include "geometry2d/GenericGraphContainer.h"
#include "geometry2d/MPQHeap.h"

struct TRGraphTraits {
  using TNumber = mpq_ptr;
};

extern template class TGenericGraphContainer<TRGraphTraits>;

using TRGCPointHeap = TGenericGraphContainer<TRGraphTraits>::TPointHeap;
using TRGCLineHeap = TGenericGraphContainer<TRGraphTraits>::TLineHeap;
using TRGCLineDataHeap = TGenericGraphContainer<TRGraphTraits>::TLineDataHeap;
using TRGCTriangleHeap = TGenericGraphContainer<TRGraphTraits>::TTriangleHeap;

class TRGraphContainer : public TGenericGraphContainer<TRGraphTraits> {
public:
  TRGraphContainer(TMPQHeap* mpqHeap, bool keepLineData, bool lineDirections = true);

  bool RegisterPoint(TPoint* record, TPoint*& existing) override;
  int32_t CompareNumbers(const mpq_ptr& a, const mpq_ptr& b) const override;
  TMPQHeap* GetMPQHeap() const { return MPQHeap; }
  TGMPLibrary* GetLibrary() const { return Library; }

protected:
  void FillLineDataNumbers(TLineData& data) override;

private:
  TMPQHeap* MPQHeap;
  TGMPLibrary* Library;
  bool LineDirections;
};
