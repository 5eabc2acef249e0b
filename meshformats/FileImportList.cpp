// File import entries and lists, and the reading of XML import lists.
#include "meshformats/FileImportList.h"

#include "foundation/FileStreams.h"
#include "foundation/NumberText.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_TextureSource.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <cmath>

namespace {

// Collects the files of an import, each with its settings and supplied textures, from plain names
// or an XML list. A list owns its entries, and an entry owns its texture records, each holding one
// use of its stream. Adding an entry derives extension and part name from the path; LoadFromXML
// then overrides the name and factors where the XML gives them. An importer opens GetFileName and
// passes its texture source to ApplyTextures.
std::string FileNamePart(const std::string& path) {
  const size_t delimiter = path.rfind('/');
  return delimiter == std::string::npos ? path : path.substr(delimiter + 1);
}

// From the last "." of the file-name part, dot included, in upper case.
std::string UpperExtension(const std::string& path) {
  // The folder is cut off first, so a dot in it does not count: "/a.b/part" has no extension.
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot);
  for (char& c : extension) {
    // Changes ASCII letters alone, so the octets of other UTF-8 characters stay intact whatever
    // the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

// The text of the named child, when the element has one (the last of several).
bool ChildText(const TXMLNode& node, const std::string& name, std::string& text) {
  const TXMLNode* child = node.FindChild(name, false);
  // Without the child, text keeps its old value; a child that is present but empty returns true
  // and empties it.
  if (child == nullptr) return false;
  text = child->Value;
  return true;
}

// A factor that is no finite number would make the imported part useless: 1.0 instead.
float FactorOrOne(const std::string& text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) return 1.0f;
  const auto factor = static_cast<float>(value);
  // A number such as 1e39 is finite as a double but infinite as a float, so the check comes after
  // the narrowing. Zero and negative factors pass.
  return std::isfinite(factor) ? factor : 1.0f;
}

}  // namespace

TFileImportEntryCustomTexture::TFileImportEntryCustomTexture(const std::string& name,
                                                             TQGM_TextureStream& stream)
    : Name(name), Stream(&stream) {
  Stream->AddRef();
}

TFileImportEntryCustomTexture::TFileImportEntryCustomTexture(
    const TFileImportEntryCustomTexture& other)
    : TObject(), Name(other.Name), Stream(other.Stream) {
  // Both objects release the stream when destroyed, so the copy needs a use of its own.
  Stream->AddRef();
}

TFileImportEntryCustomTexture::~TFileImportEntryCustomTexture() { Stream->Release(); }

TFileImportEntry::TFileImportEntry(const std::string& fileName)
    : FileName(fileName), Extension(UpperExtension(fileName)) {
  // Name ends at the first dot while Extension starts at the last: "/in/gear.v2.stl" gives "gear"
  // and ".STL".
  SetNameFromFileName(FileName);
}

TFileImportEntry::TFileImportEntry(const TFileImportEntry& other)
    : TObject(),
      FileName(other.FileName),
      ShortcutTarget(other.ShortcutTarget),
      Extension(other.Extension),
      Name(other.Name),
      Count(other.Count),
      Scaling(other.Scaling),
      LevelOfDetail(other.LevelOfDetail),
      Color(other.Color),
      Matrix(other.Matrix) {
  for (const auto& texture : other.CustomTextures) {
    // Each record is cloned because its owner is a unique_ptr; the image itself is shared through
    // its use count.
    CustomTextures.push_back(std::make_unique<TFileImportEntryCustomTexture>(*texture));
  }
  for (auto* node = other.TextureMap.First(); node != nullptr; other.TextureMap.MoveNext(node)) {
    TextureMap.Put(node->Item.Key, node->Item.Value);
  }
}

std::string TFileImportEntry::GetFileName() const {
  return ShortcutTarget.empty() ? FileName : ShortcutTarget;
}

void TFileImportEntry::SetNameFromFileName(const std::string& path) {
  const std::string name = FileNamePart(path);
  // Without a dot, find returns npos and substr keeps the whole name. A name that starts with a
  // dot gives an empty part name.
  Name = name.substr(0, name.find('.'));
}

const TUUID* TFileImportEntry::GetTargetUUID() const {
  // The pointer leads into this entry and must not outlive it.
  return Count == 1 && TargetUUID.has_value() ? &*TargetUUID : nullptr;
}

void TFileImportEntry::SetTargetUUID(const std::string& text) {
  if (TargetUUID.has_value()) {
    // Changes the identifier in place, so a pointer handed out by GetTargetUUID shows the new
    // value.
    TargetUUID->SetFromString(text);
  } else {
    TargetUUID = TUUID::CreateFromString(text);
  }
}

void TFileImportEntry::AddCustomTexture(const std::string& name, TQGM_TextureStream& stream) {
  CustomTextures.push_back(std::make_unique<TFileImportEntryCustomTexture>(name, stream));
}

void TFileImportEntry::ApplyTextures(TQGM_TextureDataSource_MappedFile& textureSource) const {
  for (const auto& texture : CustomTextures) {
    textureSource.AddExistingStream(texture->Name, *texture->Stream);
  }
  for (auto* node = TextureMap.First(); node != nullptr; TextureMap.MoveNext(node)) {
    textureSource.AddNameMapping(node->Item.Key, node->Item.Value);
  }
}

TFileImportList::TFileImportList(const std::vector<std::string>& fileNames) {
  for (const std::string& fileName : fileNames) Add(fileName);
}

TFileImportEntry* TFileImportList::Add(const std::string& fileName) {
  Entries.push_back(std::make_unique<TFileImportEntry>(fileName));
  // Entries are held by pointer, so the returned address stays valid while the list grows; the
  // list keeps ownership.
  return Entries.back().get();
}

TFileImportEntry* TFileImportList::AddCopy(const TFileImportEntry& entry) {
  // The copy starts as not done, so HasPendingEntries counts it even if the original was finished.
  Entries.push_back(std::make_unique<TFileImportEntry>(entry));
  return Entries.back().get();
}

TFileImportEntry* TFileImportList::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return Entries[static_cast<size_t>(index)].get();
}

bool TFileImportList::HasPendingEntries() const {
  for (const auto& entry : Entries) {
    if (!entry->Done) return true;
  }
  return false;
}

void TFileImportList::LoadFromXMLFile(const std::string& fileName) {
  TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  const TXMLFile document(stream, stream.GetSize(), false, false);
  // Opening the file and building the document come first, so a failure there leaves the list's
  // entries unchanged.
  LoadFromXML(*document.Root);
}

// Appends to the entries already in the list.
void TFileImportList::LoadFromXML(const TXMLNode& node) {
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& part = *node.GetChild(i);
    if (part.Name != "part") continue;
    std::string fileName;
    if (!ChildText(part, "filename", fileName)) continue;
    TFileImportEntry* entry = Add(fileName);
    std::string text;
    // Replaces the name Add derived from the file name, even by an empty text.
    if (ChildText(part, "name", text)) entry->Name = text;
    int32_t count = 1;
    // Text that is no integer leaves the entry's count at 1.
    if (ChildText(part, "count", text) && TryStrToInt(text, count)) entry->Count = count;
    if (ChildText(part, "scaling", text)) entry->Scaling = FactorOrOne(text);
    if (ChildText(part, "lod", text)) entry->LevelOfDetail = FactorOrOne(text);
  }
}
