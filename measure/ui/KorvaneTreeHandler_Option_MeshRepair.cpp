// The model-tree row of mesh-repair documents.
#include "measure/ui/KorvaneTreeHandler_Option_MeshRepair.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/ui/WorkbenchModules.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "shell/DragDropHandler.h"
#include "shell/ModuleMenuTree.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"

#include <QMenu>

namespace {

// Both icon events leave this row through this shared handler, so their names must match the ones
// used in the popup menu below.
TModuleEventHandler& Events() { return ModuleEventHandler(); }

std::string Tr(const char* key) { return StringResources().GetString(key); }

// The icon zones, measured from the right edge of the tree's client area.
bool OnRemoveIcon(QPoint point, int32_t width) { return point.x() > width - 18; }
// The zones meet without overlap: with a width of 200, x from 165 to 182 is the apply icon and x
// from 183 on is the remove icon.
bool OnApplyIcon(QPoint point, int32_t width) {
  return point.x() > width - 36 && point.x() <= width - 18;
}

}  // namespace

std::string TKorvaneTreeOptionEntry_MeshRepair::GetCaption() {
  return Tr("KORVANETREE_MESHREPAIR");
}

TModuleOption_MeshRepair* TKorvaneTreeOptionEntry_MeshRepair::GetMeshRepairOption() const {
  if (GetOption() == nullptr) return nullptr;
  // A null option has already returned, so a null result of the cast can only mean an option of
  // another class.
  auto* option = dynamic_cast<TModuleOption_MeshRepair*>(GetOption());
  if (option == nullptr) throw EKorvane("Invalid class typecast");
  return option;
}

void TKorvaneTreeOptionEntry_MeshRepair::Paint(TKorvaneTreePainter& painter) {
  // DblClick and GetHint receive only a point, so they rely on the width stored by the latest
  // paint.
  ClientWidth = painter.GetContentRect().right();
  painter.DrawIcon(GetIconName(), 0, 1, false, 0xFFFFFF);
  // The offsets 18 and 36 are the figures the zone tests subtract from the width; change them
  // together.
  painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
  painter.DrawIcon("bttree_apply", 36, 1, true, 0xFFFFFF);
  painter.DrawText(GetCaption(), 18, false, 18);
}

// Neither event carries an option id. The row sends its id in Focused, so that has to come first.
void TKorvaneTreeOptionEntry_MeshRepair::DblClick(QPoint point) {
  if (OnRemoveIcon(point, ClientWidth))
    Events().CallSimple("meshrepair_deleterepair");
  else if (OnApplyIcon(point, ClientWidth))
    Events().CallNotify("meshrepair_applyrepair", nullptr);
}

// Goes from the outside in: the part, the module, then the document id. Without an option the
// module is still activated, but no id is sent.
void TKorvaneTreeOptionEntry_MeshRepair::Focused() {
  if (GetParent() != nullptr) GetParent()->MakeCurrent();
  Events().CallStringValue("activatemodule", "meshrepair");
  if (GetOption() != nullptr)
    Events().CallIntValue("meshrepair_setcurrentoption", GetMeshRepairOption()->GetId());
}

void TKorvaneTreeOptionEntry_MeshRepair::MouseUp(QMenu* popup) {
  if (popup == nullptr) return;
  struct TItem {
    const char* Event;
    const char* CaptionKey;
    const char* Icon;
  };
  // Offers the same two events as the icons, in the order in which they appear in the menu.
  const TItem items[] = {
      {"meshrepair_deleterepair", "MESHREPAIR_REMOVEMESHREPAIR", "meshrepair_remove"},
      {"meshrepair_applyrepair", "MESHREPAIR_APPLYMESHREPAIR", "meshrepair_apply"},
  };
  for (const TItem& entry : items) {
    auto* item = new TMenuEventResourceItem(popup, entry.Event, entry.CaptionKey);
    SetMenuIcon(item, GetHandler()->IconList, entry.Icon);
    popup->addAction(item);
  }
}

bool TKorvaneTreeOptionEntry_MeshRepair::AcceptsDrop(TDragDropHandler* handler) {
  if (handler == nullptr) return false;
  // One mesh item is enough, so a mixed drag is accepted too; an empty one is refused.
  for (int32_t i = 0; i < handler->GetItemCount(); ++i)
    if (dynamic_cast<TDragDropItem_QGM_Mesh*>(handler->GetItem(i)) != nullptr) return true;
  return false;
}

void TKorvaneTreeOptionEntry_MeshRepair::Drop(TDragDropHandler* handler) {
  // The import event carries the dragged items but not the target document, so the document is
  // made current beforehand.
  Focused();
  Events().CallNotify("meshrepair_importdraggedfiles", handler);
}

void TKorvaneTreeOptionEntry_MeshRepair::GetHint(QPoint point, int32_t, std::string& hint) {
  // Clearing first leaves the hint empty when the point is on neither icon.
  hint.clear();
  if (OnRemoveIcon(point, ClientWidth))
    hint = Tr("TREEHINT_REMOVEMESHREPAIR");
  else if (OnApplyIcon(point, ClientWidth))
    hint = Tr("TREEHINT_APPLYMESHREPAIR");
}

void RegisterOptionRow_MeshRepair() {
  RegisterOptionRowClass(TModuleOption_MeshRepair::OptionType,
                         [](TKorvaneTreeHandler* handler, TModuleOption* option) {
                           // The class made here must fit the registered type, because
                           // GetMeshRepairOption throws for an option of another class.
                           return new TKorvaneTreeOptionEntry_MeshRepair(handler, option);
                         });
}
