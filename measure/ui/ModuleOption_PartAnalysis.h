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

// A display that takes left clicks in the 3D view while the workbench's select mode is on.
class IPartAnalysisClickTarget {
public:
  virtual void Click(int32_t x, int32_t y) = 0;

protected:
  ~IPartAnalysisClickTarget() = default;
};

class TOGLscreen;
// An analysis that wants the workbench's GL screen before it is computed.
class IPartAnalysisScreenUser {
public:
  virtual void SetScreen(TOGLscreen* screen) = 0;

protected:
  ~IPartAnalysisScreenUser() = default;
};

// A parameter dialog that applies its parameters to a new analysis before it is computed.
class IPartAnalysisParameterSource {
public:
  virtual void ApplyParameters(TMeshAnalysis& analysis) = 0;

protected:
  ~IPartAnalysisParameterSource() = default;
};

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

  // "uuid" and "meshcontainer", then one "analysis" per analysis; each part is written once.
  void SaveToXML(TXMLNode& node, TObject* context) override;
  // The current display's models.
  void AddModelsToScene(TOGLmodelRBTree* models) override;

  TMeshAnalyzer& GetAnalyzer() const { return *Analyzer; }
  // The analyzer read from a project takes the place of the empty one.
  void SetAnalyzer(std::unique_ptr<TMeshAnalyzer> analyzer);
  // The display of the current result; nil when it has none.
  TPartAnalysis_GUIHandler* GetCurrentDisplay() const;
  // A left click in the view, to the current display when it takes clicks.
  void ForwardClick(int32_t x, int32_t y);
  // Frees the analysis and its display; the current result id stays.
  void RemoveResult(int32_t analysisId);

  // The analysis id of the result shown; 0 while none has been chosen.
  int32_t CurrentResultId = 0;
  // One display per analysis computed since the option was made, by analysis id.
  std::map<int32_t, std::unique_ptr<TPartAnalysis_GUIHandler>> Displays;

private:
  std::unique_ptr<TMeshAnalyzer> Analyzer;
};

// Lets projects read options of type 9 back.
void RegisterPartAnalysisOptionClass();
