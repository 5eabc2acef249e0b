// Little-endian numbers in the bytes of files and streams that tests build or inspect, and the
// bytes of binary STL files.
#pragma once

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using TBytes = std::vector<uint8_t>;

// The `size` bytes at the offset, lowest first; out-of-range offsets raise std::out_of_range.
inline uint64_t GetLE(const TBytes& bytes, size_t offset, int size) {
  (void)bytes.at(offset + static_cast<size_t>(size) - 1);
  return GetLE(bytes.data() + offset, size);
}
inline void PutLE(TBytes& bytes, size_t offset, uint64_t value, int size) {
  (void)bytes.at(offset + static_cast<size_t>(size) - 1);
  PutLE(bytes.data() + offset, value, size);
}

inline int32_t GetInt32(const TBytes& bytes, size_t offset) {
  return static_cast<int32_t>(GetLE(bytes, offset, 4));
}
inline void PutInt32(TBytes& bytes, size_t offset, int32_t value) {
  PutLE(bytes, offset, static_cast<uint32_t>(value), 4);
}

inline uint32_t Read32(const TMemoryStream& stream, int64_t offset) {
  return GetUInt32(stream.GetMemory() + offset);
}
inline void Write32(TMemoryStream& stream, int64_t offset, uint32_t value) {
  PutUInt32(const_cast<uint8_t*>(stream.GetMemory()) + offset, value);
}

inline std::string UInt32Bytes(uint32_t value) {
  std::string bytes(4, '\0');
  PutUInt32(reinterpret_cast<uint8_t*>(bytes.data()), value);
  return bytes;
}

inline TSTLFacetRecord Facet(TVector3f a, TVector3f b, TVector3f c, uint16_t attribute = 0) {
  TSTLFacetRecord facet{};
  facet.Corners[0] = a;
  facet.Corners[1] = b;
  facet.Corners[2] = c;
  facet.Attribute = attribute;
  return facet;
}

// A binary STL: the header padded to 80 bytes, the stored count, the facets and the surplus
// bytes.
inline std::string BinarySTL(std::string header, uint32_t count,
                             const std::vector<TSTLFacetRecord>& facets,
                             const std::string& surplus = "") {
  header.resize(80, '\0');
  std::string bytes = header + UInt32Bytes(count);
  bytes.append(reinterpret_cast<const char*>(facets.data()),
               facets.size() * sizeof(TSTLFacetRecord));
  return bytes + surplus;
}
// The same with the count the facets make.
inline std::string BinarySTL(std::string header, const std::vector<TSTLFacetRecord>& facets,
                             const std::string& surplus = "") {
  return BinarySTL(std::move(header), static_cast<uint32_t>(facets.size()), facets, surplus);
}
