/*
 * Builds SLM files from nested records and checks the layers, box, progress reports and errors
 * that the reader produces. TSlm joins a header, the layers, a seek table and a checksum record;
 * tests set its fields and pass Bytes to Open. The reader finds each layer through the seek table,
 * so the positions written there must match the assembled bytes. Opening already goes through the
 * layer data to form the box and verify the checksum, which is why damaged layers fail there and
 * not on loading.
 */
#include "slices/QGS_SLM.h"

#include "foundation/FileStreams.h"
#include "foundation/ProgressHandler.h"
#include "slices/QGS_Slice.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/LFRecords.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lfrecords;
using namespace slicetest;

namespace {

auto Open(const std::string& bytes, TProgressHandler* progress = nullptr) {
  return OpenBytes<TQGS_SLMFile>(bytes, progress);
}

// A model record with id 1, a name and the top slice number, from which the reader derives the
// layer count.
std::string Model(int top) { return R(5, R(6, V(1)) + R(7, S8("part")) + R(22, V(top))); }

struct TLayer {
  // Written to the seek table, not to the layer record; the reader divides it by the z unit to get
  // the height.
  int ZLevel;
  std::string Children;  // of the layer record
};

struct TSlm {
  std::string Identifier = "SLM-Layerfile";
  std::string HeaderChildren;  // after identifier, version and seek-table position
  std::vector<TLayer> Layers;
  std::string ExtraEntries;  // appended to the seek table

  // The layers, then the seek table, then the CRC record; positions are written 4 bytes wide.
  std::string Body() const {
    // Called twice: first with 0 just to measure the header, then with the real position. This
    // works because the position has a fixed width, so the header's size does not depend on its
    // value.
    auto header = [&](int64_t seekTable) {
      return R(1, R(2, S8(Identifier)) + R(3, V(1) + V(0)) +
                      R(4, V(static_cast<uint64_t>(seekTable), 3)) + HeaderChildren);
    };
    int64_t at = static_cast<int64_t>(header(0).size());
    std::string layers, entries;
    for (const TLayer& layer : Layers) {
      // The entry is made before the position moves on, so it points at the first byte of this
      // layer's record.
      entries += R(9, R(23, V(static_cast<uint64_t>(at), 3)) + R(24, V(layer.ZLevel)));
      const std::string record = R(10, layer.Children);
      layers += record;
      at += static_cast<int64_t>(record.size());
    }
    // After the loop the position is the end of the last layer, which is where the seek table
    // starts.
    return header(at) + layers + R(8, entries + ExtraEntries);
  }
  std::string Bytes() const { return WithCRC(Body()); }
};

// Its record holds a child of an unknown id, which is passed over.
std::string Square() {
  // Three corners, (0, 0), (1, 0) and (1, 1), left open so that the reader has to close the
  // outline.
  return R(11, R(18, V(1) + V(2)) + R(40, "\x05\x05") + R(19, F({0, 0, 1, 0, 1, 1})));
}

}  // namespace

TEST(SLM, LayersOfPolygonsHatchesAndPointSequences) {
  TSlm slm;
  slm.HeaderChildren = Model(2);
  slm.Layers = {{1500, Square() + R(12, R(18, V(1) + V(1)) + R(20, F({0, 5, 9, 8}))) +
                           R(28, R(18, V(1) + V(1)) + R(29, F({3, 4, 6, 7}))) + R(99, "x")},
                {3000, R(11, R(19, ""))}};
  auto file = Open(slm.Bytes());
  ASSERT_EQ(file->GetLayerCount(), 2);
  // Without a z unit in the header the divisor is 1000, so level 1500 is 1.5.
  EXPECT_FLOAT_EQ(file->GetLayerZ(0), 1.5f);
  EXPECT_FLOAT_EQ(file->GetLayerZ(1), 3.0f);
  EXPECT_TRUE(file->IsInvalidLayer(0));
  EXPECT_EQ(file->GetLayerZ(-1), 0);
  EXPECT_EQ(file->GetLayerZ(2), 0);

  const auto slice = LoadLayer(*file, 0);
  // The first point is appended even when the last already equals it.
  EXPECT_EQ(AllContours(*slice), (std::vector<Points>{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}));
  // One real hatch and two single points; each point becomes a hatch 0.01 long in x, from 3 to
  // 3.01 for the first.
  ASSERT_EQ(slice->GetHatchCount(), 3);
  const TQGS_SliceHatch& hatch = *slice->GetHatch(0);
  EXPECT_EQ((std::vector<float>{hatch.x1, hatch.y1, hatch.x2, hatch.y2}),
            (std::vector<float>{0, 5, 9, 8}));
  EXPECT_EQ(slice->GetHatch(1)->x1, 3);
  EXPECT_FLOAT_EQ(slice->GetHatch(1)->x2, 3.01f);
  EXPECT_EQ(slice->GetHatch(2)->y2, 7);
  // The slice itself carries no height; it has to be asked from the file.
  EXPECT_EQ(slice->Z, 0);
  EXPECT_EQ(LoadLayer(*file, 1)->GetContourCount(), 0);

  // The box takes every stored point (the marks without their length) at its layer's z.
  const TOutboxRecord box = file->GetOutbox();
  EXPECT_EQ((std::vector<float>{box.Minimum.x, box.Minimum.y, box.Minimum.z}),
            (std::vector<float>{0, 0, 1.5f}));
  // The second layer at z 3 has no points, so it does not raise the top of the box.
  EXPECT_EQ((std::vector<float>{box.Maximum.x, box.Maximum.y, box.Maximum.z}),
            (std::vector<float>{9, 8, 1.5f}));

  // The shift of 10 in x applies to contours and hatches alike, and the length of the marks stays
  // 0.01.
  const auto placed = LoadLayer(*file, 0, 10, 0);
  EXPECT_EQ(ContourPoints(*placed, 0)[1], (std::pair{11.f, 0.f}));
  EXPECT_FLOAT_EQ(placed->GetHatch(1)->x2, 13.01f);
}

TEST(SLM, TheModelsAndTheSeekTableMakeTheLayers) {
  // The highest top slice of all models sets the layer count: 10 and 25 give 25, and without
  // models the count here is 1. Identifiers may begin with SLM or MTT and use a hyphen or a space.
  // A z unit of 100 turns level 1500 into 15. Z lists just the leading layers to check, and a
  // layer without a seek entry has height 0.
  struct Case {
    std::string Name;
    std::string Identifier;
    std::string HeaderChildren;
    std::string ExtraEntries;
    int32_t Layers;
    std::vector<float> Z;
  } cases[] = {
      {"top slices 10 and 25", "MTT Layerfile", Model(10) + Model(25), "", 25, {1.5f, 0}},
      {"no models", "SLM Layerfile", "", "", 1, {1.5f}},
      // A name of no characters is one byte, its end.
      {"z unit 100", "MTT-Layerfile",
       Model(2) + R(5, R(7, S8("")) + R(22, V(1))) + R(27, V(100)), "", 2, {15, 0}},
      // An entry numbered at or above the layer count drops.
      {"entry beyond", "SLM-Layerfile", Model(1), R(9, R(23, V(1)) + R(24, V(1))), 1, {1.5f}},
  };
  for (const Case& c : cases) {
    TSlm slm;
    slm.Identifier = c.Identifier;
    slm.HeaderChildren = c.HeaderChildren;
    slm.Layers = {{1500, Square()}};
    slm.ExtraEntries = c.ExtraEntries;
    auto file = Open(slm.Bytes());
    ASSERT_EQ(file->GetLayerCount(), c.Layers) << c.Name;
    for (size_t i = 0; i < c.Z.size(); ++i)
      EXPECT_FLOAT_EQ(file->GetLayerZ(static_cast<int32_t>(i)), c.Z[i]) << c.Name;
  }
  TSlm slm;
  slm.HeaderChildren = Model(2);
  slm.Layers = {{1500, Square()}};
  auto file = Open(slm.Bytes());
  EXPECT_FLOAT_EQ(file->GetLayerZ(0), 1.5f);
  // The layer without an entry reads the header at position 0, which is no layer.
  EXPECT_EQ(file->GetLayerZ(1), 0);
  EXPECT_EQ(LoadLayer(*file, 1)->GetContourCount(), 0);
  EXPECT_EQ(file->GetModels()[0].Name, "part");
}

TEST(SLM, OpeningReportsEachLayer) {
  TSlm slm;
  slm.HeaderChildren = Model(4);
  slm.Layers = {{1, Square()}, {2, Square()}, {3, Square()}, {4, Square()}};
  std::vector<int32_t> seen;
  TProgressHandler progress([&](int32_t percent, const std::string&) { seen.push_back(percent); });
  Open(slm.Bytes(), &progress);
  // One 0 comes at the start, then i * 100 / 4 for each layer i from 0 to 3; 100 is not reported.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 25, 50, 75}));
}

TEST(SLM, EveryChangedByteBeforeTheValueFailsTheChecksum) {
  TSlm slm;
  slm.HeaderChildren = Model(1);
  slm.Layers = {{100, Square()}};
  const std::string bytes = slm.Bytes();
  // The unchanged file has to open first, or the failures below would prove nothing about the
  // changed byte.
  ASSERT_NO_THROW(Open(bytes));
  const size_t coordinates = bytes.find(F({0, 0, 1, 0, 1, 1}));
  ASSERT_NE(coordinates, std::string::npos);
  // The last four bytes are the stored checksum and are left out. Adding 4 to the index, rather
  // than taking it from the size, keeps the unsigned arithmetic from wrapping.
  for (size_t at = 0; at + 4 < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    const std::string message = RaisedMessage([&] { Open(changed); });
    // Where the change breaks the structure, the structure's own error may come first.
    EXPECT_NE(message, "") << at;
    // Within these 24 bytes, six floats, a flipped bit leaves all lengths and ids intact, so only
    // the checksum can notice it.
    if (at >= coordinates && at < coordinates + 24) {
      EXPECT_EQ(message, "SLM Read error: Checksum check failed") << at;
    }
  }
  // The check, fed in pieces, agrees with the CRC of the whole.
  TSlm large;
  large.HeaderChildren = Model(1);
  // 40,000 points make a record of 320,000 bytes, and the filler forms finite numbers when read as
  // floats.
  large.Layers = {{100, R(11, R(19, std::string(8 * 40000, '\x01')))}};
  EXPECT_NO_THROW(Open(large.Bytes()));
}

TEST(SLM, TheReaderNamesWhatIsWrong) {
  auto header = [](const std::string& children) { return R(1, children); };
  // The smallest header that passes the identifier check; the later cases add one faulty record to
  // it.
  const std::string id = R(2, S8("SLM-Layerfile"));
  // WithCRC gives these files a matching checksum, so the named fault is the one that surfaces.
  // Many cases put a second value into a record that must hold exactly one. A z unit of 0 is
  // refused because levels are divided by it. A 70,000-character name without an end shares its
  // message with the model id. The checksum record of three bytes is too short, and a file without
  // one runs out of data.
  struct Case {
    std::string Bytes;
    std::string Message;
  } cases[] = {
      {WithCRC(header(R(3, V(1) + V(0)))), "SLM Read error: Invalid file header"},
      {WithCRC(header(R(2, S8("slm-layerfile")))), "SLM Read error: Invalid file identifier"},
      {WithCRC(header(R(2, S8("SLM_Layerfile")))), "SLM Read error: Invalid file identifier"},
      {WithCRC(header(id + R(3, V(2) + V(0)))), "SLM Read error: unknown file version"},
      {WithCRC(header(id + R(3, V(1) + V(0) + V(0)))),
       "SLM Read error: invalid file version entry"},
      {WithCRC(header(id + R(4, V(0) + V(0)))), "SLM Read error: invalid seektable position"},
      {WithCRC(header(id + R(27, V(10) + V(0)))), "SLM Read error: invalid z unit entry"},
      {WithCRC(header(id + R(27, V(0)))), "SLM Read error: invalid z unit"},
      {WithCRC(header(id + R(27, V(0xFFFFFFFF)))), "SLM Read error: invalid z unit"},
      {WithCRC(header(id + R(5, R(6, V(1) + V(1))))), "SLM Read error: invalid model id entry"},
      {WithCRC(header(id + R(5, R(7, std::string(70000, 'a'))))),
       "SLM Read error: invalid model id entry"},
      {WithCRC(header(id + R(5, R(22, V(1) + V(1))))),
       "SLM Read error: invalid model top slice entry"},
      // A top slice the file cannot hold is refused before the table is made.
      {WithCRC(header(id + R(5, R(22, V(1 << 30))))),
       "SLM Read error: invalid model top slice entry"},
      {WithCRC(header(id + R(5, R(13, R(14, V(1) + V(1)))))),
       "SLM Read error: invalid build style id entry"},
      {WithCRC(header(id + R(5, R(13, R(15, F({1, 1})))))),
       "SLM Read error: invalid laser speed entry"},
      {WithCRC(header(id + R(5, R(13, R(16, F({1, 1})))))),
       "SLM Read error: invalid laser power entry"},
      {WithCRC(header(id + R(5, R(13, R(17, F({1, 1})))))),
       "SLM Read error: invalid laser focus entry"},
      {WithCRC(header(id + R(5, R(13, R(25, V(1) + V(1)))))),
       "SLM Read error: invalid point distance entry"},
      {WithCRC(header(id + R(5, R(13, R(26, V(1) + V(1)))))),
       "SLM Read error: invalid point exposure time entry"},
      {WithCRC(header(id + R(5, R(13, R(34, V(1) + V(1)))))),
       "SLM Read error: laser number time entry"},
      {WithCRC(header(id) + R(8, R(9, R(23, V(1) + V(1))))),
       "SLM Read error: invalid layer seek position"},
      {WithCRC(header(id) + R(8, R(9, R(24, V(1) + V(1))))),
       "SLM Read error: invalid layer z level"},
      {header(id) + R(21, "abc"), "SLM Read error: invalid crc section"},
      {header(id), "Stream read error"},
      // The seek-table position defaults to 0, where the header stands.
      {WithCRC(header(id)), "invalid SLM seek table"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RaisedMessage([&] { Open(c.Bytes); }), c.Message) << c.Message;

  // Polygons and point sequences need x and y pairs and hatches need groups of four, so 5, 5 and 3
  // floats do not divide evenly. The last case is only a record head, claiming 2^40 bytes with
  // nothing behind it.
  struct LayerCase {
    std::string Children;
    std::string Message;
  } layerCases[] = {
      {R(11, R(19, F({0, 0, 1, 0, 1}))), "SLM Read error: invalid polygon coordinate count"},
      {R(12, R(20, F({0, 0, 1, 0, 1}))), "SLM Read error: invalid hatch coordinate count"},
      {R(28, R(29, F({0, 0, 1}))), "SLM Read error: invalid point sequence coordinate count"},
      // A coordinate record longer than the file is refused before it is allocated.
      {R(11, V(19) + V(uint64_t{1} << 40)), "Stream read error"},
  };
  for (const LayerCase& c : layerCases) {
    TSlm slm;
    slm.Layers = {{1, c.Children}};
    // The checksum and seek table are valid here, so opening gets as far as the layer's own
    // records before it fails.
    EXPECT_EQ(RaisedMessage([&] { Open(slm.Bytes()); }), c.Message) << c.Message;
  }
}
