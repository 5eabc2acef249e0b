// Independent readers of the formats korvane reads: assimp's command and the converter of
// view3dscene. A reader's test compares what it read of a file with what they read
// of the same file: triangle count, box and enclosed volume.
#pragma once

#include "mesh/QGM_Mesh.h"

#include "tests/common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// True when the program is installed; its caller ends the test with KORVANE_SKIP_MISSING
// otherwise (tools/deps.sh installs it).
inline bool PeerToolInstalled(const std::string& program) { return std::filesystem::exists(program); }

// Every mesh instance of the file as assimp reads it, placed by its nodes (assimp's command
// exports them pre-transformed as ASCII STL), its coordinates times the scale: assimp keeps a
// file's numbers as they stand, whatever its unit. With zUp the axes are turned back where
// assimp makes a z-up file y-up (3DS). Fails the test when assimp cannot read the file.
inline TMeshFigures AssimpFigures(const std::string& file, double scale = 1.0, bool zUp = false) {
  TMeshFigures figures;
  TScratchFolder scratch;
  const std::string stl = scratch.File("peer.stl");
  const std::string command = "/usr/bin/assimp export '" + file + "' '" + stl +
                              "' -fstl -ptv >'" + stl + ".log' 2>&1";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "assimp cannot read " << file;
    return figures;
  }
  std::ifstream in(stl);
  std::string word;
  std::array<std::array<double, 3>, 3> corners;
  int corner = 0;
  while (in >> word) {
    if (word != "vertex") continue;
    double x, y, z;
    in >> x >> y >> z;
    corners[static_cast<size_t>(corner)] =
        zUp ? std::array<double, 3>{scale * x, -scale * z, scale * y}
            : std::array<double, 3>{scale * x, scale * y, scale * z};
    if (++corner == 3) {
      figures.AddTriangle(corners);
      corner = 0;
    }
  }
  return figures;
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
