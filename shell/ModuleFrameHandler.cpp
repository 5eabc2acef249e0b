// Frame handlers on a stacked panel.
#include "shell/ModuleFrameHandler.h"

#include <QStackedWidget>

#include "shell/ModuleMenuTree.h"

// Keeps frames under keys and swaps them in a stacked panel so that at most one is placed there.
// Add stores a frame without placing it, Show finds it by key and exchanges it for the current
// one, and Retranslate reaches the hidden frames too. Frames and Keys run in parallel: the same
// index means the same frame.
template <class TKey, class TFrameInterface>
TModuleFrameHandlerBase<TKey, TFrameInterface>::~TModuleFrameHandlerBase() {
  Current = nullptr;
  // A frame that its panel already freed is gone from the list by itself.
  for (const QPointer<QWidget>& frame : Frames) delete frame.data();
}

// removeWidget neither deletes a frame nor changes its parent, so the frames can be shown again.
// FrameHidden is not called here; Show does that itself beforehand.
template <class TKey, class TFrameInterface>
void TModuleFrameHandlerBase<TKey, TFrameInterface>::HideAll() {
  while (Parent->count() > 0) Parent->removeWidget(Parent->widget(0));
  Current = nullptr;
}

template <class TKey, class TFrameInterface>
void TModuleFrameHandlerBase<TKey, TFrameInterface>::Add(const TKey& key, QWidget* frame) {
  frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Frames.emplace_back(frame);
  Keys.push_back(key);
  if (auto* texts = dynamic_cast<TFrameInterface*>(frame)) texts->UpdateTexts();
}

template <class TKey, class TFrameInterface>
QWidget* TModuleFrameHandlerBase<TKey, TFrameInterface>::Find(const TKey& key) const {
  QWidget* found = nullptr;
  for (size_t i = 0; i < Keys.size(); ++i)
    if (Keys[i] == key) found = Frames[i];
  return found;
}

template <class TKey, class TFrameInterface>
void TModuleFrameHandlerBase<TKey, TFrameInterface>::Show(const TKey& key) {
  QWidget* frame = Find(key);
  if (frame == nullptr || frame == Current) return;
  if (auto* old = dynamic_cast<TFrameInterface*>(Current)) old->FrameHidden();
  HideAll();
  Parent->addWidget(frame);
  Parent->setCurrentWidget(frame);
  // Set before FrameShown, so that the frame already finds itself in GetCurrent.
  Current = frame;
  if (auto* shown = dynamic_cast<TFrameInterface*>(frame)) shown->FrameShown();
}

template <class TKey, class TFrameInterface>
void TModuleFrameHandlerBase<TKey, TFrameInterface>::Retranslate(bool repaint) {
  for (const QPointer<QWidget>& frame : Frames)
    if (auto* texts = dynamic_cast<TFrameInterface*>(frame.data())) {
      texts->UpdateTexts();
      if (repaint) frame->update();
    }
}

// The member bodies are visible in this file only, so a further pair of key and interface needs
// its own line here to link.
template class TModuleFrameHandlerBase<std::string, IModuleFrame>;
template class TModuleFrameHandlerBase<int32_t, IModuleContentFrame>;

void TModuleFrameHandler::AddFrame(const std::string& name, QWidget* frame) {
  Add(MenuPathLowerCase(name), frame);
}

QWidget* TModuleFrameHandler::FindFrame(const std::string& name) const {
  return Find(MenuPathLowerCase(name));
}

void TModuleFrameHandler::ShowFrame(const std::string& name) { Show(MenuPathLowerCase(name)); }
