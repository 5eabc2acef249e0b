/*
 * Checks the fixed-capacity integers and rationals of TNumberUniverse32 in two ways: tables of
 * hand-worked cases, and seeded random runs against GMP. Helpers build numbers inside a universe
 * from plain word lists and read them back with their exact size, so trimming and growth are
 * tested along with the value. Integers are stored as a magnitude of 64-bit words, lowest first,
 * plus a separate sign. The random runs convert operands to GMP, repeat the operation there and
 * compare hexadecimal text. The remaining tests cover block reuse, results that are too long,
 * independent universes on two threads and, in debug builds, a result that is also an operand.
 */
#include "geometry2d/NU_Universe32.h"

#include "tests/RaisedMessage.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using TWords = std::vector<uint64_t>;

// The largest word, 2^64 - 1. Adding 1 to it carries into the next word, so cases built from it
// exercise carries and borrows.
const uint64_t AllOnes = std::numeric_limits<uint64_t>::max();

// Copies exactly x.Size words, zero words on top included. Comparing the result with {5, 6}
// therefore fails for {5, 6, 0}, so a check of the value is also a check of the size.
TWords WordsOf(const TNUInteger& x) { return TWords(x.Words, x.Words + x.Size); }

// x := sign x words, with exactly words.size() words (top zero words kept).
void SetWords(TNumberUniverse32& u, TNUInteger& x, const TWords& words, int16_t sign = 1) {
  // The size has to be set before the words, because SetIntegerWord ignores an index at or above
  // the current size.
  u.ResizeInteger(x, static_cast<int32_t>(words.size()));
  for (size_t i = 0; i < words.size(); ++i) u.SetIntegerWord(x, static_cast<int32_t>(i), words[i]);
  x.Sign = sign;
}

// The number's words come from u, and the helper does not give them back. Zero words on top of the
// list are kept, and sign may be -1 even when the words are all zero, which lets tests build a
// negative zero.
TNUInteger Integer(TNumberUniverse32& u, const TWords& words, int16_t sign = 1) {
  TNUInteger x;
  u.InitInteger(x);
  SetWords(u, x, words, sign);
  return x;
}

// Unlike Integer, this takes the sign from v and yields a single word: -5 becomes {5} with sign
// -1.
TNUInteger Int(TNumberUniverse32& u, int64_t v) {
  TNUInteger x;
  u.InitInteger(x);
  u.SetIntegerFromInt64(x, v);
  return x;
}

// The signs of n and d are merged into q.Sign and both parts become positive: 3 and -4 give 3/4
// with Sign -1. The fraction is not reduced, and d may be 0, which the comparison test uses.
TNURational Rational(TNumberUniverse32& u, int32_t n, int32_t d) {
  TNURational q;
  u.InitRational(q);
  u.SetRational(q, n, d);
  return q;
}

// For results that an operation will fill in, or for fractions whose parts are set word by word
// with SetWords, so that untrimmed parts and odd signs can be built.
TNURational EmptyRational(TNumberUniverse32& u) {
  TNURational q;
  u.InitRational(q);
  return q;
}

// A GMP integer that frees itself.
class TMpz {
public:
  TMpz() { mpz_init(value); }
  // The delegated constructor runs mpz_init first, so Set imports into a valid GMP integer.
  explicit TMpz(const TNUInteger& x) : TMpz() { Set(x); }
  ~TMpz() { mpz_clear(value); }
  // A copied mpz_t would share its limbs with the original, and both destructors would clear them.
  TMpz(const TMpz&) = delete;
  TMpz& operator=(const TMpz&) = delete;
  void Set(const TNUInteger& x) {
    // The -1 means lowest word first, matching the order of Words; the zeros select native byte
    // order and no unused bits. {0, 1} is read as 2^64. The import only yields non-negative
    // values, so the sign is applied afterwards, and a negative zero becomes plain 0.
    mpz_import(value, x.Size, -1, sizeof(uint64_t), 0, 0, x.Words);
    if (x.Sign < 0) mpz_neg(value, value);
  }
  // Lets a TMpz be passed directly to GMP functions, and makes Hex choose its mpz_srcptr overload.
  operator mpz_ptr() { return value; }
  int Sgn() const { return mpz_sgn(value); }
  std::string Text() const {
    // The two extra characters hold a minus sign and the terminating zero: -255 has two
    // hexadecimal digits and needs four characters, "-ff" and the end.
    std::vector<char> text(mpz_sizeinbase(value, 16) + 2);
    mpz_get_str(text.data(), 16, value);
    return text.data();
  }

private:
  mpz_t value;
};

// The significant words of a GMP integer, at least one.
int32_t Significant(mpz_srcptr x) {
  // GMP gives zero a size of 0, while a trimmed integer here keeps one word, hence the lower bound
  // of 1. Counting limbs as words relies on GMP limbs of 64 bits.
  return std::max<int32_t>(1, static_cast<int32_t>(mpz_size(x)));
}

// GMP comparisons promise only the sign of their result, whereas the universe's comparisons are
// expected to return exactly -1, 0 or 1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(NumberUniverse, ReturnedBlocksComeBackLastFirstPerSizeClass) {
  TNumberUniverse32 u;
  uint64_t* a = u.AllocateWords(3);
  uint64_t* b = u.AllocateWords(3);
  // Fresh blocks of one class are handed out next to each other, so the second begins 3 words
  // after the first.
  EXPECT_EQ(b - a, 3);
  uint64_t* other = u.AllocateWords(2);
  // Returning a and then b leaves b on top of the stack, so the next two requests get b and then
  // a.
  u.ReturnWords(3, a);
  u.ReturnWords(3, b);
  u.ReturnWords(2, other);
  EXPECT_EQ(u.ReturnedBlockCount(3), 2);
  EXPECT_EQ(u.AllocateWords(3), b);
  EXPECT_EQ(u.AllocateWords(3), a);
  EXPECT_EQ(u.ReturnedBlockCount(3), 0);
  // The stack empty, the next fresh slot follows b.
  EXPECT_EQ(u.AllocateWords(3), b + 3);
  // TakeReturnedWords looks only at blocks given back and yields null when there are none; it does
  // not fall back to a fresh slot as AllocateWords does.
  EXPECT_EQ(u.TakeReturnedWords(3), nullptr);
  // The traffic in class 3 has not touched the stack of class 2, which still holds its returned
  // block.
  EXPECT_EQ(u.AllocateWords(2), other);
}

TEST(NumberUniverse, SlabsOfOneClassHandOutEverySlotOnceBeforeANewSlab) {
  // The smallest class, a middle one and the largest: a slab holds SlotsPerBlock blocks of its
  // class's words, whatever their number.
  for (const int32_t sizeClass : {1, 2, 7, TNumberUniverse32::MaxWords}) {
    SCOPED_TRACE(sizeClass);
    TNumberUniverse32 u;
    uint64_t* first = u.AllocateWords(sizeClass);
    uint64_t* last = first;
    for (int32_t i = 1; i < TNumberUniverse32::SlotsPerBlock; ++i)
      last = u.AllocateWords(sizeClass);
    // After SlotsPerBlock requests the last slot starts SlotsPerBlock - 1 slots past the first, so
    // the slots lie in one run without gaps or repeats at the end.
    EXPECT_EQ(last - first, int64_t{TNumberUniverse32::SlotsPerBlock - 1} * sizeClass);
    uint64_t* next = u.AllocateWords(sizeClass);
    // A new slab may lie on either side of the old one in memory, so its first block must either
    // end at or before first or begin beyond the last slot.
    EXPECT_TRUE(next + sizeClass <= first || next > last);
    // Words handed out are usable to the end of the slab, and the next slab's apart from them.
    for (int32_t k = 0; k < sizeClass; ++k) {
      first[k] = 10 + static_cast<uint64_t>(k);
      last[k] = 100 + static_cast<uint64_t>(k);
      next[k] = 1000 + static_cast<uint64_t>(k);
    }
    // The reads begin only after the three blocks have been written, so an overlap would show up
    // as a value from another block's range.
    for (int32_t k = 0; k < sizeClass; ++k) {
      EXPECT_EQ(first[k], 10u + static_cast<uint64_t>(k));
      EXPECT_EQ(last[k], 100u + static_cast<uint64_t>(k));
      EXPECT_EQ(next[k], 1000u + static_cast<uint64_t>(k));
    }
  }
}

TEST(NumberUniverse, SetsIntegersFromMachineNumbers) {
  TNumberUniverse32 u;
  struct Case {
    int64_t value;
    bool from32;
    uint64_t word;
    int16_t sign;
  };
  // The two minimum values have no positive counterpart in their own type, so the magnitude must
  // be formed as an unsigned number: -2^63 becomes the word 2^63 with sign -1. Zero gets sign +1.
  const Case cases[] = {
      {std::numeric_limits<int64_t>::min(), false, uint64_t{1} << 63, -1},
      {std::numeric_limits<int32_t>::min(), true, uint64_t{1} << 31, -1},
      {std::numeric_limits<int64_t>::max(), false, (uint64_t{1} << 63) - 1, 1},
      {-1, true, 1, -1},
      {0, false, 0, 1},
      {0, true, 0, 1},
  };
  for (const Case& c : cases) {
    // Starting from three words of 7 and a negative sign shows that the setter replaces the size,
    // the word and the sign, and not just the lowest word.
    TNUInteger x = Integer(u, {7, 7, 7}, -1);
    if (c.from32)
      u.SetIntegerFromInt32(x, static_cast<int32_t>(c.value));
    else
      u.SetIntegerFromInt64(x, c.value);
    EXPECT_EQ(WordsOf(x), TWords{c.word}) << c.value;
    EXPECT_EQ(x.Sign, c.sign) << c.value;
  }
  TNUInteger x = Int(u, -5);
  // The argument is a magnitude: all ones is stored as 2^64 - 1 with sign +1, not as -1, and the
  // earlier sign of -5 is overwritten.
  u.SetIntegerFromUInt64(x, AllOnes);
  EXPECT_EQ(WordsOf(x), TWords{AllOnes});
  EXPECT_EQ(x.Sign, 1);
}

TEST(NumberUniverse, SetsAWordOnlyBelowTheSize) {
  TNumberUniverse32 u;
  TNUInteger x = Integer(u, {1, 2});
  // Index 2 equals the size and -1 lies below it. Both writes are ignored without an error and
  // without growing the number; changing the size takes ResizeInteger or GrowInteger.
  u.SetIntegerWord(x, 2, 99);
  u.SetIntegerWord(x, -1, 99);
  EXPECT_EQ(WordsOf(x), (TWords{1, 2}));
  u.SetIntegerWord(x, 1, 99);
  EXPECT_EQ(WordsOf(x), (TWords{1, 99}));
}

TEST(NumberUniverse, ResizesGrowsTrimsAndReleasesIntegers) {
  TNumberUniverse32 u;
  TNUInteger x = Integer(u, {5, 6, 0, 0}, -1);
  // Growing adds zero words on top and so keeps value and sign, unlike ResizeInteger, which clears
  // the words. Asking for fewer words than the number already has changes nothing, as the next
  // call shows.
  u.GrowInteger(x, 6);
  EXPECT_EQ(WordsOf(x), (TWords{5, 6, 0, 0, 0, 0}));
  EXPECT_EQ(x.Sign, -1);
  u.GrowInteger(x, 2);
  EXPECT_EQ(x.Size, 6);
  u.TrimInteger(x);
  EXPECT_EQ(WordsOf(x), (TWords{5, 6}));
  EXPECT_EQ(x.Sign, -1);

  // Trimming keeps one word of a zero; resizing to the same size clears without new words.
  TNUInteger zero = Integer(u, {0, 0, 0});
  u.TrimInteger(zero);
  EXPECT_EQ(WordsOf(zero), TWords{0});
  uint64_t* words = x.Words;
  u.ResizeInteger(x, 2);
  EXPECT_EQ(x.Words, words);
  EXPECT_EQ(WordsOf(x), (TWords{0, 0}));

  // Fresh words for x: the old ones go back to their class, the sign stays.
  uint64_t* old = x.Words;
  u.AllocateInteger(x, 3);
  EXPECT_EQ(x.Size, 3);
  EXPECT_EQ(x.Sign, -1);
  // x had two words, so its old block lands on the stack of class 2. Taking it back by pointer
  // proves it is the same block.
  EXPECT_EQ(u.ReturnedBlockCount(2), 1);
  EXPECT_EQ(u.TakeReturnedWords(2), old);

  // Words given back go to the stack of their size class.
  u.ReleaseInteger(x);
  EXPECT_EQ(x.Size, 0);
  EXPECT_EQ(x.Words, nullptr);
  EXPECT_EQ(u.ReturnedBlockCount(3), 1);
  // The first release left Size at 0 and Words null, so this call has nothing to return. The
  // counts confirm that no block was pushed twice and nothing went to class 0.
  u.ReleaseIntegerIfAllocated(x);
  EXPECT_EQ(u.ReturnedBlockCount(3), 1);
  EXPECT_EQ(u.ReturnedBlockCount(0), 0);
}

TEST(NumberUniverse, CopiesIntegersWithTheirSizeAndSign) {
  TNumberUniverse32 u;
  const TNUInteger src = Integer(u, {1, 2, 0}, -1);
  TNUInteger dest = Int(u, 4);
  // The destination takes over the source's size, even its zero top word, but gets words of its
  // own, so a later change to one does not reach the other.
  u.CopyInteger(dest, src);
  EXPECT_EQ(WordsOf(dest), (TWords{1, 2, 0}));
  EXPECT_EQ(dest.Sign, -1);
  EXPECT_NE(dest.Words, src.Words);
  EXPECT_FALSE(u.IsIntegerZero(dest));
  // The zero test depends on the words, not on the sign or the size.
  const TNUInteger negativeZero = Integer(u, {0, 0}, -1);
  EXPECT_TRUE(u.IsIntegerZero(negativeZero));
  u.MakeIntegerPositive(dest);
  EXPECT_EQ(dest.Sign, 1);
}

TEST(NumberUniverse, AddsSubtractsAndMultipliesWithTheStatedSizesAndSigns) {
  TNumberUniverse32 u;
  struct Case {
    TWords a;
    int16_t signA;
    char op;
    TWords b;
    int16_t signB;
    TWords words;
    int16_t sign;
  };
  // The size follows from the signs and operand sizes, not from the value: (2^64 - 1) + (2^64 - 1)
  // = 2^65 - 2 is {AllOnes - 1, 1}, but 3 + 5 also gets a second word, {8, 0}. A difference of
  // zero has sign +1, while a product multiplies the signs even at zero, so 0 x -4 keeps -1.
  const Case cases[] = {
      // Magnitudes add: one more word than the larger operand.
      {{AllOnes}, 1, '+', {AllOnes}, 1, {AllOnes - 1, 1}, 1},
      {{3}, -1, '+', {5}, -1, {8, 0}, -1},
      {{3}, 1, '-', {5, 0}, -1, {8, 0, 0}, 1},
      {{3}, -1, '-', {5}, 1, {8, 0}, -1},
      // Magnitudes subtract: the larger operand's size, the sign of the difference.
      {{5}, 1, '+', {3}, -1, {2}, 1},
      {{3}, 1, '+', {5}, -1, {2}, -1},
      {{5}, -1, '+', {3}, 1, {2}, -1},
      {{3}, -1, '+', {5}, 1, {2}, 1},
      {{3}, 1, '-', {5}, 1, {2}, -1},
      {{3}, -1, '-', {5}, -1, {2}, 1},
      {{5}, -1, '-', {3}, -1, {2}, -1},
      {{0, 1}, 1, '-', {1}, 1, {AllOnes, 0}, 1},
      {{1}, 1, '-', {0, 1}, 1, {AllOnes, 0}, -1},
      // a - a: all zero, sign +1, the larger operand's size.
      {{9, 0, 0}, 1, '-', {9}, 1, {0, 0, 0}, 1},
      {{9}, -1, '-', {9, 0}, -1, {0, 0}, 1},
      {{9}, -1, '+', {9}, 1, {0}, 1},
      // Products are trimmed and signed, also when zero.
      {{AllOnes}, 1, '*', {AllOnes}, 1, {1, AllOnes - 1}, 1},
      {{3, 0, 0}, -1, '*', {4, 0}, 1, {12}, -1},
      {{0, 0}, 1, '*', {4}, -1, {0}, -1},
      {{0, 1}, -1, '*', {0, 1}, -1, {0, 0, 1}, 1},
  };
  for (const Case& c : cases) {
    const TNUInteger a = Integer(u, c.a, c.signA);
    const TNUInteger b = Integer(u, c.b, c.signB);
    TNUInteger r = Int(u, 77);
    switch (c.op) {
      case '+': u.AddInteger(r, a, b); break;
      case '-': u.SubtractInteger(r, a, b); break;
      default: u.MultiplyInteger(r, a, b); break;
    }
    // The label shows only the lowest word of an operand, read as a signed number, so AllOnes
    // appears as -1 and {0, 1} as 0.
    const std::string what = std::to_string(c.signA * static_cast<int64_t>(c.a[0])) + " " +
                             c.op + " " + std::to_string(c.signB * static_cast<int64_t>(c.b[0]));
    EXPECT_EQ(WordsOf(r), c.words) << what;
    EXPECT_EQ(r.Sign, c.sign) << what;
  }
}

TEST(NumberUniverse, DividesTowardZeroWithTheRemainderSignedAsTheDividend) {
  TNumberUniverse32 u;
  struct Case {
    int64_t a, b, q, rem;
  };
  // Each row satisfies a = q x b + rem. For -7 / 2 the quotient is cut to -3, not rounded down to
  // -4, and the remainder is -7 + 6 = -1.
  const Case cases[] = {
      {7, -2, -3, 1}, {-7, 2, -3, -1}, {3, 10, 0, 3}, {-7, -2, 3, -1},
      {-6, 3, -2, 0}, {6, -3, -2, 0},  {-3, 10, 0, -3}, {0, -5, 0, 0},
  };
  for (const Case& c : cases) {
    const TNUInteger a = Int(u, c.a);
    const TNUInteger b = Int(u, c.b);
    TNUInteger q = Int(u, 99);
    TNUInteger rem = Int(u, 99);
    u.DivideInteger(q, a, rem, b);
    const std::string what = std::to_string(c.a) + " / " + std::to_string(c.b);
    EXPECT_EQ(WordsOf(q), TWords{static_cast<uint64_t>(std::abs(c.q))}) << what;
    // A zero quotient or remainder is expected to have sign +1 whatever the operands' signs: -3 /
    // 10 gives quotient +0, and -6 / 3 gives remainder +0.
    EXPECT_EQ(q.Sign, c.q < 0 ? -1 : 1) << what;
    EXPECT_EQ(WordsOf(rem), TWords{static_cast<uint64_t>(std::abs(c.rem))}) << what;
    EXPECT_EQ(rem.Sign, c.rem < 0 ? -1 : 1) << what;
  }
}

TEST(NumberUniverse, DivisionByZeroRaisesAndLeavesTheResults) {
  TNumberUniverse32 u;
  const TNUInteger a = Int(u, 7);
  // A zero of two words, so the divisor has to be recognised by its value and not by its size.
  const TNUInteger zero = Integer(u, {0, 0});
  TNUInteger q = Int(u, 1);
  TNUInteger rem = Int(u, 2);
  EXPECT_EQ(RaisedMessage([&] { u.DivideInteger(q, a, rem, zero); }),
            "number universe: division by zero");
  // The error is raised before either result is written, so a caller that catches it still has the
  // old 1 and 2.
  EXPECT_EQ(WordsOf(q), TWords{1});
  EXPECT_EQ(WordsOf(rem), TWords{2});
}

TEST(NumberUniverse, GcdIsPositiveTrimmedAndTakesCommonZeroWordsAndBitsOut) {
  TNumberUniverse32 u;
  struct Case {
    TWords a;
    int16_t signA;
    TWords b;
    TWords gcd;
  };
  // {AllOnes, AllOnes} is 2^128 - 1 = (2^64 - 1)(2^64 + 1), so its gcd with {AllOnes} is
  // {AllOnes}. With one operand zero the result is the other's magnitude, trimmed: 0 and {5, 0}
  // give {5}.
  const Case cases[] = {
      {{12}, -1, {18}, {6}},
      // 3 x 2^70 and 9 x 2^66: a common zero word and two common bits.
      {{0, 3 << 6}, 1, {0, 9 << 2}, {0, 3 << 2}},
      {{0, 0, 1, 0}, 1, {0, 0, 1}, {0, 0, 1}},
      {{AllOnes, AllOnes}, 1, {AllOnes}, {AllOnes}},
      {{17}, 1, {0, 1}, {1}},
      {{0}, 1, {5, 0}, {5}},
      {{8, 0}, -1, {0}, {8}},
  };
  for (const Case& c : cases) {
    const TNUInteger a = Integer(u, c.a, c.signA);
    // The second operand is negative throughout, even when it is zero, so the sign check below
    // covers inputs that would tempt the result to go negative.
    const TNUInteger b = Integer(u, c.b, -1);
    TNUInteger r;
    u.InitInteger(r);
    u.GcdInteger(r, a, b);
    EXPECT_EQ(WordsOf(r), c.gcd);
    EXPECT_EQ(r.Sign, 1);
  }
}

TEST(NumberUniverse, ComparesSignedIntegersWithZeroOfEitherSignEqual) {
  TNumberUniverse32 u;
  struct Case {
    TWords a;
    int16_t signA;
    TWords b;
    int16_t signB;
    int32_t result;
  };
  // Neither the size nor the lowest word decides alone: {2, 0} is less than {3} despite its extra
  // word, and {0, 1}, which is 2^64, exceeds {AllOnes}. For two negative numbers the order of the
  // magnitudes is reversed.
  const Case cases[] = {
      {{0}, -1, {0, 0}, 1, 0},   {{1}, -1, {0}, 1, -1},       {{0}, -1, {1}, -1, 1},
      {{2, 0}, 1, {3}, 1, -1},   {{2}, -1, {3, 0, 0}, -1, 1}, {{0, 1}, 1, {AllOnes}, 1, 1},
      {{0, 1}, -1, {AllOnes}, -1, -1}, {{4, 4}, 1, {4, 4}, 1, 0},
  };
  for (const Case& c : cases) {
    const TNUInteger a = Integer(u, c.a, c.signA);
    const TNUInteger b = Integer(u, c.b, c.signB);
    EXPECT_EQ(u.CompareInteger(a, b), c.result);
    // Swapping the operands must negate the answer, which tests both directions of each row.
    EXPECT_EQ(u.CompareInteger(b, a), -c.result);
  }
}

TEST(NumberUniverse, DecrementsThroughZeroAndAcrossWords) {
  TNumberUniverse32 u;
  struct Case {
    TWords words;
    int16_t sign;
    TWords result;
    int16_t resultSign;
  };
  // A positive number shrinks and keeps its size, so 2^64 becomes {AllOnes, 0}. A zero of either
  // sign becomes -1. A negative number's magnitude grows, and a word is added only if the carry
  // leaves the top: {AllOnes} becomes {0, 1}, but {AllOnes, AllOnes, 0} absorbs the carry in its
  // spare word.
  const Case cases[] = {
      {{1}, 1, {0}, 1},
      {{0}, 1, {1}, -1},
      {{0}, -1, {1}, -1},
      {{4}, -1, {5}, -1},
      {{0, 1}, 1, {AllOnes, 0}, 1},
      {{AllOnes}, -1, {0, 1}, -1},
      {{AllOnes, AllOnes, 0}, -1, {0, 0, 1}, -1},
  };
  for (const Case& c : cases) {
    TNUInteger x = Integer(u, c.words, c.sign);
    u.DecrementInteger(x);
    EXPECT_EQ(WordsOf(x), c.result);
    EXPECT_EQ(x.Sign, c.resultSign);
  }
}

TEST(NumberUniverse, ShiftsByWholeDigitsOf32Bits) {
  TNumberUniverse32 u;
  struct Case {
    TWords words;
    int32_t digits;
    TWords result;
  };
  // One digit is half a word, so an odd count splits words: 0xABCD00000001 moved by one digit
  // leaves its low half in the upper half of word 0 and 0xABCD in word 1. The size grows only if
  // significant bits need it; {5, 0, 0, 0} moved by three digits fits in its four words.
  const Case cases[] = {
      {{5}, 0, {5}},
      {{5}, 1, {5ull << 32}},
      {{0xABCD00000001}, 1, {0x100000000, 0xABCD}},
      {{5}, 2, {0, 5}},
      {{5, 0, 0, 0}, 3, {0, 5ull << 32, 0, 0}},
      {{AllOnes}, 3, {0, 0xFFFFFFFF00000000, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    TNUInteger x = Integer(u, c.words, -1);
    u.ShiftIntegerByDigits(x, c.digits);
    EXPECT_EQ(WordsOf(x), c.result) << c.digits;
    EXPECT_EQ(x.Sign, -1);
  }
}

TEST(NumberUniverse, ZeroRationalsArePositiveAndEqual) {
  TNumberUniverse32 u;
  const TNURational a = Rational(u, 0, 5);
  // The negative denominator would make the sign -1, but a zero numerator forces it to +1.
  const TNURational b = Rational(u, 0, -5);
  const TNURational minusThreeQuarters = Rational(u, -3, 4);
  const TNURational threeOverMinusFour = Rational(u, 3, -4);
  EXPECT_EQ(minusThreeQuarters.Sign, -1);
  EXPECT_EQ(threeOverMinusFour.Sign, -1);
  EXPECT_EQ(Rational(u, -3, -4).Sign, 1);
  EXPECT_EQ(threeOverMinusFour.Denominator.Sign, 1);
  EXPECT_EQ(WordsOf(threeOverMinusFour.Denominator), TWords{4});

  TNURational product = EmptyRational(u);
  u.MultiplyRational(product, a, minusThreeQuarters);
  TNURational quotient = EmptyRational(u);
  u.DivideRational(quotient, b, minusThreeQuarters);
  TNURational sum = EmptyRational(u);
  u.AddRational(sum, minusThreeQuarters, Rational(u, 3, 4));
  TNURational difference = EmptyRational(u);
  u.SubtractRational(difference, minusThreeQuarters, threeOverMinusFour);
  // The six zeros come from different operations and carry different denominators, for example
  // 0/16 from -3/4 + 3/4, yet they must compare equal. Their Sign field is +1 while RationalSign
  // reports 0, so code that tests for zero should ask RationalSign.
  for (const TNURational* q :
       std::initializer_list<const TNURational*>{&a, &b, &product, &quotient, &sum, &difference}) {
    EXPECT_EQ(q->Sign, 1);
    EXPECT_EQ(u.RationalSign(*q), 0);
    EXPECT_EQ(u.CompareRational(*q, a), 0);
    EXPECT_EQ(u.CompareRational(a, *q), 0);
  }
  EXPECT_EQ(u.RationalSign(minusThreeQuarters), -1);
  EXPECT_EQ(u.RationalSign(Rational(u, 3, 4)), 1);
}

TEST(NumberUniverse, SetsRationalsFromInt64AndFromIntegers) {
  TNumberUniverse32 u;
  struct Case {
    int64_t value;
    uint64_t numerator;
    int16_t sign;
  };
  const Case cases[] = {
      {std::numeric_limits<int64_t>::min(), uint64_t{1} << 63, -1},
      {std::numeric_limits<int64_t>::max(), (uint64_t{1} << 63) - 1, 1},
      {-1, 1, -1},
      {0, 0, 1},
  };
  for (const Case& c : cases) {
    // The old value 5/7 would show through if the setter left the denominator alone.
    TNURational q = Rational(u, 5, 7);
    u.SetRationalFromInt64(q, c.value);
    EXPECT_EQ(WordsOf(q.Numerator), TWords{c.numerator});
    EXPECT_EQ(WordsOf(q.Denominator), TWords{1});
    EXPECT_EQ(q.Numerator.Sign, 1);
    EXPECT_EQ(q.Denominator.Sign, 1);
    EXPECT_EQ(q.Sign, c.sign);
  }

  struct IntegersCase {
    int16_t signN;
    TWords n;
    int16_t signD;
    int16_t sign;
  };
  // The two signs are multiplied into the rational's own sign, and a zero numerator makes it +1.
  // The words are taken over as given: {3, 0} keeps its zero word.
  const IntegersCase integerCases[] = {
      {-1, {3, 0}, 1, -1}, {1, {3}, -1, -1}, {-1, {3}, -1, 1}, {-1, {0, 0}, 1, 1}};
  for (const IntegersCase& c : integerCases) {
    const TNUInteger n = Integer(u, c.n, c.signN);
    const TNUInteger d = Integer(u, {4}, c.signD);
    TNURational q = EmptyRational(u);
    u.SetRationalFromIntegers(q, n, d);
    EXPECT_EQ(WordsOf(q.Numerator), c.n);
    EXPECT_EQ(WordsOf(q.Denominator), TWords{4});
    EXPECT_EQ(q.Numerator.Sign, 1);
    EXPECT_EQ(q.Denominator.Sign, 1);
    EXPECT_EQ(q.Sign, c.sign);
    TNURational copy = Rational(u, 1, 1);
    u.CopyRational(copy, q);
    EXPECT_EQ(WordsOf(copy.Numerator), c.n);
    EXPECT_EQ(copy.Sign, c.sign);
  }
}

TEST(NumberUniverse, RationalOperationsLeaveResultsUnreduced) {
  TNumberUniverse32 u;
  struct Case {
    char op;
    int32_t an, ad, bn, bd;
    uint64_t n, d;
    int16_t sign;
  };
  // Sums use the product of the denominators even when they are equal: 1/2 + 1/2 = (1 x 2 + 1 x 2)
  // / (2 x 2) = 4/4. Likewise 1/4 - 1/2 = (2 - 4)/8, stored as 2/8 with Sign -1, and 2/4 divided
  // by -3/6 is (2 x 6)/(4 x 3) = 12/12 with Sign -1.
  const Case cases[] = {
      {'+', 1, 2, 1, 2, 4, 4, 1},     {'+', 1, 2, -1, 4, 2, 8, 1},
      {'+', -1, 2, 1, 4, 2, 8, -1},   {'+', 1, 4, -1, 2, 2, 8, -1},
      {'+', -1, 2, -1, 4, 6, 8, -1},  {'-', 1, 2, 1, 4, 2, 8, 1},
      {'-', 1, 4, 1, 2, 2, 8, -1},    {'-', -1, 4, -1, 2, 2, 8, 1},
      {'-', -1, 2, -1, 4, 2, 8, -1},  {'-', -1, 2, 1, 4, 6, 8, -1},
      {'-', 1, 2, -1, 4, 6, 8, 1},    {'*', 2, 4, -3, 6, 6, 24, -1},
      {'*', -2, 4, -3, 6, 6, 24, 1},  {'/', 2, 4, -3, 6, 12, 12, -1},
      {'/', -2, 4, -3, 6, 12, 12, 1},
  };
  for (const Case& c : cases) {
    const TNURational a = Rational(u, c.an, c.ad);
    const TNURational b = Rational(u, c.bn, c.bd);
    // The result variable held something else before: every field gets written.
    TNURational r = Rational(u, 5, 5);
    r.Numerator.Sign = -1;
    r.Denominator.Sign = -1;
    switch (c.op) {
      case '+': u.AddRational(r, a, b); break;
      case '-': u.SubtractRational(r, a, b); break;
      case '*': u.MultiplyRational(r, a, b); break;
      default: u.DivideRational(r, a, b); break;
    }
    const std::string what = std::to_string(c.an) + "/" + std::to_string(c.ad) + " " + c.op +
                             " " + std::to_string(c.bn) + "/" + std::to_string(c.bd);
    // Only the lowest numerator word is compared, because an addition of magnitudes leaves an
    // extra zero word on top. The denominator is a trimmed product and can be compared whole.
    EXPECT_EQ(r.Numerator.Words[0], c.n) << what;
    EXPECT_EQ(WordsOf(r.Denominator), TWords{c.d}) << what;
    EXPECT_EQ(r.Sign, c.sign) << what;
    EXPECT_EQ(r.Numerator.Sign, 1) << what;
    EXPECT_EQ(r.Denominator.Sign, 1) << what;
  }
}

TEST(NumberUniverse, ComparesRationalsByCrossProductsWithoutReducing) {
  TNumberUniverse32 u;
  struct Case {
    int32_t an, ad, bn, bd, result;
  };
  const Case cases[] = {
      {-1, 2, -1, 3, -1}, {2, 4, 1, 2, 0},  {1, 3, 1, 2, -1}, {-1, 3, 0, 1, -1},
      {0, 1, -1, 3, 1},   {-2, 4, -1, 2, 0}, {5, 7, 5, 7, 0},  {1, 2, -1, 2, 1},
      // Cross products whose bit lengths differ by one can still go either way: 8 < 9.
      {4, 3, 3, 2, -1},   {-4, 3, -3, 2, 1}, {5, 3, 3, 2, 1},
      // One denominator: the numerators decide, by their signs first.
      {3, 7, 5, 7, -1},   {-3, 7, -5, 7, 1}, {9, 1, 8, 1, 1},  {-9, 1, 8, 1, -1},
      // Zero denominators (what a division by zero leaves) have cross products of 0.
      {1, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const TNURational a = Rational(u, c.an, c.ad);
    const TNURational b = Rational(u, c.bn, c.bd);
    EXPECT_EQ(u.CompareRational(a, b), c.result);
    EXPECT_EQ(u.CompareRational(b, a), -c.result);
    // 2/4 and 1/2 compare equal through 2 x 2 = 1 x 4, and the operands must still hold their
    // original words afterwards; the comparison may not reduce them in place.
    EXPECT_EQ(WordsOf(a.Numerator), TWords{static_cast<uint64_t>(std::abs(c.an))});
    EXPECT_EQ(WordsOf(a.Denominator), TWords{static_cast<uint64_t>(c.ad)});
  }
}

TEST(NumberUniverse, ReducesRationalsKeepingTheSign) {
  TNumberUniverse32 u;
  struct Case {
    TWords n, d;
    int16_t sign;
    TWords reducedN, reducedD;
  };
  // Reducing divides both parts by their gcd and trims them: 192/36, each times 2^64, has the
  // common factor 12 x 2^64 and becomes 16/3. A zero numerator makes the gcd the denominator, so
  // 0/7 becomes 0/1. The sign is passed through untouched, even the -1 set on a zero here.
  const Case cases[] = {
      {{6}, {4}, -1, {3}, {2}},
      // 2^70 / 2^66: the common zero word.
      {{0, 64}, {0, 4}, 1, {16}, {1}},
      {{0, 0}, {7}, -1, {0}, {1}},
      {{0}, {7, 0}, 1, {0}, {1}},
      {{5, 0, 0}, {3, 0}, 1, {5}, {3}},
      {{0, 3 << 6, 0}, {0, 9 << 2}, 1, {16}, {3}},
      // Not a valid rational, but no crash: the numerator divides by itself.
      {{6}, {0, 0}, -1, {1}, {0}},
      {{0, 6}, {0}, 1, {1}, {0}},
  };
  for (const Case& c : cases) {
    TNURational q = EmptyRational(u);
    SetWords(u, q.Numerator, c.n);
    SetWords(u, q.Denominator, c.d);
    q.Sign = c.sign;
    u.ReduceRational(q);
    EXPECT_EQ(WordsOf(q.Numerator), c.reducedN);
    EXPECT_EQ(WordsOf(q.Denominator), c.reducedD);
    EXPECT_EQ(q.Sign, c.sign);
  }
}

TEST(NumberUniverse, ConvertsRationalsToFiniteDoubles) {
  TNumberUniverse32 u;
  // A 130-bit numerator: its top 64 bits scaled by 2^66.
  const TWords top130 = {0x0123456789ABCDEF, 0xFEDCBA9876543211, 3};
  // The number has 2 + 64 + 64 = 130 bits. Its leading 64 are the two bits of the top word
  // followed by the upper 62 bits of the middle word, which is why that word is shifted right by
  // 2.
  const uint64_t top64 = (uint64_t{3} << 62) | (0xFEDCBA9876543211 >> 2);
  TWords huge(18, 0);
  // Word 17 starts at bit 17 x 64 = 1088, and 1088 + 12 = 1100.
  huge[17] = uint64_t{1} << 12;  // 2^1100
  TWords hugeHalf(18, 0);
  hugeHalf[17] = uint64_t{1} << 11;  // 2^1099
  TWords tiny(17, 0);
  tiny[16] = 1;  // 2^1024
  struct Case {
    TWords n, d;
    int16_t sign;
    double value;
  };
  // Doubles end just below 2^1024, so 2^1100 / 2^1099 comes out as 2.0 only if the exponents are
  // combined before scaling. 3 / 2^1024 lies in the subnormal range but is still exact, and 2^1024
  // / 3 is finite although its numerator is not. AllOnes rounds up to 2^64.
  const Case cases[] = {
      {top130, {1}, 1, std::ldexp(static_cast<double>(top64), 66)},
      {top130, {1}, -1, -std::ldexp(static_cast<double>(top64), 66)},
      {huge, hugeHalf, 1, 2.0},
      {hugeHalf, huge, -1, -0.5},
      {{3}, tiny, 1, std::ldexp(3.0, -1024)},
      {tiny, {3, 0}, 1, std::ldexp(1.0 / 3.0, 1024)},
      {{3}, {4}, -1, -0.75},
      {{1}, {3}, 1, 1.0 / 3.0},
      {{0, 0}, {3}, 1, 0.0},
      {{AllOnes}, {1}, 1, 18446744073709551616.0},
  };
  for (const Case& c : cases) {
    TNURational q = EmptyRational(u);
    SetWords(u, q.Numerator, c.n);
    SetWords(u, q.Denominator, c.d);
    q.Sign = c.sign;
    EXPECT_EQ(u.RationalToFloat(q), c.value);
  }
}

TEST(NumberUniverse, AResultBeyond31WordsRaisesAndChangesNothing) {
  TNumberUniverse32 u;
  const std::string message = "number universe: a result needs more than 31 words";
  TWords power(16, 0);
  // Bit 63 of word 15 is bit 15 x 64 + 63 = 1023. The square, 2^2046, has its only set bit in word
  // 31 and so needs 32 words, one more than the limit.
  power[15] = uint64_t{1} << 63;  // 2^1023
  const TNUInteger a = Integer(u, power);
  TNUInteger r = Int(u, -7);
  uint64_t* words = r.Words;
  EXPECT_EQ(RaisedMessage([&] { u.MultiplyInteger(r, a, a); }), message);
  // The pointer is compared as well as the value: the length check has to come before r's old
  // words are given back.
  EXPECT_EQ(r.Words, words);
  EXPECT_EQ(WordsOf(r), TWords{7});
  EXPECT_EQ(r.Sign, -1);
  EXPECT_EQ(WordsOf(a), power);

  const TNUInteger full = Integer(u, TWords(31, 1));
  // The sum would be thirty-one words of 2 with no carry, but adding magnitudes reserves one more
  // word than the larger operand, so the limit is judged on 32. Subtracting -1 also adds
  // magnitudes and fails in the same way.
  EXPECT_EQ(RaisedMessage([&] { u.AddInteger(r, full, full); }), message);
  EXPECT_EQ(RaisedMessage([&] { u.SubtractInteger(r, full, Int(u, -1)); }), message);
  EXPECT_EQ(WordsOf(r), TWords{7});
  EXPECT_EQ(RaisedMessage([&] { u.ResizeInteger(r, 32); }), message);
  EXPECT_EQ(RaisedMessage([&] { u.GrowInteger(r, 32); }), message);
  EXPECT_EQ(RaisedMessage([&] { u.AllocateInteger(r, 32); }), message);
  EXPECT_EQ(WordsOf(r), TWords{7});
  // The magnitude is 2^1984 - 1, so taking 1 from the negative number carries out of the top word.
  TNUInteger ones = Integer(u, TWords(31, AllOnes), -1);
  EXPECT_EQ(RaisedMessage([&] { u.DecrementInteger(ones); }), message);
  EXPECT_EQ(WordsOf(ones), TWords(31, AllOnes));
  TNUInteger shifted = Integer(u, TWords(31, 1));
  // Two digits are one whole word, which would push the top word to index 31.
  EXPECT_EQ(RaisedMessage([&] { u.ShiftIntegerByDigits(shifted, 2); }), message);
  EXPECT_EQ(WordsOf(shifted), TWords(31, 1));
  // A subtraction of equal-signed 31-word numbers fits.
  u.SubtractInteger(r, full, full);
  EXPECT_EQ(r.Size, 31);

  // Rational results: the operands and the result keep their values.
  TNURational big = EmptyRational(u);
  SetWords(u, big.Numerator, power);
  SetWords(u, big.Denominator, {3});
  TNURational inverse = EmptyRational(u);
  SetWords(u, inverse.Numerator, {3});
  SetWords(u, inverse.Denominator, power);
  TNURational longest = EmptyRational(u);
  SetWords(u, longest.Numerator, TWords(31, 1));
  SetWords(u, longest.Denominator, {1});
  TNURational negativeLongest = EmptyRational(u);
  u.CopyRational(negativeLongest, longest);
  negativeLongest.Sign = -1;
  TNURational result = Rational(u, -2, 9);
  // In order: the numerator becomes 2^2046, again 2^2046 in the division, and a cross product of
  // 2^2046 in the first sum. The fourth has short cross products but a denominator of 2^2046. In
  // the last two, 31-word magnitudes add and ask for a 32nd word.
  const std::function<void()> operations[] = {
      [&] { u.MultiplyRational(result, big, big); },
      [&] { u.DivideRational(result, big, inverse); },
      [&] { u.AddRational(result, big, inverse); },
      [&] { u.AddRational(result, inverse, inverse); },
      [&] { u.AddRational(result, longest, longest); },
      [&] { u.SubtractRational(result, longest, negativeLongest); },
  };
  for (const auto& operation : operations) {
    EXPECT_EQ(RaisedMessage(operation), message);
    // The result must keep both parts, so the lengths of numerator and denominator have to be
    // settled before either is written. Otherwise inverse + inverse would leave a new numerator
    // over the old 9.
    EXPECT_EQ(WordsOf(result.Numerator), TWords{2});
    EXPECT_EQ(WordsOf(result.Denominator), TWords{9});
    EXPECT_EQ(result.Sign, -1);
  }
  EXPECT_EQ(WordsOf(big.Numerator), power);
  EXPECT_EQ(WordsOf(longest.Numerator), TWords(31, 1));
  u.SubtractRational(result, longest, longest);
  // Magnitudes that subtract need no extra word, so this fits. The zero numerator keeps its 31
  // words, and RationalSign still finds it to be zero.
  EXPECT_EQ(result.Numerator.Size, 31);
  EXPECT_EQ(u.RationalSign(result), 0);
}

// Random magnitudes of 1 to maxWords words: plain random words, words of all ones (long carries
// and borrows), sparse words, and numbers with zero words on top (untrimmed sizes).
TWords RandomWords(std::mt19937_64& rng, int32_t maxWords, bool nonZero) {
  TWords words(std::uniform_int_distribution<int32_t>(1, maxWords)(rng));
  // The pattern is drawn once per number and applied to its words. Patterns 0 and 3 both use plain
  // random words; 3 also clears the top one below.
  const int pattern = static_cast<int>(rng() % 4);
  for (uint64_t& w : words) {
    switch (pattern) {
      case 1: w = rng() % 3 == 0 ? rng() : AllOnes; break;
      case 2: w = rng() % 3 == 0 ? rng() % 5 : 0; break;
      default: w = rng(); break;
    }
  }
  if (pattern == 3 && words.size() > 1) words.back() = 0;
  // Done after the top word may have been cleared, and on the lowest word, so the number is
  // non-zero whatever the pattern. It is therefore also odd.
  if (nonZero) words[0] |= 1;
  return words;
}

int16_t RandomSign(std::mt19937_64& rng) { return rng() % 2 == 0 ? 1 : -1; }

// The text carries the sign but no zero words on top, so it compares values only; tests that care
// about the size check it separately. A negative zero prints as 0.
std::string Hex(const TNUInteger& x) { return TMpz(x).Text(); }

std::string Hex(mpz_srcptr x) {
  std::vector<char> text(mpz_sizeinbase(x, 16) + 2);
  mpz_get_str(text.data(), 16, x);
  return text.data();
}

TEST(NumberUniverse, IntegerArithmeticAgreesWithGmp) {
  TNumberUniverse32 u;
  // A fixed seed keeps the generator's sequence the same from run to run.
  std::mt19937_64 rng(23);
  TMpz expected, remainder;
  for (int i = 0; i < 3000; ++i) {
    // With at most 15 words per operand a product has at most 30, so no operation here reaches the
    // 31-word limit. The first operand may be zero, the second only in about one round out of
    // eight where the non-zero flag is off.
    const TNUInteger a = Integer(u, RandomWords(rng, 15, false), RandomSign(rng));
    const TNUInteger b = Integer(u, RandomWords(rng, 15, rng() % 8 != 0), RandomSign(rng));
    TMpz ga(a), gb(b);
    const std::string what = Hex(ga) + ", " + Hex(gb);
    const int32_t larger = std::max(a.Size, b.Size);
    TNUInteger r, rem;
    u.InitInteger(r);
    u.InitInteger(rem);

    u.AddInteger(r, a, b);
    mpz_add(expected, ga, gb);
    EXPECT_EQ(Hex(r), Hex(expected)) << "add " << what;
    // With equal signs the magnitudes add and one word is reserved for the carry, whether or not
    // it is used. For the subtraction below the condition is reversed.
    EXPECT_EQ(r.Size, larger + (a.Sign == b.Sign ? 1 : 0)) << "add " << what;
    u.SubtractInteger(r, a, b);
    mpz_sub(expected, ga, gb);
    EXPECT_EQ(Hex(r), Hex(expected)) << "subtract " << what;
    EXPECT_EQ(r.Size, larger + (a.Sign != b.Sign ? 1 : 0)) << "subtract " << what;
    if (expected.Sgn() == 0) {
      EXPECT_EQ(r.Sign, 1) << "subtract " << what;
    }

    u.MultiplyInteger(r, a, b);
    mpz_mul(expected, ga, gb);
    EXPECT_EQ(Hex(r), Hex(expected)) << "multiply " << what;
    EXPECT_EQ(r.Size, Significant(expected)) << "multiply " << what;

    EXPECT_EQ(u.CompareInteger(a, b), Sign(mpz_cmp(ga, gb))) << "compare " << what;

    // A zero divisor raises an error, so the round ends here. The gcd with a zero operand is
    // likewise left to the table of fixed cases.
    if (gb.Sgn() == 0) continue;
    u.DivideInteger(r, a, rem, b);
    mpz_tdiv_qr(expected, remainder, ga, gb);
    EXPECT_EQ(Hex(r), Hex(expected)) << "quotient " << what;
    EXPECT_EQ(Hex(rem), Hex(remainder)) << "remainder " << what;
    EXPECT_EQ(r.Sign, expected.Sgn() < 0 ? -1 : 1) << "quotient " << what;
    // GMP's zero has no sign to compare with, and a zero remainder does not follow the dividend.
    if (remainder.Sgn() != 0) {
      EXPECT_EQ(rem.Sign, a.Sign) << "remainder " << what;
    }

    if (ga.Sgn() == 0) continue;
    u.GcdInteger(r, a, b);
    mpz_gcd(expected, ga, gb);
    EXPECT_EQ(Hex(r), Hex(expected)) << "gcd " << what;
    EXPECT_EQ(r.Size, Significant(expected)) << "gcd " << what;
    EXPECT_EQ(r.Sign, 1) << "gcd " << what;
  }
}

TEST(NumberUniverse, GcdOfNumbersWithALongCommonFactorAgreesWithGmp) {
  TNumberUniverse32 u;
  std::mt19937_64 rng(42);
  TMpz factor, x, y, expected;
  for (int i = 0; i < 1000; ++i) {
    const TNUInteger c = Integer(u, RandomWords(rng, 8, true));
    const TNUInteger xs = Integer(u, RandomWords(rng, 7, true));
    const TNUInteger ys = Integer(u, RandomWords(rng, 7, true));
    TNUInteger a, b, g;
    u.InitInteger(a);
    u.InitInteger(b);
    u.InitInteger(g);
    // The shared factor c has up to 8 words and the cofactors up to 7, so the products stay within
    // 15. Unrelated random numbers rarely share more than a small factor; here the gcd is at least
    // c. It can be larger when xs and ys share a factor too, so GMP supplies the expected value.
    u.MultiplyInteger(a, xs, c);
    u.MultiplyInteger(b, ys, c);
    u.GcdInteger(g, a, b);
    TMpz ga(a), gb(b);
    mpz_gcd(expected, ga, gb);
    EXPECT_EQ(Hex(g), Hex(expected)) << Hex(ga) << ", " << Hex(gb);
    EXPECT_EQ(g.Size, Significant(expected));
  }
}

// A rational of random magnitudes, and the same value as a canonical GMP rational.
struct TRandomRational {
  TRandomRational(TNumberUniverse32& u, std::mt19937_64& rng) {
    u.InitRational(Value);
    // A third of them get a common factor of several words, so that reducing has work to do.
    const bool common = rng() % 3 == 0;
    // 10 words times a common factor of 5 give the same bound of 15 as the plain case. Products of
    // two parts then have at most 30 words and sums at most 31, just within the limit.
    const int32_t words = common ? 10 : 15;
    TNUInteger n = Integer(u, RandomWords(rng, words, rng() % 8 != 0), RandomSign(rng));
    TNUInteger d = Integer(u, RandomWords(rng, words, true), RandomSign(rng));
    if (common) {
      const TNUInteger c = Integer(u, RandomWords(rng, 5, true));
      TNUInteger product;
      u.InitInteger(product);
      for (TNUInteger* x : {&n, &d}) {
        // A result may not be one of its operands, so the product goes to a separate integer and
        // is copied back.
        u.MultiplyInteger(product, *x, c);
        u.CopyInteger(*x, product);
      }
    }
    u.SetRationalFromIntegers(Value, n, d);
    mpq_init(Canonical);
    TMpz gn(Value.Numerator), gd(Value.Denominator);
    // The parts of Value are magnitudes and the sign is kept beside them; GMP expects it on the
    // numerator.
    if (Value.Sign < 0) mpz_neg(gn, gn);
    mpq_set_num(Canonical, gn);
    mpq_set_den(Canonical, gd);
    // Setting numerator and denominator separately does not reduce them, and GMP's rational
    // functions require canonical operands.
    mpq_canonicalize(Canonical);
  }
  ~TRandomRational() { mpq_clear(Canonical); }
  TRandomRational(const TRandomRational&) = delete;
  TRandomRational& operator=(const TRandomRational&) = delete;

  // Left unreduced, with up to 15 words in each part; Canonical holds the same value in lowest
  // terms.
  TNURational Value;
  mpq_t Canonical;
};

// r holds exactly numerator / denominator (unreduced) with the sign of GMP's result.
void ExpectUnreduced(const TNURational& r, mpz_srcptr numerator, mpz_srcptr denominator,
                     mpq_srcptr expected, const std::string& what) {
  // The parts of r are expected to be positive, and the text includes a minus sign, so a negative
  // non-zero part would fail here too.
  EXPECT_EQ(Hex(r.Numerator), Hex(numerator)) << what;
  EXPECT_EQ(Hex(r.Denominator), Hex(denominator)) << what;
  // A zero result must have Sign +1.
  EXPECT_EQ(r.Sign, mpq_sgn(expected) < 0 ? -1 : 1) << what;
}

TEST(NumberUniverse, RationalArithmeticAgreesWithGmp) {
  TNumberUniverse32 u;
  std::mt19937_64 rng(2023);
  TMpz t1, t2, numerator, denominator;
  mpq_t expected;
  mpq_init(expected);
  for (int i = 0; i < 1500; ++i) {
    const TRandomRational a(u, rng);
    const TRandomRational b(u, rng);
    TMpz na(a.Value.Numerator), da(a.Value.Denominator);
    TMpz nb(b.Value.Numerator), db(b.Value.Denominator);
    const std::string what = Hex(na) + "/" + Hex(da) + ", " + Hex(nb) + "/" + Hex(db);
    TNURational r = EmptyRational(u);

    // Sums and differences: numerator |na db +- nb da| over da db, never reduced.
    mpz_mul(t1, na, db);
    mpz_mul(t2, nb, da);
    mpz_mul(denominator, da, db);
    for (const bool subtract : {false, true}) {
      if (subtract) {
        u.SubtractRational(r, a.Value, b.Value);
        mpq_sub(expected, a.Canonical, b.Canonical);
      } else {
        u.AddRational(r, a.Value, b.Value);
        mpq_add(expected, a.Canonical, b.Canonical);
      }
      // Equal signs add magnitudes in a sum, different signs in a difference. For two positive
      // numbers the test gives true when adding and false when subtracting.
      const bool magnitudesAdd = (a.Value.Sign == b.Value.Sign) != subtract;
      if (magnitudesAdd)
        mpz_add(numerator, t1, t2);
      else
        mpz_sub(numerator, t1, t2);
      // Only the magnitude belongs in the numerator; the sign is checked against GMP's result.
      mpz_abs(numerator, numerator);
      const std::string op = subtract ? "subtract " : "add ";
      ExpectUnreduced(r, numerator, denominator, expected, op + what);
      // The cross products are trimmed before they are combined, so the size follows from their
      // significant words and not from the operands' sizes. A zero product counts as one word.
      EXPECT_EQ(r.Numerator.Size,
                std::max(Significant(t1), Significant(t2)) + (magnitudesAdd ? 1 : 0))
          << op << what;
    }

    u.MultiplyRational(r, a.Value, b.Value);
    mpq_mul(expected, a.Canonical, b.Canonical);
    mpz_mul(numerator, na, nb);
    ExpectUnreduced(r, numerator, denominator, expected, "multiply " + what);

    if (nb.Sgn() != 0) {
      u.DivideRational(r, a.Value, b.Value);
      mpq_div(expected, a.Canonical, b.Canonical);
      // This overwrites da x db, so the check of the product has to come first. a / b is (na x db)
      // / (da x nb), whose numerator is already in t1.
      mpz_mul(denominator, da, nb);
      ExpectUnreduced(r, t1, denominator, expected, "divide " + what);
    }

    EXPECT_EQ(u.CompareRational(a.Value, b.Value), Sign(mpq_cmp(a.Canonical, b.Canonical)))
        << "compare " << what;

    u.CopyRational(r, a.Value);
    u.ReduceRational(r);
    // The canonical numerator carries the sign, while the reduced one here must be a plain
    // magnitude.
    mpz_abs(numerator, mpq_numref(a.Canonical));
    EXPECT_EQ(Hex(r.Numerator), Hex(numerator)) << "reduce " << what;
    EXPECT_EQ(Hex(r.Denominator), Hex(mpq_denref(a.Canonical))) << "reduce " << what;
    EXPECT_EQ(r.Numerator.Size, Significant(numerator)) << "reduce " << what;
    EXPECT_EQ(r.Denominator.Size, Significant(mpq_denref(a.Canonical))) << "reduce " << what;
    EXPECT_EQ(r.Sign, a.Value.Sign) << "reduce " << what;

    const double reference = mpq_get_d(a.Canonical);
    // The allowed error is relative, 2^-50 of the reference, which leaves room for different
    // rounding of the last bits. For zero the bound is 0, so the conversion must be exact. With
    // parts of at most 960 bits the values stay in the normal range of a double.
    EXPECT_LE(std::fabs(u.RationalToFloat(a.Value) - reference),
              std::ldexp(std::fabs(reference), -50))
        << "float " << what;
  }
  mpq_clear(expected);
}

// A digest of a chain of rational operations on short numbers, as a worker thread would run them.
uint64_t Workload(uint64_t seed) {
  // The universe is local to the call, so two calls on different threads share no blocks.
  TNumberUniverse32 u;
  std::mt19937_64 rng(seed);
  uint64_t digest = 14695981039346656037ull;
  // Folds the words and then the sign into the digest, so a difference in value, size, sign or
  // order is very likely to change it. Adding 2 turns the signs -1 and 1 into 1 and 3, which
  // avoids a negative number in the conversion.
  const auto mix = [&](const TNUInteger& x) {
    for (int32_t i = 0; i < x.Size; ++i) digest = (digest ^ x.Words[i]) * 1099511628211ull;
    digest = (digest ^ static_cast<uint64_t>(x.Sign + 2)) * 1099511628211ull;
  };
  TNURational sum = Rational(u, 0, 1);
  TNURational next = EmptyRational(u);
  TNURational product = EmptyRational(u);
  for (int i = 0; i < 4000; ++i) {
    TNURational a = EmptyRational(u);
    TNURational b = EmptyRational(u);
    const TNUInteger n = Integer(u, RandomWords(rng, 2, false), RandomSign(rng));
    const TNUInteger d = Integer(u, RandomWords(rng, 2, true), 1);
    u.SetRationalFromIntegers(a, n, d);
    // d/d equals 1 but is stored unreduced, so the product n x d / (d x d) has the common factor d
    // and ReduceRational below has something to remove.
    u.SetRationalFromIntegers(b, d, d);
    u.MultiplyRational(product, a, b);
    u.AddRational(next, sum, product);
    u.ReduceRational(next);
    // Keeps the chain bounded: the running sum has at most 8 words per part and the product at
    // most 4, so the next numerator needs at most 8 + 4 + 1 = 13 words. Without the reset the
    // denominators would keep growing towards the 31-word limit.
    if (next.Numerator.Size > 8 || next.Denominator.Size > 8) u.SetRational(next, 1, 3);
    // The sum cannot be its own result, so it is formed in next and copied back.
    u.CopyRational(sum, next);
    mix(sum.Numerator);
    mix(sum.Denominator);
    digest ^= static_cast<uint64_t>(u.CompareRational(a, sum) + 1);
    // Giving the blocks back lets later rounds reuse them, so the digest also depends on recycled
    // words being handled correctly.
    u.ReleaseRational(a);
    u.ReleaseRational(b);
  }
  return digest;
}

TEST(NumberUniverse, UniversesOnTwoThreadsComputeWhatOneThreadComputes) {
  const uint64_t first = Workload(1);
  const uint64_t second = Workload(2);
  // If the two digests were equal, a mix-up between the threads could go unnoticed.
  ASSERT_NE(first, second);
  uint64_t onThread1 = 0;
  uint64_t onThread2 = 0;
  std::thread thread1([&] { onThread1 = Workload(1); });
  std::thread thread2([&] { onThread2 = Workload(2); });
  // The digests may be read only after the joins, which guarantee that the threads have finished
  // writing them.
  thread1.join();
  thread2.join();
  EXPECT_EQ(onThread1, first);
  EXPECT_EQ(onThread2, second);
}

#ifndef NDEBUG
// Results are resized before the operands are read, so a result that is one of the operands
// would read words already given back: debug builds stop there.
TEST(NumberUniverseDeathTest, AResultThatIsAnOperandStopsDebugBuilds) {
  // This style starts the test program anew for each death check instead of continuing in a forked
  // copy, which suits a program whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TNumberUniverse32 u;
  TNUInteger a = Int(u, 6);
  TNUInteger b = Int(u, 4);
  TNURational q = Rational(u, 1, 2);
  TNURational p = Rational(u, 1, 3);
  // The second argument is a pattern searched for in the error output. It matches the text of the
  // failed assertion, so renaming the parameters of these methods means changing the patterns
  // here.
  EXPECT_DEATH(u.AddInteger(a, a, b), "&r != &a");
  EXPECT_DEATH(u.SubtractInteger(b, a, b), "&r != &b");
  EXPECT_DEATH(u.MultiplyInteger(a, a, a), "&r != &a");
  // The quotient is the dividend here. The divisor is a separate number, so the assertion on q and
  // a is the one that fires.
  EXPECT_DEATH(u.DivideInteger(a, a, b, Int(u, 3)), "&q != &a");
  EXPECT_DEATH(u.AddRational(q, q, p), "&r != &a");
  EXPECT_DEATH(u.DivideRational(p, q, p), "&r != &b");
}
#endif

}  // namespace
