// Writes the seed corpus of STL_fuzz: small binary files (with unit and colour keywords,
// attribute colours, surplus bytes) and ASCII files (solids, byte-order mark, number forms).
// Usage: build/fuzz/tests/fuzz/STL_seeds tests/fuzz/corpus/STL
#include "foundation/VectorTypes.h"
#include "tests/common/Bytes.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 1;
  }
  const TVector3f a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{0, 0, 1};
  const std::vector<TSTLFacetRecord> tetrahedron = {Facet(a, c, b, 0), Facet(a, b, d, 0x7FFF),
                                                    Facet(b, c, d, 0x8000), Facet(c, a, d, 31)};
  const std::string facet =
      "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1.5e+00, 0 0\n"
      "  vertex 0.E+000 1 0\n endloop\nendfacet\n";
  const std::pair<const char*, std::string> seeds[] = {
      {"binary_inch_colour",
       BinarySTL(std::string("UNITS=INCH COLOR=\xFF\x10\x20\xFF", 21), tetrahedron, "")},
      {"binary_solid_surplus",
       BinarySTL("solid binary UNITS=MM", tetrahedron, std::string(16, '\0'))},
      {"ascii_two_solids", "solid one\r\n" + facet + "endsolid one\r\nsolid two\r\n" + facet +
                               facet + "endsolid two\r\n"},
      {"ascii_bom", "\xEF\xBB\xBFsolid Caf\xC3\xA9\n" + facet + "endsolid\n"},
  };
  for (const auto& [name, bytes] : seeds)
    std::ofstream(std::string(argv[1]) + "/" + name, std::ios::binary) << bytes;
  return 0;
}
