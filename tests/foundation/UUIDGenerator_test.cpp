/*
 * Checks a 16-byte identifier and its conversions to and from text, raw bytes, GUID fields and
 * streams. The text form lists the bytes in memory order, and most tests compare through it. A
 * small in-memory stream stands in for a real one.
 */
#include "foundation/UUIDGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A minimal stream with the Read/Write pair the identifier uses.
class TTestStream {
public:
  // Returns fewer bytes than asked for near the end of the data, and 0 at the end; the rest of the
  // buffer stays untouched.
  int32_t Read(void* buffer, int32_t count) {
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(Data.size() - Position));
    std::memcpy(buffer, Data.data() + Position, n);
    Position += n;
    return n;
  }
  int32_t Write(const void* buffer, int32_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Data.insert(Data.end(), bytes, bytes + count);
    return count;
  }
  // Write appends here while Read advances Position on its own, so reading starts at the first
  // byte written.
  std::vector<uint8_t> Data;
  size_t Position = 0;
};

std::string Hex(const TUUID& id) { return id.ToString(); }

TEST(UUID, TextFormKeepsMemoryOrder) {
  EXPECT_EQ(Hex(TUUID()), std::string(32, '0'));
  TUUID id;
  id.SetFromGUID({1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}});
  EXPECT_EQ(Hex(id), "01" + std::string(30, '0'));
  // The first three fields are stored low byte first, so 0x12345678 appears as 78563412; the eight
  // single bytes keep their order.
  id.SetFromGUID({0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 0xFF}});
  EXPECT_EQ(Hex(id), "78563412BC9AF0DE01020304050607FF");
}

TEST(UUID, SetFromStringTakesTheHexDigitsInTextOrder) {
  const std::string plain = "78563412BC9AF0DE01020304050607FF";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Characters that are not hex digits are skipped and digits after the 32nd are ignored. A lone
  // last digit becomes the low half of its byte: "ABC" gives AB, then 0C, then zeros.
  const Case cases[] = {
      {plain, plain},
      {"78563412bc9af0de01020304050607ff", plain},
      {"{78563412-BC9A-F0DE-0102-0304050607FF}", plain},
      {"ABC", "AB0C" + std::string(28, '0')},
      {"", std::string(32, '0')},
      {"-", std::string(32, '0')},
      {"1", "01" + std::string(30, '0')},
      {plain + "AB", plain},
      {"zz12", "12" + std::string(30, '0')},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(TUUID::CreateFromString(c.text)), c.expected) << c.text;
}

TEST(UUID, EqualityCopiesAndBytes) {
  uint8_t bytes[16];
  // 17 is 0x11, so the bytes run 00, 11, 22 up to FF (15 * 17 = 255).
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 17);
  const TUUID a = TUUID::CreateFromBytes(bytes);
  EXPECT_EQ(Hex(a), "00112233445566778899AABBCCDDEEFF");
  TUUID b(a);
  EXPECT_TRUE(b.IsEqual(a));
  // Changes a single bit in the last byte, so a comparison that stops early would be noticed.
  bytes[15] ^= 1;
  TUUID c = TUUID::CreateFromBytes(bytes);
  EXPECT_FALSE(c.IsEqual(a));
  c.Assign(a);
  EXPECT_TRUE(c.IsEqual(a));
}

TEST(UUID, NewIdentifiersDifferAndRoundTripThroughTextAndStream) {
  const TUUID a = TUUID::CreateNew();
  const TUUID b = TUUID::CreateNew();
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(TUUID()));
  // The version sits in the high byte of the third field, which is at index 7 rather than 6
  // because that field is stored low byte first.
  EXPECT_EQ(a.GetBytes()[7] >> 4, 4);        // version 4
  EXPECT_EQ(a.GetBytes()[8] & 0xC0, 0x80);   // RFC 4122 variant
  EXPECT_TRUE(TUUID::CreateFromString(a.ToString()).IsEqual(a));

  TTestStream stream;
  a.SaveToStream(stream);
  b.SaveToStream(stream);
  EXPECT_EQ(stream.Data.size(), 32u);
  EXPECT_TRUE(TUUID::CreateFromStream(stream).IsEqual(a));
  EXPECT_EQ(stream.Position, 16u);
  EXPECT_TRUE(TUUID::CreateFromStream(stream).IsEqual(b));
  // A short read leaves the missing bytes zero.
  stream.Data.resize(36);
  // Growing the data to 36 bytes leaves 4 unread ones behind Position 32: AB and three zeros. The
  // other 12 are not delivered.
  stream.Data[32] = 0xAB;
  EXPECT_EQ(Hex(TUUID::CreateFromStream(stream)), "AB" + std::string(30, '0'));
}

}  // namespace
