// The display settings the rendering code and the 3D views read on every use. The main window
// fills the one record from the settings store and the colour manager at start-up and whenever
// the settings change; nothing here caches them elsewhere.
#pragma once

#include <cstdint>

class TConfigHandler;

class TOGLconfig {
public:
  bool useenhancedengine = true;
  bool usevertexbufferobjects = true;
  bool antialiasingEnabled = false;
  int32_t background = 0;  // colours 0x00BBGGRR
  int32_t backgroundgradientstrength = 0;
  bool animatedperspective = false;
  int32_t default_backfacecolor = 0;
  bool highlightinvalidparts = false;
  bool highlightbackfaces = false;
  bool showcolortexture = false;
  bool meshrenderedges = false;
  bool showgrid = false;
  bool showpartnames = false;
  bool showplatformcenterlines = false;
  int32_t default_highlightcolor = 0;
  int32_t ruler_background = 0;
  int32_t ruler_border = 0;
  int32_t ruler_fatstroke = 0;
  int32_t ruler_font = 0;
  int32_t ruler_thinstroke = 0;
  int32_t ruler_visibility = 0;
};

// The one record, created on first use.
TOGLconfig& GetOGLConfig();

// Declares the display settings that no other unit declares, with their defaults.
void RegisterOGLConfigDefaults(TConfigHandler& config);

// Every field from its setting (its declared default when the store lacks it) or named colour,
// in one pass, then the antialiasing switch to the engines.
void FillOGLConfig(TConfigHandler& config);
