/*
 * Checks how STL data is read, recognised and written, mostly on byte strings held in memory
 * streams. Binary data goes to TSTLFile and GetSTLStreamKind, text goes through Parse into
 * TAsciiSTL, and the output of TSTLWriter is compared byte for byte and then read back. The binary
 * cases rest on the layout of an 80-byte header, a 4-byte count and 50 bytes per facet, so n
 * facets take 84 + 50 * n bytes. The writer also depends on the process-wide length unit, which
 * its test has to set and put back.
 */
#include "mesh/QGM_STL.h"

#include "foundation/FileStreams.h"
#include "foundation/NumberText.h"
#include "foundation/Stream.h"
#include "foundation/UnitsAndShell.h"
#include "tests/common/Bytes.h"
#include "tests/common/ProcessSettings.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A binary STL: the header padded to 80 bytes, the count, the facets and the surplus bytes.
std::vector<TSTLFacetRecord> SomeFacets(int n) {
  std::vector<TSTLFacetRecord> facets;
  // The x coordinate carries the facet's index, so facets that are lost or swapped show up in a
  // comparison.
  for (int i = 0; i < n; ++i)
    facets.push_back(Facet({float(i), 0, 0}, {float(i), 1, 0}, {float(i), 0, 1}));
  return facets;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(bytes);
  // Writing leaves the position behind the last byte, where a reader starting from the current
  // position would find nothing.
  stream->SetPosition(0);
  return stream;
}

// Gives the text of a standard exception, or a fixed phrase if the call returns, so that accepted
// and refused input can be compared in one expectation.
template <class Call>
std::string MessageOf(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

float F(TVector3f v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

TEST(STLFile, SizeMustMatchTheFacetCountWithin16Bytes) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Two facets need 184 bytes. Up to 16 surplus bytes of any content are accepted, so 200 bytes
  // pass and 201 do not, while a file even one byte short is refused.
  const Case cases[] = {
      {BinarySTL("exact", 2, SomeFacets(2)), true},
      {BinarySTL("no facets", 0, {}), true},
      {BinarySTL("16 zero bytes", 2, SomeFacets(2), std::string(16, '\0')), true},
      {BinarySTL("16 other bytes", 2, SomeFacets(2), std::string(16, 'x')), true},
      {BinarySTL("17 bytes", 2, SomeFacets(2), std::string(17, '\0')), false},
      {BinarySTL("one byte short", 2, SomeFacets(2)).substr(0, 183), false},
      {BinarySTL("count too high", 3, SomeFacets(2)), false},
      {std::string(83, '\0'), false},
      {"", false},
      // 84 + 50 * 0x80000001 wraps around to 134 in 32 bits, the size of this file.
      {BinarySTL("wrapping count", 0x80000001u, SomeFacets(1)), false},
      {BinarySTL("largest count", 0xFFFFFFFFu, SomeFacets(1)), false},
  };
  for (const auto& c : cases) {
    // Owned, so that the sanitizer sees the stream freed on the failing path too.
    const std::string message = MessageOf([&] {
      TSTLFile file(StreamOf(c.bytes).release(), true);
      EXPECT_EQ(file.GetStream()->GetPosition(), 0);
      // The integer division drops the permitted surplus: (200 - 84) / 50 is 2. These checks are
      // reached only if the constructor accepts the bytes.
      EXPECT_EQ(file.GetFacetCount(), (int64_t(c.bytes.size()) - 84) / 50);
    });
    EXPECT_EQ(message, c.valid ? "no exception" : "Invalid STL File...") << c.bytes.substr(0, 20);
  }
}

TEST(STLFile, HeaderKeywordsGiveUnitAndDefaultColour) {
  struct Case {
    std::string header;
    uint8_t unit;
    bool hasColour;
    uint32_t colour;
  };
  // Keywords are matched with their case, a zero byte ends the search, and inch wins when both
  // units are named. The four colour bytes may themselves be zero and are read lowest byte first,
  // so FF 01 02 80 becomes 0x800201FF. They must lie inside the header: 70 + 6 + 4 is exactly 80,
  // while a start at 71 leaves only three. The explicit lengths 27 and 10 keep the embedded zeros,
  // at which a plain literal would be cut.
  const Case cases[] = {
      {"some words then UNITS=MM", STLUnitMillimetre, false, 0},
      {"some words then units=mm", STLUnitUnknown, false, 0},
      {"UNITS=MM and UNITS=INCH", STLUnitInch, false, 0},
      {"UNITS=INCH", STLUnitInch, false, 0},
      {"", STLUnitUnknown, false, 0},
      {std::string("zero ends the text\0UNITS=MM", 27), STLUnitUnknown, false, 0},
      {"UNITS=MM COLOR=\xFF\x01\x02\x80 rest", STLUnitMillimetre, true, 0x800201FFu},
      {std::string("COLOR=\xFF\0\0\xFF", 10), STLUnitUnknown, true, 0xFF0000FFu},
      {std::string(70, 'x') + "COLOR=\x01\x02\x03\x04", STLUnitUnknown, true, 0x04030201u},
      // Fewer than four bytes follow the keyword inside the header: no colour.
      {std::string(71, 'x') + "COLOR=\x01\x02\x03", STLUnitUnknown, false, 0},
  };
  for (const auto& c : cases) {
    TSTLFile file(StreamOf(BinarySTL(c.header, 1, SomeFacets(1))).release(), true);
    EXPECT_EQ(file.GetUnit(), c.unit) << c.header;
    EXPECT_EQ(file.GetHasColour(), c.hasColour) << c.header;
    EXPECT_EQ(file.GetDefaultColour(), c.colour) << c.header;
  }
}

TEST(STLStreamKind, TellsBinaryFromASCII) {
  // A facet of ones is all "text" bytes (00 00 80 3F), so only the size decides.
  const std::vector<TSTLFacetRecord> ones = {Facet({1, 1, 1}, {1, 1, 1}, {1, 1, 1})};
  const std::string ascii = "solid part\nfacet normal 0 0 0\nendsolid part\n";
  struct Case {
    std::string name;
    std::string bytes;
    int32_t kind;
  };
  // The binary test comes first and is stricter than TSTLFile: the surplus must be at most 16
  // bytes and all zero. If it fails, the data is ASCII when its beginning holds "solid" in any
  // case and no control byte that text cannot have. Zero bytes pass as text, which is why the
  // 83-byte header counts as ASCII, but the 01 of a count of one does not.
  const Case cases[] = {
      {"binary", BinarySTL("binary", 1, SomeFacets(1)), STLKindBinary},
      {"binary whose header starts with solid", BinarySTL("solid part", 1, ones), STLKindBinary},
      {"16 zero bytes after", BinarySTL("solid part", 1, ones, std::string(16, '\0')),
       STLKindBinary},
      {"1 zero byte after", BinarySTL("solid part", 1, ones, std::string(1, '\0')), STLKindBinary},
      // Not binary; then the count's byte 01 is no text.
      {"non-zero surplus", BinarySTL("solid part", 1, ones, std::string("\0\0\x01", 3)),
       STLKindUnknown},
      {"17 zero bytes after", BinarySTL("solid part", 1, ones, std::string(17, '\0')),
       STLKindUnknown},
      {"size mismatch, all text", BinarySTL("solid part", 0x20202020, ones, "x"), STLKindASCII},
      // 84 bytes with count 0: what the writer leaves for an empty mesh.
      {"only a header", BinarySTL("solid part", 0, {}), STLKindBinary},
      {"only a header, count in text bytes", BinarySTL("solid part", 0x20202020, {}), STLKindASCII},
      {"83 bytes", BinarySTL("solid part", 0, {}).substr(0, 83), STLKindASCII},
      {"ascii", ascii, STLKindASCII},
      {"capitals", "SOLID PART\nENDSOLID\n", STLKindASCII},
      {"solid later in the text", "\xEF\xBB\xBF  # made by hand\r\n\tSolid x", STLKindASCII},
      {"control byte", "solid part\x01\n", STLKindUnknown},
      {"control byte 8", "solid \x08", STLKindUnknown},
      {"control byte after 256 bytes", "solid" + std::string(300, ' ') + "\x01", STLKindASCII},
      {"no solid", "facet normal 0 0 0\n", STLKindUnknown},
      {"empty", "", STLKindUnknown},
  };
  for (const auto& c : cases) {
    auto stream = StreamOf(c.bytes);
    // Starting halfway shows that the kind is judged from the first byte and that the caller's
    // position is put back.
    stream->SetPosition(c.bytes.size() / 2);
    EXPECT_EQ(GetSTLStreamKind(*stream), c.kind) << c.name;
    EXPECT_EQ(stream->GetPosition(), int64_t(c.bytes.size() / 2)) << c.name;
  }
}

TEST(STLStreamKind, OfAFile) {
  const std::string name = GetTempFileNameWithExtension(".stl");
  {
    TUniCodeFileStream file(name, fmCreate);
    file.WriteString(BinarySTL("solid but binary", 2, SomeFacets(2)));
    file.finish();
  }
  EXPECT_EQ(GetSTLFileKind(name), STLKindBinary);
  UniCodeDeleteFile(name);
  // A missing file raises an error of its own and is not reported as an unknown kind.
  EXPECT_EQ(RaisedMessageOf<EFOpenError>([&] { GetSTLFileKind(name); }),
            "Cannot open file \"" + name + "\". No such file or directory");
}

// The stream dies when this returns, so the parser must have read everything it needs in its
// constructor.
std::unique_ptr<TAsciiSTL> Parse(const std::string& text, const TProgressEvent& progress = {}) {
  auto stream = StreamOf(text);
  return std::make_unique<TAsciiSTL>(*stream, progress);
}

// Each argument is the text of one corner's three coordinates, so a test can slip in any spelling
// of a number. The normal written here is not zero, which lets a test see that the reader ignores
// it.
std::string AsciiFacet(const std::string& a, const std::string& b, const std::string& c) {
  return "facet normal 0 0 1\n outer loop\n  vertex " + a + "\n  vertex " + b + "\n  vertex " + c +
         "\n endloop\nendfacet\n";
}

TEST(AsciiSTL, ReadsCornersInFileOrderWithZeroNormalAndAttribute) {
  const auto stl = Parse("solid part\r\n" + AsciiFacet("1 2 3", "4 5 6", "7 8 9") +
                         AsciiFacet("-1 -2.5 1E2", "0 0 0", "1 1 1") + "endsolid part\r\n");
  ASSERT_EQ(stl->GetFacetCount(), 2);
  const auto facets = stl->GetFacets(-1);
  ASSERT_EQ(facets.size(), 2u);
  // Nine values per facet in file order: k / 3 picks the corner and k % 3 the axis.
  const float expected[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {-1, -2.5f, 100, 0, 0, 0, 1, 1, 1}};
  for (int f = 0; f < 2; ++f) {
    for (int k = 0; k < 9; ++k) EXPECT_EQ(F(facets[f].Corners[k / 3], k % 3), expected[f][k]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(F(facets[f].Normal, k), 0.0f);
    EXPECT_EQ(uint16_t{facets[f].Attribute}, 0);
  }
  ASSERT_EQ(stl->GetSolidCount(), 1);
  EXPECT_EQ(stl->GetSolid(0).Name, "part");
  EXPECT_EQ(stl->GetSolid(0).FirstFacet, 0);
}

TEST(AsciiSTL, CoordinateForms) {
  struct Case {
    std::string token;
    float value;
  };
  // One comma at the end of a number is dropped, and an exponent without digits counts as none.
  // The comparison takes -0 and 0 as equal, so the sign of zero is not checked. A comma inside a
  // number is an error, as the last check shows.
  const Case cases[] = {
      {"1.5e+01,", 15},   {"0.E+000", 0},   {"0.e5", 0},        {"0.E", 0},
      {"-0.E+000", -0.0f}, {"2.5", 2.5f},  {"+3", 3},          {"1e-3,", 0.001f},
      {"7.", 7},          {".5", 0.5f},    {"-1.25E+002", -125},
  };
  for (const auto& c : cases) {
    const auto stl = Parse("solid s\n" + AsciiFacet(c.token + " 0 0", "0 0 0", "0 0 0"));
    ASSERT_EQ(stl->GetFacetCount(), 1) << c.token;
    EXPECT_EQ(F(stl->GetFacets(-1)[0].Corners[0], 0), c.value) << c.token;
  }
  EXPECT_EQ(RaisedMessageOf<EConvertError>([&] { Parse(AsciiFacet("1 x 3", "0 0 0", "0 0 0")); }),
            "\"x\" is an invalid float");
  EXPECT_EQ(RaisedMessageOf<EConvertError>([&] { Parse(AsciiFacet("1,5 2 3", "0 0 0", "0 0 0")); }),
            "\"1,5\" is an invalid float");
}

TEST(AsciiSTL, MisplacedKeywordsAndOverlongWordsAreInvalid) {
  const std::string three = " vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 ";
  // A loop must be opened once, hold exactly three vertices and be closed once before the next
  // solid; a vertex or endloop outside a loop is refused too. Most texts end in a blank or line
  // end because a word is only seen once a separator follows it. The last two cases have a word of
  // 1,023 characters, one more than is allowed.
  const std::string cases[] = {
      "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n",
      "outer loop" + three + "solid x\n",
      "outer loop loop" + three + "endloop ",
      "vertex 0 0 0 ",
      "outer loop" + three + "vertex 1 1 1 endloop ",
      "endloop ",
      "outer loop" + three + "endloop endloop ",
      "solid " + std::string(1023, 'n') + "\n",
      "solid s\n" + std::string(1023, 'w') + " ",
  };
  for (const auto& text : cases)
    EXPECT_EQ(MessageOf([&] { Parse(text); }), "Invalid ASCII STL File") << text.substr(0, 60);

  // A word of 1,022 characters still fits with its separator; text after the last separator
  // is never looked at.
  EXPECT_EQ(Parse("solid " + std::string(1022, 'n') + "\n")->GetSolid(0).Name,
            std::string(1022, 'n'));
  // Without a separator after it, endloop is never seen, so the open facet is dropped without an
  // error.
  EXPECT_EQ(Parse("outer loop" + three + "endloop")->GetFacetCount(), 0);
  EXPECT_EQ(Parse("outer loop" + three + "endloop ")->GetFacetCount(), 1);
  EXPECT_EQ(Parse("outer loop" + three + "endloop " + std::string(1000, 'x'))->GetFacetCount(), 1);
}

TEST(AsciiSTL, FacetsBySolid) {
  const std::string text = "solid first\n" + AsciiFacet("0 0 0", "1 0 0", "0 1 0") +
                           "endsolid first\r\nsolid empty\r\nendsolid empty\r\nsolid third\r\n" +
                           AsciiFacet("0 0 2", "1 0 2", "0 1 2") +
                           AsciiFacet("0 0 3", "1 0 3", "0 1 3") + "endsolid third\n";
  const auto stl = Parse(text);
  // The solids start at facets 0, 1 and 1, which gives them 1, 0 and 2 facets. Index -1 asks for
  // all facets, whatever their solid.
  ASSERT_EQ(stl->GetSolidCount(), 3);
  EXPECT_EQ(stl->GetSolid(1).Name, "empty");
  EXPECT_EQ(stl->GetFacets(0).size(), 1u);
  EXPECT_EQ(stl->GetFacets(1).size(), 0u);
  const auto third = stl->GetFacets(2);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(F(third[0].Corners[0], 2), 2.0f);
  EXPECT_EQ(F(third[1].Corners[0], 2), 3.0f);
  EXPECT_EQ(stl->GetFacets(-1).size(), 3u);
  EXPECT_EQ(MessageOf([&] { stl->GetFacets(3); }), "List index out of bounds (3)");

  // Clearing drops facets and blocks but keeps the solids. The third one still starts at facet 1
  // of now zero, and asking for its facets must give an empty list.
  stl->Clear();
  EXPECT_EQ(stl->GetFacetCount(), 0);
  EXPECT_EQ(stl->GetBlockCount(), 0);
  EXPECT_EQ(stl->GetSolidCount(), 3);
  EXPECT_EQ(stl->GetFacets(2).size(), 0u);
}

TEST(AsciiSTL, SolidNames) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // Without a byte order mark the byte E9 is read as a single-byte character and becomes C3 A9 in
  // UTF-8; with the mark the name already is UTF-8 and stays as it is. Only one separator after
  // the keyword is skipped, so a second blank belongs to the name. A name that no separator ends
  // gives no solid.
  const Case cases[] = {
      {"solid Caf\xE9 part\r\nendsolid\r\n", {"Caf\xC3\xA9 part"}},
      {"\xEF\xBB\xBFsolid Caf\xC3\xA9\nendsolid\n", {"Caf\xC3\xA9"}},
      {"SOLID  two blanks\nendsolid\n", {" two blanks"}},
      // The name's token runs on into the next line's first word, which is thus not seen.
      {"solid a\nsolid b\nendsolid\n", {"a"}},
      {"solid a\r\nsolid b\r\nendsolid\r\n", {"a", "b"}},
      {"solid unterminated", {}},
  };
  for (const auto& c : cases) {
    const auto stl = Parse(c.text);
    ASSERT_EQ(stl->GetSolidCount(), int32_t(c.names.size())) << c.text;
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(stl->GetSolid(i).Name, c.names[i]);
  }
}

TEST(AsciiSTL, BlocksOf512Facets) {
  // The counts lie just below, at and just above one full block, and at two full blocks.
  for (int n : {511, 512, 513, 1024}) {
    std::string text = "solid s\n";
    for (int i = 0; i < n; ++i) text += AsciiFacet(std::to_string(i) + " 0 0", "0 1 0", "0 0 1");
    const auto stl = Parse(text);
    ASSERT_EQ(stl->GetFacetCount(), n);
    EXPECT_EQ(stl->GetBlockCount(), (n + 511) / 512);
    int32_t count = 0;
    stl->GetBlock(stl->GetBlockCount() - 1, count);
    // When the facets fill the blocks exactly, the last block must report 512 and not the
    // remainder 0.
    EXPECT_EQ(count, n % 512 == 0 ? 512 : n % 512) << n;
    const auto facets = stl->GetFacets(0);
    ASSERT_EQ(facets.size(), size_t(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(F(facets[i].Corners[0], 0), float(i));
  }
}

// Random facets written with assorted separators, line ends and number forms read back
// exactly, across the 16 KiB chunks of the reader; the progress runs from 0 up.
TEST(AsciiSTL, RandomTextRoundTrip) {
  std::mt19937 random(20240613);
  std::uniform_real_distribution<float> coordinate(-1000, 1000);
  const char* const separators[] = {" ", "\t", "  ", " \t "};
  const char* const lineEnds[] = {"\n", "\r\n", "\r"};
  std::vector<float> values;
  std::string text = "solid random\n";
  for (int f = 0; f < 1000; ++f) {
    const std::string end = lineEnds[random() % 3];
    text += "facet normal 0 0 0" + end + "outer loop" + end;
    for (int v = 0; v < 3; ++v) {
      text += "vertex";
      for (int k = 0; k < 3; ++k) {
        const float value = coordinate(random);
        values.push_back(value);
        char buffer[32];
        const auto fmt = random() % 2 ? std::chars_format::scientific : std::chars_format::general;
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // float, which is why the values can be compared exactly below.
        const auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, fmt);
        text += separators[random() % 4] + std::string(buffer, r.ptr) + (random() % 5 ? "" : ",");
      }
      text += end;
    }
    text += "endloop" + end + "endfacet" + end;
  }
  text += "endsolid random\n";
  // With more than three chunks, words and numbers get the chance to straddle a chunk border.
  ASSERT_GT(text.size(), 3u * 16384);

  std::vector<int32_t> reports;
  const auto stl = Parse(text, [&](int32_t percent, const std::string& message) {
    EXPECT_EQ(message, "");
    reports.push_back(percent);
  });
  const auto facets = stl->GetFacets(-1);
  ASSERT_EQ(facets.size(), 1000u);
  for (size_t f = 0; f < facets.size(); ++f)
    for (int k = 0; k < 9; ++k) ASSERT_EQ(F(facets[f].Corners[k / 3], k % 3), values[f * 9 + k]);

  // There is one report of 0 at the start and then one per chunk, giving the share of the text
  // before that chunk. Five full chunks would give 0, 0, 20, 40, 60, 80, so 100 is not reported.
  const size_t chunks = (text.size() + 16383) / 16384;
  ASSERT_EQ(reports.size(), chunks + 1);
  EXPECT_EQ(reports[0], 0);
  for (size_t i = 1; i <= chunks; ++i)
    EXPECT_EQ(reports[i], int32_t((i - 1) * 16384 * 100 / text.size()));
}

std::string WrittenBy(const std::function<void(TSTLWriter&)>& write) {
  TMemoryStream stream;
  {
    // The stream is a local variable, so the writer must not own it. The block ends the writer
    // first, so the bytes include whatever its destructor does.
    TSTLWriter writer(&stream, false);
    write(writer);
  }
  return stream.ToString();
}

TEST(STLWriter, HeaderCountAndFacets) {
  TScopedLengthUnit millimetre(1);
  const std::string empty = WrittenBy([](TSTLWriter& writer) { writer.finish(); });
  ASSERT_EQ(empty.size(), 84u);
  EXPECT_EQ(empty.substr(80), UInt32Bytes(0));
  const std::string text = empty.substr(0, empty.find('\0'));
  EXPECT_EQ(text.rfind("STL File created by korvane - ", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 9), " UNITS=MM");
  EXPECT_EQ(empty.find_first_not_of('\0', text.size()), std::string::npos);

  // Unit 1 gave UNITS=MM above; unit 2 has to give UNITS=INCH.
  SetLengthUnit(2);
  const auto facets = SomeFacets(3);
  TMemoryStream stream;
  TSTLWriter writer(&stream, false);
  writer.WriteFacets(facets.data(), 2);
  writer.WriteFacets(facets.data() + 2, 1);
  writer.WriteFacets(facets.data(), 0);
  writer.finish();
  SetLengthUnit(1);
  // Finishing goes back to fill in the count at byte 80 and leaves the position right behind it,
  // not at the end of the data.
  EXPECT_EQ(stream.GetPosition(), 84);
  EXPECT_EQ(writer.GetFacetCount(), 3);
  const std::string bytes = stream.ToString();
  // The header is taken from the output itself, so this compares only the count and the facets.
  // Three calls with 2, 1 and 0 facets must give the same bytes as one run of three.
  EXPECT_EQ(bytes, BinarySTL(bytes.substr(0, 80), 3, facets));
  EXPECT_NE(bytes.substr(0, 80).find("UNITS=INCH"), std::string::npos);

  TSTLFile file(&stream, false);
  EXPECT_EQ(file.GetUnit(), STLUnitInch);
  EXPECT_EQ(file.GetFacetCount(), 3);
}

// An export that stops before finish() leaves a file whose count does not fit its size.
TEST(STLWriter, OnlyFinishCompletesTheFile) {
  const auto facets = SomeFacets(2);
  // The count stays 0 until finish(), so a reader expects 84 bytes and finds 100 too many, far
  // beyond the permitted surplus of 16.
  const std::string bytes =
      WrittenBy([&](TSTLWriter& writer) { writer.WriteFacets(facets.data(), 2); });
  EXPECT_EQ(bytes.size(), 184u);
  EXPECT_EQ(bytes.substr(80, 4), UInt32Bytes(0));

  for (const bool finished : {false, true}) {
    const std::string name = GetTempFileNameWithExtension(".stl");
    {
      // The writer owns the file stream, so the end of the block closes the file before it is
      // examined and deleted.
      TSTLWriter writer(new TUniCodeFileStream(name, fmCreate), true);
      writer.WriteFacets(facets.data(), 2);
      if (finished) writer.finish();
    }
    EXPECT_EQ(GetSTLFileKind(name), finished ? STLKindBinary : STLKindUnknown) << finished;
    UniCodeDeleteFile(name);
  }
}

namespace {

// A target that takes no byte, and tells when it goes.
class TFullStream : public TMemoryStream {
public:
  explicit TFullStream(bool& destroyed) : Destroyed(destroyed) {}
  ~TFullStream() override { Destroyed = true; }
  // Reporting zero bytes written makes the writer fail on its very first output.
  int64_t Write(const void*, int64_t) override { return 0; }

private:
  bool& Destroyed;
};

}  // namespace

TEST(STLWriter, AWriterThatCannotStartFreesOnlyAStreamItOwns) {
  for (const bool owned : {false, true}) {
    bool destroyed = false;
    auto* stream = new TFullStream(destroyed);
    // The writer already writes in its constructor. When that throws, its destructor does not run,
    // so the constructor itself has to free an owned stream. A stream it does not own is left for
    // the test to delete.
    EXPECT_EQ(MessageOf([&] { TSTLWriter writer(stream, owned); }), "Stream write error")
        << owned;
    EXPECT_EQ(destroyed, owned);
    if (!destroyed) delete stream;
  }
}

// Damaged text and binary files are read or refused with the readers' own errors.
TEST(AsciiSTL, RandomDamageIsReadOrRefused) {
  std::string text = "solid s\n";
  for (int i = 0; i < 20; ++i)
    text += AsciiFacet(std::to_string(i) + " 0 0", "0 1.5e+00, 0", "0 0 1");
  text += "endsolid s\n";
  const char alphabet[] = " \t\r\nsolidvertexendloop0123456789.,eE+-\xEF\xBB\xBF\x01";
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = text;
    for (int changes = 1 + random() % 6; changes > 0; --changes) {
      // At most six changes of at most eight bytes each cannot empty the text, so the modulus is
      // never zero.
      const size_t at = random() % damaged.size();
      const char c = alphabet[random() % (sizeof(alphabet) - 1)];
      if (random() % 3 == 0)
        damaged.erase(at, 1 + random() % 8);
      else
        damaged[at] = c;
    }
    // Only the library's own exceptions are accepted; any other kind escapes and fails the test.
    try {
      Parse(damaged);
    } catch (const EKorvane&) {
    }
  }
  const std::string binary = BinarySTL("solid", 3, SomeFacets(3));
  for (int round = 0; round < 300; ++round) {
    // The full data has 234 bytes and loses up to 19 of them, so the four count bytes at 80 to 83
    // remain. A count of 3 fits only the uncut data, and a count of 2 would leave at least 31
    // surplus bytes, so nearly all rounds end in a refusal.
    std::string damaged = binary.substr(0, binary.size() - random() % 20);
    damaged[80 + random() % 4] = static_cast<char>(random());
    auto stream = StreamOf(damaged);
    GetSTLStreamKind(*stream);
    try {
      TSTLFile file(stream.release(), true);
      EXPECT_LE(84 + 50 * int64_t(file.GetFacetCount()), int64_t(damaged.size()));
    } catch (const EKorvane&) {
    }
  }
}

}  // namespace
