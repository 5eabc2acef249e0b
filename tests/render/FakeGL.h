// A recording stand-in for the GL entry points: while a TFakeGL lives, every entry point is a
// fake that appends "name(arg, arg, …)" to Calls and returns zero. Tests replace single entry
// points (glGetString, glGenTextures, …) with their own functions where they need answers.
#pragma once

#include <string>
#include <vector>

class TFakeGL {
public:
  TFakeGL();
  // Sets every entry point back to nil.
  ~TFakeGL();
  TFakeGL(const TFakeGL&) = delete;
  TFakeGL& operator=(const TFakeGL&) = delete;

  // The recorded calls whose name starts with the prefix, in order.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  // The recorded calls that are exactly one of the names (with any arguments), in order.
  std::vector<std::string> CallsOf(const std::vector<std::string>& names) const;
  bool Called(const std::string& call) const;

  std::vector<std::string> Calls;
};

// The recorder of the live TFakeGL, for replacement entry points that record too.
void RecordGLCall(const std::string& call);
// Makes glGetString answer these texts for GL_VERSION and GL_EXTENSIONS (and GL_VENDOR).
void SetFakeGLStrings(const std::string& version, const std::string& extensions,
                      const std::string& vendor = "Mesa/X.org");
// Sets the named entry point to nil; false for a name that is no entry point.
bool ClearGLEntryPoint(const std::string& name);
