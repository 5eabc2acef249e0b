// The part-analysis document of a part.
#include "measure/ui/ModuleOption_PartAnalysis.h"

#include "foundation/OGLmodelRBTree.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "scene/ModuleOptionMeshContainer.h"

namespace {

// Connects option type 9 to its class for the registry. A new option starts with an analyzer
// without analyses; one read from a project gets the stored analyzer in a second step.
class TOptionClass_PartAnalysis : public TModuleOptionClass {
public:
  int32_t GetOptionType() const override { return TModuleOption_PartAnalysis::OptionType; }
  std::unique_ptr<TModuleOption> Create(const TModuleOptionMeshContainer* meshSource,
                                        TModuleOptionHandler* owner) const override {
    return std::make_unique<TModuleOption_PartAnalysis>(meshSource, owner);
  }
  std::unique_ptr<TModuleOption> CreateFromXML(const TXMLNode& node, TObject* context,
                                               const TModuleOptionMeshContainer* fallback,
                                               TModuleOptionHandler* owner) const override {
    std::unique_ptr<TModuleOption> option =
        TModuleOptionClass::CreateFromXML(node, context, fallback, owner);
    // The option that the base call returns still holds the analyzer made by its constructor, so
    // the one read from the node replaces it here. The cast is unchecked and relies on the base
    // returning this option type.
    static_cast<TModuleOption_PartAnalysis&>(*option).SetAnalyzer(
        TMeshAnalyzer::CreateFromXML(node, MeshAnalysisRegistrator()));
    return option;
  }
  bool IsInstance(const TModuleOption& option) const override {
    return dynamic_cast<const TModuleOption_PartAnalysis*>(&option) != nullptr;
  }
};

}  // namespace

const TModuleOptionClass& TModuleOption_PartAnalysis::Class() {
  static const TOptionClass_PartAnalysis optionClass;
  return optionClass;
}

TModuleOption_PartAnalysis::TModuleOption_PartAnalysis(
    const TModuleOptionMeshContainer* meshSource, TModuleOptionHandler* owner)
    : TModuleOption(meshSource, owner),
      Analyzer(std::make_unique<TMeshAnalyzer>(GetMeshContainer())) {}

// Members are destroyed in reverse order of declaration, which would free Analyzer before
// Displays. Clearing both by hand turns that order round.
TModuleOption_PartAnalysis::~TModuleOption_PartAnalysis() {
  Displays.clear();
  Analyzer.reset();
}

std::string TModuleOption_PartAnalysis::GetDescription() {
  return StringResources().GetString("KORVANETREE_PARTANALYSIS");
}

void TModuleOption_PartAnalysis::SaveToXML(TXMLNode& node, TObject* context) {
  TModuleOption::SaveToXML(node, context);
  Analyzer->SaveToXML(node);
}

// The displays belong to analyses of the old analyzer, so they are dropped before the assignment
// frees it.
void TModuleOption_PartAnalysis::SetAnalyzer(std::unique_ptr<TMeshAnalyzer> analyzer) {
  Displays.clear();
  Analyzer = std::move(analyzer);
}

// An id without a display gives nullptr. That covers 0 and also the id of a removed result, which
// CurrentResultId may still hold.
TPartAnalysis_GUIHandler* TModuleOption_PartAnalysis::GetCurrentDisplay() const {
  const auto it = Displays.find(CurrentResultId);
  return it != Displays.end() ? it->second.get() : nullptr;
}

void TModuleOption_PartAnalysis::AddModelsToScene(TOGLmodelRBTree* models) {
  if (TPartAnalysis_GUIHandler* display = GetCurrentDisplay(); display != nullptr && models != nullptr)
    display->AddModelsToScene(*models);
}

void TModuleOption_PartAnalysis::ForwardClick(int32_t x, int32_t y) {
  // A dynamic_cast of a null pointer gives null, so this one test covers both a missing display
  // and one that takes no clicks.
  if (auto* target = dynamic_cast<IPartAnalysisClickTarget*>(GetCurrentDisplay()))
    target->Click(x, y);
}

void TModuleOption_PartAnalysis::RemoveResult(int32_t analysisId) {
  // The display shows the analysis: it goes first.
  Displays.erase(analysisId);
  Analyzer->DeleteAnalysis(analysisId);
}

void RegisterPartAnalysisOptionClass() {
  static const bool registered = [] {
    if (ModuleOptionRegistrator().FindClass(TModuleOption_PartAnalysis::OptionType) == nullptr)
      ModuleOptionRegistrator().RegisterClass(TModuleOption_PartAnalysis::Class());
    return true;
  }();
  (void)registered;
}
