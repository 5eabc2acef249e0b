// The slice trees of the slice workbench and the process-wide handler that keeps them: each
// tree sits in a handler entry with its parameter UUID and the view state of the workbench; the
// first entry whose UUID is all zero is the default entry, the tree that parts are sliced into,
// that slice exports refer to and that projects store. A tree is a hierarchy of named groups
// whose leaves are slices: placements of slice files that the slice manager holds. Nothing here
// draws through Qt; the slices draw their layers with OpenGL.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_SliceFile_Grouped.h"
#include "slices/QGS_SliceTreeRecords.h"
#include "slicebench/QGS_GLSlice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TKorvaneTreeEntry;
class TProgressHandler;
class TQGS_Slice;
class TQGS_SliceManager;
class TQGS_SliceManagerEntry;
class TQGS_SliceTree;
class TQGS_SliceTreeGroup;
class TQGS_SliceTreeHandler;
class TQGS_SliceTreeHandlerEntry;
class TViewPort;
class TXMLNode;

// The model-tree section that shows a slice tree; the handler entry reaches it through this
// interface and never frees it.
class IQGS_KorvaneTreeSliceInterface {
public:
  virtual void Rebuild() = 0;
  virtual void RepaintTree() = 0;
  virtual void AttachHandlerEntry(TQGS_SliceTreeHandlerEntry* entry) = 0;
  virtual void DetachHandlerEntry() = 0;
  virtual int32_t GetTreeID() = 0;
  virtual void ReadSelectionFromTree() = 0;
  virtual void SelectSliceNode(int32_t sliceID) = 0;
  virtual void SelectGroupNode(int32_t groupID) = 0;
  virtual void FocusSliceNode(int32_t sliceID) = 0;
  virtual void FocusGroupNode(int32_t groupID) = 0;
  virtual void WriteSelectionToTree() = 0;
  virtual void RemoveSelectedEntries() = 0;
  virtual int32_t CountSelectedNodes() = 0;

protected:
  ~IQGS_KorvaneTreeSliceInterface() = default;
};

// Area, contour length and hatch length of a loaded layer.
struct TQGS_LayerStatistics {
  float Area = 0;
  float ContourLength = 0;
  float HatchLength = 0;
};

class TQGS_SliceTreeSlice {
public:
  // A new id; holds one reference on the entry until it is freed; the next default colour.
  TQGS_SliceTreeSlice(TQGS_SliceTreeGroup* parent, TQGS_SliceManagerEntry& entry);
  // The source's entry, flags, colour and position; its name followed by the suffix.
  static std::unique_ptr<TQGS_SliceTreeSlice> CreateCopy(TQGS_SliceTreeGroup* parent,
                                                         const TQGS_SliceTreeSlice& source,
                                                         const std::string& suffix);
  // The record's entry, which must be set.
  static std::unique_ptr<TQGS_SliceTreeSlice> CreateFromRecord(
      TQGS_SliceTreeGroup* parent, const TQGS_SliceTreeSliceRecord& record);
  // Releases the entry reference (the manager frees the entry and its file at count 0).
  ~TQGS_SliceTreeSlice();
  TQGS_SliceTreeSlice(const TQGS_SliceTreeSlice&) = delete;
  TQGS_SliceTreeSlice& operator=(const TQGS_SliceTreeSlice&) = delete;

  // "slice_defaultcolor1" to "slice_defaultcolor8" of the colour table in turn, over every
  // slice constructed in the process.
  static int32_t NextDefaultColor();
  // How many default colours were handed out so far.
  static int32_t GetDefaultColorCounter();

  void DetachTreeEntry();
  // Out of the parent's list (not freed), appended to the group's, also when it is the parent.
  void MoveToGroup(TQGS_SliceTreeGroup& group);
  void SaveToXML(TXMLNode& node) const;

  // ---- layers ----
  // Appends the file's layer through the position; indices outside the file add nothing.
  void LoadLayer(int32_t index, TQGS_Slice& target, bool processed, TProgressHandler* progress,
                 void* owner) const;
  // Loads unless the drawing object holds the index already (or with force).
  void ShowLayer(int32_t index, bool force, bool processed, TProgressHandler* progress,
                 void* owner);
  void ShowLayerAtZ(bool force, bool processed, float z, TProgressHandler* progress, void* owner);
  int32_t GetLayerIndexAtZ(float z) const;
  int32_t GetLayerCount() const { return LayerMap->GetCount(); }
  void Draw(const TQGS_Position* interaction, float fraction) const;
  void InvalidateDrawing() { Drawing->Clear(); }
  float GetDistance(float x, float y) const;
  TQGS_LayerStatistics GetLayerStatistics() const;
  // The file's box widened to its layer heights, under the position.
  TOutboxRecord GetOutbox() const;

  // ---- placement ----
  void MoveXY(float dx, float dy) { Position->MoveXY(dx, dy); }
  void MoveZ(float dz) { Position->MoveZ(dz); }
  void RotateAround(const TVector3f& centre, float angle);
  void ScaleAround(const TVector3f& centre, float xyFactor, float zFactor);
  void Concat2D(const TQGS_Position& position) { Position->Concat2D(position); }
  void Concat(const TQGS_Position& position) { Position->Concat(position); }

  int32_t GetID() const { return ID; }
  TQGS_SliceTreeGroup* GetParent() const { return Parent; }
  TQGS_SliceManagerEntry& GetManagerEntry() const { return Entry; }
  TQGS_Position& GetPosition() const { return *Position; }
  const TQGS_LayerMap& GetLayerMap() const { return *LayerMap; }
  const TQGS_GLSlice& GetDrawing() const { return *Drawing; }

  std::string Name;
  int32_t DrawNumber = 0;
  bool Visible = true;
  bool Selected = false;
  bool ShowOutbox = true;
  bool ShowVertices = false;
  bool ShowFilling = false;
  bool ShowDirections = false;
  int32_t Color;
  // The model-tree row of the slice; set and cleared by that row.
  TKorvaneTreeEntry* TreeEntry = nullptr;

private:
  friend class TQGS_SliceTreeGroup;

  TQGS_SliceTreeGroup* Parent;
  int32_t ID;
  TQGS_SliceManagerEntry& Entry;
  std::unique_ptr<TQGS_GLSlice> Drawing;
  std::unique_ptr<TQGS_Position> Position;
  std::unique_ptr<TQGS_LayerMap> LayerMap;
};

// Which slices a walk visits.
enum class TSliceSelection : uint8_t { All, SelectedOnly };

class TQGS_SliceTreeGroup {
public:
  // The id comes from the process-wide id generator.
  TQGS_SliceTreeGroup(TQGS_SliceTree& tree, TQGS_SliceTreeGroup* parent, std::string name);
  // Subgroups and slices in the record's order; slices whose entry the manager did not know
  // are left out, each named in missing when it is given.
  static std::unique_ptr<TQGS_SliceTreeGroup> CreateFromRecord(
      TQGS_SliceTree& tree, const TQGS_SliceTreeGroupRecord& record, TQGS_SliceTreeGroup* parent,
      std::vector<std::string>* missing);
  ~TQGS_SliceTreeGroup();
  TQGS_SliceTreeGroup(const TQGS_SliceTreeGroup&) = delete;
  TQGS_SliceTreeGroup& operator=(const TQGS_SliceTreeGroup&) = delete;

  int32_t GetID() const { return ID; }
  TQGS_SliceTree& GetTree() const { return Tree; }
  TQGS_SliceTreeGroup* GetParent() const { return Parent; }

  // ---- structure ----
  int32_t GetGroupCount() const { return static_cast<int32_t>(Groups.size()); }
  TQGS_SliceTreeGroup* GetGroup(int32_t index) const { return Groups.at(index).get(); }
  int32_t GetSliceCount() const { return static_cast<int32_t>(Slices.size()); }
  TQGS_SliceTreeSlice* GetSlice(int32_t index) const { return Slices.at(index).get(); }
  TQGS_SliceTreeGroup* AddGroup(const std::string& name);
  TQGS_SliceTreeSlice* AddSlice(const std::string& name, TQGS_SliceManagerEntry& entry,
                                const TQGS_Position* position);
  TQGS_SliceTreeSlice* AddSliceCopy(const TQGS_SliceTreeSlice& source, const std::string& suffix);
  // A deep copy; only the slice copies take the suffix.
  TQGS_SliceTreeGroup* AddGroupCopy(const TQGS_SliceTreeGroup& source, const std::string& suffix);
  void RemoveSlice(TQGS_SliceTreeSlice* slice);
  void RemoveGroup(TQGS_SliceTreeGroup* group);
  TQGS_SliceTreeGroup* FindGroupByID(int32_t id);
  TQGS_SliceTreeSlice* FindSliceByID(int32_t id) const;
  bool IsSelfOrDescendantOf(const TQGS_SliceTreeGroup& group) const;
  void MoveSliceHere(int32_t sliceID);
  // Nothing when the group is this one or holds it.
  void MoveGroupHere(int32_t groupID);
  // Raises the translated "SLICETREE_EXCEPTION_INVALIDDRAG" when the new parent is this group
  // or below it.
  void MoveTo(TQGS_SliceTreeGroup& newParent);
  // Nested empty groups go in one call; this group stays.
  void RemoveEmptyGroups();
  void RemoveFocusedSlices();
  void DetachTreeEntry();
  void SaveToXML(TXMLNode& node) const;

  // ---- walks over the slices below ----
  int32_t CountSlices() const;
  int32_t CountFocused() const;
  // Subgroups first (recursively, in order), then the group's own slices.
  void CollectSlices(std::vector<TQGS_SliceTreeSlice*>& list, TSliceSelection which) const;
  void BuildSliceFileList(TQGS_SliceFileList& list, TSliceSelection which) const;
  void SetFocusedAll(bool value);
  void InvertFocus();
  void InvertVisibility();
  void SetVisible(bool value, bool applyToSelected, bool applyToUnselected);
  // 0 no slice, 1 all visible, 2 all hidden, 3 both.
  int32_t GetVisibilityState() const;
  void SetColor(int32_t color, TSliceSelection which);
  void SetShowOutbox(bool value, TSliceSelection which);
  void SetShowVertices(bool value, TSliceSelection which);
  void SetShowDirections(bool value, TSliceSelection which);
  // The fill is built when a layer loads: the slices reload.
  void SetShowFilling(bool value, TSliceSelection which);
  bool AnyShowsOutbox(TSliceSelection which) const;
  bool AnyShowsVertices(TSliceSelection which) const;
  bool AnyShowsDirections(TSliceSelection which) const;
  bool AnyShowsFilling(TSliceSelection which) const;
  bool AnyGrouped(TSliceSelection which) const;
  void MoveAll(const TVector3f& delta, TSliceSelection which);
  void RotateAll(const TVector3f& centre, TSliceSelection which, float angle);
  void ScaleAll(const TVector3f& centre, TSliceSelection which, float xyFactor, float zFactor);
  void Concat2DAll(const TQGS_Position& position, TSliceSelection which);
  void AddOutboxes(TMOutbox& box, TSliceSelection which) const;
  TOutboxRecord GetOutbox() const;
  TOutboxRecord GetFocusedOutbox() const;
  TQGS_LayerStatistics SumLayerStatistics(TSliceSelection which) const;
  void AppendLayerKeys(std::vector<int32_t>& list) const;
  // Own slices take the first half of the progress range, subgroups the second.
  void ShowLayerAtZAll(bool force, bool processed, float z, TProgressHandler* progress,
                       void* owner);
  // Subgroups first; the j-th of n own slices draws with n f - j clamped to 0 .. 1 and takes the
  // next draw number.
  void DrawAll(int32_t& counter, const TQGS_Position* interaction, float fraction);
  // The deepest group holding every selected slice (nested clear: this group when none is).
  TQGS_SliceTreeGroup* FindSelectionGroup(bool nested);
  // Within the tolerance of each other, the slice drawn last wins.
  TQGS_SliceTreeSlice* FindNearestSlice(TSliceSelection which, float& distance, float x, float y,
                                        float tolerance) const;
  TQGS_SliceTreeSlice* PickSlice(TSliceSelection which, float x, float y, float maxDistance,
                                 float tolerance) const;
  void SelectByBox(const TOutboxRecord& box, bool keep, bool toggle, bool visibleOnly, float z);

  std::string Name;
  // The model-tree row of the group; set and cleared by that row.
  TKorvaneTreeEntry* TreeEntry = nullptr;

private:
  friend class TQGS_SliceTreeSlice;

  template <class F>
  void ForEachSlice(TSliceSelection which, F&& action);
  template <class F>
  bool AnySlice(TSliceSelection which, F&& test) const;

  int32_t ID;
  TQGS_SliceTree& Tree;
  TQGS_SliceTreeGroup* Parent;
  std::vector<std::unique_ptr<TQGS_SliceTreeGroup>> Groups;
  std::vector<std::unique_ptr<TQGS_SliceTreeSlice>> Slices;
};

class TQGS_SliceTree {
public:
  // Platform 100 × 100 × 100.
  TQGS_SliceTree();
  // Platform 0 × 0 × 0.
  static std::unique_ptr<TQGS_SliceTree> CreateFromRecord(const TQGS_SliceTreeRecord& record,
                                                          std::vector<std::string>* missing);
  TQGS_SliceTree(const TQGS_SliceTree&) = delete;
  TQGS_SliceTree& operator=(const TQGS_SliceTree&) = delete;

  int32_t GetID() const { return ID; }
  TQGS_SliceTreeGroup& GetRootGroup() const { return *RootGroup; }
  void SaveToXML(TXMLNode& node) const;
  bool DeleteSlice(TQGS_SliceTreeSlice* slice);

  int32_t GetSliceCount() const { return RootGroup->CountSlices(); }
  int32_t GetFocusedCount() const { return RootGroup->CountFocused(); }
  TQGS_SliceTreeSlice* GetSingleFocusedSlice() const;
  TQGS_SliceTreeSlice* GetSingleSlice() const;
  int32_t GetCommonColor(TSliceSelection which, int32_t defaultColor) const;

  // ---- the heights of all slices ----
  // Forces the next query to rebuild. Queries also rebuild by themselves whenever a slice was
  // added, removed or moved in z since the last one.
  void InvalidateLayerMap() { LayerMapInvalid = true; }
  void UpdateLayerMap();
  int32_t GetLayerCount();
  // 0 outside the map.
  float GetLayerZ(int32_t index);
  int32_t FindLayer(float z);
  // Of the map as last built.
  float GetMaxZ() const { return LayerMap->GetMaxZ(); }
  // How often the map was rebuilt.
  int32_t GetLayerMapBuildCount() const { return LayerMapBuilds; }

  void Draw(const TQGS_Position* interaction, float fraction);

  float PlatformX = 100, PlatformY = 100, PlatformZ = 100;

private:
  explicit TQGS_SliceTree(bool withRoot);

  int32_t ID = 0;
  std::unique_ptr<TQGS_SliceTreeGroup> RootGroup;
  std::unique_ptr<TQGS_LayerMap> LayerMap;
  bool LayerMapInvalid = true;
  // What the map was built from: per slice its id, its layer count and its z transform.
  std::vector<float> LayerMapSource;
  int32_t LayerMapBuilds = 0;
};

class TQGS_SliceTreeHandlerEntry {
public:
  // A new entry has the all-zero parameter UUID, move (50, 20, 0), scale 1, current z 0.
  TQGS_SliceTreeHandlerEntry(TQGS_SliceTreeHandler& owner, std::unique_ptr<TQGS_SliceTree> tree);
  static std::unique_ptr<TQGS_SliceTreeHandlerEntry> CreateFromRecord(
      TQGS_SliceTreeHandler& owner, const TQGS_SliceTreeRecord& record,
      std::vector<std::string>* missing);
  ~TQGS_SliceTreeHandlerEntry();
  TQGS_SliceTreeHandlerEntry(const TQGS_SliceTreeHandlerEntry&) = delete;
  TQGS_SliceTreeHandlerEntry& operator=(const TQGS_SliceTreeHandlerEntry&) = delete;

  int32_t GetTreeID() const { return Tree->GetID(); }
  TQGS_SliceTree& GetTree() const { return *Tree; }
  TQGS_SliceTreeHandler& GetOwner() const { return Owner; }

  void SetTreeEntry(IQGS_KorvaneTreeSliceInterface* section) { TreeEntry = section; }
  IQGS_KorvaneTreeSliceInterface* GetTreeEntry() const { return TreeEntry; }
  void ReleaseTreeEntry();
  void RebuildTreeEntry();
  void SetCurrentZ(float z) { CurrentZ = z; }
  void SaveToXML(TXMLNode& node) const;

  // Slice-plane y points up, pixel y down; SliceToScreen rounds to whole pixels.
  TVector3f ScreenToSlice(const TViewPort& viewPort, int32_t x, int32_t y) const;
  TIntPoint2D SliceToScreen(const TViewPort& viewPort, float x, float y) const;

  TUUID ParamUUID;
  int32_t CurrentItemID = 0;
  float MoveX = 50, MoveY = 20, MoveZ = 0;
  float Scale = 1;
  float CurrentZ = 0;

private:
  std::unique_ptr<TQGS_SliceTree> Tree;
  IQGS_KorvaneTreeSliceInterface* TreeEntry = nullptr;
  TQGS_SliceTreeHandler& Owner;
};

class TQGS_SliceTreeHandler {
public:
  // Starts with the default entry.
  TQGS_SliceTreeHandler();
  TQGS_SliceTreeHandler(const TQGS_SliceTreeHandler&) = delete;
  TQGS_SliceTreeHandler& operator=(const TQGS_SliceTreeHandler&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  TQGS_SliceTreeHandlerEntry* GetEntry(int32_t index) const { return Entries.at(index).get(); }
  TQGS_SliceTreeHandlerEntry* FindByTreeID(int32_t treeId) const;
  // A new empty tree; with a UUID the entry takes a copy of it.
  TQGS_SliceTreeHandlerEntry* AddEntry(const TUUID* uuid);
  // The first entry, in list order, with the all-zero parameter UUID; null when none has it.
  TQGS_SliceTreeHandlerEntry* GetDefaultEntry() const;
  TQGS_SliceTree* GetDefaultSliceTree() const;
  // The entry whose tree holds the group.
  TQGS_SliceTreeHandlerEntry* FindEntryBySliceID(int32_t groupID) const;
  // Frees every entry and adds a new default entry.
  void Clear();

  // Writes a "slicetree" for every entry whose root holds anything.
  void SaveToXML(TXMLNode& node) const;
  // Replaces the entries by those of the element; a failure leaves one empty default entry and
  // raises on. Slices whose file the manager lacks are left out and named in missing.
  void LoadFromXML(const TXMLNode& node, const TQGS_SliceManager& manager,
                   std::vector<std::string>* missing = nullptr);

  void MoveSliceToGroup(int32_t targetGroupID, int32_t sliceID, int32_t sourceTreeID);
  void MoveGroupToGroup(int32_t targetGroupID, int32_t groupID, int32_t sourceTreeID);

private:
  void Append(std::unique_ptr<TQGS_SliceTreeHandlerEntry> entry);

  // Outlives the entries: an entry bound to a tree section looks itself up here while it is
  // destroyed (the process's handler goes last of all when the program ends by exit()).
  std::map<int32_t, TQGS_SliceTreeHandlerEntry*> ByTreeID;
  std::vector<std::unique_ptr<TQGS_SliceTreeHandlerEntry>> Entries;
};

// The selection box's hit tests, in slice-plane units.
// 0 none, 1 edge at maximum y, 2 at minimum y, 3 at minimum x, 4 at maximum x, 5 centre.
int32_t PickBoxEdgeHandle(const TOutboxRecord& box, float x, float y, float tolerance,
                          float lowerFraction, float upperFraction);
// 0 none, 1 (min x, min y), 2 (max x, min y), 3 (min x, max y), 4 (max x, max y).
int32_t PickBoxCorner(const TOutboxRecord& box, float x, float y, float tolerance);
bool IsOnBoxOutline(const TOutboxRecord& box, float x, float y, float tolerance);
// 0 none, 1 move (centre or outline), 2 edge handle (edgeKind set), 3 corner.
int32_t PickSelectionBox(const TOutboxRecord& box, int32_t& edgeKind, float x, float y,
                         float tolerance);

// The process's handler, made on first use.
TQGS_SliceTreeHandler& SliceTreeHandler();
// Whether the process's handler exists now.
bool SliceTreeHandlerExists();
// Frees the process's handler; the next use makes a new one.
void FreeSliceTreeHandler();
