// Little-endian integers in byte buffers: the byte order of every binary record korvane reads
// and writes, whatever the machine's own order.
#pragma once

#include <bit>
#include <cstdint>

// The low `bytes` bytes of the value, lowest first.
inline void PutLE(uint8_t* target, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) target[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t GetLE(const uint8_t* source, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(source[i]) << (8 * i);
  return value;
}

inline void PutUInt16(uint8_t* target, uint16_t value) { PutLE(target, value, 2); }
inline uint16_t GetUInt16(const uint8_t* source) {
  return static_cast<uint16_t>(GetLE(source, 2));
}
inline void PutUInt32(uint8_t* target, uint32_t value) { PutLE(target, value, 4); }
inline uint32_t GetUInt32(const uint8_t* source) {
  return static_cast<uint32_t>(GetLE(source, 4));
}
inline void PutInt32(uint8_t* target, int32_t value) {
  PutLE(target, static_cast<uint32_t>(value), 4);
}
inline int32_t GetInt32(const uint8_t* source) { return static_cast<int32_t>(GetUInt32(source)); }
inline void PutInt64(uint8_t* target, int64_t value) {
  PutLE(target, static_cast<uint64_t>(value), 8);
}
inline int64_t GetInt64(const uint8_t* source) { return static_cast<int64_t>(GetLE(source, 8)); }
inline void PutFloat32(uint8_t* target, float value) { PutUInt32(target, std::bit_cast<uint32_t>(value)); }
inline float GetFloat32(const uint8_t* source) { return std::bit_cast<float>(GetUInt32(source)); }
