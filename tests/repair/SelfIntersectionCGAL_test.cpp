// The self-intersection search against CGAL's on meshes in general position: the pairs of faces
// that cut each other without sharing a vertex must be the same.
#include "SelfIntersectionTestMeshes.h"
#include "repair/CalculationThread_MeshSelfIntersection.h"
#include "repair/QGB_IntegerBucketTree.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using FacePairs = std::set<std::pair<int32_t, int32_t>>;

// Spheres of slightly uneven radius at random places around the origin, so that they overlap
// in general position.
std::unique_ptr<TQGM_BasicMesh> RandomSpheres(uint32_t seed, int count) {
  // The whole mesh follows from the seed, so a failing seed can be run again with the same
  // spheres.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> place(-4.0f, 4.0f);
  std::uniform_real_distribution<float> bump(0.95f, 1.05f);
  std::vector<TVector3f> nodes;
  std::vector<selftest::TTriangle> faces;
  const int slices = 14, stacks = 9;
  for (int s = 0; s < count; ++s) {
    // Braces evaluate their items from left to right, which fixes the draws as x, y, z. Function
    // arguments would leave that order open.
    const TVector3f centre{place(random), place(random), place(random)};
    const float radius = 5.0f;
    const int base = static_cast<int>(nodes.size());
    // Maps a stack and slice to a node number. Each sphere has 114 nodes: one pole, eight rows of
    // 14, and the other pole at base + 113. The remainder closes the seam, so at(2, 14) equals
    // at(2, 0), which is base + 15.
    const auto at = [&](int stack, int slice) {
      if (stack == 0) return base;
      if (stack == stacks) return base + 1 + (stacks - 1) * slices;
      return base + 1 + (stack - 1) * slices + slice % slices;
    };
    for (int i = 0; i <= stacks; ++i) {
      const float theta = 3.14159265f * static_cast<float>(i) / stacks;
      // A pole gets a single node. The nodes must be added in just the order that the lambda above
      // counts them.
      for (int j = 0; j < (i == 0 || i == stacks ? 1 : slices); ++j) {
        const float phi = 6.2831853f * static_cast<float>(j) / slices;
        // Puts each node between 4.75 and 5.25 from the centre, which breaks the symmetry of the
        // spheres.
        const float r = radius * bump(random);
        nodes.push_back({centre.x + r * std::sin(theta) * std::cos(phi),
                         centre.y + r * std::sin(theta) * std::sin(phi),
                         centre.z + r * std::cos(theta)});
      }
    }
    for (int i = 0; i < stacks; ++i) {
      for (int j = 0; j < slices; ++j) {
        // At either pole one triangle of the quad would have two equal corners, so it is left out.
        // That leaves 224 faces per sphere: 252 less 14 at each end.
        if (i > 0) faces.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
        if (i < stacks - 1) faces.push_back({at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)});
      }
    }
  }
  return testmeshes::MakeMesh(nodes, faces);
}

bool ShareNode(const TIntegerMeshFace* a, const TIntegerMeshFace* b) {
  return IntegerFacesShareNode(a, b);
}

// Builds CGAL's mesh from the integer nodes and not from the float source, so both searches see
// the same rounded coordinates.
FacePairs CGALPairs(const TIntegerMesh& mesh) {
  SurfaceMesh sm;
  std::vector<SurfaceMesh::Vertex_index> vertices;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TIntegerMeshNode* n = mesh.GetNode(i);
    vertices.push_back(sm.add_vertex(Kernel::Point_3(n->x, n->y, n->z)));
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TIntegerMeshNode* c[3];
    GetIntegerFaceNodes(mesh.GetFace(i), c[0], c[1], c[2]);
    const auto f = sm.add_face(vertices[static_cast<size_t>(c[0]->index)],
                               vertices[static_cast<size_t>(c[1]->index)],
                               vertices[static_cast<size_t>(c[2]->index)]);
    // CGAL returns a null face when it cannot add one. The numbers of the later faces would then
    // shift, and pairs could no longer be compared by index.
    EXPECT_EQ(static_cast<int32_t>(f.idx()), i);
  }
  std::vector<std::pair<SurfaceMesh::Face_index, SurfaceMesh::Face_index>> found;
  CGAL::Polygon_mesh_processing::self_intersections(sm, std::back_inserter(found));
  FacePairs pairs;
  for (const auto& [f, g] : found) {
    const auto a = static_cast<int32_t>(f.idx()), b = static_cast<int32_t>(g.idx());
    // Puts the smaller index first, so (7, 3) and (3, 7) are one entry. Faces with a common node
    // are dropped here and from our own list by the same test.
    if (!ShareNode(mesh.GetFace(a), mesh.GetFace(b))) pairs.insert(std::minmax(a, b));
  }
  return pairs;
}

TEST(SelfIntersectionSearch, FindsTheSamePairsAsCGAL) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    auto source = RandomSpheres(seed, 3);
    // Must come before the next statement, which moves the source away.
    const float unit =
        TCalculationThread_MeshSelfIntersection::GridUnitFor(source->GetLongestEdgeLength());
    selftest::TGridMesh m(std::move(source), unit);
    TIntegerBucketTree tree(*m.mesh);
    tree.FindIntersections(*m.container, nullptr, {});
    FacePairs ours;
    for (int32_t i = 0; i < m.container->GetCount(); ++i) {
      const TQGB_SelfIntersectionInfo& info = m.container->GetInfo(i);
      if (!ShareNode(info.faceA, info.faceB))
        ours.insert(std::minmax(info.faceA->index, info.faceB->index));
    }
    // No face may be marked in the planar patching, as the comparison looks only at the pairs
    // listed in the container.
    EXPECT_EQ(m.Filed(), 0) << seed;
    const FacePairs theirs = CGALPairs(*m.mesh);
    // Two empty sets would be equal as well, so at least one cut is required for the comparison to
    // mean something.
    EXPECT_FALSE(theirs.empty()) << seed;
    EXPECT_EQ(ours, theirs) << seed;
  }
}

}  // namespace
