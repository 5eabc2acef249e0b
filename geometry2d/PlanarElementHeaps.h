// Pools of the small records of the generic planar kernels (graph container, segment-intersection
// sweep, Seidel triangulation): one element heap per record type, typed so that its owner gets
// records of the right type back. Blocks start small and double up to the block size, so that a
// graph of a dozen lines does not pay for blocks sized for a whole scene.
#pragma once

#include "geometry2d/ElementStore.h"

#include <cstdint>

template <class T>
class TPlanarElementHeap : public TGrowingElementHeap {
public:
  explicit TPlanarElementHeap(int32_t blockSize = 256)
      : TGrowingElementHeap(static_cast<int32_t>(sizeof(T)), blockSize) {}

  // A record of uninitialised memory: the one freed last, else a fresh one.
  T* New() { return static_cast<T*>(NewElement()); }
  void Free(T* record) { FreeElement(record); }
};

// Block size of the sweep's heaps and trees when they have grown to full size.
inline constexpr int32_t SweepHeapBlockSize = 65536;
