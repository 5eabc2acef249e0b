// GMP as the reference for the boolean kernel's wide integers: conversions both ways and random
// values of a chosen bit length.
#pragma once

#include "boolean3d/TB_WideInt.h"

#include <gmpxx.h>

#include <random>

inline mpz_class ToMpz(uint64_t word) {
  mpz_class v;
  mpz_import(v.get_mpz_t(), 1, 1, sizeof(word), 0, 0, &word);
  return v;
}

inline mpz_class ToMpz(const TInt128& a) {
  mpz_class v = ToMpz(static_cast<uint64_t>(a.Hi));
  v = (v << 64) + ToMpz(a.Lo);
  if (a.Hi < 0) v -= mpz_class(1) << 128;
  return v;
}

inline mpz_class ToMpz(const TInt192& a) {
  mpz_class v = ToMpz(a.Words[0]);
  v = (v << 64) + ToMpz(a.Words[1]);
  v = (v << 64) + ToMpz(a.Words[2]);
  if ((a.Words[0] >> 63) != 0) v -= mpz_class(1) << 192;
  return v;
}

inline mpz_class ToMpz(const TInt256& a) {
  mpz_class low = ToMpz(static_cast<uint64_t>(a.Low.Hi));
  low = (low << 64) + ToMpz(a.Low.Lo);
  return (ToMpz(a.High) << 128) + low;
}

// The low 64 bits of a value, two's complement.
inline uint64_t LowWord(const mpz_class& v) {
  const mpz_class m = v & ((mpz_class(1) << 64) - 1);
  uint64_t word = 0;
  mpz_export(&word, nullptr, -1, sizeof(word), 0, 0, m.get_mpz_t());
  return word;
}

inline TInt128 ToInt128(const mpz_class& v) {
  const mpz_class u = v < 0 ? v + (mpz_class(1) << 128) : v;
  return TInt128{static_cast<int64_t>(LowWord(u >> 64)), LowWord(u)};
}

inline TInt192 ToInt192(const mpz_class& v) {
  const mpz_class u = v < 0 ? v + (mpz_class(1) << 192) : v;
  return TInt192{{LowWord(u >> 128), LowWord(u >> 64), LowWord(u)}};
}

inline TInt256 ToInt256(const mpz_class& v) {
  const mpz_class u = v < 0 ? v + (mpz_class(1) << 256) : v;
  const mpz_class high = u >> 128;
  const mpz_class highSigned = high >= (mpz_class(1) << 127) ? high - (mpz_class(1) << 128) : high;
  return TInt256{ToInt128(u & ((mpz_class(1) << 128) - 1)), ToInt128(highSigned)};
}

// A random signed value whose magnitude has at most `bits` bits, often much fewer, so that
// small values, zero and exact multiples come up too.
inline mpz_class RandomValue(std::mt19937_64& random, int bits) {
  const int length = static_cast<int>(random() % (bits + 1));
  mpz_class v = 0;
  for (int i = 0; i < length; i += 64) v = (v << 64) + ToMpz(random());
  if (length > 0) v &= (mpz_class(1) << length) - 1;
  else v = 0;
  return (random() & 1) ? -v : v;
}
