// Binary and XML forms of the project entries' metadata records.
#include "scene/MorlProjectEntryInfos.h"

#include "foundation/LittleEndian.h"
#include "foundation/XmlNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// The elements in which a state names a mesh, and the element each is read in: a part of a
// platform, a mesh reference of a part's option, the support an engine made for a part.
struct TMeshReference {
  std::string_view Element;
  std::string_view Parent;
};
// TXMLStateMeshes compares each opened tag with these rows by its own name and by the name of the
// innermost open element. A "meshuuid" directly under "entry" therefore names nothing.
constexpr TMeshReference MeshReferences[] = {
    {"meshentry", "mesh"},
    {"meshuuid", "mesh"},
    {"supportmesh", "entry"},
};

// Deeper nesting than the document reader takes.
constexpr size_t MaxStateDepth = 512;

// Markup without an element: the scanner meets an end tag or the end before any element.
bool HoldsAnElement(std::string_view text) {
  try {
    TXmlEventScanner scanner(text, true);
    for (;;) {
      switch (scanner.Next()) {
        case TXmlEventScanner::TEvent::StartTag:
        case TXmlEventScanner::TEvent::EmptyTag:
          return true;
        case TXmlEventScanner::TEvent::Content:
          break;
        case TXmlEventScanner::TEvent::EndTag:
        case TXmlEventScanner::TEvent::End:
          return false;
      }
    }
  } catch (const EKorvane&) {
    // A text the scanner rejects before its first element counts as having none, so
    // ReadXMLStateDocument answers it with its own error.
    return false;
  }
}

// Everything from the stream's start; a stream that gives less than its size gives what it has.
std::string ReadWholeStream(TStream& data) {
  // A negative size is clamped to 0 before the cast, since as a size_t it would ask for an
  // enormous string. The byte count from the read below is clamped for the same reason.
  std::string text(static_cast<size_t>(std::max<int64_t>(data.GetSize(), 0)), '\0');
  data.SetPosition(0);
  text.resize(static_cast<size_t>(
      std::max<int64_t>(data.Read(text.data(), static_cast<int64_t>(text.size())), 0)));
  return text;
}

void PutUUID(uint8_t* target, const TUUID& uuid) {
  std::memcpy(target, uuid.GetBytes().data(), 16);
}

// Goes through a local copy, so the source may be any 16 bytes inside a record, at any alignment.
TUUID GetUUID(const uint8_t* source) {
  uint8_t bytes[16];
  std::memcpy(bytes, source, 16);
  return TUUID::CreateFromBytes(bytes);
}

// 32 hexadecimal digits in either case; other characters are skipped.
TUUID ReadUUID(const TXMLNode& node, const std::string& name) {
  TUUID uuid;
  uuid.SetFromString(node.ReadValue(name));
  return uuid;
}

// One read of the whole record from the stream's position; bytes a short blob misses stay 0.
template <size_t N>
void ReadRecord(TStream& stream, std::array<uint8_t, N>& record) {
  // The fill has to come before the read: the loaders pass an uninitialised array, and the number
  // of bytes read is not looked at.
  record.fill(0);
  stream.Read(record.data(), static_cast<int64_t>(N));
}

// round(fraction x 1000), half to even, kept inside the 32-bit range.
int32_t LODToStored(float fraction) {
  // For example 0.75 becomes 750, and 0.0625 gives 62.5, which rounds to 62.
  const double value = std::nearbyint(static_cast<double>(fraction) * 1000.0);
  // Both limits are tested as negated comparisons so that a NaN, for which every ordered
  // comparison is false, ends here and never reaches the integer cast, where it would be
  // undefined.
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(value < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Only fractions strictly between 0 and 1 are kept; everything else is the full mesh.
float LODFromStored(int32_t value) {
  // 750 gives 0.75, while 0, 1000 and negative values give 1.0. A field left at zero in a record
  // thus reads as the full mesh.
  return value > 0 && value < 1000 ? static_cast<float>(value * 0.001) : 1.0f;
}

// Type 10 stores only a reduced level of detail.
bool IsReducedLOD(float fraction) { return fraction >= 0.001f && fraction <= 0.999f; }

// Returns -1 for anything but a hexadecimal digit, which DecodeURLEscapes uses as its test before
// it combines two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- XML data ----------------------------------------------------------------------------------

void TMorlProjectDataHandlerEntryInfo_XMLData::WriteToXML(TXMLNode& node) const {
  node.WriteInteger("xmlversion", XMLVersion);
  node.WriteFloat("timestamp", Timestamp);
}

void TMorlProjectDataHandlerEntryInfo_XMLData::SaveToStream(TStream& stream) const {
  // Layout: version at 0, timestamp at 4, then 64 bytes that stay zero.
  std::array<uint8_t, RecordSize> record{};
  PutUInt32(record.data(), static_cast<uint32_t>(XMLVersion));
  // Offset 4 is not a multiple of 8, so the double is copied bytewise instead of being stored
  // through a pointer. Its bytes keep the machine's own order, and LoadFromStream copies them back
  // the same way.
  std::memcpy(record.data() + 4, &Timestamp, 8);
  stream.WriteBuffer(record.data(), RecordSize);
}

void TMorlProjectDataHandlerEntryInfo_XMLData::ReadFromXML(const TXMLNode& node) {
  XMLVersion = node.ReadIntegerDefault("xmlversion", 0);
  Timestamp = node.ReadFloatDefault("timestamp", 0);
}

bool TMorlProjectDataHandlerEntryInfo_XMLData::LoadFromStream(TStream& stream) {
  std::array<uint8_t, RecordSize> record;
  ReadRecord(stream, record);
  XMLVersion = GetInt32(record.data());
  std::memcpy(&Timestamp, record.data() + 4, 8);
  return true;
}

// ---- Mesh, raster data and mesh surface --------------------------------------------------------

void TMorlProjectDataHandlerEntryInfo_HashRecord::WriteToXML(TXMLNode& node) const {
  // The digest borrows the UUID's text form only because both are 16 bytes long; ReadFromXML turns
  // it back by the same route.
  node.WriteString("hash", GetUUID(Hash.data()).ToString(), true);
}

void TMorlProjectDataHandlerEntryInfo_HashRecord::SaveToStream(TStream& stream) const {
  // The digest fills the first 16 bytes and the other 128 stay zero.
  std::array<uint8_t, RecordSize> record{};
  std::memcpy(record.data(), Hash.data(), 16);
  stream.WriteBuffer(record.data(), RecordSize);
}

void TMorlProjectDataHandlerEntryInfo_HashRecord::ReadFromXML(const TXMLNode& node) {
  Hash = ReadUUID(node, "hash").GetBytes();
}

bool TMorlProjectDataHandlerEntryInfo_HashRecord::LoadFromStream(TStream& stream) {
  std::array<uint8_t, RecordSize> record;
  ReadRecord(stream, record);
  std::memcpy(Hash.data(), record.data(), 16);
  return true;
}

// ---- QGM mesh ----------------------------------------------------------------------------------

void TMorlProjectDataHandlerEntryInfo_QGMMesh::SetUseCount(int32_t n) {
  // Keeps the count at 0 whenever there is none: 5 gives a flag of true and 5, while -1 gives
  // false and 0.
  HasUseCount = n >= 0;
  UseCount = HasUseCount ? n : 0;
}

void TMorlProjectDataHandlerEntryInfo_QGMMesh::WriteToXML(TXMLNode& node) const {
  node.WriteString("uuid", UUID.ToString(), true);
  if (HasUseCount) node.WriteInteger("usecount", UseCount);
  // A full mesh gets no "lod" element. ReadFromXML takes 1000 for a missing one, which
  // LODFromStored turns back into 1.0.
  if (IsReducedLOD(LOD)) node.WriteInteger("lod", LODToStored(LOD));
}

void TMorlProjectDataHandlerEntryInfo_QGMMesh::SaveToStream(TStream& stream) const {
  // Layout: UUID at 0, use count flag at 16, use count at 20, level of detail at 24, then 116
  // bytes that stay zero.
  std::array<uint8_t, RecordSize> record{};
  PutUUID(record.data(), UUID);
  if (HasUseCount) {
    PutUInt32(record.data() + 16, 1);
    PutUInt32(record.data() + 20, static_cast<uint32_t>(UseCount));
    // A full mesh is stored as 0 here, not as 1000; LODFromStored reads both as 1.0.
    PutUInt32(record.data() + 24, static_cast<uint32_t>(IsReducedLOD(LOD) ? LODToStored(LOD) : 0));
  }
  stream.WriteBuffer(record.data(), RecordSize);
}

void TMorlProjectDataHandlerEntryInfo_QGMMesh::ReadFromXML(const TXMLNode& node) {
  UUID = ReadUUID(node, "uuid");
  // The element's presence sets the flag, so a written count of 0 stays distinct from no count at
  // all.
  HasUseCount = node.FindChild("usecount", false) != nullptr;
  UseCount = HasUseCount ? node.ReadInteger("usecount") : 0;
  LOD = LODFromStored(node.ReadIntegerDefault("lod", 1000));
}

bool TMorlProjectDataHandlerEntryInfo_QGMMesh::LoadFromStream(TStream& stream) {
  std::array<uint8_t, RecordSize> record;
  ReadRecord(stream, record);
  UUID = GetUUID(record.data());
  // Any value other than 0 counts as set, although SaveToStream writes 1.
  HasUseCount = GetInt32(record.data() + 16) != 0;
  UseCount = GetInt32(record.data() + 20);
  LOD = LODFromStored(GetInt32(record.data() + 24));
  return true;
}

// ---- STL and X3D mesh files --------------------------------------------------------------------

int32_t TMorlProjectDataHandlerEntryInfo_MeshFile::GetInfoSize() const {
  return RecordSize + static_cast<int32_t>(Meta.size());
}

void TMorlProjectDataHandlerEntryInfo_MeshFile::WriteToXML(TXMLNode& node) const {
  node.WriteString("uuid", UUID.ToString(), true);
  // Written for a full mesh too, as 1000, unlike the type 10 record, which leaves the element out.
  node.WriteInteger("lod", LODToStored(LOD));
  node.WriteString("meta", Meta, true);
}

void TMorlProjectDataHandlerEntryInfo_MeshFile::SaveToStream(TStream& stream) const {
  // Layout: UUID at 0, level of detail at 16, text length in bytes at 20, text offset at 24, then
  // 24 zero bytes. The text follows without a terminator, so the stored length is what delimits
  // it.
  std::array<uint8_t, RecordSize> record{};
  PutUUID(record.data(), UUID);
  PutUInt32(record.data() + 16, static_cast<uint32_t>(LODToStored(LOD)));
  PutUInt32(record.data() + 20, static_cast<uint32_t>(Meta.size()));
  // The offset counts from the start of the record, so 52 means directly behind it. LoadFromStream
  // follows the stored number and does not assume this place.
  PutUInt32(record.data() + 24, RecordSize);
  stream.WriteBuffer(record.data(), RecordSize);
  stream.WriteBuffer(Meta.data(), static_cast<int64_t>(Meta.size()));
}

void TMorlProjectDataHandlerEntryInfo_MeshFile::ReadFromXML(const TXMLNode& node) {
  UUID = ReadUUID(node, "uuid");
  LOD = LODFromStored(node.ReadIntegerDefault("lod", 1000));
  Meta = node.ReadString("meta", "");
}

bool TMorlProjectDataHandlerEntryInfo_MeshFile::LoadFromStream(TStream& stream) {
  // Taken before the record is read, because the text's offset is relative to this position and
  // the stream may hold other data ahead of it.
  const int64_t start = stream.GetPosition();
  std::array<uint8_t, RecordSize> record;
  ReadRecord(stream, record);
  UUID = GetUUID(record.data());
  LOD = LODFromStored(GetInt32(record.data() + 16));
  const int32_t length = GetInt32(record.data() + 20);
  const int32_t offset = GetInt32(record.data() + 24);
  Meta.clear();
  // A zero or negative offset or length means no text and leaves Meta empty without an error, as
  // for a blob that ended before these fields.
  if (offset > 0 && length > 0) {
    const int64_t available = stream.GetSize() - start;
    // Both fields come from the file and are checked before memory is reserved for the text. With
    // 60 bytes from the record's start and an offset of 52, a length of 8 passes and 9 raises the
    // error.
    if (offset > available || length > available - offset)
      throw EMorlProjectError("invalid morlproject entry info!");
    stream.Seek(start + offset, TSeekOrigin::soBeginning);
    Meta.resize(static_cast<size_t>(length));
    // Cuts the text to the bytes the stream really delivered, so no zero padding is left at its
    // end.
    Meta.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(Meta.data(), length), 0)));
  }
  return true;
}

std::string DecodeURLEscapes(const std::string& text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      // "%2F" gives 2 x 16 + 15 = 47, the character '/'. The result is not looked at again:
      // "%2541" becomes "%41" and not "A".
      decoded.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
      // Steps over the two digits; the loop's own increment steps over the percent sign.
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

bool IsSafeTextureFileName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find('\0') != std::string::npos) return false;
  // Refuses a drive letter with or without a separator behind it, so "C:x" fails as well as
  // "C:\x".
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    // Compares a whole segment: "a/../b" is refused, while "a..b" and "..." pass, because dots
    // inside a longer segment do not lead to a parent folder.
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool TMorlProjectDataHandlerEntryInfo_X3DMeshTextureInfo::IsSafeFileName() const {
  // The decoded name is the one to test: "%2E%2E/x" shows its ".." segment only after decoding.
  return IsSafeTextureFileName(DecodedFileName);
}

void TMorlProjectDataHandlerEntryInfo_X3DMesh::ReadFromXML(const TXMLNode& node) {
  // The base class reads the UUID, level of detail and text; the loop then picks the "usetexture"
  // children from the same node and passes over all others.
  TMorlProjectDataHandlerEntryInfo_MeshFile::ReadFromXML(node);
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    if (child.Name != "usetexture") continue;
    TMorlProjectDataHandlerEntryInfo_X3DMeshTextureInfo texture;
    texture.TextureUUID = ReadUUID(child, "texture");
    texture.FileName = child.ReadValue("filename");
    texture.DecodedFileName = DecodeURLEscapes(texture.FileName);
    Textures.push_back(std::move(texture));
  }
}

// ---- Slice -------------------------------------------------------------------------------------

void TMorlProjectDataHandlerEntryInfo_QGS_Slice::SetUseCount(int32_t n) {
  HasUseCount = n >= 0;
  UseCount = HasUseCount ? n : 0;
}

void TMorlProjectDataHandlerEntryInfo_QGS_Slice::WriteToXML(TXMLNode& node) const {
  node.WriteInteger("slicetype", SliceType);
  node.WriteString("uuid", UUID.ToString(), true);
  if (HasUseCount) node.WriteInteger("usecount", UseCount);
}

void TMorlProjectDataHandlerEntryInfo_QGS_Slice::SaveToStream(TStream& stream) const {
  // Layout: slice type at 0, UUID at 4, use count flag at 20, use count at 24, then 56 bytes that
  // stay zero. Without a use count, its two fields stay zero as well.
  std::array<uint8_t, RecordSize> record{};
  PutUInt32(record.data(), static_cast<uint32_t>(SliceType));
  PutUUID(record.data() + 4, UUID);
  if (HasUseCount) {
    PutUInt32(record.data() + 20, 1);
    PutUInt32(record.data() + 24, static_cast<uint32_t>(UseCount));
  }
  stream.WriteBuffer(record.data(), RecordSize);
}

void TMorlProjectDataHandlerEntryInfo_QGS_Slice::ReadFromXML(const TXMLNode& node) {
  SliceType = node.ReadIntegerDefault("slicetype", 0);
  UUID = ReadUUID(node, "uuid");
  HasUseCount = node.FindChild("usecount", false) != nullptr;
  UseCount = HasUseCount ? node.ReadInteger("usecount") : 0;
}

bool TMorlProjectDataHandlerEntryInfo_QGS_Slice::LoadFromStream(TStream& stream) {
  std::array<uint8_t, RecordSize> record;
  ReadRecord(stream, record);
  SliceType = GetInt32(record.data());
  UUID = GetUUID(record.data() + 4);
  HasUseCount = GetInt32(record.data() + 20) != 0;
  UseCount = GetInt32(record.data() + 24);
  return true;
}

// ---- Texture -----------------------------------------------------------------------------------

void TMorlProjectDataHandlerEntryInfo_Texture::WriteToXML(TXMLNode& node) const {
  node.WriteString("uuid", UUID.ToString(), true);
  node.WriteString("type", KindWord, true);
}

void TMorlProjectDataHandlerEntryInfo_Texture::SaveToStream(TStream& stream) const {
  std::array<uint8_t, RecordSize> record{};
  PutUUID(record.data(), UUID);
  // The word occupies offsets 16 to 30 at most. Byte 31 therefore stays zero and ends the word for
  // LoadFromStream, which stores no length to go by.
  const size_t length = std::min(KindWord.size(), MaxKindWordLength);
  std::memcpy(record.data() + 16, KindWord.data(), length);
  stream.WriteBuffer(record.data(), RecordSize);
}

void TMorlProjectDataHandlerEntryInfo_Texture::ReadFromXML(const TXMLNode& node) {
  UUID = ReadUUID(node, "uuid");
  KindWord = node.ReadValue("type");
}

bool TMorlProjectDataHandlerEntryInfo_Texture::LoadFromStream(TStream& stream) {
  std::array<uint8_t, RecordSize> record;
  ReadRecord(stream, record);
  UUID = GetUUID(record.data());
  // Ends the word even when the file has 16 nonzero bytes there; without it, the conversion to a
  // string below could run past the field.
  record[31] = 0;
  KindWord = reinterpret_cast<const char*>(record.data() + 16);
  return true;
}

void RaiseDamagedXMLState() { throw EMorlProjectError("invalid morlproject xml data!"); }

// Walks the text once as a flat sequence of tags and keeps only the chain of open elements, so no
// document tree is built. Matches are collected as they close, then sorted for NamesMesh.
TXMLStateMeshes::TXMLStateMeshes(TStream& data) {
  std::string text = ReadWholeStream(data);
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  // The open elements, outermost first; the text of one that names a mesh is gathered as the
  // document reader gathers an element's value.
  struct TOpen {
    std::string Name;
    bool NamesMesh;
    std::string Value;
  };
  std::vector<TOpen> open;
  // Stays true after the top element has closed, which is how a second one is told from the first
  // when no element is open.
  bool topSeen = false;
  bool scene = false;
  const auto namesMesh = [&open](const std::string& name) {
    if (open.empty()) return false;
    for (const auto& [element, parent] : MeshReferences)
      if (name == element && open.back().Name == parent) return true;
    return false;
  };
  // Platforms and the older parts list directly in the top element "root".
  const auto notesScene = [&](const std::string& name) {
    // Runs before the new element is pushed, so one open element means that "parts" is a direct
    // child of "root". The test for "tree" needs two for the same reason.
    if (open.size() == 1 && open[0].Name == "root" && name == "parts") scene = true;
    if (open.size() == 2 && open[0].Name == "root" && open[1].Name == "meshtrees" &&
        name == "tree")
      scene = true;
  };
  const auto addMesh = [this](const std::string& value) {
    Meshes.push_back(TUUID::CreateFromString(value).GetBytes());
  };
  // Scene is assigned as the last step of this block. A fault anywhere earlier leaves it false,
  // while the meshes gathered so far stay in the list.
  try {
    TXmlEventScanner scanner(text, true);
    for (bool reading = true; reading;) {
      switch (scanner.Next()) {
        case TXmlEventScanner::TEvent::StartTag:
          // A second top element, or one too deep for the document reader, is no state.
          if ((open.empty() && topSeen) || open.size() >= MaxStateDepth) RaiseDamagedXMLState();
          topSeen = true;
          notesScene(scanner.GetName());
          // The mesh test is evaluated before the push, so it still sees the parent as the
          // innermost open element.
          open.push_back({scanner.GetName(), namesMesh(scanner.GetName()), {}});
          break;
        case TXmlEventScanner::TEvent::EmptyTag:
          if (open.empty() && topSeen) RaiseDamagedXMLState();
          topSeen = true;
          notesScene(scanner.GetName());
          // An empty tag is never pushed, so no end tag will add its mesh and it has to be added
          // here with an empty value.
          if (namesMesh(scanner.GetName())) addMesh({});
          break;
        case TXmlEventScanner::TEvent::EndTag:
          if (open.empty() || open.back().Name != scanner.GetName()) RaiseDamagedXMLState();
          if (open.back().NamesMesh) addMesh(open.back().Value);
          open.pop_back();
          break;
        case TXmlEventScanner::TEvent::Content:
          if (open.empty()) RaiseDamagedXMLState();
          // Appended, not assigned, since child elements can split the text: an element holding
          // "a", an empty child and "c" gathers "ac".
          open.back().Value += scanner.GetContent();
          break;
        case TXmlEventScanner::TEvent::End:
          reading = false;
          break;
      }
    }
    // Cut short inside an element.
    Scene = scene && open.empty();
  } catch (const EKorvane&) {
  }
  // Placed behind the catch so that a list cut short by a fault is ordered too; the binary search
  // in NamesMesh depends on it.
  std::sort(Meshes.begin(), Meshes.end());
  Meshes.erase(std::unique(Meshes.begin(), Meshes.end()), Meshes.end());
}

bool TXMLStateMeshes::NamesMesh(const TUUID& uuid) const {
  return std::binary_search(Meshes.begin(), Meshes.end(), uuid.GetBytes());
}

std::unique_ptr<TXMLFile> ReadXMLStateDocument(TStream& data) {
  if (!HoldsAnElement(ReadWholeStream(data))) RaiseDamagedXMLState();
  std::unique_ptr<TXMLFile> document;
  try {
    // The check above has read the stream, so it must be rewound before the document is parsed.
    data.SetPosition(0);
    document = std::make_unique<TXMLFile>(data, data.GetSize(), false, true);
  } catch (const EKorvane&) {
    RaiseDamagedXMLState();
  }
  if (document->Root->Name != "root") RaiseDamagedXMLState();
  return document;
}
