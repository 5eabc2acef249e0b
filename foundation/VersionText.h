// The program's version, as captions, file headers and information pages show it.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t KorvaneVersionMajor = 7;
inline constexpr int32_t KorvaneVersionMinor = 4;
inline constexpr int32_t KorvaneVersionPatch = 0;

// "major.minor": 7.4.
std::string GetVersionText();
// "major.minor.patch": 7.4.0.
std::string GetVersionTextFull();
