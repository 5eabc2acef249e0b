// What the primitive tests share: the English table, a settings store over a recording loader
// with the box's group back at its defaults, and a small closed-mesh check.
#pragma once

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "tests/foundation/RecordingConfigLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

inline void LoadEnglish() {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
}

// The process-wide store gets a loader over Storage for the test's length, and every group a
// primitive declared before is put back to its built-in defaults.
class TScopedPrimitiveStore {
public:
  std::map<std::string, TRecordingConfigLoader::TValues> Storage;
  std::vector<std::string> Calls;

  TScopedPrimitiveStore() {
    ResetPrimitiveGroups();
    ConfigHandler().SetLoader(std::make_unique<TRecordingConfigLoader>(Storage, Calls));
  }
  ~TScopedPrimitiveStore() {
    ConfigHandler().SetLoader(nullptr);
    ResetPrimitiveGroups();
  }
  TScopedPrimitiveStore(const TScopedPrimitiveStore&) = delete;
  TScopedPrimitiveStore& operator=(const TScopedPrimitiveStore&) = delete;

  static void ResetPrimitiveGroups() {
    TConfigHandler& config = ConfigHandler();
    for (int i = 0; i < config.GroupCount(); ++i)
      if (config.GetGroup(i)->Name.rfind("qgprimitives\\", 0) == 0)
        config.GetGroup(i)->ResetToDefaults();
  }
};

// Closed (every edge has two faces) and consistently oriented, with a positive volume.
inline void ExpectClosedAndOutward(const TQGM_BasicMesh& mesh) {
  EXPECT_TRUE(mesh.IsClosed());
  EXPECT_FALSE(mesh.HasFlippedFaces());
  float volume = 0;
  float area = 0;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  EXPECT_GT(volume, 0.0f);
}

// The box around the mesh's nodes, lowest corner first.
struct TNodeBounds {
  float Low[3] = {1e30f, 1e30f, 1e30f};
  float High[3] = {-1e30f, -1e30f, -1e30f};
};

inline TNodeBounds NodeBounds(const TQGM_BasicMesh& mesh) {
  TNodeBounds b;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* n = mesh.GetNode(i);
    const float p[3] = {n->X, n->Y, n->Z};
    for (int k = 0; k < 3; ++k) {
      b.Low[k] = std::min(b.Low[k], p[k]);
      b.High[k] = std::max(b.High[k], p[k]);
    }
  }
  return b;
}

// The signed volume and the area of the mesh's faces.
struct TVolumeAndArea {
  float Volume = 0;
  float Area = 0;
};

inline TVolumeAndArea VolumeAndArea(const TQGM_BasicMesh& mesh) {
  TVolumeAndArea v;
  mesh.GetVolumeAndArea(v.Volume, v.Area, nullptr);
  return v;
}
