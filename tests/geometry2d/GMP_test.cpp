#include "geometry2d/GMP.h"

#include "geometry2d/MPQHeap.h"

#include "foundation/PoolPoisoning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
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

TEST(GMP, TheBindingInstallsTheWordPools) {
  TGMPLibrary library("libgmp.so.10");
  EXPECT_EQ(library.GetPath(), "libgmp.so.10");
  void* (*allocate)(size_t) = nullptr;
  void* (*reallocate)(void*, size_t, size_t) = nullptr;
  void (*release)(void*, size_t) = nullptr;
  mp_get_memory_functions(&allocate, &reallocate, &release);
  EXPECT_EQ(allocate, &GmpAllocate);
  EXPECT_EQ(reallocate, &GmpReallocate);
  EXPECT_EQ(release, &GmpFree);

  // GMP's numbers take their limbs from the pools and give them back.
  const int64_t before = GmpAllocatedBytes();
  {
    TMPQHeap heap(&library);
    library.MpqSetUi(heap.NewRational(), 2, 3);
    EXPECT_GT(GmpAllocatedBytes(), before);
  }
  EXPECT_EQ(GmpAllocatedBytes(), before);
}

// Blocks of one to three limbs (8, 16 and 24 bytes) are kept for the next request of their
// size; no other size is served from them.
TEST(GMP, WordPoolsKeepBlocksOfOneToThreeLimbsForTheirSize) {
  TGMPLibrary library;
  const size_t sizes[] = {8, 16, 24, 4, 12, 32, 40};
  for (const size_t pooled : {size_t{8}, size_t{16}, size_t{24}}) {
    void* block = GmpAllocate(pooled);
    GmpFree(block, pooled);
    std::vector<std::pair<void*, size_t>> others;
    for (const size_t size : sizes) {
      if (size == pooled) continue;
      others.emplace_back(GmpAllocate(size), size);
      EXPECT_NE(others.back().first, block) << pooled << " served " << size;
    }
    EXPECT_EQ(GmpAllocate(pooled), block) << pooled;
    GmpFree(block, pooled);
    for (const auto& [other, size] : others) GmpFree(other, size);
  }
}

#if defined(KORVANE_POOL_POISONING)
// A pooled block stays marked until it is handed out again: GMP or a caller giving it back a
// second time is reported there, not later as two numbers sharing one block.
TEST(GMP, ABlockGivenBackTwiceIsReportedWhereItHappens) {
  TGMPLibrary library;
  for (const size_t pooled : {size_t{8}, size_t{16}, size_t{24}}) {
    void* block = GmpAllocate(pooled);
    GmpFree(block, pooled);
    EXPECT_DEATH(GmpFree(block, pooled), "use-after-poison") << pooled;
    EXPECT_EQ(GmpAllocate(pooled), block) << pooled;
    GmpFree(block, pooled);
  }
}
#endif

TEST(GMP, WordPoolsReallocateKeepsTheFirstBytesAndCountsThem) {
  TGMPLibrary library;
  struct Case {
    size_t from, to;
  };
  const Case cases[] = {{8, 16}, {16, 24}, {24, 8}, {8, 40}, {40, 64}, {64, 16}, {24, 24}};
  for (const Case& c : cases) {
    const int64_t before = GmpAllocatedBytes();
    auto* block = static_cast<unsigned char*>(GmpAllocate(c.from));
    EXPECT_EQ(GmpAllocatedBytes(), before + static_cast<int64_t>(c.from));
    for (size_t i = 0; i < c.from; ++i) block[i] = static_cast<unsigned char>(i + 1);
    auto* moved = static_cast<unsigned char*>(GmpReallocate(block, c.from, c.to));
    EXPECT_EQ(GmpAllocatedBytes(), before + static_cast<int64_t>(c.to)) << c.from << "->" << c.to;
    for (size_t i = 0; i < std::min(c.from, c.to); ++i)
      ASSERT_EQ(moved[i], i + 1) << c.from << "->" << c.to << " byte " << i;
    GmpFree(moved, c.to);
    EXPECT_EQ(GmpAllocatedBytes(), before);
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

// Rationals made on several threads at once, each thread's numbers cleared by the next one, so
// that blocks move between the threads' pools; every thread gives its pool back when it ends.
TEST(GmpWordPoolThreads, RationalsOnSeveralThreadsStayExactAndTheCountReturns) {
  TGMPLibrary library;
  constexpr int Threads = 4;
  constexpr long Terms = 200;
  const int64_t before = GmpAllocatedBytes();
  std::vector<std::vector<__mpq_struct>> made(Threads, std::vector<__mpq_struct>(Terms));
  // One flag a thread, each in its own element (not the bits of a vector<bool>).
  std::vector<char> sumsExact(Threads, 0);
  std::vector<char> takenOverExact(Threads, 0);
  // The sum of 1/(k(k+1)) for k = 1 to n is n/(n+1); each thread also keeps its partial sums
  // times the thread's number.
  const auto make = [&](int t) {
    mpq_t sum, term;
    library.MpqInit(sum);
    library.MpqInit(term);
    for (long k = 1; k <= Terms; ++k) {
      library.MpqSetUi(term, 1, static_cast<unsigned long>(k * (k + 1)));
      library.MpqAdd(sum, sum, term);
      mpq_ptr kept = &made[t][k - 1];
      library.MpqInit(kept);
      library.MpqSetSi(term, t + 1, 1);
      library.MpqMul(kept, sum, term);
    }
    library.MpqSetUi(term, Terms, Terms + 1);
    sumsExact[t] = library.MpqEqual(sum, term) != 0;
    library.MpqClear(sum);
    library.MpqClear(term);
  };
  const auto takeOver = [&](int t) {
    const int from = (t + 1) % Threads;
    mpq_t expected;
    library.MpqInit(expected);
    bool exact = true;
    for (long k = 1; k <= Terms; ++k) {
      library.MpqSetUi(expected, static_cast<unsigned long>((from + 1) * k),
                       static_cast<unsigned long>(k + 1));
      library.MpqCanonicalize(expected);
      exact = exact && library.MpqEqual(&made[from][k - 1], expected) != 0;
      library.MpqClear(&made[from][k - 1]);
    }
    library.MpqClear(expected);
    takenOverExact[t] = exact;
  };
  for (const auto& step : {std::function<void(int)>(make), std::function<void(int)>(takeOver)}) {
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) workers.emplace_back(step, t);
    for (std::thread& worker : workers) worker.join();
  }
  for (int t = 0; t < Threads; ++t) {
    EXPECT_TRUE(sumsExact[t]) << t;
    EXPECT_TRUE(takenOverExact[t]) << t;
  }
  EXPECT_EQ(GmpAllocatedBytes(), before);
}

// A GMP number that a thread's later destructor clears, after the thread's pool has been given
// back (as other libraries' numbers are at a thread's end), goes to the memory manager and is
// not kept in a pool that nobody frees any more (the leak check of the test build sees that).
TEST(GmpWordPoolThreads, NumbersClearedAfterTheThreadsPoolIsGoneAreGivenBack) {
  TGMPLibrary library;
  const int64_t before = GmpAllocatedBytes();
  static std::atomic<int> cleared{0};
  struct TLateNumber {
    mpz_t Value;
    TLateNumber() { mpz_init_set_ui(Value, 7); }
    ~TLateNumber() {
      mpz_clear(Value);
      ++cleared;
    }
  };
  std::thread([&library] {
    // Made before the thread's first pooled block is given back, so destroyed after its pool.
    static thread_local TLateNumber late;
    mpq_t q;
    library.MpqInit(q);
    library.MpqSetUi(q, 2, 3);
    library.MpqClear(q);
    EXPECT_EQ(mpz_get_ui(late.Value), 7u);
  }).join();
  EXPECT_EQ(cleared.load(), 1);
  EXPECT_EQ(GmpAllocatedBytes(), before);
}

}  // namespace
