// What the seed writers of the slice-file fuzz targets share: the command line (one corpus
// folder), saving a seed, and the layer most seeds carry.
#pragma once

#include "slices/QGS_Slice.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

// Runs write with a function that saves a seed under a name in the folder of argv[1].
inline int WriteSeeds(
    int argc, char** argv,
    const std::function<void(const std::function<void(const std::string& name,
                                                      const std::string& bytes)>& save)>& write) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 1;
  }
  const std::string folder = std::string(argv[1]) + "/";
  write([&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder + name, std::ios::binary) << bytes;
  });
  return 0;
}

// A closed unit triangle and one hatch across it.
inline std::unique_ptr<TQGS_Slice> SeedLayer() {
  auto slice = std::make_unique<TQGS_Slice>();
  TQGS_SliceContour* contour = slice->AddContour();
  for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 0.f}})
    slice->AddPoint(contour, nullptr, x, y);
  slice->AddHatch(nullptr, 0, 0.5f, 1, 0.5f);
  return slice;
}
