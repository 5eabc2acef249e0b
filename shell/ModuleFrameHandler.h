// The side frames shown beside the 3D view by name and the content frames shown in its place by
// module id.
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
