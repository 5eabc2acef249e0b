// Plugs the interaction tools of the parts workspace into its module: the volume cut and the
// alignment snap-ins with their side frames, and the platform overview dialog.
#pragma once

// Each module made afterwards gets the tools. Called once, before the first module is made.
void RegisterDefaultModuleTools();
