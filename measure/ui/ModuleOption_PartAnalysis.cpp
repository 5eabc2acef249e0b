// The part-analysis document of a part.
#include "measure/ui/ModuleOption_PartAnalysis.h"

#include "foundation/StringResources.h"
#include "scene/ModuleOptionMeshContainer.h"

namespace {

class TOptionClass_PartAnalysis : public TModuleOptionClass {
public:
  int32_t GetOptionType() const override { return TModuleOption_PartAnalysis::OptionType; }
  std::unique_ptr<TModuleOption> Create(const TModuleOptionMeshContainer* meshSource,
                                        TModuleOptionHandler* owner) const override {
    return std::make_unique<TModuleOption_PartAnalysis>(meshSource, owner);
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

TModuleOption_PartAnalysis::~TModuleOption_PartAnalysis() {
  Displays.clear();
  Analyzer.reset();
}

std::string TModuleOption_PartAnalysis::GetDescription() {
  return StringResources().GetString("KORVANETREE_PARTANALYSIS");
}
