// The named colours of the repair view as the models take them: bytes of the colour manager
// (red in the low byte), packed with an alpha byte, or as GL colours.
#pragma once

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "render/OGLdrawable.h"

#include <cstdint>
#include <string>

namespace repairview {

inline uint32_t ColorBytes(const std::string& name) {
  return static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor(name)) & 0xFFFFFFu;
}

inline TOGLpackedColor WithAlpha(uint32_t rgb, uint8_t alpha) {
  return (rgb & 0xFFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
}

inline TOGLcolor3f ColorOf(const std::string& name) {
  const uint32_t c = ColorBytes(name);
  return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>((c >> 16) & 0xFF) / 255.0f};
}

// Alpha 1.
inline TOGLcolor4f OpaqueColorOf(const std::string& name) {
  const TOGLcolor3f c = ColorOf(name);
  return {c[0], c[1], c[2], 1.0f};
}

}  // namespace repairview
