// The clean-up a function owes on every way out, normal or by an exception, written once beside
// what it cleans up: TScopeGuard runs its action when the scope ends unless it was dismissed.
#pragma once

#include <utility>

template <class TAction>
class [[nodiscard]] TScopeGuard {
public:
  explicit TScopeGuard(TAction action) : Action(std::move(action)) {}
  // The action must not throw: it may run while an exception unwinds the stack.
  ~TScopeGuard() {
    if (Active) Action();
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;

  // For clean-up that only a failure needs: called once the work has succeeded.
  void Dismiss() { Active = false; }

private:
  TAction Action;
  bool Active = true;
};
