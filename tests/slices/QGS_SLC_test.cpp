/*
 * Writes slice stacks with the SLC exporter and reads them back, and feeds the reader files
 * assembled byte by byte. The assembled files consist of header text closed by the end mark 0x1A,
 * 256 filler bytes, a one-byte table count, the table entries and then the layers. File and
 * Triangle build these parts, so a test can alter one of them and check units, extents, error
 * messages or progress reports.
 */
#include "slices/QGS_SLC.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProgressHandler.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace slicetest;

namespace {

auto Open(const std::string& bytes) { return OpenBytes<TQGS_SLCFile>(bytes); }

std::string U32(uint32_t value) {
  uint8_t bytes[4];
  PutUInt32(bytes, value);
  // The length is given explicitly because a zero byte would otherwise end the string early.
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

std::string F32(float value) {
  uint8_t bytes[4];
  PutFloat32(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

// A file of the header text, the table entries (thickness each) and the layer data.
std::string File(const std::string& header, const std::vector<float>& thicknesses,
                 const std::string& layers) {
  // The caller's header must bring its own end mark. The table count is a single byte, so 255
  // entries are the limit.
  std::string bytes = header + std::string(256, '\0') + static_cast<char>(thicknesses.size());
  for (float t : thicknesses) bytes += F32(0) + F32(t) + F32(0) + F32(0);
  return bytes + layers;
}

// One layer at z with one triangle boundary.
std::string Triangle(float z) {
  // Ten values of 4 bytes: z, one boundary, three vertices, a gap count of 0, then (0, 0), (1, 0)
  // and (0, 1).
  return F32(z) + U32(1) + U32(3) + U32(0) + F32(0) + F32(0) + F32(1) + F32(0) + F32(0) + F32(1);
}

}  // namespace

TEST(SLC, AStackComesBackWithItsLayersAndNoMore) {
  TMemorySliceFile source({0.1f, 0.2f, 0.3f},
                          {{UnitSquare(), {{2, 2}, {3, 2}, {3, 3}}}, {}, {UnitSquare()}});
  for (const bool millimetres : {true, false}) {
    TMemoryStream stream;
    TQGS_SliceExporter_SLC writer(&stream, false, 3, 0.1f, millimetres, 1);
    for (int32_t i = 0; i < 3; ++i) writer.ExportLayer(source, i, source.Heights[i]);
    writer.Finish(nullptr);
    const std::string bytes = stream.ToString();
    // These three bytes are the end mark with its line end, so the written header fills exactly
    // 512 bytes in either unit.
    EXPECT_EQ(bytes.substr(509, 3), "\r\n\x1A");
    EXPECT_EQ(bytes.find("-SLCVER 2.0 -UNIT "), 0u);
    // The program's version, not the build system's.
    EXPECT_NE(bytes.find(" -PACKAGE korvane 7.4.0 -EXTENTS "), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\xFF\xFF\xFF\xFF");

    // The end record, one thickness above the last layer, is no layer of its own.
    auto file = Open(bytes);
    ASSERT_EQ(file->GetLayerCount(), 3) << millimetres;
    EXPECT_EQ(file->GetHeader().Millimetres, millimetres);
    EXPECT_EQ(file->GetHeader().PartType, 1);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(file->GetLayerZ(i), source.Heights[i], 1e-5);
      EXPECT_EQ(LoadLayer(*file, i)->GetContourCount(), static_cast<int32_t>(source.Layers[i].size()));
    }
    // An index past the last layer gives 0 instead of raising an error.
    EXPECT_EQ(file->GetLayerZ(3), 0);
    EXPECT_NEAR(file->GetOutbox().Maximum.z, 0.3f, 1e-5);
    EXPECT_NEAR(file->GetLayerThickness(), 0.1f, 1e-6);
    const auto first = LoadLayer(*file, 0);
    EXPECT_EQ(first->GetContour(0)->Count, 5);
    // Three points were written and three return: no closing point is added.
    EXPECT_EQ(first->GetContour(1)->Count, 3);
    EXPECT_NEAR(ContourPoints(*first, 1)[2].first, 3, 1e-5);
    // The header keeps its extents in the file's unit, so 3 mm reads as about 0.118 for inches,
    // while the box below is in millimetres.
    EXPECT_NEAR(file->GetHeader().Extents.Maximum.x, millimetres ? 3 : 3 / 25.4, 1e-3);
    EXPECT_NEAR(file->GetOutbox().Maximum.x, 3, 1e-5);
  }
}

TEST(SLC, TheHeaderDecidesUnitsExtentsAndWhereTheDataStarts) {
  // The scale turns file units into millimetres: for inches, z 2 becomes 50.8 and a thickness of
  // 0.5 becomes 12.7. Keywords and unit names ignore case, an unknown unit counts as millimetres,
  // and an empty table gives thickness 0. Extents stay unscaled, and are 0 when the header names
  // none.
  struct Case {
    std::string bytes;
    float scale;
    float maxX;  // of the extents
    float thickness;
  } cases[] = {
      {File("-SLCVER 2.0 -UNIT INCH -EXTENTS 0,1 0,2 0,3\r\n\x1A", {0.5f}, Triangle(2)), 25.4f, 1, 12.7f},
      {File("-SLCVER 2.0 -unit Inch\r\n\x1A", {0.5f}, Triangle(2)), 25.4f, 0, 12.7f},
      {File("-UNIT MM -EXTENTS 0,1.5 0,2 0,3\r\n\x1A", {}, Triangle(2)), 1, 1.5f, 0},
      {File("-UNIT FEET\x1A", {0.5f}, Triangle(2)), 1, 0, 0.5f},
      // The data starts after the first end mark, wherever the line ends are.
      {File("-UNIT MM\r\nmore text\r\n\x1A", {0.5f}, Triangle(2)), 1, 0, 0.5f},
  };
  for (const Case& c : cases) {
    auto file = Open(c.bytes);
    ASSERT_EQ(file->GetLayerCount(), 1);
    EXPECT_FLOAT_EQ(file->GetLayerZ(0), 2 * c.scale);
    EXPECT_FLOAT_EQ(file->GetLayerThickness(), c.thickness);
    EXPECT_FLOAT_EQ(file->GetHeader().Extents.Maximum.x, c.maxX);
    EXPECT_FLOAT_EQ(ContourPoints(*LoadLayer(*file, 0), 0)[1].first, c.scale);
    EXPECT_FLOAT_EQ(file->GetOutbox().Maximum.z, 2 * c.scale);
  }
  for (const auto& [header, type] : {std::pair{"-TYPE PART", 1}, {"-type Support", 2},
                                     {"-TYPE WEB ", 3}, {"-TYPE BOX", 0}, {"-UNIT MM", 0}}) {
    // There is no layer data here, not even an end record, and the file must still open.
    EXPECT_EQ(Open(File(std::string(header) + "\r\n\x1A", {}, ""))->GetHeader().PartType, type)
        << header;
  }
  // Reading stops at the first negative count, the end record, which adds no layer.
  auto ended = Open(File("-UNIT MM\x1A", {}, Triangle(1) + F32(1.5f) + U32(0xFFFFFFFF) + "junk"));
  EXPECT_EQ(ended->GetLayerCount(), 1);
  EXPECT_FLOAT_EQ(ended->GetLayerZ(0), 1);
  EXPECT_EQ(ended->GetLayerZ(1), 0);
}

TEST(SLC, TheReaderNamesWhatIsWrong) {
  // In the first two cases the mark lies behind 3000 blanks or behind a zero byte, where the
  // search does not reach it. The third z range lacks its upper value, hence the empty text in the
  // message. A boundary count of 0x7FFFFFFF is positive, so it is no end record, but the file
  // cannot hold that many.
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {std::string(3000, ' ') + "\x1A", "invalid SLC header: no end mark"},
      {std::string("-UNIT MM") + '\0' + "\x1A" + std::string(300, '\0'),
       "invalid SLC header: no end mark"},
      {File("-EXTENTS 0,1 0,2 0\r\n\x1A", {}, ""), "\"\" is an invalid float"},
      {File("-EXTENTS 0,1 0,x 0,3\r\n\x1A", {}, ""), "\"x\" is an invalid float"},
      {File("\x1A", {}, F32(0) + U32(0x7FFFFFFF)), "invalid SLC boundary count"},
      {File("\x1A", {}, F32(0) + U32(1) + U32(0xFFFFFFF0) + U32(0) + F32(0)),
       "invalid SLC vertex count"},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedMessage([&] { Open(c.bytes); }), c.message);
}

TEST(SLC, IndexingReportsAfterEveryHundredthLayer) {
  std::string layers;
  for (int i = 0; i < 250; ++i) layers += Triangle(0.1f * static_cast<float>(i));
  const std::string bytes = File("-SLCVER 2.0\r\n\x1A", {0.1f}, layers);
  std::vector<int32_t> seen;
  TProgressHandler progress([&](int32_t percent, const std::string&) { seen.push_back(percent); });
  auto* stream = new TMemoryStream;
  stream->WriteString(bytes);
  // Constructed directly because Open in this file takes no progress handler.
  TQGS_SLCFile file(stream, true, &progress, nullptr);
  EXPECT_EQ(file.GetLayerCount(), 250);
  // After layers 100 and 200: the share of the file read then, in whole percent.
  const int64_t layer = static_cast<int64_t>(Triangle(0).size());
  const int64_t head = static_cast<int64_t>(bytes.size()) - 250 * layer;
  EXPECT_EQ(seen, (std::vector<int32_t>{0, static_cast<int32_t>((head + 100 * layer) * 100 / static_cast<int64_t>(bytes.size())),
                                        static_cast<int32_t>((head + 200 * layer) * 100 / static_cast<int64_t>(bytes.size()))}));
}
