// The interaction tools of the parts workspace.
#include "workspace/DefaultModuleTools.h"

#include "workspace/Frame_Alignment.h"
#include "workspace/Frame_Module_VolumeCut.h"
#include "workspace/Module_Default.h"
#include "workspace/SnapIn_Default_Alignment.h"
#include "workspace/SnapIn_Default_VolumeCut.h"
#include "workspace/form_ModelInfo.h"

// Only stores creators; no tool, frame or dialog is built until one of them is called. The lambdas
// capture nothing, so they remain usable after this function returns.
void RegisterDefaultModuleTools() {
  AddDefaultSnapInCreator(
      [](ISnapIn_DefaultModuleInterface* module) { return new TSnapIn_VolumeCut(module); });
  // Assigning by name replaces a creator already stored under that name.
  DefaultToolHooks().FrameCreators["default_volumecut"] =
      [](ISnapIn_DefaultModuleInterface* module) -> QWidget* {
    return new TDefaultModuleFrame_VolumeCut(nullptr, module);
  };
  AddDefaultSnapInCreator(
      [](ISnapIn_DefaultModuleInterface* module) { return new TSnapIn_Alignment(module); });
  DefaultToolHooks().FrameCreators["default_alignment"] =
      [](ISnapIn_DefaultModuleInterface* module) -> QWidget* {
    return new TAlignmentFrame(nullptr, module);
  };
  // The dialog comes back in a unique_ptr and so belongs to the caller, while the frame creators
  // return plain pointers.
  DefaultToolHooks().CreateModelInfoForm = [](TQGM_MeshTree& tree) -> std::unique_ptr<QDialog> {
    return std::make_unique<TModelInfoForm>(nullptr, tree);
  };
}
