// The engine of a workspace kind: the scene controller that turns imported meshes into parts,
// decides which part operations the workspace offers, gives the boxes the camera and the
// platform use, owns the workspace's undo stack and adds its own display models. Engines
// register once at start-up with the engine handler, which finds them by internal id, by type
// or as the default engine.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/Matrix.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TFileImportEntry;
class TOGLmeshModel;
class TOGLmodelRBTree;
class TOGLrenderEngineClass;
class TOGLstate;
class TProgressHandler;
class TQGM_MeshManagerEntry;
class TQGM_MeshTree;
class TQGM_MeshTreeHandler;
class TQGM_MeshTreeMesh;
class TQMS_UndoManager;
class TXMLNode;

// What an engine reaches of the workspace module at the end of an import; never frees it.
class IDefaultModuleImportInterface {
public:
  virtual void FocusCurrentPart(int32_t partId) = 0;
  virtual void PushPartAddUndo(TQGM_MeshTreeMesh* part) = 0;
  virtual void RefreshAfterPartChange() = 0;
  virtual void RefreshSnapInAndFrames(bool flag) = 0;
  virtual void ZoomToMarkedParts() = 0;
  virtual TQGM_MeshTree* GetActiveMeshTree() = 0;
  // Kept for the parts operations; the engines do not call it.
  virtual void ImportFinished(int32_t value) = 0;

protected:
  ~IDefaultModuleImportInterface() = default;
};

// The factors an import entry asks for a mesh: copies, scaling and level of detail.
struct TKorvaneEngineFileAddingProperty {
  int32_t Key = 0;
  int32_t Count = 1;
  float Scaling = 1.0f;
  float LevelOfDetail = 1.0f;
};

// One support entry of a part: a support mesh placed by a matrix, shown by a copy of the
// mesh's display model.
class TEnginePartTreeEntry {
public:
  // The owner's UUID text is kept for the record; the matrix starts as the identity.
  TEnginePartTreeEntry(int32_t key, const std::string& partUUID, const std::string& ownerUUID);
  ~TEnginePartTreeEntry();
  TEnginePartTreeEntry(const TEnginePartTreeEntry&) = delete;
  TEnginePartTreeEntry& operator=(const TEnginePartTreeEntry&) = delete;

  // Takes a use of the new entry before the old one is released; the display model is made
  // again from the entry's shared model under the matrix.
  void SetSupportMesh(TQGM_MeshManagerEntry* meshEntry);
  void ReleaseSupportMesh();
  // "partuuid", "supporttype" and, with a support mesh, "supportmesh".
  void SaveToXML(TXMLNode& node) const;
  // A support-mesh UUID that the mesh manager does not hold leaves no support mesh.
  void LoadFromXML(const TXMLNode& node);

  int32_t GetKey() const { return Key; }
  const std::string& GetOwnerUUID() const { return OwnerUUID; }
  TQGM_MeshManagerEntry* GetSupportMesh() const { return SupportMesh; }
  TOGLmeshModel* GetDisplayModel() const { return DisplayModel.get(); }
  const TOutboxRecord& GetSupportBox() const { return SupportBox; }

  TMMatrix Matrix;
  std::string PartUUID;
  uint8_t SupportType = 0;

private:
  int32_t Key;
  std::string OwnerUUID;
  TQGM_MeshManagerEntry* SupportMesh = nullptr;
  TOutboxRecord SupportBox{};
  std::unique_ptr<TOGLmeshModel> DisplayModel;
};

// The support entries of an engine, in a list and by part UUID text (case-sensitive).
class TEnginePartTree {
public:
  TEnginePartTree();
  ~TEnginePartTree();
  TEnginePartTree(const TEnginePartTree&) = delete;
  TEnginePartTree& operator=(const TEnginePartTree&) = delete;

  // A new entry that the tree does not list yet: Insert lists it.
  std::unique_ptr<TEnginePartTreeEntry> CreateEntry(int32_t key, const std::string& partUUID,
                                                    const std::string& ownerUUID) const;
  TEnginePartTreeEntry* Insert(std::unique_ptr<TEnginePartTreeEntry> entry);
  TEnginePartTreeEntry* FindEntry(const std::string& partUUID) const;
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  TEnginePartTreeEntry* GetEntry(int32_t index) const;
  // One "entry" child per entry, in list order.
  void SaveToXML(TXMLNode& node) const;
  // Each "entry" child goes to the listed entry of its part UUID; an element that cannot be
  // read is logged and skipped.
  void LoadFromXML(const TXMLNode& node);

  const std::string ElementName = "parttree";

private:
  std::vector<std::unique_ptr<TEnginePartTreeEntry>> Entries;
  std::map<std::string, TEnginePartTreeEntry*> ByPartUUID;
};

class TKorvaneEngine : public TInterfacedObjectNoRefCount {
public:
  // Draws the internal id from the process-wide running counter; part tree and undo manager.
  TKorvaneEngine();
  ~TKorvaneEngine() override;
  TKorvaneEngine(const TKorvaneEngine&) = delete;
  TKorvaneEngine& operator=(const TKorvaneEngine&) = delete;

  // Support models of the part tree carry ids from here on, one per entry index.
  static constexpr int32_t SupportModelIdBase = 0x18000000;

  virtual int32_t GetEngineType() = 0;
  virtual void SetState(int32_t value) { State = value; }
  virtual void SetTreeHandler(TQGM_MeshTreeHandler*) {}
  // Called once for every engine while the workspace module sets itself up.
  virtual void AttachModule(IDefaultModuleImportInterface*) {}
  // Kinds: 0 part tool bar, 1 combining operations, 2 cloning, 3 dragging, 4 volume cut.
  // The base allows none.
  virtual bool AllowsOperation(int32_t) { return false; }
  // Modes 0 visible parts, 1 selected visible parts, 2 platform, 3 parts and platform. The
  // base answers a zero box.
  virtual void GetPlatformOutbox(TQGM_MeshTree* tree, int32_t mode, TOutboxRecord& box);
  virtual void ShowFrame() {}
  virtual void RefreshFrame() {}
  // Called for every engine after the translation tables were reloaded.
  virtual void LanguageChanged() {}
  // True when parts may be added to the engine's workspace; the workbenches that work on parts
  // offer their entries only then.
  virtual bool CanAcceptParts() { return false; }
  // True makes the engine handler keep this engine as its default engine on registration.
  virtual bool IsDefaultEngine() { return false; }
  // Turns a mesh the mesh manager holds into a part; progress and importEntry may be nil. The
  // base raises "Abstract Error": every engine that imports supplies it.
  virtual void AddPart(IDefaultModuleImportInterface* module, TQGM_MeshManagerEntry* meshEntry,
                       const std::string& name, TProgressHandler* progress,
                       const TFileImportEntry* importEntry);
  virtual void SaveToXML(TXMLNode&, TQGM_MeshTree*) {}
  virtual void LoadFromXML(const TXMLNode&, TQGM_MeshTree*) {}
  virtual void ProjectReset() {}
  // Opens an import with a fresh, empty record of import factors.
  virtual void BeginImport();
  // Closes it: the record is dropped.
  virtual void EndImport(IDefaultModuleImportInterface* module, bool deselectFirst);
  virtual void Idle() {}
  // Unsaved changes of the workspace this engine controls.
  virtual bool IsModified() { return false; }
  virtual void PartDuplicated(int32_t, int32_t) {}
  virtual void SceneChanged() {}
  // Called for every engine when the settings changed.
  virtual void ApplySettings() {}
  // The display models of the part tree, with their ids.
  virtual void AddSceneModels(TOGLmodelRBTree& models);
  virtual void AddOverlayModels(TOGLmodelRBTree&) {}
  virtual void SetRenderEngineClass(const TOGLrenderEngineClass* engineClass) {
    RenderEngineClass = engineClass;
  }
  // Support models take the colour "default_easysupport_support".
  virtual void UpdateRenderState(TOGLstate& state);

  // Records the factors for the key while an import is open, unless they ask for one copy at
  // scale and detail 1 (within 0.0001) or the key is recorded already.
  void AddFileAddingProperty(int32_t key, int32_t count, float scaling, float levelOfDetail);
  void AddFileAddingPropertyFromEntry(int32_t key, const TFileImportEntry& importEntry);
  // Nil outside an open import or for a key without a record.
  const TKorvaneEngineFileAddingProperty* FindFileAddingProperty(int32_t key) const;
  bool IsImportOpen() const { return ImportFactors != nullptr; }

  int32_t GetInternalId() const { return InternalId; }
  int32_t GetState() const { return State; }
  const TOGLrenderEngineClass* GetRenderEngineClass() const { return RenderEngineClass; }
  TQMS_UndoManager* GetUndoManager() const { return UndoManager.get(); }
  TEnginePartTree& GetPartTree() const { return *PartTree; }

private:
  int32_t InternalId;
  int32_t State = 0;
  const TOGLrenderEngineClass* RenderEngineClass = nullptr;
  std::unique_ptr<std::map<int32_t, TKorvaneEngineFileAddingProperty>> ImportFactors;
  std::unique_ptr<TEnginePartTree> PartTree;
  std::unique_ptr<TQMS_UndoManager> UndoManager;
};
