// Feeds arbitrary bytes to the project container reader and to the readers of the entries'
// metadata records and XML states: as a whole container file (header, directory, every entry's
// record read with the info of its type, every data window read and sought, every XML state's
// document read), with one entry appended to it and read back, and as a metadata blob for each
// record kind and as a state's text. Every input must either read within its bounds or raise
// the container's errors.
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/MorlProjectEntryInfos.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The record kinds by type id; unknown ids get the mesh-file record, the one with a text.
std::unique_ptr<TMorlProjectDataHandlerEntryInfo> InfoOfType(int32_t typeID) {
  switch (typeID) {
    case 1: return std::make_unique<TMorlProjectDataHandlerEntryInfo_XMLData>();
    case 2: return std::make_unique<TMorlProjectDataHandlerEntryInfo_Mesh>();
    case 5: return std::make_unique<TMorlProjectDataHandlerEntryInfo_RasterData>();
    case 8: return std::make_unique<TMorlProjectDataHandlerEntryInfo_MeshSurface>();
    case 9: return std::make_unique<TMorlProjectDataHandlerEntryInfo_QGS_Slice>();
    case 10: return std::make_unique<TMorlProjectDataHandlerEntryInfo_QGMMesh>();
    case 11: return std::make_unique<TMorlProjectDataHandlerEntryInfo_STLMesh>();
    case 14: return std::make_unique<TMorlProjectDataHandlerEntryInfo_Texture>();
    default: return std::make_unique<TMorlProjectDataHandlerEntryInfo_X3DMesh>();
  }
}

// Every element in which the scene's readers look a mesh up names that mesh.
void CheckMeshesNamed(const TXMLNode& node, const TXMLStateMeshes& meshes) {
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    const bool reference =
        (node.Name == "mesh" && (child.Name == "meshentry" || child.Name == "meshuuid")) ||
        (node.Name == "entry" && child.Name == "supportmesh");
    if (reference && !meshes.NamesMesh(TUUID::CreateFromString(child.Value))) std::abort();
    CheckMeshesNamed(child, meshes);
  }
}

// A state is read whole, or refused as damaged; a document it gives has the project's top
// element. The same text read for the meshes it names and for its scene, as the loader reads
// every state, agrees with the document: a state with a scene is one the document reader takes,
// and each mesh reference of the document names its mesh.
void ReadState(TStream& data) {
  std::unique_ptr<TXMLFile> document;
  try {
    document = ReadXMLStateDocument(data);
    if (document->Root->Name != "root") std::abort();
  } catch (const EMorlProjectError&) {
  }
  const TXMLStateMeshes meshes(data);
  if (meshes.HoldsScene() && document == nullptr) std::abort();
  if (document != nullptr) CheckMeshesNamed(*document->Root, meshes);
}

void ReadEntries(TMorlProjectDataHandler& container) {
  std::vector<uint8_t> buffer(4096);
  for (int32_t i = 0; i < container.GetEntryCount(); ++i) {
    TMorlProjectDataHandlerEntry& entry = *container.GetEntry(i);
    try {
      entry.LoadInfo(*InfoOfType(entry.GetTypeID()));
    } catch (const EKorvane&) {
    }
    TStream& window = entry.GetDataStream();
    const int64_t size = window.GetSize();
    window.SetPosition(0);
    // A few pieces from the start, from the middle and at the end; never all of a large blob.
    for (int piece = 0; piece < 4; ++piece) {
      const int64_t got = window.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (got < 0 || got > static_cast<int64_t>(buffer.size())) std::abort();
    }
    if (window.Seek(size / 2, TSeekOrigin::soBeginning) != size / 2) std::abort();
    window.Read(buffer.data(), 100);
    if (window.Seek(-10, TSeekOrigin::soEnd) != std::max<int64_t>(size - 10, 0)) std::abort();
    window.Read(buffer.data(), 100);
    if (window.GetPosition() != size) std::abort();
    if (entry.GetTypeID() == 1) ReadState(window);
  }
}

void ReadContainer(const uint8_t* data, size_t size) {
  std::unique_ptr<TStream> stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(data, static_cast<int64_t>(size));
  std::unique_ptr<TMorlProjectDataHandler_File> container;
  try {
    container = TMorlProjectDataHandler_File::CreateFromStream(stream);
  } catch (const EKorvane&) {
    return;
  }
  ReadEntries(*container);

  // Append an entry and read the result again as a file of its own.
  TMorlProjectDataHandlerEntryInfo_STLMesh info;
  info.Meta = "appended";
  TMemoryStream blob;
  blob.WriteBuffer(data, static_cast<int64_t>(std::min<size_t>(size, 64)));
  container->AddEntry(blob, info, 11);
  std::unique_ptr<TStream> copy = std::make_unique<TMemoryStream>();
  copy->CopyFrom(container->GetFileStream(), 0);
  auto reread = TMorlProjectDataHandler_File::CreateFromStream(copy);
  if (reread->GetEntryCount() != container->GetEntryCount()) std::abort();
  TMorlProjectDataHandlerEntryInfo_STLMesh back;
  reread->GetEntry(reread->GetEntryCount() - 1)->LoadInfo(back);
  if (back.Meta != "appended") std::abort();
  ReadEntries(*reread);
}

void ReadRecords(const uint8_t* data, size_t size) {
  for (int32_t typeID : {1, 2, 9, 10, 11, 12, 14}) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    try {
      InfoOfType(typeID)->LoadFromStream(stream);
    } catch (const EKorvane&) {
    }
  }
  TMemoryStream state;
  state.WriteBuffer(data, static_cast<int64_t>(size));
  ReadState(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadContainer(data, size);
  ReadRecords(data, size);
  return 0;
}
