// Module options: document objects that modules attach to parts (a mesh repair in progress, a
// part analysis, measurements, an inspection plan). Each part and part tree holds them in one
// option handler, which writes them into the project under the part's element; a process-wide
// registrator maps the type ids of the elements back to option classes.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/Matrix.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TModuleOption;
class TModuleOptionHandler;
class TModuleOptionMeshContainer;
class TOGLlineModel;
class TOGLmeshModel;
class TOGLmodelRBTree;
class TOGLrenderEngine;
class TOGLstate;
class TQMS_UndoManager;
class TViewState;
class TXMLNode;

// The class-level operations and the constructors of an option class; one object per class.
class TModuleOptionClass {
public:
  virtual ~TModuleOptionClass() = default;
  virtual int32_t GetOptionType() const = 0;
  // True when a handler may hold several options of the class.
  virtual bool QueryOptionFlag() const;
  // Copies the entries of the mesh source, when given.
  virtual std::unique_ptr<TModuleOption> Create(const TModuleOptionMeshContainer* meshSource,
                                                TModuleOptionHandler* owner) const = 0;
  // The option's parts from the child "meshcontainer", else from the fallback; then its saved
  // UUID. Classes with data of their own read it after this.
  virtual std::unique_ptr<TModuleOption> CreateFromXML(const TXMLNode& node, TObject* context,
                                                       const TModuleOptionMeshContainer* fallback,
                                                       TModuleOptionHandler* owner) const;
  // The option is of this class or of a subclass.
  virtual bool IsInstance(const TModuleOption& option) const = 0;
};

class TModuleOption : public TInterfacedObjectNoRefCount {
public:
  using TOnDestroy = std::function<void(TModuleOption* option)>;

  TModuleOption(const TModuleOptionMeshContainer* meshSource, TModuleOptionHandler* owner);
  // Calls the on-destroy notification last; an exception it raises is dropped.
  ~TModuleOption() override;
  TModuleOption(const TModuleOption&) = delete;
  TModuleOption& operator=(const TModuleOption&) = delete;

  virtual const TModuleOptionClass& GetClass() const = 0;
  // Writes "uuid" and "meshcontainer"; subclasses write their own data after this.
  virtual void SaveToXML(TXMLNode& node, TObject* context);
  virtual bool HasDescription();
  virtual std::string GetDescription() = 0;
  virtual void RefreshOption();
  // An existing option of a class that allows one per handler is offered further parts here.
  virtual void AddMesh(const TModuleOptionMeshContainer* meshSource);
  // The placement of the container's only entry; raises "Multiple Meshes in Container!" for any
  // other number of entries.
  virtual TMMatrix GetMesh();
  virtual int32_t GetMeshCount();
  // Options with models of their own add them to the scene's or the overlay's models here.
  virtual void AddModelsToScene(TOGLmodelRBTree* models);
  virtual void AddOverlayModelsToScene(TOGLmodelRBTree* models);
  // Keeps the engine and appends, for entry i of the mesh container, a copy of its mesh's GL
  // model for the engine's scheme, lit, with id 2i, and a copy of its edge model with id
  // 2i + 1, both placed by the entry's matrix. The lists are not cleared first. Without an
  // engine nothing is added.
  virtual void ApplyDisplayOptions(TOGLrenderEngine* engine);

  int32_t GetId() const { return Id; }
  TUUID UUID;
  TOnDestroy OnDestroy;
  TModuleOptionMeshContainer& GetMeshContainer() const { return *MeshContainer; }
  TModuleOptionHandler* GetOwner() const { return Owner; }
  TQMS_UndoManager* GetUndoManager() const { return UndoManager.get(); }
  TOGLstate& GetRenderState() const { return *RenderState; }
  TOGLrenderEngine* GetRenderEngine() const { return RenderEngine; }
  const std::vector<std::unique_ptr<TOGLmeshModel>>& GetMeshModels() const { return MeshModels; }
  const std::vector<std::unique_ptr<TOGLlineModel>>& GetEdgeModels() const { return EdgeModels; }

private:
  int32_t Id;
  std::unique_ptr<TModuleOptionMeshContainer> MeshContainer;
  TModuleOptionHandler* Owner;
  std::unique_ptr<TQMS_UndoManager> UndoManager;
  std::unique_ptr<TOGLstate> RenderState;
  TOGLrenderEngine* RenderEngine = nullptr;
  std::vector<std::unique_ptr<TOGLmeshModel>> MeshModels;
  std::vector<std::unique_ptr<TOGLlineModel>> EdgeModels;
};

class TModuleOptionRegistrator {
public:
  // Raises "analyzer class already registered!" when the type id is taken.
  void RegisterClass(const TModuleOptionClass& optionClass);
  // The first registered class of the type id, or nil.
  const TModuleOptionClass* FindClass(int32_t typeId) const;

private:
  std::vector<const TModuleOptionClass*> Classes;
};

// The registrator of the process.
TModuleOptionRegistrator& ModuleOptionRegistrator();

class TModuleOptionHandler {
public:
  explicit TModuleOptionHandler(TObject* owner);
  ~TModuleOptionHandler();
  TModuleOptionHandler(const TModuleOptionHandler&) = delete;
  TModuleOptionHandler& operator=(const TModuleOptionHandler&) = delete;

  // A new option unless one of the class exists and the class allows only one; that one is
  // offered the parts through AddMesh and returned.
  TModuleOption* GetOrAddOption(const TModuleOptionClass& optionClass,
                                const TModuleOptionMeshContainer* meshSource);
  TModuleOption* FindOptionOfClass(const TModuleOptionClass& optionClass) const;
  TModuleOption* FindOptionOfType(int32_t typeId) const;
  TModuleOption* FindOptionByID(int32_t id) const;
  // Nil for the nil UUID.
  TModuleOption* FindOptionByUUID(const TUUID& uuid) const;
  // Frees the option; returns the index it had, or -1.
  int32_t RemoveOption(TModuleOption* option);
  int32_t GetOptionCount() const { return static_cast<int32_t>(Options.size()); }
  TModuleOption* GetOption(int32_t index) const;
  // Frees every option and forgets the elements kept from loading.
  void Clear();
  void AddDescriptions(std::vector<std::string>& lines);
  void RefreshOptionsOfType7();

  // One child per option named by its type id, then the elements kept from loading unchanged,
  // "uuid", and "viewportstatus" while the view state holds a camera.
  void SaveToXML(TXMLNode& node, TObject* context);
  // Options of unregistered types and options that fail to load are kept as XML for the next
  // save, with a warning in the crash log.
  void LoadFromXML(const TXMLNode& node, TObject* context,
                   const TModuleOptionMeshContainer* fallback);

  TUUID UUID;
  TViewState& GetViewState() const { return *ViewState; }
  TObject* GetOwner() const { return Owner; }
  int32_t GetUnparsedCount() const { return static_cast<int32_t>(Unparsed.size()); }

private:
  std::vector<std::unique_ptr<TModuleOption>> Options;
  std::unique_ptr<TViewState> ViewState;
  TObject* Owner;
  std::vector<std::unique_ptr<TXMLNode>> Unparsed;
};
