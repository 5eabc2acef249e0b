/*
 * Builds, paints and drives the tree rows of an inspection plan. Refresh on the plan's row works
 * top-down: the definition with its characteristic values and measurement views first, then the
 * results, whose rows copy the numbers that the definition has just renewed. Rebuilding keeps the
 * rows of surviving records: the children are tagged unvisited, those whose record is met become
 * visited, and the rest are removed. Rows find their records by id, through the plan row above
 * them or, for results, through a stored plan pointer. Focus, double clicks and menus go out as
 * named events, and a focused row below the plan makes its parent current before it names itself.
 * Ticking a box writes to the plan directly and then refreshes the whole plan row.
 */
#include "measure/ui/KorvaneTreeHandler_Option_Pruefung.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "measure/MeshMarking.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "measure/ui/WorkbenchModules.h"
#include "shell/ModuleMenuTree.h"

#include <QMenu>

#include <charconv>
#include <map>
#include <cmath>
#include <set>

namespace {

TModuleEventHandler& Events() { return ModuleEventHandler(); }
std::string Tr(const std::string& key) { return StringResources().GetString(key); }

// Tag values of a rebuild: a row still at Unvisited when the loop over the records ends has lost
// its record and is removed.
constexpr uintptr_t Unvisited = 0;
constexpr uintptr_t Visited = 1;

// The icon zones are 18 wide and counted from the right edge seen at the last Paint. With a width
// of 200, x from 183 on is the right icon and 165 to 182 the second one.
bool OnRightIcon(QPoint point, int32_t clientWidth) { return point.x() > clientWidth - 18; }
bool OnSecondRightIcon(QPoint point, int32_t clientWidth) {
  return point.x() > clientWidth - 36 && point.x() <= clientWidth - 18;
}

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundToInt(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

std::string WithUnit(double value, const std::string& unit) {
  return FormatPruefValue(value) + " " + unit;
}

// The figure is rounded before the test, so 0.4 reads as no and 0.6 as yes; a negative figure such
// as -1 is a yes too.
std::string YesNo(double value) { return Tr(RoundToInt(value) != 0 ? "GENERAL_YES" : "GENERAL_NO"); }

// The text of a characteristic value's figure: a choice's option text (the previous text when
// the option is gone), yes or no, or the number with its unit.
std::string KennwertText(TKennwert& value, double figure, const std::string& previous) {
  switch (value.art) {
    // A choice is recorded as a floating figure, so it is rounded before the lookup: 2.9999 asks
    // for option 3.
    case TKennwert::ArtChoice:
      if (const TKennwertOption* option = value.FindOption(RoundToInt(figure))) return option->text;
      return previous;
    case TKennwert::ArtYesNo:
      return YesNo(figure);
    default:
      return WithUnit(figure, value.units);
  }
}

// The colour manager's number holds red in the lowest byte, then green, then blue: 0xC08040
// becomes red 64, green 128, blue 192.
QColor NamedQColor(const std::string& name) {
  const int32_t c = ConfigHandler().GetColorManager().GetColor(name);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Caption, " (n)" for a numbered record, ": " and the value text.
std::string NumberedText(const std::string& caption, int32_t number, const std::string& value) {
  std::string text = caption;
  // Number 0 means that the record has none: "Gap" with 3 and "1.20 mm" gives "Gap (3): 1.20 mm",
  // with 0 it gives "Gap: 1.20 mm".
  if (number > 0) text += " (" + std::to_string(number) + ")";
  return text + ": " + value;
}

void AddPopupItem(QMenu* popup, TKorvaneTreeHandler* handler, const char* event,
                  const char* captionKey, const char* icon) {
  auto* item = new TMenuEventResourceItem(popup, event, captionKey);
  SetMenuIcon(item, handler->IconList, icon);
  popup->addAction(item);
}

// Accepts nil and rows of other classes, since the cast turns both into nil; an option of the
// wrong class still raises in GetPlan.
TModuleOption_Pruefung* PlanOf(TKorvaneTreeEntry* entry) {
  auto* option = dynamic_cast<TKorvaneTreeOptionEntry_Pruefung*>(entry);
  return option != nullptr ? option->GetPlan() : nullptr;
}

// The option row of a plan that this row is a grandchild of through the expected classes.
template <class TMiddle>
TKorvaneTreeOptionEntry_Pruefung* OptionEntryAbove(TKorvaneTreeEntry* row) {
  // The chain is row, TMiddle, definition, plan row. A missing parent fails its cast just as a
  // parent of another class does, so a detached row ends in nil instead of a crash.
  auto* middle = dynamic_cast<TMiddle*>(row->GetParent());
  if (middle == nullptr) return nullptr;
  auto* definition = dynamic_cast<TKorvaneTreeEntry_Pruefdefinition*>(middle->GetParent());
  if (definition == nullptr) return nullptr;
  return dynamic_cast<TKorvaneTreeOptionEntry_Pruefung*>(definition->GetParent());
}

bool IsFocused(TKorvaneTreeEntry* row) { return row->GetHandler()->GetFocusedEntry() == row; }

}  // namespace

// to_chars ignores the locale, so the decimal separator is a point everywhere. The buffer takes a
// sign, 60 integral digits, the point and two decimals, which covers every finite float.
std::string FormatPruefValue(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  std::string text(buffer, result.ptr);
  // Small negative values round to a signed zero: -0.004 is written as "-0.00" and shown as
  // "0.00", while -0.006 stays "-0.01".
  if (text == "-0.00") text = "0.00";
  return text;
}

// ---- the plan's row --------------------------------------------------------------------------

TModuleOption_Pruefung* TKorvaneTreeOptionEntry_Pruefung::GetPlan() const {
  // Tested before the cast, because casting nil gives nil as well and a row without an option
  // would then raise the class error.
  if (GetOption() == nullptr) return nullptr;
  auto* plan = dynamic_cast<TModuleOption_Pruefung*>(GetOption());
  if (plan == nullptr) throw EKorvane("Invalid class typecast");
  return plan;
}

// Keeps the width for the hit tests in DblClick and GetHint. The text leaves 18 on the left for
// the row's icon and 36 on the right for the two action icons, the same widths that the hit tests
// use.
void TKorvaneTreeOptionEntry_Pruefung::Paint(TKorvaneTreePainter& painter) {
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_pruefung", 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawIcon("bttree_plus", 36, 1, true, 0xFFFFFF);
  const TModuleOption_Pruefung* plan = GetPlan();
  painter.DrawText(plan != nullptr ? plan->description : std::string(), 18, false, 36);
}

void TKorvaneTreeOptionEntry_Pruefung::Expanding(bool&) { Refresh(); }

// Tests the same zones in the same order as GetHint, so the hint on display names the action a
// double click takes.
void TKorvaneTreeOptionEntry_Pruefung::DblClick(QPoint point) {
  if (OnRightIcon(point, ClientWidth))
    Events().CallSimple("pruefung_deletecurrentoption");
  else if (OnSecondRightIcon(point, ClientWidth))
    Events().CallNotify("pruefung_createpruefergebnis", nullptr);
}

void TKorvaneTreeOptionEntry_Pruefung::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (OnRightIcon(point, ClientWidth))
    hint = Tr("TREEHINT_TESTING_DELETETEST");
  else if (OnSecondRightIcon(point, ClientWidth))
    hint = Tr("TREEHINT_TESTING_ADDRESULT");
}

// Kept apart from Focused so that the rows below can make the plan current without opening its
// base page. The module is activated before it is told which plan is current.
void TKorvaneTreeOptionEntry_Pruefung::MakeCurrent() {
  TKorvaneTreeOptionEntry::MakeCurrent();
  Events().CallStringValue("activatemodule", "pruefung");
  if (GetOption() != nullptr) Events().CallIntValue("pruefung_setcurrentoption", GetOption()->GetId());
}

void TKorvaneTreeOptionEntry_Pruefung::Focused() {
  MakeCurrent();
  Events().CallSimple("pruefung_showbasetab");
}

void TKorvaneTreeOptionEntry_Pruefung::MouseUp(QMenu* popup) {
  if (popup == nullptr) return;
  AddPopupItem(popup, GetHandler(), "pruefung_deletecurrentoption", "MENU_TESTING_DELETETEST",
               "test_remove");
  AddPopupItem(popup, GetHandler(), "pruefung_renamecurrentoption", "MENU_TESTING_RENAMETEST",
               "test_rename");
  AddPopupItem(popup, GetHandler(), "pruefung_createpruefergebnis", "MENU_TESTING_ADDRESULT",
               "test_addresult");
}

// Can run at any time and repeatedly: rows of known records are reused with their nodes, and only
// new records create rows.
void TKorvaneTreeOptionEntry_Pruefung::Refresh() {
  TModuleOption_Pruefung* plan = GetPlan();
  if (plan == nullptr) return;
  auto* definition = FindChild<TKorvaneTreeEntry_Pruefdefinition>(0);
  if (definition == nullptr) {
    definition = new TKorvaneTreeEntry_Pruefdefinition(GetHandler(), 0);
    GetHandler()->AddEntry(definition, this);
  }
  // Has to come before the results: it ends by renumbering the plan, and the result rows copy
  // those numbers and sort by them.
  definition->Rebuild(*plan);
  SetChildrenTag<TKorvaneTreeEntry_Pruefergebnis>(Unvisited);
  for (int32_t i = 0; i < plan->GetErgebnisCount(); ++i) {
    const int32_t id = plan->GetErgebnis(i).id;
    auto* result = FindChild<TKorvaneTreeEntry_Pruefergebnis>(static_cast<uintptr_t>(id));
    if (result == nullptr) {
      result = new TKorvaneTreeEntry_Pruefergebnis(GetHandler(), id, plan);
      GetHandler()->AddEntry(result, this);
    }
    // Set on kept rows as well, because Rebuild looks its result up through this pointer.
    result->Plan = plan;
    result->Rebuild();
    result->Tag = Visited;
  }
  // Results removed from the plan were not met in the loop, so their rows are still unvisited
  // here.
  RemoveChildrenWithTag<TKorvaneTreeEntry_Pruefergebnis>(Unvisited);
}

// ---- the definition --------------------------------------------------------------------------

void TKorvaneTreeEntry_Pruefdefinition::Paint(TKorvaneTreePainter& painter) {
  painter.DrawIcon("bttree_folder_closed", 0, 1, false, 0xFFFFFF);
  painter.DrawText(Tr("KORVANETREE_TESTING_DEFINITION"), 18, false, 0);
}

void TKorvaneTreeEntry_Pruefdefinition::Expanding(bool&) {
  if (TModuleOption_Pruefung* plan = PlanOf(GetParent())) Rebuild(*plan);
}

void TKorvaneTreeEntry_Pruefdefinition::MakeCurrent() {
  TKorvaneTreeEntry::MakeCurrent();
  // The definition belongs to no result, so 0 goes out where a result row sends its ErgebnisId.
  Events().CallIntValue("pruefung_selectcurrentpruefergebnis", 0);
}

// Makes the plan current first, then sends a nil sender in place of a measurement's UUID and 0 in
// place of a result's id, and opens the page last, when the selection is settled.
void TKorvaneTreeEntry_Pruefdefinition::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallNotify("pruefung_setcurrentmessung", nullptr);
  Events().CallIntValue("pruefung_selectcurrentpruefergebnis", 0);
  Events().CallSimple("pruefung_showdefinitiontab");
}

// Rebuilds the values row and the views in place. Both the plan's Refresh and the expanding of
// this row come here, so it must leave the numbers up to date by itself.
void TKorvaneTreeEntry_Pruefdefinition::Rebuild(TModuleOption_Pruefung& plan) {
  auto* values = FindChild<TKorvaneTreeEntry_Kennwerte>(0);
  if (values == nullptr) {
    values = new TKorvaneTreeEntry_Kennwerte(GetHandler(), 0);
    GetHandler()->AddEntry(values, this);
  }
  values->Rebuild(plan);
  SetChildrenTag<TKorvaneTreeEntry_PruefAnsicht>(Unvisited);
  std::set<std::array<uint8_t, 16>> handled;
  for (int32_t i = 0; i < plan.GetPruefpunktCount(); ++i) {
    const TPruefpunkt& point = plan.GetPruefpunkt(i);
    // Several test points can share a measurement, and its view covers all of them in one pass.
    // Points on measurements A, A and B rebuild A once and B once; repeating A would also
    // recalculate its markings again.
    if (!handled.insert(point.messunguuid.GetBytes()).second) continue;
    auto* view =
        FindChild<TKorvaneTreeEntry_PruefAnsicht>(static_cast<uintptr_t>(point.messungoptionid));
    if (view == nullptr) {
      view = new TKorvaneTreeEntry_PruefAnsicht(GetHandler(), point.messungoptionid,
                                                point.messunguuid);
      GetHandler()->AddEntry(view, this);
    }
    view->Rebuild(plan);
    // A view that ends up without rows stays unvisited and is removed below. That happens when its
    // measurement is gone or has no markings, even though test points still name it.
    if (view->GetChildCount() > 0) view->Tag = Visited;
  }
  plan.Renumber();
  RemoveChildrenWithTag<TKorvaneTreeEntry_PruefAnsicht>(Unvisited);
}

// ---- a measurement's view --------------------------------------------------------------------

void TKorvaneTreeEntry_PruefAnsicht::Paint(TKorvaneTreePainter& painter) {
  painter.DrawIcon("bttree_messung", 0, 1, false, 0xFFFFFF);
  // The plan row is two levels up, above the definition. When the plan or the measurement can't be
  // found, the row falls back to a general caption.
  TModuleOption_Pruefung* plan = PlanOf(GetParent() != nullptr ? GetParent()->GetParent() : nullptr);
  const TModuleOption_Messung* messung = plan != nullptr ? plan->FindMessung(Messung) : nullptr;
  painter.DrawText(messung != nullptr ? messung->Name : Tr("KORVANETREE_TESTING_MEASURINGVIEW"), 18,
                   false, 0);
}

void TKorvaneTreeEntry_PruefAnsicht::MakeCurrent() {
  TKorvaneTreeEntry::MakeCurrent();
  // The sender lives on the stack and ends with this method, so a handler that needs the UUID
  // later has to copy Value.
  TUUIDObject sender(Messung);
  Events().CallNotify("pruefung_setcurrentmessung", &sender);
  Events().CallIntValue("pruefung_selectcurrentpruefergebnis", 0);
}

void TKorvaneTreeEntry_PruefAnsicht::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  TUUIDObject sender(Messung);
  Events().CallNotify("pruefung_setcurrentmessung", &sender);
  Events().CallIntValue("pruefung_selectcurrentpruefergebnis", 0);
  Events().CallSimple("pruefung_showdefinitiontab");
}

// When the measurement is gone the loop is skipped, each row stays unvisited and goes, and the
// empty view is then dropped by the definition's Rebuild.
void TKorvaneTreeEntry_PruefAnsicht::Rebuild(TModuleOption_Pruefung& plan) {
  SetChildrenTag<TKorvaneTreePropertyEntry_Pruefpunkt>(Unvisited);
  if (TModuleOption_Messung* messung = plan.FindMessung(Messung)) {
    TMeshMarkingHandler& markings = messung->GetMarkings();
    // Runs before the loop because new rows take their text from the markings' values.
    markings.RecalculateAll();
    for (int32_t i = 0; i < markings.GetCount(); ++i) {
      const TMeshMarking& marking = markings.GetMarking(i);
      // A marking without a test point still gets a row, with its box unticked.
      const TPruefpunkt* point = plan.FindPruefpunktByMarking(Messung, marking.Id);
      const bool selected = point != nullptr && point->selected;
      auto* row = FindChild<TKorvaneTreePropertyEntry_Pruefpunkt>(static_cast<uintptr_t>(marking.Id));
      if (row == nullptr) {
        row = new TKorvaneTreePropertyEntry_Pruefpunkt(GetHandler(), marking.Id,
                                                       marking.GetValueText(),
                                                       Tr(marking.GetTypeCaption()));
        GetHandler()->AddEntry(row, this);
      }
      row->SetChecked(selected);
      row->Tag = Visited;
    }
  }
  RemoveChildrenWithTag<TKorvaneTreePropertyEntry_Pruefpunkt>(Unvisited);
}

// ---- check-box rows --------------------------------------------------------------------------

bool TKorvaneTreePropertyEntry_PruefCheck::IsChecked() const {
  // The tick is held by the tree node, not by the row. A row without a node reads as unticked and
  // ignores SetChecked, which is why the rebuilds call AddEntry first.
  return GetNode() != nullptr && GetNode()->Check == Qt::Checked;
}

void TKorvaneTreePropertyEntry_PruefCheck::SetChecked(bool checked) {
  if (GetNode() != nullptr) GetNode()->Check = checked ? Qt::Checked : Qt::Unchecked;
}

void TKorvaneTreePropertyEntry_Pruefpunkt::Paint(TKorvaneTreePainter& painter) {
  painter.DrawCheckBox(0, IsChecked());
  painter.DrawIcon("bttree_property", 18, 1, false, 0xFFFFFF);
  int32_t number = 0;
  // May be nil here; it is used only once OptionEntryAbove has found the plan row, which proves
  // that the parent is a view.
  auto* view = dynamic_cast<TKorvaneTreeEntry_PruefAnsicht*>(GetParent());
  if (TKorvaneTreeOptionEntry_Pruefung* option = OptionEntryAbove<TKorvaneTreeEntry_PruefAnsicht>(this))
    if (TModuleOption_Pruefung* plan = option->GetPlan())
      if (const TPruefpunkt* point = plan->FindPruefpunktByMarking(view->Messung, Key))
        number = point->number;
  painter.DrawText(NumberedText(Caption, number, ValueText), 36, false, 0);
}

// Key is a marking's id here, unlike in a result's rows, where it is the test point's id; hence
// the different select event.
void TKorvaneTreePropertyEntry_Pruefpunkt::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallIntValue("pruefung_selectmarking", Key);
  Events().CallSimple("pruefung_showpruefpunkttab");
}

// Carries the new tick into the test point and brings the rest of the tree in line. A row outside
// a plan, or a marking without a test point, changes nothing.
void TKorvaneTreePropertyEntry_Pruefpunkt::Checked() {
  TKorvaneTreeOptionEntry_Pruefung* option = OptionEntryAbove<TKorvaneTreeEntry_PruefAnsicht>(this);
  TModuleOption_Pruefung* plan = option != nullptr ? option->GetPlan() : nullptr;
  if (plan == nullptr) return;
  // No check is needed, as OptionEntryAbove has already confirmed the parent's class.
  auto* view = static_cast<TKorvaneTreeEntry_PruefAnsicht*>(GetParent());
  TPruefpunkt* point = plan->FindPruefpunktByMarking(view->Messung, Key);
  if (point == nullptr) return;
  point->selected = IsChecked();
  Events().CallSimple("pruefung_updatemesswerte");
  Events().CallSimple("dorender");
  plan->Renumber();
  // Read before Refresh, which rebuilds the rows and can remove this one. Afterwards only the
  // local flag is used, not the row.
  const bool focused = IsFocused(this);
  option->Refresh();
  if (focused) Events().CallSimple("pruefung_showpruefpunkttab");
}

// ---- characteristic values -------------------------------------------------------------------

void TKorvaneTreeEntry_Kennwerte::Paint(TKorvaneTreePainter& painter) {
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_folder_closed", 0, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_plus", 18, 1, true, 0xFFFFFF);
  painter.DrawText(Tr("KORVANETREE_TESTING_VALUES"), 18, false, 18);
}

void TKorvaneTreeEntry_Kennwerte::DblClick(QPoint point) {
  if (OnRightIcon(point, ClientWidth)) Events().CallNotify("pruefung_addkennwert", nullptr);
}

void TKorvaneTreeEntry_Kennwerte::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (OnRightIcon(point, ClientWidth)) hint = Tr("TREEHINT_TESTING_ADDVALUE");
}

void TKorvaneTreeEntry_Kennwerte::MakeCurrent() {
  TKorvaneTreeEntry::MakeCurrent();
  Events().CallNotify("pruefung_setcurrentmessung", nullptr);
  Events().CallIntValue("pruefung_selectcurrentpruefergebnis", 0);
}

void TKorvaneTreeEntry_Kennwerte::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallNotify("pruefung_setcurrentmessung", nullptr);
  Events().CallIntValue("pruefung_selectcurrentpruefergebnis", 0);
  // The row stands for the whole list, so 0 goes out where a single value's row sends its id.
  Events().CallIntValue("pruefung_selectkennwert", 0);
  Events().CallSimple("pruefung_showkennwertetab");
}

void TKorvaneTreeEntry_Kennwerte::MouseUp(QMenu* popup) {
  if (popup == nullptr) return;
  AddPopupItem(popup, GetHandler(), "pruefung_addkennwert", "MENU_TESTING_ADDVALUE", "test_addvalue");
}

void TKorvaneTreeEntry_Kennwerte::Rebuild(TModuleOption_Pruefung& plan) {
  SetChildrenTag<TKorvaneTreePropertyEntry_Kennwert>(Unvisited);
  for (int32_t i = 0; i < plan.GetKennwertCount(); ++i) {
    TKennwert& value = plan.GetKennwert(i);
    auto* row = FindChild<TKorvaneTreePropertyEntry_Kennwert>(static_cast<uintptr_t>(value.id));
    const bool created = row == nullptr;
    if (created) {
      row = new TKorvaneTreePropertyEntry_Kennwert(GetHandler(), value.id, "", value.description);
      GetHandler()->AddEntry(row, this);
      // The tick is taken from the record when the row is made; from then on Checked carries it
      // from the box to the record. It follows AddEntry because it needs the node.
      row->SetChecked(value.selected);
    }
    row->Caption = value.description;
    // The row's present text goes in as the fallback for a choice whose option was deleted: a kept
    // row goes on showing the old option's text, a new one stays blank.
    row->ValueText = KennwertText(value, value.sollwert, row->ValueText);
    row->Tag = Visited;
  }
  RemoveChildrenWithTag<TKorvaneTreePropertyEntry_Kennwert>(Unvisited);
}

void TKorvaneTreePropertyEntry_Kennwert::Paint(TKorvaneTreePainter& painter) {
  ClientWidth = painter.GetContentRect().right();
  painter.DrawCheckBox(0, IsChecked());
  painter.DrawIcon("bttree_property", 18, 1, false, 0xFFFFFF);
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  int32_t number = 0;
  // A value that isn't found, or a row outside a plan, leaves the number at 0 and so paints
  // without brackets.
  if (TKorvaneTreeOptionEntry_Pruefung* option = OptionEntryAbove<TKorvaneTreeEntry_Kennwerte>(this))
    if (TModuleOption_Pruefung* plan = option->GetPlan())
      if (const TKennwert* value = plan->FindKennwert(Key)) number = value->number;
  painter.DrawText(NumberedText(Caption, number, ValueText), 36, false, 18);
}

void TKorvaneTreePropertyEntry_Kennwert::DblClick(QPoint point) {
  if (OnRightIcon(point, ClientWidth)) Events().CallNotify("pruefung_removecurrentkennwert", nullptr);
}

void TKorvaneTreePropertyEntry_Kennwert::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  if (OnRightIcon(point, ClientWidth)) hint = Tr("TREEHINT_TESTING_DELETEVALUE");
}

void TKorvaneTreePropertyEntry_Kennwert::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallIntValue("pruefung_selectkennwert", Key);
  Events().CallSimple("pruefung_showkennwerttab");
}

void TKorvaneTreePropertyEntry_Kennwert::MouseUp(QMenu* popup) {
  if (popup == nullptr) return;
  AddPopupItem(popup, GetHandler(), "pruefung_removecurrentkennwert", "MENU_TESTING_DELETEVALUE",
               "test_removevalue");
}

// Follows the order of the marking row's Checked, without the event that updates the measured
// values: record, redraw, numbers, then the rows. Refresh is what adds or drops this value's row
// in each result.
void TKorvaneTreePropertyEntry_Kennwert::Checked() {
  TKorvaneTreeOptionEntry_Pruefung* option = OptionEntryAbove<TKorvaneTreeEntry_Kennwerte>(this);
  TModuleOption_Pruefung* plan = option != nullptr ? option->GetPlan() : nullptr;
  if (plan == nullptr) return;
  TKennwert* value = plan->FindKennwert(Key);
  if (value == nullptr) return;
  value->selected = IsChecked();
  Events().CallSimple("dorender");
  plan->Renumber();
  const bool focused = IsFocused(this);
  option->Refresh();
  if (focused) Events().CallSimple("pruefung_showkennwerttab");
}

// ---- results ---------------------------------------------------------------------------------

TPruefErgebnis* TKorvaneTreeEntry_Pruefergebnis::FindErgebnis() const {
  // Looked up by id on each call rather than kept, so a removed result gives nil instead of a
  // stale pointer. The plan itself has to outlive the row.
  return Plan != nullptr ? Plan->FindErgebnis(ErgebnisId) : nullptr;
}

void TKorvaneTreeEntry_Pruefergebnis::Paint(TKorvaneTreePainter& painter) {
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon("bttree_testresult", 0, 1, false, 0xFFFFFF);
  const TPruefErgebnis* result = FindErgebnis();
  // A locked result gets its lock left of the text, which moves from 18 to 36, and no remove icon,
  // so the text may run to the right edge.
  const bool locked = result != nullptr && result->locked;
  int32_t textLeft = 18;
  if (locked) {
    painter.DrawIcon("bttree_locked", 18, 1, false, 0xFFFFFF);
    textLeft = 36;
  } else {
    painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  }
  painter.DrawText(Tr("KORVANETREE_TESTING_RESULT") + " " + std::to_string(ErgebnisId), textLeft,
                   false, locked ? 0 : 18);
}

void TKorvaneTreeEntry_Pruefergebnis::DblClick(QPoint point) {
  const TPruefErgebnis* result = FindErgebnis();
  if (result == nullptr || result->locked) return;
  if (OnRightIcon(point, ClientWidth))
    Events().CallNotify("pruefung_removecurrentpruefergebnis", nullptr);
}

void TKorvaneTreeEntry_Pruefergebnis::GetHint(QPoint point, int32_t, std::string& hint) {
  hint.clear();
  const TPruefErgebnis* result = FindErgebnis();
  if (result == nullptr) return;
  if (result->locked) {
    // The lock is drawn 18 from the left, so its hint covers x from 18 to 35 and doesn't depend on
    // the client width.
    if (point.x() >= 18 && point.x() < 36) hint = Tr("TREEHINT_TESTING_LOCKED");
  } else if (OnRightIcon(point, ClientWidth)) {
    hint = Tr("TREEHINT_TESTING_DELETERESULT");
  }
}

void TKorvaneTreeEntry_Pruefergebnis::MakeCurrent() {
  TKorvaneTreeEntry::MakeCurrent();
  Events().CallIntValue("pruefung_selectcurrentpruefergebnis", ErgebnisId);
}

void TKorvaneTreeEntry_Pruefergebnis::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallIntValue("pruefung_selectcurrentpruefergebnis", ErgebnisId);
  Events().CallSimple("pruefung_showpruefergebnistab");
}

void TKorvaneTreeEntry_Pruefergebnis::MouseUp(QMenu* popup) {
  const TPruefErgebnis* result = FindErgebnis();
  // A locked or vanished result adds nothing to the menu, in line with DblClick, which refuses to
  // remove it.
  if (popup == nullptr || result == nullptr || result->locked) return;
  AddPopupItem(popup, GetHandler(), "pruefung_removecurrentpruefergebnis",
               "MENU_TESTING_DELETERESULT", "test_removeresult");
}

void TKorvaneTreeEntry_Pruefergebnis::Rebuild() {
  TPruefErgebnis* result = FindErgebnis();
  // The rows by key, found once: a result of hundreds of rows is rebuilt on every value typed.
  std::map<int32_t, TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt*> pointRows;
  // Kept apart from the test points' map because the two kinds of id may coincide: test point 5
  // and value 5 each need a row.
  std::map<int32_t, TKorvaneTreePropertyEntry_Pruefergebnis_Kennwert*> valueRows;
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    TKorvaneTreeEntry* child = GetChild(i);
    child->Tag = Unvisited;
    if (auto* row = dynamic_cast<TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt*>(child))
      pointRows.emplace(row->Key, row);
    else if (auto* value = dynamic_cast<TKorvaneTreePropertyEntry_Pruefergebnis_Kennwert*>(child))
      valueRows.emplace(value->Key, value);
  }
  // Without a result nothing is marked visited, and the call at the end removes the rows of both
  // kinds.
  if (result != nullptr) {
    const std::string notApplicable = Tr("KORVANETREE_TESTING_NOTAPPLICABLE");
    for (int32_t i = 0; i < Plan->GetPruefpunktCount(); ++i) {
      const TPruefpunkt& point = Plan->GetPruefpunkt(i);
      // A deselected test point is passed over, so a row it had stays unvisited and is removed.
      if (!point.selected) continue;
      std::string text = notApplicable;
      int32_t verdict = 0;
      float v = 0;
      // Without a recorded value the row keeps the not-applicable text and verdict 0, which paints
      // in the usual colour.
      if (result->TryGetPruefpunktValue(point.id, v)) {
        // Lengths are divided by the unit factor for display: 50.8 with a factor of 25.4 reads
        // 2.00. Other kinds are shown as recorded.
        if (point.valuekind == mvuLength)
          text = WithUnit(v / LengthUnitFactor.load(), GetLengthUnitName());
        else
          text = WithUnit(v, GetUnitText(point.valuekind));
        // Judged on the recorded figure, not the converted one, so changing the length unit can't
        // change the verdict.
        verdict = point.IsValueOk(v) ? 1 : -1;
      }
      // A reference into the map: an unknown id inserts a nil pointer, and the assignment below
      // fills that entry.
      TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt*& row = pointRows[point.id];
      if (row == nullptr) {
        row = new TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt(GetHandler(), point.id, text,
                                                                     point.description);
        // Assigned directly before AddEntry so that the sort key is right when the row enters the
        // tree: number 3 sorts at 103. SetNumber below then finds no change.
        row->Number = point.number;
        GetHandler()->AddEntry(row, this);
      }
      // A test point's description is a string key and is translated; a characteristic value's
      // description, further down, is shown as it is.
      row->Caption = Tr(point.description);
      row->SetNumber(point.number);
      row->ValueText = text;
      row->Verdict = verdict;
      row->Tag = Visited;
    }
    for (int32_t i = 0; i < Plan->GetKennwertCount(); ++i) {
      TKennwert& value = Plan->GetKennwert(i);
      if (!value.selected) continue;
      TKorvaneTreePropertyEntry_Pruefergebnis_Kennwert*& row = valueRows[value.id];
      if (row == nullptr) {
        // Starts with the not-applicable text, which therefore also stands in when the recorded
        // choice's option no longer exists.
        row = new TKorvaneTreePropertyEntry_Pruefergebnis_Kennwert(GetHandler(), value.id,
                                                                   notApplicable, value.description);
        row->Number = value.number;
        GetHandler()->AddEntry(row, this);
      }
      float v = 0;
      if (result->TryGetKennwertValue(value.id, v)) {
        row->ValueText = KennwertText(value, v, row->ValueText);
        row->Verdict = value.IsValueOk(v) ? 1 : -1;
      } else {
        // Resets a kept row whose value has been cleared, which would otherwise go on showing the
        // old text and colour.
        row->ValueText = notApplicable;
        row->Verdict = 0;
      }
      row->Caption = value.description;
      row->SetNumber(value.number);
      row->Tag = Visited;
    }
  }
  // Names the common base class, so one call clears the leftover rows of both test points and
  // values.
  RemoveChildrenWithTag<TKorvaneTreePropertyEntry_Pruefergebnis>(Unvisited);
}

void TKorvaneTreePropertyEntry_Pruefergebnis::SetNumber(int32_t number) {
  // Leaves the tree alone when nothing changed, which is the usual case on a rebuild. A change
  // from 2 to 5 moves the node's key from 102 to 105.
  if (number == Number) return;
  Number = number;
  // A row that has no node or tree yet just stores the number; GetSortOrder derives the key from
  // it.
  if (GetNode() != nullptr && GetHandler()->GetTree() != nullptr)
    GetHandler()->GetTree()->SetSortOrder(GetNode(), GetSortOrder());
}

void TKorvaneTreePropertyEntry_Pruefergebnis::Paint(TKorvaneTreePainter& painter) {
  // The colour has to be set before the text is drawn. Verdict 0 sets none and keeps the painter's
  // own.
  if (Verdict == 1)
    painter.SetFontColor(NamedQColor("value_ok"));
  else if (Verdict == -1)
    painter.SetFontColor(NamedQColor("value_bad"));
  painter.DrawIcon("bttree_property", 0, 1, false, 0xFFFFFF);
  painter.DrawText(std::to_string(Number) + " " + Caption + ": " + ValueText, 18, false, 0);
}

// The parent's MakeCurrent selects the result first, so the test point is then selected within
// that result.
void TKorvaneTreePropertyEntry_Pruefergebnis_Pruefpunkt::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallIntValue("pruefung_selectpruefpunkt", Key);
  Events().CallSimple("pruefung_showpruefentab");
}

void TKorvaneTreePropertyEntry_Pruefergebnis_Kennwert::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallIntValue("pruefung_selectkennwert", Key);
  Events().CallSimple("pruefung_showpruefentab");
}

// The function accepts the option as it comes; its class is checked when the row first calls
// GetPlan.
void RegisterOptionRow_Pruefung() {
  RegisterOptionRowClass(TModuleOption_Pruefung::OptionType,
                         [](TKorvaneTreeHandler* handler, TModuleOption* option) {
                           return new TKorvaneTreeOptionEntry_Pruefung(handler, option);
                         });
}
