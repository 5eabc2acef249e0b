// A stream over memory that counts how often it is asked where it stands or how long it is,
// as a file stream asks the system: a reader that asks for every line spends its time there.
#pragma once

#include "foundation/Stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

class TSeekCountingStream : public TStream {
public:
  explicit TSeekCountingStream(std::string bytes) : Bytes(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(Bytes.size()) - Position, 0,
                                          std::max<int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, Bytes.data() + Position, static_cast<size_t>(n));
    Position += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    ++Seeks;
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? Position
                                                            : static_cast<int64_t>(Bytes.size());
    Position = std::max<int64_t>(base + offset, 0);
    return Position;
  }
  // A file stream finds its size with three seeks.
  int64_t GetSize() override {
    Seeks += 3;
    return static_cast<int64_t>(Bytes.size());
  }

  int64_t Seeks = 0;

private:
  std::string Bytes;
  int64_t Position = 0;
};
