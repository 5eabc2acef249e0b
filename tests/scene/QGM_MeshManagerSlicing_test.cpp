#include "scene/QGM_MeshManager.h"

#include "tests/common/MeshManagerTestMeshes.h"
#include "foundation/FileStreams.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "slices/QGS_DirectMeshSlicing.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"

#include <gtest/gtest.h>

#include <string>

// A stored slice file of a sliced part finds the part's mesh in the mesh manager by its UUID,
// holds the entry while it lives and slices it on request.
TEST(MeshManagerSlicing, AStoredSliceFileFindsThePartsMeshByUUID) {
  TQGM_MeshManager meshes;
  ASSERT_EQ(GetSlicingMeshSource(), &meshes);
  TQGM_MeshManagerEntry& part =
      meshes.AddMesh(meshmanagertest::Box({0, 0, 0}, {1, 1, 2}), nullptr, false);
  part.AddRef();
  std::string stored;
  {
    auto file = TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh("part", part, nullptr, 0.1f,
                                                                 0.001f);
    stored = static_cast<TMemoryStream*>(file->GetStream())->ToString();
  }
  EXPECT_EQ(part.GetUseCount(), 1);

  TQGS_SliceManager slices;
  TMemoryStream stream;
  stream.WriteString(stored);
  TQGS_SliceManagerEntry* entry = slices.LoadSliceFile(&stream, 33, TUUID::CreateNew(), false);
  EXPECT_EQ(part.GetUseCount(), 2);
  auto& file = static_cast<TQGS_SliceFile_DirectMeshSlicing&>(entry->GetSliceFile());
  EXPECT_EQ(file.GetLayerCount(), 20);
  file.SliceToUSF(nullptr, 0, 2, 0.1f);
  TQGS_Slice layer;
  file.LoadSlice(5, layer, true, nullptr, nullptr);
  ASSERT_EQ(layer.GetContourCount(), 1);
  EXPECT_FLOAT_EQ(layer.GetTotalArea(), 1);

  // A UUID the manager does not hold finds nothing.
  EXPECT_EQ(meshes.FindSlicingEntry(TUUID::CreateNew()), nullptr);
  EXPECT_EQ(meshes.FindSlicingEntry(part.GetUUID()), &part);
}

TEST(MeshManagerSlicing, AManagerStopsBeingTheSourceWhenItGoes) {
  auto first = std::make_unique<TQGM_MeshManager>();
  {
    TQGM_MeshManager second;
    EXPECT_EQ(GetSlicingMeshSource(), &second);
    first.reset();
    EXPECT_EQ(GetSlicingMeshSource(), &second);
  }
  EXPECT_EQ(GetSlicingMeshSource(), nullptr);
}
