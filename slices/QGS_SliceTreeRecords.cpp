// Reading the stored slice trees into plain records.
#include "slices/QGS_SliceTreeRecords.h"

#include "foundation/XmlNode.h"
#include "slices/QGS_SliceFile.h"

#include <cmath>

namespace {

// As the XML model reads bad text: a number beyond single precision reads as 0, so that no
// infinite move or scale reaches the view's pixel arithmetic.
float Single(double value) {
  const auto single = static_cast<float>(value);
  return std::isfinite(single) ? single : 0;
}

TQGS_SliceTreeSliceRecord ReadSlice(const TXMLNode& node,
                                    const IQGS_SliceManagerInterface& manager) {
  TQGS_SliceTreeSliceRecord slice;
  slice.Entry = manager.FindEntryByUUID(node.ReadValue("entryuuid"));
  slice.Name = node.ReadString("name", "");
  if (slice.Entry == nullptr) return slice;
  // A present flag with empty text sets it; a missing one, or one with any text, clears it.
  slice.Visible = node.ReadString("visible", "NOTVISIBLE").empty();
  slice.Selected = node.ReadString("focused", "NOTFOCUSED").empty();
  if (const TXMLNode* position = node.FindChild("sliceposition", false)) {
    slice.Color = position->ReadIntegerDefault("color", 0);
    if (position->FindChild("qgs_position", false) != nullptr) {
      slice.Position.emplace();
      slice.Position->LoadFromXMLText(*position);
    }
  }
  return slice;
}

// The XML reader caps the element nesting, and with it this recursion.
TQGS_SliceTreeGroupRecord ReadGroup(const TXMLNode& node,
                                    const IQGS_SliceManagerInterface& manager) {
  TQGS_SliceTreeGroupRecord group;
  group.Name = node.ReadValue("name");
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    if (child.Name == "slicetreegroup") {
      group.Children.emplace_back().Group =
          std::make_unique<TQGS_SliceTreeGroupRecord>(ReadGroup(child, manager));
    } else if (child.Name == "slicetreefile") {
      group.Children.emplace_back().Slice = ReadSlice(child, manager);
    }
  }
  return group;
}

TQGS_SliceTreeRecord ReadTree(const TXMLNode& node, const IQGS_SliceManagerInterface& manager) {
  TQGS_SliceTreeRecord tree;
  tree.Root = ReadGroup(*node.FindChild("rootgroup", true), manager);
  const std::string uuid = node.ReadString("paramuuid", "");
  if (!uuid.empty()) tree.ParamUUID.SetFromString(uuid);
  double x, y, z;
  node.ReadVectorDouble("movevector", x, y, z);
  tree.MoveX = Single(x);
  tree.MoveY = Single(y);
  tree.MoveZ = Single(z);
  tree.Scale = Single(node.ReadFloat("scale"));
  if (tree.Scale < 0.00001f) tree.Scale = 2;
  tree.CurrentZ = Single(node.ReadFloat("currentz"));
  return tree;
}

}  // namespace

std::vector<TQGS_SliceTreeRecord> ReadSliceTreeRecords(const TXMLNode& slices,
                                                       const IQGS_SliceManagerInterface& manager) {
  std::vector<TQGS_SliceTreeRecord> trees;
  for (int i = 0; i < slices.GetChildCount(); ++i) {
    const TXMLNode& child = *slices.GetChild(i);
    if (child.Name == "slicetree") trees.push_back(ReadTree(child, manager));
  }
  return trees;
}
