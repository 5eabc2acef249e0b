// Where the packet client reports its status texts.
#pragma once

#include <string>

class TLogger {
public:
  virtual ~TLogger() = default;
  virtual void Log(const std::string& text) = 0;
};
