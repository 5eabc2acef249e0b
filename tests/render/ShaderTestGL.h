// The recording GL table for the shader engines: shaders compile and programs link (or fail
// where a test says so, with a log), framebuffers are complete (or not), and every shader,
// program, texture, framebuffer and renderbuffer is tracked from creation to deletion.
#pragma once

#include "ModelTestGL.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class TShaderTestGL : public TModelTestGL {
public:
  // A 4.5 compatibility context of Mesa with shader subroutines.
  TShaderTestGL();
  ~TShaderTestGL();

  // The n-th shader created (from 1) fails to compile, the n-th program fails to link; 0
  // never.
  int32_t FailCompileAt = 0;
  int32_t FailLinkAt = 0;
  std::string Log = "0:1(1): error: syntax error";
  // What glCheckFramebufferStatus answers.
  uint32_t FramebufferStatus;
  int32_t MaxViewportWidth = 16384;
  int32_t MaxViewportHeight = 8192;

  // The text handed to each shader (by name), and the shaders compiled.
  std::map<uint32_t, std::string> Sources;
  std::set<uint32_t> Compiled;
  std::set<uint32_t> Shaders;
  std::set<uint32_t> Programs;
  std::set<uint32_t> Textures;
  std::set<uint32_t> Framebuffers;
  std::set<uint32_t> Renderbuffers;
  int32_t ShadersCreated = 0;
  int32_t ProgramsCreated = 0;

  // Shaders, programs, textures, framebuffers, renderbuffers and buffers still alive.
  int32_t LiveObjectCount() const;
};
