#include "meshformats/FastInfoset.h"

#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct TElement {
  std::string Name;
  TInfosetAttributes Attributes;
  int Depth;
};

std::string Encode(const std::vector<TElement>& elements) {
  TMemoryStream stream;
  TFastInfosetWriter writer(stream);
  int depth = 0;
  for (const TElement& e : elements) {
    for (; depth > e.Depth; --depth) writer.EndElement();
    writer.StartElement(e.Name, e.Attributes);
    depth = e.Depth + 1;
  }
  writer.Finish();
  return stream.ToString();
}

std::vector<TElement> Decode(const std::string& data) {
  TFastInfosetReader reader(data);
  std::vector<TElement> elements;
  int depth = 0;
  for (;;) {
    const auto event = reader.Next();
    if (event == TFastInfosetReader::TEvent::End) break;
    if (event == TFastInfosetReader::TEvent::EndElement) {
      --depth;
      continue;
    }
    elements.push_back({reader.GetName(), reader.GetAttributes(), depth++});
  }
  EXPECT_EQ(depth, 0);
  return elements;
}

TInfosetValue Text(std::string text) {
  TInfosetValue v;
  v.Text = std::move(text);
  return v;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (const char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<uint8_t>(c));
    out += buffer;
  }
  return out;
}

// The bit layout of small documents: literal names, the name index from the second use, the
// four-bit terminations packed in pairs, lengths from 1, the float algorithm's index.
TEST(FastInfoset, BytesOfSmallDocuments) {
  TInfosetValue floats;
  floats.Kind = TInfosetValue::TKind::Floats;
  floats.Floats = {1.0f};
  const struct {
    std::vector<TElement> Elements;
    std::string Expected;
  } cases[] = {
      {{{"a", {}, 0}}, "E0 00 00 01 00 3C 00 61 FF "},
      {{{"a", {{"b", Text("c")}}, 0}}, "E0 00 00 01 00 7C 00 61 78 00 62 00 63 FF F0 "},
      {{{"a", {}, 0}, {"a", {}, 1}}, "E0 00 00 01 00 3C 00 61 00 FF F0 "},
      {{{"a", {{"b", floats}}, 0}},
       "E0 00 00 01 00 7C 00 61 78 00 62 30 63 3F 80 00 00 FF F0 "},
      {{{"a", {{"b", Text("")}}, 0}}, "E0 00 00 01 00 7C 00 61 78 00 62 FF FF F0 "},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Encode(c.Elements)), c.Expected);
}

// Many names, long texts and long lists cross every size class of indices and lengths.
TEST(FastInfoset, RoundTripAcrossSizeClasses) {
  std::vector<TElement> elements;
  TInfosetValue ints;
  ints.Kind = TInfosetValue::TKind::Ints;
  for (int i = -5; i < 200; ++i) ints.Ints.push_back(i * 100000);
  TInfosetValue floats;
  floats.Kind = TInfosetValue::TKind::Floats;
  floats.Floats = {0.5f, -1e-7f, 3e30f};
  elements.push_back({"root", {{"i", ints}, {"f", floats}}, 0});
  for (int i = 0; i < 9000; ++i) {
    const std::string name = "n" + std::to_string(i % 2500);
    const std::string text(static_cast<size_t>(1 + i % 400), static_cast<char>('a' + i % 26));
    // A new attribute name, then one seen before: its index crosses every size class.
    const int seen = i > 8300 ? i - 1 : i / 2;
    elements.push_back({name,
                        {{"at" + std::to_string(i), Text(text)}, {"at" + std::to_string(seen), Text("v")}},
                        1 + i % 3});
  }
  elements.push_back({std::string(70, 'x'), {{std::string(400, 'y'), Text("z")}}, 1});
  const std::vector<TElement> decoded = Decode(Encode(elements));
  ASSERT_EQ(decoded.size(), elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    EXPECT_EQ(decoded[i].Name, elements[i].Name) << i;
    EXPECT_EQ(decoded[i].Depth, elements[i].Depth) << i;
    ASSERT_EQ(decoded[i].Attributes.size(), elements[i].Attributes.size()) << i;
    for (size_t a = 0; a < elements[i].Attributes.size(); ++a) {
      EXPECT_EQ(decoded[i].Attributes[a].first, elements[i].Attributes[a].first);
      EXPECT_EQ(decoded[i].Attributes[a].second.ToText(), elements[i].Attributes[a].second.ToText());
    }
  }
}

TEST(FastInfoset, MalformedDocumentsRaise) {
  const std::string good = Encode({{"a", {{"b", Text("cdef")}}, 0}, {"a", {}, 1}});
  for (size_t size = 5; size < good.size(); ++size) {
    EXPECT_EQ(RaisedMessage([&] { Decode(good.substr(0, size)); }),
              "invalid fast infoset document")
        << size;
  }
  const struct {
    std::string Data;
    std::string Message;
  } cases[] = {
      {std::string("\xE0\x00\x00\x02\x00", 5), "invalid fast infoset document"},
      {std::string("\xE0\x00\x00\x01\x20", 5), "unsupported fast infoset feature: initial vocabulary"},
      // an element name index before any name was defined
      {std::string("\xE0\x00\x00\x01\x00\x00\xFF", 7), "invalid fast infoset document"},
      // attribute value by encoding algorithm 33, an application's own
      {std::string("\xE0\x00\x00\x01\x00\x7C\x00" "a" "\x78\x00" "b" "\x32\x00\x00\xFF\xF0", 16),
       "unsupported fast infoset feature: encoding algorithm 33"},
  };
  for (const auto& c : cases) EXPECT_EQ(RaisedMessage([&] { Decode(c.Data); }), c.Message);
}

// The events of a hand-built document: "name[attribute=value](children)". The first `skip`
// children of the root (the fillers that grow the name table) are left out.
std::string Render(const std::string& data, size_t skip = 0) {
  TFastInfosetReader reader(data);
  std::string out;
  size_t starts = 0;
  bool skipping = false;
  for (;;) {
    const auto event = reader.Next();
    if (event == TFastInfosetReader::TEvent::End) break;
    if (event == TFastInfosetReader::TEvent::EndElement) {
      if (!skipping) out += ')';
      skipping = false;
      continue;
    }
    ++starts;
    if (starts >= 2 && starts <= skip + 1) {
      skipping = true;
      continue;
    }
    out += reader.GetName();
    for (const auto& [name, value] : reader.GetAttributes()) {
      out += '[' + name + '=' + value.ToText() + ']';
    }
    out += '(';
  }
  return out;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out += static_cast<char>(b);
  return out;
}

const std::string Header = Bytes({0xE0, 0x00, 0x00, 0x01, 0x00});

// A document whose root "r" (element name 1) holds `fillers` empty elements named "x", so that
// the next literal element name gets index fillers + 2; `tail` follows them up to the end. With
// `spelled`, every filler spells its name, so the next literal local name gets fillers + 2 too.
std::string WithFillers(size_t fillers, const std::string& tail, bool spelled = false) {
  std::string out = Header + Bytes({0x3C, 0x00, 'r'});
  for (size_t i = 0; i < fillers; ++i) {
    // otherwise the first one spells "x" (local name 2), the others name it by that index
    out += i == 0 || spelled ? Bytes({0x3C, 0x00, 'x', 0xF0}) : Bytes({0x3C, 0x81, 0xF0});
  }
  return out + tail;
}

// After the fillers: elements "y" and "z" (indices fillers + 2 and + 3), then empty elements
// named by the element name indices under test, then the ends of the root and the document.
std::string IndexAfterYZ(std::initializer_list<std::string> indices) {
  std::string out = Bytes({0x3C, 0x00, 'y', 0xF0, 0x3C, 0x00, 'z', 0xF0});
  for (const std::string& index : indices) out += index + Bytes({0xF0});
  out.back() = static_cast<char>(0xFF);
  return out + Bytes({0xF0});
}

std::string RenderOrMessage(const std::string& data, size_t skip) {
  std::string rendered;
  const std::string message = RaisedMessage([&] { rendered = Render(data, skip); });
  return message.empty() ? rendered : message;
}

// Size classes of indices and lengths our own writer never emits, other built-in algorithms and
// a leading XML declaration, each in a document built byte by byte.
TEST(FastInfoset, DecodesHandBuiltForms) {
  const std::string invalid = "invalid fast infoset document";
  const std::string text = std::string(515, 'c');
  // An element "a" holding `chunk`, then an element "b": the chunk must be skipped whole.
  const auto aChunkB = [](const std::string& chunk) {
    return Header + Bytes({0x3C, 0x00, 'a'}) + chunk + Bytes({0x3C, 0x00, 'b', 0xFF, 0xF0});
  };
  // An element "a" with attribute "b" whose value uses the built-in algorithm `algorithm`.
  const auto attribute = [](int algorithm, const std::string& data) {
    const int v = algorithm - 1;  // four bits in the first octet, four in the second
    const int size = static_cast<int>(data.size());
    const std::string length = size <= 8 ? Bytes({((v & 0x0F) << 4) | (size - 1)})
                                         : Bytes({((v & 0x0F) << 4) | 0x08, size - 9});
    return Header + Bytes({0x7C, 0x00, 'a', 0x78, 0x00, 'b', 0x30 | v >> 4}) + length + data +
           Bytes({0xFF, 0xF0});
  };
  const struct {
    const char* What;
    std::string Data;
    size_t Skip;
    std::string Expected;
  } cases[] = {
      // Element name indices, starting on the third bit.
      {"indices 32 and 33, one and two octets",
       WithFillers(30, IndexAfterYZ({Bytes({0x1F}), Bytes({0x20, 0x00})})), 30,
       "r(y()z()y()z())"},
      {"indices 2080 and 2081, two and three octets",
       WithFillers(2078, IndexAfterYZ({Bytes({0x27, 0xFF}), Bytes({0x28, 0x00, 0x00})})), 2078,
       "r(y()z()y()z())"},
      {"indices 65536 + 2080 and 65536 + 2081, the high bits of the three octets",
       WithFillers(67614, IndexAfterYZ({Bytes({0x28, 0xFF, 0xFF}), Bytes({0x29, 0x00, 0x00})})),
       67614, "r(y()z()y()z())"},
      {"indices 526368 and 526369, three and four octets",
       WithFillers(526366,
                   IndexAfterYZ({Bytes({0x2F, 0xFF, 0xFF}), Bytes({0x30, 0x00, 0x00, 0x00})})),
       526366, "r(y()z()y()z())"},
      {"four-octet index with its padding bits set",
       WithFillers(1, IndexAfterYZ({Bytes({0x30, 0x10, 0x00, 0x00})})), 1, invalid},
      {"third-bit index of no known form",
       WithFillers(1, IndexAfterYZ({Bytes({0x31, 0x00, 0x00, 0x00})})), 1, invalid},
      {"index past the table", WithFillers(30, IndexAfterYZ({Bytes({0x20, 0x01})})), 30, invalid},
      // Local name indices, starting on the second bit, in literal element names.
      {"local name indices 65536 + 8256 and 65536 + 8257, the high bits of the three octets",
       WithFillers(73790,
                   IndexAfterYZ({Bytes({0x3C, 0xE0, 0xFF, 0xFF}), Bytes({0x3C, 0xE1, 0x00, 0x00})}),
                   true),
       73790, "r(y()z()y()z())"},
      {"second-bit index of no known form",
       WithFillers(8256, IndexAfterYZ({Bytes({0x3C, 0xF0, 0x00, 0x00})}), true), 8256, invalid},
      // Literal name lengths, starting on the second bit.
      {"name length of 65", Header + Bytes({0x3C, 0x40, 0x00}) + std::string(65, 'n') + Bytes({0xFF}),
       0, std::string(65, 'n') + "()"},
      {"name length of no known form",
       Header + Bytes({0x3C, 0x41, 0x00}) + std::string(65, 'n') + Bytes({0xFF}), 0, invalid},
      {"long name length of no known form",
       Header + Bytes({0x3C, 0x61, 0x00, 0x00, 0x00, 0x00}) + std::string(321, 'n') + Bytes({0xFF}),
       0, invalid},
      // Character chunks by index, the index starting on the fourth bit: skipped whole.
      {"chunk index 16, one octet", aChunkB(Bytes({0xAF})), 0, "a(b())"},
      {"chunk index 17, two octets", aChunkB(Bytes({0xB0, 0x00})), 0, "a(b())"},
      {"chunk index 1040, two octets", aChunkB(Bytes({0xB3, 0xFF})), 0, "a(b())"},
      {"chunk index 1041, three octets", aChunkB(Bytes({0xB4, 0x00, 0x00})), 0, "a(b())"},
      {"chunk index 263184, three octets", aChunkB(Bytes({0xB7, 0xFF, 0xFF})), 0, "a(b())"},
      {"chunk index in the large form", aChunkB(Bytes({0xB8, 0x00, 0x00, 0x00})), 0,
       "unsupported fast infoset feature: character chunk index"},
      {"chunk index cut short", Header + Bytes({0x3C, 0x00, 'a', 0xB4, 0x00}), 0, invalid},
      // Literal character chunks, the length starting on the seventh bit.
      {"chunk of 1 octet", aChunkB(Bytes({0x80, 'c'})), 0, "a(b())"},
      {"chunk of 2 octets", aChunkB(Bytes({0x81, 'c', 'c'})), 0, "a(b())"},
      {"chunk of 3 octets", aChunkB(Bytes({0x82, 0x00}) + text.substr(0, 3)), 0, "a(b())"},
      {"chunk of 258 octets", aChunkB(Bytes({0x82, 0xFF}) + text.substr(0, 258)), 0, "a(b())"},
      {"chunk of 259 octets", aChunkB(Bytes({0x83, 0x00, 0x00, 0x00, 0x00}) + text.substr(0, 259)),
       0, "a(b())"},
      {"chunk of 515 octets", aChunkB(Bytes({0x83, 0x00, 0x00, 0x01, 0x00}) + text), 0, "a(b())"},
      {"chunk of 515 octets by algorithm 10, the length after the algorithm index",
       aChunkB(Bytes({0x8C, 0x27, 0x00, 0x00, 0x01, 0x00}) + text), 0, "a(b())"},
      {"chunk of 4 octets by algorithm 10", aChunkB(Bytes({0x8C, 0x26, 0x01}) + "cccc"), 0,
       "a(b())"},
      {"chunk longer than the document",
       Header + Bytes({0x3C, 0x00, 'a', 0x83, 0x00, 0x00, 0x01, 0x00}) + text.substr(0, 514), 0,
       invalid},
      {"chunk length cut short", Header + Bytes({0x3C, 0x00, 'a', 0x83, 0x00, 0x00, 0x01}), 0,
       invalid},
      // The "short" algorithm: signed 16-bit big-endian numbers.
      {"shorts", attribute(3, Bytes({0x00, 0x01, 0xFF, 0xFE, 0x80, 0x00, 0x7F, 0xFF})), 0,
       "a[b=1 -2 -32768 32767]()"},
      {"shorts of an odd length", attribute(3, Bytes({0x00, 0x01, 0xFF})), 0, invalid},
      // The "double" algorithm, narrowed to float: the low word decides the rounding here.
      {"doubles",
       attribute(8, Bytes({0x3F, 0xF0, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01,  // 1 + 2^-24 + 2^-52
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})),
       0, "a[b=1.0000001 0]()"},
      {"doubles of a length not a multiple of 8", attribute(8, std::string(12, '\0')), 0, invalid},
      // The "boolean" algorithm: the first four bits count the unused bits at the end.
      {"one boolean", attribute(6, Bytes({0x3A})), 0, "a[b=true]()"},
      {"four booleans", attribute(6, Bytes({0x05})), 0, "a[b=false true false true]()"},
      {"ten booleans", attribute(6, Bytes({0x2B, 0xC0})), 0,
       "a[b=true false true true true true false false false false]()"},
      {"every bit unused", attribute(6, Bytes({0x40})), 0, "a[b=]()"},
      {"more bits unused than there are", attribute(6, Bytes({0x50})), 0, invalid},
      {"more bits unused than there are in two octets", attribute(6, Bytes({0xD0, 0x00})), 0,
       invalid},
      // An XML declaration before the signature.
      {"XML declaration", "<?xml version='1.0' encoding='finf'?>" + Header + Bytes({0x3C, 0x00, 'a', 0xFF}),
       0, "a()"},
      {"XML declaration without its end", "<?xml version='1.0' encoding='finf'" + Header +
                                              Bytes({0x3C, 0x00, 'a', 0xFF}),
       0, invalid},
      {"XML declaration before a wrong signature",
       "<?xml encoding='finf'?>" + Bytes({0xE0, 0x00, 0x00, 0x02, 0x00, 0x3C, 0x00, 'a', 0xFF}), 0,
       invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderOrMessage(c.Data, c.Skip), c.Expected) << c.What;
  }
}

TEST(FastInfoset, SignatureAfterXmlDeclaration) {
  const struct {
    std::string Data;
    bool Expected;
  } cases[] = {
      {Header, true},
      {"<?xml encoding='finf'?>" + Header, true},
      {"<?xml encoding='finf'" + Header, false},
      {"<?xml encoding='finf'?>" + Bytes({0xE0, 0x00, 0x00}), false},
      {" <?xml encoding='finf'?>" + Header, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TFastInfosetReader::HasSignature(c.Data), c.Expected) << c.Data;
}

}  // namespace
