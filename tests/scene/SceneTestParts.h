// Boxes as mesh-manager entries and parts for the scene tests. Every entry made here is taken
// by a part at once, so the manager lets go of it when the part is freed.
#pragma once

#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/common/MeshManagerTestMeshes.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace scenetest {

using meshmanagertest::Box;

inline TQGM_MeshManagerEntry& AddBoxEntry(TVector3f lo, TVector3f hi, bool unchangedSource = true) {
  return MeshManager().AddMesh(Box(lo, hi), nullptr, unchangedSource);
}

// A part of a new box entry, box, area and volume computed.
inline TQGM_MeshTreeMesh* AddBoxPart(TQGM_MeshTreeGroup& group, TVector3f lo, TVector3f hi,
                                     const std::string& name = "Part", uint32_t color = 255) {
  return group.AddMesh(&AddBoxEntry(lo, hi), name, nullptr, nullptr, true, color);
}

inline TQGM_MeshTreeMesh* AddUnitBox(TQGM_MeshTreeGroup& group, const std::string& name = "Part") {
  return AddBoxPart(group, {0, 0, 0}, {1, 1, 1}, name);
}

struct TBox {
  float MinX, MinY, MinZ, MaxX, MaxY, MaxZ;
};

inline TBox AsBox(const TOutboxRecord& r) {
  return {r.Minimum.x, r.Minimum.y, r.Minimum.z, r.Maximum.x, r.Maximum.y, r.Maximum.z};
}

inline bool operator==(const TBox& a, const TBox& b) {
  return a.MinX == b.MinX && a.MinY == b.MinY && a.MinZ == b.MinZ && a.MaxX == b.MaxX &&
         a.MaxY == b.MaxY && a.MaxZ == b.MaxZ;
}

inline std::ostream& operator<<(std::ostream& out, const TBox& b) {
  return out << "[" << b.MinX << ", " << b.MinY << ", " << b.MinZ << "]-[" << b.MaxX << ", "
             << b.MaxY << ", " << b.MaxZ << "]";
}

inline void ExpectBoxNear(const TOutboxRecord& actual, const TBox& expected, float tolerance) {
  const TBox a = AsBox(actual);
  EXPECT_NEAR(a.MinX, expected.MinX, tolerance);
  EXPECT_NEAR(a.MinY, expected.MinY, tolerance);
  EXPECT_NEAR(a.MinZ, expected.MinZ, tolerance);
  EXPECT_NEAR(a.MaxX, expected.MaxX, tolerance);
  EXPECT_NEAR(a.MaxY, expected.MaxY, tolerance);
  EXPECT_NEAR(a.MaxZ, expected.MaxZ, tolerance);
}

}  // namespace scenetest
