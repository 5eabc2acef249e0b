// The allocator policy of the whole process, set once where a program starts.
#pragma once

// Blocks of 4 MiB and more are mapped from the system on their own and given back when freed,
// and that size stays fixed. By default the C library raises its size for such blocks to that
// of each one freed, so that from then on large work buffers come from the heap and, once
// freed by a worker thread, stay in that thread's heap until the process ends: the exact
// boolean of two half-million-triangle meshes then peaks some 55 MiB higher at no gain in speed.
// Call it before any thread starts; a later call sets the same policy again.
void SetProcessMemoryPolicy();
