// The byte streams every reader and writer of korvane works on: the abstract stream with its
// read-all and write-all helpers, and a plain growing memory stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KorvaneException.h"

class EStreamError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// A read-all that met the end of the stream: "Stream read error".
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// A write-all that the target did not take whole: "Stream write error".
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;

  // Both return the number of bytes moved; a short count is how a stream reports that it
  // could not move more (end of data, a rejected system call).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  // The size as seen by seeking to the end and back.
  virtual int64_t GetSize();
  // Streams that cannot change their size ignore it.
  virtual void SetSize(int64_t newSize);

  virtual int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Read or write exactly count bytes, else raise EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(const std::string& text) { WriteBuffer(text.data(), static_cast<int64_t>(text.size())); }

  // Copies count bytes from the source's position; count 0 copies the whole source from its
  // beginning. Returns the bytes copied; a source that ends early raises EReadError.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// Makes room for at least capacity bytes in a block, keeping its contents. Large blocks are
// asked to be backed by huge pages before anything touches them: filling hundreds of MiB of
// fresh memory otherwise costs one page fault per 4 KiB, which dominates unpacking in memory.
void ReserveBlock(std::vector<uint8_t>& block, size_t capacity);

// A stream over one contiguous, growing block of memory.
class TMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(Data.size()); }
  void SetSize(int64_t newSize) override;

  const uint8_t* GetMemory() const { return Data.data(); }
  // For filling the stream in place after SetSize.
  uint8_t* GetMemory() { return Data.data(); }
  std::string ToString() const { return std::string(Data.begin(), Data.end()); }
  void Clear();

private:
  std::vector<uint8_t> Data;
  int64_t Position = 0;
};
