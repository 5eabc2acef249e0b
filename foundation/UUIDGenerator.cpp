// Identifiers: random generation and the hexadecimal text form.
#include "foundation/UUIDGenerator.h"

#include "foundation/KorvaneException.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Creates 16-byte identifiers and converts them to and from hexadecimal text and GUID records. The
// byte array is the one stored form: text follows it in memory order, while the integer fields of
// a GUID enter it with their low byte first. Parsing is lenient and reports nothing; only random
// generation can throw.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TUUID TUUID::CreateNew() {
  TUUID id;
  size_t filled = 0;
  while (filled < id.Bytes.size()) {
    // The kernel may deliver fewer bytes than asked, so each round continues behind those already
    // filled; a call interrupted by a signal is repeated.
    const ssize_t n = getrandom(id.Bytes.data() + filled, id.Bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EKorvane("Could not create a new identifier.");
    }
    filled += static_cast<size_t>(n);
  }
  // Version 4 in the top bits of the third field (little-endian: byte 7), variant 10 in byte 8.
  id.Bytes[7] = static_cast<uint8_t>((id.Bytes[7] & 0x0F) | 0x40);
  // The mask keeps six random bits: FF becomes BF, so the 17th digit of the text is 8, 9, A or B.
  id.Bytes[8] = static_cast<uint8_t>((id.Bytes[8] & 0x3F) | 0x80);
  return id;
}

TUUID TUUID::CreateFromBytes(const uint8_t (&bytes)[16]) {
  TUUID id;
  std::copy(bytes, bytes + 16, id.Bytes.begin());
  return id;
}

TUUID TUUID::CreateFromString(std::string_view text) {
  TUUID id;
  id.SetFromString(text);
  return id;
}

std::string TUUID::ToString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(32, '0');
  for (size_t i = 0; i < Bytes.size(); ++i) {
    text[2 * i] = kDigits[Bytes[i] >> 4];
    text[2 * i + 1] = kDigits[Bytes[i] & 0x0F];
  }
  return text;
}

void TUUID::SetFromString(std::string_view text) {
  Bytes.fill(0);
  std::string digits;
  for (char c : text)
    if (HexDigitValue(c) >= 0) digits += c;
  // Sixteen bytes at most are filled, so digits after the 32nd are ignored. The second loop
  // condition stops earlier when the digits run out.
  const size_t n = std::min<size_t>(16, text.size());
  for (size_t i = 0; i < n && 2 * i < digits.size(); ++i) {
    int value = HexDigitValue(digits[2 * i]);
    // A last single digit is the whole value of its byte: "ABC" gives AB 0C.
    if (2 * i + 1 < digits.size()) value = value * 16 + HexDigitValue(digits[2 * i + 1]);
    Bytes[i] = static_cast<uint8_t>(value);
  }
}

void TUUID::SetFromGUID(const TGUID& guid) {
  // Shifting gives the same bytes on any machine: D1 = 0x01020304 is stored as 04 03 02 01, and
  // ToString then starts with "04030201".
  for (int i = 0; i < 4; ++i) Bytes[i] = static_cast<uint8_t>(guid.D1 >> (8 * i));
  for (int i = 0; i < 2; ++i) Bytes[4 + i] = static_cast<uint8_t>(guid.D2 >> (8 * i));
  for (int i = 0; i < 2; ++i) Bytes[6 + i] = static_cast<uint8_t>(guid.D3 >> (8 * i));
  std::memcpy(Bytes.data() + 8, guid.D4, 8);
}
