/*
 * Runs TQGM_QuadrangleTriangulation over a table of four-corner loops and checks the projection
 * axes, the chosen diagonal and the two triangles. The splitter is built from the loop's four
 * edges on a new mesh, and Split then reports through two callbacks. The first creates and
 * remembers the diagonal; the second turns a triangle's edges into a short string, which can name
 * the diagonal once the first has run.
 */
#include "meshformats/QGM_QuadrangleTriangulation.h"

#include "mesh/QGM_Mesh_Basic.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

struct Cut {
  // Loop positions of the diagonal's ends, -1 for none.
  int32_t from;
  int32_t to;
};

// axisU and axisV number the projection coordinates, 0 for x, 1 for y and 2 for z, in cyclic
// order: a loop in a plane of constant y is seen in (z, x), hence 2, 0.
struct Case {
  const char* name;
  std::array<TVector3f, 4> corners;  // N0..N3
  Cut expected;
  int32_t axisU;
  int32_t axisV;
};

TEST(QGM_QuadrangleTriangulation, CutsAlongTheDiagonalOfEqualTurns) {
  // A diagonal fits when the two corners off it turn the same way. For the dart reflex at N1 the
  // cross products at N1 and N3 are -4 and 12, which rules out 0-2, while N0 and N2 both give 4,
  // so the cut is 1-3. With N0 N1 N2 collinear, 0-2 would leave a triangle without area.
  const Case cases[] = {
      {"square", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, {0, 2}, 0, 1},
      {"square clockwise", {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}}, {0, 2}, 0, 1},
      {"dart reflex at N1", {{{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {2, 3, 0}}}, {1, 3}, 0, 1},
      {"dart reflex at N0", {{{2, 1, 0}, {4, 0, 0}, {2, 3, 0}, {0, 0, 0}}}, {0, 2}, 0, 1},
      {"dart reflex at N2", {{{2, 3, 0}, {0, 0, 0}, {2, 1, 0}, {4, 0, 0}}}, {0, 2}, 0, 1},
      {"N0 N1 N2 collinear", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}}, {1, 3}, 0, 1},
      {"all collinear", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}, {-1, -1}, 1, 2},
      {"plane x = 5", {{{5, 0, 0}, {5, 1, 0}, {5, 1, 1}, {5, 0, 1}}}, {0, 2}, 1, 2},
      {"plane y = 5", {{{0, 5, 0}, {0, 5, 1}, {1, 5, 1}, {1, 5, 0}}}, {0, 2}, 2, 0},
      // In the projection (z, x) the loop below has its reflex corner at N1; projected on
      // (x, y) it would be a straight line and give nothing.
      {"dart in y = 5", {{{0, 5, 0}, {1, 5, 2}, {0, 5, 4}, {3, 5, 2}}}, {1, 3}, 2, 0},
  };
  // Each case with its edges run along the loop, against it, and alternating: the node order
  // inside an edge must not matter.
  enum class Direction { Along, Against, Alternating };
  for (const Case& c : cases)
  for (Direction direction : {Direction::Along, Direction::Against, Direction::Alternating}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(static_cast<int>(direction));
    TQGM_BasicMesh mesh;
    std::vector<TMeshNodeRecord*> nodes;
    for (const TVector3f& p : c.corners) {
      TMeshNodeRecord* node = mesh.AddNode();
      node->X = p.x;
      node->Y = p.y;
      node->Z = p.z;
      nodes.push_back(node);
    }
    // Edge k joins N(k) and N(k+1).
    TFastPointerList edges(32);
    for (size_t k = 0; k < 4; ++k) {
      TMeshNodeRecord* from = nodes[k];
      TMeshNodeRecord* to = nodes[(k + 1) % 4];
      const bool against = direction == Direction::Against ||
                           (direction == Direction::Alternating && k % 2 == 1);
      edges.Add(against ? mesh.AddEdge(to, from) : mesh.AddEdge(from, to));
    }
    TQGM_QuadrangleTriangulation split(&mesh, edges);
    EXPECT_EQ(split.GetAxisU(), c.axisU);
    EXPECT_EQ(split.GetAxisV(), c.axisV);

    int32_t getEdgeCalls = 0;
    TMeshEdgeRecord* diagonal = nullptr;
    std::vector<std::string> triangles;
    // Captures by reference, so it sees the diagonal assigned later. An edge that is neither in
    // the loop nor the diagonal gives "?" and fails the comparison.
    const auto position = [&](const TMeshEdgeRecord* e) -> std::string {
      for (int32_t k = 0; k < 4; ++k) {
        if (edges.Get(k) == e) return "e" + std::to_string(k);
      }
      return e == diagonal ? "d" : "?";
    };
    split.Split(
        [&](TMeshNodeRecord* a, TMeshNodeRecord* b) {
          ++getEdgeCalls;
          EXPECT_EQ(a, nodes[static_cast<size_t>(c.expected.from)]);
          EXPECT_EQ(b, nodes[static_cast<size_t>(c.expected.to)]);
          diagonal = mesh.AddEdge(a, b);
          return diagonal;
        },
        [&](TMeshEdgeRecord* a, TMeshEdgeRecord* b, TMeshEdgeRecord* d) {
          triangles.push_back(position(a) + position(b) + position(d));
        });
    if (c.expected.from < 0) {
      EXPECT_EQ(getEdgeCalls, 0);
      EXPECT_TRUE(triangles.empty());
    } else if (c.expected.from == 0) {
      EXPECT_EQ(getEdgeCalls, 1);
      EXPECT_EQ(triangles, (std::vector<std::string>{"e0e1d", "e2e3d"}));
    } else {
      EXPECT_EQ(getEdgeCalls, 1);
      // Cutting 1-3 leaves N2 between e1 and e2, and N0 between e3 and e0, so the second triangle
      // wraps past the loop's end.
      EXPECT_EQ(triangles, (std::vector<std::string>{"e1e2d", "e3e0d"}));
    }
  }
}

}  // namespace
