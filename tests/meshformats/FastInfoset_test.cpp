#include "meshformats/FastInfoset.h"

#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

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

}  // namespace
