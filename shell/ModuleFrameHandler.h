// The side frames shown beside the 3D view by name, the content frames shown in its place by
// module id, and the base of the modules that work on parts with their view-orientation commands.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/KorvaneModule.h"

class QStackedWidget;

// A frame that wants to hear about texts and showing implements one of these.
class IModuleFrame {
 public:
  virtual void UpdateTexts() = 0;
  virtual void FrameShown() = 0;
  virtual void FrameHidden() = 0;

 protected:
  ~IModuleFrame() = default;
};

class IModuleContentFrame {
 public:
  virtual void UpdateTexts() = 0;
  virtual void FrameShown() = 0;
  virtual void FrameHidden() = 0;

 protected:
  ~IModuleContentFrame() = default;
};

// Frames by key, at most one of them placed in the panel; the handler owns the frames.
template <class TKey, class TFrameInterface>
class TModuleFrameHandlerBase : public TObject {
 public:
  explicit TModuleFrameHandlerBase(QStackedWidget* parent) : Parent(parent) {}
  ~TModuleFrameHandlerBase() override;
  TModuleFrameHandlerBase(const TModuleFrameHandlerBase&) = delete;
  TModuleFrameHandlerBase& operator=(const TModuleFrameHandlerBase&) = delete;

  void HideAll();
  QWidget* GetCurrent() const { return Current; }
  int32_t GetFrameCount() const { return static_cast<int32_t>(Frames.size()); }
  QWidget* GetFrame(int32_t index) const { return Frames[static_cast<size_t>(index)]; }

 protected:
  void Add(const TKey& key, QWidget* frame);
  // The last frame of the key; nil if none.
  QWidget* Find(const TKey& key) const;
  void Show(const TKey& key);
  void Retranslate(bool repaint);

 private:
  QStackedWidget* Parent;
  std::vector<QPointer<QWidget>> Frames;
  std::vector<TKey> Keys;
  QWidget* Current = nullptr;
};

class TModuleFrameHandler : public TModuleFrameHandlerBase<std::string, IModuleFrame> {
 public:
  using TModuleFrameHandlerBase::TModuleFrameHandlerBase;
  // Takes the frame over; names are compared without regard to case.
  void AddFrame(const std::string& name, QWidget* frame);
  QWidget* FindFrame(const std::string& name) const;
  void ShowFrame(const std::string& name);
  void RetranslateAll() { Retranslate(true); }
};

class TModuleContentFrameHandler : public TModuleFrameHandlerBase<int32_t, IModuleContentFrame> {
 public:
  using TModuleFrameHandlerBase::TModuleFrameHandlerBase;
  void AddFrame(QWidget* frame, int32_t moduleId) { Add(moduleId, frame); }
  void ShowFrame(int32_t moduleId) { Show(moduleId); }
  void RetranslateAll() { Retranslate(false); }
};

// The orientation commands that Shift+Space and Space choose from the view port's orientation
// code: iso, top, bottom, left, right, front, back and iso again.
std::string PreviousOrientationCommand(uint8_t orientationCode);
std::string NextOrientationCommand(uint8_t orientationCode);

// Base of the part workbenches: view orientation from the tool bar, the menu and the keyboard.
class TKorvaneModule_Bauteil_Virtual : public TKorvaneModule_Virtual {
 public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;

  void ToolbarButtonClick(const std::string& barName, const std::string& buttonName) override;
  void MenuClick(TModuleMenuTreeEntry* entry) override;
  bool KeyDown(uint16_t& key, TShiftState shift) override;

  // Turns the view to the named orientation ("orientation_iso", …).
  virtual void HandleOrientationCommand(const std::string& command) = 0;
  // The view port's orientation code (0 free, 1 top, …, 7 iso).
  virtual uint8_t GetOrientationCode() const;
};
