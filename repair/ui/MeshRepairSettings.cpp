// The settings the repair workbench declares.
#include "repair/ui/MeshRepairSettings.h"

#include "foundation/Config.h"

namespace {

struct TDefault {
  const char* Group;
  const char* Key;
  const char* Value;
};

const TDefault MeshRepairDefaults[] = {
    {"meshrepair", "undomode", "2"},
    {"meshrepair", "rectangleselectionmode", "4"},
    {"meshrepair", "rectangleselectiontype", "1"},
    {"meshrepair", "rectangleselectionobject", "1"},
    {"meshrepair", "defaultstitchtolerance", "0.005"},
    {"meshrepair", "defaultdegeneratedfacestolerance", "0.002"},
    {"meshrepair", "defaultghostshellminvolume", "0.0001"},
    {"meshrepair", "shelllist_autoselect", "1"},
    {"meshrepair", "zcompensation", "0.1"},
    // Stored settings know this group by this spelling.
    {"mehsrepair", "zcomppreprocess", "0"},
};

}  // namespace

void RegisterMeshRepairDefaults(TConfigHandler& config) {
  for (const TDefault& setting : MeshRepairDefaults)
    config.RegisterDefault(setting.Group, setting.Key, setting.Value);
}
