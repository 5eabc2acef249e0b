// A bound on a walk that must end within the number of elements it can visit (the faces round
// an edge, the components left to seed): a fault in the choice that steers it would otherwise
// send it round for ever, where it now fails at once with a message that names the walk.
#pragma once

#include "foundation/KorvaneException.h"

#include <cstddef>
#include <string>

class TWalkBound {
public:
  // `walk` names the walk in the message; `limit` is the number of steps it can take.
  TWalkBound(const char* walk, size_t limit) : Walk(walk), Limit(limit) {}

  // Counts a step; raises on the first step past the limit.
  void Step() {
    if (++Steps > Limit)
      throw EKorvane(std::string(Walk) + " did not end within " + std::to_string(Limit) + " steps");
  }

private:
  const char* Walk;
  size_t Limit;
  size_t Steps = 0;
};
