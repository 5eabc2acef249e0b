// The base of the GLSL program sets of the shader engines: it owns linked program objects,
// gives them out by index, compiles and links with the driver's log in the error, and deletes
// what it built, also when a later step of the build fails. The sources are resources of kind
// "GLSL" (resources/glsl/).
#pragma once

#include "foundation/KorvaneException.h"
#include "render/OGLstate.h"
#include "render/OpenGL.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class EOGLshader : public EKorvane {
public:
  using EKorvane::EKorvane;
};

class TOGLshader {
public:
  TOGLshader() = default;
  // Deletes the programs when glDeleteProgram and glDeleteShader are bound.
  virtual ~TOGLshader();
  TOGLshader(const TOGLshader&) = delete;
  TOGLshader& operator=(const TOGLshader&) = delete;

  // The program name at the index; 0 where no program exists.
  GLuint GetProgram(int32_t index) const { return Programs.at(static_cast<size_t>(index)); }
  int32_t GetProgramCount() const { return static_cast<int32_t>(Programs.size()); }

  // Raise "Shader compilation failed:" or "Program linking failed:", a line feed, a carriage
  // return and the driver's log (at most 1023 characters).
  static void CompileShader(GLuint shader);
  static void LinkProgram(GLuint program);
  void DeletePrograms();

protected:
  // One shader stage: its type and the resources whose texts are handed over in order.
  struct TStage {
    GLenum Type;
    std::vector<std::string_view> Sources;
  };

  // Sets the program list to one entry per program, compiles every stage, then links each
  // program from the stages it lists (by index into stages). Shader objects are deleted in
  // every case; on an error every program built so far is deleted and the error propagates.
  void Build(const std::vector<TStage>& stages, const std::vector<std::vector<int>>& programs);

  std::vector<GLuint> Programs;
};

// The text of a shader resource of the program.
std::string_view OGLShaderSource(std::string_view name);

// One linked program as the engines draw with it: uniform locations and subroutine indices are
// looked up by name once and kept, and the subroutine selection of each stage is kept as the
// array glUniformSubroutinesuiv takes, indexed by subroutine-uniform location. Every
// glUseProgram resets the driver's selection: Use uploads it again.
class TOGLprogram {
public:
  TOGLprogram() = default;
  explicit TOGLprogram(GLuint program);

  GLuint GetName() const { return Name; }
  // glUseProgram, then the kept selection of every stage whose subroutine uniforms all have a
  // function chosen.
  void Use();
  // Chooses the function of a subroutine uniform of the stage (vertex, geometry, fragment);
  // Use or UploadSelections hands it to GL. Names the program does not use are ignored.
  void Select(GLenum stage, std::string_view uniform, std::string_view function);
  void UploadSelections();

  // -1 for a uniform the program does not use; GL ignores writes to -1.
  GLint Uniform(std::string_view name);
  void SetInt(std::string_view name, GLint value);
  void SetFloat(std::string_view name, GLfloat value);
  void SetVec3(std::string_view name, const std::array<float, 3>& value);
  void SetVec4(std::string_view name, const std::array<float, 4>& value);
  // Column-major singles, not transposed.
  void SetMatrix(std::string_view name, const TOGLmatrix& value);
  void SetInts(std::string_view name, const GLint* values, GLsizei count);
  void SetVec3s(std::string_view name, const GLfloat* values, GLsizei count);
  void SetVec4s(std::string_view name, const GLfloat* values, GLsizei count);

private:
  struct TNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class T>
  using TByName = std::unordered_map<std::string, T, TNameHash, std::equal_to<>>;

  struct TStageSelection {
    GLenum Stage = 0;
    bool Queried = false;
    std::vector<GLuint> Indices;
    std::vector<bool> Assigned;
    TByName<GLint> Locations;
    TByName<GLuint> Functions;
  };
  TStageSelection& StageOf(GLenum stage);

  GLuint Name = 0;
  TByName<GLint> Uniforms;
  std::array<TStageSelection, 3> Stages;
};
