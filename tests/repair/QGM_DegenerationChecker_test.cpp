#include "repair/QGM_DegenerationChecker.h"

#include "tests/RaisedMessage.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testmeshes::BuildTriangle;
using testmeshes::MakeMesh;

namespace {

TEST(TQGM_DegenerationChecker, FacesCollapsingOntoALineOfCells) {
  struct Case {
    const char* name;
    TVector3f a, b, c;
    float tolerance;
    int32_t degenerate;
  };
  // At 0.001 (0.00100000005 as a single) the first face's cells are (0, 0, 0), (999, 0, 0) and
  // (1999, 0, 0).
  const Case cases[] = {
      {"nearly straight, coarse", {0, 0, 0}, {1, 0, 0}, {2, 0.0004f, 0}, 0.001f, 1},
      {"nearly straight, fine", {0, 0, 0}, {1, 0, 0}, {2, 0.0004f, 0}, 0.0001f, 0},
      {"along the diagonal", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0.001f, 1},
      {"in y and z", {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, 0.001f, 1},
      {"slanted", {0, 0, 0}, {1, 2, 3}, {3, 1, 2}, 0.001f, 0},
      {"in x = 0", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.001f, 0},
      {"in y = 0", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.001f, 0},
      {"in z = 0", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.001f, 0},
  };
  for (const Case& c : cases) {
    auto mesh = BuildTriangle(c.a, c.b, c.c);
    TQGM_DegenerationChecker checker(c.tolerance);
    checker.AddMesh(*mesh, nullptr);
    EXPECT_EQ(checker.GetDegenerateFaceCount(), c.degenerate) << c.name;
    EXPECT_EQ(checker.GetOverusedEdgeCount(), 0) << c.name;
  }
  // The matrix moves the corners before they are snapped: squeezed flat in y they collapse.
  auto mesh = BuildTriangle({0, 0, 0}, {1, 0, 0}, {2, 0.4f, 0});
  const TMMatrix squeeze = TMMatrix::CreateScalingXYZ(1, 0.001f, 1);
  TQGM_DegenerationChecker checker(0.001f);
  checker.AddMesh(*mesh, &squeeze);
  EXPECT_EQ(checker.GetDegenerateFaceCount(), 1);
}

TEST(TQGM_DegenerationChecker, EdgesOfMoreThanTwoFacesAddUpOverMeshes) {
  // Faces on the edge (0, 0, 0) - (1, 0, 0), one mesh each, or two in the first.
  auto pair = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 1, 2}, {1, 0, 3}});
  auto third = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  auto fourth = BuildTriangle({1, 0, 0}, {0, 0, 0}, {0, 0, -1});
  TQGM_DegenerationChecker checker(0.001f);
  std::vector<int32_t> counts;
  for (const TQGM_BasicMesh* m : {pair.get(), third.get(), fourth.get()}) {
    checker.AddMesh(*m, nullptr);
    counts.push_back(checker.GetOverusedEdgeCount());
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(checker.GetDegenerateFaceCount(), 0);

  // Two touching parts checked one after the other: Reset keeps their edges apart, the counts
  // go on adding up.
  TQGM_DegenerationChecker parts(0.001f);
  parts.AddMesh(*pair, nullptr);
  parts.Reset();
  parts.AddMesh(*third, nullptr);
  EXPECT_EQ(parts.GetOverusedEdgeCount(), 0);
  parts.AddMesh(*fourth, nullptr);
  parts.AddMesh(*fourth, nullptr);
  EXPECT_EQ(parts.GetOverusedEdgeCount(), 1);
}

TEST(TQGM_DegenerationChecker, CornersInTouchingCellsBecomeOneVertex) {
  // A face on (a, 0, 0) - (1, 0, 0), then one on (b, 0, 0) - (1, 0, 0), then a third on
  // (a, 0, 0) - (1, 0, 0): the edge is overused only when b snapped onto a's vertex.
  struct Case {
    const char* name;
    float a, b;
    int32_t overused;
  };
  const Case cases[] = {
      {"0.0015 apart: neighbouring cells", 0, 0.0015f, 1},
      {"0.0025 apart: a cell between", 0, 0.0025f, 0},
      // -0.0005 lies in cell -1, two cells from cell 1.
      {"below zero", 0.0015f, -0.0005f, 0},
      {"above zero", 0.0015f, 0.0005f, 1},
  };
  for (const Case& c : cases) {
    TQGM_DegenerationChecker checker(0.001f);
    checker.AddMesh(*BuildTriangle({c.a, 0, 0}, {1, 0, 0}, {0, 1, 0}), nullptr);
    checker.AddMesh(*BuildTriangle({1, 0, 0}, {c.b, 0, 0}, {0, -1, 0}), nullptr);
    checker.AddMesh(*BuildTriangle({c.a, 0, 0}, {1, 0, 0}, {0, 0, 1}), nullptr);
    EXPECT_EQ(checker.GetOverusedEdgeCount(), c.overused) << c.name;
  }
}

TEST(TQGM_DegenerationChecker, SnapsToTheFirstNeighbourInLookupOrder) {
  // Cells -1 and 1 along one axis hold vertices; a corner in cell 0 touches both and takes the
  // one at -1, looked up first on every axis. Three faces then share its edge to (100, 0, 0).
  const struct {
    const char* name;
    int axis;
    float last;  // where the last two faces put the shared corner
    int32_t overused;
  } cases[] = {{"lower x first", 0, -0.5f, 1}, {"higher x only second", 0, 1.5f, 0},
               {"lower y first", 1, -0.5f, 1}, {"higher y only second", 1, 1.5f, 0},
               {"lower z first", 2, -0.5f, 1}, {"higher z only second", 2, 1.5f, 0}};
  for (const auto& c : cases) {
    const auto on = [&](float t) {
      return TVector3f{c.axis == 0 ? t : 0, c.axis == 1 ? t : 0, c.axis == 2 ? t : 0};
    };
    TQGM_DegenerationChecker checker(1.0f);
    checker.AddMesh(*BuildTriangle(on(-0.5f), on(1.5f), {-50, 50, 50}), nullptr);
    checker.AddMesh(*BuildTriangle(on(0.5f), {100, 0, 0}, {0, 30, 30}), nullptr);
    checker.AddMesh(*BuildTriangle({100, 0, 0}, on(c.last), {0, -30, 30}), nullptr);
    checker.AddMesh(*BuildTriangle(on(c.last), {100, 0, 0}, {0, 30, -30}), nullptr);
    EXPECT_EQ(checker.GetOverusedEdgeCount(), c.overused) << c.name;
  }
}

TEST(TQGM_DegenerationChecker, CellsBeyond32BitsAreRefused) {
  TQGM_DegenerationChecker checker(0.001f);
  auto far = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 3.0e6f, 0});
  EXPECT_EQ(RaisedMessage([&] { checker.AddMesh(*far, nullptr); }),
            "coordinate outside the snapping grid");
  auto below = BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 0, -3.0e6f});
  EXPECT_EQ(RaisedMessage([&] { checker.AddMesh(*below, nullptr); }),
            "coordinate outside the snapping grid");
  // 2,000,000 is cell 1,999,999,904 (as singles): inside, and the cross product of cell
  // differences near 2^32 is still exact.
  auto wide = BuildTriangle({-2.0e6f, -2.0e6f, 0}, {2.0e6f, -2.0e6f, 0}, {-2.0e6f, 2.0e6f, 0});
  checker.AddMesh(*wide, nullptr);
  EXPECT_EQ(checker.GetDegenerateFaceCount(), 0);
}

}  // namespace
