#include "geometry2d/MPQHeap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Rationals are compared by address; gtest would print them through GMP's C++ stream operator.
const void* At(mpq_srcptr q) { return q; }

bool Holds(mpq_srcptr q, long n, unsigned long d) {
  return mpz_cmp_si(mpq_numref(q), n) == 0 && mpz_cmp_ui(mpq_denref(q), d) == 0;
}

TEST(MPQHeap, HandsOutInitialisedRationalsAndResetsFreedOnes) {
  TGMPLibrary library;
  TMPQHeap heap(&library);
  EXPECT_EQ(heap.GetBlockSize(), 256);
  std::vector<mpq_ptr> elements;
  for (int i = 0; i < 300; ++i) {
    elements.push_back(heap.NewRational());
    ASSERT_TRUE(Holds(elements.back(), 0, 1)) << i;
    mpz_ui_pow_ui(mpq_numref(elements.back()), 7, 50 + i);
  }
  EXPECT_EQ(heap.GetBlockCount(), 2);

  // A freed rational is not to be read (the sanitizer build reports it); handed out again, it
  // holds 0/1.
  heap.FreeElement(elements[10]);
  mpq_ptr again = heap.NewRational();
  EXPECT_EQ(At(again), At(elements[10]));
  EXPECT_TRUE(Holds(again, 0, 1));

  heap.FreeAll();
  EXPECT_EQ(heap.GetSpareCount(), 2);
  // Both blocks come back, every rational in them 0/1, without a new block.
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(Holds(heap.NewRational(), 0, 1)) << i;
  EXPECT_EQ(heap.GetBlockCount(), 2);
}

TEST(MPQHeap, BlocksOfAnotherSizeAreInitialisedWhole) {
  TGMPLibrary library;
  TMPQHeap heap(&library);
  heap.SetBlockSize(3);
  std::vector<mpq_ptr> elements;
  for (int i = 0; i < 7; ++i) {
    elements.push_back(heap.NewRational());
    mpq_set_si(elements.back(), -i - 1, 2);
  }
  EXPECT_EQ(heap.GetBlockCount(), 3);
  EXPECT_EQ(elements[1] - elements[0], 1);
  heap.FreeAll();
  // The last block first: its unused elements were initialised with it.
  EXPECT_EQ(At(heap.NewRational()), At(elements[6]));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Holds(heap.NewRational(), 0, 1)) << i;
}

}  // namespace
