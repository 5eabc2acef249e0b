// The part-analysis document of a part: the analyses run on it (with the analyzer's own copy
// of the part's meshes), the result chosen for display and the display of each analysis
// computed in this run, keyed by analysis id. The model tree shows the analyses as rows below
// the document's row and makes results current through it.
#pragma once

#include "measure/MeshAnalysis.h"
#include "measure/ui/PartAnalysis_GUIHandler.h"
#include "scene/ModuleOptions.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TModuleOption_PartAnalysis : public TModuleOption {
public:
  static constexpr int32_t OptionType = 9;
  static const TModuleOptionClass& Class();

  // The analyzer starts without analyses on a copy of the option's parts.
  TModuleOption_PartAnalysis(const TModuleOptionMeshContainer* meshSource,
                             TModuleOptionHandler* owner);
  // The displays go before the analyses they show.
  ~TModuleOption_PartAnalysis() override;

  const TModuleOptionClass& GetClass() const override { return Class(); }
  // The translation of "KORVANETREE_PARTANALYSIS".
  std::string GetDescription() override;

  TMeshAnalyzer& GetAnalyzer() const { return *Analyzer; }

  // The analysis id of the result shown; 0 while none has been chosen.
  int32_t CurrentResultId = 0;
  // One display per analysis computed since the option was made, by analysis id.
  std::map<int32_t, std::unique_ptr<TPartAnalysis_GUIHandler>> Displays;

private:
  std::unique_ptr<TMeshAnalyzer> Analyzer;
};
