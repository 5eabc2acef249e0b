// The model-tree rows of an inspection plan: the plan's row below its part; under it the
// definition (one view per measurement with a check-box row per marking, and the characteristic
// values with a check-box row each) and one row per result, whose rows show the recorded values
// coloured by verdict. Focusing a row makes its record current in the inspection workbench and
// shows the matching page of its side frame, all through the workbench's named events.
#pragma once

#include "foundation/Object.h"
#include "foundation/UUIDGenerator.h"
#include "workspace/KorvaneTreeHandler_Option.h"

#include <cstdint>
#include <string>

class TModuleOption_Pruefung;
class TPruefErgebnis;

// A measurement's UUID as the sender of "pruefung_setcurrentmessung".
class TUUIDObject : public TObject {
public:
  explicit TUUIDObject(const TUUID& value) : Value(value) {}
  TUUID Value;
};

// Sort keys of the rows below a plan.
inline constexpr int32_t PruefdefinitionSortOrder = 90;
inline constexpr int32_t KennwerteSortOrder = 2000000000;

class TKorvaneTreeOptionEntry_Pruefung : public TKorvaneTreeOptionEntry {
public:
  using TKorvaneTreeOptionEntry::TKorvaneTreeOptionEntry;

  void Paint(TKorvaneTreePainter& painter) override;
  bool HasChildNodes() override { return true; }
  void Expanding(bool& allowed) override;
  // Right icon: delete the plan; second right icon: a new result.
  void DblClick(QPoint point) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  void Focused() override;
  void MakeCurrent() override;
  void MouseUp(QMenu* popup) override;
  // The definition, then one row per result in list order; rows of removed results go.
  void Refresh() override;

  // Nil without an option; an option of another class raises "Invalid class typecast".
  TModuleOption_Pruefung* GetPlan() const;

  int32_t ClientWidth = 0;
};

class TKorvaneTreeEntry_Pruefdefinition : public TKorvaneTreeEntry {
public:
  TKorvaneTreeEntry_Pruefdefinition(TKorvaneTreeHandler* handler, int32_t key)
      : TKorvaneTreeEntry(handler), Key(key) {}
  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override { return PruefdefinitionSortOrder; }
  bool Matches(uintptr_t key) override { return key == static_cast<uintptr_t>(Key); }
  bool HasChildNodes() override { return true; }
  void Paint(TKorvaneTreePainter& painter) override;
  void Expanding(bool& allowed) override;
  void Focused() override;
  void MakeCurrent() override;
  // The characteristic values, then one view per measurement that has test points; renumbers.
  void Rebuild(TModuleOption_Pruefung& plan);

  int32_t Key;
};

class TKorvaneTreeEntry_PruefAnsicht : public TKorvaneTreeEntry {
public:
  // Keyed by the internal id of the measurement option of the UUID.
  TKorvaneTreeEntry_PruefAnsicht(TKorvaneTreeHandler* handler, int32_t messungOptionId,
                                 const TUUID& messung)
      : TKorvaneTreeEntry(handler), MessungOptionId(messungOptionId), Messung(messung) {}
  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override { return MessungOptionId + 100; }
  bool Matches(uintptr_t key) override { return key == static_cast<uintptr_t>(MessungOptionId); }
  bool HasChildNodes() override { return true; }
  void Paint(TKorvaneTreePainter& painter) override;
  void Focused() override;
  void MakeCurrent() override;
  // One check-box row per marking of the measurement, in the marking list's order.
  void Rebuild(TModuleOption_Pruefung& plan);

  int32_t MessungOptionId;
  TUUID Messung;
};

// A check-box row of the definition: a marking's test point or a characteristic value.
class TKorvaneTreePropertyEntry_PruefCheck : public TKorvaneTreePropertyEntry {
public:
  using TKorvaneTreePropertyEntry::TKorvaneTreePropertyEntry;
  bool IsChecked() const;
  void SetChecked(bool checked);
};

class TKorvaneTreePropertyEntry_Pruefpunkt : public TKorvaneTreePropertyEntry_PruefCheck {
public:
  using TKorvaneTreePropertyEntry_PruefCheck::TKorvaneTreePropertyEntry_PruefCheck;
  int32_t GetSortOrder() override { return Key + 100; }
  void Paint(TKorvaneTreePainter& painter) override;
  void Focused() override;
  // Takes or drops the marking's test point; only below a view of a definition of a plan row.
  void Checked() override;
};

class TKorvaneTreeEntry_Kennwerte : public TKorvaneTreeEntry {
public:
  TKorvaneTreeEntry_Kennwerte(TKorvaneTreeHandler* handler, int32_t key)
      : TKorvaneTreeEntry(handler), Key(key) {}
  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override { return KennwerteSortOrder; }
  bool Matches(uintptr_t key) override { return key == static_cast<uintptr_t>(Key); }
  bool HasChildNodes() override { return true; }
  void Paint(TKorvaneTreePainter& painter) override;
  void DblClick(QPoint point) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  void Focused() override;
  void MakeCurrent() override;
  void MouseUp(QMenu* popup) override;
  void Rebuild(TModuleOption_Pruefung& plan);

  int32_t Key;
  int32_t ClientWidth = 0;
};

class TKorvaneTreePropertyEntry_Kennwert : public TKorvaneTreePropertyEntry_PruefCheck {
public:
  using TKorvaneTreePropertyEntry_PruefCheck::TKorvaneTreePropertyEntry_PruefCheck;
  int32_t GetSortOrder() override { return Key + 1000; }
  void Paint(TKorvaneTreePainter& painter) override;
  void DblClick(QPoint point) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  void Focused() override;
  void MouseUp(QMenu* popup) override;
  // Takes or drops the value; only below the values of a definition of a plan row.
  void Checked() override;

  int32_t ClientWidth = 0;
};

class TKorvaneTreeEntry_Pruefergebnis : public TKorvaneTreeEntry {
public:
  TKorvaneTreeEntry_Pruefergebnis(TKorvaneTreeHandler* handler, int32_t ergebnisId,
                                  TModuleOption_Pruefung* plan)
      : TKorvaneTreeEntry(handler), ErgebnisId(ergebnisId), Plan(plan) {}
  bool CanHaveChildren() const override { return true; }
  int32_t GetSortOrder() override { return ErgebnisId + 100; }
  bool Matches(uintptr_t key) override { return key == static_cast<uintptr_t>(ErgebnisId); }
  bool HasChildNodes() override { return true; }
  void Paint(TKorvaneTreePainter& painter) override;
  // Right icon of an open result: remove it; a locked result's icon does nothing.
  void DblClick(QPoint point) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  void Focused() override;
  void MakeCurrent() override;
  void MouseUp(QMenu* popup) override;
  // One row per selected test point, then per selected characteristic value, in list order.
  void Rebuild();
  // Nil once the result is gone.
  TPruefErgebnis* FindErgebnis() const;

  int32_t ErgebnisId;
  TModuleOption_Pruefung* Plan;
  int32_t ClientWidth = 0;
};

// A row of a result: number, caption and recorded value, coloured by verdict.
class TKorvaneTreePropertyEntry_Pruefergebnis : public TKorvaneTreePropertyEntry {
public:
  using TKorvaneTreePropertyEntry::TKorvaneTreePropertyEntry;
  int32_t GetSortOrder() override { return Number + 100; }
  void Paint(TKorvaneTreePainter& painter) override;
  // The node's sort key follows the number.
  void SetNumber(int32_t number);

  int32_t Number = 0;
  int32_t Verdict = 0;  // 1 ok, -1 bad, 0 not applicable
};

class TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt
    : public TKorvaneTreePropertyEntry_Pruefergebnis {
public:
  using TKorvaneTreePropertyEntry_Pruefergebnis::TKorvaneTreePropertyEntry_Pruefergebnis;
  void Focused() override;
};

class TKorvaneTreePropertyEntry_Pruefergebnis_Kennwert
    : public TKorvaneTreePropertyEntry_Pruefergebnis {
public:
  using TKorvaneTreePropertyEntry_Pruefergebnis::TKorvaneTreePropertyEntry_Pruefergebnis;
  void Focused() override;
};

// "%.2f" with a point in any locale.
std::string FormatPruefValue(double value);

// Lets the part rows make this row for options of type 7.
void RegisterOptionRow_Pruefung();
