// Groups of a scene tree: a named hierarchy under the tree's root group. A group lists its parts
// (the tree's part list owns them) and owns its subgroups; its properties reach the parts and
// groups below it by level. Parts and groups are made, removed, moved, copied (also between
// trees) and dissolved here.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/Matrix.h"
#include "scene/PropertyHandler.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IKorvaneTreeRow;
class TQGM_MeshManagerEntry;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TUUID;
class TXMLNode;

// Internal ids of mesh-manager entries to the ids of entries that stand for their meshes
// already transformed into place.
using TQGM_MeshIDMap = std::map<int32_t, int32_t>;

class TQGM_MeshTreeGroup : public TInterfacedObjectNoRefCount {
public:
  // Empty and unnamed; the caller lists it (AddSubgroup, or the tree for its root).
  TQGM_MeshTreeGroup(TQGM_MeshTree* tree, TQGM_MeshTreeGroup* parent);
  // Removes the model-tree row, frees the parts (last first) through the tree's part list,
  // then the subgroups.
  ~TQGM_MeshTreeGroup() override;
  TQGM_MeshTreeGroup(const TQGM_MeshTreeGroup&) = delete;
  TQGM_MeshTreeGroup& operator=(const TQGM_MeshTreeGroup&) = delete;

  int32_t GetID() const { return ID; }
  TQGM_MeshTreeGroup* GetParent() const { return Parent; }
  TQGM_MeshTree* GetTree() const { return Tree; }
  int32_t GetMeshCount() const { return static_cast<int32_t>(Parts.size()); }
  TQGM_MeshTreeMesh* GetMesh(int32_t index) const;
  int32_t GetSubgroupCount() const { return static_cast<int32_t>(Subgroups.size()); }
  TQGM_MeshTreeGroup* GetSubgroup(int32_t index) const;

  // Appends a named subgroup; marks the tree changed.
  TQGM_MeshTreeGroup* AddSubgroup(const std::string& name);
  // A new part in the tree's part list and this group, with a colour entry of the colour, a
  // show-triangle-mesh entry and the tree's next part number. Does not mark the tree changed.
  TQGM_MeshTreeMesh* AddMesh(TQGM_MeshManagerEntry* entry, const std::string& name,
                             const TMMatrix* matrix, const TUUID* uuid, bool compute,
                             uint32_t color);
  // Frees the part when this group lists it; false otherwise. Marks the tree changed either way.
  bool RemoveMesh(TQGM_MeshTreeMesh* part);
  // The part's place among this group's parts; -1 when the group does not list it.
  int32_t IndexOfMesh(const TQGM_MeshTreeMesh* part) const;
  // Moves a part of this group to the place among its parts (the last one for a place past the
  // end); the other parts keep their order.
  void MoveMeshToIndex(const TQGM_MeshTreeMesh* part, int32_t index);
  // Frees the subgroup with its parts when this group holds it; marks the tree changed.
  bool RemoveSubgroup(TQGM_MeshTreeGroup* group);
  // Frees every subgroup (at any depth) that ends up with neither parts nor subgroups.
  void RemoveEmptySubgroups();
  // Frees the selected parts of this group and all subgroups.
  void DeleteSelected();

  // True when this group is the given one or lies below it.
  bool IsInside(const TQGM_MeshTreeGroup* group) const;
  // This group or the first match below it, depth first.
  TQGM_MeshTreeGroup* FindGroupByID(int32_t id);
  TQGM_MeshTreeMesh* FindMeshByIDRecursive(int32_t id) const;
  int32_t CountSelected() const;
  // The deepest group that holds the whole selection by the rule: this group when it lists a
  // selected part, else the only subgroup holding selected parts (followed down), else this.
  TQGM_MeshTreeGroup* FindSelectionGroup();
  // 0 no parts below, 1 all visible, 2 all hidden, 3 both.
  int32_t GetVisibilityState() const;
  // Union of the subgroups' boxes and the own parts' boxes; all zero for an empty group, and an
  // empty subgroup adds its zero box.
  void GetOutbox(TOutboxRecord& box) const;
  // The own entry of the kind unless the parent's effective entry has a higher level or level 2
  // (or the own entry is missing); none when neither exists.
  TPropertyEntry* FindProperty(int32_t kind) const;
  // 8421504 (mid grey) without a colour entry.
  uint32_t GetColor() const;
  // Subgroups first, then each part's module options (a handler is made where none exists).
  void CollectOptionDescriptions(std::vector<std::string>& lines);

  // 1 shows, 2 hides every part below; other states change nothing.
  void ApplyVisibility(int32_t state);
  void SetSelectedRecursive(bool selected);

  // Moves a part of the tree (found from the root) into this group.
  void MovePartHere(int32_t partId);
  // Re-parents a group of the tree under this group unless this group lies inside it.
  void MoveGroupHere(int32_t groupId);
  // Re-parents this group; raises the translation of "MESHTREE_EXCEPTION_INVALIDDRAG" when the
  // target lies inside this group, before anything changes.
  void SetParent(TQGM_MeshTreeGroup* target);
  // Moves every part below into the target (default: the parent), then the parent frees this
  // group. Nothing for the root group. This group is gone afterwards.
  void Dissolve(TQGM_MeshTreeGroup* target);

  // A copy of a part of any tree, with a new UUID, id and part number. A map entry for the
  // source's mesh takes the mapped mesh with the identity matrix and recomputes the box.
  TQGM_MeshTreeMesh* CopyPartInto(const TQGM_MeshTreeMesh* source, const TQGM_MeshIDMap* map,
                                  bool moveToOrigin);
  // A copy of the group with its parts and subgroups under a name unique among this group's
  // subgroups (source name, else name~1, name~2, …). The name argument is not used.
  TQGM_MeshTreeGroup* CopyGroupInto(const TQGM_MeshTreeGroup* source, const std::string& name,
                                    bool moveToOrigin, const TQGM_MeshIDMap* map);
  // Copies the parts of source into destination, each moved by the offset, then the subgroups
  // by name, recursively. Locks and group properties are not copied.
  void CopyGroupContents(const TQGM_MeshIDMap* map, const TQGM_MeshTreeGroup* source,
                         TQGM_MeshTreeGroup* destination, const TMVector& offset);

  // The group element of a scene tree's XML: subgroups are read before parts.
  void SaveToXML(TXMLNode& node, TObject* context);
  void LoadFromXML(const TXMLNode& node, TObject* context);

  std::string Name;
  TPropertyHandler Properties;
  // The model-tree row that shows the group, or none.
  IKorvaneTreeRow* TreeEntry = nullptr;
  // Kept and shown only; no group operation consults it.
  bool Locked = false;

private:
  friend class TQGM_MeshTreeMesh;

  // Removes the model-tree row from its handler and forgets it.
  void RemoveTreeEntry();
  // Takes the part out of the list without freeing it.
  void ExtractMesh(TQGM_MeshTreeMesh* part);

  TQGM_MeshTreeGroup* Parent;
  int32_t ID;
  std::vector<TQGM_MeshTreeMesh*> Parts;
  std::vector<std::unique_ptr<TQGM_MeshTreeGroup>> Subgroups;
  TQGM_MeshTree* Tree;
};
