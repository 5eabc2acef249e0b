/*
 * Cuts small meshes of known shape with TQTCTopologySlicer and checks the layers it produces. Most
 * tests go through Slice, which runs WriteUSF into memory and opens the result with TQGS_USFFile;
 * others call ExtractLayer for the integer grid points or compare the written bytes between runs.
 * Expected values come from simple geometry or from ExactSection, an independent calculation of
 * the cut. The last tests exercise the point thinning of TRDPAlgorithm_USFPointArray and the point
 * order of CompareUSFPoints on their own.
 */
#include "slices/QTCTopologySlicer.h"

#include "foundation/Stream.h"
#include "slices/QGS_Slice.h"
#include "tests/RaisedMessage.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/common/OneProcessor.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <algorithm>
#include <random>

using namespace slicetest;
using meshmanagertest::Box;
using testmeshes::MakeMesh;
using testmeshes::TTriangle;

namespace {

// Slices the whole mesh and returns a reader over the result. The thinning tolerance follows the
// resolution, so a finer grid also keeps finer detail.
std::unique_ptr<TQGS_USFFile> Slice(const TQGM_VirtualMesh& mesh, float thickness, float bottom,
                                    float top, float resolution = 0.001f, int32_t threads = 1) {
  // The fixed arguments are 100 sub-steps per layer thickness, a thinning tolerance of five grid
  // steps and sections of at most 64 layers.
  TQTCTopologySlicer slicer(mesh, nullptr, thickness, bottom, top, resolution, 100,
                            5 * resolution, 64);
  slicer.SetThreadCount(threads);
  auto* stream = new TMemoryStream;
  slicer.WriteUSF(*stream, nullptr, {});
  // The reader starts at the stream's current position, so the stream is rewound before it is
  // handed over together with its ownership.
  stream->SetPosition(0);
  return std::make_unique<TQGS_USFFile>(stream, true, nullptr, nullptr);
}

std::unique_ptr<TQGS_Slice> Layer(TQGS_USFFile& file, int32_t layer) {
  auto slice = std::make_unique<TQGS_Slice>();
  file.LoadSlice(layer, *slice, false, nullptr, nullptr);
  return slice;
}

// The bottom snaps down to a multiple of the thickness and the layer count is then rounded up.
// From 0.31 at thickness 0.1 the bottom becomes 0.3, and 0.7 / 0.1 gives 7 layers. Below zero it
// still moves down, from -0.25 to -0.3. A range of no height keeps one layer.
TEST(QTCTopologySlicer, LayerCountsAndTheSnappedBottom) {
  const auto cube = meshmanagertest::UnitBox();
  struct Case {
    float thickness, bottom, top;
    int32_t layers;
    float snappedBottom;
  } cases[] = {
      {0.3f, 0, 1, 4, 0},
      {0.1f, 0.31f, 1, 7, 0.3f},
      {0.1f, 0.5f, 0.5f, 1, 0.5f},
      {0.25f, 0, 1, 4, 0},
      {0.1f, -0.25f, 0, 3, -0.3f},
  };
  for (const Case& c : cases) {
    const auto slicer =
        TQTCTopologySlicer::CreateSimple(*cube, c.thickness, 0.001f, nullptr, c.bottom, c.top);
    EXPECT_EQ(slicer->GetLayerCount(), c.layers) << c.bottom;
    EXPECT_FLOAT_EQ(slicer->GetBottom(), c.snappedBottom) << c.bottom;
    // The box ends at the top of the last whole layer, which may lie above the requested top: four
    // layers of 0.3 reach 1.2 for a top of 1.
    EXPECT_FLOAT_EQ(slicer->GetOutbox().Maximum.z, c.snappedBottom + c.layers * c.thickness);
  }
  // A thickness of 1/130 gives 130 layers, which split into two full sections of 64 and a rest of
  // 2.
  TQTCTopologySlicer tall(*cube, nullptr, 1.0f / 130, 0, 1, 0.001f, 100, 0.005f, 64);
  EXPECT_EQ(tall.GetSectionSizes(), (std::vector<int32_t>{64, 64, 2}));
}

TEST(QTCTopologySlicer, UnitCubeGivesOneCounterClockwiseSquarePerLayer) {
  const auto cube = meshmanagertest::UnitBox();
  auto file = Slice(*cube, 0.25f, 0, 1);
  ASSERT_EQ(file->GetLayerCount(), 4);
  // The bottom corners sit on plane 0 and are raised just above it.
  EXPECT_EQ(Layer(*file, 0)->GetContourCount(), 0);
  EXPECT_EQ(Layer(*file, 0)->GetHatchCount(), 0);
  for (int32_t layer = 1; layer < 4; ++layer) {
    EXPECT_FLOAT_EQ(file->GetLayerZ(layer), 0.25f * layer);
    const auto slice = Layer(*file, layer);
    ASSERT_EQ(slice->GetContourCount(), 1) << layer;
    const Points points = ContourPoints(*slice, 0);
    // Four corners and the closing point: the cut points of the side diagonals are gone.
    ASSERT_EQ(points.size(), 5u) << layer;
    EXPECT_EQ(points.front(), points.back());
    // The area is signed and positive for counter-clockwise contours, so this checks the direction
    // as well as the size.
    EXPECT_FLOAT_EQ(slice->GetContourArea(slice->GetContour(0)), 1);
    // The corners can be compared exactly: at resolution 0.001 the coordinate 1 is 1000 steps, and
    // 1000 * 0.001f rounds to exactly 1 as a float.
    for (auto [x, y] : points) {
      EXPECT_TRUE(x == 0 || x == 1) << x;
      EXPECT_TRUE(y == 0 || y == 1) << y;
    }
  }
  const TOutboxRecord box = file->GetOutbox();
  EXPECT_EQ(box.Minimum.z, 0);
  EXPECT_EQ(box.Maximum.z, 1);
  EXPECT_EQ(box.Maximum.x, 1);

  // Turned inside out, the same squares run clockwise.
  auto inverted = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1},
                            {1, 1, 1}, {0, 1, 1}},
                           testmeshes::Inverted({{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                                 {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
                                                 {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}}));
  // Reversing the winding of every face flips the sign of the area and leaves its size alone.
  auto back = Slice(*inverted, 0.25f, 0, 1);
  const auto slice = Layer(*back, 2);
  ASSERT_EQ(slice->GetContourCount(), 1);
  EXPECT_FLOAT_EQ(slice->GetContourArea(slice->GetContour(0)), -1);
}

TEST(QTCTopologySlicer, CutPointsLieOnTheGridAtTheLayerPlane) {
  // A tetrahedron whose corners lie 5 and 405 sub-steps above the bottom (sub-step 0.0025):
  // plane 2 (z 0.5) cuts it 195 of 400 sub-steps up, in the triangle of side 0.5125. With
  // tolerance 0 nothing is thinned: three corners and the closing point.
  auto tetrahedron = MakeMesh({{0, 0, 0.0125f}, {1, 0, 0.0125f}, {0, 1, 0.0125f}, {0, 0, 1.0125f}},
                              {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
  TQTCTopologySlicer slicer(*tetrahedron, nullptr, 0.25f, 0, 1.1f, 0.0001f, 100, 0, 64);
  // ExtractLayer returns grid integers and skips the file, so the points can be checked without
  // conversion to float.
  const TQTCTopologyLayer layer = slicer.ExtractLayer(2, 0.0001f);
  ASSERT_EQ(layer.ContourCounts, std::vector<int32_t>{4});
  std::vector<std::pair<int32_t, int32_t>> points;
  for (const TQGS_USFPolyPoint& p : layer.Points) points.emplace_back(p.x, p.y);
  EXPECT_EQ(points.front(), points.back());
  // The closing repeat is dropped and the rest sorted, because the corner at which a contour
  // starts is not part of what is tested.
  std::vector<std::pair<int32_t, int32_t>> corners(points.begin(), points.end() - 1);
  std::sort(corners.begin(), corners.end());
  // Above the cut 205 of the 400 sub-steps remain, so the legs measure 205 / 400 = 0.5125, or 5125
  // steps of 0.0001.
  EXPECT_EQ(corners, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 5125}, {5125, 0}}));
  // Counter-clockwise.
  long long twice = 0;
  // Adds up twice the signed area, edge by edge; the closing point supplies the last edge. The 1LL
  // factor keeps the products out of 32-bit arithmetic.
  for (size_t i = 1; i < points.size(); ++i)
    twice += 1LL * points[i - 1].first * points[i].second - 1LL * points[i].first * points[i - 1].second;
  EXPECT_GT(twice, 0);

  // A part reaching below the bottom is cut at layer 0.
  auto low = Box({0, 0, -0.1f}, {1, 1, 0.1f});
  auto file = Slice(*low, 0.25f, 0, 1);
  // The walls really cross plane 0 here, unlike those of the unit cube, whose lowest corners only
  // touch it.
  ASSERT_EQ(Layer(*file, 0)->GetContourCount(), 1);
  EXPECT_FLOAT_EQ(Layer(*file, 0)->GetTotalArea(), 1);
}

TEST(QTCTopologySlicer, CancellationIsPolledBeforeEachSection) {
  const auto cube = meshmanagertest::UnitBox();
  for (int32_t threads : {1, 2}) {
    // These 130 layers form three sections, which is what the poll counts below rest on.
    TQTCTopologySlicer slicer(*cube, nullptr, 1.0f / 130, 0, 1, 0.001f, 100, 0.005f, 64);
    slicer.SetThreadCount(threads);
    int polls = 0;
    TMemoryStream stream;
    EXPECT_EQ(RaisedMessage([&] {
                // Cancelling at the second poll must end the run at once. A total of exactly 2
                // also shows that several threads do not ask again after the answer was yes.
                slicer.WriteUSF(stream, nullptr, [&] { return ++polls == 2; });
              }),
              "calculation terminated");
    EXPECT_EQ(polls, 2);
    int all = 0;
    TMemoryStream complete;
    // This callback would cancel only at a fourth poll, so the run completes with three.
    slicer.WriteUSF(complete, nullptr, [&] { return ++all > 3; });
    EXPECT_EQ(all, 3);  // one poll per section
  }
}

TEST(QTCTopologySlicer, NonManifoldAndOpenMeshesSlice) {
  // Two cubes sharing an edge, and a box without its lid.
  auto twoCubes = MakeMesh(
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
       {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {2, 1, 1}, {2, 2, 1}, {1, 2, 1}},
      {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
       {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5},
       {2, 9, 8}, {2, 10, 9}, {6, 11, 12}, {6, 12, 13}, {2, 8, 11}, {2, 11, 6}, {10, 13, 12},
       {10, 12, 9}, {2, 6, 13}, {2, 13, 10}, {8, 9, 12}, {8, 12, 11}});
  auto openBox = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1},
                           {1, 1, 1}, {0, 1, 1}},
                          {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
                           {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}});
  for (const TQGM_VirtualMesh* mesh : {twoCubes.get(), openBox.get()}) {
    // The range ends above both meshes, 1.15 against a height of 1, so the last planes meet the
    // top corners or nothing at all. At thickness 0.1 the 11.5 layers round up to 12.
    auto file = Slice(*mesh, 0.1f, 0, 1.15f);
    EXPECT_EQ(file->GetLayerCount(), 12);
    float area = 0;
    for (int32_t layer = 0; layer < 12; ++layer) {
      const auto slice = Layer(*file, layer);
      for (int32_t c = 0; c < slice->GetContourCount(); ++c)
        EXPECT_GE(slice->GetContour(c)->Count, 2);
      // Absolute values keep layers of opposite sign from cancelling each other out, so the sum
      // shows that something was cut.
      area += std::fabs(slice->GetTotalArea());
    }
    EXPECT_GT(area, 0);
  }
  // A lone triangle standing upright: its chains are single cut segments, written as hatches.
  auto triangle = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 0, 1}}, {{0, 1, 2}});
  auto file = Slice(*triangle, 0.25f, 0, 1);
  EXPECT_EQ(Layer(*file, 2)->GetHatchCount(), 1);
  EXPECT_EQ(Layer(*file, 2)->GetContourCount(), 0);
}

TEST(QTCTopologySlicer, LayersAreTheSameForEveryThreadCount) {
  // The mesh is a box of 3 by 2 by 5. At thickness 0.02 it takes about 250 layers, which makes
  // four sections, more than the three threads used below.
  auto sphere = meshmanagertest::Box({0, 0, 0}, {3, 2, 5});
  const auto bytes = [&](int32_t threads) {
    TQTCTopologySlicer slicer(*sphere, nullptr, 0.02f, 0, 5, 0.001f, 100, 0.005f, 64);
    slicer.SetThreadCount(threads);
    TMemoryStream stream;
    slicer.WriteUSF(stream, nullptr, {});
    return stream.ToString();
  };
  const std::string one = bytes(1);
  // Comparing whole files also covers the order in which finished sections reach the stream, not
  // just the shape of each layer.
  EXPECT_EQ(bytes(3), one);
  // A thread count of 0 is accepted too and must give the same bytes.
  EXPECT_EQ(bytes(0), one);
}

// An open tube of 132,000 nodes, 198,000 edges and 132,000 faces: the passes over them are cut
// into chunks of 65,536 for threads of their own, the faces' into two, unless the process may
// use only one processor.
TEST(QTCTopologySlicer, LayersOfAMeshTooLargeForOneChunkAreTheSameOnOneProcessor) {
  constexpr int32_t Around = 66000;
  // At this radius neighbouring nodes lie about 0.0048 apart, still several steps of the 0.001
  // grid.
  constexpr float Radius = 50;
  std::vector<TVector3f> nodes;
  for (const float z : {0.0f, 1.0f})
    for (int32_t i = 0; i < Around; ++i) {
      const double angle = 2 * std::numbers::pi * i / Around;
      nodes.push_back({static_cast<float>(Radius * std::cos(angle)),
                       static_cast<float>(Radius * std::sin(angle)), z});
    }
  std::vector<TTriangle> faces;
  for (int32_t i = 0; i < Around; ++i) {
    // The modulo joins the last segment to the first. Node i is on the lower ring and Around + i
    // directly above it.
    const int32_t next = (i + 1) % Around;
    faces.push_back({i, next, Around + next});
    faces.push_back({i, Around + next, Around + i});
  }
  const auto tube = MakeMesh(nodes, faces);
  const auto bytes = [&] {
    TQTCTopologySlicer slicer(*tube, nullptr, 0.25f, 0, 1, 0.001f, 100, 0.005f, 64);
    // Both runs slice with one thread, so the number of processors is the one thing that differs
    // between them.
    slicer.SetThreadCount(1);
    TMemoryStream stream;
    slicer.WriteUSF(stream, nullptr, {});
    return stream.ToString();
  };
  std::string confined;
  {
    // The restriction must cover the whole first run and be gone before the second, hence the
    // inner scope.
    const TOneProcessor one;
    confined = bytes();
  }
  EXPECT_EQ(bytes(), confined);
}

// The exact area of the section of a closed, outward-oriented mesh at height h, and its
// perimeter: each face crossing the plane contributes its cut segment, from the point where its
// boundary goes down through the plane to the point where it comes back up.
std::pair<long double, long double> ExactSection(const std::vector<TVector3f>& nodes,
                                                 const std::vector<TTriangle>& faces,
                                                 long double h) {
  long double area = 0, perimeter = 0;
  for (const TTriangle& f : faces) {
    const int corner[3] = {f.a, f.b, f.c};
    long double down[2] = {}, up[2] = {};
    int crossings = 0;
    for (int k = 0; k < 3; ++k) {
      const TVector3f& p = nodes[corner[k]];
      const TVector3f& q = nodes[corner[(k + 1) % 3]];
      // A node exactly at h counts as below for both of its edges, so a face has either no
      // crossing or two, and never a single one.
      if ((p.z > h) == (q.z > h)) continue;
      // The divisor cannot be zero, because one end lies above h and the other does not.
      const long double t = (h - p.z) / (static_cast<long double>(q.z) - p.z);
      long double* cut = p.z > h ? down : up;
      cut[0] = p.x + t * (static_cast<long double>(q.x) - p.x);
      cut[1] = p.y + t * (static_cast<long double>(q.y) - p.y);
      ++crossings;
    }
    if (crossings != 2) continue;
    // Adds the signed triangle between the segment and the origin; over a closed outline these sum
    // to the enclosed area. A cut from down (1, 0.5) to up (1, 1) adds (1 * 1 - 1 * 0.5) / 2 =
    // 0.25.
    area += (down[0] * up[1] - up[0] * down[1]) / 2;
    perimeter += std::hypot(up[0] - down[0], up[1] - down[1]);
  }
  return {area, perimeter};
}

TEST(QTCTopologySlicer, SectionAreasMatchTheExactSectionsOfRandomClosedMeshes) {
  // Star-shaped closed meshes around a centre: rings of nodes at random radii, nodes on the
  // slicer's xy grid and between its layer planes.
  constexpr float Resolution = 0.001f, Thickness = 0.1f;
  constexpr int Rings = 7, Segments = 12;
  // The fixed seed gives the same random numbers on every run, so a failing round can be repeated.
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> radius(0.7, 1.3);
  // Layer planes lie at multiples of 100 sub-steps. Leaving out 0 and 100 keeps every node off the
  // planes, so the slicer has no corner to raise and its cut can be held against the exact one.
  std::uniform_int_distribution<int> subStep(1, 99);
  const auto snap = [&](double v) { return static_cast<float>(std::nearbyint(v / Resolution) * Resolution); };
  for (int round = 0; round < 6; ++round) {
    std::vector<TVector3f> nodes;
    // Only the layer number is taken from z; the height within the layer is drawn anew. For z =
    // 2.34 that is layer 23, and a draw of 17 gives 2317 sub-steps, or 2.317.
    const auto node = [&](double x, double y, double z) {
      const int layer = static_cast<int>(std::floor(z / Thickness));
      const double zs = layer * 100 + subStep(random);
      nodes.push_back({snap(x), snap(y), static_cast<float>(zs * (Thickness / 100.0f))});
    };
    const double scale = 1 + round * 0.5;
    // The lower pole is node 0. With the centre at 3 * scale and radii up to 1.3 * scale, the mesh
    // stays between 1.7 and 4.3 times the scale, clear of the bottom at 0.
    node(0, 0, -scale * radius(random) + 3 * scale);
    for (int r = 1; r < Rings; ++r) {
      const double theta = std::numbers::pi * r / Rings;
      for (int s = 0; s < Segments; ++s) {
        // Odd rings are turned by half a segment against even ones.
        const double phi = 2 * std::numbers::pi * (s + 0.5 * (r % 2)) / Segments;
        const double rr = scale * radius(random);
        node(rr * std::sin(theta) * std::cos(phi), rr * std::sin(theta) * std::sin(phi),
             -rr * std::cos(theta) + 3 * scale);
      }
    }
    node(0, 0, scale * radius(random) + 3 * scale);
    const int top = static_cast<int>(nodes.size()) - 1;
    // Six rings of 12 nodes follow the lower pole: ring(1, 0) is 1, ring(2, 0) is 13 and ring(1,
    // 12) wraps back to 1.
    const auto ring = [&](int r, int s) { return 1 + (r - 1) * Segments + (s % Segments); };
    std::vector<TTriangle> faces;
    for (int s = 0; s < Segments; ++s) faces.push_back({0, ring(1, s + 1), ring(1, s)});
    for (int r = 1; r + 1 < Rings; ++r)
      for (int s = 0; s < Segments; ++s) {
        const int a = ring(r, s), b = ring(r, s + 1);
        const int c = ring(r + 1, s), d = ring(r + 1, s + 1);
        // The quad between two rings is split along b-c in odd rows and along a-d in even ones.
        // Both ways run the lower edge from a to b and the upper from d to c, opposite to the
        // neighbouring faces, which keeps the orientation outward throughout.
        if (r % 2 == 1) {
          faces.push_back({a, b, c});
          faces.push_back({b, d, c});
        } else {
          faces.push_back({a, b, d});
          faces.push_back({a, d, c});
        }
      }
    for (int s = 0; s < Segments; ++s) faces.push_back({top, ring(Rings - 1, s), ring(Rings - 1, s + 1)});
    auto mesh = MakeMesh(nodes, faces);
    // ExactSection gives a true area only if the cut segments close up, so an open mesh would make
    // the comparison below meaningless.
    ASSERT_TRUE(mesh->IsClosed());

    auto file = Slice(*mesh, Thickness, 0, 6 * static_cast<float>(scale) + 1);
    for (int32_t layer = 0; layer < file->GetLayerCount(); ++layer) {
      const auto [exact, perimeter] = ExactSection(nodes, faces, file->GetLayerZ(layer));
      const auto slice = Layer(*file, layer);
      // Moving an outline by a distance d changes its area by roughly perimeter * d. The allowed d
      // is six grid steps, five for thinning and one for rounding to the grid; a perimeter of 10
      // allows 0.06. The small constant matters for planes that miss the mesh, where the perimeter
      // is 0.
      EXPECT_NEAR(slice->GetTotalArea(), static_cast<double>(exact),
                  static_cast<double>(perimeter) * 6 * Resolution + 1e-6)
          << "round " << round << " layer " << layer;
      EXPECT_GE(slice->GetTotalArea(), 0) << "round " << round << " layer " << layer;
    }
  }
}

// A point survives when its distance from the line between the kept ends is at least the
// tolerance. At tolerance 5, (5, 5) is 5 away from the line and stays, while (5, 4) goes. At
// tolerance 0 a distance of 0 is enough, so collinear points stay too.
TEST(TRDPAlgorithm_USFPointArray, KeepsEndsAndPointsAtTheTolerance) {
  struct Case {
    std::vector<TQGS_USFPolyPoint> points;
    float tolerance;
    std::vector<int> kept;
  } cases[] = {
      {{{0, 0}, {5, 0}, {10, 0}}, 0, {0, 1, 2}},          // tolerance 0 keeps collinear points
      {{{0, 0}, {5, 0}, {10, 0}}, 0.5f, {0, 2}},
      {{{0, 0}, {5, 5}, {10, 0}}, 5, {0, 1, 2}},          // exactly at the tolerance: kept
      {{{0, 0}, {5, 4}, {10, 0}}, 5, {0, 2}},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 1, {0, 1, 2, 3, 4}},
      {{{3, 3}, {3, 3}, {3, 3}}, 1, {0, 2}},
      // Ends that coincide: distances are measured from the end.
      {{{0, 0}, {1, 0}, {6, 0}, {0, 0}}, 5, {0, 2, 3}},
      // Ties go to the first point.
      {{{0, 0}, {3, 4}, {7, 4}, {10, 0}}, 1, {0, 1, 2, 3}},
      {{{7, 7}}, 1, {0}},
  };
  int32_t markValue = 0;
  std::vector<int32_t> marks(16, 0);
  for (const Case& c : cases) {
    // A new mark value per case makes the marks of earlier cases stale, so the array is reused
    // without clearing. Its 16 entries exceed the longest case.
    ++markValue;
    TRDPAlgorithm_USFPointArray(c.points.data(), static_cast<int32_t>(c.points.size()),
                                marks.data(), markValue, c.tolerance)
        .Execute();
    std::vector<int> kept;
    for (size_t i = 0; i < c.points.size(); ++i)
      if (marks[i] == markValue) kept.push_back(static_cast<int>(i));
    EXPECT_EQ(kept, c.kept) << c.points.size() << " " << c.tolerance;
  }
}

// Uneven splits of 200,000 points can nest very deeply, which would be a danger to an
// implementation that recursed for each split.
TEST(TRDPAlgorithm_USFPointArray, LongSpiralsNeedNoCallStack) {
  std::vector<TQGS_USFPolyPoint> spiral;
  for (int i = 0; i < 200000; ++i) {
    const double angle = i * 0.05, r = 10 + i * 0.5;
    spiral.push_back({static_cast<int32_t>(r * std::cos(angle)), static_cast<int32_t>(r * std::sin(angle))});
  }
  std::vector<int32_t> marks(spiral.size(), 0);
  TRDPAlgorithm_USFPointArray(spiral.data(), static_cast<int32_t>(spiral.size()), marks.data(), 1,
                              2)
      .Execute();
  EXPECT_EQ(marks.front(), 1);
  EXPECT_EQ(marks.back(), 1);
  // The limit is deliberately loose. Leaving out one point at radius r moves the line by about r *
  // (1 - cos 0.05), or 0.00125 * r, which passes the tolerance of 2 from a radius of about 1600,
  // so the outer turns keep plenty of points.
  EXPECT_GT(std::count(marks.begin(), marks.end(), 1), 1000);
}

TEST(QTCTopologySlicer, CompareUSFPointsOrdersByXThenY) {
  // The smaller x wins even though its y is larger; y decides only between equal x. The results
  // are exactly -1, 0 and 1, and swapping the arguments flips the sign.
  EXPECT_EQ(CompareUSFPoints({1, 5}, {2, 0}), -1);
  EXPECT_EQ(CompareUSFPoints({2, 0}, {1, 5}), 1);
  EXPECT_EQ(CompareUSFPoints({1, 5}, {1, 6}), -1);
  EXPECT_EQ(CompareUSFPoints({1, 6}, {1, 5}), 1);
  EXPECT_EQ(CompareUSFPoints({1, 5}, {1, 5}), 0);
}

}  // namespace
