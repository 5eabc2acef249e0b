// Integer meshes for the self-intersection tests: small meshes on a grid of unit 1, so that the
// float coordinates given are the grid coordinates, with a container over them.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"
#include "repair/QGB_IntegerMesh.h"
#include "repair/QGB_MeshIntersectionContainer.h"
#include "tests/common/TestMeshes.h"

#include <memory>
#include <vector>

namespace selftest {

using testmeshes::TTriangle;

struct TGridMesh {
  TGridMesh(const std::vector<TVector3f>& nodes, const std::vector<TTriangle>& faces,
            float unit = 1.0f)
      : TGridMesh(testmeshes::MakeMesh(nodes, faces), unit) {}
  explicit TGridMesh(std::unique_ptr<TQGM_BasicMesh> built, float unit = 1.0f)
      : source(std::move(built)),
        mesh(std::make_unique<TIntegerMesh>(*source, unit, true)),
        container(std::make_unique<TQGB_SelfIntersectionContainer>(*mesh, unit)) {}

  TIntegerMeshFace* Face(int i) const { return mesh->GetFace(i); }
  int Filed() const {
    int count = 0;
    for (int32_t i = 0; i < mesh->GetFaceCount(); ++i)
      count += container->GetPlanarPatching().IsFaceMarked(mesh->GetFace(i));
    return count;
  }

  std::unique_ptr<TQGM_BasicMesh> source;
  std::unique_ptr<TIntegerMesh> mesh;
  std::unique_ptr<TQGB_SelfIntersectionContainer> container;
};

// Two triangles with nodes of their own: 0..2 and 3..5.
inline std::unique_ptr<TGridMesh> TwoFaces(const std::vector<TVector3f>& corners) {
  return std::make_unique<TGridMesh>(corners, std::vector<TTriangle>{{0, 1, 2}, {3, 4, 5}});
}

// An axis-parallel box, outward oriented, two faces per side.
inline void AddBox(std::vector<TVector3f>& nodes, std::vector<TTriangle>& faces, TVector3f low,
                   TVector3f high) {
  const int base = static_cast<int>(nodes.size());
  for (int i = 0; i < 8; ++i)
    nodes.push_back({i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    faces.push_back({base + q[0], base + q[1], base + q[2]});
    faces.push_back({base + q[0], base + q[2], base + q[3]});
  }
}

}  // namespace selftest
