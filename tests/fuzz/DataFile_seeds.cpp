// Writes the seed corpus of DataFile_fuzz: key trees of every value type, nested, and one whole
// file signed with the fuzz target's key. Usage:
//   build/fuzz/tests/fuzz/DataFile_seeds tests/fuzz/corpus/DataFile
#include "scene/DataFile.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Builds an input for the key tree branch of the fuzz target. The leading zero byte has its lowest
// bit clear, which selects that branch, and the record count follows with its low byte first: a
// count of 258 is stored as 02 01 and read back as 0x02 | 0x01 << 8.
std::string TreeSeed(const TDataKey& root) {
  uint32_t count = 0;
  // This has to stand in a statement of its own before the return, because the call fills in
  // count, which the header bytes are made from.
  const std::string payload = WriteDataFilePayload(root, count);
  return std::string(1, '\0') + static_cast<char>(count & 0xFF) + static_cast<char>(count >> 8) +
         payload;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  TDataKey root("root");
  TDataKey& reports = root.AddChild(std::make_unique<TDataKey>("Reports"));
  reports.AddChild(std::make_unique<TStringDataKey>("Heading", "Acme"));
  reports.AddChild(std::make_unique<TStringDataKey>("Address", "L1\nL2"));
  reports.AddChild(std::make_unique<TIntegerDataKey>("BorderColor", 0x00332211));
  reports.AddChild(std::make_unique<TFloatDataKey>("Scale", 2.5));
  reports.AddChild(std::make_unique<TStreamDataKey>("LogoJPEG", "\xFF\xD8\xFF\xD9", 4));
  // Kept by reference because this subtree is used twice: as part of root, and on its own as the
  // top of a smaller seed.
  TDataKey& nested = root.AddChild(std::make_unique<TDataKey>("A"));
  nested.AddChild(std::make_unique<TDataKey>("B")).AddChild(std::make_unique<TStringDataKey>("c", ""));

  uint32_t count = 0;
  const std::string payload = WriteDataFilePayload(root, count);
  // The signed seed starts with an odd byte, which selects the whole-file branch. Its "fuzz"
  // argument and key bytes must stay equal to those in the fuzz target, whose public key is
  // derived from the same bytes; otherwise the signature check would refuse the seed.
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {
      {"reports", TreeSeed(root)},
      {"nested", TreeSeed(nested)},
      {"signed", std::string(1, '\1') + SealDataFile(payload, count, "fuzz", TEd25519Key{1, 2, 3})},
  };
  for (const auto& seed : seeds) {
    std::ofstream file(folder + "/" + seed.name, std::ios::binary);
    file << seed.bytes;
    // A failed open shows up here too, since writing to a failed stream leaves it failed. The
    // folder must already exist, as opening a file does not create it.
    if (!file) {
      std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), seed.name);
      return 1;
    }
  }
  return 0;
}
