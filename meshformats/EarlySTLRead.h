// The binary STL files named on the program's command line are read on a thread of their own
// from the first moment of the program, while its window is still being built; the parts import
// then takes the finished mesh from here instead of reading the file once more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TProgressHandler;
class TQGM_BasicMesh;

// Starts reading those of the files whose name ends in ".stl" and that hold a binary STL, one
// after another on one thread; any other file is left to the import. Readings of an earlier
// call not taken are let go first.
void StartEarlySTLReads(const std::vector<std::string>& fileNames);

// The mesh read early from this file, when that reading succeeded and the file is unchanged
// since it began; nullptr when there is none (the import then reads the file itself and raises
// its own errors). A reading still under way is waited for, its progress reported as the
// import's own reading of a binary file reports it: text and percent, up to 50 % of progress.
std::unique_ptr<TQGM_BasicMesh> TakeEarlySTLRead(const std::string& fileName,
                                                 TProgressHandler* progress);

// Lets go of the readings not taken, after the one under way has ended.
void EndEarlySTLReads();

// Meshes read early and meshes taken by the import, since the process started.
struct TEarlySTLReadCounts {
  int32_t Read = 0;
  int32_t Taken = 0;
};
TEarlySTLReadCounts GetEarlySTLReadCounts();

// Called on the reading thread before each file is read; empty by default. Tests hold the
// reading there to see the import wait for it.
void SetEarlySTLReadHook(std::function<void()> hook);
