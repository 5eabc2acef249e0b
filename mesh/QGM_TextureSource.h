// Where a mesh reader finds the texture images its file names: the folder of the imported file,
// or a source that its creator filled beforehand with name mappings and images already held.
#pragma once

#include "foundation/Object.h"
#include "foundation/StringMapRBTree.h"
#include "foundation/StringObjMapRBTree.h"

#include <memory>
#include <string>

class TStream;
class TQGM_TextureStream;

class TQGM_TextureDataSource : public TObject {
public:
  // An image already held for that texture name, or nil.
  virtual TQGM_TextureStream* FindStream(const std::string& textureName);
  // A newly opened stream of the image's bytes, or nil.
  virtual std::unique_ptr<TStream> OpenStream(const std::string& textureName);
};

// Opens texture names as files below one folder. Names come from mesh files and are not
// trusted: '/' and '\' both separate folders, and a name that is absolute, climbs with "..",
// leads out of the folder through a link or is not of an image kind of the texture stream
// manager (png, bmp, jpg, jpeg, tif, tiff, tga, disp) nor an OBJ material library (mtl) is
// not opened.
class TQGM_TextureDataSource_File : public TQGM_TextureDataSource {
public:
  // An empty directory stands for the working directory.
  explicit TQGM_TextureDataSource_File(const std::string& directory);

  // Nil when the name is refused or no file of that name exists; a file that exists but
  // cannot be opened raises the file stream's error.
  std::unique_ptr<TStream> OpenStream(const std::string& textureName) override;

  // With a trailing '/' unless empty.
  const std::string& GetDirectory() const { return Directory; }

private:
  std::string Directory;
};

// Keeps a reference on a held image for as long as the entry lives; dropping it does not ask
// the manager to free the image.
class TQGM_TextureDataSource_ExistingStream : public TObject {
public:
  TQGM_TextureDataSource_ExistingStream(const std::string& textureName,
                                        TQGM_TextureStream& textureStream);
  ~TQGM_TextureDataSource_ExistingStream() override;
  TQGM_TextureDataSource_ExistingStream(const TQGM_TextureDataSource_ExistingStream&) = delete;
  TQGM_TextureDataSource_ExistingStream& operator=(const TQGM_TextureDataSource_ExistingStream&) =
      delete;

  const std::string& GetTextureName() const { return TextureName; }
  TQGM_TextureStream& GetTextureStream() const { return TextureStream; }

private:
  std::string TextureName;
  TQGM_TextureStream& TextureStream;
};

// Texture names are matched in lower case, by the whole text.
class TQGM_TextureDataSource_MappedFile : public TQGM_TextureDataSource_File {
public:
  explicit TQGM_TextureDataSource_MappedFile(const std::string& directory);
  ~TQGM_TextureDataSource_MappedFile() override;

  // The path is the creator's choice and is opened as given; a later mapping of the same
  // name replaces an earlier one.
  void AddNameMapping(const std::string& textureName, const std::string& path);
  // The first image registered under a name wins.
  void AddExistingStream(const std::string& textureName, TQGM_TextureStream& textureStream);

  TQGM_TextureStream* FindStream(const std::string& textureName) override;
  // A leading "./" and then a leading ".\" are dropped from names longer than one character.
  // A mapped name opens its path (raising the file stream's error when that fails); any other
  // name is opened as the file source does.
  std::unique_ptr<TStream> OpenStream(const std::string& textureName) override;

private:
  TStringMapRBTree NameMap;       // lower-case texture name → path
  TStringObjMapRBTree HeldImages;  // lower-case texture name → owned existing-stream entry
};
