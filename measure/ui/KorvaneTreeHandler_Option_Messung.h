// The model-tree rows of a measurement: the measurement's row below its part, with the lock and
// delete icons at its right edge, and one row per marking showing the marking's kind and value.
#pragma once

#include "workspace/KorvaneTreeHandler_Option.h"

#include <cstdint>
#include <string>

class TModuleOption_Messung;

class TKorvaneTreeOptionEntry_Messung : public TKorvaneTreeOptionEntry {
public:
  using TKorvaneTreeOptionEntry::TKorvaneTreeOptionEntry;

  void Paint(TKorvaneTreePainter& painter) override;
  bool HasChildNodes() override { return true; }
  void Expanding(bool& allowed) override;
  // The hints of the delete (last 18 pixels) and lock icons (the 18 before).
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  // The lock icon locks or unlocks the measurement's view.
  bool MouseDown(TMouseButton button, TShiftState shift, QPoint point) override;
  // On the delete icon: "messung_deletemessung".
  void DblClick(QPoint point) override;
  void Focused() override;
  void MakeCurrent() override;
  void MouseUp(QMenu* popup) override;
  // One row per marking in list order, after the markings were placed and recalculated.
  void Refresh() override;

  // Nil without an option; an option of another class raises "Invalid class typecast".
  TModuleOption_Messung* GetMessungOption() const;

  int32_t ClientWidth = 0;
};

class TKorvaneTreePropertyEntry_Messung : public TKorvaneTreePropertyEntry {
public:
  using TKorvaneTreePropertyEntry::TKorvaneTreePropertyEntry;

  void Paint(TKorvaneTreePainter& painter) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  // On the delete icon "messung_deletemarking", elsewhere "messung_editmarking".
  void DblClick(QPoint point) override;
  void Focused() override;
  void MouseUp(QMenu* popup) override;

  int32_t ClientWidth = 0;
};

// Lets the part rows make this row for options of type 6.
void RegisterOptionRow_Messung();
