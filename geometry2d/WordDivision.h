// Long division of unsigned integers held in 64-bit words, least significant word first: the
// number universe's quotients and gcds and the boolean kernel's wide integers divide with it.
#pragma once

#include <cstdint>

namespace worddivision {

using TWide = unsigned __int128;

// (hi x 2^64 + lo) / d for hi < d, with the remainder.
inline uint64_t DivideWide(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rem) {
#if defined(__x86_64__)
  uint64_t q;
  __asm__("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(d));
  return q;
#else
  const TWide n = (static_cast<TWide>(hi) << 64) | lo;
  rem = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}

// q (m - n + 1 words) and r (n words) := u / v and u mod v, for significant lengths m >= n and a
// divisor whose top word is not zero; ScratchWords is at least m + 1. Long division with 64-bit
// digits: the divisor normalised, each quotient digit estimated from the top two words and
// corrected downwards.
template <int32_t ScratchWords>
void DivideMagnitudes(const uint64_t* u, int32_t m, const uint64_t* v, int32_t n, uint64_t* q,
                      uint64_t* r) {
  if (n == 1) {
    uint64_t rem = 0;
    for (int32_t i = m - 1; i >= 0; --i) q[i] = DivideWide(rem, u[i], v[0], rem);
    r[0] = rem;
    return;
  }
  const int32_t s = __builtin_clzll(v[n - 1]);
  uint64_t vn[ScratchWords];
  uint64_t un[ScratchWords];
  for (int32_t i = n - 1; i > 0; --i) vn[i] = (v[i] << s) | (s ? v[i - 1] >> (64 - s) : 0);
  vn[0] = v[0] << s;
  un[m] = s ? u[m - 1] >> (64 - s) : 0;
  for (int32_t i = m - 1; i > 0; --i) un[i] = (u[i] << s) | (s ? u[i - 1] >> (64 - s) : 0);
  un[0] = u[0] << s;

  const uint64_t top = vn[n - 1];
  const uint64_t second = vn[n - 2];
  for (int32_t j = m - n; j >= 0; --j) {
    uint64_t qhat;
    uint64_t rhat;
    bool rhatOverflow = false;
    if (un[j + n] >= top) {
      qhat = ~uint64_t{0};
      const TWide t = static_cast<TWide>(un[j + n - 1]) + top;
      rhat = static_cast<uint64_t>(t);
      rhatOverflow = (t >> 64) != 0;
    } else {
      qhat = DivideWide(un[j + n], un[j + n - 1], top, rhat);
    }
    while (!rhatOverflow &&
           static_cast<TWide>(qhat) * second > ((static_cast<TWide>(rhat) << 64) | un[j + n - 2])) {
      --qhat;
      const TWide t = static_cast<TWide>(rhat) + top;
      rhat = static_cast<uint64_t>(t);
      rhatOverflow = (t >> 64) != 0;
    }
    uint64_t borrow = 0;
    uint64_t carry = 0;
    for (int32_t i = 0; i < n; ++i) {
      const TWide p = static_cast<TWide>(qhat) * vn[i] + carry;
      carry = static_cast<uint64_t>(p >> 64);
      const uint64_t low = static_cast<uint64_t>(p);
      const uint64_t x = un[i + j];
      const uint64_t t = x - low;
      const uint64_t d = t - borrow;
      borrow = static_cast<uint64_t>(x < low) + static_cast<uint64_t>(t < borrow);
      un[i + j] = d;
    }
    const uint64_t x = un[j + n];
    const uint64_t t = x - carry;
    const uint64_t d = t - borrow;
    const bool negative = x < carry || t < borrow;
    un[j + n] = d;
    if (negative) {
      --qhat;
      uint64_t c = 0;
      for (int32_t i = 0; i < n; ++i) {
        const TWide sum = static_cast<TWide>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<uint64_t>(sum);
        c = static_cast<uint64_t>(sum >> 64);
      }
      un[j + n] += c;
    }
    q[j] = qhat;
  }
  for (int32_t i = 0; i < n; ++i) r[i] = (un[i] >> s) | (s ? un[i + 1] << (64 - s) : 0);
}

} // namespace worddivision
