// Independent readers of the formats korvane reads: assimp through its library and the
// converters of view3dscene. A reader's test compares what it read of a file with what they read
// of the same file: triangle count, box and enclosed volume.
#pragma once

#include "mesh/QGM_Mesh.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

struct TMeshFigures {
  int64_t Triangles = 0;
  std::array<double, 3> Minimum{std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::max()};
  std::array<double, 3> Maximum{std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::lowest()};
  // Signed, from the triangles' orientation: positive for a closed outward-facing surface.
  double Volume = 0;

  void AddTriangle(const std::array<std::array<double, 3>, 3>& corners) {
    ++Triangles;
    for (const auto& p : corners) {
      for (int k = 0; k < 3; ++k) {
        Minimum[k] = std::min(Minimum[k], p[k]);
        Maximum[k] = std::max(Maximum[k], p[k]);
      }
    }
    const auto& [a, b, c] = corners;
    Volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0])) /
              6.0;
  }
};

// The live faces of a mesh.
inline TMeshFigures FiguresOf(const TQGM_VirtualMesh& mesh) {
  TMeshFigures figures;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    std::array<std::array<double, 3>, 3> corners;
    for (int k = 0; k < 3; ++k) corners[k] = {nodes[k]->X, nodes[k]->Y, nodes[k]->Z};
    figures.AddTriangle(corners);
  }
  return figures;
}

namespace peer_detail {

inline void AddAssimpNode(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent,
                          double scale, TMeshFigures& figures) {
  const aiMatrix4x4 matrix = parent * node.mTransformation;
  for (unsigned m = 0; m < node.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      std::array<std::array<double, 3>, 3> corners;
      for (int k = 0; k < 3; ++k) {
        const aiVector3D p = matrix * mesh.mVertices[face.mIndices[k]];
        corners[k] = {scale * p.x, scale * p.y, scale * p.z};
      }
      figures.AddTriangle(corners);
    }
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c) {
    AddAssimpNode(scene, *node.mChildren[c], matrix, scale, figures);
  }
}

}  // namespace peer_detail

// Every mesh instance of assimp's scene, placed by its nodes, its coordinates times the scale
// (assimp keeps a file's numbers as they stand, whatever its unit). Without the root's
// transform, the axes are the file's where assimp turns them (3DS files become y-up). Fails the
// test when assimp cannot read the file.
inline TMeshFigures AssimpFigures(const std::string& file, double scale = 1.0,
                                  bool withoutRootTransform = false) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file, aiProcess_Triangulate);
  TMeshFigures figures;
  if (scene == nullptr || scene->mRootNode == nullptr) {
    ADD_FAILURE() << "assimp cannot read " << file << ": " << importer.GetErrorString();
    return figures;
  }
  aiMatrix4x4 start;
  if (withoutRootTransform) start = aiMatrix4x4(scene->mRootNode->mTransformation).Inverse();
  peer_detail::AddAssimpNode(*scene, *scene->mRootNode, start, scale, figures);
  return figures;
}

// True when the program is installed; without it the test fails on CI (tools/deps.sh installs
// it there) and is skipped elsewhere by its caller.
inline bool PeerToolInstalled(const std::string& program) {
  if (std::filesystem::exists(program)) return true;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::strcmp(ci, "true") == 0) {
    ADD_FAILURE() << program << " is missing: tools/deps.sh installs it";
  }
  return false;
}

// Triangle count exact; box and volume within a relative tolerance of the larger extent.
inline void ExpectSameFigures(const TMeshFigures& ours, const TMeshFigures& peer,
                              double tolerance = 1e-5) {
  EXPECT_EQ(ours.Triangles, peer.Triangles);
  double extent = 0;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, peer.Maximum[k] - peer.Minimum[k]);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(ours.Minimum[k], peer.Minimum[k], tolerance * extent) << "axis " << k;
    EXPECT_NEAR(ours.Maximum[k], peer.Maximum[k], tolerance * extent) << "axis " << k;
  }
  EXPECT_NEAR(ours.Volume, peer.Volume, tolerance * 3 * extent * extent * extent);
}
