// The eight repair actions.
#include "repair/ui/RepairActionTypes.h"

#include "foundation/Config.h"
#include "foundation/NumberText.h"
#include "repair/QGM_DegenerateFaceRemoval.h"
#include "repair/ui/ModuleOption_MeshRepair.h"

namespace {

constexpr const char* SettingsGroup = "meshrepair";

// Stitching takes tolerances above 0.0001 mm, as its dialog does.
constexpr TNumberRange StitchToleranceRange = TNumberRange::Above(0.0001);

// Supplies the class object for each action type, so an action needs only its ClassID, NameKey and
// AddDefaultOptions. A type without one of them does not compile.
template <class TAction>
class TRepairActionClassOf : public TRepairActionClass {
public:
  int32_t GetClassID() const override { return TAction::ClassID; }
  const char* GetNameKey() const override { return TAction::NameKey; }
  // A new action comes with its default options, while CreateEmpty gives it none. Options put into
  // an empty action later are taken up by AfterOptionsLoaded; with the defaults already there,
  // each would exist twice.
  std::unique_ptr<TRepairAction> Create() const override {
    auto action = std::make_unique<TAction>();
    action->AddDefaultOptions();
    return action;
  }

protected:
  std::unique_ptr<TRepairAction> CreateEmpty() const override {
    return std::make_unique<TAction>();
  }
};

template <class TOption>
TOption* TakeAs(TRepairActionOption& option) {
  // Checks the real type of the option, so an id that carries the wrong kind of value, such as a
  // boolean where a float belongs, raises an error instead of being misread.
  auto* typed = dynamic_cast<TOption*>(&option);
  if (typed == nullptr) throw EConvertError("Invalid class typecast");
  return typed;
}

}  // namespace

// ---- stitching ------------------------------------------------------------------------------

const TRepairActionClass& TRepairAction_Stitching::Class() {
  // Built on the first call and kept until the program ends, so the reference stays valid and each
  // call gives the same object.
  static const TRepairActionClassOf<TRepairAction_Stitching> actionClass;
  return actionClass;
}

TRepairAction_Stitching::TRepairAction_Stitching()
    : DefaultTolerance(ConfigHandler().GetFloat(SettingsGroup, "defaultstitchtolerance")) {}

void TRepairAction_Stitching::AddDefaultOptions() {
  auto tolerance = std::make_unique<TRepairActionOption_Float>(ToleranceId, DefaultTolerance);
  tolerance->CaptionKey = "REPAIRACTION_STITCHING_TOLERANCE";
  tolerance->Range = StitchToleranceRange;
  // The plain pointer is taken before the option moves into the list. The object itself stays
  // where it is, so the pointer holds as long as the list keeps the option.
  Tolerance = tolerance.get();
  AddOption(std::move(tolerance));
  auto ignore = std::make_unique<TRepairActionOption_Boolean>(IgnoreOrientationId, false);
  ignore->CaptionKey = "REPAIRACTION_STITCHING_IGNOREORIENTATION";
  IgnoreOrientation = ignore.get();
  AddOption(std::move(ignore));
}

void TRepairAction_Stitching::AfterOptionsLoaded() {
  // Options are matched by id, so their order does not matter. Caption and range are set again
  // here, as AddDefaultOptions does for a new action. An id that is absent leaves its pointer
  // null.
  for (const auto& option : Options) {
    if (option->Id == ToleranceId) {
      option->CaptionKey = "REPAIRACTION_STITCHING_TOLERANCE";
      Tolerance = TakeAs<TRepairActionOption_Float>(*option);
      Tolerance->Range = StitchToleranceRange;
    } else if (option->Id == IgnoreOrientationId) {
      option->CaptionKey = "REPAIRACTION_STITCHING_IGNOREORIENTATION";
      IgnoreOrientation = TakeAs<TRepairActionOption_Boolean>(*option);
    }
  }
}

float TRepairAction_Stitching::GetTolerance() const {
  // Without a tolerance option the default read at creation applies.
  return Tolerance != nullptr ? Tolerance->Value : DefaultTolerance;
}

bool TRepairAction_Stitching::GetIgnoreOrientation() const {
  // Without the option the orientation is respected.
  return IgnoreOrientation != nullptr && IgnoreOrientation->Value;
}

void TRepairAction_Stitching::Execute(TProgressHandler* progress,
                                      TModuleOption_MeshRepair& repair, bool refresh) {
  // The option says "ignore" while Stitch expects "respect", hence the negation. The first
  // argument is false because a script works on the whole mesh and not on the selection.
  repair.Stitch(false, !GetIgnoreOrientation(), progress, GetTolerance());
  if (refresh) repair.RefreshRepairView();
}

// ---- actions without options ----------------------------------------------------------------

template <>
const char* const TRepairActionPlain<2>::NameKey = "REPAIRACTION_FIXFLIPPEDTRIANGLES";
template <>
const char* const TRepairActionPlain<3>::NameKey = "REPAIRACTION_CLOSETRIVIALHOLES";
template <>
const char* const TRepairActionPlain<4>::NameKey = "REPAIRACTION_CLOSEALLHOLES";
template <>
const char* const TRepairActionPlain<5>::NameKey = "REPAIRACTION_REMOVEDOUBLEFACES";
template <>
const char* const TRepairActionPlain<8>::NameKey = "REPAIRACTION_INVERTSHELLSWITHNEGATIVEVOLUME";

template <int32_t Id>
const TRepairActionClass& TRepairActionPlain<Id>::Class() {
  // Each Id has its own static object, as each is a separate instance of the template.
  static const TRepairActionClassOf<TRepairActionPlain<Id>> actionClass;
  return actionClass;
}

template <int32_t Id>
void TRepairActionPlain<Id>::Execute(TProgressHandler* progress,
                                     TModuleOption_MeshRepair& repair, bool refresh) {
  // The branch is chosen at compile time, so each Id contains just its own call. An Id without a
  // branch would compile and do nothing but refresh.
  if constexpr (Id == 2) repair.FixFlippedTriangles(false);
  if constexpr (Id == 3) repair.CloseTrivialHoles(false);
  // Passes the same two values as the workbench command, but asks no question about the time it
  // takes.
  if constexpr (Id == 4) repair.CloseAllHoles(progress, -1.0f, -1.0f);
  if constexpr (Id == 5) repair.RemoveDoubleFaces();
  if constexpr (Id == 8) repair.InvertShellsWithNegativeVolume();
  if (refresh) repair.RefreshRepairView();
}

// The bodies stand in this file, so each Id used elsewhere must be instantiated here. A new Id
// also needs its NameKey above and a branch in Execute.
template class TRepairActionPlain<2>;
template class TRepairActionPlain<3>;
template class TRepairActionPlain<4>;
template class TRepairActionPlain<5>;
template class TRepairActionPlain<8>;

// ---- actions with one float option ----------------------------------------------------------

template <>
const char* const TRepairActionWithFloat<6>::NameKey = "REPAIRACTION_REMOVEDEGENERATEDFACES";
template <>
const int32_t TRepairActionWithFloat<6>::OptionId = 3;
template <>
const char* const TRepairActionWithFloat<6>::OptionCaptionKey =
    "REPAIRACTION_REMOVEDEGENERATEDFACES_TOLERANCE";
template <>
const char* const TRepairActionWithFloat<6>::SettingKey = "defaultdegeneratedfacestolerance";
// The same range as in the workbench command, so a script and a user can enter the same
// tolerances.
template <>
const TNumberRange TRepairActionWithFloat<6>::ValueRange = TDegenerateFaceRemoval::ToleranceRange;
template <>
const char* const TRepairActionWithFloat<7>::NameKey = "REPAIRACTION_REMOVEGHOSTSHELLS";
template <>
const int32_t TRepairActionWithFloat<7>::OptionId = 4;
template <>
const char* const TRepairActionWithFloat<7>::OptionCaptionKey =
    "REPAIRACTION_REMOVEGHOSTSHELLS_MINVOLUME";
template <>
const char* const TRepairActionWithFloat<7>::SettingKey = "defaultghostshellminvolume";
// A minimum volume of 0 is allowed, a negative one is not.
template <>
const TNumberRange TRepairActionWithFloat<7>::ValueRange = TNumberRange::AtLeast(0);

template <int32_t Id>
const TRepairActionClass& TRepairActionWithFloat<Id>::Class() {
  static const TRepairActionClassOf<TRepairActionWithFloat<Id>> actionClass;
  return actionClass;
}

template <int32_t Id>
TRepairActionWithFloat<Id>::TRepairActionWithFloat()
    : Default(ConfigHandler().GetFloat(SettingsGroup, SettingKey)) {}

template <int32_t Id>
void TRepairActionWithFloat<Id>::AddDefaultOptions() {
  auto option = std::make_unique<TRepairActionOption_Float>(OptionId, Default);
  option->CaptionKey = OptionCaptionKey;
  option->Range = ValueRange;
  Option = option.get();
  AddOption(std::move(option));
}

template <int32_t Id>
void TRepairActionWithFloat<Id>::AfterOptionsLoaded() {
  for (const auto& option : Options) {
    // Options with other ids are passed over and left unchanged; without a matching one, Option is
    // not set here.
    if (option->Id != OptionId) continue;
    option->CaptionKey = OptionCaptionKey;
    Option = TakeAs<TRepairActionOption_Float>(*option);
    Option->Range = ValueRange;
  }
}

template <int32_t Id>
void TRepairActionWithFloat<Id>::Execute(TProgressHandler*, TModuleOption_MeshRepair& repair,
                                         bool refresh) {
  // Neither call takes a progress handler, which is why that parameter has no name.
  if constexpr (Id == 6) repair.RemoveDegenerateFaces(GetValue());
  if constexpr (Id == 7) repair.RemoveGhostShells(GetValue());
  if (refresh) repair.RefreshRepairView();
}

template class TRepairActionWithFloat<6>;
template class TRepairActionWithFloat<7>;
