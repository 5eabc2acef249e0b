// Rows of the model tree below a part: one row per module option (a measurement, a test, an
// analysis, a repair) and rows of named values below those. The workbenches that own the
// option kinds register their row classes by option type; the part rows make and keep them.
#pragma once

#include "shell/KorvaneTree.h"

#include <cstdint>
#include <functional>
#include <string>

class TModuleOption;

class TKorvaneTreeOptionEntry : public TKorvaneTreeEntry {
public:
  // Keeps the option and lets it take this row with it when it is freed first.
  TKorvaneTreeOptionEntry(TKorvaneTreeHandler* handler, TModuleOption* option);
  // Clears the option's notification when the row goes first.
  ~TKorvaneTreeOptionEntry() override;

  bool CanHaveChildren() const override { return true; }
  // 100 plus the option's type: options of one part sort by type.
  int32_t GetSortOrder() override;
  bool Matches(uintptr_t key) override;
  TModuleOption* GetOption() const { return Option; }
  // Called by the part row after each synchronisation.
  virtual void Refresh() {}

private:
  TModuleOption* Option;
};

// One named value (caption and value text) below an option row; subclasses paint it.
class TKorvaneTreePropertyEntry : public TKorvaneTreeEntry {
public:
  TKorvaneTreePropertyEntry(TKorvaneTreeHandler* handler, int32_t key, const std::string& valueText,
                            const std::string& caption);
  bool CanHaveChildren() const override { return false; }
  bool Matches(uintptr_t key) override { return key == static_cast<uintptr_t>(Key); }

  std::string Caption;
  std::string ValueText;
  int32_t Key;
};

// The row class of an option type (6 measurement, 7 test, 9 analysis, 11 repair); options of
// a type without a registered class get no row.
using TOptionRowCreator =
    std::function<TKorvaneTreeOptionEntry*(TKorvaneTreeHandler*, TModuleOption*)>;
void RegisterOptionRowClass(int32_t optionType, TOptionRowCreator creator);
// Nil when no class is registered for the type.
TKorvaneTreeOptionEntry* CreateOptionRow(int32_t optionType, TKorvaneTreeHandler* handler,
                                         TModuleOption* option);
