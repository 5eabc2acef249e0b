// The undo history of a module and the base of its steps.
#include "foundation/QMS_UndoManager.h"

#include "foundation/KorvaneException.h"

#include <algorithm>

// Keeps a linear history of steps and a position that marks the newest one done. A new step enters
// itself as the manager's single pending state; its Push then moves ownership into the history and
// cuts off the steps beyond the position. The manager runs no Undo or Redo itself.
TQMS_UndoManagerState::TQMS_UndoManagerState(TQMS_UndoManager& manager)
    : FManager(manager), FSequenceNumber(manager.NextSequenceNumber()) {
  FManager.SetPendingState(this);
}

TQMS_UndoManagerState::~TQMS_UndoManagerState() {
  if (!FPushed) {
    FManager.ForgetPendingState(this);
  }
}

bool TQMS_UndoManagerState::CanUndo() { return true; }

bool TQMS_UndoManagerState::CanRedo() { return true; }

void TQMS_UndoManagerState::Undo() {}

void TQMS_UndoManagerState::Redo() {}

void TQMS_UndoManagerState::Push() {
  if (FPushed) {
    throw EKorvane("undo state already pushed");
  }
  FManager.PushState(this);
  // Set only after PushState, which refuses a state already marked as pushed.
  FPushed = true;
}

TQMS_UndoManager::TQMS_UndoManager() = default;

TQMS_UndoManager::~TQMS_UndoManager() {
  // Freed while the members still exist, since an unpushed state's destructor calls
  // ForgetPendingState.
  FPendingState.reset();
  FStates.clear();
}

void TQMS_UndoManager::Clear() {
  FStates.clear();
  FPendingState.reset();
}

int32_t TQMS_UndoManager::NextSequenceNumber() { return FNextSequenceNumber++; }

void TQMS_UndoManager::SetPendingState(TQMS_UndoManagerState* state) {
  // reset() drops the reference before it frees, so the old state's destructor finds it gone.
  if (FPendingState.get() != state) {
    FPendingState.reset(state);
  }
}

void TQMS_UndoManager::PushState(TQMS_UndoManagerState* state) {
  if (state->GetPushed()) {
    throw EKorvane("undo state already pushed");
  }
  // A position below -1 (set from outside) discards every step, as -1 does.
  const auto kept = static_cast<std::size_t>(std::clamp(FPosition + 1, 0, GetCount()));
  // With five steps and position 2, kept is 3: steps 4 and 3 are freed, and the new step takes
  // index 3.
  while (FStates.size() > kept) {
    FStates.pop_back();
  }
  if (FPendingState.get() == state) {
    // Gives up ownership without freeing, as FStates takes the state next.
    FPendingState.release();
  }
  FStates.emplace_back(state);
  FPosition = GetCount() - 1;
}

TQMS_UndoManagerState* TQMS_UndoManager::NextRedoState() {
  if (FStates.empty() || FPosition < -1 || FPosition >= GetCount() - 1) {
    return nullptr;
  }
  // From position -1 this returns step 0.
  ++FPosition;
  return FStates[static_cast<std::size_t>(FPosition)].get();
}

TQMS_UndoManagerState* TQMS_UndoManager::GetState(int32_t index) const {
  if (index < 0 || index >= GetCount()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return FStates[static_cast<std::size_t>(index)].get();
}

void TQMS_UndoManager::ForgetPendingState(const TQMS_UndoManagerState* state) {
  if (FPendingState.get() == state) {
    FPendingState.release();
  }
}
