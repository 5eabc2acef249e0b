// Pools and arithmetic of the number universe. The word routines below work on whole 64-bit
// words with 128-bit intermediate products; results that are not stored in the universe (cross
// products, quotients, gcds) are formed in stack scratch arrays first, so that a result which
// would not fit raises before any variable is touched.
#include "geometry2d/NU_Universe32.h"

#include "geometry2d/WordDivision.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

namespace {

using TWide = unsigned __int128;

size_t SlabBytes(int32_t sizeClass) {
  return static_cast<size_t>(TNumberUniverse32::SlotsPerBlock) * static_cast<size_t>(sizeClass) *
         sizeof(uint64_t);
}

// Room for a product of two 31-word integers, a sum of two such products, and a normalised
// dividend with its extra word.
constexpr int32_t ScratchWords = 2 * TNumberUniverse32::MaxWords + 2;

void CheckSize(int32_t size) {
  if (size > TNumberUniverse32::MaxWords)
    throw ENumberUniverse("number universe: a result needs more than 31 words");
}

// The number of words up to the highest non-zero one; 1 when all are 0.
inline int32_t SignificantWords(const uint64_t* p, int32_t n) {
  while (n > 1 && p[n - 1] == 0) --n;
  return n;
}

bool WordsAreZero(const uint64_t* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// out (nout >= max(na, nb) words) := a + b; the last carry and then zeros fill the rest.
void WordsAdd(const uint64_t* a, int32_t na, const uint64_t* b, int32_t nb, uint64_t* out,
              int32_t nout) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  uint64_t carry = 0;
  int32_t i = 0;
  for (; i < nb; ++i) {
    const TWide s = static_cast<TWide>(a[i]) + b[i] + carry;
    out[i] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
  for (; i < na; ++i) {
    const TWide s = static_cast<TWide>(a[i]) + carry;
    out[i] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
  if (i < nout) out[i++] = carry;
  for (; i < nout; ++i) out[i] = 0;
}

// out (max(na, nb) words) := |a - b|; -1 when b > a, else +1 (also for a zero difference).
int16_t WordsSubtract(const uint64_t* a, int32_t na, const uint64_t* b, int32_t nb,
                      uint64_t* out) {
  const int32_t n = std::max(na, nb);
  uint64_t borrow = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t x = i < na ? a[i] : 0;
    const uint64_t y = i < nb ? b[i] : 0;
    const uint64_t t = x - y;
    const uint64_t d = t - borrow;
    borrow = static_cast<uint64_t>(x < y) | static_cast<uint64_t>(t < borrow);
    out[i] = d;
  }
  if (borrow == 0) return 1;
  uint64_t carry = 1;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t v = ~out[i] + carry;
    carry = carry != 0 && v == 0;
    out[i] = v;
  }
  return -1;
}

// out (na + nb words) := a x b, schoolbook.
void WordsMultiply(const uint64_t* a, int32_t na, const uint64_t* b, int32_t nb, uint64_t* out) {
  std::memset(out, 0, sizeof(uint64_t) * static_cast<size_t>(na + nb));
  for (int32_t i = 0; i < na; ++i) {
    uint64_t carry = 0;
    const uint64_t ai = a[i];
    for (int32_t j = 0; j < nb; ++j) {
      const TWide t = static_cast<TWide>(ai) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    out[i + nb] = carry;
  }
}

// Compares magnitudes given by their significant lengths.
int32_t WordsCompare(const uint64_t* a, int32_t na, const uint64_t* b, int32_t nb) {
  if (na != nb) return na > nb ? 1 : -1;
  for (int32_t i = na - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  return 0;
}

inline int32_t WordBitLength(uint64_t w) { return w == 0 ? 0 : 64 - __builtin_clzll(w); }

using worddivision::DivideWide;

void DivideMagnitudes(const uint64_t* u, int32_t m, const uint64_t* v, int32_t n, uint64_t* q,
                      uint64_t* r) {
  worddivision::DivideMagnitudes<ScratchWords>(u, m, v, n, q, r);
}

// Stein's binary gcd of two words.
uint64_t Gcd64(uint64_t u, uint64_t v) {
  if (u == 0) return v;
  if (v == 0) return u;
  const int32_t k = __builtin_ctzll(u | v);
  u >>= __builtin_ctzll(u);
  do {
    v >>= __builtin_ctzll(v);
    if (u > v) std::swap(u, v);
    v -= u;
  } while (v != 0);
  return u << k;
}

// The 64 bits of p (n words) from bit position shift up; bits above the top word are 0.
uint64_t BitsAt(const uint64_t* p, int32_t n, int32_t shift) {
  const int32_t word = shift / 64;
  const int32_t s = shift % 64;
  const uint64_t low = word < n ? p[word] >> s : 0;
  const uint64_t high = s != 0 && word + 1 < n ? p[word + 1] << (64 - s) : 0;
  return low | high;
}

// out (n words) := pa u - pb v, for a difference known to be a non-negative number of at most n
// words; u and v both have n words.
void CombineDifference(const uint64_t* u, uint64_t pa, const uint64_t* v, uint64_t pb, int32_t n,
                       uint64_t* out) {
  uint64_t carryA = 0;
  uint64_t carryB = 0;
  uint64_t borrow = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TWide ta = static_cast<TWide>(pa) * u[i] + carryA;
    const TWide tb = static_cast<TWide>(pb) * v[i] + carryB;
    carryA = static_cast<uint64_t>(ta >> 64);
    carryB = static_cast<uint64_t>(tb >> 64);
    const auto x = static_cast<uint64_t>(ta);
    const auto y = static_cast<uint64_t>(tb);
    const uint64_t t = x - y;
    out[i] = t - borrow;
    borrow = static_cast<uint64_t>(x < y) | static_cast<uint64_t>(t < borrow);
  }
}

// out := a u + b v for cofactors of opposite signs (or zero).
void Combine(const uint64_t* u, const uint64_t* v, int32_t n, int64_t a, int64_t b,
             uint64_t* out) {
  if (a >= 0 && b <= 0)
    CombineDifference(u, static_cast<uint64_t>(a), v, 0 - static_cast<uint64_t>(b), n, out);
  else
    CombineDifference(v, static_cast<uint64_t>(b), u, 0 - static_cast<uint64_t>(a), n, out);
}

// g := gcd of two non-zero magnitudes given by their significant lengths; returns the length
// of g. Lehmer's method: the leading 63 bits of u and v run the Euclidean steps in single
// precision for as long as their quotients are certain, and the cofactors gathered are then
// applied to the whole numbers at once; a plain division step is taken when no quotient is
// certain. Single words finish with Stein's method.
int32_t GcdMagnitudes(const uint64_t* a, int32_t na, const uint64_t* b, int32_t nb, uint64_t* g) {
  uint64_t buffers[4][ScratchWords];
  uint64_t* u = buffers[0];
  uint64_t* v = buffers[1];
  uint64_t* t = buffers[2];
  uint64_t* w = buffers[3];
  int32_t lu = na;
  int32_t lv = nb;
  if (WordsCompare(a, na, b, nb) < 0) {
    std::swap(a, b);
    std::swap(lu, lv);
  }
  // v is kept padded with zeros up to u's length.
  std::memcpy(u, a, sizeof(uint64_t) * static_cast<size_t>(lu));
  std::memcpy(v, b, sizeof(uint64_t) * static_cast<size_t>(lv));
  std::memset(v + lv, 0, sizeof(uint64_t) * static_cast<size_t>(lu - lv));
  while (lu > 1 && !(lv == 1 && v[0] == 0)) {
    const int32_t shift = 64 * (lu - 1) + WordBitLength(u[lu - 1]) - 63;
    // x, y < 2^63 and cofactors of magnitude below 2^63: the updates are exact in wrapping
    // 64-bit arithmetic, only the four interval ends need more bits.
    uint64_t x = BitsAt(u, lu, shift);
    uint64_t y = BitsAt(v, lu, shift);
    int64_t ca = 1, cb = 0, cc = 0, cd = 1;
    for (;;) {
      // The quotient is certain when both ends of its interval give the same one.
      const __int128 n1 = static_cast<__int128>(x) + ca;
      const __int128 d1 = static_cast<__int128>(y) + cc;
      const __int128 n2 = static_cast<__int128>(x) + cb;
      const __int128 d2 = static_cast<__int128>(y) + cd;
      if (n1 < 0 || d1 <= 0 || n2 < 0 || d2 <= 0) break;
      const uint64_t q = static_cast<uint64_t>(n1) / static_cast<uint64_t>(d1);
      const TWide low = static_cast<TWide>(q) * static_cast<uint64_t>(d2);
      if (low > static_cast<TWide>(n2) || low + static_cast<uint64_t>(d2) <= static_cast<TWide>(n2))
        break;
      const auto step = [q](int64_t a, int64_t b) {
        return static_cast<int64_t>(static_cast<uint64_t>(a) - q * static_cast<uint64_t>(b));
      };
      int64_t next = step(ca, cc);
      ca = cc;
      cc = next;
      next = step(cb, cd);
      cb = cd;
      cd = next;
      const uint64_t nextY = x - q * y;
      x = y;
      y = nextY;
    }
    if (cb == 0) {
      // (u, v) := (v, u mod v)
      uint64_t quotient[ScratchWords];
      DivideMagnitudes(u, lu, v, lv, quotient, t);
      std::swap(u, v);
      std::swap(v, t);
      lu = lv;
      lv = SignificantWords(v, lu);
    } else {
      Combine(u, v, lu, ca, cb, t);
      Combine(u, v, lu, cc, cd, w);
      std::swap(u, t);
      std::swap(v, w);
      const int32_t n = lu;
      lu = SignificantWords(u, n);
      lv = SignificantWords(v, n);
      if (WordsCompare(u, lu, v, lv) < 0) {
        std::swap(u, v);
        std::swap(lu, lv);
      }
    }
  }
  if (lv == 1 && v[0] == 0) {
    std::memcpy(g, u, sizeof(uint64_t) * static_cast<size_t>(lu));
    return lu;
  }
  g[0] = Gcd64(u[0], v[0]);
  return 1;
}

// The top 64 significant bits of a magnitude as mantissa x 2^exponent (truncated).
uint64_t TopBits(const uint64_t* p, int32_t n, int32_t& exponent) {
  const int32_t s = SignificantWords(p, n);
  if (s == 1) {
    exponent = 0;
    return p[0];
  }
  const int32_t bits = 64 * (s - 1) + WordBitLength(p[s - 1]);
  exponent = bits - 64;
  const int32_t word = exponent / 64;
  const int32_t shift = exponent % 64;
  return shift == 0 ? p[word] : (p[word] >> shift) | (p[word + 1] << (64 - shift));
}

}  // namespace

TNumberUniverse32::TNumberUniverse32() = default;

TNumberUniverse32::~TNumberUniverse32() {
  for (int32_t sizeClass = 1; sizeClass < SizeClassCount; ++sizeClass)
    for (uint64_t* slab : Pools[sizeClass].Slabs) munmap(slab, SlabBytes(sizeClass));
}

uint64_t* TNumberUniverse32::AllocateWords(int32_t sizeClass) {
  assert(sizeClass >= 0 && sizeClass < SizeClassCount);
  if (sizeClass == 0) return nullptr;
  if (uint64_t* words = TakeReturnedWords(sizeClass)) return words;
  TWordPool& pool = Pools[sizeClass];
  if (pool.UsedInSlab == SlotsPerBlock) {
    if (pool.Slabs.size() == pool.Slabs.capacity()) pool.Slabs.reserve(pool.Slabs.size() + 256);
    void* slab = mmap(nullptr, SlabBytes(sizeClass), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (slab == MAP_FAILED) throw std::bad_alloc();
    pool.Slabs.push_back(static_cast<uint64_t*>(slab));
    pool.Current = pool.Slabs.back();
    pool.UsedInSlab = 0;
  }
  return pool.Current + static_cast<size_t>(pool.UsedInSlab++) * static_cast<size_t>(sizeClass);
}

void TNumberUniverse32::ReturnWords(int32_t sizeClass, uint64_t* words) {
  assert(sizeClass >= 0 && sizeClass < SizeClassCount);
  if (words != nullptr) Pools[sizeClass].Returned.push_back(words);
}

uint64_t* TNumberUniverse32::TakeReturnedWords(int32_t sizeClass) {
  std::vector<uint64_t*>& returned = Pools[sizeClass].Returned;
  if (returned.empty()) return nullptr;
  uint64_t* words = returned.back();
  returned.pop_back();
  return words;
}

int32_t TNumberUniverse32::ReturnedBlockCount(int32_t sizeClass) const {
  return static_cast<int32_t>(Pools[sizeClass].Returned.size());
}

void TNumberUniverse32::InitInteger(TNUInteger& x) { x = {nullptr, 0, 1}; }

void TNumberUniverse32::AllocateInteger(TNUInteger& x, int32_t size) {
  CheckSize(size);
  ReturnWords(x.Size, x.Words);
  x.Words = AllocateWords(size);
  x.Size = static_cast<uint16_t>(size);
}

void TNumberUniverse32::Reallocate(TNUInteger& x, int32_t size) {
  if (x.Size == size) return;
  ReturnWords(x.Size, x.Words);
  x.Words = AllocateWords(size);
  x.Size = static_cast<uint16_t>(size);
}

void TNumberUniverse32::ResizeInteger(TNUInteger& x, int32_t size) {
  CheckSize(size);
  Reallocate(x, size);
  if (size > 0) std::memset(x.Words, 0, sizeof(uint64_t) * static_cast<size_t>(size));
}

void TNumberUniverse32::GrowInteger(TNUInteger& x, int32_t size) {
  if (x.Size >= size) return;
  CheckSize(size);
  uint64_t* words = AllocateWords(size);
  if (x.Size > 0) std::memcpy(words, x.Words, sizeof(uint64_t) * x.Size);
  std::memset(words + x.Size, 0, sizeof(uint64_t) * static_cast<size_t>(size - x.Size));
  ReturnWords(x.Size, x.Words);
  x.Words = words;
  x.Size = static_cast<uint16_t>(size);
}

void TNumberUniverse32::TrimInteger(TNUInteger& x) {
  if (x.Size <= 1) return;
  const int32_t s = SignificantWords(x.Words, x.Size);
  if (s == x.Size) return;
  uint64_t* words = AllocateWords(s);
  std::memcpy(words, x.Words, sizeof(uint64_t) * static_cast<size_t>(s));
  ReturnWords(x.Size, x.Words);
  x.Words = words;
  x.Size = static_cast<uint16_t>(s);
}

void TNumberUniverse32::ReleaseInteger(TNUInteger& x) {
  ReturnWords(x.Size, x.Words);
  x.Words = nullptr;
  x.Size = 0;
}

void TNumberUniverse32::ReleaseIntegerIfAllocated(TNUInteger& x) {
  if (x.Words != nullptr) ReleaseInteger(x);
}

void TNumberUniverse32::ReleaseRational(TNURational& q) {
  ReleaseIntegerIfAllocated(q.Numerator);
  ReleaseIntegerIfAllocated(q.Denominator);
}

void TNumberUniverse32::StoreWords(TNUInteger& x, const uint64_t* words, int32_t n,
                                   int32_t size) {
  Reallocate(x, size);
  std::memcpy(x.Words, words, sizeof(uint64_t) * static_cast<size_t>(n));
  if (size > n) std::memset(x.Words + n, 0, sizeof(uint64_t) * static_cast<size_t>(size - n));
}

void TNumberUniverse32::SetIntegerFromInt32(TNUInteger& x, int32_t v) {
  SetIntegerFromInt64(x, v);
}

void TNumberUniverse32::SetIntegerFromInt64(TNUInteger& x, int64_t v) {
  Reallocate(x, 1);
  // Unsigned negation, so that the smallest value gives 2^63.
  x.Words[0] = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  x.Sign = v < 0 ? -1 : 1;
}

void TNumberUniverse32::SetIntegerFromUInt64(TNUInteger& x, uint64_t v) {
  Reallocate(x, 1);
  x.Words[0] = v;
  x.Sign = 1;
}

void TNumberUniverse32::SetIntegerWord(TNUInteger& x, int32_t index, uint64_t w) {
  if (index >= 0 && index < x.Size) x.Words[index] = w;
}

void TNumberUniverse32::CopyInteger(TNUInteger& dest, const TNUInteger& src) {
  if (&dest == &src) return;
  Reallocate(dest, src.Size);
  if (src.Size > 0) std::memcpy(dest.Words, src.Words, sizeof(uint64_t) * src.Size);
  dest.Sign = src.Sign;
}

bool TNumberUniverse32::IsIntegerZero(const TNUInteger& x) const {
  return WordsAreZero(x.Words, x.Size);
}

void TNumberUniverse32::MakeIntegerPositive(TNUInteger& x) { x.Sign = 1; }

void TNumberUniverse32::AddSigned(TNUInteger& r, const TNUInteger& a, const TNUInteger& b,
                                  int16_t signB) {
  assert(&r != &a && &r != &b);
  assert(a.Size > 0 && b.Size > 0);
  const int32_t n = std::max(a.Size, b.Size);
  if (a.Sign == signB) {
    CheckSize(n + 1);
    Reallocate(r, n + 1);
    WordsAdd(a.Words, a.Size, b.Words, b.Size, r.Words, n + 1);
    r.Sign = a.Sign;
  } else {
    // |a| - |b| when a is the non-negative side, else |b| - |a|.
    Reallocate(r, n);
    r.Sign = a.Sign > 0 ? WordsSubtract(a.Words, a.Size, b.Words, b.Size, r.Words)
                        : WordsSubtract(b.Words, b.Size, a.Words, a.Size, r.Words);
  }
}

void TNumberUniverse32::AddInteger(TNUInteger& r, const TNUInteger& a, const TNUInteger& b) {
  AddSigned(r, a, b, b.Sign);
}

void TNumberUniverse32::SubtractInteger(TNUInteger& r, const TNUInteger& a,
                                        const TNUInteger& b) {
  AddSigned(r, a, b, static_cast<int16_t>(-b.Sign));
}

void TNumberUniverse32::MultiplyInteger(TNUInteger& r, const TNUInteger& a,
                                        const TNUInteger& b) {
  assert(&r != &a && &r != &b);
  assert(a.Size > 0 && b.Size > 0);
  const int32_t sa = SignificantWords(a.Words, a.Size);
  const int32_t sb = SignificantWords(b.Words, b.Size);
  uint64_t product[ScratchWords];
  WordsMultiply(a.Words, sa, b.Words, sb, product);
  const int32_t s = SignificantWords(product, sa + sb);
  CheckSize(s);
  StoreWords(r, product, s, s);
  r.Sign = static_cast<int16_t>(a.Sign * b.Sign);
}

void TNumberUniverse32::DivideInteger(TNUInteger& q, const TNUInteger& a, TNUInteger& rem,
                                      const TNUInteger& b) {
  assert(&q != &a && &q != &b && &rem != &a && &rem != &b && &q != &rem);
  assert(a.Size > 0 && b.Size > 0);
  if (WordsAreZero(b.Words, b.Size)) throw ENumberUniverse("number universe: division by zero");
  const int32_t sa = SignificantWords(a.Words, a.Size);
  const int32_t sb = SignificantWords(b.Words, b.Size);
  if (sa < sb) {
    CopyInteger(rem, a);
    Reallocate(q, 1);
    q.Words[0] = 0;
    q.Sign = 1;
    return;
  }
  uint64_t quotient[ScratchWords];
  uint64_t remainder[ScratchWords];
  DivideMagnitudes(a.Words, sa, b.Words, sb, quotient, remainder);
  const int32_t sq = SignificantWords(quotient, sa - sb + 1);
  const int32_t sr = SignificantWords(remainder, sb);
  StoreWords(q, quotient, sq, sq);
  StoreWords(rem, remainder, sr, sr);
  q.Sign = WordsAreZero(quotient, sq) ? 1 : static_cast<int16_t>(a.Sign * b.Sign);
  rem.Sign = WordsAreZero(remainder, sr) ? 1 : a.Sign;
}

void TNumberUniverse32::GcdInteger(TNUInteger& r, const TNUInteger& a, const TNUInteger& b) {
  assert(&r != &a && &r != &b);
  assert(a.Size > 0 && b.Size > 0);
  const int32_t sa = SignificantWords(a.Words, a.Size);
  const int32_t sb = SignificantWords(b.Words, b.Size);
  uint64_t g[ScratchWords];
  int32_t sg;
  if (WordsAreZero(a.Words, sa)) {
    std::memcpy(g, b.Words, sizeof(uint64_t) * static_cast<size_t>(sb));
    sg = sb;
  } else if (WordsAreZero(b.Words, sb)) {
    std::memcpy(g, a.Words, sizeof(uint64_t) * static_cast<size_t>(sa));
    sg = sa;
  } else {
    sg = GcdMagnitudes(a.Words, sa, b.Words, sb, g);
  }
  StoreWords(r, g, sg, sg);
  r.Sign = 1;
}

int32_t TNumberUniverse32::CompareInteger(const TNUInteger& a, const TNUInteger& b) const {
  const int32_t sa = WordsAreZero(a.Words, a.Size) ? 0 : a.Sign;
  const int32_t sb = WordsAreZero(b.Words, b.Size) ? 0 : b.Sign;
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  const int32_t c = WordsCompare(a.Words, SignificantWords(a.Words, a.Size), b.Words,
                                 SignificantWords(b.Words, b.Size));
  return sa > 0 ? c : -c;
}

void TNumberUniverse32::DecrementInteger(TNUInteger& x) {
  assert(x.Size > 0);
  if (x.Sign > 0 && !WordsAreZero(x.Words, x.Size)) {
    for (int32_t i = 0; x.Words[i]-- == 0; ++i) {
    }
    return;
  }
  // Zero or negative: the magnitude grows by one and the result is negative. A carry out of the
  // top word needs one more word, taken before anything changes.
  bool allOnes = true;
  for (int32_t i = 0; i < x.Size && allOnes; ++i) allOnes = x.Words[i] == ~uint64_t{0};
  if (allOnes) GrowInteger(x, x.Size + 1);
  for (int32_t i = 0; ++x.Words[i] == 0; ++i) {
  }
  x.Sign = -1;
}

void TNumberUniverse32::ShiftIntegerByDigits(TNUInteger& x, int32_t k) {
  assert(x.Size > 0 && k >= 0);
  if (k <= 0) return;
  const int32_t s = SignificantWords(x.Words, x.Size);
  const int32_t digits = 2 * s - ((x.Words[s - 1] >> 32) == 0 ? 1 : 0) + k;
  GrowInteger(x, (digits + 1) / 2);
  const int32_t words = k / 2;
  if (words > 0) {
    for (int32_t i = x.Size - 1; i >= words; --i) x.Words[i] = x.Words[i - words];
    for (int32_t i = 0; i < words; ++i) x.Words[i] = 0;
  }
  if (k % 2 != 0) {
    for (int32_t i = x.Size - 1; i > 0; --i)
      x.Words[i] = (x.Words[i] << 32) | (x.Words[i - 1] >> 32);
    x.Words[0] <<= 32;
  }
}

void TNumberUniverse32::InitRational(TNURational& q) {
  InitInteger(q.Numerator);
  InitInteger(q.Denominator);
  q.Sign = 1;
}

void TNumberUniverse32::SetRational(TNURational& q, int32_t n, int32_t d) {
  SetIntegerFromInt64(q.Numerator, n);
  SetIntegerFromInt64(q.Denominator, d);
  q.Numerator.Sign = 1;
  q.Denominator.Sign = 1;
  q.Sign = n != 0 && d != 0 && (n < 0) != (d < 0) ? -1 : 1;
}

void TNumberUniverse32::SetRationalFromInt64(TNURational& q, int64_t v) {
  SetIntegerFromInt64(q.Numerator, v);
  SetIntegerFromUInt64(q.Denominator, 1);
  q.Numerator.Sign = 1;
  q.Sign = v < 0 ? -1 : 1;
}

void TNumberUniverse32::SetRationalFromIntegers(TNURational& q, const TNUInteger& n,
                                                const TNUInteger& d) {
  CopyInteger(q.Numerator, n);
  CopyInteger(q.Denominator, d);
  q.Numerator.Sign = 1;
  q.Denominator.Sign = 1;
  q.Sign = WordsAreZero(n.Words, n.Size) || n.Sign == d.Sign ? 1 : -1;
}

void TNumberUniverse32::CopyRational(TNURational& dest, const TNURational& src) {
  CopyInteger(dest.Numerator, src.Numerator);
  CopyInteger(dest.Denominator, src.Denominator);
  dest.Sign = src.Sign;
}

namespace {

// A product of two magnitudes formed in scratch, with its significant length.
struct TScratchProduct {
  uint64_t Words[ScratchWords];
  int32_t Size;

  TScratchProduct(const TNUInteger& a, const TNUInteger& b) {
    const int32_t sa = SignificantWords(a.Words, a.Size);
    const int32_t sb = SignificantWords(b.Words, b.Size);
    WordsMultiply(a.Words, sa, b.Words, sb, Words);
    Size = SignificantWords(Words, sa + sb);
  }
};

// The bit length of a magnitude of s significant words.
inline int32_t BitLength(const uint64_t* p, int32_t s) {
  return 64 * (s - 1) + WordBitLength(p[s - 1]);
}

// Compares |a| |b| with |c| |d|. A product of numbers of m and n bits has m + n - 1 or m + n
// bits, so bit lengths that differ by two or more decide without multiplying.
int32_t CompareMagnitudeProducts(const TNUInteger& a, const TNUInteger& b, const TNUInteger& c,
                                 const TNUInteger& d) {
  const int32_t sa = SignificantWords(a.Words, a.Size);
  const int32_t sb = SignificantWords(b.Words, b.Size);
  const int32_t sc = SignificantWords(c.Words, c.Size);
  const int32_t sd = SignificantWords(d.Words, d.Size);
  if ((sa | sb | sc | sd) == 1) {
    const TWide p = static_cast<TWide>(a.Words[0]) * b.Words[0];
    const TWide q = static_cast<TWide>(c.Words[0]) * d.Words[0];
    return (p > q) - (p < q);
  }
  const int32_t la = BitLength(a.Words, sa);
  const int32_t lc = BitLength(c.Words, sc);
  if (la == 0 || lc == 0) return (la != 0) - (lc != 0);
  const int32_t left = la + BitLength(b.Words, sb);
  const int32_t right = lc + BitLength(d.Words, sd);
  if (left + 1 < right) return -1;
  if (right + 1 < left) return 1;
  const TScratchProduct p(a, b);
  const TScratchProduct q(c, d);
  return WordsCompare(p.Words, p.Size, q.Words, q.Size);
}

}  // namespace

void TNumberUniverse32::AddRationalSigned(TNURational& r, const TNURational& a,
                                          const TNURational& b, int16_t signB) {
  assert(&r != &a && &r != &b);
  const TScratchProduct t1(a.Numerator, b.Denominator);
  const TScratchProduct t2(b.Numerator, a.Denominator);
  const TScratchProduct denominator(a.Denominator, b.Denominator);
  uint64_t numerator[ScratchWords];
  const int32_t n = std::max(t1.Size, t2.Size);
  int32_t size;
  int16_t sign;
  if (a.Sign == signB) {
    size = n + 1;
    CheckSize(size);
    WordsAdd(t1.Words, t1.Size, t2.Words, t2.Size, numerator, size);
    sign = a.Sign;
  } else {
    // The negative side's product is subtracted from the other one.
    size = n;
    CheckSize(size);
    sign = a.Sign > 0 ? WordsSubtract(t1.Words, t1.Size, t2.Words, t2.Size, numerator)
                      : WordsSubtract(t2.Words, t2.Size, t1.Words, t1.Size, numerator);
  }
  CheckSize(denominator.Size);
  StoreWords(r.Numerator, numerator, size, size);
  StoreWords(r.Denominator, denominator.Words, denominator.Size, denominator.Size);
  r.Numerator.Sign = 1;
  r.Denominator.Sign = 1;
  r.Sign = WordsAreZero(numerator, size) ? 1 : sign;
}

void TNumberUniverse32::AddRational(TNURational& r, const TNURational& a, const TNURational& b) {
  AddRationalSigned(r, a, b, b.Sign);
}

void TNumberUniverse32::SubtractRational(TNURational& r, const TNURational& a,
                                         const TNURational& b) {
  AddRationalSigned(r, a, b, static_cast<int16_t>(-b.Sign));
}

void TNumberUniverse32::StoreProductRational(TNURational& r, const TNUInteger& n1,
                                             const TNUInteger& n2, const TNUInteger& d1,
                                             const TNUInteger& d2, int16_t sign) {
  const TScratchProduct numerator(n1, n2);
  const TScratchProduct denominator(d1, d2);
  CheckSize(numerator.Size);
  CheckSize(denominator.Size);
  StoreWords(r.Numerator, numerator.Words, numerator.Size, numerator.Size);
  StoreWords(r.Denominator, denominator.Words, denominator.Size, denominator.Size);
  r.Numerator.Sign = 1;
  r.Denominator.Sign = 1;
  r.Sign = WordsAreZero(numerator.Words, numerator.Size) ? 1 : sign;
}

void TNumberUniverse32::MultiplyRational(TNURational& r, const TNURational& a,
                                         const TNURational& b) {
  assert(&r != &a && &r != &b);
  StoreProductRational(r, a.Numerator, b.Numerator, a.Denominator, b.Denominator,
                       static_cast<int16_t>(a.Sign * b.Sign));
}

void TNumberUniverse32::DivideRational(TNURational& r, const TNURational& a,
                                       const TNURational& b) {
  assert(&r != &a && &r != &b);
  StoreProductRational(r, a.Numerator, b.Denominator, a.Denominator, b.Numerator,
                       static_cast<int16_t>(a.Sign * b.Sign));
}

int32_t TNumberUniverse32::CompareRational(const TNURational& a, const TNURational& b) const {
  if (a.Sign < 0 && b.Sign >= 0) return -1;
  if (a.Sign >= 0 && b.Sign < 0) return 1;
  int32_t c;
  if (a.Numerator.Size == 1 && b.Numerator.Size == 1 && a.Denominator.Size == 1 &&
      b.Denominator.Size == 1 && a.Denominator.Words[0] == b.Denominator.Words[0] &&
      a.Denominator.Words[0] != 0) {
    // One-word numerators over one denominator (whole numbers, mostly): the numerators decide.
    const uint64_t n = a.Numerator.Words[0], m = b.Numerator.Words[0];
    c = (n > m) - (n < m);
  } else {
    c = CompareMagnitudeProducts(a.Numerator, b.Denominator, b.Numerator, a.Denominator);
  }
  return a.Sign < 0 ? -c : c;
}

int32_t TNumberUniverse32::RationalSign(const TNURational& q) const {
  if (q.Sign < 0) return -1;
  return WordsAreZero(q.Numerator.Words, q.Numerator.Size) ? 0 : 1;
}

void TNumberUniverse32::ReduceRational(TNURational& q) {
  TNUInteger& n = q.Numerator;
  TNUInteger& d = q.Denominator;
  if (WordsAreZero(n.Words, n.Size)) {
    SetIntegerFromUInt64(n, 0);
    SetIntegerFromUInt64(d, 1);
    return;
  }
  const int32_t sn = SignificantWords(n.Words, n.Size);
  const int32_t sd = SignificantWords(d.Words, d.Size);
  // A whole number (grid coordinates, mostly) is in lowest terms as it is.
  if (sd == 1 && d.Words[0] == 1) {
    TrimInteger(n);
    TrimInteger(d);
    return;
  }
  uint64_t g[ScratchWords];
  int32_t sg;
  if (WordsAreZero(d.Words, sd)) {
    std::memcpy(g, n.Words, sizeof(uint64_t) * static_cast<size_t>(sn));
    sg = sn;
  } else {
    sg = GcdMagnitudes(n.Words, sn, d.Words, sd, g);
  }
  if (sg == 1 && g[0] == 1) {
    TrimInteger(n);
    TrimInteger(d);
    return;
  }
  uint64_t quotient[ScratchWords];
  uint64_t remainder[ScratchWords];
  DivideMagnitudes(n.Words, sn, g, sg, quotient, remainder);
  int32_t s = SignificantWords(quotient, sn - sg + 1);
  StoreWords(n, quotient, s, s);
  // The gcd divides a non-zero denominator, so only a zero one can be shorter: it stays zero.
  if (sd < sg) {
    SetIntegerFromUInt64(d, 0);
    return;
  }
  DivideMagnitudes(d.Words, sd, g, sg, quotient, remainder);
  s = SignificantWords(quotient, sd - sg + 1);
  StoreWords(d, quotient, s, s);
}

double TNumberUniverse32::RationalToFloat(const TNURational& q) const {
  if (WordsAreZero(q.Numerator.Words, q.Numerator.Size)) return 0.0;
  int32_t en;
  int32_t ed;
  const uint64_t n = TopBits(q.Numerator.Words, q.Numerator.Size, en);
  const uint64_t d = TopBits(q.Denominator.Words, q.Denominator.Size, ed);
  // Dividing the two mantissas first and scaling by the difference of the exponents keeps the
  // result finite for long numerators and denominators whose quotient is in range.
  const double value = std::ldexp(static_cast<double>(n) / static_cast<double>(d), en - ed);
  return q.Sign < 0 ? -value : value;
}
