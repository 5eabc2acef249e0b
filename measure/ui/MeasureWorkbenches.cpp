// Start-up registration of the measuring workbenches.
#include "measure/ui/MeasureWorkbenches.h"

#include "measure/ui/KorvaneTreeHandler_Option_MeshRepair.h"
#include "measure/ui/KorvaneTreeHandler_Option_PartAnalysis.h"
#include "measure/ui/ModuleFactory_Messung.h"
#include "measure/ui/ModuleFactory_PartAnalysis.h"
#include "measure/ui/ModuleFactory_Pruefung.h"
#include "measure/ui/PartAnalysis_GUIHandler_Default.h"
#include "measure/ui/PartAnalysis_GUIHandler_UpDownSkin.h"

// The display handlers go in first, then the model-tree rows and last the factories. There is no
// guard here: that later calls change nothing rests on each of the registration functions called.
void RegisterMeasureWorkbenches() {
  RegisterPartAnalysisGUIHandler_Default();
  RegisterPartAnalysisGUIHandler_UpDownSkin();
  RegisterOptionRow_PartAnalysis();
  RegisterOptionRow_MeshRepair();
  RegisterModuleFactory_PartAnalysis();
  RegisterModuleFactory_Messung();
  RegisterModuleFactory_Pruefung();
}
