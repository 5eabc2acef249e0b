// Exact multi-word integers and rationals for the inner loops of the exact kernels: each worker
// thread owns one universe, whose pools hand out the words of every number it backs, so that
// steady-state arithmetic never calls the general allocator.
#pragma once

#include "foundation/KorvaneException.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Raised when a result would need more words than the universe holds (31), and on an integer
// division by zero; the operands and the result variables are left untouched.
class ENumberUniverse : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Sign x the unsigned number of Size 64-bit words, least significant first. Words above the most
// significant non-zero one are allowed; zero (all words 0) may carry either sign. An integer of
// size 0 has no words and may only be written or set.
struct TNUInteger {
  uint64_t* Words;
  uint16_t Size;
  int16_t Sign;
};

// Numerator and denominator both carry sign +1; the rational's own sign is +1 whenever the
// numerator is zero. Operations leave numerator and denominator unreduced.
struct TNURational {
  TNUInteger Numerator;
  TNUInteger Denominator;
  int16_t Sign;
};

// A rational together with a double that its user keeps near it, as a rule from RationalToFloat,
// so that most comparisons can be decided without exact arithmetic.
struct TNUNumber {
  double Approximation;
  TNURational Exact;
};

// Not thread-safe: a universe and every number it backs stay on one thread. A word block must go
// back to the universe it came from. A result variable must never be one of the operands: results
// are resized, and so cleared, before the operands are read.
class TNumberUniverse32 {
public:
  static constexpr int32_t MaxWords = 31;
  static constexpr int32_t SizeClassCount = MaxWords + 1;
  // Slots per pool block, and so also word blocks per slab of each size class.
  static constexpr int32_t SlotsPerBlock = 65536;

  TNumberUniverse32();
  ~TNumberUniverse32();
  TNumberUniverse32(const TNumberUniverse32&) = delete;
  TNumberUniverse32& operator=(const TNumberUniverse32&) = delete;

  // Word management. A block of sizeClass words, not cleared: the block returned last to that
  // class when there is one, else a fresh slot of the class's current slab.
  uint64_t* AllocateWords(int32_t sizeClass);
  void ReturnWords(int32_t sizeClass, uint64_t* words);
  // The block returned last to that class, or nullptr.
  uint64_t* TakeReturnedWords(int32_t sizeClass);
  // Blocks held on the return stack of a class.
  int32_t ReturnedBlockCount(int32_t sizeClass) const;

  void InitInteger(TNUInteger& x);
  // Fresh words (not cleared) for x; the words x held are returned, the sign stays.
  void AllocateInteger(TNUInteger& x, int32_t size);
  // x gets size words, all 0; new words are taken only when the size changes.
  void ResizeInteger(TNUInteger& x, int32_t size);
  // Widens x to size words keeping its value; nothing when x is already as large.
  void GrowInteger(TNUInteger& x, int32_t size);
  // Drops the words above the most significant non-zero one (keeping at least one).
  void TrimInteger(TNUInteger& x);
  void ReleaseInteger(TNUInteger& x);
  void ReleaseIntegerIfAllocated(TNUInteger& x);
  void ReleaseRational(TNURational& q);

  // Integer arithmetic.
  void SetIntegerFromInt32(TNUInteger& x, int32_t v);
  void SetIntegerFromInt64(TNUInteger& x, int64_t v);
  void SetIntegerFromUInt64(TNUInteger& x, uint64_t v);
  // Word index := w when index < size; otherwise nothing.
  void SetIntegerWord(TNUInteger& x, int32_t index, uint64_t w);
  void CopyInteger(TNUInteger& dest, const TNUInteger& src);
  bool IsIntegerZero(const TNUInteger& x) const;
  void MakeIntegerPositive(TNUInteger& x);
  // r gets max(size a, size b) + 1 words when magnitudes add, else max(size a, size b); untrimmed.
  void AddInteger(TNUInteger& r, const TNUInteger& a, const TNUInteger& b);
  void SubtractInteger(TNUInteger& r, const TNUInteger& a, const TNUInteger& b);
  // Trimmed; the sign is the product of the operands' signs, also for a zero product.
  void MultiplyInteger(TNUInteger& r, const TNUInteger& a, const TNUInteger& b);
  // q := a / b truncated toward zero, rem := a - q x b (rem has a's sign); both trimmed, and a
  // zero one has sign +1. Raises on a zero divisor.
  void DivideInteger(TNUInteger& q, const TNUInteger& a, TNUInteger& rem, const TNUInteger& b);
  // Positive greatest common divisor of the magnitudes, trimmed; gcd(0, b) = |b|.
  void GcdInteger(TNUInteger& r, const TNUInteger& a, const TNUInteger& b);
  // -1, 0 or 1; zeros of either sign are equal.
  int32_t CompareInteger(const TNUInteger& a, const TNUInteger& b) const;
  void DecrementInteger(TNUInteger& x);
  // x := x x 2^(32 k), grown as far as needed.
  void ShiftIntegerByDigits(TNUInteger& x, int32_t k);

  // Rational arithmetic; no result is reduced.
  void InitRational(TNURational& q);
  // From two 32-bit integers; the sign is -1 only when exactly one is negative and neither is 0.
  void SetRational(TNURational& q, int32_t n, int32_t d);
  // v / 1.
  void SetRationalFromInt64(TNURational& q, int64_t v);
  void SetRationalFromIntegers(TNURational& q, const TNUInteger& n, const TNUInteger& d);
  void CopyRational(TNURational& dest, const TNURational& src);
  void AddRational(TNURational& r, const TNURational& a, const TNURational& b);
  void SubtractRational(TNURational& r, const TNURational& a, const TNURational& b);
  void MultiplyRational(TNURational& r, const TNURational& a, const TNURational& b);
  // b must not be zero: the result would get a zero denominator.
  void DivideRational(TNURational& r, const TNURational& a, const TNURational& b);
  // By cross products; neither operand is reduced.
  int32_t CompareRational(const TNURational& a, const TNURational& b) const;
  int32_t RationalSign(const TNURational& q) const;
  // Lowest terms; a zero numerator gives 0/1. The sign is not changed.
  void ReduceRational(TNURational& q);
  // The nearest double to the quotient of the two top-64-bit approximations; finite whenever
  // the quotient is.
  double RationalToFloat(const TNURational& q) const;

private:
  struct TWordPool {
    // Mapped from the system each, and unmapped with the universe: freed into a heap, a worker's
    // slabs would stay there, between blocks still in use, until the heap is trimmed.
    std::vector<uint64_t*> Slabs;
    uint64_t* Current = nullptr;
    int32_t UsedInSlab = SlotsPerBlock;
    std::vector<uint64_t*> Returned;
  };

  // Returns x's words and gives it size fresh words that the caller overwrites completely.
  void Reallocate(TNUInteger& x, int32_t size);
  // x := the value of n words (a scratch result), with x's new size the given one (>= n).
  void StoreWords(TNUInteger& x, const uint64_t* words, int32_t n, int32_t size);
  // r := a + (b with the sign signB): subtraction is addition of b with its sign flipped.
  void AddSigned(TNUInteger& r, const TNUInteger& a, const TNUInteger& b, int16_t signB);
  void AddRationalSigned(TNURational& r, const TNURational& a, const TNURational& b,
                         int16_t signB);
  // r := sign (n1 n2) / (d1 d2), as products and quotients of rationals need.
  void StoreProductRational(TNURational& r, const TNUInteger& n1, const TNUInteger& n2,
                            const TNUInteger& d1, const TNUInteger& d2, int16_t sign);

  std::array<TWordPool, SizeClassCount> Pools;
};
