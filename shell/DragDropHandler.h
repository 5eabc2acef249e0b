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
