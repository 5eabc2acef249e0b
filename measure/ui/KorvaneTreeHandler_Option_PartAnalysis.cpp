// The model-tree rows of part-analysis documents and their analyses.
#include "measure/ui/KorvaneTreeHandler_Option_PartAnalysis.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/ui/ModuleOption_PartAnalysis.h"
#include "measure/ui/WorkbenchModules.h"
#include "shell/ModuleMenuTree.h"

#include <QMenu>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }

std::string Tr(const std::string& key) { return StringResources().GetString(key); }

// The remove icon's zone, measured from the right edge of the tree's client area.
bool OnRemoveIcon(QPoint point, int32_t clientWidth) { return point.x() > clientWidth - 18; }

// The first result row of the analysis under the document's row.
TKorvaneTreeOptionEntry_PartAnalysisResult* FindResultEntry(
    TKorvaneTreeOptionEntry_PartAnalysis* entry, int32_t analysisId) {
  // A null entry simply finds nothing, which lets both public functions at the end accept one.
  if (entry == nullptr) return nullptr;
  // Only rows that Refresh has already built can be found; an analysis added since then has none
  // yet. Children of other classes are skipped by the cast.
  for (int32_t i = 0; i < entry->GetChildCount(); ++i)
    if (auto* result = dynamic_cast<TKorvaneTreeOptionEntry_PartAnalysisResult*>(entry->GetChild(i));
        result != nullptr && result->GetAnalysisId() == analysisId)
      return result;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string TKorvaneTreeOptionEntry_PartAnalysis::GetCaption() {
  return Tr("KORVANETREE_PARTANALYSIS");
}

TModuleOption_PartAnalysis* TKorvaneTreeOptionEntry_PartAnalysis::GetPartAnalysisOption() const {
  if (GetOption() == nullptr) return nullptr;
  // Null has been dealt with above, so a null cast result means an option of another class and
  // raises the exception.
  auto* option = dynamic_cast<TModuleOption_PartAnalysis*>(GetOption());
  if (option == nullptr) throw EKorvane("Invalid class typecast");
  return option;
}

void TKorvaneTreeOptionEntry_PartAnalysis::Paint(TKorvaneTreePainter& painter) {
  // The remove icon's hit test in DblClick and GetHint uses this stored width; with 200 it covers
  // x from 183 on.
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon(GetIconName(), 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawText(GetCaption(), 18, false, 18);
}

// Result rows are brought up to date at each expansion. The flag is not changed, so expanding is
// not refused here.
void TKorvaneTreeOptionEntry_PartAnalysis::Expanding(bool&) { Refresh(); }

void TKorvaneTreeOptionEntry_PartAnalysis::DblClick(QPoint point) {
  // The event names no document, so it depends on Focused having sent this document's id before.
  if (OnRemoveIcon(point, ClientWidth)) Events().CallSimple("partanalysis_deleteanalyse");
}

void TKorvaneTreeOptionEntry_PartAnalysis::Focused() {
  // Part, module, document and result are made current in this order, each step setting the
  // context for the next. Without a document it stops after the module.
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "partanalysis");
  TModuleOption_PartAnalysis* document = GetPartAnalysisOption();
  if (document == nullptr) return;
  Events().CallIntValue("partanalysis_setcurrentoption", document->GetId());
  // With no displays there is no result to select, and begin() must not be dereferenced on an
  // empty container.
  if (document->Displays.empty()) return;
  // The key of the first display entry serves as the analysis id, so focusing the document also
  // picks a result.
  Events().CallIntValue("partanalysis_setcurrentanalysisresult",
                        document->Displays.begin()->first);
}

void TKorvaneTreeOptionEntry_PartAnalysis::MouseUp(QMenu* popup) {
  if (popup == nullptr) return;
  // Fires the same event as the remove icon, again without a document id.
  auto* item = new TMenuEventResourceItem(popup, "partanalysis_deleteanalyse",
                                          "PARTANALYSIS_REMOVEANALYSIS");
  SetMenuIcon(item, GetHandler()->IconList, "tool_remove_analysis");
  popup->addAction(item);
}

void TKorvaneTreeOptionEntry_PartAnalysis::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (OnRemoveIcon(point, ClientWidth)) hint = Tr("TREEHINT_REMOVEPARTANALYSIS");
}

void TKorvaneTreeOptionEntry_PartAnalysis::Refresh() {
  constexpr uintptr_t Unvisited = 0;
  constexpr uintptr_t Visited = 1;
  // Mark and sweep over the result rows: with rows 5 and 6 and analyses 6 and 7, row 6 is kept, 7
  // is added and 5 is removed. Without a document the loop is skipped and all result rows are
  // removed.
  SetChildrenTag<TKorvaneTreeOptionEntry_PartAnalysisResult>(Unvisited);
  if (TModuleOption_PartAnalysis* document = GetPartAnalysisOption()) {
    TMeshAnalyzer& analyzer = document->GetAnalyzer();
    for (int32_t i = 0; i < analyzer.GetCount(); ++i) {
      TMeshAnalysis& analysis = analyzer.GetAnalysis(i);
      // Rows are matched by analysis id and not by position, so existing rows survive when
      // analyses are added or removed around them.
      auto* row = FindChild<TKorvaneTreeOptionEntry_PartAnalysisResult>(
          static_cast<uintptr_t>(analysis.GetId()));
      // An existing row needs no update, because its icon and caption are looked up from the
      // analysis at each paint.
      if (row == nullptr) {
        // The row receives this entry as well as being added below it: it reaches the document
        // through that pointer, not through its tree parent.
        row = new TKorvaneTreeOptionEntry_PartAnalysisResult(GetHandler(), analysis.GetTypeID(),
                                                             analysis.GetId(), this);
        GetHandler()->AddEntry(row, this);
      }
      // New rows are marked too, so that the sweep keeps them.
      row->Tag = Visited;
    }
  }
  RemoveChildrenWithTag<TKorvaneTreeOptionEntry_PartAnalysisResult>(Unvisited);
}

// ---------------------------------------------------------------------------------------------

TKorvaneTreeOptionEntry_PartAnalysisResult::TKorvaneTreeOptionEntry_PartAnalysisResult(
    TKorvaneTreeHandler* handler, int32_t typeId, int32_t analysisId,
    TKorvaneTreeOptionEntry_PartAnalysis* optionEntry)
    : TKorvaneTreeEntry(handler), OptionEntry(optionEntry), AnalysisId(analysisId),
      TypeId(typeId) {}

// The row keeps an id, not a pointer, and looks the analysis up on each call. An analysis that has
// been deleted therefore gives null and no dangling pointer; so does a missing entry or document.
TMeshAnalysis* TKorvaneTreeOptionEntry_PartAnalysisResult::FindAnalysis() const {
  TModuleOption_PartAnalysis* document =
      OptionEntry != nullptr ? OptionEntry->GetPartAnalysisOption() : nullptr;
  return document != nullptr ? document->GetAnalyzer().FindAnalysis(AnalysisId) : nullptr;
}

std::string TKorvaneTreeOptionEntry_PartAnalysisResult::GetIconName() const {
  // The type is taken from the analysis found, not from the row's stored TypeId. If the analysis
  // is gone or its type is not registered, the general result icon is used.
  const TMeshAnalysis* analysis = FindAnalysis();
  const TMeshAnalysisClass* kind =
      analysis != nullptr ? MeshAnalysisRegistrator().FindClass(analysis->GetTypeID()) : nullptr;
  return kind != nullptr ? kind->IconName : "bttree_analysisresult";
}

std::string TKorvaneTreeOptionEntry_PartAnalysisResult::GetCaption() const {
  const TMeshAnalysis* analysis = FindAnalysis();
  const TMeshAnalysisClass* kind =
      analysis != nullptr ? MeshAnalysisRegistrator().FindClass(analysis->GetTypeID()) : nullptr;
  // Description is a resource key. Without an analysis or a registered type the caption is empty,
  // so the row can still be painted.
  return kind != nullptr ? Tr(kind->Description) : std::string();
}

void TKorvaneTreeOptionEntry_PartAnalysisResult::Paint(TKorvaneTreePainter& painter) {
  // Needed by DblClick, which receives only a point.
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon(GetIconName(), 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawText(GetCaption(), 18, false, 18);
}

// The analysis id goes with the event, in contrast to the document row's delete event. Double
// clicks outside the icon do nothing here.
void TKorvaneTreeOptionEntry_PartAnalysisResult::DblClick(QPoint point) {
  if (OnRemoveIcon(point, ClientWidth))
    Events().CallIntValue("partanalysis_deleteanalysresult", AnalysisId);
}

void TKorvaneTreeOptionEntry_PartAnalysisResult::Focused() {
  TKorvaneTreeEntry::Focused();
  // The document id has to precede the analysis id, because analysis ids are looked up within one
  // document's analyzer.
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "partanalysis");
  if (TModuleOption_PartAnalysis* document =
          OptionEntry != nullptr ? OptionEntry->GetPartAnalysisOption() : nullptr)
    Events().CallIntValue("partanalysis_setcurrentoption", document->GetId());
  // Sent last, so this row's analysis replaces any result chosen while the document was made
  // current.
  Events().CallIntValue("partanalysis_setcurrentanalysisresult", AnalysisId);
}

// ---------------------------------------------------------------------------------------------

void SelectAnalysisResultEntry(TKorvaneTreeOptionEntry_PartAnalysis* entry, int32_t analysisId) {
  // Without a matching row, for instance before the document was first expanded, nothing happens
  // and no row is created.
  if (TKorvaneTreeOptionEntry_PartAnalysisResult* row = FindResultEntry(entry, analysisId))
    row->Select();
}

void FocusAnalysisResultEntry(TKorvaneTreeOptionEntry_PartAnalysis* entry, int32_t analysisId) {
  // Uses the same lookup as SelectAnalysisResultEntry but calls SelectNode on the row; a missing
  // row is ignored here as well.
  if (TKorvaneTreeOptionEntry_PartAnalysisResult* row = FindResultEntry(entry, analysisId))
    row->SelectNode();
}

void RegisterOptionRow_PartAnalysis() {
  RegisterOptionRowClass(TModuleOption_PartAnalysis::OptionType,
                         [](TKorvaneTreeHandler* handler, TModuleOption* option) {
                           // Makes only the document's row; the result rows follow from its
                           // Refresh. The registered type and the class expected by
                           // GetPartAnalysisOption must stay in step, or that method throws.
                           return new TKorvaneTreeOptionEntry_PartAnalysis(handler, option);
                         });
}
