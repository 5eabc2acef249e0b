/*
 * Checks the CLF reader from single numbers up to whole layers. The first tests drive
 * TLFFormatReader directly on a memory stream. The others build a file as a byte string, with Clf
 * joining header, layer list, layers and end record, and pass it to Open. Opening parses the
 * header and the layer list; what is inside a layer is parsed when LoadLayer asks for it. Header
 * faults therefore have to raise in Open, and layer faults in LoadLayer.
 */
#include "slices/QGS_CLF.h"

#include "foundation/FileStreams.h"
#include "slices/QGS_Slice.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/LFRecords.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace lfrecords;
using namespace slicetest;

namespace {

auto Open(const std::string& bytes) { return OpenBytes<TQGS_CLFFile>(bytes); }

std::string Version(int major = 1) { return R(1, V(major) + V(0)); }
std::string Count(int count) { return R(2, V(count)); }

struct TLayer {
  float Z;
  std::string Children;  // of the layer record
};

// Header (identifier, then the children given), a layer list pointing at the layers in order,
// the layers and the end record. Seek positions are written 4 bytes wide.
std::string Clf(const std::string& headerChildren, const std::vector<TLayer>& layers,
                const std::string& extraEntries = "") {
  const std::string header = R(0, R(0, S8("Arcam Layer File")) + headerChildren);
  std::string listBody;
  int64_t position = 0;
  // Builds the list for layers whose first record begins at start. The next position is the
  // previous one plus the full size of that layer's record, so a position names the start of a
  // record and not its content.
  auto entries = [&](int64_t start) {
    std::string body;
    int64_t at = start;
    for (const TLayer& layer : layers) {
      body += R(0, R(0, F({layer.Z})) + R(1, V(static_cast<uint64_t>(at), 3)));
      at += static_cast<int64_t>(R(2, layer.Children).size());
    }
    return R(1, body + extraEntries);
  };
  // The positions are part of the list, but the first of them depends on the list's length. As
  // they have a fixed width, a trial list built from 0 is as long as the final one, and header
  // plus trial list gives the place of the first layer. A width that followed the value would
  // break this.
  const std::string sized = entries(0);
  position = static_cast<int64_t>(header.size() + sized.size());
  std::string file = header + entries(position);
  for (const TLayer& layer : layers) file += R(2, layer.Children);
  return file + R(3, "");
}

// The points as a point section with its count.
std::string PointSection(const Points& points) {
  std::string section;
  for (auto [x, y] : points) section += F({x, y});
  return R(1, V(points.size())) + R(3, section);
}

// The polygon carries type 0, its format and a number of points but no coordinates: it takes that
// many points from the layer's point section.
std::string Polygon(int format, int count) {
  return R(2, R(0, V(0)) + R(1, V(format)) + R(3, V(count)));
}

}  // namespace

// The top three bits of the first byte count the bytes that follow; its low five bits are the
// highest part of the value. 21 00 is 001 00001 and 00: one more byte, 1 * 256 + 0 = 256. 40 01 00
// is 256 as well, so a longer form than needed is accepted. With seven more bytes 5 + 56 = 61 bits
// are left, hence the largest value 2^61 - 1.
TEST(LFFormatReader, VariableLengthIntegersCountTheirBytesInTheFirst) {
  struct Case {
    std::string Bytes;
    int64_t Value;
    // ReadInt32 keeps the low 32 bits as a signed number, so 0xFFFFFFFF becomes -1 without an
    // error.
    int32_t Low32;
  } cases[] = {
      {"\x05", 5, 5},
      {std::string("\x21\x00", 2), 256, 256},
      {"\x3F\xFF", 8191, 8191},
      {std::string("\x40\x01\x00", 3), 256, 256},
      {"\x80\xFF\xFF\xFF\xFF", 0xFFFFFFFFll, -1},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", (int64_t{1} << 61) - 1, -1},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    // One copy is for ReadVarInt, one for ReadInt32. Both must use up exactly their own bytes, so
    // that the third read meets the end of the stream and raises.
    stream.WriteString(c.Bytes + c.Bytes);
    stream.SetPosition(0);
    TLFFormatReader reader(stream);
    EXPECT_EQ(reader.ReadVarInt(), c.Value) << c.Value;
    EXPECT_EQ(reader.ReadInt32(), c.Low32) << c.Value;
    EXPECT_EQ(reader.GetPosition(), static_cast<int64_t>(2 * c.Bytes.size()));
    EXPECT_EQ(RaisedMessage([&] { reader.ReadVarInt(); }), "Stream read error");
  }
  EXPECT_EQ(V(256), std::string("\x21\x00", 2));
}

TEST(LFFormatReader, StringsAndRecords) {
  TMemoryStream stream;
  const std::string text =
      R(7, S8("abc")) + R(8, std::string("Z\0\xDF\0\x3D\xD8\x00\xDE\0\0", 10)) + R(9, "x") +
      R(10, std::string(70000, 'a')) + R(11, std::string(65534, 'b') + '\0') + "\x05";
  stream.WriteString(text);
  stream.SetPosition(0);
  TLFFormatReader reader(stream);
  TLFRecordHeader record = reader.ReadRecordHeader();
  EXPECT_EQ(record.Id, 7);
  EXPECT_EQ(record.StartPosition, 0);
  EXPECT_EQ(record.ContentPosition, 2);
  EXPECT_EQ(reader.ReadString(record.Length), "abc");
  EXPECT_FALSE(reader.IsInsideRecord(record));
  record = reader.ReadRecordHeader();
  // U+00DF is one unit, U+1F600 a surrogate pair.
  EXPECT_EQ(reader.ReadWideString(record.Length), "Z\xC3\x9F\xF0\x9F\x98\x80");
  record = reader.ReadRecordHeader();
  // One byte is not a whole 16-bit unit: the text is empty, yet the byte is consumed and the
  // record is finished.
  EXPECT_EQ(reader.ReadWideString(record.Length), "");
  EXPECT_FALSE(reader.IsInsideRecord(record));
  record = reader.ReadRecordHeader();
  EXPECT_EQ(record.Length, 70000);
  // 70,000 bytes exceed the limit for a text. The result is empty and the position stays inside
  // the record, so SkipRecord is needed to reach the next one.
  EXPECT_EQ(reader.ReadString(record.Length), "");
  EXPECT_TRUE(reader.IsInsideRecord(record));
  reader.SkipRecord(record);
  // The longest text that is read: 65,535 bytes with its end.
  record = reader.ReadRecordHeader();
  EXPECT_EQ(reader.ReadString(record.Length), std::string(65534, 'b'));
  EXPECT_EQ(reader.ReadVarInt(), 5);
  // A skip beyond the end fails before it moves.
  reader.SetPosition(0);
  EXPECT_EQ(RaisedMessage([&] { reader.Skip(static_cast<int64_t>(text.size()) + 1); }),
            "Stream read error");
  EXPECT_EQ(reader.GetPosition(), 0);
}

TEST(LFFormatReader, BlocksAcrossTheEndOfTheBuffer) {
  // The reader takes the stream in pieces of 4,096 bytes; values may straddle them.
  for (const size_t lead : {4093u, 4094u, 4095u, 4096u, 4097u}) {
    TMemoryStream stream;
    // With a lead of 4,093 the first float has three bytes in the first piece and one in the
    // second; with 4,096 it starts exactly at the second. The 5,000 bytes exceed a piece, so one
    // ReadBlock has to join several. The last two bytes decode to 256 + 7 = 263.
    stream.WriteString(std::string(lead, 'x') + F({1.5f}) + std::string(5000, 'y') + F({2.5f}) +
                       "\x21\x07");
    stream.SetPosition(0);
    TLFFormatReader reader(stream);
    std::vector<uint8_t> block;
    reader.ReadBlock(block, static_cast<int64_t>(lead));
    EXPECT_EQ(block.back(), 'x') << lead;
    EXPECT_EQ(reader.ReadFloat32(), 1.5f) << lead;
    reader.ReadBlock(block, 5000);
    EXPECT_EQ(std::count(block.begin(), block.end(), 'y'), 5000) << lead;
    EXPECT_EQ(reader.ReadFloat32(), 2.5f) << lead;
    EXPECT_EQ(reader.ReadVarInt(), 263) << lead;
    EXPECT_EQ(reader.GetRemaining(), 0) << lead;
  }
}

// Polygons take their points by count, and the place in the section carries over from one group to
// the next. Format 0 repeats its first point at the end, format 1 stays as it is, format 2 makes a
// hatch of each pair. Its 5 points give the hatches (0,9)-(1,9) and (2,9)-(3,9), and the fifth is
// used up without a result. Format 7 delivers nothing but still takes 2 points, so the last
// polygon starts at (2,2).
TEST(CLF, PolygonsDrawTheirPointsFromTheSectionInOrder) {
  const Points points = {{0, 0}, {1, 0}, {1, 1}, {0, 1},          // format 0 of 4
                         {5, 5}, {6, 5}, {6, 6}, {5, 6},          // format 1 of 4
                         {0, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9},  // format 2 of 5
                         {7, 7}, {8, 8},                          // format 7 of 2
                         {2, 2}, {3, 3}};                         // format 1 of 2
  const std::string group = R(2, Polygon(0, 4) + Polygon(1, 4) + R(9, "junk")) +
                            R(2, Polygon(2, 5) + Polygon(7, 2) + Polygon(1, 2));
  const std::string bytes = Clf(Version() + Count(3) + R(3, F({-1, -2, -3, 4, 5, 6})),
                                {{0.05f, PointSection(points) + group},
                                 {0.1f, group},
                                 {0.15f, R(1, V(0)) + R(3, F({0, 0})) + group}});
  auto file = Open(bytes);
  ASSERT_EQ(file->GetLayerCount(), 3);
  EXPECT_FLOAT_EQ(file->GetLayerZ(0), 0.05f);
  EXPECT_FLOAT_EQ(file->GetLayerZ(1), 0.1f);
  EXPECT_TRUE(file->IsInvalidLayer(0));
  EXPECT_TRUE(file->IsInvalidLayer(5));
  EXPECT_EQ(file->GetOutbox().Minimum.z, -3);
  EXPECT_EQ(file->GetOutbox().Maximum.y, 5);

  const auto slice = LoadLayer(*file, 0);
  EXPECT_EQ(AllContours(*slice), (std::vector<Points>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
                                                      {{5, 5}, {6, 5}, {6, 6}, {5, 6}},
                                                      {{2, 2}, {3, 3}}}));
  ASSERT_EQ(slice->GetHatchCount(), 2);
  EXPECT_EQ(slice->GetHatch(0)->x1, 0);
  EXPECT_EQ(slice->GetHatch(0)->x2, 1);
  EXPECT_EQ(slice->GetHatch(1)->x1, 2);
  EXPECT_EQ(slice->GetHatch(1)->x2, 3);
  EXPECT_EQ(slice->Z, 0);
  // A layer without a point section delivers nothing, whatever polygons it has.
  EXPECT_EQ(LoadLayer(*file, 1)->GetContourCount(), 0);
  // With a point count of 0 the section is passed over, whatever it holds.
  EXPECT_EQ(LoadLayer(*file, 2)->GetContourCount(), 0);
  // Index 3 lies past the table of three layers and gives an empty slice, not an error.
  EXPECT_EQ(LoadLayer(*file, 3)->GetContourCount(), 0);

  const auto placed = LoadLayer(*file, 0, 10, 20);
  EXPECT_EQ(ContourPoints(*placed, 0)[1], (std::pair{11.f, 20.f}));
  EXPECT_EQ(placed->GetHatch(0)->y2, 29);
}

TEST(CLF, TheHeaderSizesTheLayerTable) {
  const TLayer layer{0.2f, PointSection({{0, 0}, {1, 1}}) + R(2, Polygon(1, 2))};
  // A header without a count, or with 0, still yields the one layer listed. Of five entries for a
  // count of 3 the last two are dropped. In "seek 0" the height 9 is lost with its entry, which
  // leaves 0 at index 1, and 0.3 lands at index 2.
  struct Case {
    std::string Name;
    std::string Bytes;
    int32_t Layers;
    std::vector<float> Z;
  } cases[] = {
      {"no count", Clf(Version(), {layer}), 1, {0.2f}},
      {"count 0", Clf(Version() + Count(0), {layer}), 1, {0.2f}},
      {"count 3 of 5",
       Clf(Version() + Count(3), {layer, layer, layer, layer, layer}),
       3,
       {0.2f, 0.2f, 0.2f}},
      // A position of 0 drops the entry; the next entry keeps its number.
      {"seek 0",
       Clf(Version() + Count(3), {layer},
           R(0, R(0, F({9})) + R(1, V(0))) + R(0, R(0, F({0.3f})) + R(1, V(2)))),
       3,
       {0.2f, 0, 0.3f}},
  };
  for (const Case& c : cases) {
    auto file = Open(c.Bytes);
    ASSERT_EQ(file->GetLayerCount(), c.Layers) << c.Name;
    for (int32_t i = 0; i < c.Layers; ++i) EXPECT_FLOAT_EQ(file->GetLayerZ(i), c.Z[i]) << c.Name;
    // The layer's points reach x = 1, but the header has no box, and opening does not work one out
    // from the geometry.
    EXPECT_EQ(file->GetOutbox().Maximum.x, 0) << c.Name;
  }
  // The layer list read before the header finds no table.
  const std::string header = R(0, R(0, S8("Arcam Layer File")) + Count(2));
  const std::string list = R(1, R(0, R(0, F({1})) + R(1, V(5))));
  auto late = Open(list + header + R(3, ""));
  EXPECT_EQ(late->GetLayerCount(), 2);
  EXPECT_EQ(late->GetLayerZ(0), 0);
  // The record at position 0 is then read as the layer.
  EXPECT_EQ(RaisedMessage([&] { LoadLayer(*late, 0); }), "CLF Import - Invalid layer section!");

  // The children need not follow the order of their ids: the thickness comes before the box here.
  // An id alone makes a model, with a layer thickness of 0.1. The 9s of the model's box stay out
  // of the file's outbox.
  auto models = Open(Clf(Version() +
                             R(4, R(0, V(7)) + R(1, S16("Part")) + R(3, F({0.05f})) +
                                      R(2, F({0, 0, 0, 9, 9, 9})) + R(6, S16("note"))) +
                             R(4, R(0, V(8))),
                         {layer}));
  ASSERT_EQ(models->GetModels().size(), 2u);
  EXPECT_EQ(models->GetModels()[0].Id, 7);
  EXPECT_EQ(models->GetModels()[0].Name, "Part");
  EXPECT_EQ(models->GetModels()[0].Text, "note");
  EXPECT_FLOAT_EQ(models->GetModels()[0].LayerThickness, 0.05f);
  EXPECT_FLOAT_EQ(models->GetModels()[1].LayerThickness, 0.1f);
  EXPECT_EQ(models->GetOutbox().Maximum.x, 0);
}

TEST(CLF, TheReaderNamesWhatIsWrong) {
  const std::string good = PointSection({{0, 0}, {1, 1}, {2, 2}}) + R(2, Polygon(1, 3));
  const std::string identifier = R(0, S8("Arcam Layer File"));
  // An entry must be used up exactly by the values read from it, so a version of three numbers or
  // a box of seven floats is refused. The over-long texts fail in the same way, since 70,000 bytes
  // are not read and leave the record unfinished. The identifier is compared with regard to case.
  // The last two files end where a further record, or its 1,000 announced bytes, should be.
  struct Case {
    std::string Bytes;
    std::string Message;
  } cases[] = {
      {R(0, R(1, S8("Arcam Layer File"))) + R(3, ""), "CLF Read error: Invalid file header"},
      {R(0, R(0, S8("Arcam layer file"))) + R(3, ""), "CLF Read error: Invalid file identifier"},
      {Clf(Version(2), {}), "CLF Read error: unknown file version"},
      {Clf(R(1, V(1) + V(0) + V(0)), {}), "CLF Read error: invalid file version entry"},
      {Clf(R(2, V(1) + V(1)), {}), "CLF Read error: invalid layer number entry"},
      {Clf(R(3, F({0, 0, 0, 1, 1, 1, 1})), {}), "CLF Read error: invalid bounding box entry"},
      {Clf(R(4, R(0, V(1)) + R(1, std::string(70000, 'a'))), {}),
       "CLF Read error: invalid model id entry"},
      {Clf(R(4, R(0, V(1) + V(1))), {}), "CLF Read error: invalid model id entry"},
      {Clf(R(4, R(0, V(1)) + R(6, std::string(70000, 'a'))), {}),
       "CLF Read error: invalid model id entry"},
      {Clf(R(4, R(0, V(1)) + R(2, F({0, 0, 0, 0, 0, 0, 0}))), {}),
       "CLF Read error: invalid bounding box entry"},
      {Clf(R(4, R(0, V(1)) + R(3, F({0, 0}))), {}),
       "CLF Read error: invalid layer thickness entry"},
      {Clf(R(4, R(1, S16("no id"))), {}), "CLF Read error: missing model information"},
      {Clf(Count(1), {}, R(0, R(0, F({1, 1})))), "CLF Read error: invalid layer z level"},
      {Clf(Count(1), {}, R(0, R(1, V(1) + V(1)))), "CLF Read error: invalid layer seek position"},
      // A layer count the file cannot hold is refused before the table is made.
      {Clf(Count(1 << 30), {}), "CLF Read error: invalid layer number entry"},
      {R(0, identifier), "Stream read error"},
      {R(0, identifier) + V(9) + V(1000), "Stream read error"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RaisedMessage([&] { Open(c.Bytes); }), c.Message) << c.Message;

  // The three points of good are all taken by its own polygon, so one more point is too many. Five
  // floats are 20 bytes where 3 points need 24. In the last case 2^28 points of 8 bytes match the
  // announced 2^31 bytes, so count and length agree and the file's size is what refuses them.
  struct LayerCase {
    std::string Children;
    std::string Message;
  } layerCases[] = {
      {R(1, V(3) + V(3)), "CLF Import - Invalid layer point count!"},
      {good + R(3, F({0, 0, 0, 0, 0, 0})), "CLF Import - Duplicate point section!"},
      {R(1, V(3)) + R(3, F({0, 0, 0, 0, 0})), "CLF Import - Invalid point section!"},
      {good + R(2, R(2, R(0, V(0) + V(0)))), "CLF Import - Invalid layer polygon type!"},
      {good + R(2, R(2, R(1, V(0) + V(0)))), "CLF Import - Invalid layer polygon format!"},
      {good + R(2, R(2, R(3, V(1) + V(0)))), "CLF Import - Invalid layer polygon pointcount!"},
      {good + R(2, Polygon(0, 1)), "CLF Import - too many points!"},
      // A point section longer than the file is refused before it is allocated.
      {R(1, V(1 << 28)) + V(3) + V(int64_t{1} << 31), "Stream read error"},
  };
  for (const LayerCase& c : layerCases) {
    // Open stands outside RaisedMessage: the file has to open without an error, whatever its layer
    // holds.
    auto file = Open(Clf(Version() + Count(1), {{0.1f, c.Children}}));
    EXPECT_EQ(RaisedMessage([&] { LoadLayer(*file, 0); }), c.Message) << c.Message;
  }
}
