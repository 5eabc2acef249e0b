// Module factories: for each module a factory class knows the module's name, class and parent
// factory, creates the module on demand and contributes menu entries, tool buttons, file types,
// event placeholders and settings pages. All factory classes register once, at program start,
// in the process-wide registrator, keyed by module name.
#pragma once

#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;
class TGUISettingHandler;
class TKorvaneEngine;
class TKorvaneModuleClass;
class TKorvaneModuleHandler;
class TKorvaneModule_Virtual;
class TModuleFactory;
class TModuleFrameHandler;
class TModuleIconList;
class TStringObjMapRBTree;

// The class-level operations of a factory class, answered without a factory object, and its
// constructor. Each factory class has one class object.
class TModuleFactoryClass {
public:
  virtual ~TModuleFactoryClass() = default;

  // The base class is abstract: creating it raises.
  virtual std::unique_ptr<TModuleFactory> Create(TKorvaneModuleHandler* moduleHandler,
                                                 TModuleFrameHandler* frameHandler) const;
  // The module name, also the key of the registration (case-sensitive).
  virtual std::string GetName() const;
  // The module base class.
  virtual const TKorvaneModuleClass& GetModuleClass() const;
  // The base factory class itself: no parent module.
  virtual const TModuleFactoryClass& GetParentFactoryClass() const;
  virtual void PreregisterEvents() const;
  virtual void AddTreeContextPopupEntries(const std::string& popupName, QMenu* menu,
                                          TKorvaneEngine* engine, TModuleIconList* icons) const;
  virtual void AddMainMenuEntries(TKorvaneModule_Virtual* module) const;
  // Appends the path of every entry added to paths when it is given.
  virtual void AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                                   std::vector<std::string>* paths) const;
  virtual void AddPartPopupEntries(TKorvaneModule_Virtual* module, TKorvaneEngine* engine) const;
  virtual void AddToolbarEntries(TKorvaneModule_Virtual* module) const;
  virtual void RegisterFileTypes() const;
  // Adds the module's settings pages to the settings dialog's root; the base adds none.
  virtual void AddSettingsNodes(TGUISettingHandler& root) const;
};

// A factory object lives for one CreateModule call.
class TModuleFactory : public TObject {
public:
  // The class object of TModuleFactory itself.
  static const TModuleFactoryClass& BaseClass();

  TModuleFactory(TKorvaneModuleHandler* moduleHandler, TModuleFrameHandler* frameHandler);
  // Finds the parent module, adds the module to the handler, adds its side frame, registers its
  // events under the factory's name, and returns the module.
  virtual TKorvaneModule_Virtual* CreateModule() = 0;

  // Hands the module's side frame over to the frame handler under the name.
  void AddFrame(QWidget* frame, const std::string& name);

  TKorvaneModuleHandler* GetModuleHandler() const { return ModuleHandler; }
  TModuleFrameHandler* GetFrameHandler() const { return FrameHandler; }

private:
  TKorvaneModuleHandler* ModuleHandler;
  TModuleFrameHandler* FrameHandler;
};

// Makes a factory object of the class, lets it create its module and frees it again.
TKorvaneModule_Virtual* CreateModuleThroughFactory(const TModuleFactoryClass& factoryClass,
                                                   TKorvaneModuleHandler* moduleHandler,
                                                   TModuleFrameHandler* frameHandler);

class TModuleFactoryRegistrationEntry : public TObject {
public:
  explicit TModuleFactoryRegistrationEntry(const TModuleFactoryClass& factoryClass)
      : FactoryClass(factoryClass) {}
  const TModuleFactoryClass& FactoryClass;
};

class TModuleFactoryRegistrator {
public:
  TModuleFactoryRegistrator();
  ~TModuleFactoryRegistrator();
  TModuleFactoryRegistrator(const TModuleFactoryRegistrator&) = delete;
  TModuleFactoryRegistrator& operator=(const TModuleFactoryRegistrator&) = delete;

  // Raises "class already registered: <name>" for a taken name; else registers the class and
  // calls its PreregisterEvents, then its RegisterFileTypes.
  void RegisterFactory(const TModuleFactoryClass& factoryClass);
  // Takes the class registered under exactly that name out again, for tests that need a process
  // without it; what its registration preregistered (events, file types) stays. False when no
  // class has that name.
  bool UnregisterFactory(const std::string& name);
  // The class registered under exactly that name, or nil.
  const TModuleFactoryClass* FindFactory(const std::string& name) const;
  int32_t GetFactoryCount() const { return static_cast<int32_t>(Entries.size()); }
  // In registration order.
  const TModuleFactoryClass& GetFactory(int32_t index) const;

private:
  std::unique_ptr<TStringObjMapRBTree> NameMap;
  std::vector<std::unique_ptr<TModuleFactoryRegistrationEntry>> Entries;
};

// The registrator of the process.
TModuleFactoryRegistrator& ModuleFactoryRegistrator();
