// A binary STL box written byte for byte, for the tests that import a part from a file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// The box of the edge length from the corner (x, y, z), twelve outward facets, normals zero.
inline void WriteBinaryStlBox(const std::string& fileName, float size, float x = 0, float y = 0,
                              float z = 0) {
  std::ofstream file(fileName, std::ios::binary);
  char header[80] = "box";
  file.write(header, 80);
  const uint32_t count = 12;
  file.write(reinterpret_cast<const char*>(&count), 4);
  const int v[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  const float origin[3] = {x, y, z};
  for (const auto& f : faces) {
    const float normal[3] = {0, 0, 0};
    file.write(reinterpret_cast<const char*>(normal), 12);
    for (int i : f)
      for (int axis = 0; axis < 3; ++axis) {
        const float value = static_cast<float>(v[i][axis]) * size + origin[axis];
        file.write(reinterpret_cast<const char*>(&value), 4);
      }
    file.write("\0\0", 2);
  }
}
