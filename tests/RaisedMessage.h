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

// The message of the exception of class E (or one derived from it) that an action raises; an
// exception of another class shows as "unexpected exception: " and its message.
template <class E>
std::string RaisedMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("unexpected exception: ") + e.what();
  }
  return "";
}
