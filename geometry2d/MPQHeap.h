// Element heap of GMP rationals for the exact planar kernels on GMP numbers: every element of
// every block is an initialised rational for the whole life of the heap, and released elements
// hold 0/1. Beside each rational the heap keeps a double for the floating-point filters in front
// of the exact predicates (see FilteredSigns.h).
#pragma once

#include "foundation/ElementHeap.h"
#include "geometry2d/GMP.h"

#include <cstdint>
#include <memory>
#include <vector>

// One thread only.
class TMPQHeap : public TElementHeap {
public:
  // 256 rationals per block.
  explicit TMPQHeap(TGMPLibrary* library);
  ~TMPQHeap() override;

  // Resets the rational to 0/1, then keeps it for reuse.
  void FreeElement(void* element) override;
  // An mpq_ptr; a rational of a block allocated now holds 0, a reused one 0/1. Its approximation
  // is NaN.
  void* NewElement() override;
  // Every rational ever handed out is reset to 0/1 and every block becomes a spare.
  void FreeAll() override;

  mpq_ptr NewRational() { return static_cast<mpq_ptr>(NewElement()); }
  TGMPLibrary* GetLibrary() const { return Library; }

  // Takes the rational's value truncated towards zero into its approximation: a double d with
  // |d - q| < 2^-52 |q|, of the same order as q. A value outside 2^-400 <= |q| <= 2^400 (and
  // not 0) gets NaN, so that no product of two filtered terms leaves the doubles' normal range.
  // Called again whenever the value changes; a rational that is not the heap's is left alone.
  void Approximate(mpq_srcptr q);
  // The approximation last taken of one of this heap's rationals; NaN before, and for a
  // rational that is not the heap's.
  double Approximation(mpq_srcptr q) const;
  // The sign of a - b (-1, 0, 1): from the approximations where they decide it, else exactly.
  int32_t Compare(mpq_srcptr a, mpq_srcptr b) const;

private:
  struct TBlockRange {
    mpq_ptr First;
    int32_t Count;
  };
  struct TApproximations {
    mpq_srcptr First;
    int32_t Count;
    double* Values;
  };

  double* Slot(mpq_srcptr q) const;

  TGMPLibrary* Library;
  std::vector<TBlockRange> InitialisedBlocks;
  std::vector<std::unique_ptr<double[]>> ApproximationBlocks;
  // By the address of each block's first rational.
  std::vector<TApproximations> ApproximationsByAddress;
};
