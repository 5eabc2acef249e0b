#include "geometry2d/GMP.h"

#include "geometry2d/MPQHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A rational set to n/d as given, without canonicalising (d may be negative).
void SetRaw(mpq_ptr q, long n, long d) {
  mpz_set_si(mpq_numref(q), n);
  mpz_set_si(mpq_denref(q), d);
}

// Rationals are compared by address; gtest would print them through GMP's C++ stream operator.
const void* At(mpq_srcptr q) { return q; }

bool Holds(mpq_srcptr q, long n, unsigned long d) {
  return mpz_cmp_si(mpq_numref(q), n) == 0 && mpz_cmp_ui(mpq_denref(q), d) == 0;
}

TEST(GMP, SignsOfIntegersAndRationals) {
  mpz_t z;
  mpz_init(z);
  const long integers[][2] = {{-5, -1}, {0, 0}, {9, 1}};
  for (const auto& c : integers) {
    mpz_set_si(z, c[0]);
    EXPECT_EQ(MpzSign(z), c[1]);
  }
  mpz_clear(z);

  mpq_t q;
  mpq_init(q);
  // The last two are not canonical: the sign of the denominator counts too.
  const long rationals[][3] = {{-3, 4, -1}, {0, 1, 0}, {5, 7, 1}, {3, -4, -1}, {-3, -4, 1}};
  for (const auto& c : rationals) {
    SetRaw(q, c[0], c[1]);
    EXPECT_EQ(MpqSign(q), c[2]) << c[0] << "/" << c[1];
  }
  mpq_clear(q);
}

TEST(GMP, TheBindingLeavesGmpItsOwnMemoryFunctions) {
  void* (*allocate)(size_t) = nullptr;
  void* (*reallocate)(void*, size_t, size_t) = nullptr;
  void (*release)(void*, size_t) = nullptr;
  mp_get_memory_functions(&allocate, &reallocate, &release);
  {
    TGMPLibrary library("libgmp.so.10");
    TMPQHeap heap(&library);
    TMPQBuffer buffer(&library, 16);
    library.MpqSetUi(heap.NewRational(), 2, 3);
    buffer.Acquire(nullptr);
    void* (*allocateNow)(size_t) = nullptr;
    void* (*reallocateNow)(void*, size_t, size_t) = nullptr;
    void (*releaseNow)(void*, size_t) = nullptr;
    mp_get_memory_functions(&allocateNow, &reallocateNow, &releaseNow);
    EXPECT_EQ(allocateNow, allocate);
    EXPECT_EQ(reallocateNow, reallocate);
    EXPECT_EQ(releaseNow, release);
    EXPECT_EQ(library.GetPath(), "libgmp.so.10");
  }
}

TEST(GMP, BufferReusesAReleasedRecordAndTakesTheSourceOver) {
  TGMPLibrary library;
  TMPQBuffer buffer(&library, 16);
  mpq_ptr first = buffer.Acquire(nullptr);
  EXPECT_TRUE(Holds(first, 0, 1));
  EXPECT_EQ(buffer.GetTotal(), 1);
  EXPECT_EQ(At(buffer.GetRecord(0)), At(first));
  EXPECT_EQ(At(buffer.GetRecord(1)), nullptr);
  EXPECT_EQ(At(buffer.GetRecord(-1)), nullptr);

  mpq_set_si(first, -7, 5);
  buffer.Release(first);
  EXPECT_TRUE(Holds(first, 0, 1));

  // The source's limbs move into the record; the buffer clears the source, so the caller
  // neither uses nor clears it again (a double clear or a leak shows under the sanitizers).
  mpq_t source;
  mpq_init(source);
  mpq_set_ui(source, 2, 3);
  mpq_ptr again = buffer.Acquire(source);
  EXPECT_EQ(At(again), At(first));
  EXPECT_TRUE(Holds(again, 2, 3));
  EXPECT_EQ(buffer.GetTotal(), 1);

  // With the free stack empty, a fresh record takes a source over just as well.
  mpq_t big;
  mpq_init(big);
  mpz_ui_pow_ui(mpq_numref(big), 3, 400);
  mpq_ptr fresh = buffer.Acquire(big);
  EXPECT_NE(At(fresh), At(first));
  EXPECT_EQ(mpz_sizeinbase(mpq_numref(fresh), 3), 401u);
  EXPECT_EQ(buffer.GetTotal(), 2);
}

TEST(GMP, BufferRecordsKeepTheirPlaceAcrossBlocksAndReleaseLastFirst) {
  TGMPLibrary library;
  TMPQBuffer buffer(&library, 2);
  std::vector<mpq_ptr> records;
  for (int i = 0; i < 5; ++i) {
    records.push_back(buffer.Acquire(nullptr));
    mpq_set_si(records.back(), i + 1, 1);
  }
  EXPECT_EQ(buffer.GetTotal(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(At(buffer.GetRecord(i)), At(records[i]));
    EXPECT_TRUE(Holds(records[i], i + 1, 1));
  }
  EXPECT_EQ(At(buffer.GetRecord(5)), nullptr);
  buffer.Release(records[1]);
  buffer.Release(records[3]);
  EXPECT_EQ(At(buffer.Acquire(nullptr)), At(records[3]));
  EXPECT_EQ(At(buffer.Acquire(nullptr)), At(records[1]));
  EXPECT_EQ(buffer.GetTotal(), 5);
  mpq_ptr sixth = buffer.Acquire(nullptr);
  EXPECT_EQ(At(sixth), At(buffer.GetRecord(5)));

  // A block size below 1 is taken as 1.
  TMPQBuffer single(&library, 0);
  for (int i = 0; i < 3; ++i) {
    mpq_ptr q = single.Acquire(nullptr);
    EXPECT_EQ(At(q), At(single.GetRecord(i)));
  }
}

}  // namespace
