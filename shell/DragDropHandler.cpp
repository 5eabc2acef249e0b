// The drag state of the model tree with the items it owns.
#include "shell/DragDropHandler.h"

void TDragDropHandler::BeginDrag() {
  Items.clear();
  Dragging = true;
}

void TDragDropHandler::EndDrag() {
  Items.clear();
  Dragging = false;
}

void TDragDropHandler::AddItem(TDragDropItem* item) { Items.emplace_back(item); }

void TDragDropHandler::DeleteItem(int32_t index) { Items.erase(Items.begin() + index); }
