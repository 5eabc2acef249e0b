// The OBJ and PLY files of Debian's assimp-testmodels, broken ones included: each loads or
// raises the reader's own error, and never crashes.
#include "foundation/KorvaneException.h"
#include "meshformats/QGM_Mesh_OBJ.h"
#include "meshformats/QGM_Mesh_PLY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const char* const ModelFolder = "/usr/share/assimp/models";

std::string Extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

TEST(RealFiles, AssimpTestModelsLoadOrRaise) {
  if (!std::filesystem::exists(ModelFolder)) GTEST_SKIP() << "assimp-testmodels not installed";
  int32_t loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ModelFolder)) {
    const std::string extension = Extension(entry.path());
    if (extension != ".obj" && extension != ".ply") continue;
    SCOPED_TRACE(entry.path().string());
    try {
      std::unique_ptr<TQGM_BasicMesh> mesh;
      if (extension == ".obj") {
        mesh = std::make_unique<TQGM_Mesh_OBJFile>(entry.path().string(), nullptr, nullptr);
      } else {
        mesh = std::make_unique<TQGM_Mesh_PLYFile>(entry.path().string(), nullptr, nullptr);
      }
      for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
        const TMeshFaceRecord* face = mesh->GetFace(i);
        if (QGM_IsLiveFace(face)) EXPECT_TRUE(QGM_IsFaceValid(face));
      }
      ++loaded;
    } catch (const EKorvane&) {
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
