// The errors of reading VRML 2.0 scenes and importing their meshes, with a code telling where
// the reading failed.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"

#include <cstdint>
#include <string>

class EVRMLException : public EKorvane {
public:
  // 1: a character that cannot stand between strings; 9: a version 1.0 header; any other
  // code: "VRML import error".
  explicit EVRMLException(int32_t code) : EKorvane(MessageOf(code)), ErrorCode(code) {}

  int32_t ErrorCode;

private:
  static std::string MessageOf(int32_t code) {
    if (code == 1) return "VRML Error: invalid character (multistring)";
    if (code == 9) return StringResources().GetString("KORVANE_VRMLERROR_VERSION1");
    return "VRML import error";
  }
};
