// Rationals of the number universe against GMP's mpq_t on the same random workloads of short
// numbers (numerators and denominators of 1 to 4 words): add, multiply, compare and reduce.
// GMP keeps every result in lowest terms, so its add and multiply include a gcd that the
// universe leaves to an explicit reduce.
#include "geometry2d/NU_Universe32.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Number of operands, and also of operations in one pass: operand i is paired with operand i + 1,
// and the last, 1023, wraps round to 0.
constexpr int32_t kOperands = 1024;

// Holds each number twice, as a universe rational and as an mpq_t converted from it, so both
// libraries work on equal values. The benchmarks only read these arrays; results go into a
// rational of their own.
struct TWorkload {
  TNumberUniverse32 Universe;
  std::vector<TNURational> Values;
  // mpq_t is an array type and cannot be assigned, so both GMP vectors get their full size in the
  // constructor and their elements are initialised in place.
  std::vector<mpq_t> Gmp;
  // Unreduced products a[i] x a[i + 1], for the reduce benchmarks.
  std::vector<TNURational> Products;
  std::vector<mpq_t> GmpProducts;

  TWorkload() : Values(kOperands), Gmp(kOperands), Products(kOperands), GmpProducts(kOperands) {
    // The fixed seed gives the same operands on every run, which keeps timings comparable.
    std::mt19937_64 rng(4711);
    TNUInteger n, d;
    Universe.InitInteger(n);
    Universe.InitInteger(d);
    for (int32_t i = 0; i < kOperands; ++i) {
      RandomInteger(rng, n, false);
      RandomInteger(rng, d, true);
      n.Sign = rng() % 2 == 0 ? 1 : -1;
      Universe.InitRational(Values[i]);
      Universe.SetRationalFromIntegers(Values[i], n, d);
      mpq_init(Gmp[i]);
      SetGmp(Gmp[i], Values[i]);
      // GMP's arithmetic and comparison expect operands in canonical form, and SetGmp does not
      // provide it.
      mpq_canonicalize(Gmp[i]);
    }
    // Needs a loop of its own: product i reads value i + 1, which must already be filled.
    for (int32_t i = 0; i < kOperands; ++i) {
      const TNURational& a = Values[i];
      const TNURational& b = Values[(i + 1) % kOperands];
      Universe.InitRational(Products[i]);
      Universe.MultiplyRational(Products[i], a, b);
      mpq_init(GmpProducts[i]);
      // Left uncanonicalised on purpose, otherwise BM_GmpReduce would have nothing to reduce.
      SetGmp(GmpProducts[i], Products[i]);
    }
  }

  ~TWorkload() {
    for (auto& q : Gmp) mpq_clear(q);
    for (auto& q : GmpProducts) mpq_clear(q);
  }

  void RandomInteger(std::mt19937_64& rng, TNUInteger& x, bool nonZero) {
    const int32_t words = static_cast<int32_t>(rng() % 4) + 1;
    Universe.ResizeInteger(x, words);
    for (int32_t i = 0; i < words; ++i) Universe.SetIntegerWord(x, i, rng());
    // Setting the lowest bit rules out a zero denominator whatever the random words are: a low
    // word of 6 becomes 7.
    if (nonZero) x.Words[0] |= 1;
  }

  // The same value, not canonicalised.
  static void SetGmp(mpq_ptr q, const TNURational& value) {
    // Reads 8-byte words, least significant first, in native byte order: the words {5, 1} become 5
    // + 2^64. The import yields no negative numbers, so the sign is applied afterwards, to the
    // numerator alone.
    mpz_import(mpq_numref(q), value.Numerator.Size, -1, 8, 0, 0, value.Numerator.Words);
    mpz_import(mpq_denref(q), value.Denominator.Size, -1, 8, 0, 0, value.Denominator.Words);
    if (value.Sign < 0) mpz_neg(mpq_numref(q), mpq_numref(q));
  }
};

// Built on the first call. The benchmarks call this before their timed loop, so whichever runs
// first does not have the construction in its time.
TWorkload& Workload() {
  static TWorkload workload;
  return workload;
}

// Times one pass over all neighbouring pairs per iteration. The operation is a template parameter,
// so the compiler can inline the lambda, and r is set up and released outside the timed loop.
template <class TOperation>
void RunUniverse(benchmark::State& state, TOperation operation) {
  TWorkload& w = Workload();
  TNURational r;
  w.Universe.InitRational(r);
  for (auto _ : state) {
    for (int32_t i = 0; i < kOperands; ++i)
      operation(w.Universe, r, w.Values[i], w.Values[(i + 1) % kOperands]);
    benchmark::DoNotOptimize(r.Numerator.Words);
  }
  w.Universe.ReleaseRational(r);
  // Counts operations rather than passes, so the reported rate is per operation: 10 iterations
  // give 10,240 items.
  state.SetItemsProcessed(state.iterations() * kOperands);
}

// The GMP counterpart of RunUniverse, with the same pairs in the same order and one reused result.
template <class TOperation>
void RunGmp(benchmark::State& state, TOperation operation) {
  TWorkload& w = Workload();
  mpq_t r;
  mpq_init(r);
  for (auto _ : state) {
    for (int32_t i = 0; i < kOperands; ++i) operation(r, w.Gmp[i], w.Gmp[(i + 1) % kOperands]);
    benchmark::DoNotOptimize(r);
  }
  mpq_clear(r);
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void BM_UniverseAdd(benchmark::State& state) {
  RunUniverse(state, [](TNumberUniverse32& u, TNURational& r, const TNURational& a,
                        const TNURational& b) { u.AddRational(r, a, b); });
}

// A sum brought to lowest terms, as GMP's sum always is.
void BM_UniverseAddReduce(benchmark::State& state) {
  RunUniverse(state, [](TNumberUniverse32& u, TNURational& r, const TNURational& a,
                        const TNURational& b) {
    u.AddRational(r, a, b);
    u.ReduceRational(r);
  });
}

void BM_GmpAdd(benchmark::State& state) {
  RunGmp(state, [](mpq_ptr r, mpq_srcptr a, mpq_srcptr b) { mpq_add(r, a, b); });
}

void BM_UniverseMultiply(benchmark::State& state) {
  RunUniverse(state, [](TNumberUniverse32& u, TNURational& r, const TNURational& a,
                        const TNURational& b) { u.MultiplyRational(r, a, b); });
}

void BM_GmpMultiply(benchmark::State& state) {
  RunGmp(state, [](mpq_ptr r, mpq_srcptr a, mpq_srcptr b) { mpq_mul(r, a, b); });
}

void BM_UniverseCompare(benchmark::State& state) {
  int32_t sum = 0;
  // The comparison leaves r untouched, so the results are summed and the sum is handed to
  // DoNotOptimize to keep the calls alive.
  RunUniverse(state, [&sum](TNumberUniverse32& u, TNURational&, const TNURational& a,
                            const TNURational& b) { sum += u.CompareRational(a, b); });
  benchmark::DoNotOptimize(sum);
}

void BM_GmpCompare(benchmark::State& state) {
  int32_t sum = 0;
  // mpq_cmp promises only the sign of its result, so this sum need not equal the universe's.
  RunGmp(state, [&sum](mpq_ptr, mpq_srcptr a, mpq_srcptr b) { sum += mpq_cmp(a, b); });
  benchmark::DoNotOptimize(sum);
}

// Copies each unreduced product and brings it to lowest terms.
void BM_UniverseReduce(benchmark::State& state) {
  TWorkload& w = Workload();
  TNURational r;
  w.Universe.InitRational(r);
  for (auto _ : state) {
    for (const TNURational& product : w.Products) {
      // The reduction works in place, so it gets a copy; reducing the stored product would leave
      // later iterations nothing to do. The copy is part of the measured time, here and in
      // BM_GmpReduce.
      w.Universe.CopyRational(r, product);
      w.Universe.ReduceRational(r);
    }
    benchmark::DoNotOptimize(r.Numerator.Words);
  }
  w.Universe.ReleaseRational(r);
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void BM_GmpReduce(benchmark::State& state) {
  TWorkload& w = Workload();
  mpq_t r;
  mpq_init(r);
  for (auto _ : state) {
    for (const auto& product : w.GmpProducts) {
      // mpq_set copies numerator and denominator as they are, so the common factors are still
      // there for mpq_canonicalize.
      mpq_set(r, product);
      mpq_canonicalize(r);
    }
    benchmark::DoNotOptimize(r);
  }
  mpq_clear(r);
  state.SetItemsProcessed(state.iterations() * kOperands);
}

// Registered without threads: the universe benchmarks share the one universe of Workload() by
// non-const reference, with no locking here.
BENCHMARK(BM_UniverseAdd);
BENCHMARK(BM_UniverseAddReduce);
BENCHMARK(BM_GmpAdd);
BENCHMARK(BM_UniverseMultiply);
BENCHMARK(BM_GmpMultiply);
BENCHMARK(BM_UniverseCompare);
BENCHMARK(BM_GmpCompare);
BENCHMARK(BM_UniverseReduce);
BENCHMARK(BM_GmpReduce);

}  // namespace

BENCHMARK_MAIN();
