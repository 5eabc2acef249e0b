// Byte builders of LF records for the CLF and SLM tests and fuzz seeds: variable-length
// integers, records, float32 arrays and strings, and the CRC record that ends an SLM file.
#pragma once

#include "foundation/LittleEndian.h"

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace lfrecords {

// The value in the fewest bytes, or in 1 + extra bytes when extra is given (an encoder may
// use more than it needs; positions patched later keep their width so).
inline std::string V(uint64_t value, int extra = -1) {
  if (extra < 0) {
    extra = 0;
    while (extra < 7 && (value >> (5 + 8 * extra)) != 0) ++extra;
  }
  std::string bytes(1, static_cast<char>(extra << 5 | (value >> (8 * extra) & 0x1F)));
  for (int i = extra - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

inline std::string R(uint64_t id, const std::string& content) {
  return V(id) + V(content.size()) + content;
}

inline std::string F(std::initializer_list<float> values) {
  std::string bytes;
  for (float value : values) {
    uint8_t b[4];
    PutFloat32(b, value);
    bytes.append(reinterpret_cast<char*>(b), 4);
  }
  return bytes;
}

inline std::string S8(const std::string& text) { return text + '\0'; }

// ASCII text as UTF-16LE with its terminating unit.
inline std::string S16(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes + std::string(2, '\0');
}

// The CRC record (id 21, length 4) over every byte before its value.
inline std::string WithCRC(const std::string& body) {
  const std::string head = V(21) + V(4);
  const std::string covered = body + head;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(covered.data()),
                          static_cast<uInt>(covered.size()));
  uint8_t b[4];
  PutUInt32(b, static_cast<uint32_t>(crc));
  return covered + std::string(reinterpret_cast<char*>(b), 4);
}

}  // namespace lfrecords
