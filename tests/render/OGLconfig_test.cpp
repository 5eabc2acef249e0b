/*
 * Checks the render settings record: its values when new, and how FillOGLConfig copies a
 * TConfigHandler into the shared record that GetOGLConfig returns. Each fill acts on that same
 * record, so the order of the steps matters.
 */
#include "render/OGLconfig.h"

#include "foundation/Config.h"

#include <gtest/gtest.h>

TEST(OGLconfig, NewRecordPrefersTheShaderEngineAndBufferObjects) {
  TOGLconfig config;
  EXPECT_TRUE(config.useenhancedengine);
  EXPECT_TRUE(config.usevertexbufferobjects);
  EXPECT_FALSE(config.antialiasingEnabled);
  EXPECT_EQ(config.ruler_visibility, 0);
}

TEST(OGLconfig, FillingTakesSettingsColoursAndDefaultsForMissingKeys) {
  TConfigHandler settings;
  settings.RegisterAllDefaults();
  RegisterOGLConfigDefaults(settings);
  settings.SetInt("default", "ruler_visibility", 55, true);
  settings.GetColorManager().SetColor("ruler_font", 0x123456);
  FillOGLConfig(settings);
  const TOGLconfig& c = GetOGLConfig();
  EXPECT_TRUE(c.useenhancedengine);
  EXPECT_FALSE(c.antialiasingEnabled) << "no such setting: false";
  EXPECT_EQ(c.ruler_visibility, 55);
  EXPECT_EQ(c.backgroundgradientstrength, 40);
  EXPECT_EQ(c.ruler_font, 0x123456);
  EXPECT_EQ(c.background, 0xFFFFFF);
  EXPECT_EQ(c.default_backfacecolor, 0x000080);
  EXPECT_TRUE(c.meshrenderedges);
  EXPECT_FALSE(c.showgrid);
  // Turned off first, so that the true expected after the bare fill cannot be left over from the
  // earlier one.
  settings.SetBool("default", "useenhancedengine", false, true);
  FillOGLConfig(settings);
  EXPECT_FALSE(GetOGLConfig().useenhancedengine);
  // Has no registered defaults, so the key is really missing.
  TConfigHandler bare;
  FillOGLConfig(bare);
  EXPECT_TRUE(GetOGLConfig().useenhancedengine) << "missing: true";
}
