// The scene trees of the program: one handler keeps every scene tree (the default tree and one
// per machine engine), knows the active one, moves and copies parts and groups between trees
// for the model tree's drag and drop, and reads and writes all trees as XML.
#pragma once

#include "foundation/IntObjectMap.h"
#include "scene/QGM_MeshTreeGroup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IKorvaneTreeRows;
class TModuleOption;
class TObject;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TUUID;
class TXMLNode;

class TQGM_MeshTreeHandler {
public:
  // Holds the default tree (all-zero UUID), active and marked default.
  TQGM_MeshTreeHandler();
  ~TQGM_MeshTreeHandler();
  TQGM_MeshTreeHandler(const TQGM_MeshTreeHandler&) = delete;
  TQGM_MeshTreeHandler& operator=(const TQGM_MeshTreeHandler&) = delete;

  int32_t GetTreeCount() const { return static_cast<int32_t>(Trees.size()); }
  // Raises "List index out of bounds (<index>)" outside 0 .. count - 1.
  TQGM_MeshTree* GetTree(int32_t index) const;
  // None for an unknown id.
  TQGM_MeshTree* GetTreeByID(int32_t id) const;
  // None when the active id names no tree.
  TQGM_MeshTree* GetActiveTree() const;
  int32_t GetActiveTreeID() const { return ActiveTreeID; }
  void SetActiveTreeID(int32_t id) { ActiveTreeID = id; }
  // The first tree in list order with that associated UUID, or none.
  TQGM_MeshTree* FindTreeByUUID(const TUUID& uuid) const;

  // The tree of the UUID (all zero for none); created with the current listeners when there is
  // none yet. A new tree becomes neither active nor default.
  TQGM_MeshTree* AddTree(const TUUID* uuid);
  // Frees the tree of the internal id; the active id stays as it is.
  void RemoveTree(int32_t id);
  // Frees the tree of the associated UUID; when it was active, no tree is active afterwards.
  void DeleteTree(const TUUID& uuid);
  // Frees every tree and starts over with a new default tree, active and marked default.
  void Clear();
  // The tree is one of the default trees.
  bool IsStoredTree(const TQGM_MeshTree* tree) const;
  // A tree that counts for the modified test reports changes.
  bool IsModified() const;
  // Handed to every tree created afterwards, where the tree looks for its model-tree section.
  void SetListenerList(IKorvaneTreeRows* listeners) { Listeners = listeners; }
  IKorvaneTreeRows* GetListenerList() const { return Listeners; }

  // The first tree holding a group of the id, with the group; none and none otherwise.
  TQGM_MeshTree* FindGroupOwner(int32_t groupId, TQGM_MeshTreeGroup*& group) const;
  // The first tree holding a part of the internal id, with the part.
  TQGM_MeshTree* FindMeshOwner(int32_t partId, TQGM_MeshTreeMesh*& part) const;
  // The first tree in which a part holds the module option of the internal id.
  TQGM_MeshTree* FindMeshAndGroup(int32_t optionId, TQGM_MeshTreeMesh*& part,
                                  TModuleOption*& option) const;
  void CollectOptionDescriptions(std::vector<std::string>& lines) const;

  // Drag and drop of the model tree. Within one tree the part or group moves; between trees it
  // is copied into the target group and the source stays (a moved part is deselected there and
  // its copy selected). Nothing happens when a tree or group is not found.
  void MoveMesh(int32_t targetGroupId, int32_t partId, bool moveToOrigin,
                const TQGM_MeshIDMap* map, int32_t sourceTreeId);
  void MoveGroup(int32_t targetGroupId, int32_t groupId, bool moveToOrigin,
                 const TQGM_MeshIDMap* map, int32_t sourceTreeId);

  // One child "tree" per tree, with "isdefault" for default trees and "isactive" for the tree
  // whose associated UUID is the given active UUID.
  void SaveToXML(TXMLNode& node, TObject* context, const TUUID* activeUUID) const;
  // Replaces every tree by the "tree" children. The UUID of the tree marked "isactive" goes to
  // activeUUID when given. Afterwards, also when reading raised, the default tree exists, is
  // active and marked default.
  void LoadFromXML(const TXMLNode& node, TObject* context, TUUID* activeUUID);
  // Replaces every tree by one default tree read from the older single-scene layout: the parts
  // node, then the stored view (none: no view is applied), then the parts' module options.
  void LoadSingleTreeFromXML(const TXMLNode& partsNode, const TXMLNode* viewNode,
                             TObject* context);

private:
  TQGM_MeshTree* AppendTree(std::unique_ptr<TQGM_MeshTree> tree);
  void FreeTrees();
  void MarkDefault(TQGM_MeshTree* tree);
  // Finds or creates the default tree, marks it default and makes it active.
  void RestoreDefaultTree();

  std::vector<std::unique_ptr<TQGM_MeshTree>> Trees;
  // Internal id to tree; the trees are owned by the list.
  mutable TIntObjectMap IDIndex;
  int32_t ActiveTreeID = 0;
  std::vector<TQGM_MeshTree*> DefaultTrees;
  IKorvaneTreeRows* Listeners = nullptr;
};

// The handler of the process, created on first use (or by CreateMeshTreeHandler).
TQGM_MeshTreeHandler& MeshTreeHandler();
// Creates the handler when there is none.
void CreateMeshTreeHandler();
// Frees the handler and its trees when it exists.
void FreeMeshTreeHandler();
// The handler when it exists, else none; creates nothing.
TQGM_MeshTreeHandler* FindMeshTreeHandler();
