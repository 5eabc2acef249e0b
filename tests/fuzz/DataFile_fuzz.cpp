// Feeds arbitrary bytes to the signed data file: the first byte chooses between the whole file
// (header and signature checked with a fixed key before anything is deciphered) and the key
// tree of a deciphered payload (two bytes of record count, then records and data area), whose
// keys are then walked and asked for every kind of value. Every input must either read within
// its bounds or raise the data file's errors.
#include "scene/DataFile.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const TEd25519Key FuzzPublicKey = DataFilePublicKey(TEd25519Key{1, 2, 3});

void Walk(TDataKey& key, int depth) {
  if (depth > 100) std::abort();
  try { key.GetString(); } catch (const EDataFileError&) {}
  try { key.GetInteger(); } catch (const EDataFileError&) {}
  try { key.GetFloat(); } catch (const EDataFileError&) {}
  try {
    TMemoryStream& stream = key.GetStream();
    if (stream.GetSize() != key.GetDataSize()) std::abort();
  } catch (const EDataFileError&) {
  }
  for (int32_t i = 0; i < key.GetChildCount(); ++i) {
    TDataKey& child = key.GetChildAt(i);
    // The lookup finds a key of the same normalised name: this one or a later one.
    if (TDataKey::NormalizeName(key.GetChild(child.GetName()).GetName()) !=
        TDataKey::NormalizeName(child.GetName()))
      std::abort();
    Walk(child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    TMemoryStream stream;
    stream.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
    stream.SetPosition(0);
    try {
      TDataFile::CreateFromStream(stream, "fuzz", TDataFileVerifier(FuzzPublicKey));
    } catch (const EKorvane&) {
    }
    return 0;
  }
  if (size < 3) return 0;
  const uint32_t count = data[1] | static_cast<uint32_t>(data[2]) << 8;
  try {
    std::unique_ptr<TDataKey> root = TDataFile::ReadKeyTree(data + 3, size - 3, count);
    Walk(*root, 0);
  } catch (const EDataFileError&) {
  }
  return 0;
}
