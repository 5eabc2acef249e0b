// Feeds arbitrary XML to the reader of the slice trees a project stores, as a project is opened:
// the document's "slices" element (or the whole document when it has none) read into records.
// Every slice file UUID but those starting with "F" resolves to one small in-memory stack, whose
// layers are then mapped through each slice's position as the workbench's layer map does.
#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "slices/QGS_SliceFile_Grouped.h"
#include "slices/QGS_SliceTreeRecords.h"
#include "tests/slices/SliceTestHelpers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

class TMostFiles : public IQGS_SliceManagerInterface {
public:
  TQGS_SliceManagerEntry* FindEntryByUUID(const std::string& uuid) const override {
    return !uuid.empty() && (uuid[0] == 'F' || uuid[0] == 'f') ? nullptr : Entry;
  }
  TQGS_SliceManagerEntry* Entry = nullptr;
};

bool Finite(const TQGS_Position& p) {
  for (float v : {p.Rotation, p.Scaling, p.TranslationX, p.TranslationY, p.TranslationZ,
                  p.ZScaling})
    if (!std::isfinite(v)) return false;
  return p.ZScaling > 0.00001f;
}

void Walk(const TQGS_SliceTreeGroupRecord& group, TQGS_LayerMap& map, TQGS_SliceFile& file) {
  for (const TQGS_SliceTreeChildRecord& child : group.Children) {
    if (child.Group) {
      Walk(*child.Group, map, file);
      continue;
    }
    const TQGS_SliceTreeSliceRecord& slice = child.Slice;
    // Of a slice whose file is missing nothing but the name is read.
    if (slice.Entry == nullptr && (slice.Color || slice.Position || slice.Visible)) std::abort();
    if (slice.Entry == nullptr) continue;
    if (slice.Position && !Finite(*slice.Position)) std::abort();
    const auto own = TQGS_LayerMap::CreateFromSliceFile(
        file, QGS_LAYERMAP_ZUNIT, slice.Position ? &*slice.Position : nullptr);
    map.Merge(*own, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TQGS_SliceManager manager;
  static TMostFiles files = [] {
    TMostFiles f;
    f.Entry = manager.AddSliceFile(std::make_unique<slicetest::TMemorySliceFile>(
        std::vector<float>{0.1f, 0.2f, 0.35f}));
    f.Entry->AddRef();
    return f;
  }();
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  std::vector<TQGS_SliceTreeRecord> trees;
  try {
    const TXMLFile document(stream, stream.GetSize(), false, true);
    const TXMLNode* slices = document.Root->FindChild("slices", false);
    trees = ReadSliceTreeRecords(slices != nullptr ? *slices : *document.Root, files);
  } catch (const std::exception&) {
    return 0;
  }
  for (const TQGS_SliceTreeRecord& tree : trees) {
    for (float v : {tree.MoveX, tree.MoveY, tree.MoveZ, tree.CurrentZ})
      if (!std::isfinite(v)) std::abort();
    if (!std::isfinite(tree.Scale) || tree.Scale < 0.00001f) std::abort();
    TQGS_LayerMap map(QGS_LAYERMAP_ZUNIT);
    Walk(tree.Root, map, files.Entry->GetSliceFile());
    const int32_t layer = map.FindLayer(tree.CurrentZ);
    if (layer < -1 || layer >= map.GetCount()) std::abort();
  }
  return 0;
}
