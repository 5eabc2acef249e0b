// The base of every parametric primitive: at once the registered type and the object the user
// edits. It owns the primitive's settings, the rows of its property tree and its editors, keeps
// the user's defaults in the settings group "qgprimitives\<name>" and builds the mesh on request.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/Object.h"
#include "foundation/Stream.h"
#include "primitives/QGPrimitive_DisplayItems.h"
#include "primitives/QGPrimitive_Settings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TQGM_BasicMesh;
class TQGPrimitive_Handler;

class TQGPrimitive_Entity : public TObject {
public:
  TQGPrimitive_Entity(TQGPrimitive_Handler* owner, std::string name, std::string tabKey,
                      std::string captionKey, std::string descriptionKey, int32_t defaultColor);
  ~TQGPrimitive_Entity() override;
  TQGPrimitive_Entity(const TQGPrimitive_Entity&) = delete;
  TQGPrimitive_Entity& operator=(const TQGPrimitive_Entity&) = delete;

  virtual std::string Translate(const std::string& key) const;
  virtual void SetIconName(const std::string& name) { IconName = name; }
  // The embedded PNG of that name; a missing one raises the loader's not-found error.
  virtual std::unique_ptr<TStream> LoadIcon(const std::string& name) const;
  virtual void LanguageChanged(const std::string&) {}
  virtual std::string GetCaption() const { return Translate(CaptionKey); }
  virtual std::string GetDescription() const { return Translate(DescriptionKey); }
  virtual TQGPrimitive_Editor* GetEditor(const std::string& name, bool raiseIfMissing) const;

  virtual TQGPrimitive_EntitySetting* GetSetting(const std::string& name, bool raise) const;
  virtual TQGPrimitive_EntitySetting_Integer* GetIntegerSetting(const std::string& name,
                                                                bool raise) const;
  virtual TQGPrimitive_EntitySetting_Float* GetFloatSetting(const std::string& name,
                                                            bool raise) const;
  virtual TQGPrimitive_EntitySetting_Font* GetFontSetting(const std::string& name,
                                                          bool raise) const;
  virtual TQGPrimitive_EntitySetting_Text* GetTextSetting(const std::string& name,
                                                          bool raise) const;
  virtual TQGPrimitive_EntitySetting_Path* GetPathSetting(const std::string& name,
                                                          bool raise) const;
  virtual TQGPrimitive_EntitySetting_StringList* GetStringListSetting(const std::string& name,
                                                                      bool raise) const;
  virtual TQGPrimitive_EntitySetting_File* GetFileSetting(const std::string& name,
                                                          bool raise) const;

  virtual TQGPrimitive_EntityDisplayItem* GetDisplayItem(const std::string& name,
                                                         bool raise) const;
  virtual TQGPrimitive_EntityDisplayItem_Integer* GetIntegerDisplayItem(const std::string& name,
                                                                        bool raise) const;
  virtual TQGPrimitive_EntityDisplayItem_Float* GetFloatDisplayItem(const std::string& name,
                                                                    bool raise) const;
  virtual TQGPrimitive_EntityDisplayItem_Font* GetFontDisplayItem(const std::string& name,
                                                                  bool raise) const;
  virtual TQGPrimitive_EntityDisplayItem_Text* GetTextDisplayItem(const std::string& name,
                                                                  bool raise) const;
  virtual TQGPrimitive_EntityDisplayItem_Path* GetPathDisplayItem(const std::string& name,
                                                                  bool raise) const;
  virtual TQGPrimitive_EntityDisplayItem_StringList* GetStringListDisplayItem(
      const std::string& name, bool raise) const;
  virtual TQGPrimitive_EntityDisplayItem_File* GetFileDisplayItem(const std::string& name,
                                                                  bool raise) const;

  virtual std::unique_ptr<TStream> GetSmallIconStream() const { return LoadIcon(IconName + "_s"); }
  virtual std::unique_ptr<TStream> GetIconStream() const { return LoadIcon(IconName); }
  // True with an empty message in the base.
  virtual bool ValidateSettings(std::string& message) const;
  // Appends the primitive's nodes, edges and faces to the caller's mesh and records the
  // mesh's face count in TriangleCount.
  virtual void BuildMesh(TQGM_BasicMesh& mesh);

  // Takes the setting over; a name already present raises "primitive setting already
  // registered: <primitive>/<setting>" and the setting is freed.
  TQGPrimitive_EntitySetting* RegisterSetting(std::unique_ptr<TQGPrimitive_EntitySetting> setting);
  // Takes the editor over, for primitives with editors of their own (none of the built-in ones
  // has one); a name already present raises "primitive editor already registered:
  // <primitive>/<editor>" and the editor is freed.
  TQGPrimitive_Editor* RegisterEditor(std::unique_ptr<TQGPrimitive_Editor> editor);
  // As RegisterSetting, with "display item registered twice: <name>".
  TQGPrimitive_EntityDisplayItem* RegisterDisplayItem(
      std::unique_ptr<TQGPrimitive_EntityDisplayItem> item);

  // Creates the setting, registers it and returns it as its own class.
  template <class T, class... Args>
  T* AddSetting(Args&&... args) {
    return static_cast<T*>(RegisterSetting(std::make_unique<T>(this, std::forward<Args>(args)...)));
  }
  template <class T, class... Args>
  T* AddDisplayItem(Args&&... args) {
    return static_cast<T*>(
        RegisterDisplayItem(std::make_unique<T>(this, std::forward<Args>(args)...)));
  }

  int32_t SettingCount() const { return static_cast<int32_t>(Settings.size()); }
  TQGPrimitive_EntitySetting* SettingByIndex(int32_t index) const { return Settings.at(index).get(); }
  int32_t DisplayItemCount() const { return static_cast<int32_t>(DisplayItems.size()); }
  TQGPrimitive_EntityDisplayItem* DisplayItemByIndex(int32_t index) const {
    return DisplayItems.at(index).get();
  }
  int32_t EditorCount() const { return static_cast<int32_t>(Editors.size()); }
  TQGPrimitive_Editor* EditorByIndex(int32_t index) const { return Editors.at(index).get(); }

  // 0, empty text or index 0 when the setting is absent and raise is clear.
  int32_t GetIntegerValue(const std::string& name, bool raise) const;
  std::string GetTextValue(const std::string& name, bool raise) const;
  float GetFloatValue(const std::string& name, bool raise) const;
  int32_t GetStringListIndex(const std::string& name, bool raise) const;
  // Through the setting's SetValue or SetItemIndex; nothing when absent and raise is clear.
  void SetIntegerValue(const std::string& name, int32_t value, bool raise);
  void SetFloatValue(const std::string& name, float value, bool raise);
  void SetStringListIndex(const std::string& name, int32_t index, bool raise);

  // "qgprimitives\" followed by the name.
  std::string GetSettingsGroup() const;
  // Every setting, in registration order, takes the stored default or its built-in one; what
  // was edited before is overwritten and the couplings run.
  void LoadDefaults();
  void SaveDefaults();
  void RefreshDisplayItems();
  void ResetEditors();
  // The default, or the last different answer of an active editor.
  std::string GetPopupMenuName(int32_t state, const std::string& defaultName, int32_t extra) const;

  bool Changed = false;
  std::string TabKey;
  std::string Name;
  std::string CaptionKey;
  std::string DescriptionKey;
  std::string IconName;
  TQGPrimitive_Handler* Owner;
  int32_t TriangleCount = 0;

protected:
  TQGPrimitive_EntitySetting* FindSetting(const std::string& name, bool raise,
                                          const char* kindWord,
                                          bool (*isKind)(TQGPrimitive_EntitySetting*)) const;
  TQGPrimitive_EntityDisplayItem* FindDisplayItem(
      const std::string& name, bool raise, const char* kindWord,
      bool (*isKind)(TQGPrimitive_EntityDisplayItem*)) const;

private:
  // Freed in this order: editors, settings, display items.
  std::vector<std::unique_ptr<TQGPrimitive_EntityDisplayItem>> DisplayItems;
  std::map<std::string, TQGPrimitive_EntityDisplayItem*> DisplayItemMap;
  std::vector<std::unique_ptr<TQGPrimitive_EntitySetting>> Settings;
  std::map<std::string, TQGPrimitive_EntitySetting*> SettingMap;
  std::vector<std::unique_ptr<TQGPrimitive_Editor>> Editors;
  std::map<std::string, TQGPrimitive_Editor*> EditorMap;
};
