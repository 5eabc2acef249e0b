// The UV sphere whose STL files the load benchmarks and the admesh comparison read.
#pragma once

#include "foundation/FileStreams.h"
#include "foundation/VectorTypes.h"
#include "mesh/QGM_STL.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

// A UV sphere of radius 50 with `segments` around and `bands` from pole to pole:
// 2 x segments x (bands - 1) facets, every shared corner given with the same bits.
inline void ForEachSphereFacet(int segments, int bands,
                               const std::function<void(const TSTLFacetRecord&)>& emit) {
  const auto point = [&](int band, int segment) -> TVector3f {
    const double theta = std::numbers::pi * band / bands;
    const double phi = 2 * std::numbers::pi * (segment % segments) / segments;
    if (band == 0) return {0, 0, 50};
    if (band == bands) return {0, 0, -50};
    return {float(50 * std::sin(theta) * std::cos(phi)),
            float(50 * std::sin(theta) * std::sin(phi)), float(50 * std::cos(theta))};
  };
  const auto facet = [&](TVector3f a, TVector3f b, TVector3f c) {
    TSTLFacetRecord f{};
    f.Corners[0] = a;
    f.Corners[1] = b;
    f.Corners[2] = c;
    emit(f);
  };
  for (int band = 0; band < bands; ++band)
    for (int s = 0; s < segments; ++s) {
      const TVector3f a = point(band, s), b = point(band + 1, s), c = point(band + 1, s + 1),
                      d = point(band, s + 1);
      if (band > 0) facet(a, b, d);
      if (band < bands - 1) facet(d, b, c);
    }
}

// The binary STL of the sphere of 1000 x 1001: 2,000,000 facets, 1,000,002 vertices.
inline void WriteSphereSTL(const std::string& file) {
  TUniCodeFileStream stream(file, fmCreate);
  TBufferedStreamWriter buffered(stream, 1 << 20);
  TSTLWriter writer(&buffered, false);
  ForEachSphereFacet(1000, 1001, [&](const TSTLFacetRecord& f) { writer.WriteFacets(&f, 1); });
  buffered.finish();
  // The writer enters the count at offset 80, past the buffering.
  stream.SetPosition(80);
  const uint32_t count = static_cast<uint32_t>(writer.GetFacetCount());
  const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                            uint8_t(count >> 24)};
  stream.WriteBuffer(bytes, 4);
  stream.finish();
}
