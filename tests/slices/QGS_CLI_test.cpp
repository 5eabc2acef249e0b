/*
 * Checks the CLI writer and reader against each other and against files laid out by hand. Write
 * takes the exporter through WriteLayerStart and WriteSlice for each height and then Finish, and
 * Open reads the bytes back. Binary puts a small header before commands made with Word and Real,
 * which reaches damaged and unusual files that the writer tests do not produce. The reader walks
 * the geometry while it opens, so malformed counts and numbers raise there, before a layer is
 * loaded.
 */
#include "slices/QGS_CLI.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace slicetest;

namespace {

// The writer takes the text of its range error from the string resources. SetUp registers it so
// that the limit test can compare the message, and TearDown empties the table again for the next
// test.
class CLI : public ::testing::Test {
protected:
  void SetUp() override {
    StringResources().AddString("EXCEPTION_LAMINOR_PART_TOO_BIG", "Parts outside valid space!");
  }
  void TearDown() override { StringResources().Clear(); }
};

std::string Word(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Real(float value) {
  uint8_t bytes[4];
  PutFloat32(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

auto Open(const std::string& bytes) { return OpenBytes<TQGS_CLIFile>(bytes); }

// Layers at the heights, each with the unit square, a triangle and `hatches` hatches.
std::string Write(TQGS_CLIExportType type, float unit, const std::vector<float>& heights,
                  int hatches) {
  TMemoryStream stream;
  TQGS_SliceExporter_CLI writer(&stream, false, static_cast<int32_t>(heights.size()), unit, 0,
                                type, true);
  for (float z : heights) {
    TQGS_Slice slice;
    AddContour(slice, UnitSquare());
    AddContour(slice, {{2, 2}, {3, 2}, {3, 3}});
    for (int i = 0; i < hatches; ++i) slice.AddHatch(nullptr, 0.5f, 0.25f, 1.5f, 0.75f);
    writer.WriteLayerStart(z);
    writer.WriteSlice(slice);
  }
  // The bytes are taken after Finish; the ASCII text read this way ends in $$GEOMETRYEND.
  writer.Finish(nullptr);
  return stream.ToString();
}

// A binary file of unit 1 whose geometry follows the header with the line end.
std::string Binary(const std::string& lineEnd, const std::string& geometry) {
  // No line end is added after $$HEADEREND. A case that wants one puts it at the start of its
  // geometry.
  return "$$HEADERSTART" + lineEnd + "$$BINARY" + lineEnd + "$$UNITS/1" + lineEnd +
         "$$HEADEREND" + geometry;
}

}  // namespace

TEST_F(CLI, EveryTypeReadsBackItsLayers) {
  const std::vector<float> heights = {0.1f, 0.25f, 0.4f};
  // The tolerance follows from how a type stores numbers. The short binary form holds whole units,
  // so a value can be off by half a unit: 0.05 / 2 = 0.025. The ASCII form has five decimals of a
  // unit and the long form has floats, so both come much closer.
  struct Case {
    TQGS_CLIExportType type;
    float unit;
    float tolerance;
    bool german;
  } cases[] = {
      {CLI_EXPORT_ASCII, 0.005f, 1e-5f, false},
      {CLI_EXPORT_ASCII, 0.005f, 1e-5f, true},
      {CLI_EXPORT_BINARY_SHORT, 0.05f, 0.025f, false},
      {CLI_EXPORT_BINARY_LONG, 0.005f, 1e-6f, false},
  };
  for (const Case& c : cases) {
    // A German locale uses a decimal comma, while the file needs a point and separates its numbers
    // with commas. The locale covers both writing and opening; the optional lets it end before the
    // layers are loaded.
    std::optional<TScopedLocale> german;
    if (c.german) german.emplace("de_DE.UTF-8");
    const std::string bytes = Write(c.type, c.unit, heights, 2);
    auto file = Open(bytes);
    german.reset();
    ASSERT_EQ(file->GetLayerCount(), 3) << c.type;
    EXPECT_EQ(file->GetExportKind(), c.type == CLI_EXPORT_ASCII ? 1 : 2);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(file->GetLayerZ(i), heights[i], c.tolerance) << c.type;
      const auto slice = LoadLayer(*file, i);
      ASSERT_EQ(slice->GetContourCount(), 2);
      EXPECT_EQ(slice->GetContour(0)->Count, 5);
      EXPECT_EQ(slice->GetContour(1)->Count, 3);
      ASSERT_EQ(slice->GetHatchCount(), 2);
      EXPECT_NEAR(slice->GetHatch(1)->y2, 0.75f, c.tolerance);
      for (int32_t h = 0; h < 2; ++h) {
        EXPECT_NEAR(slice->GetHatch(h)->x1, 0.5f, c.tolerance) << c.type << " " << h;
        EXPECT_NEAR(slice->GetHatch(h)->y1, 0.25f, c.tolerance) << c.type << " " << h;
        EXPECT_NEAR(slice->GetHatch(h)->x2, 1.5f, c.tolerance) << c.type << " " << h;
      }
    }
    // The outbox comes from the layers: x = 3 is the triangle's right side and z the last height.
    EXPECT_NEAR(file->GetOutbox().Maximum.x, 3, c.tolerance);
    EXPECT_NEAR(file->GetOutbox().Maximum.z, 0.4f, c.tolerance);
  }
  // The text numbers.
  const std::string text = Write(CLI_EXPORT_ASCII, 0.05f, {0.1f}, 0);
  EXPECT_NE(text.find("$$UNITS/0.050000\n"), std::string::npos);
  // Values are divided by the unit: the height 0.1 / 0.05 = 2, and the square's first point (0, 1)
  // becomes 0 and 20. The numbers before it are the id 1, the direction 1 and the 5 points.
  EXPECT_NE(text.find("\n\n$$LAYER/2.00000\n$$POLYLINE/1,1,5,0.00000,20.00000,"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 14), "$$GEOMETRYEND\n");
}

TEST_F(CLI, HeadersAndTheBinaryWalk) {
  // Two layers in the binary form. 128 starts one at height 2 and 129 draws a polyline with id 1,
  // direction 2 and 2 points, (1,1) and (3,4). 127 starts the next with a float height, and 131
  // gives it one hatch from (0,0) to (6,7). This is why the cases expect one contour in the first
  // layer and one hatch in the second.
  const std::string layers = Word(128) + Word(2) + Word(129) + Word(1) + Word(2) + Word(2) +
                             Word(1) + Word(1) + Word(3) + Word(4) + Word(127) + Real(5.5f) +
                             Word(131) + Word(1) + Word(1) + Word(0) + Word(0) + Word(6) +
                             Word(7);
  struct Case {
    std::string bytes;
    std::vector<float> heights;
    std::vector<int32_t> contours;
    std::vector<int32_t> hatches;
  } cases[] = {
      {Binary("\n", "\n" + layers), {2, 5.5f}, {1, 0}, {0, 1}},
      {Binary("\r\n", "\r\n" + layers), {2, 5.5f}, {1, 0}, {0, 1}},
      {Binary("\n", layers), {2, 5.5f}, {1, 0}, {0, 1}},  // 0x80 0x00 right after the keyword
      // An unknown id between layers is passed 2 bytes later; inside a layer it ends it.
      {Binary("\n", Word(128) + Word(1) + Word(500) + layers), {1, 2, 5.5f}, {0, 1, 0}, {0, 0, 1}},
      {Binary("\n", Word(128) + Word(1) + Word(500) + Word(129) + Word(1) + Word(2) + Word(1) +
                        Word(1) + Word(1)),
       {1},
       {0},
       {0}},
      {"$$HEADERSTART\r\n$$ASCII\r\n$$UNITS/0.5\r\n$$HEADEREND\r\n$$GEOMETRYSTART\r\n"
       "$$LAYER/4\r\n$$POLYLINE/1,1,2,0,0,2,2\r\n\r\n$$HATCHES/1,1,0,0,1,1\r\n$$LAYER/6\r\n"
       "$$GEOMETRYEND\r\n",
       {2, 3},
       {1, 0},
       {1, 0}},
  };
  for (const Case& c : cases) {
    auto file = Open(c.bytes);
    ASSERT_EQ(file->GetLayerCount(), static_cast<int32_t>(c.heights.size()));
    for (size_t i = 0; i < c.heights.size(); ++i) {
      EXPECT_FLOAT_EQ(file->GetLayerZ(static_cast<int32_t>(i)), c.heights[i]);
      const auto slice = LoadLayer(*file, static_cast<int32_t>(i));
      EXPECT_EQ(slice->GetContourCount(), c.contours[i]) << i;
      EXPECT_EQ(slice->GetHatchCount(), c.hatches[i]) << i;
    }
  }
  // Coordinates are unsigned and scaled by the unit.
  const auto second = LoadLayer(*Open(Binary("\n", layers)), 0);
  EXPECT_EQ(ContourPoints(*second, 0), (Points{{1, 1}, {3, 4}}));
  // Loading past the last layer gives an empty slice, whereas GetLayerZ raises for such an index.
  EXPECT_EQ(LoadLayer(*Open(Binary("\n", layers)), 7)->GetContourCount(), 0);
}

TEST_F(CLI, TheReaderNamesWhatIsWrong) {
  // The counts are refused for different reasons. The four FF bytes after 130 are a count of -1.
  // The hatch after 132 needs four floats, 16 bytes, and 12 are left. 131 announces 2 hatches,
  // eight words, and four follow. "$$UNITS-1" lacks the slash and so does not count as a unit. The
  // last polyline promises 2 points but has three numbers, so the fourth is read as an empty text.
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"$$HEADERSTART\n$$UNITS/1\n$$HEADEREND\n", "unknown CLI type!"},
      {"$$HEADERSTART\n$$BINARY\n$$UNITS/1\n", "invalid CLI header: no $$HEADEREND"},
      {"$$BINARY\n$$HEADEREND" + Word(128) + Word(1), "invalid CLI header: no $$UNITS"},
      {"$$BINARY\n$$UNITS-1\n$$HEADEREND" + Word(128) + Word(1), "invalid CLI header: no $$UNITS"},
      {"$$ASCII\n$$HEADEREND\n$$GEOMETRYSTART\n$$LAYER/1\n", "invalid CLI header: no $$UNITS"},
      {Binary("\n", Word(130) + Word(0) + Word(0) + Word(0) + Word(0) + Real(0).replace(0, 4, "\xFF\xFF\xFF\xFF")),
       "invalid CLI item count"},
      {Binary("\n", Word(128) + Word(1) + Word(132) + Word(0) + Word(0) + Word(1) + Word(0) +
                      Real(0) + Real(0) + Real(0)),
       "invalid CLI item count"},
      {Binary("\n", Word(131) + Word(1) + Word(2) + Word(1) + Word(1) + Word(1) + Word(1)),
       "invalid CLI item count"},
      {"$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$LAYER/1\n", "invalid CLI file: no $$GEOMETRYSTART"},
      {"$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$GEOMETRYSTART\n$$LAYER/x1\n",
       "\"x1\" is an invalid float"},
      {"$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$GEOMETRYSTART\n$$LAYER/1\n$$POLYLINE/1,1,2,0,0,1\n",
       "\"\" is an invalid float"},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedMessage([&] { Open(c.bytes); }), c.message);
  EXPECT_EQ(RaisedMessage([] { Open(Binary("\n", Word(128) + Word(1)))->GetLayerZ(1); }),
            "invalid layer index");
}

TEST_F(CLI, TheWriterKeepsToTheFormatsLimits) {
  // The short form holds whole units, and rounding decides at the edge: 65530.4 becomes 65530 and
  // passes, 65530.6 becomes 65531 and -0.6 becomes -1, and both are refused.
  struct Case {
    float value;  // height and coordinate at unit 1
    const char* message;
  } cases[] = {{65530.4f, ""}, {65530.6f, "Parts outside valid space!"}, {-0.6f, "Parts outside valid space!"}};
  for (const Case& c : cases) {
    TQGS_Slice slice;
    AddContour(slice, {{c.value, 0}, {0, 0}});
    // The same value is tried first as a height and then as a coordinate, since each is written by
    // its own call.
    for (const bool height : {true, false}) {
      TMemoryStream stream;
      TQGS_SliceExporter_CLI writer(&stream, false, 1, 1, 0, CLI_EXPORT_BINARY_SHORT, true);
      EXPECT_EQ(RaisedMessage([&] {
                  writer.WriteLayerStart(height ? c.value : 0);
                  if (!height) writer.WriteSlice(slice);
                }),
                c.message)
          << c.value;
    }
  }

  TQGS_Slice shapes;
  AddContour(shapes, UnitSquare());
  AddContour(shapes, {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}});
  AddContour(shapes, {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
  AddContour(shapes, {{0, 0}, {4, 4}});
  // A closed figure eight encloses no area: it counts as counter-clockwise.
  AddContour(shapes, {{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}});
  TQGS_SliceExporter_CLI directions(new TMemoryStream, true, 1, 0.001f, 0, CLI_EXPORT_ASCII, true);
  // 1 stands for a closed counter-clockwise contour, 0 for a closed clockwise one and 2 for an
  // open one. The third shape visits the square's corners but does not return to its first point,
  // so it is open.
  for (const auto& [contour, direction] : {std::pair{0, 1}, {1, 0}, {2, 2}, {3, 2}, {4, 1}})
    EXPECT_EQ(directions.GetContourDirection(shapes, contour), direction) << contour;

  TQGS_Slice tooLong;
  // One point over the limit, which holds for the ASCII form too.
  AddContour(tooLong, Points(65001, {1, 1}));
  TQGS_SliceExporter_CLI refusing(new TMemoryStream, true, 1, 1, 0, CLI_EXPORT_ASCII, true);
  EXPECT_EQ(RaisedMessage([&] { refusing.WriteSlice(tooLong); }),
            "CLI only supports polylines of a complexity up to 65000 points!");

  // 40,000 hatches: blocks of 32,768 and 7,232.
  TQGS_Slice hatched;
  for (int i = 0; i < 40000; ++i) hatched.AddHatch(nullptr, 1, 2, 3, 4);
  TMemoryStream stream;
  TQGS_SliceExporter_CLI writer(&stream, false, 1, 1, 0, CLI_EXPORT_BINARY_SHORT, true);
  writer.WriteLayerStart(1);
  writer.WriteSlice(hatched);
  writer.Finish(nullptr);
  const std::string bytes = stream.ToString();
  // Skips the 11 characters of the keyword and the 4 bytes of the layer command, two words. This
  // also shows that no line end follows the keyword.
  size_t at = bytes.find("$$HEADEREND") + 11 + 4;
  for (const uint16_t n : {32768, 7232}) {
    EXPECT_EQ(bytes.substr(at, 6), Word(131) + Word(1) + Word(n));
    // A block has 6 bytes of its own and four words for each hatch, so the first takes 6 + 8 *
    // 32768 = 262,150 bytes. After the second block the file must end, with no closing command.
    at += 6 + 8 * size_t{n};
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(LoadLayer(*Open(bytes), 0)->GetHatchCount(), 40000);

  // The long polyline command carries id 1, the direction and the count as int32; a contour
  // without points writes nothing.
  TQGS_Slice open;
  AddContour(open, {{0, 0}, {4, 4}});
  open.AddContour();
  TMemoryStream longStream;
  TQGS_SliceExporter_CLI longWriter(&longStream, false, 1, 1, 0, CLI_EXPORT_BINARY_LONG, true);
  // No layer is started here, so the polyline command comes directly after the header and can be
  // compared from there to the end of the file.
  longWriter.WriteSlice(open);
  longWriter.Finish(nullptr);
  const std::string longBytes = longStream.ToString();
  const size_t command = longBytes.find("$$HEADEREND") + 11;
  const auto int32 = [](int32_t v) { return Word(static_cast<uint16_t>(v)) + Word(static_cast<uint16_t>(v >> 16)); };
  EXPECT_EQ(longBytes.substr(command), Word(130) + int32(1) + int32(2) + int32(2) + Real(0) +
                                           Real(0) + Real(4) + Real(4));

  // Contours as hatches: the closed square gives 4 hatches and no polyline.
  TQGS_Slice square;
  AddContour(square, UnitSquare());
  TMemoryStream asHatches;
  TQGS_SliceExporter_CLI segments(&asHatches, false, 1, 0.01f, 0, CLI_EXPORT_BINARY_LONG, true);
  // Each pair of neighbouring points becomes one hatch, so the 5 points of the closed square make
  // 4.
  segments.WriteContoursAsHatches = true;
  segments.WriteLayerStart(1);
  segments.WriteSlice(square);
  segments.Finish(nullptr);
  const auto back = LoadLayer(*Open(asHatches.ToString()), 0);
  EXPECT_EQ(back->GetContourCount(), 0);
  EXPECT_EQ(back->GetHatchCount(), 4);
}

TEST_F(CLI, OpeningReportsTheFileThenTheLayers) {
  for (const auto type : {CLI_EXPORT_ASCII, CLI_EXPORT_BINARY_SHORT, CLI_EXPORT_BINARY_LONG}) {
    const std::string bytes = Write(type, 0.01f, {0.1f, 0.2f, 0.3f, 0.4f}, 0);
    std::vector<int32_t> seen;
    // The handler itself repeats the position when an interval opens or closes.
    TProgressHandler progress([&](int32_t percent, const std::string&) {
      if (seen.empty() || seen.back() != percent) seen.push_back(percent);
    });
    auto* stream = new TMemoryStream;
    stream->WriteString(bytes);
    TQGS_CLIFile file(stream, true, &progress, nullptr);
    EXPECT_EQ(file.GetLayerCount(), 4);
    // The index pass maps the share of the file read into 0..50, growing only; the box pass
    // the share of the layers (25, 50, 75 of four) into 50..100.
    const auto half = std::find(seen.begin(), seen.end(), 50);
    ASSERT_NE(half, seen.end()) << type;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << type;
    // At least four different values must come before 50, so that the index pass reports its
    // progress in steps and not in one jump.
    EXPECT_GT(half - seen.begin(), 3) << type;
    // A quarter of the layers is 50 + 12.5 and three quarters 50 + 37.5. The expected 62 and 88
    // are these halves rounded to the even neighbour.
    EXPECT_EQ(std::vector<int32_t>(half, seen.end()), (std::vector<int32_t>{50, 62, 75, 88, 100}))
        << type;
  }
}
