// Feeds arbitrary XML to the computed slice files: the first byte picks the class, the rest is
// the stored document. Every member UUID resolves to one small in-memory stack, so that the
// parameters are read and the processed layers computed.
#include "slices/QGS_SliceFile_Derived.h"
#include "tests/slices/SliceTestHelpers.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

namespace {

class TAnyMember : public IQGS_SliceManagerInterface {
public:
  TQGS_SliceManagerEntry* FindEntryByUUID(const std::string&) const override { return Entry; }
  TQGS_SliceManagerEntry* Entry = nullptr;
};

template <class TFile>
void Fuzz(const uint8_t* data, size_t size, const TAnyMember& members) {
  auto* stream = new TMemoryStream;
  stream->WriteBuffer(data, static_cast<int64_t>(size));
  TFile file(stream, true, nullptr, &members);
  file.GetOutbox();
  for (int32_t layer = 0; layer < file.GetLayerCount() && layer < 4; ++layer) {
    TQGS_Slice slice;
    file.LoadSlice(layer, slice, true, nullptr, nullptr);
    TQGS_Slice quick;
    file.LoadSlice(layer, quick, false, nullptr, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static TQGS_SliceManager manager;
  static TAnyMember members = [] {
    using slicetest::Points;
    TAnyMember m;
    m.Entry = manager.AddSliceFile(std::make_unique<slicetest::TMemorySliceFile>(
        std::vector<float>{0.1f, 0.2f},
        std::vector<std::vector<Points>>{
            {{{0, 0}, {2, 0}, {2, 0.5f}, {0, 0.5f}, {0, 0}}},
            {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{3, 3}, {4, 3}}}}));
    m.Entry->AddRef();
    return m;
  }();
  try {
    switch (data[0] % 6) {
      case 0: Fuzz<TQGS_SliceFile_Boolean>(data + 1, size - 1, members); break;
      case 1: Fuzz<TQGS_SliceFile_Intersection>(data + 1, size - 1, members); break;
      case 2: Fuzz<TQGS_SliceFile_ReducedPoints>(data + 1, size - 1, members); break;
      case 3: Fuzz<TQGS_SliceFile_Offset>(data + 1, size - 1, members); break;
      case 4: Fuzz<TQGS_SliceFile_MirroredXY>(data + 1, size - 1, members); break;
      default: Fuzz<TQGS_SliceFile_ThinWalls>(data + 1, size - 1, members); break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
