// The slice trees of the slice workbench and the process-wide handler that keeps them: each
// tree sits in a handler entry with its parameter UUID; the first entry whose UUID is all zero
// is the default entry, the tree that parts are sliced into and that slice exports refer to.
#pragma once

#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TQGS_SliceTree;
class TQGS_SliceTreeHandler;

class TQGS_SliceTreeGroup {
public:
  // The id comes from the process-wide id generator.
  TQGS_SliceTreeGroup(TQGS_SliceTree& tree, TQGS_SliceTreeGroup* parent, std::string name);

  int32_t GetID() const { return ID; }
  TQGS_SliceTree& GetTree() const { return Tree; }
  TQGS_SliceTreeGroup* GetParent() const { return Parent; }

  std::string Name;

private:
  int32_t ID;
  TQGS_SliceTree& Tree;
  TQGS_SliceTreeGroup* Parent;
};

class TQGS_SliceTree {
public:
  TQGS_SliceTree();
  TQGS_SliceTree(const TQGS_SliceTree&) = delete;
  TQGS_SliceTree& operator=(const TQGS_SliceTree&) = delete;

  int32_t GetID() const { return ID; }
  TQGS_SliceTreeGroup& GetRootGroup() { return *RootGroup; }

private:
  int32_t ID;
  std::unique_ptr<TQGS_SliceTreeGroup> RootGroup;
};

class TQGS_SliceTreeHandlerEntry {
public:
  // A new entry has the all-zero parameter UUID.
  TQGS_SliceTreeHandlerEntry(TQGS_SliceTreeHandler& owner, std::unique_ptr<TQGS_SliceTree> tree);

  int32_t GetTreeID() const { return Tree->GetID(); }
  TQGS_SliceTree& GetTree() const { return *Tree; }
  TQGS_SliceTreeHandler& GetOwner() const { return Owner; }

  TUUID ParamUUID;

private:
  std::unique_ptr<TQGS_SliceTree> Tree;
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
  // Frees every entry and adds a new default entry.
  void Clear();

private:
  std::vector<std::unique_ptr<TQGS_SliceTreeHandlerEntry>> Entries;
  std::map<int32_t, TQGS_SliceTreeHandlerEntry*> ByTreeID;
};

// The process's handler, made on first use.
TQGS_SliceTreeHandler& SliceTreeHandler();
// Frees the process's handler; the next use makes a new one.
void FreeSliceTreeHandler();
