// Writes the seed corpus of QGN_Packet_fuzz: small packets that together use every field type,
// nesting, the id limits and a log-data message. Usage:
//   build/fuzz/tests/fuzz/QGN_Packet_seeds tests/fuzz/corpus/QGN_Packet
#include "tests/network/PacketBytes.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace packet_bytes;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"empty", Packet(Map({}))},
      {"logdata", Packet(Map({{1, Int(0x20000)}, {10, Bytes(std::string("\x01\x10\x2A\x00\x00\x00", 6))}}))},
      {"types", Packet(Map({{5, Int(-5)}, {1, Float(2.5)}, {3, Str("12")}, {32000, Bytes("abc")},
                            {0, List({Int(1), Str(""), Map({{7, Float(-0.0)}})})}}))},
      {"nested", Packet(Map({{1, List({List({List({Map({{2, List({Int(3)})}})})})})}}))},
      {"text", Packet(Map({{1, Int(0x20000)}, {10, Bytes("worker 3 record 17 ....")}}))},
  };
  for (const auto& seed : seeds) {
    std::ofstream file(folder + "/" + seed.name, std::ios::binary);
    file << seed.bytes;
    if (!file) {
      std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), seed.name);
      return 1;
    }
  }
  return 0;
}
