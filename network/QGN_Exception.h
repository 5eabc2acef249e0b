// The exception of the packet protocol: a code of the protocol's table and, for socket
// failures, the operating system's error number.
#pragma once

#include "foundation/KorvaneException.h"

#include <cstdint>
#include <string>

// The message of a code, with %d filled from the error number; "unknown netcode exception"
// for a code outside the table.
std::string GetQGNExceptionText(uint8_t code, int32_t errorNumber);

class EQGNException : public EKorvane {
public:
  explicit EQGNException(uint8_t code, int32_t errorNumber = 0);

  uint8_t GetCode() const { return Code; }
  int32_t GetErrorNumber() const { return ErrorNumber; }

private:
  uint8_t Code;
  int32_t ErrorNumber;
};
