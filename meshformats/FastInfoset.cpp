// Fast Infoset encoding and decoding. Bit layouts follow the standard's octet-aligned items: an
// item starts on the first bit of an octet, terminations are four bits, and two terminations in
// a row share one octet (0xFF); a lone one is padded (0xF0).
#include "meshformats/FastInfoset.h"

#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace {

// Turns elements with attributes into Fast Infoset octets and back. The writer takes StartElement
// and EndElement calls, gathers octets in a buffer it hands to the stream in large pieces, and
// needs Finish at the end. The reader is a pull parser: Next consumes octets up to the next event
// and leaves an element's name and attributes in fields. Both sides number names by first
// appearance, in separate tables for local, element and attribute names, so entries must be added
// in the same order and under the same size limit on both. The Append functions and Read methods
// share their index and length ranges.
constexpr uint8_t Signature[4] = {0xE0, 0x00, 0x00, 0x01};
constexpr uint8_t Termination = 0xF0;
constexpr uint8_t DoubleTermination = 0xFF;
constexpr uint8_t EmptyString = 0xFF;
// Built-in encoding algorithms, by their table index.
constexpr uint32_t AlgorithmHexadecimal = 1;
constexpr uint32_t AlgorithmBase64 = 2;
constexpr uint32_t AlgorithmShort = 3;
// The writer emits this algorithm and the float one; short, boolean, double and cdata are handled
// in reading alone.
constexpr uint32_t AlgorithmInt = 4;
constexpr uint32_t AlgorithmBoolean = 6;
constexpr uint32_t AlgorithmFloat = 7;
constexpr uint32_t AlgorithmDouble = 8;
constexpr uint32_t AlgorithmCData = 10;
// The standard's bound on every vocabulary table.
constexpr size_t MaxTableSize = 1u << 20;

[[noreturn]] void RaiseInvalid() { throw EKorvane("invalid fast infoset document"); }
[[noreturn]] void RaiseUnsupported(const std::string& what) {
  throw EKorvane("unsupported fast infoset feature: " + what);
}

// The shift starts at 8 * (bytes - 1), so three bytes use shifts 16, 8 and 0, and anything above
// bit 23 is left out.
void AppendBigEndian(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>(value >> shift & 0xFF);
  }
}

// A length from 1 on, starting on the fifth bit of the octet whose high bits are given.
void AppendLengthFifthBit(std::string& out, uint8_t high, uint64_t length) {
  // Each range stores the distance from its first value: 1 to 8 in the three low bits, 9 to 264 in
  // one more octet, 265 on in four more. A length of 12 becomes high | 0x08 and then 0x03. Zero
  // has no form, so WriteValue writes EmptyString for empty values.
  if (length <= 8) {
    out += static_cast<char>(high | (length - 1));
  } else if (length <= 264) {
    out += static_cast<char>(high | 0x08);
    out += static_cast<char>(length - 9);
  } else {
    out += static_cast<char>(high | 0x0C);
    AppendBigEndian(out, static_cast<uint32_t>(length - 265), 4);
  }
}

// A table index from 1 on, starting on the second bit.
void AppendIndexSecondBit(std::string& out, uint8_t high, uint32_t index) {
  // Index 0 would wrap here, so callers pass an index only after FindIndex has found one. Index
  // 100 gives v = 99 and is stored as high | 0x40 followed by 35.
  const uint32_t v = index - 1;
  if (v < 64) {
    out += static_cast<char>(high | v);
  } else if (v < 8256) {
    out += static_cast<char>(high | 0x40 | (v - 64) >> 8);
    out += static_cast<char>((v - 64) & 0xFF);
  } else {
    out += static_cast<char>(high | 0x60 | (v - 8256) >> 16);
    AppendBigEndian(out, (v - 8256) & 0xFFFF, 2);
  }
}

// A table index from 1 on, starting on the third bit.
void AppendIndexThirdBit(std::string& out, uint8_t high, uint32_t index) {
  // The first octet has one bit less to spare than in the second-bit form, so the ranges end
  // earlier: index 33 already needs two octets, high | 0x20 and 0. StartElement passes its
  // attribute flag 0x40 in high, which none of the range marks overlap.
  const uint32_t v = index - 1;
  if (v < 32) {
    out += static_cast<char>(high | v);
  } else if (v < 2080) {
    out += static_cast<char>(high | 0x20 | (v - 32) >> 8);
    out += static_cast<char>((v - 32) & 0xFF);
  } else if (v < 526368) {
    out += static_cast<char>(high | 0x28 | (v - 2080) >> 16);
    AppendBigEndian(out, (v - 2080) & 0xFFFF, 2);
  } else {
    out += static_cast<char>(high | 0x30);
    // The table limit keeps this within the 20 bits the reader accepts: the largest v is 1048575,
    // and 1048575 - 526368 = 522207.
    AppendBigEndian(out, v - 526368, 3);
  }
}

uint32_t FindIndex(const std::unordered_map<std::string, uint32_t>& table,
                   const std::string& name) {
  // Table indices start at 1, so 0 is free to mean "not found" and callers can use the result
  // directly as a condition.
  const auto found = table.find(name);
  return found != table.end() ? found->second : 0;
}

void AddName(std::unordered_map<std::string, uint32_t>& table, const std::string& name) {
  // The index is the size before insertion plus one, which is the position the reader's push_back
  // gives the same name. Once the table is full, a new name gets no index and is written as a
  // literal each time.
  if (table.size() < MaxTableSize) table.emplace(name, static_cast<uint32_t>(table.size() + 1));
}

uint32_t ReadBigEndian(std::string_view bytes, size_t at, int count) {
  uint32_t value = 0;
  // The cast to uint8_t keeps a char above 0x7F from being sign-extended over the octets read
  // before it. The caller must ensure that at + count lies within bytes.
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

}  // namespace

void AppendInfosetNumber(std::string& text, int32_t value) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room
  // and its error code needs no check.
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

void AppendInfosetNumber(std::string& text, float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

std::string TInfosetValue::ToText() const {
  std::string text;
  switch (Kind) {
    case TKind::Text: return Text;
    case TKind::Ints:
      for (size_t i = 0; i < Ints.size(); ++i) {
        if (i > 0) text += ' ';
        AppendInfosetNumber(text, Ints[i]);
      }
      break;
    case TKind::Floats:
      for (size_t i = 0; i < Floats.size(); ++i) {
        if (i > 0) text += ' ';
        AppendInfosetNumber(text, Floats[i]);
      }
      break;
  }
  return text;
}

// ---------------------------------------------------------------------------------------------

TFastInfosetWriter::TFastInfosetWriter(TStream& stream) : Stream(stream) {
  Buffer.append(reinterpret_cast<const char*>(Signature), sizeof Signature);
  Buffer += '\0';  // no optional header components
}

// Neither ends open elements nor flushes: what is still in Buffer reaches the stream only through
// Finish.
TFastInfosetWriter::~TFastInfosetWriter() = default;

void TFastInfosetWriter::WriteByte(uint8_t value) { Buffer += static_cast<char>(value); }

// A first termination is only noted, because what follows decides its form: a second one makes
// both into 0xFF, anything else makes FlushPendingTermination write 0xF0. An element a with the
// attribute x="1" and no children becomes 7C 00 'a' 78 00 'x' 00 '1' FF, where FF ends both the
// attribute list and the element.
void TFastInfosetWriter::WriteTermination() {
  if (PendingTermination) {
    WriteByte(DoubleTermination);
    PendingTermination = false;
  } else {
    PendingTermination = true;
  }
}

// Has to run before the first octet of any item that is not a termination; otherwise the noted one
// would land behind that item and end the wrong list.
void TFastInfosetWriter::FlushPendingTermination() {
  if (PendingTermination) WriteByte(Termination);
  PendingTermination = false;
}

// A local name: its index with a leading '1' bit, or the literal with a leading '0' bit.
void TFastInfosetWriter::WriteIdentifier(const std::string& name) {
  // Elements and attributes share the local names. An attribute named like an earlier element
  // still gets its own entry in AttributeNames, but its local name is written as an index.
  if (const uint32_t index = FindIndex(LocalNames, name)) {
    AppendIndexSecondBit(Buffer, 0x80, index);
    return;
  }
  const uint64_t length = name.size();
  // Lengths are stored less one, so an empty name would wrap to 0xFF, which is no literal length.
  if (length == 0) throw EKorvane("empty name in fast infoset document");
  if (length <= 64) {
    WriteByte(static_cast<uint8_t>(length - 1));
  } else if (length <= 320) {
    WriteByte(0x40);
    WriteByte(static_cast<uint8_t>(length - 65));
  } else {
    WriteByte(0x60);
    AppendBigEndian(Buffer, static_cast<uint32_t>(length - 321), 4);
  }
  Buffer += name;
  AddName(LocalNames, name);
}

void TFastInfosetWriter::WriteValue(const TInfosetValue& value) {
  // The algorithm index less one is eight bits wide and straddles two octets, four bits in each;
  // the length starts on the fifth bit of the second. Three ints (algorithm 4, 12 octets)
  // therefore begin with 0x30, 0x38, 0x03.
  const auto writeAlgorithm = [&](uint32_t algorithm, uint64_t length) {
    const uint32_t v = algorithm - 1;
    WriteByte(static_cast<uint8_t>(0x30 | v >> 4));
    AppendLengthFifthBit(Buffer, static_cast<uint8_t>((v & 0x0F) << 4), length);
  };
  switch (value.Kind) {
    case TInfosetValue::TKind::Text:
      if (value.Text.empty()) {
        WriteByte(EmptyString);
      } else {
        AppendLengthFifthBit(Buffer, 0x00, value.Text.size());
        Buffer += value.Text;
      }
      break;
    case TInfosetValue::TKind::Ints:
      // With no length for zero items, an empty list cannot name its algorithm. The reader returns
      // it as empty text, and ToText gives the same for both.
      if (value.Ints.empty()) {
        WriteByte(EmptyString);
        break;
      }
      writeAlgorithm(AlgorithmInt, 4 * value.Ints.size());
      for (const int32_t i : value.Ints) AppendBigEndian(Buffer, static_cast<uint32_t>(i), 4);
      break;
    case TInfosetValue::TKind::Floats:
      if (value.Floats.empty()) {
        WriteByte(EmptyString);
        break;
      }
      writeAlgorithm(AlgorithmFloat, 4 * value.Floats.size());
      for (const float f : value.Floats) AppendBigEndian(Buffer, std::bit_cast<uint32_t>(f), 4);
      break;
  }
}

void TFastInfosetWriter::StartElement(const std::string& name,
                                      const TInfosetAttributes& attributes) {
  FlushPendingTermination();
  // The flag promises the reader an attribute list, so it must be set exactly when the
  // WriteTermination behind the attribute loop runs. A flag without a termination would make the
  // reader take the children for attributes.
  const uint8_t head = attributes.empty() ? 0x00 : 0x40;
  if (const uint32_t index = FindIndex(ElementNames, name)) {
    AppendIndexThirdBit(Buffer, head, index);
  } else {
    // 0x3C marks a name spelled out instead of an element index. Its two low bits would announce a
    // prefix and a namespace name and stay clear.
    WriteByte(head | 0x3C);
    WriteIdentifier(name);
    AddName(ElementNames, name);
  }
  for (const auto& [attributeName, value] : attributes) {
    if (const uint32_t index = FindIndex(AttributeNames, attributeName)) {
      AppendIndexSecondBit(Buffer, 0x00, index);
    } else {
      // Cannot be confused with an index: the highest form of AppendIndexSecondBit starts at 0x60
      // and has four value bits, so it ends at 0x6F.
      WriteByte(0x78);
      WriteIdentifier(attributeName);
      AddName(AttributeNames, attributeName);
    }
    WriteValue(value);
  }
  if (!attributes.empty()) WriteTermination();
  ++Depth;
  // The buffer may be cut here because a pending termination lives in its flag and not in the
  // buffer, so it can still merge with the next one.
  if (Buffer.size() >= (1u << 20)) Flush();
}

void TFastInfosetWriter::EndElement() {
  // Raised before anything is written, since a surplus termination would end the document itself.
  if (Depth == 0) throw EKorvane("fast infoset element ended twice");
  WriteTermination();
  --Depth;
}

void TFastInfosetWriter::Flush() {
  Stream.WriteBuffer(Buffer.data(), static_cast<int64_t>(Buffer.size()));
  Buffer.clear();
}

// The document's termination follows those of the open elements and can share an octet with the
// last of them. With two elements open and nothing pending, the three terminations come out as FF
// F0.
void TFastInfosetWriter::Finish() {
  while (Depth > 0) EndElement();
  WriteTermination();
  FlushPendingTermination();
  Flush();
}

// ---------------------------------------------------------------------------------------------

TFastInfosetReader::TFastInfosetReader(std::string_view data) : Data(data) {}

// Accepts an XML declaration before the signature; one that is cut off before its "?>" gives
// false. The options octet is not looked at, so ReadHeader may still raise for data accepted here.
bool TFastInfosetReader::HasSignature(std::string_view data) {
  if (data.substr(0, 5) == "<?xml") {
    const size_t end = data.find("?>");
    if (end == std::string_view::npos) return false;
    data.remove_prefix(end + 2);
  }
  return data.size() >= 4 && std::memcmp(data.data(), Signature, 4) == 0;
}

uint8_t TFastInfosetReader::Peek() const {
  if (Pos >= Data.size()) RaiseInvalid();
  return static_cast<uint8_t>(Data[Pos]);
}

uint8_t TFastInfosetReader::Take() {
  const uint8_t b = Peek();
  ++Pos;
  return b;
}

std::string_view TFastInfosetReader::TakeBytes(uint64_t count) {
  // Pos stays within Data.size(), so the subtraction cannot wrap, whereas Pos + count could for a
  // huge count. The result is a view into Data, not a copy.
  if (count > Data.size() - Pos) RaiseInvalid();
  const std::string_view bytes = Data.substr(Pos, static_cast<size_t>(count));
  Pos += static_cast<size_t>(count);
  return bytes;
}

// Undoes AppendIndexSecondBit for an octet already taken and ignores its top bit. The octets 0x41
// 0x02 give 1 << 8 | 2 = 258, plus 65 = 323.
uint32_t TFastInfosetReader::ReadIndexSecondBit(uint8_t first) {
  if ((first & 0x40) == 0) return (first & 0x3Fu) + 1;
  if ((first & 0x60) == 0x40) return ((first & 0x1Fu) << 8 | Take()) + 65;
  if ((first & 0x70) == 0x60) {
    const uint32_t low = ReadBigEndian(TakeBytes(2), 0, 2);
    return ((first & 0x0Fu) << 16 | low) + 8257;
  }
  RaiseInvalid();
}

uint32_t TFastInfosetReader::ReadIndexThirdBit(uint8_t first) {
  if ((first & 0x20) == 0) return (first & 0x1Fu) + 1;
  if ((first & 0x38) == 0x20) return ((first & 0x07u) << 8 | Take()) + 33;
  if ((first & 0x38) == 0x28) {
    const uint32_t low = ReadBigEndian(TakeBytes(2), 0, 2);
    return ((first & 0x07u) << 16 | low) + 2081;
  }
  if ((first & 0x3F) == 0x30) {
    const uint32_t value = ReadBigEndian(TakeBytes(3), 0, 3);
    // The value has 20 bits, so the top four bits of the three octets must be zero.
    if (value > 0xFFFFF) RaiseInvalid();
    return value + 526369;
  }
  RaiseInvalid();
}

uint32_t TFastInfosetReader::ReadIndexFourthBit(uint8_t first) {
  if ((first & 0x10) == 0) return (first & 0x0Fu) + 1;
  if ((first & 0x1C) == 0x10) return ((first & 0x03u) << 8 | Take()) + 17;
  if ((first & 0x1C) == 0x14) {
    const uint32_t low = ReadBigEndian(TakeBytes(2), 0, 2);
    return ((first & 0x03u) << 16 | low) + 1041;
  }
  RaiseUnsupported("character chunk index");
}

// Serves names and the header's encoding scheme, with ranges starting at 1, 65 and 321. The 64-bit
// result keeps a stored length near 2^32 from wrapping when 321 is added, so TakeBytes sees the
// true count and can refuse it.
uint64_t TFastInfosetReader::ReadLengthSecondBit(uint8_t first) {
  if ((first & 0x40) == 0) return (first & 0x3Fu) + 1;
  if ((first & 0x7F) == 0x40) return Take() + 65u;
  if ((first & 0x7F) == 0x60) return uint64_t{ReadBigEndian(TakeBytes(4), 0, 4)} + 321;
  RaiseInvalid();
}

uint64_t TFastInfosetReader::ReadLengthFifthBit(uint8_t first) {
  if ((first & 0x08) == 0) return (first & 0x07u) + 1;
  if ((first & 0x0F) == 0x08) return Take() + 9u;
  if ((first & 0x0F) == 0x0C) return uint64_t{ReadBigEndian(TakeBytes(4), 0, 4)} + 265;
  RaiseInvalid();
}

// Two bits are left in the octet: 0 and 1 mean lengths 1 and 2, 0x02 takes lengths 3 to 258 from
// the next octet, and 0x03 takes lengths from 259 on from the next four.
uint64_t TFastInfosetReader::ReadLengthSeventhBit(uint8_t first) {
  if ((first & 0x02) == 0) return (first & 0x01u) + 1;
  if ((first & 0x03) == 0x02) return Take() + 3u;
  return uint64_t{ReadBigEndian(TakeBytes(4), 0, 4)} + 259;
}

const std::string& TFastInfosetReader::TableEntry(const std::vector<std::string>& table,
                                                  uint32_t index) const {
  if (index == 0 || index > table.size()) RaiseInvalid();
  return table[index - 1];
}

std::string TFastInfosetReader::ReadIdentifier(std::vector<std::string>& table) {
  const uint8_t first = Take();
  // A set top bit refers to an earlier name. No entry is added for it, as that would shift the
  // numbers of later names away from the writer's.
  if (first & 0x80) return TableEntry(table, ReadIndexSecondBit(first));
  std::string name(TakeBytes(ReadLengthSecondBit(first)));
  if (table.size() < MaxTableSize) table.push_back(name);
  return name;
}

TInfosetValue TFastInfosetReader::DecodeAlgorithm(uint32_t algorithm,
                                                  std::string_view bytes) const {
  TInfosetValue value;
  // The divisions below round down, so without this check a partial last item would vanish
  // unnoticed.
  const auto requireMultiple = [&](size_t size) {
    if (bytes.size() % size != 0) RaiseInvalid();
  };
  switch (algorithm) {
    case AlgorithmInt:
      requireMultiple(4);
      value.Kind = TInfosetValue::TKind::Ints;
      value.Ints.resize(bytes.size() / 4);
      for (size_t i = 0; i < value.Ints.size(); ++i) {
        value.Ints[i] = static_cast<int32_t>(ReadBigEndian(bytes, 4 * i, 4));
      }
      break;
    case AlgorithmShort:
      requireMultiple(2);
      value.Kind = TInfosetValue::TKind::Ints;
      value.Ints.resize(bytes.size() / 2);
      for (size_t i = 0; i < value.Ints.size(); ++i) {
        // The cast restores the sign: the octets FF FE read as 65534 and become -2.
        value.Ints[i] = static_cast<int16_t>(ReadBigEndian(bytes, 2 * i, 2));
      }
      break;
    case AlgorithmFloat:
      requireMultiple(4);
      value.Kind = TInfosetValue::TKind::Floats;
      value.Floats.resize(bytes.size() / 4);
      for (size_t i = 0; i < value.Floats.size(); ++i) {
        value.Floats[i] = std::bit_cast<float>(ReadBigEndian(bytes, 4 * i, 4));
      }
      break;
    case AlgorithmDouble:
      requireMultiple(8);
      value.Kind = TInfosetValue::TKind::Floats;
      value.Floats.resize(bytes.size() / 8);
      for (size_t i = 0; i < value.Floats.size(); ++i) {
        // The high half comes first and is widened before the shift, which would otherwise push
        // its bits out. The result is narrowed to float, so digits beyond float precision are
        // lost.
        const uint64_t bits = uint64_t{ReadBigEndian(bytes, 8 * i, 4)} << 32 |
                              ReadBigEndian(bytes, 8 * i + 4, 4);
        value.Floats[i] = static_cast<float>(std::bit_cast<double>(bits));
      }
      break;
    case AlgorithmBoolean: {
      // The high four bits of the first octet count the unused bits of the last one.
      const uint32_t unused = static_cast<uint8_t>(bytes[0]) >> 4;
      const uint64_t bitCount = 8 * uint64_t{bytes.size()} - 4;
      if (unused > bitCount) RaiseInvalid();
      for (uint64_t i = 0; i < bitCount - unused; ++i) {
        const uint64_t bit = i + 4;
        if (i > 0) value.Text += ' ';
        value.Text += (static_cast<uint8_t>(bytes[bit / 8]) >> (7 - bit % 8) & 1) ? "true"
                                                                                   : "false";
      }
      break;
    }
    case AlgorithmCData:
      value.Text = std::string(bytes);
      break;
    case AlgorithmHexadecimal:
    case AlgorithmBase64:
    default:
      RaiseUnsupported("encoding algorithm " + std::to_string(algorithm));
  }
  return value;
}

TInfosetValue TFastInfosetReader::ReadValue() {
  const uint8_t first = Take();
  // Must come before the index test, because 0xFF has its top bit set as well.
  if (first == EmptyString) return {};
  if (first & 0x80) {
    const uint32_t index = ReadIndexSecondBit(first);
    if (index > AttributeValueRecords.size()) RaiseInvalid();
    return AttributeValueRecords[index - 1];
  }
  // The document decides by this bit whether a value gets a number. Storing one without the bit
  // would shift the indices that later values refer to.
  const bool addToTable = first & 0x40;
  TInfosetValue value;
  switch (first >> 4 & 3) {
    case 0:
      value.Text = std::string(TakeBytes(ReadLengthFifthBit(first)));
      break;
    case 1:
      RaiseUnsupported("utf-16 strings");
    case 2:
      RaiseUnsupported("restricted alphabet");
    default: {
      const uint8_t second = Take();
      // Joins the halves that writeAlgorithm split: 0x30 and 0x38 give 0 << 4 | 3, plus 1 = 4, the
      // int list.
      const uint32_t algorithm = ((first & 0x0Fu) << 4 | second >> 4) + 1;
      value = DecodeAlgorithm(algorithm, TakeBytes(ReadLengthFifthBit(second)));
      break;
    }
  }
  if (addToTable && AttributeValueRecords.size() < MaxTableSize) {
    AttributeValueRecords.push_back(value);
  }
  return value;
}

void TFastInfosetReader::SkipCharacterChunk(uint8_t first) {
  if (first & 0x20) {
    // The index is read just to move past its octets; skipped content is not stored, so there is
    // nothing to look up.
    ReadIndexFourthBit(first);
    return;
  }
  uint8_t lengthOctet = first;
  if ((first >> 2 & 3) >= 2) lengthOctet = Take();  // alphabet or algorithm index first
  TakeBytes(ReadLengthSeventhBit(lengthOctet));
}

void TFastInfosetReader::SkipComment() {
  const uint8_t first = Take();
  if (first == EmptyString) return;
  if (first & 0x80) {
    ReadIndexSecondBit(first);
    return;
  }
  // With an algorithm, the index runs on into a second octet, and the length starts in the low
  // half of that one.
  if ((first >> 4 & 3) == 3) {
    TakeBytes(ReadLengthFifthBit(Take()));
  } else {
    TakeBytes(ReadLengthFifthBit(first));
  }
}

void TFastInfosetReader::SkipProcessingInstruction() {
  ReadIdentifier(OtherStrings);
  SkipComment();
}

void TFastInfosetReader::ReadHeader() {
  HeaderRead = true;
  if (Data.substr(0, 5) == "<?xml") {
    const size_t end = Data.find("?>");
    if (end == std::string_view::npos) RaiseInvalid();
    Pos = end + 2;
  }
  const std::string_view signature = TakeBytes(4);
  if (std::memcmp(signature.data(), Signature, 4) != 0) RaiseInvalid();
  const uint8_t options = Take();
  if (options & 0x80) RaiseInvalid();
  if (options & 0x40) RaiseUnsupported("additional data");
  if (options & 0x20) RaiseUnsupported("initial vocabulary");
  if (options & 0x18) RaiseUnsupported("notations and unparsed entities");
  // The optional components follow in the order of falling flag bits, so these reads must keep
  // their order.
  if (options & 0x04) TakeBytes(ReadLengthSecondBit(Take()));  // character encoding scheme
  if (options & 0x02) Take();                                   // standalone
  if (options & 0x01) SkipComment();                            // version text
}

bool TFastInfosetReader::AtTermination() {
  // 0xFF ends two lists at once. The second end is remembered and reported by the next call
  // without reading, so an element whose attributes end in 0xFF yields EndElement at the following
  // Next.
  if (HalfTermination) {
    HalfTermination = false;
    return true;
  }
  // Looks without consuming, as any other octet belongs to the next item. Data that stops here
  // raises, so a cut-off document does not pass for a complete one.
  const uint8_t b = Peek();
  if (b == Termination) {
    ++Pos;
    return true;
  }
  if (b == DoubleTermination) {
    ++Pos;
    HalfTermination = true;
    return true;
  }
  return false;
}

TFastInfosetReader::TEvent TFastInfosetReader::Next() {
  if (Done) return TEvent::End;
  if (!HeaderRead) ReadHeader();
  for (;;) {
    if (AtTermination()) {
      // With no element open, the termination is the document's own. Octets behind it are not
      // read, and further calls keep returning End.
      if (Depth == 0) {
        Done = true;
        return TEvent::End;
      }
      --Depth;
      // Name and Attributes stay as they were: after the end of a in a document where a contains
      // b, GetName still returns "b".
      return TEvent::EndElement;
    }
    const uint8_t b = Take();
    // A clear top bit starts an element. Bits 10 start character content, which is skipped along
    // with comments and processing instructions until an element or a termination turns up.
    if ((b & 0x80) == 0) break;
    if ((b & 0xC0) == 0x80) {
      SkipCharacterChunk(b);
    } else if (b == 0xE1) {
      SkipProcessingInstruction();
    } else if (b == 0xE2) {
      SkipComment();
    } else {
      RaiseUnsupported("document type declarations and entity references");
    }
  }
  // The octet taken last in the loop is still at Pos - 1; b itself went out of scope.
  const uint8_t head = static_cast<uint8_t>(Data[Pos - 1]);
  if ((head & 0x3C) == 0x38) RaiseUnsupported("namespace attributes");
  if ((head & 0x3C) == 0x3C) {
    // Prefix and namespace name are dropped, but they have to be consumed to reach the local name.
    if (head & 0x02) ReadIdentifier(OtherStrings);  // prefix
    if (head & 0x01) ReadIdentifier(OtherStrings);  // namespace name
    Name = ReadIdentifier(LocalNames);
    if (ElementNames.size() < MaxTableSize) ElementNames.push_back(Name);
  } else {
    Name = TableEntry(ElementNames, ReadIndexThirdBit(head));
  }
  Attributes.clear();
  if (head & 0x40) {
    while (!AtTermination()) {
      const uint8_t a = Take();
      if (a & 0x80) RaiseInvalid();
      std::string attributeName;
      if ((a & 0x78) == 0x78) {
        if (a & 0x02) ReadIdentifier(OtherStrings);
        if (a & 0x01) ReadIdentifier(OtherStrings);
        attributeName = ReadIdentifier(LocalNames);
        if (AttributeNames.size() < MaxTableSize) AttributeNames.push_back(attributeName);
      } else {
        attributeName = TableEntry(AttributeNames, ReadIndexSecondBit(a));
      }
      Attributes.emplace_back(std::move(attributeName), ReadValue());
    }
  }
  ++Depth;
  return TEvent::StartElement;
}
