// The slice trees a project stores, read from its "slices" element into plain records: names,
// flags, colours and positions of the slices, the groups around them, and each tree's view and
// parameter set. The slice workbench builds its live trees from these records, so a damaged
// element fails here, before anything of the open trees is touched; reading takes no reference
// on a slice file and needs nothing of the workbench.
#pragma once

#include "foundation/UUIDGenerator.h"
#include "slices/QGS_Position.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IQGS_SliceManagerInterface;
class TQGS_SliceManagerEntry;
class TXMLNode;

// A "slicetreefile": a placement of the slice file whose manager entry has the stored UUID.
struct TQGS_SliceTreeSliceRecord {
  std::string Name;
  // Null when the manager does not know the file; nothing but the name is read then.
  TQGS_SliceManagerEntry* Entry = nullptr;
  bool Visible = false;
  bool Selected = false;
  // Set when the element has a "sliceposition"; otherwise the slice takes the next default
  // colour.
  std::optional<int32_t> Color;
  // Set when the "sliceposition" holds a "qgs_position"; otherwise the identity.
  std::optional<TQGS_Position> Position;
};

struct TQGS_SliceTreeGroupRecord;

// A child of a group: a subgroup or a slice.
struct TQGS_SliceTreeChildRecord {
  // Set for a subgroup; Slice is unused then.
  std::unique_ptr<TQGS_SliceTreeGroupRecord> Group;
  TQGS_SliceTreeSliceRecord Slice;
};

// A "slicetreegroup" (or a tree's "rootgroup").
struct TQGS_SliceTreeGroupRecord {
  std::string Name;
  // In document order, the order in which the workbench makes them: ids and default colours
  // are drawn in that order.
  std::vector<TQGS_SliceTreeChildRecord> Children;
};

// A "slicetree": the tree with its parameter set and the view it was left in.
struct TQGS_SliceTreeRecord {
  TUUID ParamUUID;
  // A stored number beyond single precision reads as 0, as text that is no number does.
  float MoveX = 50, MoveY = 20, MoveZ = 0;
  // A stored scale below 0.00001 reads as 2.
  float Scale = 1;
  float CurrentZ = 0;
  TQGS_SliceTreeGroupRecord Root;
};

// The "slicetree" children of a "slices" element, in order; other children are skipped. Each
// slice's "entryuuid" is looked up in the manager. A tree without "rootgroup", "movevector",
// "scale" or "currentz", a group without "name" and a slice without "entryuuid" raise the XML
// model's missing-value error; a colour or position token that is no number the conversion
// error.
std::vector<TQGS_SliceTreeRecord> ReadSliceTreeRecords(const TXMLNode& slices,
                                                       const IQGS_SliceManagerInterface& manager);
