// Slice files computed layer by layer from their members.
#include "slices/QGS_SliceFile_Derived.h"

#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/XmlNode.h"
#include "slices/QGS_BoolOpsSlice.h"
#include "slices/QGS_Offset2D.h"
#include "slices/QGS_SingleSlicePointReduction.h"
#include "slices/QGS_SingleSliceThinWalls.h"
#include "slices/QGS_Slice.h"

#include <cmath>

// ---- boolean and intersection ----

// Members without a layer at the height still count in n, so the intersection is empty there.
void TQGS_SliceFile_Combining::LoadSlice(int32_t layer, TQGS_Slice& target, bool processed,
                                         const TQGS_Position* position,
                                         TQGS_CalculationState* state) {
  // Without processing, the members' contours are placed side by side, overlaps included, and no
  // boolean is run.
  if (!processed) {
    TQGS_SliceFile_Grouped::LoadSlice(layer, target, processed, position, state);
    return;
  }
  TQGS_SliceFileList& list = GetList();
  const int32_t count = list.GetCount();
  TBoolOpsSlice ops(0.001);
  TProgressHandler* progress = state != nullptr ? state->Progress : nullptr;
  // Each member is worth an equal share of 100. With three members the sum runs 33.3, 66.7, 100
  // and is reported as 33, 67 and 100. With no members the loop never runs, so the division by
  // zero has no effect.
  const float step = 100.0f / static_cast<float>(count);
  float done = 0;
  const float z = GetLayerMap().GetLayerZ(layer);
  for (int32_t i = 0; i < count; ++i) {
    TQGS_SliceFileListEntry& member = *list.GetEntry(i);
    const TQGS_LayerMap& map = member.GetLayerMap();
    // The member's map already includes the member's own z placement, so the group height can be
    // looked up in it directly.
    const int32_t k = map.FindLayer(z);
    if (k >= 0 && k < map.GetCount()) {
      TQGS_Position p;
      p.Assign(&member.Position);
      // The member's placement comes first and the caller's is added to it in the plane only,
      // since the height was settled when the layer was chosen.
      if (position != nullptr) p.Concat2D(*position);
      TQGS_Slice slice;
      // Processing is always requested here, so a member that is itself a derived file delivers
      // its finished layer before it enters this boolean.
      member.GetSliceFile().LoadSlice(k, slice, true, &p, state);
      // Hatches bypass the boolean: those of every member with a layer here reach the target,
      // inverted members included.
      target.AddHatchesFrom(slice);
      ops.AddSlice(slice, member.Invert != 0);
    }
    // This stands outside the layer test, so a member with nothing at this height still moves the
    // progress on.
    if (progress != nullptr) {
      done += step;
      progress->SetProgress(static_cast<int32_t>(std::nearbyint(done)), "");
    }
  }
  // The two numbers are the cover counts on either side of the wanted boundary. With three members
  // an intersection passes 2 and 3, so a region needs all three. The union passes 0 and 1, where
  // cover by a single member is enough.
  if (Intersection)
    ops.Execute(target, count - 1, count);
  else
    ops.Execute(target, 0, 1);
}

// ---- reduced points ----

TQGS_SliceFile_ReducedPoints::TQGS_SliceFile_ReducedPoints(
    TStream* stream, bool ownsStream, TProgressHandler*,
    const IQGS_SliceManagerInterface* manager)
    : TQGS_SliceFile_Grouped(TDeferred{}) {
  // The deferred base constructor loads nothing, and the loading happens here instead. During a
  // base constructor a virtual call to LoadParameters would reach the base version, and the
  // Tolerance initialiser would run afterwards. The stream has to be set first, because
  // InitialiseFromStream reads it through GetStream().
  SetStream(stream, ownsStream);
  InitialiseFromStream(manager);
}

TQGS_SliceFile_ReducedPoints::TQGS_SliceFile_ReducedPoints(const TQGS_SliceFileList& list,
                                                           float tolerance)
    : TQGS_SliceFile_Grouped(TDeferred{}), Tolerance(tolerance) {
  // Tolerance is already set by the initialiser list at this point. InitialiseFromList writes it
  // into the XML through SaveParameters, so a later assignment would leave the stream with the
  // default 0.
  InitialiseFromList(list);
}

void TQGS_SliceFile_ReducedPoints::LoadParameters(const TXMLNode& node) {
  Tolerance = static_cast<float>(node.ReadFloat("tolerance"));
}

void TQGS_SliceFile_ReducedPoints::SaveParameters(TXMLNode& node) const {
  node.WriteFloat("tolerance", Tolerance);
}

// The layer's own height picks the member's layer: the caller's position chose this layer
// already, so its z transform must not be applied a second time.
void TQGS_SliceFile_ReducedPoints::LoadSlice(int32_t layer, TQGS_Slice& target, bool processed,
                                             const TQGS_Position* position,
                                             TQGS_CalculationState* state) {
  // A quick request returns the plain group layer of all members with their points unreduced,
  // while the path below uses the first member alone.
  if (!processed) {
    TQGS_SliceFile_Grouped::LoadSlice(layer, target, processed, position, state);
    return;
  }
  TQGS_SliceFileList& list = GetList();
  if (list.GetCount() == 0) return;
  TQGS_SliceFileListEntry& member = *list.GetEntry(0);
  const TQGS_LayerMap& map = member.GetLayerMap();
  const int32_t k = map.FindLayer(GetLayerZ(layer));
  // The group's heights come from all members, so the first one may have no layer at this height.
  // The target is then left as it was.
  if (k < 0 || k >= map.GetCount()) return;
  TQGS_Position p;
  p.Assign(&member.Position);
  if (position != nullptr) p.Concat2D(*position);
  TQGS_Slice slice;
  member.GetSliceFile().LoadSlice(k, slice, processed, &p, state);
  // The reduction writes the contours into the target. Hatches have no contour points to thin and
  // are copied separately on the next line.
  TQGS_SingleSlicePointReduction(&slice, Tolerance, false, &target, false).Execute(state);
  target.AddHatchesFrom(slice);
}

// ---- offset ----

TQGS_SliceFile_Offset::TQGS_SliceFile_Offset(TStream* stream, bool ownsStream, TProgressHandler*,
                                             const IQGS_SliceManagerInterface* manager)
    : TQGS_SliceFile_Grouped(TDeferred{}) {
  SetStream(stream, ownsStream);
  InitialiseFromStream(manager);
}

TQGS_SliceFile_Offset::TQGS_SliceFile_Offset(const TQGS_SliceFileList& list, float offset,
                                             float roundness, bool inner)
    : TQGS_SliceFile_Grouped(TDeferred{}), Offset(offset), Roundness(roundness), Inner(inner) {
  // The initialiser list must have set all three parameters before this call, which saves them to
  // the XML.
  InitialiseFromList(list);
}

void TQGS_SliceFile_Offset::LoadParameters(const TXMLNode& node) {
  Offset = static_cast<float>(node.ReadFloat("offset"));
  Roundness = static_cast<float>(node.ReadFloat("roundness"));
  // The flag is stored as 0 or 1, but any nonzero number reads back as an inner offset.
  Inner = node.ReadInteger("isinneroffset") != 0;
}

void TQGS_SliceFile_Offset::SaveParameters(TXMLNode& node) const {
  node.WriteFloat("offset", Offset);
  node.WriteFloat("roundness", Roundness);
  node.WriteInteger("isinneroffset", Inner ? 1 : 0);
}

// Widens the group's box by the offset in x and y and leaves z alone: 0 to 10 with an offset of
// 0.5 becomes -0.5 to 10.5. For an inner offset the box stays unchanged, which still encloses the
// shrunken contours.
TOutboxRecord TQGS_SliceFile_Offset::GetOutbox() {
  TOutboxRecord box = TQGS_SliceFile_Grouped::GetOutbox();
  if (!Inner) {
    box.Minimum.x -= Offset;
    box.Minimum.y -= Offset;
    box.Maximum.x += Offset;
    box.Maximum.y += Offset;
  }
  return box;
}

void TQGS_SliceFile_Offset::LoadSlice(int32_t layer, TQGS_Slice& target, bool processed,
                                      const TQGS_Position* position,
                                      TQGS_CalculationState* state) {
  // The group layer goes into a slice of its own because the target may already hold contours of
  // other files, and those must not be offset as well.
  TQGS_Slice fresh;
  TQGS_SliceFile_Grouped::LoadSlice(layer, fresh, processed, position, state);
  if (processed)
    TQGS_SingleSliceOffset2D(&fresh, false, &target, false, Offset, Roundness, Inner)
        .Execute(state);
  else
    TRawOffset2D(fresh, 0.001f, Offset, Offset, Roundness, Inner).SaveToSlice(target);
  // Open contours and hatches are not offset; both paths carry them over as they are.
  fresh.CopyOpenContours(&target, 0.001f);
  target.AddHatchesFrom(fresh);
}

// ---- mirrored ----

TQGS_SliceFile_MirroredXY::TQGS_SliceFile_MirroredXY(uint8_t mirrorType, float axisValue)
    : TQGS_SliceFile_Grouped(TDeferred{}), MirrorType(mirrorType), AxisValue(axisValue) {}

TQGS_SliceFile_MirroredXY::TQGS_SliceFile_MirroredXY(TStream* stream, bool ownsStream,
                                                     TProgressHandler*,
                                                     const IQGS_SliceManagerInterface* manager)
    : TQGS_SliceFile_Grouped(TDeferred{}) {
  SetStream(stream, ownsStream);
  InitialiseFromStream(manager);
}

std::unique_ptr<TQGS_SliceFile_MirroredXY> TQGS_SliceFile_MirroredXY::CreateMirrored(
    TQGS_SliceManagerEntry& entry, const std::string& name, uint8_t mirrorType, float axisValue,
    const TQGS_Position* position) {
  // The constructor is private, so make_unique cannot reach it. The type and axis must be set
  // here, before InitialiseFromList saves them.
  std::unique_ptr<TQGS_SliceFile_MirroredXY> file(
      new TQGS_SliceFile_MirroredXY(mirrorType, axisValue));
  TQGS_SliceFileList list;
  list.AddEntry(entry, name, position);
  // The file makes its own copy of the entry, so the local list may go out of scope afterwards.
  file->InitialiseFromList(list);
  return file;
}

// Files of older versions stored the box of the mirrored stack instead of the axis.
void TQGS_SliceFile_MirroredXY::LoadParameters(const TXMLNode& node) {
  // The spelling of this key must match the one in SaveParameters. Changing it in one place would
  // send saved files to the fallback below, which ignores their type and axis.
  if (const TXMLNode* axis = node.FindChild("miroraxisvalue", false)) {
    MirrorType = static_cast<uint8_t>(node.ReadIntegerDefault("mirrortype", 0));
    AxisValue = static_cast<float>(StrToFloat(axis->Value));
    return;
  }
  MirrorType = 0;
  // The middle of the box serves as the axis: minx 10 and maxx 30 give 20. When both are absent
  // the axis is 0.
  AxisValue = static_cast<float>(
      (node.ReadFloatDefault("minx", 0) + node.ReadFloatDefault("maxx", 0)) * 0.5);
}

void TQGS_SliceFile_MirroredXY::SaveParameters(TXMLNode& node) const {
  node.WriteInteger("mirrortype", MirrorType);
  node.WriteFloat("miroraxisvalue", AxisValue);
}

// Reflects one coordinate about the axis: with the axis at 5, an x of 7 becomes 3. Types other
// than 0 and 1 leave the point unchanged.
void TQGS_SliceFile_MirroredXY::Mirror(float& x, float& y) const {
  const float a = AxisValue;
  if (MirrorType == 0)
    x = a - (x - a);
  else if (MirrorType == 1)
    y = a - (y - a);
}

// Mirroring swaps the ends of the box, so each new minimum comes from the old maximum. With the
// axis at 10, 2 to 8 becomes 12 to 18. Both values are computed before either is stored, because
// each needs the old one.
TOutboxRecord TQGS_SliceFile_MirroredXY::GetOutbox() {
  TOutboxRecord box = TQGS_SliceFile_Grouped::GetOutbox();
  const float a = AxisValue;
  if (MirrorType == 0) {
    const float minX = a - (box.Maximum.x - a), maxX = a - (box.Minimum.x - a);
    box.Minimum.x = minX;
    box.Maximum.x = maxX;
  } else if (MirrorType == 1) {
    const float minY = a - (box.Maximum.y - a), maxY = a - (box.Minimum.y - a);
    box.Minimum.y = minY;
    box.Maximum.y = maxY;
  }
  return box;
}

// Points run backwards, which restores the orientation the mirroring flips.
void TQGS_SliceFile_MirroredXY::LoadSlice(int32_t layer, TQGS_Slice& target, bool processed,
                                          const TQGS_Position* position,
                                          TQGS_CalculationState* state) {
  TQGS_Slice fresh;
  // The position is withheld here and applied when points are added below. The axis is given in
  // the group's own coordinates, so moving the layer first would mirror it about the wrong line.
  TQGS_SliceFile_Grouped::LoadSlice(layer, fresh, processed, nullptr, state);
  for (int32_t c = 0; c < fresh.GetContourCount(); ++c) {
    const TQGS_SliceContour* source = fresh.GetContour(c);
    TQGS_SliceContour* contour = target.AddContour();
    for (int32_t i = source->Count - 1; i >= 0; --i) {
      const TQGS_SlicePoint* p = fresh.GetPoint(source, i);
      float x = p->x, y = p->y;
      Mirror(x, y);
      target.AddPoint(contour, position, x, y);
    }
  }
  for (int32_t h = 0; h < fresh.GetHatchCount(); ++h) {
    const TQGS_SliceHatch* hatch = fresh.GetHatch(h);
    float x1 = hatch->x1, y1 = hatch->y1, x2 = hatch->x2, y2 = hatch->y2;
    Mirror(x1, y1);
    Mirror(x2, y2);
    // A hatch keeps its start and end in the same order, unlike the contour points.
    target.AddHatch(position, x1, y1, x2, y2);
  }
}

// ---- thin walls ----

TQGS_SliceFile_ThinWalls::TQGS_SliceFile_ThinWalls(TStream* stream, bool ownsStream,
                                                   TProgressHandler*,
                                                   const IQGS_SliceManagerInterface* manager)
    : TQGS_SliceFile_Grouped(TDeferred{}) {
  SetStream(stream, ownsStream);
  InitialiseFromStream(manager);
}

TQGS_SliceFile_ThinWalls::TQGS_SliceFile_ThinWalls(const TQGS_SliceFileList& list, float offset,
                                                   float terminalShortening)
    : TQGS_SliceFile_Grouped(TDeferred{}), Offset(offset), TerminalShortening(terminalShortening) {
  // Offset and TerminalShortening have to be set already, as this call writes them into the XML.
  InitialiseFromList(list);
}

void TQGS_SliceFile_ThinWalls::LoadParameters(const TXMLNode& node) {
  Offset = static_cast<float>(node.ReadFloat("offset"));
  TerminalShortening = static_cast<float>(node.ReadFloat("terminalshortening"));
}

void TQGS_SliceFile_ThinWalls::SaveParameters(TXMLNode& node) const {
  node.WriteFloat("offset", Offset);
  node.WriteFloat("terminalshortening", TerminalShortening);
}

void TQGS_SliceFile_ThinWalls::LoadSlice(int32_t layer, TQGS_Slice& target, bool processed,
                                         const TQGS_Position* position,
                                         TQGS_CalculationState* state) {
  TQGS_Slice fresh;
  TQGS_SliceFile_Grouped::LoadSlice(layer, fresh, processed, position, state);
  // Centre lines are computed for processed requests alone. A quick request yields just the open
  // contours and hatches of the group, and closed contours are not copied in either case.
  if (processed)
    TQGS_SingleSliceThinWalls(&fresh, false, &target, false, Offset, TerminalShortening)
        .Execute(state);
  fresh.CopyOpenContours(&target, 0.001f);
  target.AddHatchesFrom(fresh);
}
