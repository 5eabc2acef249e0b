// Project items, the registry of item classes, and loading and saving of format versions 1
// and 2.
#include "scene/MorlProject.h"

#include "foundation/CrashLogger.h"
#include "foundation/FastBuffers.h"
#include "foundation/FileStreams.h"
#include "foundation/IntSetRBTree.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "foundation/SystemInformation.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "mesh/QGM_TextureSource.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/MeshReaderTable.h"
#include "scene/QGM_MeshManager.h"
#include "slices/QGS_SliceFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace {

// Turns the typed entries of a project container into items and moves meshes, slices, textures and
// XML states between those items and the stores in memory. Creating a project registers the item
// classes of its version and then wraps the finished entries of known types; saving goes through
// AddFile, which adds an entry and its item together. Version 2 extends version 1 with more
// classes and its own mesh loading, which runs version 1's first. Textures have to be loaded
// before meshes, because an X3D mesh looks them up in the store while it is read.
constexpr int32_t MemoryBlockSize = 65536;
constexpr int32_t GENERAL = 4096;

bool IsMeshType(int32_t typeID) {
  // The second test is a range, so a type id placed between the QGM and X3DB meshes counts as a
  // mesh without a change here.
  return typeID == TMorlProjectFile_Mesh::TypeID ||
         (typeID >= TMorlProjectFile_QGMMesh::TypeID && typeID <= TMorlProjectFile_X3DBMesh::TypeID);
}

template <class TItem>
std::unique_ptr<TMorlProjectFile> CreateItem(TMorlProject& project,
                                             TMorlProjectDataHandlerEntry& entry) {
  return std::make_unique<TItem>(project, entry);
}

template <class TItem>
const TMorlProjectFileClass& ItemClass() {
  // One static object per item type, because the registry keeps its address for as long as a
  // project lives.
  static const TMorlProjectFileClass itemClass{TItem::TypeID, &CreateItem<TItem>};
  return itemClass;
}

// The text of the key with its two "%d" replaced by k and n.
std::string CountText(const char* key, int32_t k, int32_t n) {
  std::string text = StringResources().GetString(key);
  // Each pass replaces the first "%d" still in the text, so k goes in before n. A text with fewer
  // placeholders is returned with what could be filled in.
  for (int32_t value : {k, n}) {
    const size_t at = text.find("%d");
    if (at == std::string::npos) break;
    text.replace(at, 2, std::to_string(value));
  }
  return text;
}

// Step k of n takes the progress up to k x 100 / n percent of the current interval.
void BeginStep(TProgressHandler* progress, const char* key, int32_t k, int32_t n) {
  if (progress == nullptr) return;
  // Steps count from 1: step 3 of 4 pushes 75, and the last step reaches 100.
  progress->PushInterval(static_cast<float>(k) * 100.0f / static_cast<float>(n));
  progress->SetProgress(0, CountText(key, k, n));
}

void EndStep(TProgressHandler* progress) {
  // Takes down the interval that BeginStep pushed, so the two have to be called in pairs with the
  // same handler.
  if (progress != nullptr) progress->PopInterval();
}

// The local date and time in days since 1899-12-30.
double NowAsDateTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Taken from the clock itself because the time_t above has lost the fraction of the second.
  const double sinceEpoch = std::chrono::duration<double>(now.time_since_epoch()).count();
  constexpr double DaysFrom1899To1970 = 25569.0;
  // tm_gmtoff is in seconds east of UTC. For 12:00 local time on 1970-01-02, one hour ahead of
  // UTC, sinceEpoch is 126000; with the offset of 3600 that makes 129600, or 1.5 days, and the
  // result is 25570.5.
  return DaysFrom1899To1970 + (sinceEpoch + static_cast<double>(local.tm_gmtoff)) / 86400.0;
}

// The compact stream refers to nodes by their tags.
void NumberNodes(TQGM_VirtualMesh& mesh) {
  // The numbers are written into the mesh itself, so earlier node tags are lost and two threads
  // must not number the same mesh at once.
  const int32_t count = mesh.GetNodeCount();
  for (int32_t i = 0; i < count; ++i) mesh.GetNode(i)->Tag = i;
}

// Runs job(0) … job(count - 1) on worker threads, one per core at most, and returns when all
// have ended. What a job raises is kept in its place of the list, empty where it ran through.
std::vector<std::exception_ptr> RunOnWorkers(size_t count, const std::function<void(size_t)>& job) {
  // The list has its full size before a worker starts, so each job writes to a slot of its own and
  // no lock is needed.
  std::vector<std::exception_ptr> errors(count);
  std::atomic<size_t> next{0};
  const auto work = [&] {
    // The atomic counter hands out each index once. Every worker takes one index past the end
    // before it stops, so next may finish above count.
    for (size_t i = next++; i < count; i = next++) {
      try {
        job(i);
      } catch (...) {
        // An exception that left the thread function would end the process, so it is stored for
        // the caller to raise.
        errors[i] = std::current_exception();
      }
    }
  };
  const size_t threads = TMorlProject_Version2::GetMeshWorkerThreads(count);
  std::vector<std::thread> workers;
  // Counting starts at 1 because the calling thread works too: with 8 jobs and 4 cores, three
  // threads are started. With no jobs none is started, and the call to work() returns at once.
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  // The workers use work, next and errors of this frame by reference, so they must have ended
  // before it is left. Joining also makes their results visible to the caller.
  for (std::thread& worker : workers) worker.join();
  return errors;
}

template <class TInfo>
TInfo& InfoAs(const TMorlProjectFile& item) {
  // The cast is not checked. It holds because each item's constructor creates the info type that
  // its accessor asks for, so a new item class has to keep the two in step.
  return static_cast<TInfo&>(item.GetInfo());
}

}  // namespace

// ---- Items -------------------------------------------------------------------------------------

TMorlProjectFile::TMorlProjectFile(TMorlProject& project, TMorlProjectDataHandlerEntry& entry,
                                   std::unique_ptr<TMorlProjectDataHandlerEntryInfo> info)
    : Project(project), Entry(entry), Info(std::move(info)) {
  // Reads the info as part of construction, so the typed accessors of an item can be used as soon
  // as it exists.
  Entry.LoadInfo(*Info);
}

const TMorlProjectFileClass& TMorlProjectFile_XMLData::Class() {
  return ItemClass<TMorlProjectFile_XMLData>();
}
TMorlProjectFile_XMLData::TMorlProjectFile_XMLData(TMorlProject& project,
                                                   TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile(project, entry,
                       std::make_unique<TMorlProjectDataHandlerEntryInfo_XMLData>()) {}
TMorlProjectDataHandlerEntryInfo_XMLData& TMorlProjectFile_XMLData::GetXMLInfo() const {
  return InfoAs<TMorlProjectDataHandlerEntryInfo_XMLData>(*this);
}

const TMorlProjectFileClass& TMorlProjectFile_Mesh::Class() {
  return ItemClass<TMorlProjectFile_Mesh>();
}
TMorlProjectFile_Mesh::TMorlProjectFile_Mesh(TMorlProject& project,
                                             TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile(project, entry, std::make_unique<TMorlProjectDataHandlerEntryInfo_Mesh>()) {}
TMorlProjectDataHandlerEntryInfo_Mesh& TMorlProjectFile_Mesh::GetMeshInfo() const {
  return InfoAs<TMorlProjectDataHandlerEntryInfo_Mesh>(*this);
}

const TMorlProjectFileClass& TMorlProjectFile_RasterData::Class() {
  return ItemClass<TMorlProjectFile_RasterData>();
}
TMorlProjectFile_RasterData::TMorlProjectFile_RasterData(TMorlProject& project,
                                                         TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile(project, entry,
                       std::make_unique<TMorlProjectDataHandlerEntryInfo_RasterData>()) {}

const TMorlProjectFileClass& TMorlProjectFile_MeshSurface::Class() {
  return ItemClass<TMorlProjectFile_MeshSurface>();
}
TMorlProjectFile_MeshSurface::TMorlProjectFile_MeshSurface(TMorlProject& project,
                                                           TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile(project, entry,
                       std::make_unique<TMorlProjectDataHandlerEntryInfo_MeshSurface>()) {}

const TMorlProjectFileClass& TMorlProjectFile_QGS_Slice::Class() {
  return ItemClass<TMorlProjectFile_QGS_Slice>();
}
TMorlProjectFile_QGS_Slice::TMorlProjectFile_QGS_Slice(TMorlProject& project,
                                                       TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile(project, entry,
                       std::make_unique<TMorlProjectDataHandlerEntryInfo_QGS_Slice>()) {}
TMorlProjectDataHandlerEntryInfo_QGS_Slice& TMorlProjectFile_QGS_Slice::GetSliceInfo() const {
  return InfoAs<TMorlProjectDataHandlerEntryInfo_QGS_Slice>(*this);
}

const TMorlProjectFileClass& TMorlProjectFile_QGMMesh::Class() {
  return ItemClass<TMorlProjectFile_QGMMesh>();
}
TMorlProjectFile_QGMMesh::TMorlProjectFile_QGMMesh(TMorlProject& project,
                                                   TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile(project, entry,
                       std::make_unique<TMorlProjectDataHandlerEntryInfo_QGMMesh>()) {}
TMorlProjectDataHandlerEntryInfo_QGMMesh& TMorlProjectFile_QGMMesh::GetMeshInfo() const {
  return InfoAs<TMorlProjectDataHandlerEntryInfo_QGMMesh>(*this);
}
bool TMorlProjectFile_QGMMesh::Matches(const TUUID& uuid) const {
  return GetMeshInfo().UUID.IsEqual(uuid);
}
bool TMorlProjectFile_QGMMesh::NeedsLoading() const {
  const TMorlProjectDataHandlerEntryInfo_QGMMesh& info = GetMeshInfo();
  // An entry without a stored use count is loaded, since nothing says that it was unused; a stored
  // count of 0 leaves it out.
  return !info.HasUseCount || info.UseCount > 0;
}
std::unique_ptr<TQGM_BasicMesh> TMorlProjectFile_QGMMesh::CreateMesh() {
  TStream& data = GetEntry().GetDataStream();
  // The stream belongs to the entry and keeps its position between uses, so each reader goes back
  // to the start first.
  data.SetPosition(0);
  return TQGM_BasicMesh::CreateFromCompactStream(data);
}
TUUID TMorlProjectFile_QGMMesh::GetUUID() const { return GetMeshInfo().UUID; }
float TMorlProjectFile_QGMMesh::GetLOD() const { return GetMeshInfo().LOD; }

TMorlProjectDataHandlerEntryInfo_MeshFile& TMorlProjectFile_MeshFile::GetMeshInfo() const {
  return InfoAs<TMorlProjectDataHandlerEntryInfo_MeshFile>(*this);
}
bool TMorlProjectFile_MeshFile::Matches(const TUUID& uuid) const {
  return GetMeshInfo().UUID.IsEqual(uuid);
}
TUUID TMorlProjectFile_MeshFile::GetUUID() const { return GetMeshInfo().UUID; }
float TMorlProjectFile_MeshFile::GetLOD() const { return GetMeshInfo().LOD; }
// Does not return: the CreateMesh methods rely on this, as they have no return statement after
// their catch.
void TMorlProjectFile_MeshFile::RaiseImportError(const std::string& message) const {
  throw EMorlProjectError("morlproject import error (#" + GetMeshInfo().Meta + "): " + message);
}

const TMorlProjectFileClass& TMorlProjectFile_STLMesh::Class() {
  return ItemClass<TMorlProjectFile_STLMesh>();
}
TMorlProjectFile_STLMesh::TMorlProjectFile_STLMesh(TMorlProject& project,
                                                   TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile_MeshFile(project, entry,
                                std::make_unique<TMorlProjectDataHandlerEntryInfo_STLMesh>()) {}
std::unique_ptr<TQGM_BasicMesh> TMorlProjectFile_STLMesh::CreateMesh() {
  // Failures of the stream, the STL reader and the mesh builder alike reach the caller as one
  // import error that carries the entry's Meta text.
  try {
    TStream& data = GetEntry().GetDataStream();
    data.SetPosition(0);
    TSTLFile stl(&data, false);
    return TQGM_BasicMesh::CreateFromSTLFile(stl, {});
  } catch (const std::exception& e) {
    RaiseImportError(e.what());
  }
}

const TMorlProjectFileClass& TMorlProjectFile_X3DMesh::Class() {
  return ItemClass<TMorlProjectFile_X3DMesh>();
}
TMorlProjectFile_X3DMesh::TMorlProjectFile_X3DMesh(TMorlProject& project,
                                                   TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile_MeshFile(project, entry,
                                std::make_unique<TMorlProjectDataHandlerEntryInfo_X3DMesh>()) {}
TMorlProjectDataHandlerEntryInfo_X3DMesh& TMorlProjectFile_X3DMesh::GetX3DInfo() const {
  return InfoAs<TMorlProjectDataHandlerEntryInfo_X3DMesh>(*this);
}
std::unique_ptr<TQGM_BasicMesh> TMorlProjectFile_X3DMesh::CreateMesh() {
  try {
    // Both X3D forms share this method and differ only in the reader taken. The result is used
    // without a check, so both extensions have to stay in the reader table.
    const TMeshReaderEntry& reader = *FindMeshReader(IsBinary() ? ".x3db" : ".x3d");
    // The model names its textures by file name; those the project brought into the texture
    // store are handed over under that name. Other names are looked up in the private
    // temporary folder, where no file of the model lies.
    TQGM_TextureDataSource_MappedFile textures(GetTempFolder());
    for (const TMorlProjectDataHandlerEntryInfo_X3DMeshTextureInfo& reference :
         GetX3DInfo().Textures) {
      // A reference whose texture is not in the store is passed over here and raises no error at
      // this point.
      if (TQGM_TextureStream* texture =
              TQGM_TextureStreamManager::FindTexture(reference.TextureUUID))
        textures.AddExistingStream(reference.DecodedFileName, *texture);
    }
    TStream& data = GetEntry().GetDataStream();
    data.SetPosition(0);
    return reader.ReadStream(data, GetMeshInfo().Meta, &textures, nullptr, nullptr);
  } catch (const std::exception& e) {
    RaiseImportError(e.what());
  }
}

const TMorlProjectFileClass& TMorlProjectFile_X3DBMesh::Class() {
  return ItemClass<TMorlProjectFile_X3DBMesh>();
}

const TMorlProjectFileClass& TMorlProjectFile_Texture::Class() {
  return ItemClass<TMorlProjectFile_Texture>();
}
TMorlProjectFile_Texture::TMorlProjectFile_Texture(TMorlProject& project,
                                                   TMorlProjectDataHandlerEntry& entry)
    : TMorlProjectFile(project, entry,
                       std::make_unique<TMorlProjectDataHandlerEntryInfo_Texture>()) {}
TMorlProjectDataHandlerEntryInfo_Texture& TMorlProjectFile_Texture::GetTextureInfo() const {
  return InfoAs<TMorlProjectDataHandlerEntryInfo_Texture>(*this);
}
bool TMorlProjectFile_Texture::Matches(const TUUID& uuid) const {
  return GetTextureInfo().UUID.IsEqual(uuid);
}
void TMorlProjectFile_Texture::LoadIntoTextureStore() {
  const TMorlProjectDataHandlerEntryInfo_Texture& info = GetTextureInfo();
  // The store holds one texture per UUID. When it is already there, nothing is read, so loading a
  // project twice adds no copies.
  if (TQGM_TextureStreamManager::FindTexture(info.UUID) != nullptr) return;
  const TTextureKind kind = GetTextureKindFromExtension(info.KindWord);
  // The name is made from the UUID, so two textures of the same kind do not get the same name.
  const std::string name = info.UUID.ToString() + "." + GetTextureKindName(kind);
  TStream& data = GetEntry().GetDataStream();
  data.SetPosition(0);
  // The saved UUID is handed on because X3D items name their textures by it, and because
  // SaveTextures uses it to see that the project already holds the texture.
  TQGM_TextureStreamManager::AddTexture(data, kind, &info.UUID, name);
}

// ---- Class registry ----------------------------------------------------------------------------

void TMorlProjectFileClassHandler::Register(const TMorlProjectFileClass& fileClass) {
  // Find returns the first match, so a second class with the same id would be registered but never
  // used.
  if (Find(fileClass.TypeID) != nullptr)
    throw EKorvane("morlproject file class " + std::to_string(fileClass.TypeID) +
                   " already registered");
  Classes.push_back(&fileClass);
}

const TMorlProjectFileClass* TMorlProjectFileClassHandler::Find(int32_t typeID) const {
  for (const TMorlProjectFileClass* fileClass : Classes)
    if (fileClass->TypeID == typeID) return fileClass;
  return nullptr;
}

// ---- Project -----------------------------------------------------------------------------------

TMorlProject::TMorlProject(std::unique_ptr<TMorlProjectDataHandler> container)
    : Container(std::move(container)) {}

TMorlProject::~TMorlProject() = default;

// Called by the Create functions after construction, not by the constructor, because
// RegisterFileClasses is virtual and a base constructor would not reach the version 2 override.
// The classes have to be registered first, since both the backward count and the creation of items
// look them up.
void TMorlProject::CreateFiles() {
  RegisterFileClasses();
  const int32_t count = Container->GetEntryCount();
  // Only a project file keeps its entries in the order they were saved. Counted back from the
  // end: known entries that are no XML state, as long as an XML state comes before them.
  int32_t finished = count;
  // In other containers finished stays at count, so every entry of a known type gets an item.
  if (dynamic_cast<TMorlProjectDataHandler_File*>(Container.get()) != nullptr) {
    int32_t first = count;
    // For the entries mesh, XML state, mesh, mesh the walk ends with first = 2. Entry 1 is an XML
    // state, so finished becomes 2 and the last two meshes count as unfinished.
    while (first > 0) {
      const int32_t typeID = Container->GetEntry(first - 1)->GetTypeID();
      // An unknown type ends the walk as well. The entry before first is then no XML state, so
      // nothing is taken as unfinished.
      if (typeID == TMorlProjectFile_XMLData::TypeID || ClassHandler.Find(typeID) == nullptr) break;
      --first;
    }
    // When no XML state is found, first reaches 0 and the whole file counts as finished.
    if (first > 0 &&
        Container->GetEntry(first - 1)->GetTypeID() == TMorlProjectFile_XMLData::TypeID)
      finished = first;
  }
  UnfinishedCount = count - finished;
  for (int32_t i = finished; i < count; ++i)
    if (IsMeshType(Container->GetEntry(i)->GetTypeID())) ++UnfinishedMeshCount;
  // Unfinished entries get no item, so the loaders and FindMeshFile do not see them, and a mesh
  // that exists only there is written anew by SaveMeshes.
  for (int32_t i = 0; i < finished; ++i) {
    TMorlProjectDataHandlerEntry& entry = *Container->GetEntry(i);
    if (const TMorlProjectFileClass* fileClass = ClassHandler.Find(entry.GetTypeID()))
      Files.push_back(fileClass->Create(*this, entry));
    else
      ++UnknownEntryCount;
  }
}

void TMorlProject::DropUnfinishedEntries() {
  // Only while they are still the last entries: entries added since came after them.
  auto* file = dynamic_cast<TMorlProjectDataHandler_File*>(Container.get());
  if (UnfinishedCount == 0 || file == nullptr || file->IsReadOnly()) return;
  const int32_t count = Container->GetEntryCount();
  const int32_t from = count - UnfinishedCount;
  // Unfinished entries have no items, so an item among the last UnfinishedCount entries was added
  // after loading. With 10 entries of which 3 are unfinished, one more entry gives count 11 and
  // from 8; the new entry at index 10 has an item, so nothing is dropped.
  const bool last = std::none_of(Files.begin(), Files.end(), [&](const auto& item) {
    for (int32_t i = from; i < count; ++i)
      if (&item->GetEntry() == Container->GetEntry(i)) return true;
    return false;
  });
  if (last) file->DropEntriesFrom(from);
  // Cleared even when the entries had to stay, so a later call returns at once and cannot take
  // newer entries for unfinished ones.
  UnfinishedCount = 0;
  UnfinishedMeshCount = 0;
}

TMorlProjectFile* TMorlProject::GetFile(int32_t index) const {
  if (index < 0 || index >= GetFileCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Files[static_cast<size_t>(index)].get();
}

TMorlProjectFile* TMorlProject::AddFile(const TMorlProjectFileClass& fileClass, TStream& data,
                                        const TMorlProjectDataHandlerEntryInfo& info) {
  TMorlProjectDataHandlerEntry* entry = Container->AddEntry(data, info, fileClass.TypeID);
  // The container may decline the entry. Callers have to expect null, and the list of items is
  // then unchanged.
  if (entry == nullptr) return nullptr;
  // The new item reads its info back from the entry and does not keep the one passed in.
  Files.push_back(fileClass.Create(*this, *entry));
  return Files.back().get();
}

void TMorlProject::RollBack() {
  // The container goes first, because only its remaining entries show which items have to go.
  Container->RollBack();
  std::vector<const TMorlProjectDataHandlerEntry*> kept;
  for (int32_t i = 0; i < Container->GetEntryCount(); ++i) kept.push_back(Container->GetEntry(i));
  // Only addresses are compared, since the entry behind an item may no longer exist. Pointers to
  // erased items that others still hold must not be followed afterwards.
  std::erase_if(Files, [&kept](const std::unique_ptr<TMorlProjectFile>& file) {
    return std::find(kept.begin(), kept.end(), &file->GetEntry()) == kept.end();
  });
}

IProjectMeshFile* TMorlProject::FindMeshFile(const TUUID& uuid) const {
  for (const auto& file : Files) {
    // The interface decides, not one class, so compact meshes and imported mesh files are found
    // the same way. Items without the interface are passed over.
    auto* meshFile = dynamic_cast<IProjectMeshFile*>(file.get());
    if (meshFile != nullptr && meshFile->Matches(uuid)) return meshFile;
  }
  return nullptr;
}

// ---- Version 1 ---------------------------------------------------------------------------------

std::unique_ptr<TMorlProject_Version1> TMorlProject_Version1::Create(
    std::unique_ptr<TMorlProjectDataHandler> container) {
  std::unique_ptr<TMorlProject_Version1> project(new TMorlProject_Version1(std::move(container)));
  project->CreateFiles();
  return project;
}

void TMorlProject_Version1::RegisterFileClasses() {
  for (const TMorlProjectFileClass* fileClass :
       {&TMorlProjectFile_XMLData::Class(), &TMorlProjectFile_Mesh::Class(),
        &TMorlProjectFile_RasterData::Class(), &TMorlProjectFile_MeshSurface::Class(),
        &TMorlProjectFile_QGS_Slice::Class()})
    GetClassHandler().Register(*fileClass);
}

TMorlProjectFile_XMLData* TMorlProject_Version1::FindLatestXMLData() const {
  TMorlProjectFile_XMLData* latest = nullptr;
  int32_t latestVersion = 0;
  for (int32_t i = 0; i < GetFileCount(); ++i) {
    auto* xml = dynamic_cast<TMorlProjectFile_XMLData*>(GetFile(i));
    // The comparison is strict, so the first of equal versions wins: versions 1, 3, 3, 2 give the
    // second item. A version of 0 or below is never chosen, because the search starts at 0.
    if (xml != nullptr && xml->GetXMLInfo().XMLVersion > latestVersion) {
      latest = xml;
      latestVersion = xml->GetXMLInfo().XMLVersion;
    }
  }
  return latest;
}

std::unique_ptr<TXMLFile> TMorlProject_Version1::ReadLatestXMLState() const {
  const TMorlProjectFile_XMLData* latest = FindLatestXMLData();
  if (latest == nullptr) {
    // A project without items is simply empty and gives null, while items without a usable XML
    // state are reported as damage.
    if (GetFileCount() > 0) RaiseDamagedXMLState();
    return nullptr;
  }
  std::unique_ptr<TXMLFile> document = ReadXMLStateDocument(latest->GetEntry().GetDataStream());
  // An empty root alone is no damage, as the scene may have been empty. It becomes damage when a
  // mesh in use is named by no state. The other states are read only in this case.
  if (document->Root->GetChildCount() == 0 && HoldsUnnamedMeshes()) RaiseDamagedXMLState();
  return document;
}

std::vector<const IProjectMeshFile*> TMorlProject_Version1::MeshesInUse() const {
  std::vector<const IProjectMeshFile*> meshes;
  for (int32_t i = 0; i < GetFileCount(); ++i) {
    // Only a mesh the scene used when it was saved is to be named by its state.
    const auto* mesh = dynamic_cast<const IProjectMeshFile*>(GetFile(i));
    if (mesh != nullptr && mesh->NeedsLoading()) meshes.push_back(mesh);
  }
  return meshes;
}

std::vector<std::pair<const TMorlProjectFile_XMLData*, TXMLStateMeshes>>
TMorlProject_Version1::ReadStateMeshes() const {
  std::vector<std::pair<const TMorlProjectFile_XMLData*, TXMLStateMeshes>> states;
  for (int32_t i = 0; i < GetFileCount(); ++i)
    if (const auto* xml = dynamic_cast<const TMorlProjectFile_XMLData*>(GetFile(i)))
      states.emplace_back(xml, TXMLStateMeshes(xml->GetEntry().GetDataStream()));
  return states;
}

bool TMorlProject_Version1::HoldsUnnamedMeshes() const {
  const auto states = ReadStateMeshes();
  for (const IProjectMeshFile* mesh : MeshesInUse()) {
    const TUUID uuid = mesh->GetUUID();
    // Older states count too: a mesh that an earlier state names can be explained by a part
    // removed since, so only one that no state names is a sign of loss.
    if (std::none_of(states.begin(), states.end(),
                     [&uuid](const auto& state) { return state.second.NamesMesh(uuid); }))
      return true;
  }
  return false;
}

int32_t TMorlProject_Version1::CountMeshesTheLatestStateLeavesOut() const {
  const TMorlProjectFile_XMLData* latest = FindLatestXMLData();
  // Without a state there is nothing to compare with; ReadLatestXMLState reports that case itself.
  if (latest == nullptr) return 0;
  // A state with its scene shows what was saved, also a scene whose parts were all removed.
  if (TXMLStateMeshes(latest->GetEntry().GetDataStream()).HoldsScene()) return 0;
  // newest and lastScene point into this list, so it has to stay unchanged until the count is
  // done.
  const auto states = ReadStateMeshes();
  const TXMLStateMeshes* newest = nullptr;
  // The newest of the older states that hold a scene: the first of equal xmlversions, as for
  // the latest state.
  const TXMLStateMeshes* lastScene = nullptr;
  int32_t lastSceneVersion = 0;
  for (const auto& [xml, state] : states) {
    if (xml == latest) {
      // latest is one of the items read into states, so this branch is reached and newest can be
      // used below without a null check.
      newest = &state;
    } else if (state.HoldsScene() &&
               (lastScene == nullptr || xml->GetXMLInfo().XMLVersion > lastSceneVersion)) {
      lastScene = &state;
      lastSceneVersion = xml->GetXMLInfo().XMLVersion;
    }
  }
  // What the damaged state held is guessed from the scene saved before it and the meshes that
  // no scene names, which a later save added.
  int32_t count = 0;
  // Say the older state holds a scene with meshes A and B, the latest has no scene but names A,
  // and mesh C is named nowhere. A is skipped, B is in the last scene and C is in no scene, so the
  // result is 2.
  for (const IProjectMeshFile* mesh : MeshesInUse()) {
    const TUUID uuid = mesh->GetUUID();
    if (newest->NamesMesh(uuid)) continue;
    const bool inLastScene = lastScene != nullptr && lastScene->NamesMesh(uuid);
    // A state without a scene does not count here, even when it names the mesh. A mesh named only
    // by scenes older than the last one is left out of the count, since it was gone before the
    // latest save.
    const bool inNoScene = std::none_of(states.begin(), states.end(), [&uuid](const auto& state) {
      return state.second.HoldsScene() && state.second.NamesMesh(uuid);
    });
    if (inLastScene || inNoScene) ++count;
  }
  return count;
}

TMorlProjectFile* TMorlProject_Version1::SaveXMLData(const TXMLFile& document) {
  TMorlProjectDataHandlerEntryInfo_XMLData info;
  const TMorlProjectFile_XMLData* latest = FindLatestXMLData();
  // One above the latest version makes FindLatestXMLData choose the new state. The first state
  // gets 1, the lowest version that search accepts.
  info.XMLVersion = latest != nullptr ? latest->GetXMLInfo().XMLVersion + 1 : 1;
  TFastMemoryStream stream(MemoryBlockSize);
  document.SaveToStream(stream, true);
  stream.SetPosition(0);
  info.Timestamp = NowAsDateTime();
  // The state is added beside the older ones, which stay in the project and serve the checks above
  // when the latest is damaged.
  return AddFile(TMorlProjectFile_XMLData::Class(), stream, info);
}

void TMorlProject_Version1::LoadMeshes(TProgressHandler* progress) {
  std::vector<TMorlProjectFile_Mesh*> meshes;
  for (int32_t i = 0; i < GetFileCount(); ++i)
    if (auto* mesh = dynamic_cast<TMorlProjectFile_Mesh*>(GetFile(i))) meshes.push_back(mesh);
  const auto n = static_cast<int32_t>(meshes.size());
  for (int32_t k = 1; k <= n; ++k) {
    TMorlProjectFile_Mesh& item = *meshes[static_cast<size_t>(k - 1)];
    BeginStep(progress, "STATUS_PROJECT_LOADINGMESH", k, n);
    // These items are recognised by hash, and a mesh already in the manager is not read again. Its
    // step is still counted, so the progress reaches the end either way.
    if (MeshManager().FindEntryByHash(item.GetMeshInfo().Hash) == nullptr) {
      TStream& data = item.GetEntry().GetDataStream();
      data.SetPosition(0);
      MeshManager().AddMesh(TQGM_BasicMesh::CreateFromCompactStream(data), nullptr, true);
    }
    EndStep(progress);
  }
}

void TMorlProject_Version1::LoadSlices(TQGS_SliceManager& manager, TProgressHandler* progress) {
  manager.PurgeUnused();
  std::vector<TMorlProjectFile_QGS_Slice*> slices;
  for (int32_t i = 0; i < GetFileCount(); ++i) {
    auto* slice = dynamic_cast<TMorlProjectFile_QGS_Slice*>(GetFile(i));
    if (slice == nullptr) continue;
    const TMorlProjectDataHandlerEntryInfo_QGS_Slice& info = slice->GetSliceInfo();
    // The same rule as for meshes: a missing use count means load, a stored count of 0 means leave
    // out.
    if (!info.HasUseCount || info.UseCount > 0) slices.push_back(slice);
  }
  const auto n = static_cast<int32_t>(slices.size());
  for (int32_t k = 1; k <= n; ++k) {
    TMorlProjectFile_QGS_Slice& item = *slices[static_cast<size_t>(k - 1)];
    BeginStep(progress, "STATUS_PROJECT_LOADINGSLICE", k, n);
    try {
      TStream& data = item.GetEntry().GetDataStream();
      data.SetPosition(0);
      const TMorlProjectDataHandlerEntryInfo_QGS_Slice& info = item.GetSliceInfo();
      TQGS_SliceManagerEntry* entry =
          manager.LoadSliceFile(&data, info.SliceType, info.UUID, false);
      // The link marks the slice as held by this project, so SaveSlices does not write it a second
      // time.
      if (entry != nullptr) entry->ProjectLink = &item;
    } catch (const std::exception& error) {
      // The trees that name this slice leave it out and say so.
      LogException(error, GENERAL, 3);
    }
    // Also reached after a slice that failed, because the catch above does not rethrow, so the
    // progress intervals stay balanced.
    EndStep(progress);
  }
}

void TMorlProject_Version1::SaveSlices(TQGS_SliceManager& manager) {
  for (int32_t i = 0; i < manager.GetCount(); ++i) {
    TQGS_SliceManagerEntry& entry = *manager.GetEntry(i);
    bool held = false;
    // Held means linked to an item of this very project; a slice linked to another project's item
    // is written here too. The link is only compared with the current items, so an outdated one
    // does no harm.
    for (int32_t f = 0; f < GetFileCount() && !held; ++f) held = entry.ProjectLink == GetFile(f);
    if (held) continue;
    TQGS_SliceFile& file = entry.GetSliceFile();
    // A slice file without a stream has no data to copy and is left out of the project.
    if (file.GetStream() == nullptr) continue;
    file.GetStream()->SetPosition(0);
    TMorlProjectFile* item =
        SaveSlice(file.GetClassID(), entry.GetUUID(), entry.GetRefCount(), *file.GetStream());
    // When the container declines the entry, the slice keeps its present stream and link.
    if (item == nullptr) continue;
    // From here on the slice reads from the project's entry and no longer from its former stream,
    // so the entry has to stay as long as the slice file uses it.
    file.SetStream(&item->GetEntry().GetDataStream(), false);
    entry.ProjectLink = item;
  }
}

TMorlProjectFile* TMorlProject_Version1::SaveSlice(int32_t sliceClassID, const TUUID& uuid,
                                                   int32_t useCount, TStream& stream) {
  TMorlProjectDataHandlerEntryInfo_QGS_Slice info;
  info.SliceType = sliceClassID;
  info.UUID = uuid;
  // LoadSlices looks at this count, so a slice saved with 0 is not brought back into the manager.
  info.SetUseCount(useCount);
  return AddFile(TMorlProjectFile_QGS_Slice::Class(), stream, info);
}

// ---- Version 2 ---------------------------------------------------------------------------------

std::unique_ptr<TMorlProject_Version2> TMorlProject_Version2::Create(
    std::unique_ptr<TMorlProjectDataHandler> container) {
  std::unique_ptr<TMorlProject_Version2> project(new TMorlProject_Version2(std::move(container)));
  project->CreateFiles();
  return project;
}

void TMorlProject_Version2::RegisterFileClasses() {
  // Version 1's classes come along, so version 2 projects can also hold XML states, slices and
  // version 1 meshes. The type ids of both lists have to differ, or Register raises.
  TMorlProject_Version1::RegisterFileClasses();
  for (const TMorlProjectFileClass* fileClass :
       {&TMorlProjectFile_QGMMesh::Class(), &TMorlProjectFile_STLMesh::Class(),
        &TMorlProjectFile_X3DMesh::Class(), &TMorlProjectFile_X3DBMesh::Class(),
        &TMorlProjectFile_Texture::Class()})
    GetClassHandler().Register(*fileClass);
}

// The compact streams of different meshes are made on worker threads and added to the
// container in the manager's order, so the file is the same as when they are made one by one.
void TMorlProject_Version2::SaveMeshes(TIntSet* filter) {
  if (GetContainer().ExcludesType(TMorlProjectFile_QGMMesh::TypeID)) return;
  TQGM_MeshManager& manager = MeshManager();
  std::vector<TQGM_MeshManagerEntry*> entries;
  for (int32_t i = 0; i < manager.GetEntryCount(); ++i) {
    TQGM_MeshManagerEntry& entry = *manager.GetEntry(i);
    // The filter holds the internal ids of manager entries, not UUIDs; a null filter lets every
    // entry through.
    if (filter != nullptr && !filter->Contains(entry.InternalId)) continue;
    // A mesh whose UUID the project already holds is not written again, so repeated saves add only
    // new meshes.
    if (FindMeshFile(entry.GetUUID()) != nullptr) continue;
    entries.push_back(&entry);
  }
  std::vector<TQGM_VirtualMesh*> meshes;
  // The meshes are fetched on the calling thread, so the jobs work on plain mesh pointers and do
  // not go through the manager.
  for (TQGM_MeshManagerEntry* entry : entries) meshes.push_back(&entry->GetMesh());
  std::vector<std::unique_ptr<TFastMemoryStream>> streams(entries.size());
  const std::vector<std::exception_ptr> errors = RunOnWorkers(entries.size(), [&](size_t i) {
    // Each job fills its own slot and tags the nodes of its own mesh, which is why no two entries
    // may share a mesh object.
    streams[i] = CompactStreamOf(*meshes[i]);
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    // An error is raised when its mesh has its turn: if the third of five fails, the first two are
    // already in the container and the last two are not added.
    if (errors[i]) std::rethrow_exception(errors[i]);
    AddMeshFile(*streams[i], entries[i]->GetUUID(), entries[i]->GetLODFraction(),
                entries[i]->GetUseCount());
    // All streams are in memory when this loop starts; freeing each after it is added lets the
    // memory shrink as the container grows.
    streams[i].reset();
  }
}

TMorlProjectFile* TMorlProject_Version2::SaveMesh(TQGM_VirtualMesh& mesh, const TUUID& uuid,
                                                  float lod, int32_t useCount) {
  if (GetContainer().ExcludesType(TMorlProjectFile_QGMMesh::TypeID)) return nullptr;
  // The temporary stream ends with this statement, so the returned item has to read from its
  // container entry.
  return AddMeshFile(*CompactStreamOf(mesh), uuid, lod, useCount);
}

std::unique_ptr<TFastMemoryStream> TMorlProject_Version2::CompactStreamOf(TQGM_VirtualMesh& mesh) {
  auto stream = std::make_unique<TFastMemoryStream>(MemoryBlockSize);
  // Numbering has to come before saving, or the stream would refer to nodes by whatever tags an
  // earlier use left.
  NumberNodes(mesh);
  mesh.SaveToCompactStream(*stream, false, nullptr);
  stream->SetPosition(0);
  return stream;
}

TMorlProjectFile* TMorlProject_Version2::AddMeshFile(TStream& compactStream, const TUUID& uuid,
                                                     float lod, int32_t useCount) {
  TMorlProjectDataHandlerEntryInfo_QGMMesh info;
  info.UUID = uuid;
  info.SetUseCount(useCount);
  info.LOD = lod;
  return AddFile(TMorlProjectFile_QGMMesh::Class(), compactStream, info);
}

void TMorlProject_Version2::SaveTextures() {
  // Unused textures are removed first so that they are not written into the project.
  TQGM_TextureStreamManager::RemoveUnused();
  for (int32_t i = 0; i < TQGM_TextureStreamManager::GetTextureCount(); ++i) {
    TQGM_TextureStream& texture = *TQGM_TextureStreamManager::GetTexture(i);
    if (FindTexture(texture.GetUUID()) == nullptr) SaveTexture(texture);
  }
}

TMorlProjectFile_Texture* TMorlProject_Version2::FindTexture(const TUUID& uuid) const {
  for (int32_t i = 0; i < GetFileCount(); ++i) {
    auto* texture = dynamic_cast<TMorlProjectFile_Texture*>(GetFile(i));
    if (texture != nullptr && texture->Matches(uuid)) return texture;
  }
  return nullptr;
}

TMorlProjectFile* TMorlProject_Version2::SaveTexture(TQGM_TextureStream& texture) {
  if (GetContainer().ExcludesType(TMorlProjectFile_Texture::TypeID)) return nullptr;
  TMorlProjectDataHandlerEntryInfo_Texture info;
  info.UUID = texture.GetUUID();
  // LoadIntoTextureStore turns this word back into a kind with GetTextureKindFromExtension, so a
  // kind's name must also be an extension known there.
  info.KindWord = GetTextureKindName(texture.GetKind());
  texture.GetData().SetPosition(0);
  return AddFile(TMorlProjectFile_Texture::Class(), texture.GetData(), info);
}

size_t TMorlProject_Version2::GetMeshWorkerThreads(size_t meshes) {
  // Three meshes on 8 cores give 3 threads and twenty give 8. A processor count below 1 is raised
  // to 1, so meshes still get a thread, while no meshes give 0.
  return std::min<size_t>(meshes,
                          static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount())));
}

void TMorlProject_Version2::LoadMeshes(TProgressHandler* progress) {
  // Version 1 items have no UUID to match and are loaded by their own rule first; the rest of this
  // method deals with items behind the mesh interface.
  TMorlProject_Version1::LoadMeshes(progress);
  std::vector<IProjectMeshFile*> meshes;
  for (int32_t i = 0; i < GetFileCount(); ++i) {
    auto* mesh = dynamic_cast<IProjectMeshFile*>(GetFile(i));
    if (mesh != nullptr && mesh->NeedsLoading()) meshes.push_back(mesh);
  }
  // Compact streams are copied out of the container one by one and read into meshes on
  // worker threads; the meshes go to the manager in the order of the files.
  std::vector<std::unique_ptr<TMemoryStream>> compact(meshes.size());
  for (size_t k = 0; k < meshes.size(); ++k) {
    auto* item = dynamic_cast<TMorlProjectFile_QGMMesh*>(meshes[k]);
    // Meshes in other formats keep a null slot here and are made by CreateMesh in the last loop,
    // on the calling thread.
    if (item == nullptr) continue;
    TStream& data = item->GetEntry().GetDataStream();
    data.SetPosition(0);
    compact[k] = std::make_unique<TMemoryStream>();
    // The copy gives each worker a stream of its own, so the jobs do not move positions or read
    // inside the container.
    compact[k]->CopyFrom(data, data.GetSize());
    compact[k]->SetPosition(0);
  }
  std::vector<std::unique_ptr<TQGM_BasicMesh>> read(meshes.size());
  const std::vector<std::exception_ptr> errors = RunOnWorkers(meshes.size(), [&](size_t k) {
    if (compact[k] == nullptr) return;
    read[k] = TQGM_BasicMesh::CreateFromCompactStream(*compact[k]);
    // The copy is freed as soon as its mesh exists, so both are held together only while the mesh
    // is being read.
    compact[k].reset();
  });
  const auto n = static_cast<int32_t>(meshes.size());
  for (int32_t k = 1; k <= n; ++k) {
    IProjectMeshFile& item = *meshes[static_cast<size_t>(k - 1)];
    BeginStep(progress, "STATUS_PROJECT_LOADINGMESH", k, n);
    // A failed read is raised in file order, after the meshes before it have gone to the manager;
    // those after it are discarded.
    if (errors[static_cast<size_t>(k - 1)]) std::rethrow_exception(errors[static_cast<size_t>(k - 1)]);
    // A null slot without an error means that the item is no compact mesh, so it is read now.
    std::unique_ptr<TQGM_BasicMesh> mesh = read[static_cast<size_t>(k - 1)] != nullptr
                                               ? std::move(read[static_cast<size_t>(k - 1)])
                                               : item.CreateMesh();
    const TUUID uuid = item.GetUUID();
    // Passing the saved UUID ties the manager's entry to this item: SaveMeshes later finds it
    // through FindMeshFile and does not write the mesh again.
    MeshManager().AddMesh(std::move(mesh), &uuid, true).StoredLOD = item.GetLOD();
    EndStep(progress);
  }
}

void TMorlProject_Version2::LoadTextures() {
  for (int32_t i = 0; i < GetFileCount(); ++i) {
    auto* texture = dynamic_cast<TMorlProjectFile_Texture*>(GetFile(i));
    if (texture == nullptr) continue;
    try {
      texture->LoadIntoTextureStore();
    } catch (const std::exception& e) {
      // A texture that cannot be read is logged and the others still load. An X3D mesh that refers
      // to it then does not find it in the store and passes it over.
      LogException(e, GENERAL, 3);
    }
  }
}
