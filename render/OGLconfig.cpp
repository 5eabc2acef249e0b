// The display settings record and its filling from the settings store.
#include "render/OGLconfig.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "render/OGLrenderEngine.h"

namespace {

// One row of the table below. The members point at string literals, which live as long as the
// program, so a row owns nothing.
struct TDefaultSetting {
  const char* Group;
  const char* Key;
  const char* Default;
};

// These values repeat the fallbacks that FillOGLConfig passes when it reads the same keys, for
// example 70 for ruler_visibility and 40 for backgroundgradientstrength. Change both places
// together, or the declared default and the fallback disagree.
const TDefaultSetting Defaults[] = {
    {"default", "useenhancedengine", "1"},
    {"default", "usevertexbufferobjects", "1"},
    {"default", "animatedperspective", "1"},
    {"default", "ruler_visibility", "70"},
    {"default", "showplatformcenterlines", "0"},
    {"default", "showgrid", "0"},
    {"default", "showpartnames", "0"},
    {"default", "showcolortexture", "0"},
    {"setting", "backgroundgradientstrength", "40"},
};

}  // namespace

void RegisterOGLConfigDefaults(TConfigHandler& config) {
  for (const TDefaultSetting& d : Defaults) config.RegisterDefault(d.Group, d.Key, d.Default);
}

// Every caller gets a reference to the same static object, so whoever keeps the reference sees the
// values of a later fill without asking again.
TOGLconfig& GetOGLConfig() {
  static TOGLconfig config;
  return config;
}

// Overwrites the shared record in place. Until the first call the record holds the header's
// initialisers, which differ from the defaults here: ruler_visibility is 0 there and 70 here.
void FillOGLConfig(TConfigHandler& config) {
  TOGLconfig& c = GetOGLConfig();
  const TColorManager& colors = config.GetColorManager();
  c.useenhancedengine = config.GetBoolDefault("default", "useenhancedengine", true);
  // Drawables read this in their constructor, so a change reaches only those built afterwards;
  // existing ones and their copies keep their unit classes.
  c.usevertexbufferobjects = config.GetBoolDefault("default", "usevertexbufferobjects", true);
  c.antialiasingEnabled = config.GetBoolDefault("default", "antialiasingEnabled", false);
  c.background = colors.GetColor("background");
  c.backgroundgradientstrength = config.GetIntDefault("setting", "backgroundgradientstrength", 40);
  c.animatedperspective = config.GetBoolDefault("default", "animatedperspective", true);
  c.default_backfacecolor = colors.GetColor("default_backfacecolor");
  c.highlightinvalidparts = config.GetBoolDefault("setting_general", "highlightinvalidparts", true);
  c.highlightbackfaces = config.GetBoolDefault("general_menuentry", "highlightbackfaces", true);
  c.showcolortexture = config.GetBoolDefault("default", "showcolortexture", false);
  c.meshrenderedges = config.GetBoolDefault("general_menuentry", "meshrenderedges", true);
  c.showgrid = config.GetBoolDefault("default", "showgrid", false);
  c.showpartnames = config.GetBoolDefault("default", "showpartnames", false);
  c.showplatformcenterlines = config.GetBoolDefault("default", "showplatformcenterlines", false);
  c.default_highlightcolor = colors.GetColor("default_highlightcolor");
  c.ruler_background = colors.GetColor("ruler_background");
  c.ruler_border = colors.GetColor("ruler_border");
  c.ruler_fatstroke = colors.GetColor("ruler_fatstroke");
  c.ruler_font = colors.GetColor("ruler_font");
  c.ruler_thinstroke = colors.GetColor("ruler_thinstroke");
  c.ruler_visibility = config.GetIntDefault("default", "ruler_visibility", 70);
  // Comes after the reads because it passes on the field filled above.
  TOGLrenderEngineRegistry::SetAntialiasing(c.antialiasingEnabled);
}
