// The undo history of a module: a linear list of undoable steps with a position between the
// steps that are done and those that can be redone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQMS_UndoManager;

// One undoable step. Create it with new on its manager, which holds it as the pending state
// until Push hands it to the history; creating the next state frees an unpushed one.
class TQMS_UndoManagerState {
public:
  explicit TQMS_UndoManagerState(TQMS_UndoManager& manager);
  virtual ~TQMS_UndoManagerState();

  TQMS_UndoManagerState(const TQMS_UndoManagerState&) = delete;
  TQMS_UndoManagerState& operator=(const TQMS_UndoManagerState&) = delete;

  virtual bool CanUndo();
  virtual bool CanRedo();
  virtual void Undo();
  virtual void Redo();
  // The translated menu text of the step.
  virtual std::string GetCaption() = 0;
  // The module group the step belongs to, such as "default" or "meshrepair".
  virtual std::string GetGroupName() = 0;

  // Appends the step to the history; raises "undo state already pushed" the second time.
  void Push();

  TQMS_UndoManager& GetManager() const { return FManager; }
  int32_t GetSequenceNumber() const { return FSequenceNumber; }
  bool GetPushed() const { return FPushed; }

private:
  TQMS_UndoManager& FManager;
  const int32_t FSequenceNumber;
  bool FPushed = false;
};

class TQMS_UndoManager {
public:
  TQMS_UndoManager();
  ~TQMS_UndoManager();

  TQMS_UndoManager(const TQMS_UndoManager&) = delete;
  TQMS_UndoManager& operator=(const TQMS_UndoManager&) = delete;

  // Frees every state and the pending one; the position stays until the next push sets it.
  void Clear();
  int32_t NextSequenceNumber();
  // Frees the current pending state and holds the given one.
  void SetPendingState(TQMS_UndoManagerState* state);
  // Discards every step that could have been redone, then appends the state (taking it over)
  // and points the position at it.
  void PushState(TQMS_UndoManagerState* state);
  // Steps the position forward and returns the state there; null when nothing can be redone.
  TQMS_UndoManagerState* NextRedoState();

  int32_t GetCount() const { return static_cast<int32_t>(FStates.size()); }
  TQMS_UndoManagerState* GetState(int32_t index) const;
  TQMS_UndoManagerState* GetPendingState() const { return FPendingState.get(); }
  // Index of the newest state that is done; -1 when every state is undone.
  int32_t GetPosition() const { return FPosition; }
  void SetPosition(int32_t position) { FPosition = position; }

private:
  friend class TQMS_UndoManagerState;
  // A pending state that is destroyed by others (its constructor failed, or its creator freed
  // it) leaves the manager without freeing it twice.
  void ForgetPendingState(const TQMS_UndoManagerState* state);

  std::vector<std::unique_ptr<TQMS_UndoManagerState>> FStates;
  int32_t FNextSequenceNumber = 1;
  int32_t FPosition = 0;
  std::unique_ptr<TQMS_UndoManagerState> FPendingState;
};
