// The repair of one part: the module option the repair workbench attaches to the part it
// repairs. It keeps a working copy of the part's meshes (merged under their placements) on
// which every repair operation runs, the face selection, the display settings and models of
// the repair view, and the counters the workbench shows. The part in the scene stays untouched
// until the repair is applied. A project keeps only the repair's UUID and part references, so
// loading one recreates a fresh repair of the parts.
#pragma once

#include "foundation/FastLists.h"
#include "foundation/Matrix.h"
#include "render/OGLmodel.h"
#include "scene/ModuleOptions.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TIntRBTree;
class TOGLmodelSet;
class TProgressHandler;
class TQGM_BasicMesh;
class TQGM_Mesh_Advanced;

class TModuleOption_MeshRepair : public TModuleOption {
public:
  static constexpr int32_t OptionType = 11;
  static constexpr int32_t ModelSlotCount = 9;
  // Scene slots by position.
  static constexpr int32_t PartModelSlot = 0;
  static constexpr int32_t SharpEdgeModelSlot = 1;
  static constexpr int32_t BorderEdgeModelSlot = 2;
  static constexpr int32_t BadFaceModelSlot = 3;
  static constexpr int32_t HighlightLineModelSlot = 4;
  static constexpr int32_t PreviewModelSlot = 5;

  // The class of the option, registered under type 11 by RegisterMeshRepairOptionClass.
  static const TModuleOptionClass& Class();

  // Copies the parts, builds the working mesh from them, reads the display switches and
  // refreshes the view. Raises when a part has no mesh or a display setting is not declared.
  TModuleOption_MeshRepair(const TModuleOptionMeshContainer* meshSource,
                           TModuleOptionHandler* owner);
  ~TModuleOption_MeshRepair() override;

  const TModuleOptionClass& GetClass() const override { return Class(); }
  bool HasDescription() override { return true; }
  std::string GetDescription() override;
  void AddModelsToScene(TOGLmodelRBTree* models) override;
  void AddOverlayModelsToScene(TOGLmodelRBTree* models) override;
  // Binds the engine as the base does, then refreshes the view.
  void ApplyDisplayOptions(TOGLrenderEngine* engine) override;

  // ---- view ----

  // Rebuilds the view from the working mesh and fires "meshrepair_updatemodeltree". Without a
  // bound and acquired render engine it returns at once and fires nothing.
  virtual void RefreshRepairView();
  // Frees every display model and empties the slots.
  void ClearModels();
  void ResetView();
  // All eight planes off; planes 1 to 3 lie on the mesh box's minimum x, y and z, facing out,
  // with the cap colours of the slice axes.
  void ResetClipPlanes();
  void ApplyClipPlanes();
  const TOGLclipPlanes& GetClipPlanes() const { return ClipPlanes; }
  void SetClipPlanes(const TOGLclipPlanes& planes);

  // ---- working mesh ----

  // Replaces the working mesh by a fresh merge of the parts; on failure the old one stays.
  void BuildWorkingMesh();
  TQGM_Mesh_Advanced& GetWorkingMesh() const { return *WorkingMesh; }
  // A copy of the working mesh; the caller owns it.
  std::unique_ptr<TQGM_BasicMesh> CreateMeshCopy() const;
  // The part model's matrix, the identity without one.
  void GetModelMatrix(std::array<double, 16>& matrix) const;
  TOutboxRecord GetMeshBox() const { return MeshBox; }

  // ---- selection and counters ----

  TPackedBitArray& GetSelection() { return Selection; }
  // The box of the nodes of the selected live faces; the mesh box when none is selected.
  TOutboxRecord GetSelectionBox() const;
  int32_t GetLiveFaceCount() const;
  int32_t GetLiveEdgeCount() const;
  int32_t GetBorderEdgeCount() const { return BorderEdgeCount; }
  int32_t GetSelectedFaceCount() const;
  double GetSelectedArea() const;
  int32_t GetFlippedFaceCount() const;
  int32_t GetShellCount() const;
  int32_t GetHoleCount() const;

  // ---- repair operations (none refreshes the view or records undo) ----

  void Stitch(bool onlySelected, bool respectOrientation, TProgressHandler* progress,
              float tolerance);
  void CloseTrivialHoles(bool onlySelected);
  // A negative limit means none.
  void CloseAllHoles(TProgressHandler* progress, float firstLimit, float secondLimit);
  // Only holes all of whose neighbouring faces are selected.
  void CloseSelectedHoles(TProgressHandler* progress, float firstLimit, float secondLimit);
  void CloseHoleAtEdge(int32_t edgeIndex, TProgressHandler* progress);
  // The sum of n³ over the holes (n their node counts): of the hole through the edge, or of
  // all holes for an index that is negative or no edge slot.
  long double GetHoleClosingCost(int32_t edgeIndex) const;
  void FixFlippedTriangles(bool onlySelected);
  void SplitInconsistentEdges(bool onlySelected);
  int32_t RemoveDoubleFaces();
  // Works on a copy of the mesh and takes the result only when the removal succeeds; the
  // faces are then numbered anew, so the selection is cleared.
  void RemoveDegenerateFaces(float tolerance);
  int32_t InvertShellsWithNegativeVolume();
  int32_t RemoveGhostShells(float minimumVolume);
  void FlipSelectedFaces();
  void DeleteSelectedFaces();
  // A new mesh of the selected faces with their shared edges and nodes, in the same
  // orientation; the caller owns it. With remove they leave the working mesh.
  std::unique_ptr<TQGM_BasicMesh> ExtractSelectedFaces(bool removeFromWorkingMesh);

  // Display switches.
  bool ShowTriangleMesh = true;
  bool RenderSharpEdges = true;
  bool ShowBoundaries = true;
  bool ShowBadFaces = true;
  bool ShowDuplicateFaces = false;
  bool ShowHighlightLines = false;
  // Radians.
  long double CreaseAngle;
  long double SurfaceAngle;
  long double PendingCreaseAngle = 0;
  double LastCreaseAngleChange = 0;
  // Edge connection (-1: none) and the held node of the interactive edits.
  int32_t FirstBorderEdge = -1;
  int32_t SecondBorderEdge = -1;
  bool FirstEdgeChosen = false;
  int32_t PickedNode = -1;

private:
  // Clears the selection and selects the faces of the list.
  void SelectNewFaces(const TFastIntegerList& newFaces);
  void ResizeSelection();
  int32_t CountBorderEdges() const;

  std::unique_ptr<TQGM_Mesh_Advanced> WorkingMesh;
  std::array<TOGLmodel*, ModelSlotCount> SceneSlots{};
  std::array<TOGLmodel*, ModelSlotCount> OverlaySlots{};
  std::unique_ptr<TOGLmodelSet> Models;
  TOGLmodel* PartModel = nullptr;
  TOGLmodel* SharpEdgeModel = nullptr;
  TOGLmodel* BorderEdgeModel = nullptr;
  TOGLmodel* BadFaceModel = nullptr;
  TOGLmodel* HighlightLineModel = nullptr;
  TOGLmodel* PreviewModel = nullptr;
  TOutboxRecord MeshBox{};
  int32_t BorderEdgeCount = 0;
  std::unique_ptr<TIntRBTree> DuplicateFaces;
  TPackedBitArray Selection{0};
  TOGLclipPlanes ClipPlanes{};
};

// Registers the class with the process's module-option registrator once.
void RegisterMeshRepairOptionClass();
