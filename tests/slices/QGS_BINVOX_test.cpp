#include "slices/QGS_BINVOX.h"

#include "foundation/FileStreams.h"
#include "slices/QGS_Slice.h"
#include "tests/RaisedMessage.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace slicetest;

namespace {

using Nodes = std::vector<std::pair<int32_t, int32_t>>;

// The traced contours of a raster with the given set cells.
std::vector<Nodes> Trace(int32_t width, int32_t height, const Nodes& cells, bool removeCollinear) {
  TRasterContourFinder finder(width, height);
  for (auto [c, r] : cells) finder.SetPixel(c, r, true);
  finder.BuildEdges();
  finder.TraceContours();
  if (removeCollinear) finder.RemoveCollinearNodes();
  return finder.GetContours();
}

// A file of dim d x d x d and the voxel data, scale 1 at the origin.
std::string File(int d, const std::string& data, const std::string& lineEnd = "\n") {
  const std::string n = std::to_string(d);
  return "#binvox 1" + lineEnd + "dim " + n + " " + n + " " + n + lineEnd + "translate 0 0 0" +
         lineEnd + "scale 1" + lineEnd + "data" + lineEnd + data;
}

// Run-length data of a d^3 grid whose set voxels are given as (x, y, layer).
std::string Voxels(int d, const std::vector<std::tuple<int, int, int>>& set) {
  std::vector<uint8_t> grid(static_cast<size_t>(d) * d * d, 0);
  for (auto [x, y, layer] : set) grid[static_cast<size_t>(d) * (layer + x * d) + y] = 1;
  std::string data;
  for (uint8_t v : grid) data += std::string{static_cast<char>(v), 1};
  return data;
}

auto Open(const std::string& bytes) { return OpenBytes<TQGS_BINVOXFile>(bytes); }

}  // namespace

TEST(RasterContourFinder, TracesCellsIntoLoops) {
  // One interior cell: a counter-clockwise square of 5 nodes, first node repeated.
  EXPECT_EQ(Trace(4, 4, {{1, 1}}, false),
            (std::vector<Nodes>{{{1, 2}, {1, 1}, {2, 1}, {2, 2}, {1, 2}}}));
  // Cells touching at a corner stay two loops.
  EXPECT_EQ(Trace(4, 4, {{0, 0}, {1, 1}}, false),
            (std::vector<Nodes>{{{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}},
                                {{1, 2}, {1, 1}, {2, 1}, {2, 2}, {1, 2}}}));
  // A 3 x 3 block loses the interior nodes of its runs; the start node stays.
  Nodes block;
  for (int c = 1; c <= 3; ++c)
    for (int r = 1; r <= 3; ++r) block.emplace_back(c, r);
  EXPECT_EQ(Trace(5, 5, block, true),
            (std::vector<Nodes>{{{1, 2}, {1, 1}, {4, 1}, {4, 4}, {1, 4}, {1, 2}}}));
  // The last column and row of the raster stay clear.
  EXPECT_TRUE(Trace(4, 4, {{3, 1}, {1, 3}}, false).empty());
  // A hole runs clockwise.
  Nodes ring = block;
  std::erase(ring, std::pair{2, 2});
  const auto loops = Trace(5, 5, ring, false);
  ASSERT_EQ(loops.size(), 2u);
  TQGS_Slice slice;
  for (const Nodes& loop : loops) {
    Points points;
    for (auto [c, r] : loop) points.emplace_back(static_cast<float>(c), static_cast<float>(r));
    AddContour(slice, points);
  }
  EXPECT_FLOAT_EQ(slice.GetContourArea(slice.GetContour(0)), 9);
  EXPECT_FLOAT_EQ(slice.GetContourArea(slice.GetContour(1)), -1);
}

TEST(BINVOX, LayersOfTheGrid) {
  // One voxel inside, one in the last x column: both trace.
  auto file = Open(File(4, Voxels(4, {{1, 1, 2}, {3, 0, 2}})));
  ASSERT_EQ(file->GetLayerCount(), 4);
  EXPECT_EQ(file->GetClassID(), 39);
  EXPECT_TRUE(file->IsVoxelSet(1, 1, 2));
  EXPECT_FALSE(file->IsVoxelSet(1, 2, 1));
  TQGS_Slice layer;
  file->LoadSlice(2, layer, true, nullptr, nullptr);
  ASSERT_EQ(layer.GetContourCount(), 2);
  EXPECT_GT(layer.GetContourArea(layer.GetContour(0)), 0);
  EXPECT_FLOAT_EQ(layer.Z, 2.0f / 3);
  EXPECT_FLOAT_EQ(file->GetOutbox().Maximum.x, 4.0f / 3);
  TQGS_Slice empty;
  file->LoadSlice(1, empty, true, nullptr, nullptr);
  EXPECT_EQ(empty.GetContourCount(), 0);

  // 32 cubed at scale 1: layer 31 at z 1; CR LF after "data" is passed over.
  std::string data;
  for (int i = 0; i < 129; ++i) data += std::string{'\0', '\xFF'};
  auto big = Open(File(32, data, "\r\n"));
  EXPECT_FLOAT_EQ(big->GetLayerZ(31), 1);
  EXPECT_EQ(big->GetLayerZ(0), 0);
}

TEST(BINVOX, TheReaderNamesWhatIsWrong) {
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"#binvox 1\ndim 4 4 4\n", "invalid BINVOX header: no data"},
      {File(1, std::string{'\0', '\x01'}), "invalid BINVOX dimension"},
      {"#binvox 1\ndim 2 2 1\ndata\n" + std::string{'\0', '\x04'}, "invalid BINVOX dimension"},
      // 1,000 cubed from four bytes.
      {File(1000, std::string{'\0', '\xFF', '\0', '\xFF'}), "invalid BINVOX dimension"},
      {"#binvox 1\ndim 4 x 4\ndata\n", "\"x\" is an invalid integer"},
      {"#binvox 1\ndim 4 4 4\nscale one\ndata\n", "\"one\" is an invalid float"},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedMessage([&] { Open(c.bytes); }), c.message);
  auto file = Open(File(4, Voxels(4, {})));
  EXPECT_EQ(RaisedMessage([&] { file->GetLayerZ(4); }), "invalid layer index");
}
