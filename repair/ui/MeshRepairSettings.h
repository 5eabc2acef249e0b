// The settings the repair workbench declares, with their defaults.
#pragma once

class TConfigHandler;

// Declares, in this order, group "meshrepair": "undomode" 2, "rectangleselectionmode" 4,
// "rectangleselectiontype" 1, "rectangleselectionobject" 1, "defaultstitchtolerance" 0.005,
// "defaultdegeneratedfacestolerance" 0.002, "defaultghostshellminvolume" 0.0001,
// "shelllist_autoselect" 1, "zcompensation" 0.1; and "mehsrepair"/"zcomppreprocess" 0 (the
// group's name is spelled so in stored settings). Settings already held keep their values.
void RegisterMeshRepairDefaults(TConfigHandler& config);
