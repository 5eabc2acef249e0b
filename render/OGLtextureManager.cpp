// Texture store: named, counted GL textures and their upload.
#include "render/OGLtextureManager.h"

#include "foundation/ScopeGuard.h"
#include "foundation/Stream.h"
#include "render/OpenGL.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

using namespace ogl;

namespace {

// Keeps GL textures in a tree keyed by name and routes the static calls through one process-wide
// instance made by a registered factory. A load claims the name in the tree, lets the concrete
// class fill a pixel array, uploads it and then records the id and sizes; a name already present
// skips all of that. Loading takes no reference: users pair AddRef with Release, and the last
// Release deletes both the GL texture and the entry. The factory must be set before Initialize,
// and without an instance loads and lookups quietly do nothing or return empty results.
TOGLtextureManager::TFactory& Factory() {
  static TOGLtextureManager::TFactory factory;
  return factory;
}

std::unique_ptr<TOGLtextureManager>& Instance() {
  static std::unique_ptr<TOGLtextureManager> instance;
  return instance;
}

// A record with only the name filled serves both as the search key in Find and as the new entry in
// Load, so the tree must order by name alone.
TOGLtexInfo Probe(const std::string& name) {
  TOGLtexInfo info{};
  info.Name = name;
  return info;
}

// Rebuilds from the stored sizes the coordinates LayoutTexture gave at creation: 300 of 512 texels
// gives 0.5859375. A zero side leaves its coordinate at 0 instead of dividing by it.
TOGLtexCoords CoordsOf(const TOGLtexInfo& info) {
  TOGLtexCoords coords;
  if (info.TextureWidth > 0)
    coords.Right = static_cast<double>(info.ImageWidth) / info.TextureWidth;
  if (info.TextureHeight > 0)
    coords.Top = static_cast<double>(info.ImageHeight) / info.TextureHeight;
  return coords;
}

}  // namespace

TOGLtextureManager::TOGLtextureManager(TOGLscreen* screen) : Screen(screen) {}

// Collects the ids so that a single GL call deletes them, which needs the context that owns the
// textures to be current.
TOGLtextureManager::~TOGLtextureManager() {
  std::vector<GLuint> names;
  for (auto* node = Textures.First(); node != nullptr; Textures.MoveNext(node))
    if (node->Item.TextureId != 0) names.push_back(node->Item.TextureId);
  if (glDeleteTextures != nullptr && !names.empty())
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

void TOGLtextureManager::SetManagerClass(TFactory factory) {
  Factory() = std::move(factory);
}

void TOGLtextureManager::Initialize(TOGLscreen* screen) {
  // The new manager is built before the old one is destroyed, and destroying the old one deletes
  // its textures. With no factory set, the present instance stays.
  if (Factory()) Instance() = Factory()(screen);
}

void TOGLtextureManager::Finalize() {
  Instance().reset();
}

TOGLtextureManager* TOGLtextureManager::GetInstance() {
  return Instance().get();
}

TOGLtexInfoRBTree::TNode* TOGLtextureManager::Find(const std::string& name) {
  return Textures.Find(Probe(name));
}

void TOGLtextureManager::Load(const std::string& name, const TFill& fill) {
  TOGLtexInfoRBTree::TNode* node = nullptr;
  TOGLtexInfo info = Probe(name);
  info.Target = GL_TEXTURE_2D;
  // Inserting doubles as the test for a stored name: an existing entry ends the load before any
  // decoding or drawing, even if the new content differs.
  if (!Textures.InsertGetNode(info, node)) return;
  GLuint id = 0;
  // Until Dismiss, an exception unbinds and deletes the GL texture and takes the claimed name out
  // of the tree. The pointers are tested because the fill can fail before GL is loaded.
  TScopeGuard forget([&] {
    if (glBindTexture != nullptr) glBindTexture(GL_TEXTURE_2D, 0);
    if (id != 0 && glDeleteTextures != nullptr) glDeleteTextures(1, &id);
    Textures.DeleteNode(node);
  });
  TOGLtextureData data;
  // Filling comes before glGenTextures, so a decoding error leaves no GL texture to delete.
  fill(data);
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // GL's default minifying filter expects mipmaps; only level 0 is uploaded, so without this
  // setting the texture would be incomplete and could not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLenum format = data.Format == 1 ? GL_RGB : GL_RGBA;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), data.Width, data.Height, 0, format,
               GL_UNSIGNED_BYTE, data.Pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  node->Item.TextureId = id;
  node->Item.TextureWidth = data.Width;
  node->Item.TextureHeight = data.Height;
  node->Item.ImageWidth = data.ImageWidth;
  node->Item.ImageHeight = data.ImageHeight;
  forget.Dismiss();
}

void TOGLtextureManager::LoadTextureFromStream(const std::string& name, TStream& stream,
                                               int32_t kind) {
  TOGLtextureManager* m = GetInstance();
  if (m == nullptr) return;
  m->Load(name, [&](TOGLtextureData& data) { m->DecodeImageStream(data, stream, kind); });
}

void TOGLtextureManager::LoadTextureFromBitmap(const std::string& name, const QImage& image,
                                               const TDataCallback& callback) {
  TOGLtextureManager* m = GetInstance();
  if (m == nullptr) return;
  // The callback runs between conversion and upload, so it can still change the pixels or sizes
  // that reach GL.
  m->Load(name, [&](TOGLtextureData& data) {
    m->ConvertBitmap(data, image);
    if (callback) callback(data);
  });
}

TOGLtexCoords TOGLtextureManager::CreateTextTexture(const std::string& name,
                                                    const TOGLtextTextureParams& params) {
  TOGLtextureManager* m = GetInstance();
  if (m == nullptr) return {};
  TOGLtexCoords coords;
  bool created = false;
  m->Load(name, [&](TOGLtextureData& data) {
    m->RenderText(data, params, coords);
    created = true;
  });
  // The lambda runs only for a new name. For a stored one the parameters are ignored and the
  // coordinates come from the entry, so callers must use different names for different texts.
  if (created) return coords;
  auto* node = m->Find(name);
  return node != nullptr ? CoordsOf(node->Item) : TOGLtexCoords{};
}

TOGLtexCoords TOGLtextureManager::CreateRulerTexture(const std::string& name,
                                                     const TOGLrulerTextureParams& params) {
  TOGLtextureManager* m = GetInstance();
  if (m == nullptr) return {};
  TOGLtexCoords coords;
  bool created = false;
  m->Load(name, [&](TOGLtextureData& data) {
    m->RenderRuler(data, params, coords);
    created = true;
  });
  if (created) return coords;
  auto* node = m->Find(name);
  return node != nullptr ? CoordsOf(node->Item) : TOGLtexCoords{};
}

// Hashes from position 0, as the decoder also reads, whatever the current position, which is put
// back afterwards.
std::string TOGLtextureManager::GetStreamTextureName(const std::string& name, TStream& stream) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  int64_t position = stream.GetPosition();
  stream.SetPosition(0);
  char buffer[65536];
  for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
    hash.addData(QByteArrayView(buffer, static_cast<qsizetype>(n)));
  stream.SetPosition(position);
  return name + "#" + hash.result().toHex().toStdString();
}

bool TOGLtextureManager::AddRef(const std::string& name) {
  TOGLtextureManager* m = GetInstance();
  if (m == nullptr || name.empty()) return false;
  auto* node = m->Find(name);
  if (node == nullptr) return false;
  ++node->Item.UseCount;
  return true;
}

void TOGLtextureManager::Release(const std::string& name) {
  TOGLtextureManager* m = GetInstance();
  if (m == nullptr) return;
  auto* node = m->Find(name);
  if (node == nullptr) return;
  // Each AddRef must be matched by one Release; an extra one can delete a texture that another
  // user still draws with.
  if (--node->Item.UseCount > 0) return;
  GLuint id = node->Item.TextureId;
  if (id != 0 && glDeleteTextures != nullptr) glDeleteTextures(1, &id);
  m->Textures.DeleteNode(node);
}

uint32_t TOGLtextureManager::GetTextureId(const std::string& name) {
  TOGLtextureManager* m = GetInstance();
  auto* node = m != nullptr ? m->Find(name) : nullptr;
  return node != nullptr ? node->Item.TextureId : 0;
}

// Reports the content, not the padded array: a 300 x 100 text held in 512 x 128 texels gives 300 x
// 100 here and 512 x 128 from GetImageSize.
void TOGLtextureManager::GetTextureSize(const std::string& name, int32_t& width,
                                        int32_t& height) {
  TOGLtextureManager* m = GetInstance();
  auto* node = m != nullptr ? m->Find(name) : nullptr;
  width = node != nullptr ? node->Item.ImageWidth : 0;
  height = node != nullptr ? node->Item.ImageHeight : 0;
}

void TOGLtextureManager::GetImageSize(const std::string& name, int32_t& width, int32_t& height) {
  TOGLtextureManager* m = GetInstance();
  auto* node = m != nullptr ? m->Find(name) : nullptr;
  width = node != nullptr ? node->Item.TextureWidth : 0;
  height = node != nullptr ? node->Item.TextureHeight : 0;
}

int32_t TOGLtextureManager::GetMaxTextureSize() {
  GLint size = 0;
  if (glGetIntegerv != nullptr) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size > 0 ? size : 4096;
}

int32_t TOGLtextureManager::NextPowerOfTwo(int32_t n) {
  // The bound stops the shift at 2^30, as one more would overflow int32_t.
  int32_t p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

void TOGLtextureManager::ComputeRulerSteps(double unitFactor, double pixelSize, double& major,
                                           double& minor) {
  // Alternating factors of 5 and 2 multiply to 10 every two steps, which keeps the ticks on round
  // numbers.
  auto divisor = [](int k) { return k % 2 == 1 ? 5.0 : 2.0; };
  major = unitFactor;
  minor = major / 2;
  int k = 1;
  // With factor 1 and pixel size 1 the major step grows 1, 5, 10, 50 and the minor ends at 10. A
  // step under 40 pixels grows at most fivefold, so it stays below 200 and the next loop is
  // skipped.
  while (major / pixelSize < 40) {
    minor = major;
    major *= divisor(k);
    ++k;
  }
  // With factor 1 and pixel size 0.004 the step is 250 pixels, so major becomes 0.2 (50 pixels)
  // and minor 0.1, the next step down the series.
  while (major / pixelSize > 200) {
    major /= divisor(k);
    ++k;
    minor = major / divisor(k);
  }
  // A step of 1 at 125 pixels becomes 0.5 at 62.5 pixels, with minor ticks of 0.1.
  if (major / pixelSize > 100) {
    major /= 2;
    minor = major / 5;
  }
}

void TOGLtextureManager::ChooseRulerUnit(double major, std::string& unitText,
                                         double& unitFactor) {
  // Only a factor of 1 is replaced. A major step of 500 then reads 0.5 in m, and one of 0.05 reads
  // 50 in the smaller unit.
  if (unitFactor != 1) return;
  if (major >= 500) {
    unitText = "m";
    unitFactor = 1000;
  } else if (major < 0.1) {
    unitText = "\xC2\xB5m";
    unitFactor = 0.001;
  }
}

std::string TOGLtextureManager::FormatRulerLabel(double value) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A tiny negative such as -0.001 is written "-0.00" and stripped to "-0", so the sign is dropped
  // here. 2.50 becomes "2.5" and 10.00 becomes "10".
  return text == "-0" ? "0" : text;
}

void TOGLtextureManager::LayoutTexture(TOGLtextureData& data, int32_t imageWidth,
                                       int32_t imageHeight, TOGLtexCoords& coords) {
  int32_t limit = GetMaxTextureSize();
  data.Format = 2;
  data.ImageWidth = std::clamp(imageWidth, 1, limit);
  data.ImageHeight = std::clamp(imageHeight, 1, limit);
  data.Width = NextPowerOfTwo(data.ImageWidth);
  data.Height = NextPowerOfTwo(data.ImageHeight);
  data.Size = data.Width * data.Height * 4;
  // Texels beyond the content stay zero, thus fully transparent. For 300 x 100 the array is 512 x
  // 128, Right is 0.5859375 and Top is 0.78125.
  data.Pixels.assign(static_cast<size_t>(data.Size), 0);
  coords.Left = 0;
  coords.Bottom = 0;
  coords.Right = static_cast<double>(data.ImageWidth) / data.Width;
  coords.Top = static_cast<double>(data.ImageHeight) / data.Height;
}
