/*
 * Round-trips slice layers through the SSL exporter and reader, and feeds the reader hand-written
 * SSL text to pin down its headers, entities, progress reports and error messages. In the round
 * trips an in-memory source is exported layer by layer into a TMemoryStream, Finish ends the
 * output, and the stream's text is then opened as a TQGS_SSLFile. Opening yields the layer count
 * and heights; contours and hatches are checked after loading a single layer by index.
 */
#include "slices/QGS_SSL.h"

#include "foundation/FileStreams.h"
#include "foundation/ProgressHandler.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace slicetest;

namespace {

// Malformed text raises from this call, so the error cases wrap it in RaisedMessage.
auto Open(const std::string& bytes, TProgressHandler* progress = nullptr) {
  return OpenBytes<TQGS_SSLFile>(bytes, progress);
}

// Lists point counts in contour order. A repeated closing point counts too, which is how the tests
// tell closed output from open.
std::vector<int32_t> Counts(const TQGS_Slice& slice) {
  std::vector<int32_t> counts;
  for (int32_t i = 0; i < slice.GetContourCount(); ++i) counts.push_back(slice.GetContour(i)->Count);
  return counts;
}

// Contours in memory plus two hatches per layer.
class THatchedFile : public TMemorySliceFile {
public:
  using TMemorySliceFile::TMemorySliceFile;
  // Layer 1 of the round trip has no contours but still gets both hatches.
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override {
    TMemorySliceFile::LoadSlice(layer, target, processed, position, state);
    target.AddHatch(nullptr, 0, 0.5f, 1, 0.5f);
    target.AddHatch(nullptr, 0, 0.25f, 1, 0.25f);
  }
};

}  // namespace

TEST(SSL, BothVersionsReadBackWhatTheyCarry) {
  // The square already repeats its first point (5 points), while the triangle is left open.
  // Closing therefore gives 5 + 1 = 6 for the square, and version 0 also makes 3 + 1 = 4 and 2 + 1
  // = 3 of the others. In version 20 the two-point contour joins the two hatches, giving 3.
  const std::vector<Points> contours = {UnitSquare(), {{2, 2}, {3, 2}, {3, 3}}, {{4, 4}, {5, 5}}};
  THatchedFile source({0.1f, 0.2f}, {contours, {}});
  struct Case {
    int32_t version;
    bool forceOpen;
    bool german;
    std::vector<int32_t> counts;
    int32_t hatches;
  } cases[] = {
      // Closed contours gain their first point once more; two-point contours turn into hatches.
      {20, false, false, {6, 3}, 3},
      {20, false, true, {6, 3}, 3},
      {20, true, false, {5, 3}, 3},
      // Version 0 closes every contour and drops the hatches.
      {0, true, false, {6, 4, 3}, 0},
  };
  for (const Case& c : cases) {
    // A German locale uses a decimal comma. It stays active through both writing and opening, so
    // numbers must keep their point in each direction.
    std::optional<TScopedLocale> german;
    if (c.german) german.emplace("de_DE.UTF-8");
    TMemoryStream stream;
    TQGS_SliceExporter_SSL writer(&stream, false, 2, 0.1f, c.version);
    writer.ForceOpenContours = c.forceOpen;
    for (int32_t i = 0; i < 2; ++i) writer.ExportLayer(source, i, source.Heights[i]);
    writer.Finish(nullptr);
    auto file = Open(stream.ToString());
    german.reset();
    EXPECT_EQ(file->GetVersion(), c.version);
    EXPECT_TRUE(file->IsInches());
    ASSERT_EQ(file->GetLayerCount(), 2) << c.version;
    // The file is in inches, yet heights come back in the source's unit, so the conversion has to
    // cancel out within the tolerance.
    EXPECT_NEAR(file->GetLayerZ(1), 0.2f, 1e-5);
    const auto first = LoadLayer(*file, 0);
    EXPECT_EQ(Counts(*first), c.counts) << c.version << c.forceOpen;
    EXPECT_EQ(first->GetHatchCount(), c.hatches);
    EXPECT_NEAR(ContourPoints(*first, 1)[1].first, 3, 1e-5);
    EXPECT_NEAR(first->Z, 0.1f, 1e-5);
    EXPECT_EQ(LoadLayer(*file, 1)->GetContourCount(), 0);
    // Version 0 keeps the two-point contour, which reaches x = 5. In version 20 it is a hatch and
    // leaves the box at the triangle's x = 3.
    EXPECT_NEAR(file->GetOutbox().Maximum.x, 3 + 2 * (c.version == 0), 3e-5);
    EXPECT_NEAR(file->GetOutbox().Minimum.z, 0.1f, 3e-5);
    EXPECT_NEAR(file->GetOutbox().Maximum.z, 0.2f, 3e-5);
  }
}

TEST(SSL, HeadersCommentsAndEmptyLayers) {
  struct Case {
    std::string text;
    float firstZ;
    std::vector<int32_t> counts;  // contours of layer 0
    int32_t hatches;
    int32_t layers;
  } cases[] = {
      {"Slice V20\nU MM\nZ 1 0.1\nZ 2 0.1\nEND\n", 1, {}, 0, 2},
      {"V0\nFILE UNITS (MM)\nZ 1 0.1\nEND\n", 1, {}, 0, 1},
      {"Slice V20\nU IN\nZ 1 0.1\nEND\n", 25.4f, {}, 0, 1},
      {"# made by hand\n\n# more\n\n#\nSlice V0\nFILE(0,KUNITS(MM)\nZ 1 0.1\n"
       "1.00 1.00 2.00 1.00 2.00 2.00 C\nEND\n",
       1, {4}, 0, 1},
      // A group-24 entity pairs its first point with each later one.
      {"Slice V20\nU MM\nZ 1 0.1\n24 3\n0.00 0.00 1.00 0.00 0.00 1.00 O *\nZ 2 0.1 END\n", 1, {}, 2, 2},
      // An open contour, then a closed one that closes on its own first point.
      {"Slice V20\nU MM\nZ 1 0.1\n25 2\n9.00 9.00 8.00 8.00 O *\n4 3\n1.00 1.00 2.00 1.00 2.00 "
       "2.00 C *\nEND",
       1, {2, 4}, 0, 1},
  };
  for (const Case& c : cases) {
    auto file = Open(c.text);
    ASSERT_EQ(file->GetLayerCount(), c.layers) << c.text;
    // Heights are returned in millimetres: 1 in an inch file reads as 25.4.
    EXPECT_FLOAT_EQ(file->GetLayerZ(0), c.firstZ);
    const auto slice = LoadLayer(*file, 0);
    EXPECT_EQ(Counts(*slice), c.counts) << c.text;
    EXPECT_EQ(slice->GetHatchCount(), c.hatches) << c.text;
  }
  // Index 5 is the last case above, so new cases belong after it. The closed contour must end on
  // its own (1, 1), not on the (9, 9) of the contour before it.
  auto closing = Open(cases[5].text);
  EXPECT_EQ(ContourPoints(*LoadLayer(*closing, 0), 1).back(), (std::pair<float, float>{1, 1}));
}

TEST(SSL, VersionZeroWritesEveryContourWithAPoint) {
  // The single point is closed onto itself and gives two points; the empty contour writes nothing.
  TMemorySliceFile source({0.1f}, {{{{1, 1}}, {}}});
  TMemoryStream stream;
  TQGS_SliceExporter_SSL writer(&stream, false, 1, 0.1f, 0);
  writer.ExportLayer(source, 0, 0.1f);
  writer.Finish(nullptr);
  EXPECT_EQ(Counts(*LoadLayer(*Open(stream.ToString()), 0)), std::vector<int32_t>{2});
}

TEST(SSL, IndexingReportsEveryTenthLayer) {
  std::string text = "Slice V20\nU MM\n";
  for (int i = 0; i < 1000; ++i) text += "Z 1 0.1\n";
  // Keyed by call number, so reports with equal percentages don't overwrite each other.
  std::map<int, std::pair<int32_t, std::string>> seen;
  int calls = 0;
  TProgressHandler progress([&](int32_t percent, const std::string& message) {
    seen[calls++] = {percent, message};
  });
  auto file = Open(text + "END\n", &progress);
  EXPECT_EQ(file->GetLayerCount(), 1000);
  bool at250 = false, at1000 = false;
  for (const auto& [call, report] : seen) {
    if (report.second == "Searching Layer 250 ") at250 = report.first == 25;
    // The percentage starts over: layer 250 reports 25, but layer 1000 reports 0 instead of 100.
    if (report.second == "Searching Layer 1000 ") at1000 = report.first == 0;
  }
  EXPECT_TRUE(at250);
  EXPECT_TRUE(at1000);
}

TEST(SSL, TheReaderNamesWhatIsWrong) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"U MM\nZ 1 0.1\nEND", "Invalid SSL Header"},
      {"Slice V20\nZ 1 0.1\nEND", "Invalid SSL Header"},
      {"Slice V0\nFILE(0,KUNITS(INCH)\n", "Invalid SSL Header"},
      {"Slice V0\nU MM\nZ 1 0.1\nEND", "Invalid SSL Header"},
      {"Slice V20\nU MM\nZ 1 0.1\n25 2\n1." + std::string(30, '0') + " 1.00 2.00 2.00 O *\nEND",
       "Invalid SSL Command Size"},
      // A malformed layer fails the open rather than giving a file of no layers.
      {"Slice V20\nU MM\nZ 1 0.1\n4 3\n1.00 x.yy C *\nEND", "Invalid Layer Data! "},
      {"Slice V20\nU MM\nZ one 0.1\nEND", "\"one\" is an invalid float"},
      {"Slice V20\nU MM\nZ 1 0.1\nG 3\nEND", "\"G\" is an invalid integer"},
  };
  // Messages are compared in full, including the trailing space of "Invalid Layer Data! ".
  for (const Case& c : cases) EXPECT_EQ(RaisedMessage([&] { Open(c.text); }), c.message) << c.text;
  // A token of 31 characters is still read.
  auto longest = Open("Slice V20\nU MM\nZ 1 0.1\n25 2\n1." + std::string(29, '0') +
                      " 1.00 2.00 2.00 O *\nEND");
  EXPECT_EQ(Counts(*LoadLayer(*longest, 0)), std::vector<int32_t>{2});
  auto file = Open("Slice V20\nU MM\nZ 1 0.1\nEND");
  // With one layer only index 0 is valid, so this probes one past the end and, below, one before
  // the start.
  EXPECT_EQ(RaisedMessage([&] { LoadLayer(*file, 1); }), "invalid layer index");
  EXPECT_EQ(RaisedMessage([&] { file->GetLayerZ(-1); }), "invalid layer index");
}
