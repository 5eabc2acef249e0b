/*
 * Checks the CLS reader on files put together from keywords and 32-bit numbers. A file is a header
 * of 256-byte blocks, from V3 or V4 or made by Header, then Layer and Border records one after
 * another. The header's version decides whether a border has a byte for closing. Opening walks the
 * records to find the layers, and LoadLayer parses one of them again, so an error can come from
 * either step.
 */
#include "slices/QGS_CLS.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "slices/QGS_Slice.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace slicetest;

namespace {

auto Open(const std::string& bytes) { return OpenBytes<TQGS_CLSFile>(bytes); }

std::string I32(int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

// The header text in blocks of 256 bytes: `blocks` blocks, every one but the last ending in
// a non-zero byte.
std::string Header(const std::string& text, int blocks = 1) {
  std::string bytes = text;
  // The zero fill makes the last block end in a zero byte, which tells the reader that the header
  // is over. A block ending in another byte means that a further one follows.
  bytes.resize(static_cast<size_t>(256 * blocks), '\0');
  for (int b = 0; b + 1 < blocks; ++b) bytes[static_cast<size_t>(256 * b + 255)] = ' ';
  return bytes;
}

std::string V3() { return Header("CONCEPT LASER SLICE FILE VERSION 0003;"); }
std::string V4() { return Header("Concept Laser Slice File Version 0004;"); }

// The keyword's 9 characters and three numbers make 21 bytes, which the expected error positions
// count on. Lengths are stored in ten-thousandths: 0.05 becomes 500.
std::string Layer(float z) {
  return "NEW_LAYER" + I32(static_cast<int32_t>(z * 10000)) + I32(0) + I32(0);
}

// One border; closed is the version-4 byte, -1 for version 3.
std::string Border(const Points& points, int closed = -1) {
  std::string bytes = "NEW_BORDER" + I32(1);
  if (closed >= 0) bytes += static_cast<char>(closed);
  bytes += I32(static_cast<int32_t>(points.size()));
  for (auto [x, y] : points)
    bytes += I32(static_cast<int32_t>(x * 10000)) + I32(static_cast<int32_t>(y * 10000));
  return bytes;
}

// The first point differs in x and y, so that a closing point made of the wrong ones shows.
const Points Open3 = {{0.5f, 0}, {1, 0}, {1, 1}};

}  // namespace

TEST(CLS, HeaderBlocksPlaceTheData) {
  // The header ends after four blocks even if none of them ends in zero: the case cut to 1,024
  // bytes has a space at the end of each. The keyword is accepted in any mix of case shown here.
  struct Case {
    std::string Name;
    std::string Header;
    int64_t DataStart;
    bool Version4;
  } cases[] = {
      {"one block", V4(), 256, true},
      {"two blocks", Header("concept laser slice file version 0003;", 2), 512, false},
      {"four full blocks", Header("Concept Laser slice file VERSION 0004;", 5).substr(0, 1024),
       1024, true},
      {"upper case", V3(), 256, false},
  };
  for (const Case& c : cases) {
    auto file = Open(c.Header + Layer(0.05f) + Border(Open3, c.Version4 ? 1 : -1));
    EXPECT_EQ(file->GetDataStart(), c.DataStart) << c.Name;
    EXPECT_EQ(file->IsVersion4(), c.Version4) << c.Name;
    ASSERT_EQ(file->GetLayerCount(), 1) << c.Name;
    EXPECT_FLOAT_EQ(file->GetLayerZ(0), 0.05f) << c.Name;
    EXPECT_EQ(LoadLayer(*file, 0)->GetContour(0)->Count, 4) << c.Name;
  }
}

TEST(CLS, BordersCloseAsTheirFlagSays) {
  const Points closed = {{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 0}};
  // A version 3 border has no flag and is closed. Closing adds the first point at the end, unless
  // the contour already ends there or has no points at all. In "core field" SUPPORT has no data,
  // so the next keyword follows it directly; the border after it is written out by hand, with 5000
  // for 0.5 and a zero flag that keeps it open.
  struct Case {
    std::string Name;
    std::string Bytes;
    Points Contour;
  } cases[] = {
      {"v4 open", V4() + Layer(1) + Border(Open3, 0), Open3},
      {"v4 closed", V4() + Layer(1) + Border(Open3, 1), closed},
      {"v4 closed already", V4() + Layer(1) + Border(closed, 1), closed},
      {"v3", V3() + Layer(1) + Border(Open3), closed},
      // The int32 after "NEW_CORE" starts with a letter; the keyword stops at the table's.
      {"core field",
       V4() + Layer(1) + "NEW_CORE" + "ABCD" + "INC_OFFSETS" + I32(7) + "SUPPORTNEW_BORDER" +
           I32(1) + '\0' + I32(3) + I32(5000) + I32(0) + I32(10000) + I32(0) + I32(10000) +
           I32(10000),
       Open3},
      // A border of no points that ends the file still reads.
      {"empty last border", V4() + Layer(1) + Border({}, 1), {}},
      {"zero bytes before keywords",
       V4() + Layer(1) + std::string(3, '\0') + "NEW_SKIN" + I32(1) + "NEW_QUADRANT" +
           std::string(16, 'Q') + "NEW_ISLAND" + std::string(16, '\0') + Border(Open3, 0),
       Open3},
  };
  for (const Case& c : cases) {
    auto file = Open(c.Bytes);
    const auto slice = LoadLayer(*file, 0);
    ASSERT_EQ(slice->GetContourCount(), 1) << c.Name;
    EXPECT_EQ(ContourPoints(*slice, 0), c.Contour) << c.Name;
  }
}

TEST(CLS, LayersEndAtTheNextLayer) {
  auto file = Open(V4() + Layer(0.1f) + Border(Open3, 1) + Border({{2, 2}, {3, 2}}, 0) +
                   Layer(0.2f) + Border({{-1, 5}, {4, -2}}, 0));
  ASSERT_EQ(file->GetLayerCount(), 2);
  EXPECT_EQ(LoadLayer(*file, 0)->GetContourCount(), 2);
  const auto last = LoadLayer(*file, 1);
  EXPECT_EQ(AllContours(*last), (std::vector<Points>{{{-1, 5}, {4, -2}}}));
  const TOutboxRecord box = file->GetOutbox();
  EXPECT_EQ((std::vector<float>{box.Minimum.x, box.Minimum.y, box.Minimum.z}),
            (std::vector<float>{-1, -2, 0.1f}));
  EXPECT_EQ((std::vector<float>{box.Maximum.x, box.Maximum.y, box.Maximum.z}),
            (std::vector<float>{4, 5, 0.2f}));

  const auto placed = LoadLayer(*file, 0, 10, 0);
  // The last point is the one added by closing, and the offset applies to it too: 0.5 + 10.
  EXPECT_EQ(ContourPoints(*placed, 0).back(), (std::pair{10.5f, 0.f}));
  // An index past the last layer raises here, unlike in the CLF and CLI readers.
  EXPECT_EQ(RaisedMessage([&] { LoadLayer(*file, 2); }), "List index out of bounds (2)");
}

TEST(CLS, TheReaderNamesWhatIsWrong) {
  const std::string layer = Layer(1) + Border(Open3, 1);
  // The 300-byte header fails because its first block ends in a space and so calls for a second,
  // of which 44 bytes are there. For "#" the reported position is where the walk stands, 277; for
  // an unknown keyword it is behind its 9 letters, 256 + 21 + 9 = 286.
  struct Case {
    std::string Bytes;
    std::string Message;
  } cases[] = {
      {V4().substr(0, 255), "could not read header"},
      {Header("x", 2).substr(0, 300), "could not read header"},
      {Header("concept laser slice file version") + layer, "invalid cls header"},
      {Header("concept laser slice file version 0005;") + layer, "invalid cls version: 0005"},
      {V4() + Layer(1) + "NEW_BORDER" + I32(1) + '\1' + I32(-1), "PointCount < 0"},
      // After the layer record the walk meets "#" at 256 + 21.
      {V4() + Layer(1) + "#", "parse error at file position: 277"},
      {V4() + Layer(1) + "NEW_THING" + I32(0), "parse error at file position: 286"},
      // Counts the file cannot hold are refused before anything is read for them.
      {V4() + Layer(1) + "NEW_BORDER" + I32(1) + '\1' + I32(1 << 28), "ran into EOF"},
      {V4() + Layer(1) + "NEW_BORDER" + I32(1 << 28), "ran into EOF"},
      {V4() + "NEW_LAYER" + I32(1), "ran into EOF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RaisedMessage([&] { Open(c.Bytes); }), c.Message) << c.Message;

  // An unknown keyword that ends the file stops the walk without an error; loading the
  // layer meets it.
  auto file = Open(V4() + layer + "NEW_THING");
  // The layer takes 21 + 43 bytes, so the position behind the keyword is 256 + 64 + 9 = 329.
  EXPECT_EQ(RaisedMessage([&] { LoadLayer(*file, 0); }),
            "parse error at file position: " + std::to_string(V4().size() + layer.size() + 9));
}
