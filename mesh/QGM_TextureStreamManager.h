// Texture images held once per process: the bytes of each image exactly as they came from its
// file, with kind, name, identifier and content digest. Texture and relief infos hold counted
// references on them; compact mesh streams store them as texture records, exporters as files.
#pragma once

#include "foundation/Object.h"
#include "foundation/StringObjMapRBTree.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;
class TQGM_TextureStreamManager;

// Told apart by the file name's extension only; the content is never inspected. One byte in
// memory, an int32 in the texture record.
enum TTextureKind : uint8_t {
  tkUnknown = 0,
  tkNameOnly = 1,  // an image referenced by name only; never written to a file
  tkPNG = 2,
  tkBMP = 3,
  tkJPG = 4,
  tkTIFF = 5,
  tkTGA = 6,
  tkDisp = 7,  // displacement relief data
};

// The value itself for 0 to 7, else tkUnknown.
TTextureKind IntToTextureKind(int32_t value);
// The extension word: "png", "bmp", "jpg", "tiff", "tga", "disp", or "unknown" for 0 and 1.
std::string GetTextureKindName(TTextureKind kind);
// An extension with or without its dot, in any letter case, blanks and control characters
// around it ignored; tkUnknown for anything else.
TTextureKind GetTextureKindFromExtension(const std::string& text);

class TQGM_TextureStream : public TObject {
public:
  ~TQGM_TextureStream() override;

  // Neither frees anything: the manager frees unreferenced images in RemoveUnused.
  void AddRef() { ++ReferenceCount; }
  void Release() { --ReferenceCount; }

  // Size of the texture record: 104 + data size.
  int64_t GetCompactSize();
  // Writes the texture record; returns the number of image bytes copied.
  int64_t SaveToCompactStream(TStream& stream);

  // Identifier text + "." + extension word.
  std::string GetDefaultFileName() const;
  // Writes the image bytes to the file; false for an image of kind tkNameOnly. A failure is
  // logged and raised again, or with quiet only logged, and the result is false. A file that
  // was there stays as it was when writing fails.
  bool SaveToFile(const std::string& fileName, bool quiet);
  // With the setting "exportshorttexnames" of group "default": base + "_tex_" + number + "." +
  // extension word; without it: base + "_" + GetDefaultFileName().
  std::string GetExportFileName(const std::string& baseName, int32_t number) const;

  TQGM_TextureStreamManager* GetManager() const { return Manager; }
  const TUUID& GetUUID() const { return UUID; }
  // The image bytes; readers set the position they need.
  TStream& GetData() const { return *Data; }
  TTextureKind GetKind() const { return Kind; }
  int32_t GetReferenceCount() const { return ReferenceCount; }
  const std::string& GetName() const { return Name; }
  // SHA-1 of the data as 40 upper-case hexadecimal digits.
  const std::string& GetDigest() const { return Digest; }

private:
  friend class TQGM_TextureStreamManager;
  // Computes the digest over all the data and leaves the data at position 0.
  TQGM_TextureStream(TQGM_TextureStreamManager* manager, std::unique_ptr<TStream> data,
                     const TUUID& identifier, const std::string& name, TTextureKind kind);

  TQGM_TextureStreamManager* Manager;
  TUUID UUID;
  std::unique_ptr<TStream> Data;
  TTextureKind Kind;
  int32_t ReferenceCount = 0;
  std::string Name;
  std::string Digest;
};

// One instance per process, made on first use. Not thread-safe: one thread at a time.
class TQGM_TextureStreamManager {
public:
  static TQGM_TextureStreamManager& GetInstance();

  // Returns the image of that identifier, or without identifier (null) the image of the same
  // content, when there is one; otherwise a new image holding a copy of the whole data stream
  // (a temporary file), under the given identifier or a new one. The new image has reference
  // count 0: the caller takes the first reference.
  static TQGM_TextureStream* AddTexture(TStream& data, TTextureKind kind, const TUUID* identifier,
                                        const std::string& name);
  // The same, adopting the stream: a new image takes the stream itself (data is empty
  // afterwards); when an image is found instead, data stays with the caller.
  static TQGM_TextureStream* AddTexture(std::unique_ptr<TStream>& data, TTextureKind kind,
                                        const TUUID* identifier, const std::string& name);
  static TQGM_TextureStream* AddTextureStream(TStream& data, TTextureKind kind,
                                              const std::string& name);
  static TQGM_TextureStream* AddTextureStream(std::unique_ptr<TStream>& data, TTextureKind kind,
                                              const std::string& name);

  // Reads one texture record from the stream's position and adds it under its identifier.
  // A record cut short raises EReadError before anything is allocated for its data.
  static TQGM_TextureStream* LoadTextureFromCompactStream(TStream& stream);

  static TQGM_TextureStream* FindTexture(const TUUID& identifier);
  // Digests the whole stream and leaves it at position 0.
  static TQGM_TextureStream* FindTextureByContent(TStream& data);
  static void AddRefTexture(const TUUID& identifier);
  // Releases the image of that identifier, if any, then RemoveUnused.
  static void ReleaseTexture(const TUUID& identifier);
  // Frees every image whose reference count is 0 or less; removing an image also drops the
  // content entry of another image with the same digest.
  static void RemoveUnused();

  // By the extension of the file name (after the last "." that follows the last '/' or '\').
  static TTextureKind GetTextureKindOfFile(const std::string& fileName);

  static int32_t GetTextureCount();
  // Raises "List index out of bounds (<index>)" for a bad index.
  static TQGM_TextureStream* GetTexture(int32_t index);

private:
  TQGM_TextureStreamManager() = default;
  TQGM_TextureStream* Add(std::unique_ptr<TStream> data, TTextureKind kind,
                          const TUUID* identifier, const std::string& name);

  TStringObjMapRBTree IdentifierIndex;  // identifier text → image, not owning
  TStringObjMapRBTree ContentIndex;     // digest → image added last with that content
  std::vector<std::unique_ptr<TQGM_TextureStream>> Textures;  // in insertion order
};
