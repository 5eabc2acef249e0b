// One PLY file of many property kinds in each encoding, for the reader's tests and for the
// comparison with assimp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

enum class TEncoding { Ascii, LittleEndian, BigEndian };

// A box of six quadrangles, 2 x 3 x 4 from (1, -2, 0.5), whose vertices carry double normals
// before double coordinates, colours, an int32 id, ushort flags and a texture pair.
inline std::string RichBox(TEncoding encoding) {
  static const char* const formats[] = {"ascii", "binary_little_endian", "binary_big_endian"};
  std::string text = std::string("ply\nformat ") + formats[static_cast<int>(encoding)] +
                     " 1.0\ncomment TextureFile box.png\nelement vertex 8\n"
                     "property double nx\nproperty double ny\nproperty double nz\n"
                     "property double x\nproperty double y\nproperty double z\n"
                     "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                     "property int32 id\nproperty ushort flags\n"
                     "property float texture_u\nproperty float texture_v\n"
                     "element face 6\nproperty list uchar int vertex_indices\nend_header\n";
  const auto put = [&](auto value) {
    if (encoding == TEncoding::Ascii) {
      std::ostringstream word;
      word << +value << ' ';
      text += word.str();
      return;
    }
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    if (encoding == TEncoding::BigEndian) std::reverse(std::begin(bytes), std::end(bytes));
    text.append(bytes, sizeof value);
  };
  const auto endRecord = [&] {
    if (encoding == TEncoding::Ascii) text.back() = '\n';
  };
  for (int i = 0; i < 8; ++i) {
    const double x = 1 + 2 * (i & 1), y = -2 + 3 * (i >> 1 & 1), z = 0.5 + 4 * (i >> 2 & 1);
    for (const double n : {x - 2, y + 0.5, z - 2.5}) put(n);
    for (const double p : {x, y, z}) put(p);
    for (const int c : {10, 20, 30}) put(static_cast<uint8_t>(c * i));
    put(static_cast<int32_t>(-1000000 * i));
    put(static_cast<uint16_t>(65535 - i));
    put(static_cast<float>(i) / 8);
    put(1 - static_cast<float>(i) / 8);
    endRecord();
  }
  static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& quad : quads) {
    put(static_cast<uint8_t>(4));
    for (const int corner : quad) put(static_cast<int32_t>(corner));
    endRecord();
  }
  return text;
}
