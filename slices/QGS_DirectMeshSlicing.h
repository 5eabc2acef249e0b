// Parts of the 3D scene written to slice files without first becoming a stored slice stack:
// the mesh-backed slice file that slices on request, the export preparation that gathers such
// files with per-member export properties, and the thread that runs an exporter over them.
#pragma once

#include "foundation/CalculationThread.h"
#include "foundation/Matrix.h"
#include "slices/QGS_SliceExporter.h"
#include "slices/QGS_SliceFile_Grouped.h"
#include "slices/QGS_USF.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class IMainThreadDispatcher;
class TQGM_VirtualMesh;

// What slicing needs of a mesh-manager entry. The scene's mesh manager, which lives above the
// slices, provides it: a counted reference, the mesh, and its UUID.
class IQGS_SlicingMeshEntry {
public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual const TQGM_VirtualMesh& GetSlicingMesh() const = 0;
  virtual const TUUID& GetSlicingUUID() const = 0;

protected:
  ~IQGS_SlicingMeshEntry() = default;
};

class IQGS_SlicingMeshSource {
public:
  // The live entry with that UUID, or null.
  virtual IQGS_SlicingMeshEntry* FindSlicingEntry(const TUUID& uuid) = 0;

protected:
  ~IQGS_SlicingMeshSource() = default;
};

// The source through which mesh-backed slice files find their meshes; not owned.
void SetSlicingMeshSource(IQGS_SlicingMeshSource* source);
IQGS_SlicingMeshSource* GetSlicingMeshSource();

inline constexpr uint32_t DIRECT_MESH_SLICING_SIGN = 0x7924A4D1;
inline constexpr int32_t DIRECT_MESH_SLICING_SIZE = 476;

class TQGS_SliceFile_DirectMeshSlicing : public TQGS_SliceFile {
public:
  // Reads the 476-byte description and finds the mesh through the slicing mesh source.
  TQGS_SliceFile_DirectMeshSlicing(TStream* stream, bool ownsStream, TProgressHandler* progress,
                                   const IQGS_SliceManagerInterface* manager);
  ~TQGS_SliceFile_DirectMeshSlicing() override;
  // The name is cut to 255 bytes, at a character boundary.
  static std::unique_ptr<TQGS_SliceFile_DirectMeshSlicing> CreateFromMesh(
      const std::string& name, IQGS_SlicingMeshEntry& entry, const TMMatrix* matrix,
      float thickness, float resolution);

  // Until the part is sliced, its layers are those of the stored thickness from the box's
  // floored bottom; once sliced, the layers of the last slicing, whose sections they serve.
  int32_t GetLayerCount() override { return Result ? Result->GetLayerCount() : LayerCount; }
  TOutboxRecord GetOutbox() override { return Box; }
  // Raises "direct mesh slicing can not export single slices!" before SliceToUSF has run.
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // 0 outside the layers.
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_DIRECTMESHSLICING; }

  // Slices the part at the heights lowest + i × step, from the last of them not above the
  // part's bottom up to the first at or above the smaller of highest and the part's top, into a
  // temporary USF file; a new run replaces the last result. Each layer is the section at its
  // own height, a face lying in it counted as just above it: the layer holds the material of
  // the step below its height, as in the slice workbench.
  void SliceToUSF(TProgressHandler* progress, float lowest, float highest, float step);

  const std::string& GetName() const { return Name; }
  float GetThickness() const { return Thickness; }
  float GetResolution() const { return Resolution; }
  TQGS_USFFile* GetResult() const { return Result.get(); }

private:
  IQGS_SlicingMeshEntry* Entry = nullptr;
  TMMatrix Matrix;
  int32_t LayerCount = 0;
  TOutboxRecord Box{};
  float Thickness = 0;
  std::unique_ptr<TQGS_USFFile> Result;
  std::string Name;
  float Resolution = 0;
  // The last slicing's layer i lies at (FirstSample + i) × LastStep + SampleOrigin, the very
  // sum by which an export reaches that height, so that the two meet on the same value.
  float LastStep = 0;
  float SampleOrigin = 0;
  int32_t FirstSample = 0;
};

struct TQGS_SliceFile_ExportPreparationProperty {
  uintptr_t Tag = 0;
  bool Enabled = true;
  TOutboxRecord Box{};
  std::string Name;
  float LayerThickness = 0;
};

class TQGS_SliceFile_ExportPreparation : public TQGS_SliceFile_Grouped {
public:
  TQGS_SliceFile_ExportPreparation(TStream* stream, bool ownsStream, TProgressHandler* progress,
                                   const IQGS_SliceManagerInterface* manager);
  explicit TQGS_SliceFile_ExportPreparation(const TQGS_SliceFileList& list);

  int32_t GetClassID() const override { return QGS_CLASS_EXPORTPREPARATION; }
  // The enabled members at the group layer's own height; no progress is reported.
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // One part per member, in list order, so that each part keeps its id across the layers; a
  // disabled member's part stays empty.
  std::vector<std::unique_ptr<TQGS_Slice>> LoadSliceParts(int32_t layer, bool processed) override;

  // Created (enabled) at the first request for a tag.
  TQGS_SliceFile_ExportPreparationProperty& GetProperty(uintptr_t tag);
  void SetProperty(uintptr_t tag, const std::string& name, float layerThickness,
                   const TOutboxRecord& box);
  void MoveXY(float dx, float dy);

  std::string Name;

private:
  std::map<uintptr_t, std::unique_ptr<TQGS_SliceFile_ExportPreparationProperty>> Properties;
};

// Runs an exporter over evenly spaced heights of a slice file. Exporter and file stay the
// caller's and must live until the thread has finished. Finish codes: 1 done, 3 stopped (the
// file is still finished), 4 failed with the exception's message (nothing is finished).
class TCalculationThread_NewSliceExport : public TCalculationThread {
public:
  TCalculationThread_NewSliceExport(TQGS_SliceExporter& exporter, TQGS_SliceFile& file,
                                    float startHeight, float layerStep);
  TCalculationThread_NewSliceExport(IMainThreadDispatcher& dispatcher,
                                    TQGS_SliceExporter& exporter, TQGS_SliceFile& file,
                                    float startHeight, float layerStep);
  ~TCalculationThread_NewSliceExport() override;

protected:
  void Execute() override;

private:
  TQGS_SliceExporter& Exporter;
  TQGS_SliceFile& File;
  float FirstHeight;
  float LayerStep;
  std::unique_ptr<TQGS_LayerMap> LayerMap;
  // Fetched on the main thread when the thread is made: the string table is not shared with
  // worker threads.
  std::string ProgressText;
  std::string FinishText;
};
