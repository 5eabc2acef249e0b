// The abstract byte stream that memory streams, file streams and writers derive from:
// reading, writing, positioning and sizing with 64-bit positions.
#pragma once

#include "foundation/KorvaneException.h"

#include <cstdint>

class EStreamError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Raised by ReadBuffer when fewer bytes arrive than asked for ("Stream read error").
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// Raised by WriteBuffer when fewer bytes are taken than given ("Stream write error").
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
  virtual ~TStream() = default;

  // Copies up to count bytes into buffer; returns how many were copied.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Copies up to count bytes from buffer; returns how many were taken.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position and returns the new one.
  virtual int64_t Seek64(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize64(int64_t newSize) = 0;
  // The default finds the end by seeking and returns to the position.
  virtual int64_t GetSize();

  // Origin code 0 (beginning), 1 (current) or 2 (end) is passed on to Seek64; any other code
  // returns 0 and moves nothing.
  int64_t Seek(int32_t offset, uint16_t origin);
  void SetSize(int32_t newSize);
  // The default asks Seek64 for a move by 0 from the current position.
  virtual int64_t GetPosition();
  void SetPosition(int64_t position);

  // Read or write all count bytes or raise EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
};
