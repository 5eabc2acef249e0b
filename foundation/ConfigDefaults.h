// The defaults that the settings store declares itself: the general settings of the main
// window and of several modules, and the default colours.
#pragma once

class TConfigHandler;

// The settings of the general settings pages ("setting_general" to "setting_repair").
void RegisterGeneralDefaults(TConfigHandler& config);
// The settings of the main window and the modules, from "general_menuentry" on.
void RegisterModuleDefaults(TConfigHandler& config);
