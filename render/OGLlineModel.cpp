// Line containers and the line models built from them.
#include "render/OGLlineModel.h"

using namespace ogl;

namespace {

// Collects line segments in fixed blocks and turns each block into one GL_LINES drawable, with two
// vertices per segment. TOGLlineModel uploads the blocks and recolours all lines at once;
// TOGLmappedLineModel also records the block index and first vertex of each id, so that a single
// segment can be recoloured or moved later. Those records rely on drawables having the same order
// as the container's blocks. Recolouring needs a load with the colour flag, while moving a segment
// doesn't.
void PutVector(float* target, const TVector3f& v) {
  target[0] = v.x;
  target[1] = v.y;
  target[2] = v.z;
}

// Replaces the top byte only: 0x12345678 with alpha 0x80 becomes 0x80345678.
TOGLpackedColor WithAlpha(TOGLpackedColor color, uint8_t alpha) {
  return (color & 0x00FFFFFFu) | (static_cast<TOGLpackedColor>(alpha) << 24);
}

}  // namespace

void TOGLlineContainer::AddLine(const TOGLline& line) {
  if (Blocks.empty() || Blocks.back().Count == BlockSize) {
    // Room is added for 32 blocks at a time. When the vector reallocates, only the owning pointers
    // move, so array pointers handed out by GetBlock stay valid.
    if (Blocks.size() == Blocks.capacity()) Blocks.reserve(Blocks.size() + GrowthStep);
    TStorage block;
    block.Ids = std::make_unique<int32_t[]>(2 * BlockSize);
    block.Points = std::make_unique<float[]>(6 * BlockSize);
    block.Normals = std::make_unique<float[]>(6 * BlockSize);
    block.Colors = std::make_unique<TOGLpackedColor[]>(2 * BlockSize);
    Blocks.push_back(std::move(block));
  }
  TStorage& block = Blocks.back();
  // Index of the segment's first vertex. The fourth segment of a block has Count 3, so v is 6, and
  // its points fill floats 18 to 20 and 21 to 23.
  const int32_t v = 2 * block.Count;
  block.Ids[v] = line.Id;
  block.Ids[v + 1] = line.Id;
  PutVector(&block.Points[3 * v], line.Point1);
  PutVector(&block.Points[3 * v + 3], line.Point2);
  PutVector(&block.Normals[3 * v], line.Normal1);
  PutVector(&block.Normals[3 * v + 3], line.Normal2);
  block.Colors[v] = line.Color1;
  block.Colors[v + 1] = line.Color2;
  ++block.Count;
}

// The arrays still belong to the container and must not be used after it is gone. Count is a copy
// and doesn't follow later AddLine calls.
TOGLlineBlock TOGLlineContainer::GetBlock(int32_t index) const {
  if (index < 0 || index >= GetBlockCount()) return {};
  const TStorage& block = Blocks[static_cast<size_t>(index)];
  return {block.Count, block.Ids.get(), block.Points.get(), block.Normals.get(),
          block.Colors.get()};
}

TOGLlineModel::TOGLlineModel(TOGLrenderScheme renderScheme) : TOGLmodel(renderScheme) {}

TOGLlineModel::TOGLlineModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                             const TOGLlineContainer& container)
    : TOGLmodel(renderScheme) {
  // A constructor can't reach an override in a subclass, so TOGLmappedLineModel starts from the
  // empty constructor and calls its own load.
  TOGLlineModel::LoadFromContainer(container, loadFlags);
}

TOGLlineModel::TOGLlineModel(const TOGLlineModel& source)
    : TOGLmodel(source), IOGLlineStyle(), LineStyle(source.LineStyle) {}

void TOGLlineModel::LoadFromContainer(const TOGLlineContainer& container, uint8_t loadFlags) {
  ClearDrawables();
  for (int32_t i = 0; i < container.GetBlockCount(); ++i) {
    const TOGLlineBlock block = container.GetBlock(i);
    // Only the filled part of a block is drawn: 300 segments make drawables of 512 and 88
    // vertices.
    std::unique_ptr<TOGLdrawable> drawable = CreateDrawable(GL_LINES, 2 * block.Count);
    drawable->UploadPositions(block.Points, GL_STATIC_DRAW);
    if ((loadFlags & OGLLoadNormals) != 0) drawable->UploadNormals(block.Normals, GL_STATIC_DRAW);
    if ((loadFlags & OGLLoadColors) != 0) drawable->UploadColors(block.Colors, GL_DYNAMIC_DRAW);
    // The segment ids travel as secondary colours, one per vertex, which is how the pick id
    // reaches the drawable.
    if ((loadFlags & OGLLoadSecondaryColors) != 0)
      drawable->UploadSecondaryColors(block.Ids, GL_STATIC_DRAW);
    AddDrawable(std::move(drawable));
  }
}

void TOGLlineModel::Reload(const TOGLlineContainer& container, uint8_t loadFlags) {
  ClearDrawables();
  // The call is virtual, so reloading a mapped model also records the new ids.
  LoadFromContainer(container, loadFlags);
}

bool TOGLlineModel::IsSupported() const {
  return TOGLmodel::IsSupported() && glLineWidth != nullptr;
}

bool TOGLlineModel::HasColors() const {
  // One load applies the same flags to all its drawables, so the first one answers for the rest. A
  // model without drawables counts as having no colours.
  return GetDrawableCount() > 0 && GetDrawable(0)->HasColors();
}

void TOGLlineModel::CheckColorsLoaded() const {
  if (!HasColors()) throw EOGLlineModel("No colors loaded.");
}

void TOGLlineModel::SetLightingEnabled(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetLightingEnabled(enabled);
}

void TOGLlineModel::SetUseVertexColors(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetUseVertexColors(enabled);
}

void TOGLlineModel::SetAllColors(TOGLpackedColor color) {
  CheckColorsLoaded();
  for (auto& drawable : Drawables) drawable->FillColors(0, drawable->GetVertexCount(), color);
}

void TOGLlineModel::SetColorAlpha(TOGLpackedColor color, uint8_t alpha) {
  SetAllColors(WithAlpha(color, alpha));
}

TOGLmappedLineModel::TOGLmappedLineModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                                         const TOGLlineContainer& container)
    : TOGLlineModel(renderScheme) {
  TOGLmappedLineModel::LoadFromContainer(container, loadFlags);
}

void TOGLmappedLineModel::LoadFromContainer(const TOGLlineContainer& container,
                                            uint8_t loadFlags) {
  TOGLlineModel::LoadFromContainer(container, loadFlags);
  for (int32_t i = 0; i < container.GetBlockCount(); ++i) {
    const TOGLlineBlock block = container.GetBlock(i);
    for (int32_t k = 0; k < block.Count; ++k)
      PickIds.Put(block.Ids[2 * k], static_cast<uintptr_t>(i), 2 * k);
  }
}

bool TOGLmappedLineModel::Find(int32_t id, TOGLdrawable*& drawable, int32_t& firstVertex) {
  uintptr_t index = 0;
  if (!PickIds.TryGet(id, index, firstVertex)) return false;
  // Entries of an earlier load remain in the map, so the drawable index and the vertex range are
  // checked against the present drawables before use.
  drawable = index < static_cast<uintptr_t>(GetDrawableCount())
                 ? GetDrawable(static_cast<int32_t>(index))
                 : nullptr;
  return drawable != nullptr && firstVertex >= 0 && firstVertex + 2 <= drawable->GetVertexCount();
}

void TOGLmappedLineModel::SetLineColor(int32_t id, TOGLpackedColor color) {
  // This check precedes the lookup, so a model without colours raises even for an unknown id.
  CheckColorsLoaded();
  TOGLdrawable* drawable = nullptr;
  int32_t firstVertex = 0;
  if (Find(id, drawable, firstVertex)) drawable->FillColors(firstVertex, 2, color);
}

void TOGLmappedLineModel::SetLineColorAlpha(int32_t id, TOGLpackedColor color, uint8_t alpha) {
  SetLineColor(id, WithAlpha(color, alpha));
}

void TOGLmappedLineModel::SetLinePoints(const TOGLline& line) {
  TOGLdrawable* drawable = nullptr;
  int32_t firstVertex = 0;
  if (!Find(line.Id, drawable, firstVertex)) return;
  auto* positions = static_cast<float*>(drawable->MapPositions(GL_WRITE_ONLY));
  if (positions == nullptr) {
    drawable->UnmapPositions();
    return;
  }
  // Three floats per vertex give the offset. Only the two points are written; the normals and
  // colours in the record are ignored.
  PutVector(positions + 3 * firstVertex, line.Point1);
  PutVector(positions + 3 * firstVertex + 3, line.Point2);
  drawable->UnmapPositions();
}
