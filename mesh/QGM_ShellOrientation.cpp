// The orientation sets and the shells' area decision of the unification by parts.
#include "mesh/QGM_ShellOrientation.h"

#include "mesh/QGM_Mesh.h"

#include <algorithm>
#include <limits>

TSmallestRootSets::TSmallestRootSets(int32_t count)
    : Parent(static_cast<size_t>(std::max(count, 0))) {
  QGM_ForEachPassRange(count, [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) Parent[static_cast<size_t>(i)] = i;
  });
}

bool TShellAreaSums::Decide() {
  if (!Orientable) return false;
  // A single sum of n terms in any order lies within (n - 1) u / (1 - (n - 1) u) of their
  // magnitudes' sum of the exact one (u = 2^-24); the double sums within n 2^-52.
  const auto bound = [](double magnitude, int32_t count) {
    const double n = static_cast<double>(count);
    const double singles = n * std::ldexp(1.0, -24);
    if (singles >= 0.5) return std::numeric_limits<double>::infinity();
    return magnitude * (singles / (1.0 - singles) + n * std::ldexp(1.0, -52));
  };
  const double margin0 = bound(Magnitude[0], Count[0]);
  const double margin1 = bound(Magnitude[1], Count[1]);
  if (Sum[0] + margin0 < Sum[1] - margin1)
    FlipClass = 1;
  else if (Sum[0] - margin0 >= Sum[1] + margin1)
    FlipClass = 2;
  return FlipClass != 0;
}
