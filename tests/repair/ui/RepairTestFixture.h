// A repair of test meshes: the meshes go into the process's mesh manager and a container of
// parts, with the settings the repair reads declared in the process's settings store.
#pragma once

#include "foundation/Config.h"
#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "repair/ui/MeshRepairSettings.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"

#include <memory>
#include <vector>

namespace repairtest {

inline void DeclareSettings() {
  ConfigHandler().RegisterAllDefaults();
  RegisterMeshRepairDefaults(ConfigHandler());
}

// Parts of the given meshes, placed by the matrices (identity where none is given).
inline std::unique_ptr<TModuleOptionMeshContainer> MakeParts(
    std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes, std::vector<TMMatrix> matrices = {}) {
  auto parts = std::make_unique<TModuleOptionMeshContainer>();
  for (size_t i = 0; i < meshes.size(); ++i) {
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(meshes[i]), nullptr, false);
    const TMMatrix matrix = i < matrices.size() ? matrices[i] : TMMatrix();
    parts->AddMesh(TUUID::CreateNew(), entry, matrix);
  }
  return parts;
}

inline std::unique_ptr<TModuleOption_MeshRepair> MakeRepair(std::unique_ptr<TQGM_BasicMesh> mesh) {
  DeclareSettings();
  std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
  meshes.push_back(std::move(mesh));
  auto parts = MakeParts(std::move(meshes));
  return std::make_unique<TModuleOption_MeshRepair>(parts.get(), nullptr);
}

inline void Select(TModuleOption_MeshRepair& repair, std::initializer_list<int> faces) {
  for (int face : faces) repair.GetSelection().SetBit(static_cast<uint32_t>(face), true);
}

inline std::vector<int> SelectedFaces(TModuleOption_MeshRepair& repair) {
  std::vector<int> faces;
  const int32_t count = repair.GetWorkingMesh().GetFaceCount();
  for (int32_t i = 0; i < count; ++i)
    if (static_cast<uint64_t>(i) < repair.GetSelection().Capacity() &&
        repair.GetSelection().GetBit(static_cast<uint32_t>(i)))
      faces.push_back(i);
  return faces;
}

}  // namespace repairtest
