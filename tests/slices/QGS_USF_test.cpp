/*
 * Writes layers into memory through TQGS_SliceExporter_USF, reads them back through TQGS_USFFile,
 * and compares the loaded slices or the raw bytes. The tests rely on one layout: a 248-byte
 * header, a table of 48 bytes per layer, then blocks of a 24-byte header and 8 bytes per point. An
 * exporter is normally driven with SetLayerZ, WriteSlice and NextLayer per layer and a closing
 * Finish. The damage tests overwrite fields at fixed offsets in good bytes and check the raised
 * message, so a change of layout has to be carried into those offsets.
 */
#include "slices/QGS_USF.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace slicetest;

namespace {

// The position is left just behind the prefix, because the reader takes the stream's current
// position as the start of its data.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes, const std::string& prefix = "") {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(prefix + bytes);
  stream->SetPosition(static_cast<int64_t>(prefix.size()));
  return stream;
}

// Passing true hands the released stream over to the reader, which then owns it.
std::unique_ptr<TQGS_USFFile> Reader(const std::string& bytes, const std::string& prefix = "") {
  return std::make_unique<TQGS_USFFile>(StreamOf(bytes, prefix).release(), true, nullptr, nullptr);
}

// A finished file with one layer per slice, the layers at 0.1, 0.2, …
std::string Written(const std::vector<const TQGS_Slice*>& slices, float units = 0.001f) {
  // The exporter gets false for ownership because the stream lives on the stack. The bytes are
  // copied out after Finish, since the table holds zeros until then.
  TMemoryStream stream;
  TQGS_SliceExporter_USF exporter(&stream, false, static_cast<int32_t>(slices.size()), units);
  for (size_t i = 0; i < slices.size(); ++i) {
    exporter.SetLayerZ(0.1f * static_cast<float>(i + 1));
    exporter.WriteSlice(*slices[i]);
    exporter.NextLayer();
  }
  exporter.Finish(nullptr);
  return stream.ToString();
}

// The slice starts out empty, so whatever it holds afterwards came from this one layer.
std::unique_ptr<TQGS_Slice> Load(TQGS_USFFile& file, int32_t layer) {
  auto slice = std::make_unique<TQGS_Slice>();
  file.LoadSlice(layer, *slice, false, nullptr, nullptr);
  return slice;
}

// Overwrites width bytes in place, lowest byte first. The cast turns a negative value into two's
// complement, so -3 at width 4 becomes FD FF FF FF. Offset plus width must stay inside the string.
void Patch(std::string& bytes, size_t offset, int64_t value, int width) {
  PutLE(reinterpret_cast<uint8_t*>(bytes.data()) + offset, static_cast<uint64_t>(value), width);
}

TEST(QGS_USF, CoordinatesAreRoundedHalfToEvenInUnits) {
  TQGS_Slice slice;
  AddContour(slice, {{1.25f, 1.75f}, {-0.25f, 0.75f}});
  const std::string bytes = Written({&slice}, 0.5f);
  // Header, table, then the block: its header and the two points.
  const auto* point = reinterpret_cast<const uint8_t*>(bytes.data()) + 248 + 48 + 24;
  // Divided by the unit 0.5, the coordinates are 2.5, 3.5, -0.5 and 1.5, all exact ties, so each
  // goes to its even neighbour: 2, 4, 0 and 2. Rounding halves away from zero would give 3, 4, -1
  // and 2.
  EXPECT_EQ(GetInt32(point), 2);
  EXPECT_EQ(GetInt32(point + 4), 4);
  EXPECT_EQ(GetInt32(point + 8), 0);
  EXPECT_EQ(GetInt32(point + 12), 2);
  auto file = Reader(bytes);
  EXPECT_EQ(file->Unit, 0.5f);
  EXPECT_EQ(ContourPoints(*Load(*file, 0), 0), (Points{{1, 2}, {0, 1}}));
}

// A table entry points at the layer's last block and each block names the one before it, so
// loading meets the blocks in the opposite order to writing.
TEST(QGS_USF, BlocksChainBackwardsAndReadInReverse) {
  TQGS_Slice slice;
  AddContour(slice, {{0, 0}, {1, 0}, {1, 1}});
  Points long_;
  for (int i = 0; i < 1500; ++i) long_.emplace_back(i * 0.001f, 1);
  AddContour(slice, long_);
  slice.AddContour();  // empty: skipped
  for (int i = 0; i < 600; ++i) slice.AddHatch(nullptr, i * 0.01f, 0, i * 0.01f, 1);
  const std::string bytes = Written({&slice});
  // Three blocks are expected: two contours and one that holds the 600 hatches as 1200 points.
  // That makes 296 bytes of header and table, 72 of block headers and 2703 * 8 = 21624 of points,
  // 21992 in total.
  EXPECT_EQ(bytes.size(), 248u + 48 + 3 * 24 + (3 + 1500 + 1200) * 8u);
  auto file = Reader(bytes);
  EXPECT_EQ(file->GetTableEntry(0).BlockCount, 3);
  const auto back = Load(*file, 0);
  ASSERT_EQ(back->GetHatchCount(), 600);
  // Only the blocks are reversed. Inside the hatch block the order stays, so hatch 599 is still
  // the last one added, at 599 * 0.01.
  EXPECT_FLOAT_EQ(back->GetHatch(599)->x1, 5.99f);
  ASSERT_EQ(back->GetContourCount(), 2);
  // The contour written second is loaded first, hence 1500 points at index 0 and 3 at index 1.
  EXPECT_EQ(back->GetContour(0)->Count, 1500);
  EXPECT_EQ(back->GetContour(1)->Count, 3);
  EXPECT_FLOAT_EQ(back->GetPoint(back->GetContour(0), 1499)->x, 1.499f);
}

TEST(QGS_USF, RawLayersCollectTwoPointContoursAsHatches) {
  TMemoryStream stream;
  TQGS_SliceExporter_USF exporter(&stream, false, 1, 0.001f);
  TQGS_USFPolyPoint points[] = {{1, 2}, {3, 4}, {0, 0}, {10, 0}, {10, 10}, {0, 10},
                                {0, 0}, {5, 6}, {7, 8}};
  // The counts split the nine points into a segment, a closed square of five points and another
  // segment. Both segments go into one hatch block, which with the square's block makes two.
  const int32_t counts[] = {2, 5, 2};
  exporter.SetLayerZ(0.5f);
  exporter.WriteRawLayer(0, points, true, 3, counts);
  exporter.Finish(nullptr);
  EXPECT_EQ(exporter.GetTableEntry(0).BlockCount, 2);
  const std::string bytes = stream.ToString();
  // The hatch block comes last, with its four points.
  const auto* last = reinterpret_cast<const uint8_t*>(bytes.data()) + exporter.GetTableEntry(0).ChainHead;
  // A block header begins with its point count, followed by a kind field that is 1 for hatches.
  EXPECT_EQ(GetInt32(last), 4);
  EXPECT_EQ(GetInt32(last + 4), 1);
  auto file = Reader(bytes);
  const auto back = Load(*file, 0);
  ASSERT_EQ(back->GetHatchCount(), 2);
  const TQGS_SliceHatch* h = back->GetHatch(1);
  // Multiplies in long double and rounds to float once, which allows an exact comparison with the
  // loaded values instead of a tolerance.
  const auto steps = [](int32_t n) { return static_cast<float>(n * static_cast<long double>(0.001f)); };
  EXPECT_EQ((std::vector<float>{h->x1, h->y1, h->x2, h->y2}),
            (std::vector<float>{steps(5), steps(6), steps(7), steps(8)}));
  ASSERT_EQ(back->GetContourCount(), 1);
  EXPECT_EQ(back->GetContour(0)->Count, 5);

  // A single hatch gets its block too.
  TMemoryStream single;
  TQGS_SliceExporter_USF singleWriter(&single, false, 1, 0.001f);
  TQGS_USFPolyPoint pair[] = {{1, 2}, {3, 4}};
  const int32_t pairCount[] = {2};
  singleWriter.WriteRawLayer(0, pair, true, 1, pairCount);
  EXPECT_EQ(singleWriter.GetTableEntry(0).BlockCount, 1);

  // Without the flag every contour is a block.
  TQGS_USFPolyPoint again[] = {{1, 2}, {3, 4}};
  const int32_t two[] = {2};
  TMemoryStream other;
  TQGS_SliceExporter_USF plain(&other, false, 1, 0.001f);
  plain.WriteRawLayer(0, again, false, 1, two);
  EXPECT_EQ(plain.GetTableEntry(0).BlockCount, 1);
  // The first contour has the smallest accepted count, 2; the single point of the second is what
  // raises.
  const int32_t one[] = {2, 1};
  EXPECT_EQ(RaisedMessage([&] { plain.WriteRawLayer(0, again, false, 2, one); }),
            "invalid point count!");
  EXPECT_EQ(RaisedMessage([&] { plain.WriteBlockHeader(0, 0, 0); }), "invalid point count!");
}

TEST(QGS_USF, HeaderAndTableOnlyFinishWrites) {
  TMemoryStream stream;
  TQGS_SliceExporter_USF exporter(&stream, false, 3, 0.001f);
  TQGS_Slice slice;
  AddContour(slice, {{1, 1}, {2, 1}, {2, 2}});
  for (float z : {0.5f, 0.2f, 0.9f}) {
    exporter.SetLayerZ(z);
    // Only the first layer gets a contour; the other two have a height and no blocks.
    if (z == 0.5f) exporter.WriteSlice(slice);
    exporter.NextLayer();
  }
  // Unfinished: the zero table makes every layer empty.
  {
    // The layer count can already be read before Finish, while heights and block chains still come
    // back as zero.
    auto unfinished = Reader(stream.ToString());
    EXPECT_EQ(unfinished->GetLayerCount(), 3);
    EXPECT_EQ(Load(*unfinished, 0)->GetContourCount(), 0);
    EXPECT_EQ(unfinished->GetLayerZ(0), 0);
  }
  // Layers beyond the count keep appending to the last one.
  exporter.SetLayerZ(0.7f);
  exporter.WriteSlice(slice);
  exporter.Finish(nullptr);
  auto file = Reader(stream.ToString());
  EXPECT_EQ(file->GetLayerZ(0), 0.5f);
  EXPECT_EQ(file->GetLayerZ(2), 0.7f);
  EXPECT_EQ(Load(*file, 2)->GetContourCount(), 1);
  const TOutboxRecord box = file->GetOutbox();
  // The box covers every height that was set, in any order. Its maximum stays 0.9 although layer 2
  // has since moved to 0.7.
  EXPECT_EQ(box.Minimum.z, 0.2f);
  EXPECT_EQ(box.Maximum.z, 0.9f);
  EXPECT_EQ(box.Minimum.x, 1);
  EXPECT_EQ(box.Maximum.y, 2);
  // Loading a layer outside the range leaves the slice empty without an error, whereas asking for
  // its height raises.
  EXPECT_EQ(Load(*file, -1)->GetContourCount(), 0);
  EXPECT_EQ(Load(*file, 3)->GetContourCount(), 0);
  EXPECT_EQ(RaisedMessage([&] { file->GetLayerZ(3); }), "invalid usf file layer: 3");
  EXPECT_EQ(RaisedMessage([&] { file->GetLayerZ(-1); }), "invalid usf file layer: -1");

  TMemoryStream none;
  // An exporter for zero layers can be constructed; the error comes with the first height.
  TQGS_SliceExporter_USF empty(&none, false, 0, 0.001f);
  EXPECT_EQ(RaisedMessage([&] { empty.SetLayerZ(1); }), "Invalid LayerCount");
}

TEST(QGS_USF, OffsetsCountFromTheStartOfTheUSFData) {
  TQGS_Slice slice;
  AddContour(slice, {{1, 1}, {2, 1}, {2, 2}});
  // With 1000 bytes in front, a reader that took table or chain offsets from the start of the
  // stream would land in the padding.
  auto file = Reader(Written({&slice}), std::string(1000, 'x'));
  EXPECT_EQ(ContourPoints(*Load(*file, 0), 0), (Points{{1, 1}, {2, 1}, {2, 2}}));
}

TEST(QGS_USF, DamagedFilesRaiseTheFormatsErrors) {
  TQGS_Slice slice;
  AddContour(slice, {{1, 1}, {2, 1}, {2, 2}});
  const TQGS_Slice* two[] = {&slice, &slice};
  const std::string good = Written({two[0], two[1]});
  // The first block takes 24 + 3 * 8 = 48 bytes after the 344 bytes of header and table, so the
  // second starts at 392 and the stream ends at 440.
  const int64_t head = 248 + 2 * 48 + 3 * 8 + 24;  // the second layer's block
  struct Case {
    size_t offset;
    int64_t value;
    int width;
    const char* message;
    bool onLoad;
  } cases[] = {
      {0, 0x7561DE33, 4, "invalid USF file sign", false},
      {44, 2, 4, "invalid USF file version", false},
      {76, 0, 4, "invalid USF file layer count!", false},
      {76, -3, 4, "invalid USF file layer count!", false},
      {76, 1 << 26, 4, "invalid USF file layer count!", false},
      {48, 0, 4, "invalid USF file units!", false},
      {48, 0xBF800000, 4, "invalid USF file units!", false},  // -1.0
      {80, -8, 8, "invalid USF file index", false},
      {80, 1 << 20, 8, "invalid USF file index", false},
      // A table that starts inside the stream but runs past its end.
      {80, static_cast<int64_t>(good.size()) - 50, 8, "invalid USF file layer count!", false},
      // The first layer: one block with chain head 0.
      {248 + 4, 0, 8, "invalid USF file index", true},
      {248 + 4, 1 << 20, 8, "invalid USF file index", true},
      // A chain that ends before its block count.
      {248, 2, 4, "invalid USF file index", true},
      {248 + 2 * 48, 0, 4, "invalid USF point count", true},
      {248 + 2 * 48, 1 << 28, 4, "invalid USF point count", true},
      // The second layer's block claims a point more than the stream holds.
      {static_cast<size_t>(head), 4, 4, "invalid USF point count", false},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so no earlier patch can hide or cause an error.
    std::string bytes = good;
    Patch(bytes, c.offset, c.value, c.width);
    // Opening and both loads share one call because some damage is noticed by the constructor and
    // some only when a layer is loaded.
    std::string message = RaisedMessage([&] {
      auto file = Reader(bytes);
      Load(*file, 0);
      Load(*file, 1);
    });
    EXPECT_EQ(message, c.message) << c.offset << " " << c.value;
  }
  EXPECT_EQ(RaisedMessage([&] { Reader(good.substr(0, 100)); }), "Stream read error");

  // A block that names itself as its predecessor would loop: chains must run backwards.
  std::string looped = good;
  // The second layer's entry sits at 248 + 48. With a block count of 2 the reader has to follow
  // the predecessor field, 16 bytes into the block, which now holds the block's own offset 392.
  Patch(looped, 248 + 48, 2, 4);
  Patch(looped, static_cast<size_t>(head) + 16, head, 8);
  EXPECT_EQ(RaisedMessage([&] { Load(*Reader(looped), 1); }), "invalid USF file index");
}

TEST(QGS_USF, FileExporterLeavesNothingUntilFinished) {
  const std::string name = GetTempFolder() + "usf_export_test.usf";
  TQGS_Slice slice;
  AddContour(slice, {{1, 1}, {2, 1}, {2, 2}});
  {
    TQGS_SliceExporter_USF exporter(name, 1, 0.001f);
    exporter.SetLayerZ(1);
    exporter.WriteSlice(slice);
    // The final name must stay unused while writing is under way, and also after an exporter is
    // destroyed without Finish.
    EXPECT_FALSE(UniCodeFileExists(name));
  }
  EXPECT_FALSE(UniCodeFileExists(name));
  {
    TQGS_SliceExporter_USF exporter(name, 1, 0.001f);
    exporter.SetLayerZ(1);
    exporter.WriteSlice(slice);
    exporter.Finish(nullptr);
  }
  auto file = TQGS_USFFile::CreateFromFile(name);
  EXPECT_EQ(file->GetLayerZ(0), 1);
  EXPECT_EQ(Load(*file, 0)->GetContourCount(), 1);
  // The reader goes first, since some platforms refuse to delete a file that is still open.
  file.reset();
  UniCodeDeleteFile(name);
}

}  // namespace
