// Where the default engine's import puts a part: a lookup from an integer key to a named
// subgroup of the part tree, made when first asked for. A key without an entry answers nil and
// the import keeps the group it chose itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TPartImportGroupingList;
class TQGM_MeshTree;
class TQGM_MeshTreeGroup;

class TPartImportGroupingEntry {
public:
  TPartImportGroupingEntry(TPartImportGroupingList* owner, std::string name)
      : Owner(owner), Name(std::move(name)) {}

  // The subgroup of that name under the root group of the owner's tree, added on the first
  // call; the tree owns it.
  TQGM_MeshTreeGroup* GetGroup();
  const std::string& GetName() const { return Name; }

private:
  TPartImportGroupingList* Owner;
  std::string Name;
  TQGM_MeshTreeGroup* Group = nullptr;
};

class TPartImportGroupingList {
public:
  // Empty; the tree is not owned.
  explicit TPartImportGroupingList(TQGM_MeshTree* meshTree) : MeshTree(meshTree) {}

  // The group of the key's entry, nil for a key without one.
  TQGM_MeshTreeGroup* GetGroup(int32_t key);
  TQGM_MeshTree* GetMeshTree() const { return MeshTree; }

private:
  TQGM_MeshTree* MeshTree;
  std::vector<std::unique_ptr<TPartImportGroupingEntry>> Entries;
  std::map<int32_t, TPartImportGroupingEntry*> Index;
};
