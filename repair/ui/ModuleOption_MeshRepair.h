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
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TOGLlineContainer;
class TOGLlineModel;
class TOGLmappedLineModel;
class TOGLmappedMeshModel;
class TOGLmodelSet;
class TOGLtriangleModel;
class TProgressHandler;
class TQGM_BasicMesh;
class TQGM_Mesh_Advanced;
struct TMeshEdgeRecord;
struct TMeshFaceRecord;
struct TMeshNodeRecord;

// Red, green and blue bytes of a colour in the lightness-halved form the repair view gives the
// back of duplicate faces: through CIE L*a*b* with the sRGB matrix and back.
std::array<uint8_t, 3> DarkenColor(uint8_t red, uint8_t green, uint8_t blue);

// The new triangles that join two border edges: (A, B, C) and (D, E, F); a triangle whose three
// corners are not all set is absent.
struct TEdgeBridge {
  TMeshNodeRecord* A = nullptr;
  TMeshNodeRecord* B = nullptr;
  TMeshNodeRecord* C = nullptr;
  TMeshNodeRecord* D = nullptr;
  TMeshNodeRecord* E = nullptr;
  TMeshNodeRecord* F = nullptr;
  bool HasFirst() const { return A != nullptr && B != nullptr && C != nullptr; }
  bool HasSecond() const { return D != nullptr && E != nullptr && F != nullptr; }
};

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

  // Display switches; a call with the current value does nothing.
  void SetShowTriangleMesh(bool value);
  void SetRenderSharpEdges(bool value);
  // Off keeps the border-edge model (unshown): picking and counting go on with it.
  void SetShowBoundaries(bool value);
  void SetShowBadFaces(bool value);
  void SetShowHighlightLines(bool value);
  void SetShowDuplicateFaces(bool value);

  // Each Build removes the old model first and builds nothing without an acquired engine or
  // without lines; the caller shows the model in its slot. The border-edge build recounts the
  // border edges; the bad-face build leaves the edge tags set (1 on the outlined edges).
  void BuildSharpEdgeModel();
  void RemoveSharpEdgeModel();
  void BuildBorderEdgeModel();
  void RemoveBorderEdgeModel();
  void BuildBadFaceModel();
  void RemoveBadFaceModel();
  // Lines of the caller's container (copied; the caller may free it) with the colours it gave.
  void SetHighlightLines(const TOGLlineContainer& lines);
  void RemoveHighlightLines();
  // The faces shown as duplicates while show duplicate faces is on.
  void SetDuplicateFaces(const TFastIntegerList& faces);
  bool IsDuplicateFace(int32_t faceIndex) const;
  // Recolours every face of the part model: part colours, duplicates, then the selection.
  void UpdateFaceColors();
  // The colours of one face as a single-face recolouring gives them (front with alpha 255).
  void GetFaceColors(int32_t faceIndex, TOGLpackedColor& front, TOGLpackedColor& back) const;

  // Takes the pending crease angle over when it lies in (0, pi), differs from the crease angle
  // and the last change is more than half a second ago; true when it did.
  bool ApplyPendingCreaseAngle();
  // The monotonic clock of the crease-angle throttle (tests put their own in).
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(TClock clock) { Clock = std::move(clock); }

  // All eight planes off; planes 1 to 3 lie on the mesh box's minimum x, y and z, facing out,
  // with the cap colours of the slice axes.
  void ResetClipPlanes();
  // Hands the eight planes to the models of slots 0 to 4; the preview gets none.
  void ApplyClipPlanes();
  const TOGLclipPlanes& GetClipPlanes() const { return ClipPlanes; }
  void SetClipPlanes(const TOGLclipPlanes& planes);

  TOGLmodel* GetSceneSlot(int32_t slot) const { return SceneSlots.at(static_cast<size_t>(slot)); }
  TOGLmappedMeshModel* GetPartModel() const { return PartModel; }
  TOGLlineModel* GetSharpEdgeModel() const { return SharpEdgeModel; }
  TOGLmappedLineModel* GetBorderEdgeModel() const { return BorderEdgeModel; }
  TOGLlineModel* GetBadFaceModel() const { return BadFaceModel; }
  TOGLlineModel* GetHighlightLineModel() const { return HighlightLineModel; }
  TOGLtriangleModel* GetPreviewModel() const { return PreviewModel; }

  // ---- picking and selection ----
  // Screen positions are device pixels of the 3D view, y downwards (the caller scales Qt's
  // logical mouse positions by the device-pixel ratio).

  // The face slot, or the border edge's index, under the pixel through the engine's picking.
  bool PickFace(int32_t x, int32_t y, int32_t& faceIndex);
  bool PickBorderEdge(int32_t x, int32_t y, int32_t& edgeIndex);

  // Paint modes: 0 select, 1 deselect, anything else toggles; a paint operation turns a toggle
  // into the direction it took at the first face, so that one drag either selects or
  // deselects.
  void SelectAll();
  void ClearSelection();
  void InvertSelection();
  void GrowSelection();
  void ShrinkSelection();
  void SelectInvertedShells();
  void SelectShell(int32_t faceIndex, bool value);
  void SelectFacesAtEdge(int32_t edgeIndex, bool value);
  // Every face touching a node of the border loop through the edge.
  void SelectFacesAroundHole(int32_t edgeIndex, bool value);
  bool PaintSelectFace(int32_t x, int32_t y, int32_t& faceIndex, uint8_t& paintMode);
  bool PaintSelectSurface(int32_t x, int32_t y, int32_t& faceIndex, uint8_t& paintMode);
  bool SelectShellAt(int32_t x, int32_t y, int32_t& faceIndex, uint8_t& paintMode);
  // The faces of the smooth surface under the pixel, each once; the selection is untouched.
  bool CollectSmoothSurface(int32_t x, int32_t y, TFastPointerList& faces, int32_t& faceIndex);

  // ---- interactive edits ----

  // The pick ray through a pixel of the orthographic view (zero for an empty viewport); raises
  // "Illegal projection mode" in a perspective view.
  void GetPickRay(double x, double y, TVector3d& origin, TVector3d& direction) const;
  // Seven pixels in model units; 0 when the view gives no pixel size.
  long double GetPickTolerance() const;
  // Splits the face under the pixel at the hit, or its nearest edge when the hit lies within
  // the tolerance of it; nothing within the tolerance of a corner. True when the ray hit.
  bool SplitFaceAt(int32_t x, int32_t y, bool& changed);
  bool PreviewFaceSplit(int32_t x, int32_t y);
  bool PickNode(int32_t x, int32_t y);
  bool MovePickedNode(int32_t x, int32_t y);
  bool EndNodeMove();
  bool ClickBorderEdge(int32_t x, int32_t y, bool& changed);
  bool HoverBorderEdge(int32_t x, int32_t y);
  void ResetEdgeConnection();
  void BuildEdgeBridge(TEdgeBridge& bridge, TMeshEdgeRecord* first, TMeshEdgeRecord* second) const;
  void ShowBridgePreview(const TEdgeBridge& bridge);
  void ApplyEdgeBridge(const TEdgeBridge& bridge);
  // A border edge (one face) joining the nodes, or a new edge between them.
  TMeshEdgeRecord* FindOrAddBorderEdge(TMeshNodeRecord* a, TMeshNodeRecord* b);
  void ColorBorderEdges();
  void RemovePreviewModel();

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
  // Edge connection (-1: none) and the held node of the interactive edits.
  int32_t FirstBorderEdge = -1;
  int32_t SecondBorderEdge = -1;
  bool FirstEdgeChosen = false;
  int32_t PickedNode = -1;

private:
  // Clears the selection and selects the faces of the list.
  void SelectNewFaces(const TFastIntegerList& newFaces);
  void ResizeSelection();
  bool IsEngineAcquired() const;
  void BuildPartModel(bool clippedAlpha);
  // Empties the slot, takes the model out of the set and frees it.
  template <class T>
  void RemoveModel(T*& model, int32_t slot);
  void RebuildSharpEdgeSlot();
  void BuildAndShowBorderEdges();
  void BuildAndShowBadFaces();
  bool IsSelected(int32_t faceIndex) const;
  // Sets the face's bit and recolours that one face.
  void SetFaceSelected(int32_t faceIndex, bool value);
  // Paint direction from the picked face's bit; the mode follows it.
  bool PaintDirection(int32_t faceIndex, uint8_t& paintMode) const;
  // Floods the smooth surface of the face: handle gets every face popped, with its tag before.
  template <class F>
  void FloodSmoothSurface(TMeshFaceRecord* start, F handle);
  // The picked face, its corners and the hit of the pick ray on it; false without a hit.
  struct TFaceHit;
  bool PickFaceHit(int32_t x, int32_t y, TFaceHit& hit);
  // What a split at the hit would do (see SplitFaceAt); the edge and its end points for an edge
  // split.
  struct TSplitPlan;
  TSplitPlan PlanSplit(const TFaceHit& hit) const;

  std::unique_ptr<TPackedBitArray> DuplicateFaces;
  std::optional<std::chrono::steady_clock::time_point> LastCreaseAngleChange;
  TClock Clock = [] { return std::chrono::steady_clock::now(); };

  std::unique_ptr<TQGM_Mesh_Advanced> WorkingMesh;
  std::array<TOGLmodel*, ModelSlotCount> SceneSlots{};
  std::array<TOGLmodel*, ModelSlotCount> OverlaySlots{};
  std::unique_ptr<TOGLmodelSet> Models;
  TOGLmappedMeshModel* PartModel = nullptr;
  TOGLlineModel* SharpEdgeModel = nullptr;
  TOGLmappedLineModel* BorderEdgeModel = nullptr;
  TOGLlineModel* BadFaceModel = nullptr;
  TOGLlineModel* HighlightLineModel = nullptr;
  TOGLtriangleModel* PreviewModel = nullptr;
  TOutboxRecord MeshBox{};
  int32_t BorderEdgeCount = 0;
  TPackedBitArray Selection{0};
  TOGLclipPlanes ClipPlanes{};
};

// Registers the class with the process's module-option registrator once.
void RegisterMeshRepairOptionClass();
