// What is being dragged inside the model tree: the tree entries fill the handler when a drag
// starts and read it over a target and on the drop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Object.h"

// Kinds: 5 slice file, 6 slice group, 10 part, 11 part group.
class TDragDropItem : public TObject {
 public:
  virtual int32_t GetItemKind() const = 0;
};

class TDragDropHandler : public TObject {
 public:
  // Frees the items held, then dragging.
  void BeginDrag();
  // Frees the items held; no longer dragging.
  void EndDrag();
  // Takes the item over.
  void AddItem(TDragDropItem* item);
  int32_t GetItemCount() const { return static_cast<int32_t>(Items.size()); }
  TDragDropItem* GetItem(int32_t index) const { return Items[static_cast<size_t>(index)].get(); }
  void DeleteItem(int32_t index);
  bool GetDragging() const { return Dragging; }

 private:
  std::vector<std::unique_ptr<TDragDropItem>> Items;
  bool Dragging = false;
};

// The parts of the parts workspace. Drag items carry ids, never references: a drop into another
// scene finds its source by id.
class TDragDropItem_QGM_Mesh : public TDragDropItem {
public:
  TDragDropItem_QGM_Mesh(int32_t partId, int32_t treeId) : PartID(partId), TreeID(treeId) {}
  int32_t GetItemKind() const override { return 10; }
  int32_t PartID;
  int32_t TreeID;
};

class TDragDropItem_QGM_MeshGroup : public TDragDropItem {
public:
  TDragDropItem_QGM_MeshGroup(int32_t groupId, int32_t treeId) : TreeID(treeId), GroupID(groupId) {}
  int32_t GetItemKind() const override { return 11; }
  int32_t TreeID;
  int32_t GroupID;
};
