// 128-bit identifiers of parts, meshes, textures, slice files and project entries: made new from
// the kernel's random source, compared, written to streams as 16 raw bytes and to XML, project
// files and settings as 32 upper-case hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The GUID record whose memory layout an identifier keeps: the three first fields little-endian.
struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
};

class TUUID {
public:
  // The all-zero identifier.
  TUUID() = default;
  // A new random identifier (version 4, RFC 4122 variant).
  static TUUID CreateNew();
  static TUUID CreateFromBytes(const uint8_t (&bytes)[16]);
  static TUUID CreateFromString(std::string_view text);
  // One read of 16 bytes from the stream's position; bytes a short read misses stay 0. The stream
  // offers Read(buffer, count) and Write(buffer, count).
  template <class TStream>
  static TUUID CreateFromStream(TStream& stream) {
    TUUID id;
    stream.Read(id.Bytes.data(), 16);
    return id;
  }
  template <class TStream>
  void SaveToStream(TStream& stream) const {
    stream.Write(Bytes.data(), 16);
  }

  // The 16 bytes in memory order, two upper-case hexadecimal digits each.
  std::string ToString() const;
  // Bytes from the hexadecimal digits of the text, in text order; every other character (dashes,
  // braces, blanks) is skipped. Missing digits leave zero bytes; nothing is reported.
  void SetFromString(std::string_view text);
  bool IsEqual(const TUUID& other) const { return Bytes == other.Bytes; }
  void Assign(const TUUID& other) { Bytes = other.Bytes; }
  void SetFromGUID(const TGUID& guid);
  const std::array<uint8_t, 16>& GetBytes() const { return Bytes; }

private:
  std::array<uint8_t, 16> Bytes{};
};
