// Frame handlers on a stacked panel, and the orientation commands of the part workbenches.
#include "shell/ModuleFrameHandler.h"

#include <QAbstractItemView>
#include <QStackedWidget>

#include "shell/ModuleMenuTree.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/ViewPort.h"

template <class TKey, class TFrameInterface>
TModuleFrameHandlerBase<TKey, TFrameInterface>::~TModuleFrameHandlerBase() {
  Current = nullptr;
  // A frame that its panel already freed is gone from the list by itself.
  for (const QPointer<QWidget>& frame : Frames) delete frame.data();
}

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

template class TModuleFrameHandlerBase<std::string, IModuleFrame>;
template class TModuleFrameHandlerBase<int32_t, IModuleContentFrame>;

void TModuleFrameHandler::AddFrame(const std::string& name, QWidget* frame) {
  Add(MenuPathLowerCase(name), frame);
}

QWidget* TModuleFrameHandler::FindFrame(const std::string& name) const {
  return Find(MenuPathLowerCase(name));
}

void TModuleFrameHandler::ShowFrame(const std::string& name) { Show(MenuPathLowerCase(name)); }

namespace {

struct OrientationStep {
  const char* previous;
  const char* next;
};

// By view-port orientation code: free, top, bottom, left, right, front, back, iso.
constexpr OrientationStep OrientationSteps[] = {
    {"orientation_iso", "orientation_iso"},    {"orientation_iso", "orientation_bottom"},
    {"orientation_top", "orientation_left"},   {"orientation_bottom", "orientation_right"},
    {"orientation_left", "orientation_front"}, {"orientation_right", "orientation_back"},
    {"orientation_front", "orientation_iso"},  {"orientation_back", "orientation_top"},
};

const OrientationStep& StepOf(uint8_t code) {
  return code < std::size(OrientationSteps) ? OrientationSteps[code] : OrientationSteps[0];
}

const char* const OrientationButtons[] = {
    "orientation_iso",   "orientation_front", "orientation_back",   "orientation_left",
    "orientation_right", "orientation_top",   "orientation_bottom",
};

const char* const OrientationEntries[] = {"iso", "back", "front", "left", "right", "top", "bottom"};

}  // namespace

std::string PreviousOrientationCommand(uint8_t orientationCode) {
  return StepOf(orientationCode).previous;
}

std::string NextOrientationCommand(uint8_t orientationCode) { return StepOf(orientationCode).next; }

void TKorvaneModule_Bauteil_Virtual::ToolbarButtonClick(const std::string& barName,
                                                        const std::string& buttonName) {
  for (const char* command : OrientationButtons)
    if (buttonName == command) {
      HandleOrientationCommand(buttonName);
      return;
    }
  if (TKorvaneModule_Virtual* parent = GetParentModule())
    parent->ToolbarButtonClick(barName, buttonName);
}

void TKorvaneModule_Bauteil_Virtual::MenuClick(TModuleMenuTreeEntry* entry) {
  const TModuleMenuTreeEntry* parentEntry = entry != nullptr ? entry->GetParent() : nullptr;
  if (parentEntry != nullptr && parentEntry->GetName() == "orientation") {
    for (const char* name : OrientationEntries)
      if (entry->GetName() == name) HandleOrientationCommand(std::string("orientation_") + name);
    return;
  }
  if (TKorvaneModule_Virtual* parent = GetParentModule()) parent->MenuClick(entry);
}

bool TKorvaneModule_Bauteil_Virtual::KeyDown(uint16_t& key, TShiftState shift) {
  bool handled = TKorvaneModule_Virtual::KeyDown(key, shift);
  QWidget* focused = ModuleEventHandler().CallControl("getactivecontrol");
  const uint32_t flags = GetShortcutModifierFlags(shift);
  HandleZoomShortcuts(key, flags);
  // List and tree views leave Space to the view; edit fields keep it.
  if (focused == nullptr || qobject_cast<QAbstractItemView*>(focused) != nullptr) {
    const TKeyboardShortCutHandler& shortcuts = TKeyboardShortCutHandler::GetInstance();
    const auto turn = [&](const std::string& command) {
      HandleOrientationCommand(command);
      handled = true;
      SetViewChanged(true);
      key = 0;
    };
    const uint8_t code = GetOrientationCode();
    if (shortcuts.IsShortcutPressed(ksPreviousOrientation, key, flags))
      turn(PreviousOrientationCommand(code));
    if (shortcuts.IsShortcutPressed(ksNextOrientation, key, flags))
      turn(NextOrientationCommand(code));
  }
  UpdateToolbarStates();
  return handled;
}

uint8_t TKorvaneModule_Bauteil_Virtual::GetOrientationCode() const {
  return GetViewPort()->GetOrientationCode();
}
