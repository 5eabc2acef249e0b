// Option and property rows of the model tree.
#include "workspace/KorvaneTreeHandler_Option.h"

#include "scene/ModuleOptions.h"

#include <map>

namespace {

// Ties tree rows to module options and builds them through creators kept by option type; a type
// without a creator gets no row. Row and option may end in either order, and whichever goes first
// cuts the link to the other.
std::map<int32_t, TOptionRowCreator>& RowClasses() {
  static std::map<int32_t, TOptionRowCreator> classes;
  return classes;
}

}  // namespace

TKorvaneTreeOptionEntry::TKorvaneTreeOptionEntry(TKorvaneTreeHandler* handler,
                                                 TModuleOption* option)
    : TKorvaneTreeEntry(handler), Option(option) {
  Option->OnDestroy = [this](TModuleOption*) {
    // Cleared before the removal, so that a destructor run by it leaves the dying option alone.
    Option = nullptr;
    GetHandler()->RemoveEntry(this);
  };
}

TKorvaneTreeOptionEntry::~TKorvaneTreeOptionEntry() {
  // The callback holds this row's address and must not outlive it.
  if (Option != nullptr) Option->OnDestroy = nullptr;
}

int32_t TKorvaneTreeOptionEntry::GetSortOrder() {
  // Type 7 sorts at 107, a row without its option at 100.
  return 100 + (Option != nullptr ? Option->GetClass().GetOptionType() : 0);
}

bool TKorvaneTreeOptionEntry::Matches(uintptr_t key) {
  return Option != nullptr && key == static_cast<uintptr_t>(Option->GetId());
}

TKorvaneTreePropertyEntry::TKorvaneTreePropertyEntry(TKorvaneTreeHandler* handler, int32_t key,
                                                     const std::string& valueText,
                                                     const std::string& caption)
    : TKorvaneTreeEntry(handler), Caption(caption), ValueText(valueText), Key(key) {}

void RegisterOptionRowClass(int32_t optionType, TOptionRowCreator creator) {
  RowClasses()[optionType] = std::move(creator);
}

TKorvaneTreeOptionEntry* CreateOptionRow(int32_t optionType, TKorvaneTreeHandler* handler,
                                         TModuleOption* option) {
  const auto it = RowClasses().find(optionType);
  return it == RowClasses().end() ? nullptr : it->second(handler, option);
}
