/*
 * Keeps the gallery's own registry and the selected name; the entity is looked up at each request,
 * so no pointer to it is stored.
 */
#include "primitives/ui/Module_QGPrimitiveList.h"

#include "foundation/QMS_ModuleEvents.h"
#include "primitives/QGPrimitive_Handler.h"
#include "shell/ModuleIconList.h"

TModule_QGPrimitiveList::TModule_QGPrimitiveList(TKorvaneModule_Virtual* parent)
    : TKorvaneModule_Virtual(parent), Registry(std::make_unique<TQGPrimitive_Handler_korvane>()) {}

TModule_QGPrimitiveList::~TModule_QGPrimitiveList() {
  // The event's lambda holds the side frame, so it must not outlast the module.
  ModuleEventHandler().UnregisterEvent("qg_primitivelist_updatecurrentitem");
  Registry.reset();
}

void TModule_QGPrimitiveList::Activate() { ModuleEventHandler().CallSimple("showcurrentframe"); }

void TModule_QGPrimitiveList::AddIcons() {
  TKorvaneModule_Virtual::AddIcons();
  // The list may be missing even after the base call; then there is nothing to fill.
  if (IconList == nullptr) return;
  for (const char* name : {"tab_math", "tab_technical", "tab_primitive", "tab_design", "tab_plugin"})
    IconList->AddResourceIcon(name);
}

void TModule_QGPrimitiveList::BeforeDestroy() {
  ContentFrame = nullptr;
  TKorvaneModule_Virtual::BeforeDestroy();
}

TQGPrimitive_Entity* TModule_QGPrimitiveList::GetSelectedEntity() const {
  return SelectedName.empty() ? nullptr : Registry->Find(SelectedName);
}
