/*
 * Creates, loads and stores a single measurement with its markings, view, cut planes, lock and
 * date of change. The option class, found in the registry by its type number, builds new
 * measurements and restores stored ones. A new measurement takes its modes and digits from the
 * settings; a stored one is constructed first and then overwritten by LoadFromXML, which puts a
 * fresh handler and fresh markings in place. Views come in two stored forms, and the older matrix
 * form is converted to a camera on loading, so that saving writes only the newer one.
 */
#include "measure/ui/ModuleOption_Messung.h"

#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/ui/MessungHandler.h"
#include "measure/ui/MessungSettings.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "view/MeshCulling.h"
#include "view/ViewState.h"

#include <chrono>
#include <ctime>

namespace {

class TMessungOptionClass : public TModuleOptionClass {
public:
  int32_t GetOptionType() const override { return TModuleOption_Messung::OptionType; }
  bool QueryOptionFlag() const override { return true; }
  std::unique_ptr<TModuleOption> Create(const TModuleOptionMeshContainer* meshSource,
                                        TModuleOptionHandler* owner) const override {
    return std::make_unique<TModuleOption_Messung>(meshSource, owner);
  }
  std::unique_ptr<TModuleOption> CreateFromXML(const TXMLNode& node, TObject* context,
                                               const TModuleOptionMeshContainer* fallback,
                                               TModuleOptionHandler* owner) const override {
    // The base class builds the option and this class then reads its own fields into it. The
    // unchecked cast relies on the base call returning a measurement.
    std::unique_ptr<TModuleOption> option =
        TModuleOptionClass::CreateFromXML(node, context, fallback, owner);
    static_cast<TModuleOption_Messung&>(*option).LoadFromXML(node);
    return option;
  }
  bool IsInstance(const TModuleOption& option) const override {
    return dynamic_cast<const TModuleOption_Messung*>(&option) != nullptr;
  }
};

// The accepted modes have gaps: 10, 12 and 15 pass, while 11, 13 and 14 do not.
bool IsMeasureMode(int32_t mode) { return (mode >= 0 && mode <= 10) || mode == 12 || mode == 15; }

// The look-at camera of a stored older view: the model-view matrix's rows are the view's right,
// up and backward axes in the world; the eye stands back from the centre along the last.
void ViewFromLegacyMatrix(TViewState& state, const TMMatrix& matrix, float zoom, TVector3f centre) {
  state.SimpleMatrix = matrix;
  state.SimpleZoom = zoom;
  state.SimpleCenter = TMVector(centre);
  // With an identity matrix, centre (10, 0, 0) and zoom 200, back is (0, 0, 1) and up is (0, 1,
  // 0). The eye then stands at (10, 0, 1000), and the visible area runs from -100 to 100 in both
  // directions.
  const double back[3] = {matrix.GetField(2, 0), matrix.GetField(2, 1), matrix.GetField(2, 2)};
  const double up[3] = {matrix.GetField(1, 0), matrix.GetField(1, 1), matrix.GetField(1, 2)};
  const double c[3] = {centre.x, centre.y, centre.z};
  for (int i = 0; i < 3; ++i) {
    state.Center[i] = c[i];
    state.Eye[i] = c[i] + 1000 * back[i];
    state.Up[i] = up[i];
  }
  state.Zoom = zoom;
  state.OrthoLeft = -zoom / 2;
  state.OrthoRight = zoom / 2;
  state.OrthoBottom = -zoom / 2;
  state.OrthoTop = zoom / 2;
  state.OrthoNear = -1000;
  state.OrthoFar = 1000;
}

}  // namespace

const TModuleOptionClass& TModuleOption_Messung::Class() {
  static const TMessungOptionClass optionClass;
  return optionClass;
}

void RegisterMessungOptionClass() {
  // The initialiser of the static runs once per process, so later calls do nothing. The lookup
  // inside covers a class already registered under this type number by other means.
  static const bool registered = [] {
    if (ModuleOptionRegistrator().FindClass(TModuleOption_Messung::OptionType) == nullptr)
      ModuleOptionRegistrator().RegisterClass(TModuleOption_Messung::Class());
    return true;
  }();
  (void)registered;
}

double TModuleOption_Messung::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Days from 1899-12-30, local time, with the time of day as the fraction.
  const double seconds = static_cast<double>(now) + static_cast<double>(local.tm_gmtoff);
  // 25569 is the number of days from 1899-12-30 to 1970-01-01, where Unix time starts. Noon local
  // time on 1970-01-02 gives 1.5 + 25569 = 25570.5.
  return seconds / 86400.0 + 25569.0;
}

TModuleOption_Messung::TModuleOption_Messung(const TModuleOptionMeshContainer* meshSource,
                                             TModuleOptionHandler* owner)
    : TModuleOption(meshSource, owner), Handler(std::make_unique<TMessungHandler>()),
      Markings(std::make_unique<TMeshMarkingHandler>()), ViewState(std::make_unique<TViewState>()) {
  const TMessungDefaults defaults = ReadMessungDefaults();
  // A mode outside the accepted set is ignored, and the handler keeps the one it starts with.
  if (IsMeasureMode(defaults.MeasureMode)) Handler->SetMeasureMode(defaults.MeasureMode);
  Handler->SetPointMode(defaults.PointMode);
  // The settings object is reset before the handler receives it, so a new measurement starts from
  // the default cut planes.
  TCullingSettings cuts;
  ResetCullingSettings(cuts);
  Handler->SetCutPlanes(cuts, GetMeshContainer());
  LastChange = Now();
  Digits = defaults.Digits;
}

TModuleOption_Messung::~TModuleOption_Messung() = default;

std::string TModuleOption_Messung::GetDescription() {
  return StringResources().GetString("KORVANETREE_MESSUNG");
}

void TModuleOption_Messung::LoadFromXML(const TXMLNode& node) {
  // The objects made by the constructor are replaced, so the modes it took from the settings do
  // not carry over, and pointers to the old handler or markings become invalid.
  Handler = std::make_unique<TMessungHandler>();
  Markings = std::make_unique<TMeshMarkingHandler>();
  if (const TXMLNode* markings = node.FindChild("marking", false)) Markings->LoadFromXML(*markings);
  // A node without "name" has its name read from "description" instead.
  Name = node.FindChild("name", false) != nullptr ? node.ReadValue("name")
                                                  : node.ReadValue("description");
  LegacyId = node.ReadIntegerDefault("id", -1);
  // The newer view wins when both forms are present. With neither, HasViewState is left as it was.
  if (const TXMLNode* status = node.FindChild("viewportstatus", false)) {
    HasViewState = true;
    ViewState->LoadFromXML(*status);
    ViewState->NeverStored = false;
  } else if (node.FindChild("viewmatrix", false) != nullptr) {
    TMMatrix matrix;
    matrix.FromText(node.ReadValue("viewmatrix"));
    const auto zoom = static_cast<float>(node.ReadFloat("zoom"));
    TVector3f centre{0, 0, 0};
    if (node.FindChild("centerpoint", false) != nullptr)
      node.ReadVector("centerpoint", centre.x, centre.y, centre.z);
    ViewFromLegacyMatrix(*ViewState, matrix, zoom, centre);
    // Clearing the flag lets SaveToXML write the view, so a converted one is stored as
    // "viewportstatus" from then on.
    ViewState->NeverStored = false;
    HasViewState = true;
  }
  TCullingSettings cuts;
  LoadCullingSettings(cuts, node.FindChild("culling", false));
  // The replaced handler took the constructor's cut planes with it, so they are set again even if
  // the node has no "culling" child.
  Handler->SetCutPlanes(cuts, GetMeshContainer());
  try {
    Locked = node.ReadIntegerDefault("locked", 0) != 0;
  } catch (const std::exception&) {
    Locked = false;  // not a number
  }
  LastChange = node.ReadFloat("lastchange");
}

void TModuleOption_Messung::SaveToXML(TXMLNode& node, TObject* context) {
  TModuleOption::SaveToXML(node, context);
  Markings->SaveToXML(*node.AddChild("marking"));
  node.WriteString("name", Name, true);
  // Both conditions are needed: a view must exist and must not be marked as never stored.
  if (HasViewState && !ViewState->NeverStored)
    ViewState->SaveToXML(*node.GetOrAddChild("viewportstatus"));
  SaveCullingSettings(Handler->CutSettings, *node.GetOrAddChild("culling"));
  node.WriteFloat("lastchange", LastChange);
  node.WriteInteger("locked", Locked ? 1 : 0);
}
