/*
 * Shows a measurement and its markings as rows in the model tree and turns clicks, focus changes
 * and menu choices on them into named events for the module "messung". Refresh brings the child
 * rows in line with the option's marking list, matching them by marking id. Paint stores the width
 * that the icon hit tests use afterwards. The delete, rename and lock events carry no measurement
 * id, so "messung_setcurrentoption" has to name the measurement before them, while marking events
 * carry the marking id themselves.
 */
#include "measure/ui/KorvaneTreeHandler_Option_Messung.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/WorkbenchModules.h"
#include "shell/ModuleMenuTree.h"

#include <QMenu>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }

// Takes a std::string because marking rows pass their stored Caption as a key, besides the
// literals used elsewhere.
std::string Tr(const std::string& key) { return StringResources().GetString(key); }

bool OnDeleteIcon(QPoint point, int32_t clientWidth) { return point.x() > clientWidth - 18; }

bool OnLockIcon(QPoint point, int32_t clientWidth) {
  return point.x() > clientWidth - 36 && point.x() < clientWidth - 18;
}

}  // namespace

TModuleOption_Messung* TKorvaneTreeOptionEntry_Messung::GetMessungOption() const {
  if (GetOption() == nullptr) return nullptr;
  // Null was handled above, so a failed cast means that the row was made for an option of the
  // wrong class.
  auto* option = dynamic_cast<TModuleOption_Messung*>(GetOption());
  if (option == nullptr) throw EKorvane("Invalid class typecast");
  return option;
}

void TKorvaneTreeOptionEntry_Messung::Paint(TKorvaneTreePainter& painter) {
  // Kept for the mouse and hint handlers, which are given a point but no width.
  ClientWidth = painter.GetContentRect().right();
  const TModuleOption_Messung* option = GetMessungOption();
  painter.DrawIcon("bttree_messung", 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  // HasViewState decides the icon here, the hint text in GetHint and the event in MouseDown; the
  // three have to agree. A row without an option shows the unlocked icon.
  painter.DrawIcon(option != nullptr && option->HasViewState ? "bttree_locked" : "bttree_unlocked",
                   36, 1, true, 0xFFFFFF);
  painter.DrawText(Tr("KORVANETREE_MESSUNG"), 18, false, 36);
}

// HasChildNodes reports true even before any child exists, so the marking rows can be built here,
// at expansion. The flag is left untouched, so this row does not refuse to expand.
void TKorvaneTreeOptionEntry_Messung::Expanding(bool&) { Refresh(); }

void TKorvaneTreeOptionEntry_Messung::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  const TModuleOption_Messung* option = GetMessungOption();
  // The delete zone is tested first, which lets the next test check only its left bound: with a
  // width of 200, x = 190 gives the delete hint and x = 170 the lock hint.
  if (OnDeleteIcon(point, ClientWidth))
    hint = Tr("TREEHINT_MEASURING_DELETEMEASUREMENT");
  else if (point.x() > ClientWidth - 36)
    hint = Tr(option != nullptr && option->HasViewState ? "TREEHINT_MEASURING_UNLOCKVIEW"
                                                        : "TREEHINT_MEASURING_LOCKVIEW");
}

bool TKorvaneTreeOptionEntry_Messung::MouseDown(TMouseButton button, TShiftState, QPoint point) {
  // A left press returns true wherever it lands on the row; other buttons return false and change
  // nothing.
  if (button != mbLeft) return false;
  if (OnLockIcon(point, ClientWidth)) {
    if (TModuleOption_Messung* option = GetMessungOption()) {
      // The lock events name no measurement, so the module and this option are made current first,
      // whether or not the row had the focus.
      Events().CallStringValue("activatemodule", "messung");
      Events().CallIntValue("messung_setcurrentoption", option->GetId());
      Events().CallSimple(option->HasViewState ? "messung_unlockview" : "messung_lockview");
    }
  }
  return true;
}

void TKorvaneTreeOptionEntry_Messung::DblClick(QPoint point) {
  // Sends no id; the measurement concerned is the one named by the last
  // "messung_setcurrentoption".
  if (OnDeleteIcon(point, ClientWidth)) Events().CallSimple("messung_deletemessung");
}

void TKorvaneTreeOptionEntry_Messung::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "messung");
  if (TModuleOption_Messung* option = GetMessungOption())
    Events().CallIntValue("messung_setcurrentoption", option->GetId());
  // Sends 0 where a marking row sends its Key, so focusing the measurement itself leaves no single
  // marking selected. This is sent even without an option.
  Events().CallIntValue("messung_selectmarking", 0);
}

// Marking rows call this through their parent before they select themselves. Unlike Focused, it
// sends no marking selection of its own.
void TKorvaneTreeOptionEntry_Messung::MakeCurrent() {
  TKorvaneTreeOptionEntry::MakeCurrent();
  Events().CallStringValue("activatemodule", "messung");
  if (TModuleOption_Messung* option = GetMessungOption())
    Events().CallIntValue("messung_setcurrentoption", option->GetId());
}

void TKorvaneTreeOptionEntry_Messung::MouseUp(QMenu* popup) {
  if (popup == nullptr) return;
  // These items take a resource key as caption and fire an event without an id, whereas the
  // marking rows' items take translated text and a callback.
  auto* remove = new TMenuEventResourceItem(popup, "messung_deletemessung",
                                            "MEASURING_DELETEMEASUREMENT");
  SetMenuIcon(remove, GetHandler()->IconList, "mess_remove");
  popup->addAction(remove);
  auto* rename = new TMenuEventResourceItem(popup, "messung_rename", "MEASURING_RENAMEMEASUREMENT");
  SetMenuIcon(rename, GetHandler()->IconList, "mess_rename");
  popup->addAction(rename);
}

void TKorvaneTreeOptionEntry_Messung::Refresh() {
  constexpr uintptr_t Unvisited = 0;
  constexpr uintptr_t Visited = 1;
  // Mark and sweep: all marking rows start unvisited, those that still have a marking are marked,
  // the rest are removed. With rows 1, 2, 3 and markings 2, 3, 4, rows 2 and 3 are updated, 4 is
  // added and 1 goes. Without an option all marking rows go.
  SetChildrenTag<TKorvaneTreePropertyEntry_Messung>(Unvisited);
  if (TModuleOption_Messung* option = GetMessungOption()) {
    TMeshMarkingHandler& markings = option->GetMarkings();
    // The matrices come first so that the recalculation uses the current mesh placement, and both
    // precede the loop because it reads the value texts.
    markings.UpdateMeshMatrices(option->GetMeshContainer());
    markings.RecalculateAll();
    for (int32_t i = 0; i < markings.GetCount(); ++i) {
      const TMeshMarking& marking = markings.GetMarking(i);
      auto* row = FindChild<TKorvaneTreePropertyEntry_Messung>(static_cast<uintptr_t>(marking.Id));
      if (row != nullptr) {
        // Only the value is renewed; an existing row keeps the caption it was created with.
        row->ValueText = marking.GetValueText();
      } else {
        row = new TKorvaneTreePropertyEntry_Messung(GetHandler(), marking.Id,
                                                    marking.GetValueText(),
                                                    marking.GetTypeCaption());
        GetHandler()->AddEntry(row, this);
      }
      // Applies to found and new rows alike; a row left unvisited would be removed by the sweep
      // below.
      row->Tag = Visited;
    }
  }
  RemoveChildrenWithTag<TKorvaneTreePropertyEntry_Messung>(Unvisited);
}

// ---------------------------------------------------------------------------------------------

void TKorvaneTreePropertyEntry_Messung::Paint(TKorvaneTreePainter& painter) {
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_analysisresult", 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  // Caption is a resource key, translated at each paint, while ValueText is finished text and
  // drawn as it is.
  painter.DrawText(Tr(Caption) + ": " + ValueText, 18, false, 18);
}

void TKorvaneTreePropertyEntry_Messung::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (OnDeleteIcon(point, ClientWidth)) hint = Tr("TREEHINT_MEASURING_DELETEPOINT");
}

void TKorvaneTreePropertyEntry_Messung::DblClick(QPoint point) {
  // The event carries the marking id, so the row does not have to be selected first.
  Events().CallIntValue(OnDeleteIcon(point, ClientWidth) ? "messung_deletemarking"
                                                         : "messung_editmarking",
                        Key);
}

void TKorvaneTreePropertyEntry_Messung::Focused() {
  // The measurement is made current before the marking is selected, since the marking id is only
  // looked for in the current measurement's context.
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallIntValue("messung_selectmarking", Key);
}

void TKorvaneTreePropertyEntry_Messung::MouseUp(QMenu* popup) {
  if (popup == nullptr) return;
  // The callbacks capture this copy and not the row, so they stay valid if Refresh removes the row
  // while the menu items still exist.
  const int32_t id = Key;
  auto* edit = new TMenuCallbackItem(
      popup, [id](TObject*) { Events().CallIntValue("messung_editmarking", id); },
      Tr("MEASURING_EDITPOINT"));
  SetMenuIcon(edit, GetHandler()->IconList, "mess_edit_point");
  popup->addAction(edit);
  auto* remove = new TMenuCallbackItem(
      popup, [id](TObject*) { Events().CallIntValue("messung_deletemarking", id); },
      Tr("MEASURING_DELETEPOINT"));
  SetMenuIcon(remove, GetHandler()->IconList, "mess_remove_point");
  popup->addAction(remove);
}

void RegisterOptionRow_Messung() {
  RegisterOptionRowClass(TModuleOption_Messung::OptionType,
                         [](TKorvaneTreeHandler* handler, TModuleOption* option) {
                           // Only the measurement row is registered; marking rows are created by
                           // Refresh.
                           return new TKorvaneTreeOptionEntry_Messung(handler, option);
                         });
}
