// Confines the calling thread to one of the processors it may use, for as long as it lives, as
// a container's processor set or taskset would confine a process.
#pragma once

#include <sched.h>

#include <stdexcept>

class TOneProcessor {
public:
  TOneProcessor() {
    if (sched_getaffinity(0, sizeof(All), &All) != 0)
      throw std::runtime_error("the thread's processors cannot be read");
    int first = 0;
    while (!CPU_ISSET(first, &All)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0)
      throw std::runtime_error("the thread cannot be confined to one processor");
  }
  ~TOneProcessor() { sched_setaffinity(0, sizeof(All), &All); }
  TOneProcessor(const TOneProcessor&) = delete;
  TOneProcessor& operator=(const TOneProcessor&) = delete;

  // How many processors the thread may use again afterwards.
  int Afterwards() const { return CPU_COUNT(&All); }

private:
  cpu_set_t All;
};
