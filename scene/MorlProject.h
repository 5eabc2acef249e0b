// A project: typed items over the entries of a project container, the registry of item classes
// per format version, and the operations that save the program's meshes, textures, slices and
// XML state into a project and load them back.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/UUIDGenerator.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/MorlProjectEntryInfos.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TFastMemoryStream;
class TIntSet;
class TMorlProject;
class TMorlProjectFile;
class TProgressHandler;
class TQGM_BasicMesh;
class TQGM_TextureStream;
class TQGM_VirtualMesh;
class TQGS_SliceManager;
class TXMLFile;

// An item class: the type id it is registered under and writes into the directory, and its
// constructor, which reads the item's metadata from the entry.
struct TMorlProjectFileClass {
  int32_t TypeID;
  std::unique_ptr<TMorlProjectFile> (*Create)(TMorlProject& project,
                                              TMorlProjectDataHandlerEntry& entry);
};

// One item per container entry of a known type; it owns the entry's decoded metadata. Its data
// is read through the entry's data stream.
class TMorlProjectFile : public TInterfacedObjectNoRefCount {
public:
  virtual int32_t GetTypeID() const = 0;

  TMorlProject& GetProject() const { return Project; }
  TMorlProjectDataHandlerEntry& GetEntry() const { return Entry; }
  TMorlProjectDataHandlerEntryInfo& GetInfo() const { return *Info; }

protected:
  // Takes the info and fills it from the entry's metadata.
  TMorlProjectFile(TMorlProject& project, TMorlProjectDataHandlerEntry& entry,
                   std::unique_ptr<TMorlProjectDataHandlerEntryInfo> info);

private:
  TMorlProject& Project;
  TMorlProjectDataHandlerEntry& Entry;
  std::unique_ptr<TMorlProjectDataHandlerEntryInfo> Info;
};

// The items that hold a mesh (types 10 to 13), treated alike by loading and saving.
class IProjectMeshFile {
public:
  // The stored mesh UUID has the same 16 bytes.
  virtual bool Matches(const TUUID& uuid) const = 0;
  virtual bool NeedsLoading() const = 0;
  // A new mesh from the item's data. Mesh files report failures as
  // "morlproject import error (#<meta text>): <message>".
  virtual std::unique_ptr<TQGM_BasicMesh> CreateMesh() = 0;
  virtual TUUID GetUUID() const = 0;
  virtual float GetLOD() const = 0;

protected:
  ~IProjectMeshFile() = default;
};

class TMorlProjectFile_XMLData : public TMorlProjectFile {
public:
  static constexpr int32_t TypeID = 1;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_XMLData(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
  TMorlProjectDataHandlerEntryInfo_XMLData& GetXMLInfo() const;
};

// Older meshes by geometry digest.
class TMorlProjectFile_Mesh : public TMorlProjectFile {
public:
  static constexpr int32_t TypeID = 2;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_Mesh(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
  TMorlProjectDataHandlerEntryInfo_Mesh& GetMeshInfo() const;
};

// Kept, never interpreted.
class TMorlProjectFile_RasterData : public TMorlProjectFile {
public:
  static constexpr int32_t TypeID = 5;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_RasterData(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
};

// Kept, never interpreted.
class TMorlProjectFile_MeshSurface : public TMorlProjectFile {
public:
  static constexpr int32_t TypeID = 8;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_MeshSurface(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
};

// A slice file's source bytes in the format of its slice class.
class TMorlProjectFile_QGS_Slice : public TMorlProjectFile {
public:
  static constexpr int32_t TypeID = 9;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_QGS_Slice(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
  TMorlProjectDataHandlerEntryInfo_QGS_Slice& GetSliceInfo() const;
};

// A mesh of the mesh manager as a compact mesh stream.
class TMorlProjectFile_QGMMesh : public TMorlProjectFile, public IProjectMeshFile {
public:
  static constexpr int32_t TypeID = 10;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_QGMMesh(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
  TMorlProjectDataHandlerEntryInfo_QGMMesh& GetMeshInfo() const;

  bool Matches(const TUUID& uuid) const override;
  // Only when the stored use count is above 0; always when none is stored.
  bool NeedsLoading() const override;
  // The compact stream reader's errors pass unchanged.
  std::unique_ptr<TQGM_BasicMesh> CreateMesh() override;
  TUUID GetUUID() const override;
  float GetLOD() const override;
};

// The common part of the imported mesh files (types 11 to 13).
class TMorlProjectFile_MeshFile : public TMorlProjectFile, public IProjectMeshFile {
public:
  TMorlProjectDataHandlerEntryInfo_MeshFile& GetMeshInfo() const;

  bool Matches(const TUUID& uuid) const override;
  bool NeedsLoading() const override { return true; }
  TUUID GetUUID() const override;
  float GetLOD() const override;

protected:
  using TMorlProjectFile::TMorlProjectFile;
  // "morlproject import error (#<meta text>): <message>".
  [[noreturn]] void RaiseImportError(const std::string& message) const;
};

// A binary STL file.
class TMorlProjectFile_STLMesh : public TMorlProjectFile_MeshFile {
public:
  static constexpr int32_t TypeID = 11;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_STLMesh(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
  std::unique_ptr<TQGM_BasicMesh> CreateMesh() override;
};

// An X3D file in text encoding, read by the X3D reader of the reader table with its material
// colours applied; the textures it names come from the texture store where the entry's info
// refers to them. A document the reader refuses raises
// "morlproject import error (#<meta text>): <the reader's message>".
class TMorlProjectFile_X3DMesh : public TMorlProjectFile_MeshFile {
public:
  static constexpr int32_t TypeID = 12;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_X3DMesh(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
  TMorlProjectDataHandlerEntryInfo_X3DMesh& GetX3DInfo() const;
  virtual bool IsBinary() const { return false; }
  std::unique_ptr<TQGM_BasicMesh> CreateMesh() override;
};

// An X3D file in binary encoding.
class TMorlProjectFile_X3DBMesh : public TMorlProjectFile_X3DMesh {
public:
  static constexpr int32_t TypeID = 13;
  static const TMorlProjectFileClass& Class();
  using TMorlProjectFile_X3DMesh::TMorlProjectFile_X3DMesh;
  int32_t GetTypeID() const override { return TypeID; }
  bool IsBinary() const override { return true; }
};

// A texture image file of the texture store.
class TMorlProjectFile_Texture : public TMorlProjectFile {
public:
  static constexpr int32_t TypeID = 14;
  static const TMorlProjectFileClass& Class();
  TMorlProjectFile_Texture(TMorlProject& project, TMorlProjectDataHandlerEntry& entry);
  int32_t GetTypeID() const override { return TypeID; }
  TMorlProjectDataHandlerEntryInfo_Texture& GetTextureInfo() const;

  bool Matches(const TUUID& uuid) const;
  // Adds a copy of the image to the texture store under the stored UUID, named
  // "<UUID>.<extension word>", unless the store has that UUID already.
  void LoadIntoTextureStore();
};

class TMorlProjectFileClassHandler {
public:
  // Raises "morlproject file class <type id> already registered".
  void Register(const TMorlProjectFileClass& fileClass);
  const TMorlProjectFileClass* Find(int32_t typeID) const;

private:
  std::vector<const TMorlProjectFileClass*> Classes;
};

// Also the context that module options receive while a scene is saved into or read from it.
class TMorlProject : public TObject {
public:
  virtual ~TMorlProject();
  TMorlProject(const TMorlProject&) = delete;
  TMorlProject& operator=(const TMorlProject&) = delete;

  virtual int32_t GetVersion() const = 0;

  int32_t GetFileCount() const { return static_cast<int32_t>(Files.size()); }
  // Raises "List index out of bounds (<index>)" for a bad index.
  TMorlProjectFile* GetFile(int32_t index) const;
  // Stores the stream and the info as a new container entry of the class's type and returns
  // its item; the caller keeps stream and info.
  TMorlProjectFile* AddFile(const TMorlProjectFileClass& fileClass, TStream& data,
                            const TMorlProjectDataHandlerEntryInfo& info);
  // The first mesh item of the UUID, or none.
  IProjectMeshFile* FindMeshFile(const TUUID& uuid) const;

  TMorlProjectDataHandler& GetContainer() const { return *Container; }
  TMorlProjectFileClassHandler& GetClassHandler() { return ClassHandler; }
  // Makes the saved project the stored one (TMorlProjectDataHandler::finish): a project saved
  // into a new container and freed without it leaves the old file as it was.
  void finish() { Container->finish(); }
  // Takes back a failed save (TMorlProjectDataHandler::RollBack) with the items of the entries
  // it added.
  void RollBack();
  // A save writes its XML state last: entries after the last XML state of a project file, when
  // it was opened, are what a save that was killed left (or a newer state whose type was
  // changed), and nothing reads them. They get no items, and DropUnfinishedEntries takes them
  // out of the file before the next save, so the user is to be told of them on opening.
  int32_t GetUnfinishedEntryCount() const { return UnfinishedCount; }
  // Those of them whose type is a mesh's.
  int32_t GetUnfinishedMeshCount() const { return UnfinishedMeshCount; }
  void DropUnfinishedEntries();
  // Entries of a type no registered class reads: written by another version, or damaged.
  int32_t GetUnknownEntryCount() const { return UnknownEntryCount; }

protected:
  explicit TMorlProject(std::unique_ptr<TMorlProjectDataHandler> container);
  virtual void RegisterFileClasses() = 0;
  // Registers the classes of the actual class, then makes an item for every entry of a
  // registered type, in entry order; entries of other types get none.
  void CreateFiles();

private:
  std::unique_ptr<TMorlProjectDataHandler> Container;
  TMorlProjectFileClassHandler ClassHandler;
  int32_t UnfinishedCount = 0;
  int32_t UnfinishedMeshCount = 0;
  int32_t UnknownEntryCount = 0;
  // Freed before the container, whose entries the items refer to.
  std::vector<std::unique_ptr<TMorlProjectFile>> Files;
};

// Format version 1: XML state, older meshes by digest, slices.
class TMorlProject_Version1 : public TMorlProject {
public:
  // Owns the container from here on, also when reading its items fails.
  static std::unique_ptr<TMorlProject_Version1> Create(
      std::unique_ptr<TMorlProjectDataHandler> container);

  int32_t GetVersion() const override { return 1; }

  // The XML item of the highest xmlversion above 0 (the first of equal ones), or none.
  TMorlProjectFile_XMLData* FindLatestXMLData() const;
  // The latest XML state read as a document, so that a damaged one is found before anything
  // of an open project is given up; none for a project without items. Raises
  // "invalid morlproject xml data!" where the project would show less than was saved: items
  // but no state, a state without an element or that does not parse, a top element that is
  // not the project's own "root", or a state that holds nothing below it while the project
  // holds meshes in use that no state names as meshes.
  std::unique_ptr<TXMLFile> ReadLatestXMLState() const;
  // The meshes in use when saved that the latest XML state leaves out where it holds no scene
  // of parts, else 0. A save writes a scene also when every part was removed, and such a state
  // shows what was saved; one without a scene is damaged or not written by this program, and
  // opens without parts. What it held is not known: counted are the meshes in use that it does
  // not name and that the newest older state with a scene names, or that no state with a scene
  // names (a later save added them).
  int32_t CountMeshesTheLatestStateLeavesOut() const;
  // Adds the document as a new XML item whose xmlversion follows the latest one.
  TMorlProjectFile* SaveXMLData(const TXMLFile& document);
  // Adds the older meshes (type 2) whose digest no live mesh has to the mesh manager.
  void LoadMeshes(TProgressHandler* progress);
  // Purges the manager's unused entries, then recreates every needed slice item (a stored use
  // count above 0, or none stored) under its UUID; the file reads from the item's data window,
  // so the project must live as long as the file. A slice that fails is logged and skipped.
  void LoadSlices(TQGS_SliceManager& manager, TProgressHandler* progress);
  // Stores every file of the manager that has a source stream and no item of this project yet;
  // the file then reads from its new item.
  void SaveSlices(TQGS_SliceManager& manager);
  // Adds the slice file's source bytes with their class id, UUID and use count.
  TMorlProjectFile* SaveSlice(int32_t sliceClassID, const TUUID& uuid, int32_t useCount,
                              TStream& stream);

protected:
  using TMorlProject::TMorlProject;
  void RegisterFileClasses() override;

private:
  // A mesh item to be loaded (in use when it was saved) that no XML state names as a mesh.
  bool HoldsUnnamedMeshes() const;
  // Every XML item with what its state names.
  std::vector<std::pair<const TMorlProjectFile_XMLData*, TXMLStateMeshes>> ReadStateMeshes() const;
  // The mesh items to be loaded: those in use when they were saved.
  std::vector<const IProjectMeshFile*> MeshesInUse() const;
};

// Format version 2: adds the meshes of the mesh manager, imported mesh files and textures.
class TMorlProject_Version2 : public TMorlProject_Version1 {
public:
  static std::unique_ptr<TMorlProject_Version2> Create(
      std::unique_ptr<TMorlProjectDataHandler> container);

  int32_t GetVersion() const override { return 2; }

  // Every live mesh of the mesh manager (of the filter's internal ids when one is given) that
  // has no item in this project yet.
  void SaveMeshes(TIntSet* filter);
  TMorlProjectFile* SaveMesh(TQGM_VirtualMesh& mesh, const TUUID& uuid, float lod,
                             int32_t useCount);
  // Frees the unused textures of the texture store, then saves those without an item.
  void SaveTextures();
  TMorlProjectFile_Texture* FindTexture(const TUUID& uuid) const;
  TMorlProjectFile* SaveTexture(TQGM_TextureStream& texture);
  // The older meshes first (version 1), then every mesh item that needs loading, into the mesh
  // manager under its UUID, with its stored level of detail.
  void LoadMeshes(TProgressHandler* progress);
  // Failures of single textures are logged and skipped.
  void LoadTextures();
  // The threads that save or load that many meshes side by side: one per processor the process
  // may use, no more than the meshes.
  static size_t GetMeshWorkerThreads(size_t meshes);

protected:
  using TMorlProject_Version1::TMorlProject_Version1;
  void RegisterFileClasses() override;

private:
  // Numbers the nodes and writes the mesh's compact stream into memory, at position 0.
  static std::unique_ptr<TFastMemoryStream> CompactStreamOf(TQGM_VirtualMesh& mesh);
  TMorlProjectFile* AddMeshFile(TStream& compactStream, const TUUID& uuid, float lod,
                                int32_t useCount);
};
