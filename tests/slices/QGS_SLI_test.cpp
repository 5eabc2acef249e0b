/*
 * Writes SLI files with the exporter, then checks both their raw bytes and what the reader makes
 * of them. A file here has 176 header bytes, the layers, and a lookup table of 6 bytes per layer
 * at the end. A layer opens with a 12-byte start command, followed by commands of a 16-bit code
 * and a 16-bit count with their coordinates, and closes with a one-byte end command. The offsets
 * used in the tests follow from this layout, so a change to it affects them all.
 */
#include "slices/QGS_SLI.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "foundation/StringResources.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace slicetest;

namespace {

// Registers the text that the writer's range error is expected to carry, and clears the shared
// string table afterwards so that no other test sees it.
class SLI : public ::testing::Test {
protected:
  void SetUp() override {
    StringResources().AddString("EXCEPTION_LAMINOR_PART_TOO_BIG", "Parts outside valid space!");
  }
  void TearDown() override { StringResources().Clear(); }
};

uint16_t U16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(GetLE(reinterpret_cast<const uint8_t*>(bytes.data()) + at, 2));
}

// One layer at z holding the slice, written with the scale; the file's bytes.
std::string WriteOne(const TQGS_Slice& slice, float z, float scale = 0.001f,
                     bool contoursAsHatches = false) {
  TMemoryStream stream;
  TQGS_SliceExporter_SLI writer(&stream, false, 1, scale, 0);
  writer.ContoursAsHatches = contoursAsHatches;
  // A layer is opened, filled and closed before Finish, and the bytes are taken last so that they
  // include the lookup table.
  writer.StartLayer(z);
  writer.WriteSlice(slice);
  writer.EndLayer();
  writer.Finish(nullptr);
  return stream.ToString();
}

auto Open(const std::string& bytes) { return OpenBytes<TQGS_SLIFile>(bytes); }

}  // namespace

TEST_F(SLI, AStackComesBackWithItsHeightsContoursAndHatches) {
  TMemorySliceFile source({0.1f, 0.2f, 0.3f},
                          {{UnitSquare()},
                           {UnitSquare(), {{2, 2}, {3, 2}, {3, 3}}},
                           {}});
  TMemoryStream stream;
  TQGS_SliceExporter_SLI writer(&stream, false, 3, 0.001f, 0);
  for (int32_t i = 0; i < 3; ++i) writer.ExportLayer(source, i, source.Heights[i]);
  writer.Finish(nullptr);

  auto file = Open(stream.ToString());
  ASSERT_EQ(file->GetLayerCount(), 3);
  EXPECT_EQ(file->GetClassID(), 1);
  EXPECT_FLOAT_EQ(file->Unit, 0.001f);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(file->GetLayerZ(i), source.Heights[i], 1e-6);
  EXPECT_EQ(AllContours(*LoadLayer(*file, 0)), std::vector<Points>{UnitSquare()});
  const auto second = LoadLayer(*file, 1);
  ASSERT_EQ(second->GetContourCount(), 2);
  EXPECT_EQ(second->GetContour(1)->Count, 3);
  EXPECT_NEAR(second->Z, 0.2f, 1e-6);
  // A layer of nothing reads back empty and counts as invalid.
  EXPECT_EQ(LoadLayer(*file, 2)->GetContourCount(), 0);
  EXPECT_TRUE(file->IsInvalidLayer(2));
  EXPECT_FALSE(file->IsInvalidLayer(1));
  // An index past the end is reported as invalid here, whereas loading a layer or asking for its z
  // raises an error.
  EXPECT_TRUE(file->IsInvalidLayer(3));
  const TOutboxRecord box = file->GetOutbox();
  EXPECT_EQ(box.Maximum.x, 3);
  EXPECT_FLOAT_EQ(box.Minimum.z, 0.1f);
  // The top layer holds no contours, yet its height still counts towards the box.
  EXPECT_FLOAT_EQ(box.Maximum.z, 0.3f);

  // Hatches: 70,000 go out as commands of 32,000, 32,000 and 6,000 and all come back->
  TQGS_Slice hatched;
  for (int i = 0; i < 70000; ++i) hatched.AddHatch(nullptr, 3, 1, 2, static_cast<float>(i % 50));
  const std::string bytes = WriteOne(hatched, 0.5f);
  // Skips the file header and the layer's start command, to the first hatch command.
  size_t at = 176 + 12;
  for (const uint16_t expected : {32000, 32000, 6000}) {
    EXPECT_EQ(U16(bytes, at), 4);
    EXPECT_EQ(U16(bytes, at + 2), expected);
    // Each hatch takes four 16-bit coordinates, so 32,000 of them with code and count fill 256,004
    // bytes.
    at += 4 + 8 * size_t{expected};
  }
  EXPECT_EQ(static_cast<uint8_t>(bytes[at]), 2);
  auto hatchFile = Open(bytes);
  EXPECT_EQ(hatchFile->GetOutbox().Minimum.x, 2);
  EXPECT_EQ(hatchFile->GetOutbox().Maximum.x, 3);
  EXPECT_EQ(hatchFile->GetOutbox().Minimum.y, 0);
  const auto back = LoadLayer(*hatchFile, 0);
  EXPECT_EQ(back->GetHatchCount(), 70000);
  EXPECT_FLOAT_EQ(back->GetHatch(69999)->x1, 3);
  EXPECT_FLOAT_EQ(back->GetHatch(69999)->x2, 2);
  EXPECT_FLOAT_EQ(back->GetHatch(69999)->y2, 49);
}

TEST_F(SLI, TheWriterRefusesWhatTheFormatCannotHold) {
  // Coordinates are stored as unsigned 16-bit multiples of the scale. With 0.001, a value of
  // -0.001 is one unit too low; 65.53, or 65,530 units, still passes and 65.531 does not. The z
  // height obeys the same limits even when the slice is empty.
  TQGS_Slice outside;
  AddContour(outside, {{-0.001f, 0}, {1, 0}, {1, 1}});
  TQGS_Slice tooLong;
  Points points(65001, {1, 1});
  AddContour(tooLong, points);
  TQGS_Slice fits;
  points.pop_back();
  AddContour(fits, points);
  TQGS_Slice hatchOutside;
  hatchOutside.AddHatch(nullptr, 0, 0, 65.531f, 0);
  const TQGS_Slice empty;
  struct Case {
    const TQGS_Slice* slice;
    float z;
    const char* message;
  } cases[] = {
      {&outside, 0.1f, "Parts outside valid space!"},
      {&hatchOutside, 0.1f, "Parts outside valid space!"},
      {&empty, 65.531f, "Parts outside valid space!"},
      {&empty, 65.53f, ""},
      {&empty, 0, ""},
      {&tooLong, 0.1f, "SLI only supports polylines of a complexity up to 65000 points!"},
      {&fits, 0.1f, ""},
  };
  // An empty message stands for a write that raised nothing.
  for (const Case& c : cases)
    EXPECT_EQ(RaisedMessage([&] { WriteOne(*c.slice, c.z); }), c.message) << c.z;
  // 65,000 points are one polyline command.
  const std::string bytes = WriteOne(fits, 0.1f);
  EXPECT_EQ(U16(bytes, 176 + 12), 3);
  EXPECT_EQ(U16(bytes, 176 + 14), 65000);
}

TEST_F(SLI, ContoursAsHatchesAndTheZOffset) {
  TQGS_Slice square;
  AddContour(square, UnitSquare());
  const auto asHatches = LoadLayer(*Open(WriteOne(square, 0.1f, 0.001f, true)), 0);
  EXPECT_EQ(asHatches->GetContourCount(), 0);
  // One hatch for each side of the square.
  EXPECT_EQ(asHatches->GetHatchCount(), 4);

  TMemorySliceFile source({0.2f}, {{UnitSquare()}});
  TMemoryStream stream;
  TQGS_SliceExporter_SLI writer(&stream, false, 1, 0.001f, 5);
  EXPECT_EQ(writer.GetZOffset(), 5);
  writer.ExportLayer(source, 0, 0.2f);
  writer.Finish(nullptr);
  const std::string bytes = stream.ToString();
  // The height follows the one-byte start code: (0.2 + 5) / 0.001 = 5200 units.
  EXPECT_EQ(U16(bytes, 176 + 1), 5200);
  auto file = Open(bytes);
  // Reading does not take the offset off again; the table and the loaded layer both give the
  // shifted height.
  EXPECT_FLOAT_EQ(file->GetLayerZ(0), 5.2f);
  EXPECT_FLOAT_EQ(LoadLayer(*file, 0)->Z, 5.2f);
}

TEST_F(SLI, TheReaderNamesWhatIsWrong) {
  TQGS_Slice square;
  AddContour(square, UnitSquare());
  const std::string good = WriteOne(square, 0.1f);  // 176 header bytes, layer, 6 index bytes
  const size_t indexAt = good.size() - 6;
  // Copies the good file and overwrites width bytes at the given offset, so each case differs from
  // a readable file in one field.
  const auto with = [&good](size_t at, uint32_t value, int width) {
    std::string bytes = good;
    PutLE(reinterpret_cast<uint8_t*>(bytes.data()) + at, value, width);
    return bytes;
  };
  // The cut files are one byte short of the size they need. The two huge values test sums beyond
  // 32 bits: 0xFFFFFFF0 + 160 is 4294967440, which would wrap to 144 and pass the size check. In
  // the same way, 6 bytes for each of 0x7FFFFFFF layers must be counted in 64 bits.
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {good.substr(0, 47), "Invalid SLI File (size < 48 bytes)"},
      {with(3, 'X', 1), "Invalid SLI File (invalid file sign)"},
      {with(20, 0, 1), "Invalid SLI File (invalid file sign)"},
      {with(40, 104, 2), "Unknown SLI Format"},
      {with(42, 2, 2), "Unknown SLI Format"},
      {with(44, 47, 4), "Unknown SLI Format"},
      {good.substr(0, 63), "Invalid SLI File (size < 64)"},
      {good.substr(0, 175), "Invalid SLI File (size < 176)"},
      {with(48, 0xFFFFFFF0u, 4), "Invalid SLI File (size < 4294967440)"},
      {with(64 + 84, 0x3851B717u, 4), "Invalid Units"},  // 0.00005
      {good.substr(0, good.size() - 1), "Invalid SLI Lookup Table (size < " +
                                            std::to_string(good.size()) + ")"},
      {with(64 + 40, 0x7FFFFFFFu, 4), "Invalid SLI Lookup Table (size < " +
                                          std::to_string(indexAt + 6ull * 0x7FFFFFFF) + ")"},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedMessage([&] { Open(c.bytes); }), c.message);

  // Layer data: the start command, the command bytes and counts that overrun the file.
  struct LayerCase {
    std::string bytes;
    const char* message;
  } layers[] = {
      {with(176, 7, 1), "invalid layer entry"},
      {with(176 + 11, 1, 1), "invalid layer entry"},
      {with(indexAt + 2, 0xFFFF00, 4), "invalid layer entry"},
      {with(176 + 12, 9, 1), "invalid layer data"},
      {with(176 + 14, 60000, 2), "invalid layer data"},
      {with(indexAt - 1, 0, 1), "invalid layer data"},
  };
  // Opening must succeed, since this damage only shows when the layer is loaded. The cases spoil,
  // in order, the start code, the last byte of the start command, the layer position in the lookup
  // table, the first command code, its point count, and the end command in the layer's last byte.
  for (const LayerCase& c : layers) {
    auto file = Open(c.bytes);
    EXPECT_EQ(RaisedMessage([&] { LoadLayer(*file, 0); }), c.message);
  }
  auto file = Open(good);
  // The file has one layer, so 1 is the first index past the end.
  EXPECT_EQ(RaisedMessage([&] { LoadLayer(*file, 1); }), "invalid layer index");
  EXPECT_EQ(RaisedMessage([&] { file->GetLayerZ(-1); }), "invalid layer index");
}
