// The OBJ and PLY files of Debian's assimp-testmodels, broken ones included: each loads or
// raises the reader's own error, and never crashes.
#include "foundation/KorvaneException.h"
#include "meshformats/QGM_Mesh_OBJ.h"
#include "meshformats/QGM_Mesh_PLY.h"
#include "meshformats/QGM_Mesh_VRML.h"
#include "foundation/Stream.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

const char* const ModelFolder = "/usr/share/assimp/models";

// Lower-cased so that a name ending in .OBJ matches ".obj" below. Each character passes through
// unsigned char because tolower is undefined for a negative char, which a byte above 127 can be.
std::string Extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

TEST(RealFiles, AssimpTestModelsLoadOrRaise) {
  if (!std::filesystem::exists(ModelFolder)) KORVANE_SKIP_MISSING("assimp-testmodels not installed");
  int32_t loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ModelFolder)) {
    const std::string extension = Extension(entry.path());
    if (extension != ".obj" && extension != ".ply") continue;
    SCOPED_TRACE(entry.path().string());
    // Only EKorvane counts as a proper refusal. An exception of another type passes this handler
    // and fails the test.
    try {
      std::unique_ptr<TQGM_BasicMesh> mesh;
      if (extension == ".obj") {
        mesh = std::make_unique<TQGM_Mesh_OBJFile>(entry.path().string(), nullptr, nullptr);
      } else {
        mesh = std::make_unique<TQGM_Mesh_PLYFile>(entry.path().string(), nullptr, nullptr);
      }
      for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
        const TMeshFaceRecord* face = mesh->GetFace(i);
        // The validity check applies to live faces alone; the others are passed over.
        if (QGM_IsLiveFace(face)) {
          EXPECT_TRUE(QGM_IsFaceValid(face));
        }
      }
      // Reached only when neither the reader nor the face loop raised. The count keeps the test
      // from passing when every model is refused.
      ++loaded;
    } catch (const EKorvane&) {
    }
  }
  EXPECT_GT(loaded, 0);
}

// The two VRML scenes load whole (the second holds 140 ROUTE statements); cut short at any of a
// few places they load or raise the reader's error.
TEST(RealFiles, AssimpVRMLScenes) {
  // Ends in a slash because the scene names are appended to it directly.
  const std::string folder = std::string(ModelFolder) + "/WRL/";
  if (!std::filesystem::exists(folder)) KORVANE_SKIP_MISSING("assimp-testmodels not installed");
  for (const char* name : {"Wuson.wrl", "MotionCaptureROM.WRL"}) {
    SCOPED_TRACE(name);
    TQGM_Mesh_VRMLFile whole(folder + name, nullptr, nullptr);
    int32_t faces = 0;
    // The bool adds 1 for a live face and 0 for another, so dead entries do not help to pass 100.
    for (int32_t i = 0; i < whole.GetFaceCount(); ++i) faces += QGM_IsLiveFace(whole.GetFace(i));
    EXPECT_GT(faces, 100);
    std::ifstream file(folder + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    for (const size_t percent : {1, 13, 50, 77, 99}) {
      TMemoryStream stream;
      // Multiplied before dividing, so that less than one byte is lost: 250 bytes at 13 percent
      // give 3250 / 100 = 32.
      stream.WriteString(bytes.substr(0, bytes.size() * percent / 100));
      stream.SetPosition(0);
      try {
        TQGM_Mesh_VRMLFile cut(stream, nullptr, nullptr);
      } catch (const EKorvane&) {
      }
    }
  }
}

}  // namespace
