// A scene tree: the parts of one scene in a flat list that owns them, arranged in groups under
// a root group, with the build platform, clipping settings and camera of the scene, the options
// modules attach to the scene, a part-number counter and a change flag. Scene-wide operations
// on the parts live here: look-ups, boxes, moving, scaling, turning, totals, numbering,
// mirroring and inverting into new parts, and applying a stored view.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"
#include "scene/QGM_MeshTreeInterfaces.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TModuleOption;
class TModuleOptionHandler;
class TOGLrenderEngineClass;
class TOGLstate;
struct TMeshFaceRecord;
class TQGM_MeshOutboxCache;
class TQGM_MeshTreeGroup;
class TQGM_MeshTreeMesh;
class TSlide;
class TViewState;
class TXMLNode;
struct TCullingSettings;
struct TMeshFaceRecord;
struct TMeshNodeRecord;

class TQGM_MeshTree : public TInterfacedObjectNoRefCount,
                      public IQGM_MeshTreeAccess,
                      public IModuleOptionOwner {
public:
  // An empty scene: default camera, reset clipping, 100 mm platform, silver baseplate.
  explicit TQGM_MeshTree(IKorvaneTreeRows* listeners);
  // Frees the root group (and with it every listed part), then the remaining parts.
  ~TQGM_MeshTree() override;
  TQGM_MeshTree(const TQGM_MeshTree&) = delete;
  TQGM_MeshTree& operator=(const TQGM_MeshTree&) = delete;

  // Reads a tree element; the parts' meshes must already be in the mesh manager.
  static std::unique_ptr<TQGM_MeshTree> CreateFromXML(const TXMLNode& node,
                                                      IKorvaneTreeRows* listeners,
                                                      TObject* context);
  // Writes the tree element; a given UUID is written in place of the associated UUID.
  void SaveToXML(TXMLNode& node, TObject* context, const TUUID* associatedUUID);
  // The parts of the older single-scene layout, matched to meshes by their digest.
  void LoadLegacyParts(const TXMLNode& partsNode);
  void LoadLegacyPartOptions(const TXMLNode& partsNode, TObject* context);

  // Option-owner interface: a tree has an empty name and no matrix.
  std::string GetName() const override { return {}; }
  TMMatrix* GetMatrix() override { return nullptr; }

  int32_t GetID() const { return ID; }
  TQGM_MeshTreeGroup* GetRootGroup() const { return RootGroup.get(); }
  IKorvaneTreeRows* GetListeners() const { return Listeners; }
  TViewState& GetViewState() const { return *ViewState; }
  TModuleOptionHandler& GetModuleOptions() const { return *ModuleOptions; }
  TQGM_MeshOutboxCache& GetOutboxCache() const { return *OutboxCache; }
  // The stored clipping settings; SetCullingOptions also applies them to the parts.
  TCullingSettings& GetCullingSettings() const { return *CullingSettings; }

  // Parts, in list order.
  int32_t GetMeshCount() const override { return static_cast<int32_t>(Parts.size()); }
  // Raises for an index outside 0 .. count - 1.
  TQGM_MeshTreeMesh* GetMesh(int32_t index) const;
  IQGM_MeshTreeMeshAccess* GetMeshObject(int32_t index) const override;
  // Frees the last occurrence of the part in the list; nothing when absent.
  void RemovePart(TQGM_MeshTreeMesh* part);
  // The part's place in the list; -1 when it is not listed.
  int32_t IndexOfMesh(const TQGM_MeshTreeMesh* part) const;
  // Moves a listed part to the place (the last one for a place past the end); the other parts
  // keep their order.
  void MoveMeshToIndex(const TQGM_MeshTreeMesh* part, int32_t index);
  int32_t GetSelectedMeshCount() const;
  int32_t CountSelectedMeshes() const;
  int32_t CountVisibleParts() const;
  // The first part in list order, or none.
  TQGM_MeshTreeMesh* FindMeshByID(int32_t id) const;
  TQGM_MeshTreeMesh* FindMeshByUUID(const TUUID& uuid) const;
  // The option handler of the first part whose handler has the UUID; asking makes empty
  // handlers on parts that had none.
  TModuleOptionHandler* FindModuleOptions(const TUUID& uuid);
  // The first part holding an option of the internal id, with the option.
  TQGM_MeshTreeMesh* FindOptionOwner(int32_t optionId, TModuleOption*& option);
  // The part whose legacy id is the key's when its mesh digest agrees; else the last part with
  // the digest, unique cleared when several have it.
  TQGM_MeshTreeMesh* FindMeshByDigest(const std::array<uint8_t, 16>& digest, int32_t legacyID,
                                      bool& unique) const;
  void SetAllSelected(bool selected);
  // True for an empty tree.
  bool AreAllPartsSolid() const;
  // The same for what only shows it: a part whose checks still wait counts as solid.
  bool AreAllPartsShownSolid() const;
  bool HasSelectedMultiShellMesh() const;
  // Sums (in double) of the cached areas and volumes; all-solid is true when no part is counted.
  void GetTotalAreaAndVolume(double& area, double& volume, bool& allSolid,
                             bool selectedOnly) const;
  void GetTotalAreaAndVolume(double& area, double& volume, bool selectedOnly) const;
  // Whether the parts counted are all solid, for what only shows it: false as soon as one is
  // known not to be, nothing while one's checks still wait, true otherwise (also for none).
  std::optional<bool> GetShownSolidity(bool selectedOnly) const;
  void CollectOptionDescriptions(std::vector<std::string>& lines);

  // Part numbers.
  int32_t NextPartNumber();
  // Parts without a number or with 0 get the next numbers, in list order.
  void AssignMissingPartNumbers();
  // 1 .. n in list order; marks the tree changed.
  void RenumberParts();

  // Union of the cached boxes of the parts that pass the filters, with their count. When none
  // passes, the box is all zero, and with parts and a filter the call repeats unfiltered.
  int32_t GetOutbox(bool selectedOnly, bool visibleOnly, TOutboxRecord& box) override;
  // Union of the boxes of the meshes under the matrices, through the outbox cache.
  int32_t GetExactOutbox(bool selectedOnly, TOutboxRecord& box) override;
  void UpdateOutboxes(bool selectedOnly);
  void UpdateAreasAndVolumes(bool selectedOnly);
  void OffsetOutboxes(bool selectedOnly, float dx, float dy, float dz);

  // Placement of many parts; rotations are about an axis through a centre, angles in radians.
  void TranslateParts(bool selectedOnly, float dx, float dy, float dz);
  // About the centre, or the midpoint of the (selection) box for none; recomputes the boxes.
  void ScaleParts(bool selectedOnly, const TMVector* centre, float sx, float sy, float sz);
  // Turns the selected parts (matrix and outbox matrix) about the centre, or for none the
  // midpoint of the selection box (centre-from-selection) or of all parts. Boxes are kept.
  void RotateParts(const TMVector& axis, bool centreFromSelection, const TMVector* centre,
                   float angle);

  // A new part in the source's group: a computed mirror image of the placed mesh across the
  // plane at c on the axis, named by the "mirrorpart" template, in the source's colour.
  TQGM_MeshTreeMesh* MirrorPart(TQGM_MeshTreeMesh* part, int32_t axis, float c);
  // A new part in the source's group: the mesh with its faces reversed, at the source matrix,
  // named by the "invertpart" template, in the source's colour.
  TQGM_MeshTreeMesh* InvertPart(TQGM_MeshTreeMesh* part);

  // Places, shows, selects and colours the parts by the view's records (matched by digest and
  // legacy id); unmatched parts stay hidden at identity. Takes clipping and camera. Nothing for
  // none.
  void ApplySlide(const TSlide* slide);
  // Stores the settings and applies them to every part.
  void SetCullingOptions(const TCullingSettings& settings);

  void MarkChanged() { Changed = true; }
  void ClearChanged() { Changed = false; }
  bool IsChanged() const { return Changed; }
  // A part's matrix moved since it was stored, or the changed flag.
  bool IsModified() const;

  // The listeners' entry that shows this tree, or none.
  IQGM_KorvaneTreeMeshInterface* GetTreeEntry() const;
  void RebuildTreeEntry() const;
  void RefreshTreeEntry() const;

  // Screen operations in the view's orthographic camera; pixels count from the top-left corner.
  // The part under the pixel: through the engine's id and triangle picking when its class
  // picks by id buffer (hidden parts included), else by a ray through the visible parts.
  // Raises "Illegal projection mode" in a perspective state.
  TQGM_MeshTreeMesh* PickAt(int32_t x, int32_t y, TVector3f& hitPoint, int32_t& auxiliary,
                            TMeshFaceRecord*& face, const TOGLrenderEngineClass* engineClass,
                            const TOGLstate& state);
  // The nearest visible part the ray hits.
  TQGM_MeshTreeMesh* IntersectRay(const TMRay& ray, TMeshFaceRecord*& face, TVector3f& hitPoint,
                                  int32_t& auxiliary);
  // True when the pixel is less than 10 pixels from a selected part's centre on both axes.
  bool HitTestSelectionHandle(int32_t x, int32_t y, int32_t& partId, const TOGLstate& state);
  bool IsOverSelectionHandle(int32_t x, int32_t y, const TOGLstate& state);
  // A corner of a selected part's box within 9 pixels on both axes.
  bool HitTestOutboxCorners(int32_t x, int32_t y, const TOGLstate& state);
  // Nothing for a rectangle under 11 pixels on either side.
  void SelectInRectangle(const std::array<int32_t, 4>& rectangle, const TOGLstate& state,
                         bool toggle, bool replace);
  void MoveSelectionByMouse(int32_t dx, int32_t dy, const TOGLstate& state);
  double GetScreenAngleAroundSelection(int32_t x, int32_t y, const TOGLstate& state);
  void RotateSelectionByMouse(const TOGLstate& state, bool snapToAxis, double angle);

  // Shape of the build platform (XML "shape").
  uint8_t PlatformType = 0;
  // What the tree belongs to (an engine); all zero for the default tree.
  TUUID AssociatedUUID;
  int32_t LastPartNumber = 0;
  // Only trees with this flag count for the handler's modified test.
  bool CountsForModified = true;
  std::string DefaultName;
  uint32_t BaseplateColor = 12632256;
  float PlatformSizeX = 100.0f;
  float PlatformSizeY = 100.0f;
  float PlatformSizeZ = 100.0f;
  bool ShowPlatform = false;
  bool ShowPlatformCenterLines = false;
  // Key of the engine that serves the scene; 0 asks for the default engine.
  int32_t EngineID = 0;

private:
  friend class TQGM_MeshTreeGroup;
  friend class TQGM_MeshTreeMesh;

  // Appends a part to the list and the look-ups; used by the groups.
  TQGM_MeshTreeMesh* AppendPart(std::unique_ptr<TQGM_MeshTreeMesh> part);
  // Keeps the UUID look-up in step with a part's new UUID.
  void ChangePartUUID(TQGM_MeshTreeMesh* part, const TUUID& uuid);
  void ForgetPart(const TQGM_MeshTreeMesh* part);
  // The box of the (selected, visible) parts; the count of parts passed.
  int32_t CollectOutbox(bool selectedOnly, bool visibleOnly, TOutboxRecord& box) const;
  TMVector OutboxMidpoint(bool selectedOnly);

  std::unique_ptr<TViewState> ViewState;
  std::unique_ptr<TQGM_MeshTreeGroup> RootGroup;
  int32_t ID;
  std::vector<std::unique_ptr<TQGM_MeshTreeMesh>> Parts;
  IKorvaneTreeRows* Listeners;
  std::unique_ptr<TCullingSettings> CullingSettings;
  std::unique_ptr<TQGM_MeshOutboxCache> OutboxCache;
  std::unique_ptr<TModuleOptionHandler> ModuleOptions;
  bool Changed = false;
  // Look-ups in step with Parts: ids are unique; a UUID may be shared by parts read from a
  // damaged file, in which case the list decides.
  std::unordered_map<int32_t, TQGM_MeshTreeMesh*> PartsByID;
  std::unordered_map<std::string, std::vector<TQGM_MeshTreeMesh*>> PartsByUUID;
};
