// Working buffer objects and textures over the recording GL table.
#include "ModelTestGL.h"

#include "foundation/Stream.h"
#include "render/OGLmemoryUnit.h"
#include "render/OpenGL.h"

#include <cstring>

namespace {

TModelTestGL* Live = nullptr;
// The name last bound to each target. It is cleared for each TModelTestGL, while the two counters
// below run on, so names stay distinct across the tests of one process and 0 is never handed out.
std::map<GLenum, GLuint> Bound;
GLuint NextBuffer = 1;
GLuint NextTexture = 1;

// Joins with ", " as the generic fakes do, so both kinds of record can be compared with the same
// texts: {1, 2} gives "1, 2".
std::string Args(std::initializer_list<long long> values) {
  std::string text;
  for (long long v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text;
}

void GenBuffers(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) {
    names[i] = NextBuffer++;
    Live->Buffers[names[i]];
  }
  RecordGLCall("glGenBuffers(" + Args({n}) + ")");
}

void BindBuffer(GLenum target, GLuint name) {
  Bound[target] = name;
  RecordGLCall("glBindBuffer(" + Args({target, name}) + ")");
}

// Needs a generated buffer bound to the target: at() throws for a target never bound, and Buffer()
// throws for name 0. The bytes start as 0xCD, so storage allocated without data does not pass for
// zeroed memory. The third recorded argument is 1 with data and 0 without.
void BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  TModelTestGL::TBuffer& buffer = Live->Buffer(Bound.at(target));
  buffer.Data.assign(static_cast<size_t>(size), 0xCD);
  if (data != nullptr) std::memcpy(buffer.Data.data(), data, static_cast<size_t>(size));
  buffer.Usage = usage;
  RecordGLCall("glBufferData(" + Args({target, size, data != nullptr, usage}) + ")");
}

// Hands out the vector's own storage, so writes show up in Data at once, before any unmap. A later
// glBufferData on the same buffer may move that storage.
void* MapBuffer(GLenum target, GLenum access) {
  RecordGLCall("glMapBuffer(" + Args({target, access}) + ")");
  return Live->Buffer(Bound.at(target)).Data.data();
}

GLboolean UnmapBuffer(GLenum target) {
  RecordGLCall("glUnmapBuffer(" + Args({target}) + ")");
  return 1;
}

GLboolean IsBuffer(GLuint name) {
  auto found = Live->Buffers.find(name);
  return found != Live->Buffers.end() && found->second.Deletions == 0 ? 1 : 0;
}

// Counts instead of erasing, so a buffer deleted twice shows Deletions == 2. Only the first name
// goes into the record.
void DeleteBuffers(GLsizei n, const GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) ++Live->Buffer(names[i]).Deletions;
  RecordGLCall("glDeleteBuffers(" + Args({n, names[0]}) + ")");
}

// Takes errors from the front, one per call: with {0, 0x505} the first call reports no error and
// the second 0x505. The call itself is not recorded.
GLenum GetError() {
  if (Live->PendingErrors.empty()) return GL_NO_ERROR;
  GLenum error = Live->PendingErrors.front();
  Live->PendingErrors.erase(Live->PendingErrors.begin());
  return error;
}

const GLubyte* ErrorString(GLenum) {
  return reinterpret_cast<const GLubyte*>("out of memory");
}

void GetIntegerv(GLenum name, GLint* value) {
  RecordGLCall("glGetIntegerv(" + Args({name}) + ")");
  // Any other name leaves *value as the caller set it.
  if (name == GL_MAX_ELEMENTS_VERTICES) *value = Live->MaxElementsVertices;
  if (name == GL_MAX_ELEMENTS_INDICES) *value = Live->MaxElementsIndices;
}

void GenTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = NextTexture++;
  RecordGLCall("glGenTextures(" + Args({n}) + ")");
}

}  // namespace

// Catches EKorvane only; any other exception passes through to the test.
std::string ExceptionMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKorvane& e) {
    return e.what();
  }
  return "no exception";
}

// The base constructor has already put a recording fake in every entry point, so the assignments
// here replace only those that need a working answer. SetFakeGLStrings is called without a vendor
// and so restores the default one.
TModelTestGL::TModelTestGL(const std::string& version) {
  Live = this;
  Bound.clear();
  SetFakeGLStrings(version, "");
  ogl::glGenBuffers = &GenBuffers;
  ogl::glBindBuffer = &BindBuffer;
  ogl::glBufferData = &BufferData;
  ogl::glMapBuffer = &MapBuffer;
  ogl::glUnmapBuffer = &UnmapBuffer;
  ogl::glIsBuffer = &IsBuffer;
  ogl::glDeleteBuffers = &DeleteBuffers;
  ogl::glGetError = &GetError;
  ogl::gluErrorString = &ErrorString;
  ogl::glGetIntegerv = &GetIntegerv;
  ogl::glGenTextures = &GenTextures;
  TOGLtextureManager::SetManagerClass(
      [](TOGLscreen* screen) { return std::make_unique<TTestTextureManager>(screen); });
  TOGLtextureManager::Initialize(nullptr);
}

TModelTestGL::~TModelTestGL() {
  // The texture manager is shut down while Live and the entry points are still set; the base
  // destructor, which sets them to null, runs after this body.
  TOGLtextureManager::Finalize();
  TOGLtextureManager::SetManagerClass(nullptr);
  Live = nullptr;
}

int32_t TModelTestGL::LiveBufferCount() const {
  int32_t count = 0;
  for (const auto& [name, buffer] : Buffers) count += buffer.Deletions == 0 ? 1 : 0;
  return count;
}

TModelTestGL::TBuffer& TModelTestGL::BufferOf(const TOGLdrawable& drawable,
                                              TOGLdrawable::TBuffer buffer) {
  // For units backed by a buffer object only: a unit in client memory has the name 0, for which
  // Buffer() throws.
  return Buffer(drawable.GetUnit(buffer)->GetBufferName());
}

void TTestTextureManager::ConvertBitmap(TOGLtextureData&, const QImage&) {}

// Rewinds first, so the stream's position on entry does not matter. The texture coordinates of the
// layout are dropped, as this override has no parameter to return them in.
void TTestTextureManager::DecodeImageStream(TOGLtextureData& data, TStream& stream, int32_t) {
  int32_t size[2] = {0, 0};
  stream.SetPosition(0);
  stream.Read(size, sizeof size);
  TOGLtexCoords coords;
  LayoutTexture(data, size[0], size[1], coords);
}

void TTestTextureManager::RenderText(TOGLtextureData& data, const TOGLtextTextureParams&,
                                     TOGLtexCoords& coords) {
  // The size comes from the two static members and not from the text, so a changed value holds for
  // later tests too until it is set back.
  LayoutTexture(data, TextWidth, TextHeight, coords);
}

void TTestTextureManager::RenderRuler(TOGLtextureData& data, const TOGLrulerTextureParams& params,
                                      TOGLtexCoords& coords) {
  LayoutTexture(data, params.ImageWidth, params.ImageHeight, coords);
}
