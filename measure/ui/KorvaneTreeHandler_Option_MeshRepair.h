// The model-tree row of a mesh-repair document below its part: focusing it opens the repair
// workbench with the document current, its icons remove or apply the repair, and parts dropped
// on it go into the repair.
#pragma once

#include "workspace/KorvaneTreeHandler_Option.h"

#include <cstdint>
#include <string>

class TModuleOption_MeshRepair;

class TKorvaneTreeOptionEntry_MeshRepair : public TKorvaneTreeOptionEntry {
public:
  using TKorvaneTreeOptionEntry::TKorvaneTreeOptionEntry;

  void Paint(TKorvaneTreePainter& painter) override;
  // On the remove icon (x > client width - 18): "meshrepair_deleterepair"; on the apply icon
  // (client width - 36 < x <= client width - 18): "meshrepair_applyrepair" without a sender.
  void DblClick(QPoint point) override;
  void Focused() override;
  void MouseUp(QMenu* popup) override;
  // True when a part is among the dragged items.
  bool AcceptsDrop(TDragDropHandler* handler) override;
  // Focuses the repair first, then fires "meshrepair_importdraggedfiles" with the handler.
  void Drop(TDragDropHandler* handler) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;

  // The entry's option as a repair document: nil without an option; an option of another
  // class raises "Invalid class typecast".
  TModuleOption_MeshRepair* GetMeshRepairOption() const;
  static std::string GetIconName() { return "bttree_meshrepair"; }
  static std::string GetCaption();

  int32_t ClientWidth = 0;
};

// Lets the part rows make this row for options of type 11.
void RegisterOptionRow_MeshRepair();
