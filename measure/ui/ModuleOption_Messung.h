// A measurement: the document a part keeps of its markings, with the measuring engine and its
// cut planes, a locked view, a name and the time of its last change. It is saved with the
// project; inspection plans refer to it by its UUID (older files by its legacy id).
#pragma once

#include "scene/ModuleOptions.h"

#include <cstdint>
#include <memory>
#include <string>

class TMessungHandler;
class TMeshMarkingHandler;
class TViewState;

class TModuleOption_Messung : public TModuleOption {
public:
  static constexpr int32_t OptionType = 6;
  static const TModuleOptionClass& Class();

  // A new measurement: the default modes and digits from the settings, the time now, cut
  // lines of the default cut settings (none), no stored view.
  TModuleOption_Messung(const TModuleOptionMeshContainer* meshSource, TModuleOptionHandler* owner);
  ~TModuleOption_Messung() override;

  const TModuleOptionClass& GetClass() const override { return Class(); }
  // After the base: "marking", "name", "viewportstatus" (while a view is stored), "culling",
  // "lastchange", "locked". The legacy id is never written.
  void SaveToXML(TXMLNode& node, TObject* context) override;
  // The translation of "KORVANETREE_MESSUNG".
  std::string GetDescription() override;
  // The measurement's own data after the base has read its parts and UUID; a fresh engine
  // (point to point, corners) and marking list replace those made by the constructor.
  void LoadFromXML(const TXMLNode& node);

  TMessungHandler& GetHandler() const { return *Handler; }
  TMeshMarkingHandler& GetMarkings() const { return *Markings; }
  TViewState& GetViewState() const { return *ViewState; }
  // Days since 1899-12-30 of the current local time.
  static double Now();

  std::string Name;
  double LastChange = 0;
  bool Locked = false;
  bool HasViewState = false;
  int32_t Digits = 2;
  int32_t LegacyId = -1;

private:
  std::unique_ptr<TMessungHandler> Handler;
  std::unique_ptr<TMeshMarkingHandler> Markings;
  std::unique_ptr<TViewState> ViewState;
};

// Registers the option class with the module-option registry, once.
void RegisterMessungOptionClass();
