// Vertex buffer objects and client-memory blocks behind the drawables' vertex attributes.
#include "render/OGLmemoryUnit.h"

#include "foundation/NumberText.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace ogl;

namespace {

// Provides the memory behind vertex attributes in two interchangeable kinds: OpenGL buffer objects
// and plain heap blocks. Each kind has a class object, reached through Class(), that tells whether
// the kind is supported and creates its units; the units then give access to their bytes through
// Map and Unmap. Support is decided by the loaded entry points and the version string, which is
// split here at spaces and dots. The buffer functions clear an old OpenGL error before they start
// and turn a new one into an exception at the end.
std::vector<std::string> VersionTokens() {
  std::vector<std::string> tokens;
  if (glGetString == nullptr) return tokens;
  const GLubyte* text = glGetString(GL_VERSION);
  if (text == nullptr) return tokens;
  std::string current;
  for (const char* p = reinterpret_cast<const char*>(text); *p != '\0'; ++p) {
    if (*p == ' ' || *p == '.') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

// "OpenGL error 0x502 occured while <action>: <GLU's text>".
[[noreturn]] void RaiseGLError(GLenum error, const char* action) {
  char hex[16];
  // to_chars writes no terminating zero, so the string is built from the range; a 32-bit code
  // needs at most 8 digits.
  auto end = std::to_chars(hex, hex + sizeof hex, error, 16).ptr;
  std::string message = "OpenGL error 0x" + std::string(hex, end) + " occured while " + action + ": ";
  const GLubyte* text = gluErrorString != nullptr ? gluErrorString(error) : nullptr;
  if (text != nullptr) message += reinterpret_cast<const char*>(text);
  throw EOGLvboUnit(message);
}

void CheckGLError(const char* action) {
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) RaiseGLError(error, action);
}

void CheckVboTarget(GLenum target) {
  if (target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER)
    throw EOGLvboUnit("Illegal vertex buffer object target.");
}

class TVboUnitClass : public TOGLmemoryUnitClass {
public:
  // Buffer objects belong to core OpenGL from 1.5 on. The entry points are tested first, and the
  // version only if they are present.
  bool IsSupported() const override { return EntryPointsLoaded() && OGLVersionAtLeast(1, 5); }

  bool EntryPointsLoaded() const override {
    return glGetString != nullptr && glIsBuffer != nullptr && glGenBuffers != nullptr &&
           glBindBuffer != nullptr && glBufferData != nullptr && glMapBuffer != nullptr &&
           glUnmapBuffer != nullptr && glDeleteBuffers != nullptr;
  }

  std::unique_ptr<TOGLmemoryUnit> CreateUnit(GLenum target, int64_t size,
                                             GLenum usage) const override {
    // Without data, OpenGL reserves the storage but leaves its contents undefined until they are
    // written.
    return Allocate(target, size, nullptr, usage);
  }

  std::unique_ptr<TOGLmemoryUnit> Allocate(GLenum target, int64_t size, const void* data,
                                           GLenum usage) const override {
    CheckVboTarget(target);
    if (size <= 0) throw EOGLvboUnit("Illegal vertex data size.");
    if (usage != GL_STATIC_DRAW && usage != GL_DYNAMIC_DRAW)
      throw EOGLvboUnit("Illegal vertex buffer object usage.");
    // Drops an error recorded by earlier calls, which CheckGLError would otherwise blame on this
    // allocation.
    glGetError();
    GLuint name = 0;
    glGenBuffers(1, &name);
    // The unit owns the name before anything else can fail, so the buffer isn't lost if
    // CheckGLError raises below.
    std::unique_ptr<TOGLmemoryUnit> unit = std::make_unique<TOGLvboUnit>(name);
    glBindBuffer(target, name);
    glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
    // While a buffer stays bound to the array target, later vertex pointers into client memory
    // would be taken as offsets into it.
    glBindBuffer(target, 0);
    CheckGLError("generating vertex buffer objects");
    return unit;
  }
};

class TArrayUnitClass : public TOGLmemoryUnitClass {
public:
  bool IsSupported() const override { return EntryPointsLoaded() && OGLVersionAtLeast(1, 1); }

  bool EntryPointsLoaded() const override { return glGetString != nullptr; }

  std::unique_ptr<TOGLmemoryUnit> CreateUnit(GLenum, int64_t size, GLenum) const override {
    if (size <= 0) throw EOGLarrayUnit("Illegal vertex data.");
    return std::make_unique<TOGLarrayUnit>(size);
  }

  // Copies the data, so the caller may free its own block afterwards. Null is refused here because
  // there would be nothing to copy; CreateUnit is the way to get an empty block.
  std::unique_ptr<TOGLmemoryUnit> Allocate(GLenum, int64_t size, const void* data,
                                           GLenum) const override {
    if (size <= 0 || data == nullptr) throw EOGLarrayUnit("Illegal vertex data.");
    auto unit = std::make_unique<TOGLarrayUnit>(size);
    std::memcpy(unit->GetPointer(), data, static_cast<size_t>(size));
    return unit;
  }
};

}  // namespace

// Compares numbers, not text, and lets the major version decide first: 2.0 satisfies 1.5 although
// its minor number is smaller. With tokensNeeded 1 the minor number is ignored; the value must be
// at least 1 because tokens[0] is read.
bool OGLVersionAtLeast(int32_t major, int32_t minor, int32_t tokensNeeded) {
  std::vector<std::string> tokens = VersionTokens();
  if (static_cast<int32_t>(tokens.size()) < tokensNeeded) return false;
  int32_t actualMajor = StrToInt(tokens[0]);
  if (actualMajor != major) return actualMajor > major;
  return tokensNeeded < 2 || StrToInt(tokens[1]) >= minor;
}

void TOGLmemoryUnit::Release() {
  // The last release destroys the object, so the caller must not touch it afterwards, and units
  // must be created with new.
  if (--RefCount <= 0) delete this;
}

const TOGLmemoryUnitClass& TOGLvboUnit::Class() {
  static const TVboUnitClass instance;
  return instance;
}

TOGLvboUnit::~TOGLvboUnit() {
  if (glDeleteBuffers != nullptr) glDeleteBuffers(1, &Name);
}

void* TOGLvboUnit::Map(GLenum target, GLenum access) {
  CheckVboTarget(target);
  if (glIsBuffer(Name) != 1) throw EOGLvboUnit("Illegal buffer object.");
  glGetError();
  glBindBuffer(target, Name);
  void* pointer = glMapBuffer(target, access);
  // Unbinding doesn't end the mapping; the pointer stays usable until Unmap.
  glBindBuffer(target, 0);
  CheckGLError("mapping buffer");
  return pointer;
}

void TOGLvboUnit::Unmap(GLenum target) {
  if (glIsBuffer(Name) != 1) throw EOGLvboUnit("Illegal buffer object.");
  glGetError();
  // The mapping belongs to the buffer object, so it has to be bound again before it can be
  // unmapped.
  glBindBuffer(target, Name);
  glUnmapBuffer(target);
  glBindBuffer(target, 0);
  CheckGLError("unmapping buffer");
}

const TOGLmemoryUnitClass& TOGLarrayUnit::Class() {
  static const TArrayUnitClass instance;
  return instance;
}

// The trailing parentheses set the block to zero. Both creating functions have already refused
// sizes of 0 or less.
TOGLarrayUnit::TOGLarrayUnit(int64_t size) : Block(new uint8_t[static_cast<size_t>(size)]()) {}

void* TOGLarrayUnit::Map(GLenum, GLenum) {
  // The block is ordinary memory, so its own address serves as the mapping and Unmap has nothing
  // to undo.
  return Block.get();
}

void TOGLarrayUnit::Unmap(GLenum) {}
