// The random generator of the repair kernels: one per process, seedable so that a run can be
// repeated. Only the main thread draws from it (the self-intersection thread never splits).
#pragma once

#include <cstdint>

// Restarts the sequence.
void RepairRandomSeed(uint32_t seed);
// A value from 0 to n - 1; 0 when n is 1 or less.
int32_t RepairRandom(int32_t n);
