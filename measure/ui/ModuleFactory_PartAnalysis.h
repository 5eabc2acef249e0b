// The factory of the part-analysis workbench, the module "partanalysis" below the parts
// workspace: its entries list the enabled kinds of mesh analysis (main menu, part popup, the
// model tree's popup, a drop-down tool button), and choosing one opens the workbench.
#pragma once

#include "shell/ModuleFactory.h"

#include <string>

class TModuleFactoryClass_PartAnalysis : public TModuleFactoryClass {
public:
  std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                         TModuleFrameHandler* frameHandler) const override;
  std::string GetName() const override { return "partanalysis"; }
  const TKorvaneModuleClass& GetModuleClass() const override;
  const TModuleFactoryClass& GetParentFactoryClass() const override;
  // "partanalysis_createnew" and "partanalysis_creation_contextpopup".
  void PreregisterEvents() const override;
  // Under "default_tree_contextpopup" only, for an engine that accepts parts: a submenu with an
  // item per enabled analysis kind (tag: its type id).
  void AddTreeContextPopupEntries(const std::string& popupName, QMenu* menu,
                                  TKorvaneEngine* engine, TModuleIconList* icons) const override;
  // "extras\partanalysis_createnew" with a child "partanalysis<index>" per enabled kind, the
  // index being the kind's position in the analysis registry.
  void AddMainMenuEntries(TKorvaneModule_Virtual* module) const override;
  // Rebuilt with every part popup: the same entries under "bauteil", only for an engine that
  // accepts parts.
  void AddPartPopupEntries(TKorvaneModule_Virtual* module, TKorvaneEngine* engine) const override;
  // The drop-down button "partanalysis_new" in the bar "bauteil".
  void AddToolbarEntries(TKorvaneModule_Virtual* module) const override;
};

class TModuleFactory_PartAnalysis : public TModuleFactory {
public:
  using TModuleFactory::TModuleFactory;
  TKorvaneModule_Virtual* CreateModule() override;
};

class TKorvaneModule_PartAnalysis;
class TPartAnalysisFrame;

// The workbench's events in the group, bound to the module's and the frame's handlers.
void RegisterPartAnalysisEvents(TKorvaneModule_PartAnalysis* module, TPartAnalysisFrame* frame,
                                const std::string& group);

const TModuleFactoryClass& ModuleFactoryClass_PartAnalysis();
// Registers the factory with the process's registrator once.
void RegisterModuleFactory_PartAnalysis();
