// The errors of reading VRML 2.0 scenes and importing their meshes, with a code telling where
// the reading failed.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"

#include <cstdint>
#include <string>

class EVRMLException : public EKorvane {
public:
  // 1: a character that cannot stand between strings; 7: the input ends inside a node or a
  // node list, a file cut short; 9: a version 1.0 header; 10: a file that yields no face; any
  // other code: "VRML import error".
  explicit EVRMLException(int32_t code) : EKorvane(MessageOf(code)), ErrorCode(code) {}
  // The code's message followed by what the user needs to know besides: the limit a file passed
  // (": nodes nested too deeply"), or what a file without faces held that was not read.
  EVRMLException(int32_t code, const std::string& detail)
      : EKorvane(MessageOf(code) + detail), ErrorCode(code) {}

  int32_t ErrorCode;

private:
  static std::string MessageOf(int32_t code) {
    if (code == 1) return "VRML Error: invalid character (multistring)";
    if (code == 7) return "VRML Error: unexpected end of file inside a node";
    if (code == 10) return "VRML Error: no faces found";
    if (code == 9) return StringResources().GetString("KORVANE_VRMLERROR_VERSION1");
    return "VRML import error";
  }
};
