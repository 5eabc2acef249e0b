// The polygon readers beside assimp's readers on the same fixtures: the same triangles, box
// and volume. A program of its own: with assimp loaded into the meshformats tests, lib3mf is
// unloaded with its zip library before LeakSanitizer can name that library's known leaks.
#include "meshformats/QGM_Mesh_OBJ.h"
#include "meshformats/QGM_Mesh_PLY.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/PeerReaders.h"
#include "tests/meshformats/RichPlyBox.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// assimp's reading, triangulated; points and lines are not counted. A file assimp refuses
// fails the test.
TMeshFigures AssimpReaderFigures(const std::string& file) {
  TMeshFigures summary;
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file, aiProcess_Triangulate);
  if (scene == nullptr) {
    ADD_FAILURE() << "assimp cannot read " << file << ": " << importer.GetErrorString();
    return summary;
  }
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      std::array<std::array<double, 3>, 3> corners;
      for (int k = 0; k < 3; ++k) {
        const aiVector3D& p = mesh.mVertices[face.mIndices[k]];
        corners[k] = {p.x, p.y, p.z};
      }
      summary.AddTriangle(corners);
    }
  }
  return summary;
}

// assimp reads the ASCII and the little-endian file to the same triangles, box and volume.
TEST(AssimpPeers, PLY) {
  TScratchFolder folder;
  for (const TEncoding encoding : {TEncoding::Ascii, TEncoding::LittleEndian}) {
    const std::string name = folder.File("box.ply");
    {
      std::ofstream out(name, std::ios::binary);
      out << RichBox(encoding);
    }
    TQGM_Mesh_PLYFile mesh(name, nullptr, nullptr);
    ExpectSameFigures(FiguresOf(mesh), AssimpReaderFigures(name), 1e-6);
  }
}

// A box of quadrangles and triangles, written with comments, blank lines, normals, texture
// coordinates and negative indices: assimp reads it to the same triangles, box and volume.
TEST(AssimpPeers, OBJ) {
  const std::string box =
      "# box 2 x 3 x 4\n\nv 1 -2 0.5\nv 3 -2 0.5\nv 1 1 0.5\nv 3 1 0.5\n"
      "v 1 -2 4.5\nv 3 -2 4.5\nv 1 1 4.5\nv 3 1 4.5\nvt 0 0\nvt 1 0\nvt 1 1\n"
      "vn 0 0 -1\ng box\ns 1\nf 1/1/1 3/2/1 4/3/1 2/1/1\nf 5 6 8 7\nf 1//1 2//1 6//1 5//1\n"
      "f 3 7 8 4\n\nf 1 5 7\nf -8 -2 -6\nf 2 4 8 6\n";
  TScratchFolder folder;
  const std::string name = folder.File("box.obj");
  {
    std::ofstream out(name, std::ios::binary);
    out << box;
  }
  TQGM_Mesh_OBJFile mesh(name, nullptr, nullptr);
  const TMeshFigures summary = FiguresOf(mesh);
  EXPECT_EQ(summary.Triangles, 12);
  EXPECT_DOUBLE_EQ(summary.Volume, 24);
  EXPECT_TRUE(mesh.IsClosed());
  ExpectSameFigures(summary, AssimpReaderFigures(name), 1e-6);
}

// The same box with its faces in the old "fo" form and tabs between the words: assimp reads
// those faces too, to the same triangles, box and volume.
TEST(AssimpPeers, OBJOldFacesAndTabs) {
  const std::string box =
      "v\t1 -2 0.5\nv 3\t-2\t0.5\nv 1 1 0.5\nv 3 1 0.5\nv 1 -2 4.5\nv 3 -2 4.5\nv 1 1 4.5\n"
      "v 3 1 4.5\nfo 1 3 4 2\nfo\t5\t6\t8\t7\nf\t1 2 6 5\nfo 3 7 8 4\nf 1 5 7\nf 1 7 3\n"
      "fo 2 4 8 6\n";
  TScratchFolder folder;
  const std::string name = folder.File("old.obj");
  {
    std::ofstream out(name, std::ios::binary);
    out << box;
  }
  TQGM_Mesh_OBJFile mesh(name, nullptr, nullptr);
  const TMeshFigures summary = FiguresOf(mesh);
  EXPECT_EQ(summary.Triangles, 12);
  EXPECT_DOUBLE_EQ(summary.Volume, 24);
  ExpectSameFigures(summary, AssimpReaderFigures(name), 1e-6);
}

}  // namespace
