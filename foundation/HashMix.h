// Spreads the bits of a 64-bit key over the whole word, so that keys differing in a few low or
// high bits land in distant slots of an open-addressing table (the finaliser of MurmurHash3).
#pragma once

#include <cstdint>

inline uint64_t MixBits(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}
