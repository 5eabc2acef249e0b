// The one base of every exception korvane raises; the message is the system's own text.
#pragma once

#include <stdexcept>
#include <string>

class EKorvane : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
