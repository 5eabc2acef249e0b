// The process-wide texture image store and the texture record of compact mesh streams.
#include "mesh/QGM_TextureStreamManager.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"

#include <openssl/evp.h>

#include <array>

namespace {

// Stores texture images for the whole process and reads and writes them as records of compact mesh
// streams. The Textures list owns the images, while two indexes find them by identifier text and
// by content digest. The AddTexture overloads look for an existing image first and call Add only
// when there is none; loading a record ends in the same path. A new image starts with no
// references, so the caller must take one before the next RemoveUnused, which ReleaseTexture also
// runs. Image data is a shared stream, and the methods that read it put it back to position 0.
constexpr int32_t kRecordVersion = 1;
// The fields fill the first 24 bytes: version at 0, kind at 4, data size at 8 and header size at
// 16. The rest is written as zeros, and the identifier follows at offset 88.
constexpr int64_t kRecordHeaderSize = 88;
constexpr int64_t kIdentifierSize = 16;
constexpr int32_t kSaveFileLogCategory = 4096;
constexpr int32_t kSaveFileLogLevel = 3;

struct TKindExtension {
  const char* Extension;
  TTextureKind Kind;
};

// Recognised extensions, with and without their dot accepted by GetTextureKindFromExtension.
constexpr TKindExtension kKindExtensions[] = {
    {"bmp", tkBMP},  {"png", tkPNG},  {"jpeg", tkJPG}, {"jpg", tkJPG},
    {"tiff", tkTIFF}, {"tif", tkTIFF}, {"tga", tkTGA},  {"disp", tkDisp},
};

// Only A to Z change; bytes of multi-byte characters pass through, and the result does not depend
// on the locale.
std::string LowerCaseASCII(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The comparison is exact, so callers pass the extension in lower case and without its dot.
TTextureKind KindOfBareExtension(const std::string& extension) {
  for (const TKindExtension& entry : kKindExtensions)
    if (extension == entry.Extension) return entry.Kind;
  return tkUnknown;
}

// SHA-1 of the whole stream, read from its start; the stream is left at position 0.
std::string DigestOfStream(TStream& data) {
  // The deleter frees the context on the throwing path as well.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1)
    throw EKorvane("SHA-1 digest is not available");
  // The caller's position is not kept: the digest has to cover the whole stream for equal contents
  // to give equal keys.
  data.SetPosition(0);
  // Reading in pieces of 64 KiB keeps memory use independent of the image size.
  std::vector<uint8_t> piece(65536);
  for (;;) {
    const int64_t n = data.Read(piece.data(), static_cast<int64_t>(piece.size()));
    if (n <= 0) break;
    EVP_DigestUpdate(context.get(), piece.data(), static_cast<size_t>(n));
  }
  data.SetPosition(0);
  // The buffer has room for the largest digest; length then reports the 20 bytes of SHA-1, which
  // give 40 digits.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first and zeros are kept, so byte 0x0F gives "0F" and the text length is
    // fixed.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace

TTextureKind IntToTextureKind(int32_t value) {
  // The upper bound is the last enumerator, tkDisp, and has to grow with the enum. Values such as
  // -1 or 8 become tkUnknown.
  return value >= 0 && value <= 7 ? static_cast<TTextureKind>(value) : tkUnknown;
}

std::string GetTextureKindName(TTextureKind kind) {
  switch (kind) {
    case tkPNG: return "png";
    case tkBMP: return "bmp";
    case tkJPG: return "jpg";
    case tkTIFF: return "tiff";
    case tkTGA: return "tga";
    case tkDisp: return "disp";
    case tkUnknown:
    case tkNameOnly: break;
  }
  return "unknown";
}

// Bytes below 33 are trimmed at both ends, compared as unsigned so that UTF-8 bytes from 0x80 up
// do not count as negative and get trimmed too. One dot is then removed: " .PNG " gives "png" and
// tkPNG, while "..png" leaves ".png" and tkUnknown.
TTextureKind GetTextureKindFromExtension(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) < 33) --last;
  std::string extension = LowerCaseASCII(text.substr(first, last - first));
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  return KindOfBareExtension(extension);
}

// ---- TQGM_TextureStream ----

TQGM_TextureStream::TQGM_TextureStream(TQGM_TextureStreamManager* manager,
                                       std::unique_ptr<TStream> data, const TUUID& identifier,
                                       const std::string& name, TTextureKind kind)
    : Manager(manager), UUID(identifier), Data(std::move(data)), Kind(kind), Name(name),
      Digest(DigestOfStream(*Data)) {}

// Defined here because the header only declares TStream, and destroying Data needs the complete
// type.
TQGM_TextureStream::~TQGM_TextureStream() = default;

int64_t TQGM_TextureStream::GetCompactSize() {
  // Must agree with what SaveToCompactStream writes: 1000 image bytes make 88 + 16 + 1000 = 1104.
  return kRecordHeaderSize + kIdentifierSize + Data->GetSize();
}

int64_t TQGM_TextureStream::SaveToCompactStream(TStream& stream) {
  uint8_t header[kRecordHeaderSize] = {};
  PutInt32(header + 0, kRecordVersion);
  PutInt32(header + 4, Kind);
  PutInt64(header + 8, Data->GetSize());
  PutInt64(header + 16, kRecordHeaderSize);
  stream.WriteBuffer(header, kRecordHeaderSize);
  stream.WriteBuffer(UUID.GetBytes().data(), kIdentifierSize);
  // A count of 0 copies the whole source, wherever its position was. The result therefore leaves
  // out the 104 bytes written before.
  const int64_t copied = stream.CopyFrom(*Data, 0);
  Data->SetPosition(0);
  return copied;
}

std::string TQGM_TextureStream::GetDefaultFileName() const {
  return UUID.ToString() + "." + GetTextureKindName(Kind);
}

bool TQGM_TextureStream::SaveToFile(const std::string& fileName, bool quiet) {
  // Returning before the stream is created leaves an existing file of that name untouched.
  if (Kind == tkNameOnly) return false;
  try {
    TReplacingFileStream file(fileName);
    file.CopyFrom(*Data, 0);
    Data->SetPosition(0);
    // Comes last, so a failed copy skips it and the earlier file survives.
    file.finish();
    return true;
  } catch (const std::exception& e) {
    // A failed copy can stop midway, so the shared data is rewound before the error goes any
    // further.
    Data->SetPosition(0);
    LogException(e, kSaveFileLogCategory, kSaveFileLogLevel);
    // The bare throw passes on the original exception with its own type.
    if (!quiet) throw;
    return false;
  }
}

// The short form relies on the caller's number to keep names apart, as in "part_tex_3.jpg"; the
// long form ignores the number and relies on the identifier.
std::string TQGM_TextureStream::GetExportFileName(const std::string& baseName,
                                                  int32_t number) const {
  // The setting's declared default is off; a store that does not declare it means the same.
  if (ConfigHandler().GetBoolDefault("default", "exportshorttexnames", false))
    return baseName + "_tex_" + std::to_string(number) + "." + GetTextureKindName(Kind);
  return baseName + "_" + GetDefaultFileName();
}

// ---- TQGM_TextureStreamManager ----

TQGM_TextureStreamManager& TQGM_TextureStreamManager::GetInstance() {
  static TQGM_TextureStreamManager instance;
  return instance;
}

TQGM_TextureStream* TQGM_TextureStreamManager::Add(std::unique_ptr<TStream> data,
                                                   TTextureKind kind, const TUUID* identifier,
                                                   const std::string& name) {
  data->SetPosition(0);
  const TUUID uuid = identifier != nullptr ? *identifier : TUUID::CreateNew();
  // The constructor is private and open to the manager as a friend, which make_unique is not. It
  // digests the data, so adding an image reads it completely.
  std::unique_ptr<TQGM_TextureStream> texture(
      new TQGM_TextureStream(this, std::move(data), uuid, name, kind));
  // Taken before the move; the pointer stays valid when the vector grows, because only the owning
  // pointers are relocated.
  TQGM_TextureStream* result = texture.get();
  Textures.push_back(std::move(texture));
  IdentifierIndex.Put(result->GetUUID().ToString(), result);
  // Images with different identifiers can share a digest, and this entry then leads to the newest
  // of them.
  ContentIndex.Put(result->GetDigest(), result);
  return result;
}

TQGM_TextureStream* TQGM_TextureStreamManager::AddTexture(TStream& data, TTextureKind kind,
                                                          const TUUID* identifier,
                                                          const std::string& name) {
  // With an identifier the content is not compared, so equal bytes under two identifiers become
  // two images. An image that is found keeps its own kind and name; the arguments are ignored.
  TQGM_TextureStream* found =
      identifier != nullptr ? FindTexture(*identifier) : FindTextureByContent(data);
  if (found != nullptr) return found;
  auto copy = std::make_unique<TTempFileStream>();
  // The copy makes the image independent of the caller's stream.
  copy->CopyFrom(data, 0);
  return GetInstance().Add(std::move(copy), kind, identifier, name);
}

TQGM_TextureStream* TQGM_TextureStreamManager::AddTexture(std::unique_ptr<TStream>& data,
                                                          TTextureKind kind,
                                                          const TUUID* identifier,
                                                          const std::string& name) {
  TQGM_TextureStream* found =
      identifier != nullptr ? FindTexture(*identifier) : FindTextureByContent(*data);
  if (found != nullptr) return found;
  // Reached only when nothing was found, so the caller's pointer is emptied only for a new image.
  return GetInstance().Add(std::move(data), kind, identifier, name);
}

TQGM_TextureStream* TQGM_TextureStreamManager::AddTextureStream(TStream& data, TTextureKind kind,
                                                                const std::string& name) {
  // The null identifier selects the search by content.
  return AddTexture(data, kind, nullptr, name);
}

TQGM_TextureStream* TQGM_TextureStreamManager::AddTextureStream(std::unique_ptr<TStream>& data,
                                                                TTextureKind kind,
                                                                const std::string& name) {
  return AddTexture(data, kind, nullptr, name);
}

TQGM_TextureStream* TQGM_TextureStreamManager::LoadTextureFromCompactStream(TStream& stream) {
  uint8_t header[kRecordHeaderSize];
  stream.ReadBuffer(header, kRecordHeaderSize);
  uint8_t bytes[kIdentifierSize];
  stream.ReadBuffer(bytes, kIdentifierSize);
  const TUUID identifier = TUUID::CreateFromBytes(bytes);
  // The header size at offset 16 is not used: the identifier always follows the first 88 bytes.
  const int64_t dataSize = GetInt64(header + 8);
  // Measured after header and identifier have been read, so it counts only bytes that can belong
  // to the data. With 1000 left, a stated size of 2000 is refused.
  const int64_t remaining = stream.GetSize() - stream.GetPosition();
  if (dataSize < 0 || dataSize > remaining) throw EReadError("Stream read error");
  std::unique_ptr<TStream> data = std::make_unique<TMemoryStream>();
  data->SetSize(dataSize);
  // CopyFrom with a count of 0 would copy the whole source.
  if (dataSize > 0) data->CopyFrom(stream, dataSize);
  const TTextureKind kind = IntToTextureKind(GetInt32(header + 4));
  // The record has been read in full by now, so the stream stands behind it even when the
  // identifier is already known and the loaded bytes are dropped.
  return AddTexture(data, kind, &identifier,
                    identifier.ToString() + "." + GetTextureKindName(kind));
}

TQGM_TextureStream* TQGM_TextureStreamManager::FindTexture(const TUUID& identifier) {
  TObject* texture = nullptr;
  GetInstance().IdentifierIndex.TryGet(identifier.ToString(), texture);
  // The cast holds because Add puts nothing but texture streams into the index.
  return static_cast<TQGM_TextureStream*>(texture);
}

TQGM_TextureStream* TQGM_TextureStreamManager::FindTextureByContent(TStream& data) {
  TObject* texture = nullptr;
  // Each search digests the whole stream, so its cost grows with the data size.
  GetInstance().ContentIndex.TryGet(DigestOfStream(data), texture);
  return static_cast<TQGM_TextureStream*>(texture);
}

void TQGM_TextureStreamManager::AddRefTexture(const TUUID& identifier) {
  if (TQGM_TextureStream* texture = FindTexture(identifier)) texture->AddRef();
}

void TQGM_TextureStreamManager::ReleaseTexture(const TUUID& identifier) {
  TQGM_TextureStream* texture = FindTexture(identifier);
  if (texture == nullptr) return;
  texture->Release();
  // This sweeps the whole store: an image just added and not yet referenced is freed along with
  // the one released.
  RemoveUnused();
}

void TQGM_TextureStreamManager::RemoveUnused() {
  TQGM_TextureStreamManager& manager = GetInstance();
  // Going backwards, an erase shifts only entries already visited. The test precedes the
  // decrement, so an empty list never wraps the unsigned index.
  for (size_t i = manager.Textures.size(); i-- > 0;) {
    TQGM_TextureStream* texture = manager.Textures[i].get();
    if (texture->GetReferenceCount() > 0) continue;
    // Both index entries go before the erase, which destroys the image that supplies their keys.
    manager.ContentIndex.Remove(texture->GetDigest(), false);
    manager.IdentifierIndex.Remove(texture->GetUUID().ToString(), false);
    manager.Textures.erase(manager.Textures.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

TTextureKind TQGM_TextureStreamManager::GetTextureKindOfFile(const std::string& fileName) {
  const size_t delimiter = fileName.find_last_of("/\\");
  const size_t dot = fileName.rfind('.');
  // A dot inside a folder name does not count: "tex.d/wood" has its last dot before the separator.
  if (dot == std::string::npos || (delimiter != std::string::npos && dot < delimiter))
    return tkUnknown;
  return KindOfBareExtension(LowerCaseASCII(fileName.substr(dot + 1)));
}

int32_t TQGM_TextureStreamManager::GetTextureCount() {
  return static_cast<int32_t>(GetInstance().Textures.size());
}

// An index holds only until the next RemoveUnused, which moves later images down.
TQGM_TextureStream* TQGM_TextureStreamManager::GetTexture(int32_t index) {
  TQGM_TextureStreamManager& manager = GetInstance();
  if (index < 0 || index >= GetTextureCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return manager.Textures[static_cast<size_t>(index)].get();
}
