// Registration of the engine classes.
#include "render/OGLrenderEngines.h"

#include "render/OGLreEnhancedPretty.h"
#include "render/OGLreEnhancedStandard.h"
#include "render/OGLreFallbackStandard.h"

// Fills the class table with the three descriptors. It needs neither a screen nor a registry, so
// it may run before RegisterOGLScreen.
void RegisterOGLrenderEngineClasses() {
  TOGLrenderEngineRegistry::RegisterEngineClass(TOGLreFallbackStandard::Class());
  TOGLrenderEngineRegistry::RegisterEngineClass(TOGLreEnhancedStandard::Class());
  TOGLrenderEngineRegistry::RegisterEngineClass(TOGLreEnhancedPretty::Class());
}
