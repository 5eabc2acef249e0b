// What an export job writes: placed meshes, counted and reached by index. The parts scene
// fills jobs with its mesh references; tests and tools may supply their own.
#pragma once

#include <cstdint>

class TMMatrix;
class TQGM_VirtualMesh;

class IQGM_ExportMeshSource {
public:
  virtual ~IQGM_ExportMeshSource() = default;

  virtual int32_t GetExportMeshCount() const = 0;
  // Index 0 .. count - 1; a mesh that is not available raises.
  virtual TQGM_VirtualMesh& GetExportMesh(int32_t index) const = 0;
  virtual const TMMatrix& GetExportMatrix(int32_t index) const = 0;
};
