// The message of the exception an action raises, so that tests compare messages whole; an
// empty text when the action raises nothing.
#pragma once

#include <exception>
#include <functional>
#include <string>

inline std::string RaisedMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
