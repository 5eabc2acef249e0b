// Runs an action when the scope ends, also when it ends by an exception: the rendering code
// restores GL state (bindings, programs, switches) with it on every exit.
#pragma once

#include <utility>

template <class F>
class TFinally {
public:
  explicit TFinally(F action) : Action(std::move(action)) {}
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;
  ~TFinally() { Action(); }

private:
  F Action;
};
