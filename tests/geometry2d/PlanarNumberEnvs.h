// Test helper of the generic planar kernels: one environment per number type that makes numbers
// from integer fractions, creates graphs and sweeps, and reads coordinates back exactly.
#pragma once

#include "geometry2d/DSeidelTria.h"
#include "geometry2d/NULineSegmentIntersection.h"
#include "geometry2d/NUSeidelTria.h"
#include "geometry2d/RLineSegmentIntersection.h"
#include "geometry2d/RSeidelTria.h"

#include <gmpxx.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace planar_test {

// Graphs and triangulations are created on the address of Universe, so keep the environment in
// place for as long as they or the numbers made from it are in use.
struct TNUEnv {
  using TGraph = TNUGraphContainer;
  using TSweep = TNULineSegmentIntersection;
  using TTria = TNUSeidelTria;
  TNumberUniverse32 Universe;

  TNumberUniverse32* Owner() { return &Universe; }
  std::unique_ptr<TGraph> NewGraph(bool keepLineData = true) {
    return std::make_unique<TGraph>(&Universe, keepLineData);
  }
  std::unique_ptr<TTria> NewTria() { return std::make_unique<TTria>(&Universe); }
  // The float is derived from the exact rational after that is set, so the two parts agree: 1/3
  // stays exact while its approximation is rounded.
  TNUNumber Number(int32_t n, int32_t d = 1) {
    TNUNumber x;
    Universe.InitRational(x.Exact);
    Universe.SetRational(x.Exact, n, d);
    x.Approximation = Universe.RationalToFloat(x.Exact);
    return x;
  }
  // Reads the exact part alone, so an error in Approximation does not show up here.
  static mpq_class Exact(const TNUNumber& x) {
    const auto part = [](const TNUInteger& i) {
      mpz_class z;
      // Order -1 takes the least significant 64-bit word first: the words {5, 1} give 2^64 + 5.
      // The result carries no sign, which is why Exact.Sign is applied at the end.
      mpz_import(z.get_mpz_t(), i.Size, -1, sizeof(uint64_t), 0, 0, i.Words);
      return z;
    };
    mpq_class q(part(x.Exact.Numerator), part(x.Exact.Denominator));
    // GMP compares rationals correctly only in lowest terms; uncanonicalized, 2/4 and 1/2 would
    // differ.
    q.canonicalize();
    return x.Exact.Sign < 0 ? mpq_class(-q) : q;
  }
};

// Has neither TSweep nor Owner, so a test template that uses them cannot be instantiated with this
// environment.
struct TDEnv {
  using TGraph = TDGraphContainer;
  using TTria = TDSeidelTria;
  std::unique_ptr<TGraph> NewGraph(bool keepLineData = true) {
    return std::make_unique<TGraph>(keepLineData, 1e-5);
  }
  std::unique_ptr<TTria> NewTria() { return std::make_unique<TTria>(); }
  // The cast comes before the division, or 1/3 would be 0. The quotient is rounded, so
  // Exact(Number(1, 3)) is the nearest double and not 1/3.
  double Number(int32_t n, int32_t d = 1) { return static_cast<double>(n) / d; }
  static mpq_class Exact(double x) { return mpq_class(x); }
};

struct TREnv {
  using TGraph = TRGraphContainer;
  using TSweep = TRLineSegmentIntersection;
  using TTria = TRSeidelTria;
  TGMPLibrary Library;
  // Must stay below Library: members are constructed in order of declaration and destroyed in
  // reverse.
  TMPQHeap Heap{&Library};

  TMPQHeap* Owner() { return &Heap; }
  std::unique_ptr<TGraph> NewGraph(bool keepLineData = true) {
    return std::make_unique<TGraph>(&Heap, keepLineData);
  }
  std::unique_ptr<TTria> NewTria() { return std::make_unique<TTria>(&Heap); }
  mpq_ptr Number(int32_t n, int32_t d = 1) {
    mpq_ptr q = Heap.NewRational();
    // GMP takes the denominator unsigned, so d must be positive; -2 would turn into a huge value.
    mpq_set_si(q, n, static_cast<unsigned long>(d));
    mpq_canonicalize(q);
    return q;
  }
  static mpq_class Exact(mpq_srcptr x) { return mpq_class(x); }
};

// A graph read back exactly: points (x, y, tag) and lines (a, b, tag) slot by slot, with free
// slots as empty rows.
struct TExactGraph {
  std::vector<std::tuple<mpq_class, mpq_class, int32_t>> Points;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> Lines;
  bool operator==(const TExactGraph&) const = default;
};

inline void PrintTo(const TExactGraph& g, std::ostream* os) {
  for (const auto& [x, y, tag] : g.Points) *os << "(" << x << "," << y << "):" << tag << " ";
  for (const auto& [a, b, tag] : g.Lines) *os << a << "-" << b << ":" << tag << " ";
}

template <class TEnv, class TGraph>
TExactGraph ReadGraph(const TGraph& graph) {
  TExactGraph g;
  // Free slots still get a row, so the point indices in Lines stay valid as indices into Points.
  for (int32_t i = 0; i < graph.PointCount; ++i) {
    const auto& e = graph.Points[i];
    if (e.Used & 1)
      g.Points.emplace_back(TEnv::Exact(e.Point->X), TEnv::Exact(e.Point->Y), e.Tag);
    else
      g.Points.emplace_back(0, 0, 0);
  }
  for (int32_t i = 0; i < graph.LineCount; ++i) {
    const auto& e = graph.Lines[i];
    if (e.Used & 1)
      g.Lines.emplace_back(e.Line->PointA, e.Line->PointB, e.Tag);
    else
      g.Lines.emplace_back(-1, -1, 0);
  }
  return g;
}

}  // namespace planar_test
