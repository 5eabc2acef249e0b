// The eight repair actions. Each forwards its work to one operation of the part's repair with
// its option values; defaults come from the "meshrepair" settings when an action is made.
#pragma once

#include "repair/ui/RepairActions.h"

// Class id 1: stitches open borders. Options: 1 tolerance (float), 2 ignore orientation
// (boolean).
class TRepairAction_Stitching : public TRepairAction {
public:
  static constexpr int32_t ClassID = 1;
  static constexpr const char* NameKey = "REPAIRACTION_STITCHING";
  static constexpr int32_t ToleranceId = 1;
  static constexpr int32_t IgnoreOrientationId = 2;
  static const TRepairActionClass& Class();

  // Reads the default tolerance now; raises when the setting is not declared.
  TRepairAction_Stitching();
  void AddDefaultOptions();
  void AfterOptionsLoaded() override;
  void Execute(TProgressHandler* progress, TModuleOption_MeshRepair& repair,
               bool refresh) override;
  int32_t GetClassID() const override { return ClassID; }
  const char* GetNameKey() const override { return NameKey; }
  // The option's values, or the defaults of when the action was made where it has none.
  float GetTolerance() const;
  bool GetIgnoreOrientation() const;

private:
  TRepairActionOption_Float* Tolerance = nullptr;
  TRepairActionOption_Boolean* IgnoreOrientation = nullptr;
  float DefaultTolerance;
};

// An action without options: one call of the repair.
template <int32_t Id>
class TRepairActionPlain : public TRepairAction {
public:
  static constexpr int32_t ClassID = Id;
  static const char* const NameKey;
  static const TRepairActionClass& Class();
  void AddDefaultOptions() {}
  void Execute(TProgressHandler* progress, TModuleOption_MeshRepair& repair,
               bool refresh) override;
  int32_t GetClassID() const override { return ClassID; }
  const char* GetNameKey() const override { return NameKey; }
};

using TRepairAction_FixFlippedTriangles = TRepairActionPlain<2>;
using TRepairAction_CloseTrivialHoles = TRepairActionPlain<3>;
using TRepairAction_CloseAllHoles = TRepairActionPlain<4>;
using TRepairAction_RemoveDoubleFaces = TRepairActionPlain<5>;
using TRepairAction_InvertShellsWithNegativeVolume = TRepairActionPlain<8>;
extern template class TRepairActionPlain<2>;
extern template class TRepairActionPlain<3>;
extern template class TRepairActionPlain<4>;
extern template class TRepairActionPlain<5>;
extern template class TRepairActionPlain<8>;

// An action with one float option whose default is a "meshrepair" setting.
template <int32_t Id>
class TRepairActionWithFloat : public TRepairAction {
public:
  static constexpr int32_t ClassID = Id;
  static const char* const NameKey;
  static const int32_t OptionId;
  static const char* const OptionCaptionKey;
  static const char* const SettingKey;
  // The option values the action can use.
  static const TNumberRange ValueRange;
  static const TRepairActionClass& Class();

  // Reads the default now; raises when the setting is not declared.
  TRepairActionWithFloat();
  void AddDefaultOptions();
  void AfterOptionsLoaded() override;
  void Execute(TProgressHandler* progress, TModuleOption_MeshRepair& repair,
               bool refresh) override;
  int32_t GetClassID() const override { return ClassID; }
  const char* GetNameKey() const override { return NameKey; }
  float GetValue() const { return Option != nullptr ? Option->Value : Default; }

private:
  TRepairActionOption_Float* Option = nullptr;
  float Default;
};

// Option 3, the tolerance, from "defaultdegeneratedfacestolerance".
using TRepairAction_RemoveDegeneratedFaces = TRepairActionWithFloat<6>;
// Option 4, the border volume, from "defaultghostshellminvolume".
using TRepairAction_RemoveGhostShells = TRepairActionWithFloat<7>;
extern template class TRepairActionWithFloat<6>;
extern template class TRepairActionWithFloat<7>;
