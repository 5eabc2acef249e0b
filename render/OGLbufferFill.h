// Fills one attribute buffer of every drawable of a model at a time: the buffers are mapped and
// unmapped on the thread that holds the GL context and filled in between on the pool's threads,
// a drawable at a time. Each drawable's fill writes only its own buffer, so the buffers do not
// depend on the number of threads. The fill runs while the context's thread makes the next
// attribute's buffers: a software driver clears each new buffer, which takes about as long as
// filling it.
#pragma once

#include "foundation/ProcessMemory.h"
#include "render/OGLdrawable.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class TOGLbufferFill {
public:
  using TFill = std::function<void(uint8_t* data, size_t drawable)>;

  TOGLbufferFill(const std::vector<std::unique_ptr<TOGLdrawable>>& drawables, size_t threads);
  ~TOGLbufferFill();
  TOGLbufferFill(const TOGLbufferFill&) = delete;
  TOGLbufferFill& operator=(const TOGLbufferFill&) = delete;

  // Maps the buffer of every drawable and starts filling them; the last fill is finished first.
  // A buffer that cannot be mapped is left as the driver made it.
  void Start(TOGLdrawable::TBuffer buffer, TFill fill);
  // Waits for the fill, unmaps the buffers and raises what a fill raised.
  void Finish();

private:
  void FillAll();

  const std::vector<std::unique_ptr<TOGLdrawable>>& Drawables;
  const size_t Threads;
  std::vector<uint8_t*> Mapped;
  TOGLdrawable::TBuffer Buffer = TOGLdrawable::BufferPositions;
  TFill Fill;
  std::exception_ptr Failure;
  std::thread Filler;
};

// A software driver (Mesa's llvmpipe or softpipe) keeps each buffer object in the heap of the
// thread that makes it and clears it there: for hundreds of megabytes of buffers, the GL thread
// spends most of a model's build faulting in fresh pages, one at a time. While one of these
// lives, `bytes` at the top of this thread's heap have been faulted in on up to `threads`
// threads, in huge pages where the system has them, and given back to the heap, kept, so that
// the buffers made meanwhile find their pages there. Nothing for another driver, below 64 MiB,
// or where the heap cannot grow that far.
class TOGLheapWarmup {
public:
  TOGLheapWarmup(int64_t bytes, size_t threads);
  ~TOGLheapWarmup();
  TOGLheapWarmup(const TOGLheapWarmup&) = delete;
  TOGLheapWarmup& operator=(const TOGLheapWarmup&) = delete;

private:
  std::optional<TKeptHeapTop> Kept;
};
