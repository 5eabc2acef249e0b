// Element heap of GMP rationals for the exact planar kernels on GMP numbers: every element of
// every block is an initialised rational for the whole life of the heap, and released elements
// hold 0/1.
#pragma once

#include "foundation/ElementHeap.h"
#include "geometry2d/GMP.h"

#include <cstdint>
#include <vector>

// One thread only.
class TMPQHeap : public TElementHeap {
public:
  // 256 rationals per block.
  explicit TMPQHeap(TGMPLibrary* library);
  ~TMPQHeap() override;

  // Resets the rational to 0/1, then keeps it for reuse.
  void FreeElement(void* element) override;
  // An mpq_ptr; a rational of a block allocated now holds 0, a reused one 0/1.
  void* NewElement() override;
  // Every rational ever handed out is reset to 0/1 and every block becomes a spare.
  void FreeAll() override;

  mpq_ptr NewRational() { return static_cast<mpq_ptr>(NewElement()); }
  TGMPLibrary* GetLibrary() const { return Library; }

private:
  struct TBlockRange {
    mpq_ptr First;
    int32_t Count;
  };

  TGMPLibrary* Library;
  std::vector<TBlockRange> InitialisedBlocks;
};
