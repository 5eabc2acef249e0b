/*
 * Checks the line-based reader of GTS text: a header with three counts, then coordinates, index
 * pairs and index triples, each call taking the next data line. The caller keeps the order and the
 * number of calls, going by the counts of the header. Other tests cover lines that cross the read
 * buffer, the handling of line breaks and the end of the text, and the two kinds of error, for
 * missing fields and for fields that are no numbers.
 */
#include "mesh/QGM_GTSLoader.h"

#include "foundation/NumberText.h"
#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<TMemoryStream> StreamOf(const std::string& text) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(text);
  stream->SetPosition(0);
  return stream;
}

// The loader owns the stream, so that the sanitizer sees it freed with the loader.
TGtsFileLoader LoaderOf(const std::string& text) {
  // The result is built directly in the caller's variable, so the owning loader isn't copied and
  // the stream keeps a single owner.
  return TGtsFileLoader(StreamOf(text).release(), true);
}

TEST(GtsFileLoader, ReadsAWholeFileSkippingCommentsAndBlankLines) {
  const std::string text =
      "# GTS file\r\n\r\n"
      "3 3 1\r\n"
      "0 0 0\r\n1.5 0 0\r\n0 2.5e1 -0.25\r\n"
      "# edges\n"
      "1 2\n2 3\n3 1\n"
      "1 2 3\n";
  // The loader doesn't own this stream, so it is declared first and outlives the loader.
  auto stream = StreamOf(text);
  TGtsFileLoader loader(stream.get(), false);
  loader.ReadHeader();
  EXPECT_EQ(loader.GetVertexCount(), 3);
  EXPECT_EQ(loader.GetEdgeCount(), 3);
  EXPECT_EQ(loader.GetFaceCount(), 1);

  // These values are exact as floats, 2.5e1 being 25, so they can be compared without a tolerance.
  const float expected[3][3] = {{0, 0, 0}, {1.5f, 0, 0}, {0, 25, -0.25f}};
  for (const auto& e : expected) {
    float x, y, z;
    loader.ReadCoordinate(x, y, z);
    EXPECT_EQ(x, e[0]);
    EXPECT_EQ(y, e[1]);
    EXPECT_EQ(z, e[2]);
  }
  const int32_t pairs[3][2] = {{1, 2}, {2, 3}, {3, 1}};
  for (const auto& p : pairs) {
    int32_t a, b;
    loader.ReadIndexPair(a, b);
    EXPECT_EQ(a, p[0]);
    EXPECT_EQ(b, p[1]);
  }
  int32_t a, b, c;
  loader.ReadIndexTriple(a, b, c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  // The last triple has been read, but the end is noticed only by a read that finds nothing more.
  // ReadDataLine then returns true with an empty line.
  EXPECT_FALSE(loader.IsEOF());

  std::string line;
  EXPECT_TRUE(loader.ReadDataLine(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(loader.IsEOF());
}

TEST(GtsFileLoader, ReadsFromTheStreamsCurrentPosition) {
  auto stream = StreamOf("garbage that is not GTS\n2 1 0\n");
  // The first line has 23 characters and a line break, so the header starts at offset 24.
  stream->SetPosition(24);
  TGtsFileLoader loader(stream.get(), false);
  loader.ReadHeader();
  EXPECT_EQ(loader.GetVertexCount(), 2);
  EXPECT_EQ(loader.GetEdgeCount(), 1);
  EXPECT_EQ(loader.GetFaceCount(), 0);
}

TEST(GtsFileLoader, JoinsLinesAcrossTheBufferBoundary) {
  // Lines of every length around the boundary, and one spanning three buffers.
  for (size_t start : {1000u, 1017u, 1020u, 1023u, 1024u}) {
    // The comment and its line break fill exactly start bytes, so the 19 characters of the data
    // line begin at that offset. From 1017 they reach to 1035, with the boundary at 1024 inside
    // the last number; from 1000 they end before it.
    std::string text(start - 1, '#');
    text += "\n";
    const std::string line = "12.5 -3 " + std::string(10, '0') + "7";
    text += line + "\n";
    auto loader = LoaderOf(text);
    float x, y, z;
    loader.ReadCoordinate(x, y, z);
    EXPECT_EQ(x, 12.5f) << start;
    EXPECT_EQ(y, -3.0f) << start;
    EXPECT_EQ(z, 7.0f) << start;
  }
  const std::string longComment = "#" + std::string(2500, 'x');
  auto loader = LoaderOf(longComment + "\r\n" + "4 5 6");
  std::string line;
  loader.ReadLine(true, line);
  EXPECT_EQ(line, longComment);
  // False although the text ends without a line break: a last line with data still counts, and
  // only the next call reports the end.
  EXPECT_FALSE(loader.ReadDataLine(line));
  EXPECT_EQ(line, "4 5 6");
  EXPECT_TRUE(loader.ReadDataLine(line));
}

TEST(GtsFileLoader, ReadLineLeavesTheLineBreakForTheNextCall) {
  auto loader = LoaderOf("a\r\n\nb");
  std::string line;
  loader.ReadLine(true, line);
  EXPECT_EQ(line, "a");
  // With false the call stops at the breaks after "a" and gives an empty line. The next one, with
  // true, gets past what is left of them to "b".
  loader.ReadLine(false, line);
  EXPECT_EQ(line, "");
  loader.ReadLine(true, line);
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(loader.IsEOF());
  loader.ReadLine(true, line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(loader.IsEOF());
}

TEST(GtsFileLoader, MissingBlanksRaiseTheParsersMessage) {
  struct Case {
    std::string text;
    int parser;  // 0 header, 1 coordinate, 2 pair, 3 triple
    std::string message;
  };
  // Each text has one field too few for its parser, and the empty one lacks them all.
  const Case cases[] = {
      {"3 3\n", 0, "invalid GTS header"},
      {"3\n", 0, "invalid GTS header"},
      {"", 0, "invalid GTS header"},
      {"1.0 2.0\n", 1, "invalid GTS coordinate"},
      {"7\n", 2, "invalid GTS index pair"},
      {"1 2\n", 3, "invalid GTS index triple"},
  };
  for (const auto& c : cases) {
    auto loader = LoaderOf(c.text);
    float x, y, z;
    int32_t a, b, d;
    const std::string message = RaisedMessage([&] {
      switch (c.parser) {
        case 0: loader.ReadHeader(); break;
        case 1: loader.ReadCoordinate(x, y, z); break;
        case 2: loader.ReadIndexPair(a, b); break;
        default: loader.ReadIndexTriple(a, b, d); break;
      }
    });
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(GtsFileLoader, FieldsThatAreNoNumbersRaiseTheConversionError) {
  struct Case {
    std::string text;
    bool coordinate;
    std::string message;
  };
  // A field ends at a single blank, and the last one takes the rest of the line. Class names
  // therefore end up in the face count, and a double blank yields an empty field.
  const Case cases[] = {
      {"a 3 1\n", false, "\"a\" is an invalid integer"},
      // class names after the counts
      {"3 3 1 GtsSurface GtsFace GtsEdge GtsVertex\n", false,
       "\"1 GtsSurface GtsFace GtsEdge GtsVertex\" is an invalid integer"},
      {"3  3 1\n", false, "\"\" is an invalid integer"},
      // two blanks: an empty field, not a missing one
      {"1  2 3\n", true, "\"\" is an invalid float"},
      {"1 2 3,5\n", true, "\"3,5\" is an invalid float"},
  };
  for (const auto& c : cases) {
    auto loader = LoaderOf(c.text);
    float x, y, z;
    if (c.coordinate)
      EXPECT_EQ(RaisedMessageOf<EConvertError>([&] { loader.ReadCoordinate(x, y, z); }), c.message)
          << c.text;
    else
      EXPECT_EQ(RaisedMessageOf<EConvertError>([&] { loader.ReadHeader(); }), c.message) << c.text;
  }
}

}  // namespace
