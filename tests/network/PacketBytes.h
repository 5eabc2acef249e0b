// Packets written out byte by byte for the packet tests, the fuzz seeds and the client tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace packet_bytes {

// Lowest byte first, so LE(0x82AB, 2) gives AB 82. The size may be at most 8, as a shift by 64
// bits is undefined.
inline std::string LE(uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
// Negative values go out in two's complement: -4 becomes FC FF.
inline std::string I16(int16_t value) { return LE(static_cast<uint16_t>(value), 2); }
inline std::string I32(int32_t value) { return LE(static_cast<uint32_t>(value), 4); }
inline std::string Type(uint8_t type) { return std::string(1, static_cast<char>(type)); }

inline std::string Int(int32_t value) { return Type(1) + I32(value); }
inline std::string Float(double value) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof value);
  // Copies the bit pattern, so Float(1.0) ends in F0 3F.
  __builtin_memcpy(&bits, &value, sizeof bits);
  return Type(2) + LE(bits, 8);
}
inline std::string Str(const std::string& text) {
  return Type(3) + I32(static_cast<int32_t>(text.size())) + text;
}
inline std::string Bytes(const std::string& bytes) {
  return Type(4) + I32(static_cast<int32_t>(bytes.size())) + bytes;
}
// The number after the type counts fields, not bytes; each field brings its own type byte.
inline std::string List(std::initializer_list<std::string> fields) {
  std::string bytes = Type(5) + I32(static_cast<int32_t>(fields.size()));
  for (const std::string& field : fields) bytes += field;
  return bytes;
}
struct Entry {
  int16_t Id;
  std::string Field;
};
// Entries are written in the order given, with no check for duplicate ids.
inline std::string Map(std::initializer_list<Entry> entries) {
  std::string bytes = Type(6) + I32(static_cast<int32_t>(entries.size()));
  for (const Entry& entry : entries) bytes += I16(entry.Id) + entry.Field;
  return bytes;
}

// The header (sign, version, total length) before the root's bytes.
inline std::string Packet(const std::string& root, uint16_t sign = 0x82AB, uint16_t version = 19) {
  // The length includes the 8 header bytes: a root of 19 bytes gives 27.
  return LE(sign, 2) + LE(version, 2) + I32(static_cast<int32_t>(8 + root.size())) + root;
}

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    if (!text.empty()) text += ' ';
    // Without the cast a signed char above 0x7F would give a negative index.
    text += digits[static_cast<uint8_t>(c) >> 4];
    text += digits[static_cast<uint8_t>(c) & 15];
  }
  return text;
}

inline std::string FromHex(const std::string& text) {
  std::string bytes;
  // Steps over two digits and a separator. A single digit at the end is ignored, and empty text
  // gives no bytes.
  for (size_t i = 0; i + 1 < text.size(); i += 3)
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace packet_bytes
