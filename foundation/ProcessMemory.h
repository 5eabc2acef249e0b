// The allocator policy of the whole process, set once where a program starts.
#pragma once

#include <cstddef>

// Blocks of 4 MiB and more are mapped from the system on their own and given back when freed,
// and that size stays fixed. By default the C library raises its size for such blocks to that
// of each one freed, so that from then on large work buffers come from the heap and, once
// freed by a worker thread, stay in that thread's heap until the process ends: the exact
// boolean of two half-million-triangle meshes then peaks some 55 MiB higher at no gain in speed.
// Call it before any thread starts; a later call sets the same policy again.
void SetProcessMemoryPolicy();

// A block of `bytes` from the heap itself, however large: freed, it joins the free top of the
// heap, which a TKeptHeapTop holds, instead of going back to the system as a block the policy
// maps on its own does. nullptr when the heap cannot grow that far (other threads' heaps are of
// a fixed size: call it on the main thread). Other threads that take large blocks meanwhile
// get them from their heaps too.
void* AllocateOnHeap(size_t bytes);

// While one lives, memory freed at the top of the heap stays with the process, up to `bytes`
// (64 MiB unless given), instead of going back to the system at once. The software GL
// rasteriser takes and frees blocks of a few hundred KiB for every thousand or so vertices it
// draws; under the C library's default of 128 KiB each free at the top handed the memory back
// and the next block was faulted in again page by page, a fifth of the time of a frame of
// millions of triangles. When it goes, the size before it holds again and the next free gives
// the top back. On the thread that draws; one made while another lives keeps the larger of the
// two sizes until it goes.
class TKeptHeapTop {
public:
  explicit TKeptHeapTop(size_t bytes = size_t{64} << 20);
  ~TKeptHeapTop();
  TKeptHeapTop(const TKeptHeapTop&) = delete;
  TKeptHeapTop& operator=(const TKeptHeapTop&) = delete;

private:
  int Before;
};
