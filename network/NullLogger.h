// A logger that discards every text.
#pragma once

#include "network/Logger.h"

class TNullLogger : public TLogger {
public:
  void Log(const std::string&) override {}
};
