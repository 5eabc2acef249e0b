// Texture data sources: plain folder, and folder with name mappings and held images.
#include "mesh/QGM_TextureSource.h"

#include "foundation/FileStreams.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <algorithm>
#include <filesystem>

namespace {

// Resolves texture names from mesh files to byte streams or to images already held. The folder
// source reduces a name to a relative path, checks that the file really lies below its folder and
// then opens it. The mapped source looks in its name map first and falls back on the folder
// source. Held images are answered by FindStream alone, so a caller that wants them has to ask
// there before calling OpenStream. Both maps are keyed by LowerCaseText, on storing and on lookup.
constexpr uint16_t kOpenMode = fmOpenRead | fmShareDenyWrite;

// The range of c decides the sequence length: 0xE9 takes two bytes, 0xC0 | 3 = 0xC3 and 0x80 |
// 0x29 = 0xA9.
void AppendUTF8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Capital letters of the Latin, Greek and Cyrillic blocks that file names use; other
// characters stay as they are.
char32_t LowerCaseChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign, which has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // Setting the low bit turns an even code into the next one, 0x100 into 0x101, and leaves odd
  // codes alone.
  if (c >= 0x100 && c <= 0x137) return c | 1;
  // The parity is reversed in these two ranges: capitals are odd, so 0x139 becomes 0x13A.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  return c;
}

// Lower case of UTF-8 text; bytes that are not well-formed UTF-8 are kept unchanged.
std::string LowerCaseText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      // Lead bytes 0x80 to 0xC1 match no branch and leave length at 0, which marks them as not
      // well-formed.
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xC2) {
      length = 2;
      c = lead & 0x1F;
    }
    // The length is tested against the end of the text first, so the loop never reads past it.
    bool wellFormed = length > 0 && i + length <= text.size();
    for (size_t k = 1; wellFormed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      wellFormed = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!wellFormed) {
      // Only one byte is passed over, so decoding resumes at the very next byte.
      result += text[i++];
      continue;
    }
    AppendUTF8(result, LowerCaseChar(c));
    i += length;
  }
  return result;
}

// The texture name as a path below the source's folder, joined with '/', or empty when the
// name must not be opened: absolute (also with a drive letter), climbing with "..", naming no
// file, or not of an image kind.
std::string ContainedRelativePath(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return {};
  // File calls that take C strings stop at a NUL, so the extension checked below would not be that
  // of the file opened.
  if (name.find('\0') != std::string::npos) return {};
  const auto first = static_cast<unsigned char>(name[0]);
  const bool isLetter = (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
  if (name.size() >= 2 && isLetter && name[1] == ':') return {};
  std::string path;
  size_t start = 0;
  // The last component sets start to size + 1, which ends the loop; a trailing separator only
  // yields an empty component.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    // A climbing component is refused, not resolved, so "a/../b.png" fails although it would stay
    // inside the folder.
    if (component == "..") return {};
    // Empty and "." components vanish: ".\tex//a.png" becomes "tex/a.png".
    if (!component.empty() && component != ".") {
      if (!path.empty()) path += '/';
      path += component;
    }
    start = end + 1;
  }
  if (path.empty()) return {};
  // Material libraries of OBJ files come through the texture source as well.
  const bool isLibrary = path.size() > 4 && LowerCaseText(path.substr(path.size() - 4)) == ".mtl";
  if (!isLibrary && TQGM_TextureStreamManager::GetTextureKindOfFile(path) == tkUnknown) return {};
  return path;
}

// True when the existing file, with every link resolved, lies below the folder.
bool LiesInsideFolder(const std::string& fileName, const std::string& folder) {
  // The error_code overload turns a failure, such as a missing file, into a plain false instead of
  // an exception.
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(fileName, error);
  if (error) return false;
  const std::filesystem::path base =
      std::filesystem::canonical(folder.empty() ? "." : folder, error);
  if (error) return false;
  // The comparison goes by whole path components, so "/data/textures/a.png" does not count as
  // lying below "/data/tex".
  const auto [baseEnd, fileEnd] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  // The file needs at least one component beyond the base, which rules out the folder itself.
  return baseEnd == base.end() && fileEnd != file.end();
}

}  // namespace

// ---- TQGM_TextureDataSource ----

TQGM_TextureStream* TQGM_TextureDataSource::FindStream(const std::string&) { return nullptr; }

// The base class finds nothing, so a source overrides only the lookups it can answer; the folder
// source leaves FindStream as it is.
std::unique_ptr<TStream> TQGM_TextureDataSource::OpenStream(const std::string&) { return nullptr; }

// ---- TQGM_TextureDataSource_File ----

TQGM_TextureDataSource_File::TQGM_TextureDataSource_File(const std::string& directory)
    : Directory(directory) {
  // An empty directory must stay empty: a lone '/' would turn relative names into paths from the
  // root.
  if (!Directory.empty() && Directory.back() != '/') Directory += '/';
}

std::unique_ptr<TStream> TQGM_TextureDataSource_File::OpenStream(const std::string& textureName) {
  const std::string relative = ContainedRelativePath(textureName);
  if (relative.empty()) return nullptr;
  const std::string fileName = Directory + relative;
  if (!UniCodeFileExists(fileName) || !LiesInsideFolder(fileName, Directory)) return nullptr;
  return std::make_unique<TUniCodeFileStream>(fileName, kOpenMode);
}

// ---- TQGM_TextureDataSource_ExistingStream ----

TQGM_TextureDataSource_ExistingStream::TQGM_TextureDataSource_ExistingStream(
    const std::string& textureName, TQGM_TextureStream& textureStream)
    : TextureName(textureName), TextureStream(textureStream) {
  // The count taken here keeps RemoveUnused from freeing the image while this entry refers to it.
  TextureStream.AddRef();
}

TQGM_TextureDataSource_ExistingStream::~TQGM_TextureDataSource_ExistingStream() {
  TextureStream.Release();
}

// ---- TQGM_TextureDataSource_MappedFile ----

TQGM_TextureDataSource_MappedFile::TQGM_TextureDataSource_MappedFile(const std::string& directory)
    : TQGM_TextureDataSource_File(directory) {}

TQGM_TextureDataSource_MappedFile::~TQGM_TextureDataSource_MappedFile() {
  // The map stores raw pointers released to it by AddExistingStream; destroying an entry gives
  // back its image reference.
  HeldImages.FreeObjects();
}

void TQGM_TextureDataSource_MappedFile::AddNameMapping(const std::string& textureName,
                                                       const std::string& path) {
  // The key keeps a leading "./", which OpenStream strips before its lookup, so a name is
  // registered without it.
  NameMap.Put(LowerCaseText(textureName), path);
}

void TQGM_TextureDataSource_MappedFile::AddExistingStream(const std::string& textureName,
                                                          TQGM_TextureStream& textureStream) {
  const std::string key = LowerCaseText(textureName);
  TObject* entry = nullptr;
  // Leaving before the entry is created means that a repeated name takes no second reference.
  if (HeldImages.TryGet(key, entry)) return;
  auto held = std::make_unique<TQGM_TextureDataSource_ExistingStream>(textureName, textureStream);
  HeldImages.Put(key, held.release());
}

TQGM_TextureStream* TQGM_TextureDataSource_MappedFile::FindStream(const std::string& textureName) {
  TObject* entry = nullptr;
  if (!HeldImages.TryGet(LowerCaseText(textureName), entry)) return nullptr;
  // The cast holds because AddExistingStream is the only place that fills the map. No reference is
  // added for the caller.
  return &static_cast<TQGM_TextureDataSource_ExistingStream*>(entry)->GetTextureStream();
}

std::unique_ptr<TStream> TQGM_TextureDataSource_MappedFile::OpenStream(
    const std::string& textureName) {
  std::string name = textureName;
  if (name.size() > 1) {
    // The tests run in this order, so "./.\a.png" loses both prefixes while ".\./a.png" keeps its
    // "./".
    if (name.starts_with("./")) name.erase(0, 2);
    if (name.starts_with(".\\")) name.erase(0, 2);
  }
  std::string path;
  if (NameMap.TryGet(LowerCaseText(name), path))
    return std::make_unique<TUniCodeFileStream>(path, kOpenMode);
  // The qualified call bypasses virtual dispatch, which would lead back into this method. Names
  // without a mapping thus still pass the folder checks.
  return TQGM_TextureDataSource_File::OpenStream(name);
}
