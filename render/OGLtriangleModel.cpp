// Triangle containers and the triangle model built from them.
#include "render/OGLtriangleModel.h"

#include <algorithm>
#include <cstddef>

using namespace ogl;

// Collects loose triangles into blocks of per-corner arrays and turns each block into one
// GL_TRIANGLES drawable. AddTriangle fills the last block and opens a new one once that is full,
// so only the last block can be partly filled. LoadFromContainer reads the blocks through GetBlock
// and uploads the positions plus whichever arrays the load flags select. Afterwards the setters
// pass a switch on to all drawables, while the queries ask the first one.
void TOGLtriangleContainer::AddTriangle(const TOGLtriangle& triangle) {
  if (Blocks.empty() || Blocks.back().Count == BlockSize) {
    // The block list grows by half its size (at least GrowthStep): growing by a fixed step moved
    // the whole list again every few blocks, quadratic for millions of triangles.
    if (Blocks.size() == Blocks.capacity())
      Blocks.reserve(Blocks.size() + std::max<size_t>(GrowthStep, Blocks.size() / 2));
    // Left unset: a slot is written whole before Count covers it, and nothing reads past Count.
    TStorage block;
    block.Ids = std::make_unique_for_overwrite<int32_t[]>(3 * BlockSize);
    block.Corners = std::make_unique_for_overwrite<float[]>(9 * BlockSize);
    block.Normals = std::make_unique_for_overwrite<float[]>(9 * BlockSize);
    block.Colors = std::make_unique_for_overwrite<TOGLpackedColor[]>(3 * BlockSize);
    block.TexCoords = std::make_unique_for_overwrite<float[]>(6 * BlockSize);
    Blocks.push_back(std::move(block));
  }
  TStorage& block = Blocks.back();
  for (int32_t k = 0; k < 3; ++k) {
    // Corner index within the block: with Count 2 and k 1, v is 7, so the position goes to floats
    // 21 to 23 and the texture coordinate to floats 14 and 15.
    const int32_t v = 3 * block.Count + k;
    block.Ids[v] = triangle.Id;
    block.Corners[3 * v] = triangle.Corners[k].x;
    block.Corners[3 * v + 1] = triangle.Corners[k].y;
    block.Corners[3 * v + 2] = triangle.Corners[k].z;
    block.Normals[3 * v] = triangle.Normals[k].x;
    block.Normals[3 * v + 1] = triangle.Normals[k].y;
    block.Normals[3 * v + 2] = triangle.Normals[k].z;
    block.Colors[v] = triangle.Colors[k];
    block.TexCoords[2 * v] = triangle.TexCoords[k].x;
    block.TexCoords[2 * v + 1] = triangle.TexCoords[k].y;
  }
  ++block.Count;
}

// The pointers stay owned by the container and must not outlive it. Count is a copy, so a block
// fetched earlier does not see triangles added later.
TOGLtriangleBlock TOGLtriangleContainer::GetBlock(int32_t index) const {
  if (index < 0 || index >= GetBlockCount()) return {};
  const TStorage& block = Blocks[static_cast<size_t>(index)];
  return {block.Count,        block.Ids.get(),    block.Corners.get(),
          block.Normals.get(), block.Colors.get(), block.TexCoords.get()};
}

TOGLtriangleModel::TOGLtriangleModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                                     const TOGLtriangleContainer& container)
    : TOGLmodel(renderScheme) {
  TOGLtriangleModel::LoadFromContainer(container, loadFlags);
}

void TOGLtriangleModel::LoadFromContainer(const TOGLtriangleContainer& container,
                                          uint8_t loadFlags) {
  // Loading replaces the previous drawables instead of adding to them.
  ClearDrawables();
  for (int32_t i = 0; i < container.GetBlockCount(); ++i) {
    const TOGLtriangleBlock block = container.GetBlock(i);
    // Only the filled part is drawn: 300 triangles give one drawable of 768 vertices and one of
    // 132.
    std::unique_ptr<TOGLdrawable> drawable = CreateDrawable(GL_TRIANGLES, 3 * block.Count);
    drawable->UploadPositions(block.Corners, GL_STATIC_DRAW);
    if ((loadFlags & OGLLoadNormals) != 0) drawable->UploadNormals(block.Normals, GL_STATIC_DRAW);
    if ((loadFlags & OGLLoadColors) != 0) drawable->UploadColors(block.Colors, GL_DYNAMIC_DRAW);
    if ((loadFlags & OGLLoadTexCoords) != 0)
      drawable->UploadTexCoords(block.TexCoords, GL_STATIC_DRAW);
    // The triangle ids travel in the secondary colour channel, one per vertex.
    if ((loadFlags & OGLLoadSecondaryColors) != 0)
      drawable->UploadSecondaryColors(block.Ids, GL_STATIC_DRAW);
    AddDrawable(std::move(drawable));
  }
}

bool TOGLtriangleModel::IsSupported() const {
  return TOGLmodel::IsSupported() && glLineWidth != nullptr;
}

// The setters give all drawables the same value, so the first speaks for the model as long as none
// is changed on its own.
bool TOGLtriangleModel::UsesVertexColors() const {
  return GetDrawableCount() > 0 && GetDrawable(0)->GetUseVertexColors();
}

bool TOGLtriangleModel::UsesTexture() const {
  return GetDrawableCount() > 0 && GetDrawable(0)->GetUseTexture();
}

void TOGLtriangleModel::SetLightingEnabled(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetLightingEnabled(enabled);
}

void TOGLtriangleModel::SetUseVertexColors(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetUseVertexColors(enabled);
}

void TOGLtriangleModel::SetUseTexture(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetUseTexture(enabled);
}
