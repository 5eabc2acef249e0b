// Arbitrary bytes through the line reader and the byte reader: lines must cover the data, and
// the byte reader must hand the bytes out unchanged whatever its buffer size.
#include "foundation/Stream.h"
#include "meshformats/BufferedASCIIReader.h"
#include "meshformats/BufferedStreamReader.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t bufferSize = data[0] + 1;
  TMemoryStream stream;
  stream.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));

  stream.SetPosition(0);
  TBufferedASCIIReader lines(stream);
  int64_t position = 0;
  while (!lines.IsEOF()) {
    lines.ReadLine(true);
    if (lines.GetPosition() < position || lines.GetPosition() > stream.GetSize()) __builtin_trap();
    position = lines.GetPosition();
  }

  stream.SetPosition(0);
  TBufferedStreamReader bytes(stream, bufferSize);
  std::vector<uint8_t> copy(size);
  size_t taken = 0;
  for (size_t step = 1; taken < size - 1; step = step % 97 + 1) {
    taken += static_cast<size_t>(bytes.ReadExact(copy.data() + taken, static_cast<int32_t>(step)));
    if (bytes.HasFailed()) break;
  }
  if (taken != size - 1 || std::memcmp(copy.data(), data + 1, taken) != 0) __builtin_trap();
  return 0;
}
