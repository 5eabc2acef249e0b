// Shader objects, programs and frame targets with lifetimes over the recording GL table.
#include "ShaderTestGL.h"

#include "render/OpenGL.h"

#include <algorithm>
#include <cstring>

namespace {

// The GL entries are plain functions with no argument for the test object, so they find it here.
// The constructor sets it and the destructor clears it: call the entries only in between, with one
// object alive at a time.
TShaderTestGL* Live = nullptr;
// One counter serves all five kinds of object and is not reset between tests, so a name passed to
// the wrong kind's delete call erases nothing and the object still counts as alive.
uint32_t NextName = 1000;

void Generate(std::set<uint32_t>& live, GLsizei n, GLuint* names, const char* call) {
  for (GLsizei i = 0; i < n; ++i) live.insert(names[i] = NextName++);
  RecordGLCall(std::string(call) + "(" + std::to_string(n) + ")");
}

// Erasing a name that is not in the set, 0 included, does nothing, just as GL ignores such names.
void Delete(std::set<uint32_t>& live, GLsizei n, const GLuint* names, const char* call) {
  for (GLsizei i = 0; i < n; ++i) live.erase(names[i]);
  RecordGLCall(std::string(call) + "(" + std::to_string(n) + ")");
}

GLuint CreateShader(GLenum type) {
  RecordGLCall("glCreateShader(" + std::to_string(type) + ")");
  // Counted before anyone can query the shader, so the first one is number 1 for FailCompileAt.
  ++Live->ShadersCreated;
  GLuint name = NextName++;
  Live->Shaders.insert(name);
  return name;
}

void DeleteShader(GLuint name) {
  RecordGLCall("glDeleteShader(" + std::to_string(name) + ")");
  // Sources and Compiled keep their entries, so a test can still read the text of a deleted
  // shader.
  Live->Shaders.erase(name);
}

GLuint CreateProgram() {
  RecordGLCall("glCreateProgram()");
  ++Live->ProgramsCreated;
  GLuint name = NextName++;
  Live->Programs.insert(name);
  return name;
}

void DeleteProgram(GLuint name) {
  RecordGLCall("glDeleteProgram(" + std::to_string(name) + ")");
  Live->Programs.erase(name);
}

void ShaderSource(GLuint name, GLsizei count, const GLchar* const* texts, const GLint* lengths) {
  RecordGLCall("glShaderSource(" + std::to_string(name) + ", " + std::to_string(count) + ")");
  std::string& source = Live->Sources[name];
  // A second call replaces the text, as in GL. Null lengths or a negative length mean a
  // null-terminated string: "ab" and "cd" with lengths 1 and -1 give "acd".
  source.clear();
  for (GLsizei i = 0; i < count; ++i)
    source += lengths != nullptr && lengths[i] >= 0 ? std::string(texts[i], lengths[i])
                                                    : std::string(texts[i]);
}

void CompileShader(GLuint name) {
  RecordGLCall("glCompileShader(" + std::to_string(name) + ")");
  // Noted even for a shader that is to fail; the failure shows only in the status query.
  Live->Compiled.insert(name);
}

void GetShaderiv(GLuint name, GLenum pname, GLint* value) {
  RecordGLCall("glGetShaderiv(" + std::to_string(name) + ", " + std::to_string(pname) + ")");
  *value = 1;
  // The failure goes by the number of shaders created so far, not by name. With FailCompileAt = 2
  // a status query fails while exactly two exist in that count, so it must come before the third
  // is created. A shader never compiled fails too.
  if (pname == GL_COMPILE_STATUS &&
      (Live->FailCompileAt == Live->ShadersCreated || !Live->Compiled.count(name)))
    *value = 0;
}

void GetProgramiv(GLuint name, GLenum pname, GLint* value) {
  RecordGLCall("glGetProgramiv(" + std::to_string(name) + ", " + std::to_string(pname) + ")");
  *value = 1;
  // Goes by the creation count like the compile status; whether the program was ever linked plays
  // no part.
  if (pname == GL_LINK_STATUS && Live->FailLinkAt == Live->ProgramsCreated) *value = 0;
}

void InfoLog(GLuint, GLsizei size, GLsizei* length, GLchar* log) {
  const std::string& text = Live->Log;
  // Leaves room for the terminator, so size must be at least 1. The default log has 27 characters:
  // size 10 copies 9 of them, and the reported length is 9.
  auto n = static_cast<GLsizei>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
  std::memcpy(log, text.data(), static_cast<size_t>(n));
  log[n] = '\0';
  if (length != nullptr) *length = n;
}

void GenTextures(GLsizei n, GLuint* names) {
  Generate(Live->Textures, n, names, "glGenTextures");
}
void DeleteTextures(GLsizei n, const GLuint* names) {
  Delete(Live->Textures, n, names, "glDeleteTextures");
}
void GenFramebuffers(GLsizei n, GLuint* names) {
  Generate(Live->Framebuffers, n, names, "glGenFramebuffers");
}
void DeleteFramebuffers(GLsizei n, const GLuint* names) {
  Delete(Live->Framebuffers, n, names, "glDeleteFramebuffers");
}
void GenRenderbuffers(GLsizei n, GLuint* names) {
  Generate(Live->Renderbuffers, n, names, "glGenRenderbuffers");
}
void DeleteRenderbuffers(GLsizei n, const GLuint* names) {
  Delete(Live->Renderbuffers, n, names, "glDeleteRenderbuffers");
}

GLenum CheckFramebufferStatus(GLenum target) {
  RecordGLCall("glCheckFramebufferStatus(" + std::to_string(target) + ")");
  return Live->FramebufferStatus;
}

void GetIntegerv(GLenum name, GLint* value) {
  RecordGLCall("glGetIntegerv(" + std::to_string(name) + ")");
  // Any other name is recorded but leaves the caller's value as it was.
  if (name == GL_MAX_VIEWPORT_DIMS) {
    value[0] = Live->MaxViewportWidth;
    value[1] = Live->MaxViewportHeight;
  }
}

}  // namespace

TShaderTestGL::TShaderTestGL()
    : TModelTestGL("4.5 (Compatibility Profile) Mesa 22.3.6"),
      FramebufferStatus(GL_FRAMEBUFFER_COMPLETE) {
  Live = this;
  SetFakeGLStrings("4.5 (Compatibility Profile) Mesa 22.3.6",
                   "GL_ARB_framebuffer_object GL_ARB_shader_subroutine GL_ARB_texture_rectangle");
  // Assigned after the base constructor has run, so these entries replace whatever it put in the
  // same places.
  ogl::glCreateShader = &CreateShader;
  ogl::glDeleteShader = &DeleteShader;
  ogl::glCreateProgram = &CreateProgram;
  ogl::glDeleteProgram = &DeleteProgram;
  ogl::glShaderSource = &ShaderSource;
  ogl::glCompileShader = &CompileShader;
  ogl::glGetShaderiv = &GetShaderiv;
  ogl::glGetProgramiv = &GetProgramiv;
  ogl::glGetShaderInfoLog = &InfoLog;
  ogl::glGetProgramInfoLog = &InfoLog;
  ogl::glGenTextures = &GenTextures;
  ogl::glDeleteTextures = &DeleteTextures;
  ogl::glGenFramebuffers = &GenFramebuffers;
  ogl::glDeleteFramebuffers = &DeleteFramebuffers;
  ogl::glGenRenderbuffers = &GenRenderbuffers;
  ogl::glDeleteRenderbuffers = &DeleteRenderbuffers;
  ogl::glCheckFramebufferStatus = &CheckFramebufferStatus;
  ogl::glGetIntegerv = &GetIntegerv;
}

TShaderTestGL::~TShaderTestGL() {
  // The base destructor runs after this, when the entries above can no longer be called.
  Live = nullptr;
}

int32_t TShaderTestGL::LiveObjectCount() const {
  return static_cast<int32_t>(Shaders.size() + Programs.size() + Textures.size() +
                              Framebuffers.size() + Renderbuffers.size()) +
         LiveBufferCount();
}
