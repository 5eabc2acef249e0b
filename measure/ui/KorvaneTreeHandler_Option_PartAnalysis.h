// The model-tree rows of a part-analysis document: the document's row below its part and one
// row per analysis below that. Focusing a row opens the part-analysis workbench with the
// document, and the analysis, made current; the icon at the right edge removes them.
#pragma once

#include "workspace/KorvaneTreeHandler_Option.h"

#include <cstdint>
#include <string>

class TMeshAnalysis;
class TModuleOption_PartAnalysis;

class TKorvaneTreeOptionEntry_PartAnalysis : public TKorvaneTreeOptionEntry {
public:
  using TKorvaneTreeOptionEntry::TKorvaneTreeOptionEntry;

  void Paint(TKorvaneTreePainter& painter) override;
  bool HasChildNodes() override { return true; }
  void Expanding(bool& allowed) override;
  // On the remove icon (x > client width - 18): "partanalysis_deleteanalyse".
  void DblClick(QPoint point) override;
  // Makes the part current, activates the workbench and makes the document current, and its
  // display of the smallest analysis id current when it has displays.
  void Focused() override;
  void MouseUp(QMenu* popup) override;
  void GetHint(QPoint point, int32_t reserved, std::string& hint) override;
  // One row per analysis of the document, in the analyzer's order; rows of analyses that are
  // still there keep their nodes, rows of removed ones go.
  void Refresh() override;

  // The entry's option as a part-analysis document: nil without an option; an option of
  // another class raises "Invalid class typecast".
  TModuleOption_PartAnalysis* GetPartAnalysisOption() const;
  static std::string GetIconName() { return "bttree_analysis"; }
  static std::string GetCaption();

  // The tree's client width at the last paint; the icon zones are measured from it.
  int32_t ClientWidth = 0;
};

class TKorvaneTreeOptionEntry_PartAnalysisResult : public TKorvaneTreeEntry {
public:
  TKorvaneTreeOptionEntry_PartAnalysisResult(TKorvaneTreeHandler* handler, int32_t typeId,
                                             int32_t analysisId,
                                             TKorvaneTreeOptionEntry_PartAnalysis* optionEntry);

  bool CanHaveChildren() const override { return false; }
  // The type id: general analyses before up/down-skin ones.
  int32_t GetSortOrder() override { return TypeId; }
  bool Matches(uintptr_t key) override { return key == static_cast<uintptr_t>(AnalysisId); }
  void Paint(TKorvaneTreePainter& painter) override;
  // On the remove icon: "partanalysis_deleteanalysresult" with the analysis id.
  void DblClick(QPoint point) override;
  // Makes the part current, activates the workbench, makes the document and this analysis
  // current.
  void Focused() override;

  // Looked up in the document on every call: nil once the analysis is gone.
  TMeshAnalysis* FindAnalysis() const;
  // The analysis class's icon and translated description; "bttree_analysisresult" and an
  // empty caption for an analysis that is gone.
  std::string GetIconName() const;
  std::string GetCaption() const;

  int32_t GetAnalysisId() const { return AnalysisId; }
  int32_t GetTypeId() const { return TypeId; }
  TKorvaneTreeOptionEntry_PartAnalysis* GetOptionEntry() const { return OptionEntry; }

  int32_t ClientWidth = 0;

private:
  TKorvaneTreeOptionEntry_PartAnalysis* OptionEntry;
  int32_t AnalysisId;
  int32_t TypeId;
};

// Selects the first result row of the analysis under the document's row while the tree's locks
// are held, so that no focus event reaches it; nothing when there is none.
void SelectAnalysisResultEntry(TKorvaneTreeOptionEntry_PartAnalysis* entry, int32_t analysisId);
// Focuses and selects that row without the locks: its focus event makes the result current.
void FocusAnalysisResultEntry(TKorvaneTreeOptionEntry_PartAnalysis* entry, int32_t analysisId);

// Lets the part rows make this row for options of type 9.
void RegisterOptionRow_PartAnalysis();
