// Shader program base: compiling, linking and deleting, and the per-program look-ups.
#include "render/OGLshader.h"

#include "foundation/ProgramResources.h"
#include "foundation/ScopeGuard.h"

#include <algorithm>

using namespace ogl;

namespace {

// Turns GLSL source texts into linked programs and feeds them uniforms and subroutine choices
// while drawing. Build compiles each stage once, links the programs from those shared shader
// objects and keeps their names in Programs, with scope guards undoing the work when a step
// throws. A TOGLprogram wraps one linked name without owning it: it looks up locations and indices
// on first use, Select records choices in per-stage arrays, and Use binds the program and uploads
// them. GL calls need a current context with bound entry points, and the uniform setters need Use
// first, because they write to the program in use.
constexpr GLsizei LogBufferSize = 1024;

std::string FailureText(const char* heading, const std::string& log) {
  return std::string(heading) + "\n\r" + log;
}

template <class GetLog>
std::string ReadLog(GLuint object, GetLog getLog) {
  std::string log(LogBufferSize, '\0');
  GLsizei length = 0;
  getLog(object, LogBufferSize, &length, log.data());
  // GL reports the length without the terminating zero, so a full buffer holds 1023 characters; a
  // length left at 0 gives an empty log.
  log.resize(static_cast<size_t>(std::clamp<GLsizei>(length, 0, LogBufferSize - 1)));
  return log;
}

}  // namespace

std::string_view OGLShaderSource(std::string_view name) {
  return ProgramResourceList().GetContent(name, "GLSL");
}

TOGLshader::~TOGLshader() {
  // The entry points are function pointers that stay null until GL is bound, so a set destroyed
  // without them must not call through them.
  if (glDeleteProgram != nullptr && glDeleteShader != nullptr) DeletePrograms();
  Programs.clear();
}

void TOGLshader::CompileShader(GLuint shader) {
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  // The shader object is not deleted here; it stays with the caller, and in Build the guard
  // removes it.
  if (status == 0)
    throw EOGLshader(
        FailureText("Shader compilation failed:", ReadLog(shader, glGetShaderInfoLog)));
}

void TOGLshader::LinkProgram(GLuint program) {
  glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status == 0)
    throw EOGLshader(FailureText("Program linking failed:", ReadLog(program, glGetProgramInfoLog)));
}

void TOGLshader::DeletePrograms() {
  for (GLuint& program : Programs) {
    if (program != 0) glDeleteProgram(program);
    // Zeroing the entry makes a second call harmless, while the list keeps its size, so GetProgram
    // returns 0 instead of throwing.
    program = 0;
  }
}

void TOGLshader::Build(const std::vector<TStage>& stages,
                       const std::vector<std::vector<int>>& programs) {
  Programs.assign(programs.size(), 0);
  // On a failure the programs made so far go too, after the shaders.
  TScopeGuard deletePrograms([this] { DeletePrograms(); });
  std::vector<GLuint> shaders;
  // Runs on success as well: a linked program no longer needs its shader objects.
  TScopeGuard deleteShaders([&shaders] {
    for (GLuint shader : shaders) glDeleteShader(shader);
  });
  for (const TStage& stage : stages) {
    GLuint shader = glCreateShader(stage.Type);
    // Listed before compiling, so that the guard also deletes a shader whose compilation throws.
    shaders.push_back(shader);
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
    for (std::string_view name : stage.Sources) {
      std::string_view text = OGLShaderSource(name);
      texts.push_back(text.data());
      // A string_view need not end in a zero, so GL gets explicit lengths; it joins the texts in
      // order as one source.
      lengths.push_back(static_cast<GLint>(text.size()));
    }
    glShaderSource(shader, static_cast<GLsizei>(texts.size()), texts.data(), lengths.data());
    CompileShader(shader);
  }
  for (size_t p = 0; p < programs.size(); ++p) {
    GLuint program = glCreateProgram();
    // Stored before attaching and linking, so that a throw in either still lets the guard delete
    // this program.
    Programs[p] = program;
    for (int stage : programs[p]) glAttachShader(program, shaders.at(static_cast<size_t>(stage)));
    // A shader that is still attached outlives glDeleteShader, so each program lets go of its
    // shaders at the end of its round, also when linking throws.
    TScopeGuard detach([&] {
      for (int stage : programs[p]) glDetachShader(program, shaders[static_cast<size_t>(stage)]);
    });
    LinkProgram(program);
  }
  deletePrograms.Dismiss();
}

TOGLprogram::TOGLprogram(GLuint program) : Name(program) {
  Stages[0].Stage = GL_VERTEX_SHADER;
  Stages[1].Stage = GL_GEOMETRY_SHADER;
  Stages[2].Stage = GL_FRAGMENT_SHADER;
}

TOGLprogram::TStageSelection& TOGLprogram::StageOf(GLenum stage) {
  for (TStageSelection& s : Stages)
    if (s.Stage == stage) {
      if (!s.Queried) {
        s.Queried = true;
        GLint count = 0;
        if (glGetProgramStageiv != nullptr)
          glGetProgramStageiv(Name, stage, GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS, &count);
        // The array needs one entry per active location, because glUniformSubroutinesuiv accepts
        // only exactly that count.
        s.Indices.assign(static_cast<size_t>(std::max(count, 0)), 0);
        s.Assigned.assign(s.Indices.size(), false);
      }
      return s;
    }
  throw EOGLshader("Unknown shader stage.");
}

void TOGLprogram::Use() {
  glUseProgram(Name);
  UploadSelections();
}

void TOGLprogram::Select(GLenum stage, std::string_view uniform, std::string_view function) {
  TStageSelection& s = StageOf(stage);
  auto location = s.Locations.find(uniform);
  if (location == s.Locations.end()) {
    std::string name(uniform);
    location =
        s.Locations.emplace(name, glGetSubroutineUniformLocation(Name, stage, name.c_str())).first;
  }
  auto index = s.Functions.find(function);
  if (index == s.Functions.end()) {
    std::string name(function);
    index = s.Functions.emplace(name, glGetSubroutineIndex(Name, stage, name.c_str())).first;
  }
  // A uniform the program does not use has location -1, which is cached like the others and fails
  // this test.
  if (location->second >= 0 && static_cast<size_t>(location->second) < s.Indices.size()) {
    s.Indices[static_cast<size_t>(location->second)] = index->second;
    s.Assigned[static_cast<size_t>(location->second)] = true;
  }
}

void TOGLprogram::UploadSelections() {
  for (TStageSelection& s : Stages)
    if (s.Queried && !s.Indices.empty() &&
        std::all_of(s.Assigned.begin(), s.Assigned.end(), [](bool a) { return a; }))
      glUniformSubroutinesuiv(s.Stage, static_cast<GLsizei>(s.Indices.size()), s.Indices.data());
}

GLint TOGLprogram::Uniform(std::string_view name) {
  auto found = Uniforms.find(name);
  // A result of -1 is kept too, so an unused name costs one driver query, not one per frame.
  if (found == Uniforms.end()) {
    std::string key(name);
    found = Uniforms.emplace(key, glGetUniformLocation(Name, key.c_str())).first;
  }
  return found->second;
}

void TOGLprogram::SetInt(std::string_view name, GLint value) {
  glUniform1i(Uniform(name), value);
}

void TOGLprogram::SetFloat(std::string_view name, GLfloat value) {
  glUniform1f(Uniform(name), value);
}

void TOGLprogram::SetVec3(std::string_view name, const std::array<float, 3>& value) {
  glUniform3fv(Uniform(name), 1, value.data());
}

void TOGLprogram::SetVec4(std::string_view name, const std::array<float, 4>& value) {
  glUniform4fv(Uniform(name), 1, value.data());
}

void TOGLprogram::SetMatrix(std::string_view name, const TOGLmatrix& value) {
  GLfloat m[16];
  for (int i = 0; i < 16; ++i) m[i] = static_cast<GLfloat>(value[static_cast<size_t>(i)]);
  glUniformMatrix4fv(Uniform(name), 1, GL_FALSE, m);
}

void TOGLprogram::SetInts(std::string_view name, const GLint* values, GLsizei count) {
  glUniform1iv(Uniform(name), count, values);
}

// The count is in vectors, not floats: 4 reads 12 values from the array.
void TOGLprogram::SetVec3s(std::string_view name, const GLfloat* values, GLsizei count) {
  glUniform3fv(Uniform(name), count, values);
}

void TOGLprogram::SetVec4s(std::string_view name, const GLfloat* values, GLsizei count) {
  glUniform4fv(Uniform(name), count, values);
}
