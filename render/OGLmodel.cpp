// Model base: drawables of one render scheme and the state the engines read per model.
#include "render/OGLmodel.h"

using namespace ogl;

namespace {

// The result points to a shared class descriptor that the model doesn't own. Nil stands for an
// unknown scheme, which the constructor turns into an exception.
const TOGLdrawableClass* DrawableClassOf(TOGLrenderScheme scheme) {
  if (scheme == OGLRenderSchemeShader) return &TOGLdrawableEnhanced::Class();
  if (scheme == OGLRenderSchemeFixedFunction) return &TOGLdrawableFallback::Class();
  return nullptr;
}

}  // namespace

TOGLmodel::TOGLmodel(TOGLrenderScheme renderScheme)
    : RenderScheme(renderScheme), DrawableClass(DrawableClassOf(renderScheme)) {
  // Later code relies on this check: CreateDrawable uses DrawableClass without testing it.
  if (DrawableClass == nullptr) throw EOGLmodel("Illegal render scheme.");
}

TOGLmodel::TOGLmodel(const TOGLmodel& source)
    : TOGLmodelBase(),
      ModelMatrix(source.ModelMatrix),
      Visible(source.Visible),
      UseSceneProjection(source.UseSceneProjection),
      RenderScheme(source.RenderScheme),
      DrawableClass(source.DrawableClass),
      Outbox(source.Outbox),
      ClipPlaneCount(source.ClipPlaneCount),
      ClipPlanes(source.ClipPlanes),
      CapCount(source.CapCount),
      ClippedSectionAlpha(source.ClippedSectionAlpha) {
  // The drawables are copied in the body, once the members are set, because CreateDrawableCopy
  // reads RenderScheme. They keep their order, so an index means the same drawable in both models.
  Drawables.reserve(source.Drawables.size());
  for (const auto& drawable : source.Drawables) {
    std::unique_ptr<TOGLdrawable> copy = CreateDrawableCopy(*drawable);
    // Copies already made are owned by the list and are freed when the exception leaves the
    // constructor.
    if (copy == nullptr) throw EOGLmodel("Invalid OpenGL drawable.");
    Drawables.push_back(std::move(copy));
  }
}

TOGLmodel::~TOGLmodel() = default;

void TOGLmodel::SetColor(const TOGLcolor4f& color) {
  // Colour, alpha and the other drawing settings live in the drawables, not in the model, so
  // drawables added later don't receive them.
  for (auto& drawable : Drawables) drawable->SetColor(color);
}

void TOGLmodel::SetBackColor(const TOGLcolor3f& color) {
  for (auto& drawable : Drawables) drawable->SetBackColor(color);
}

void TOGLmodel::SetAlpha(float alpha) {
  for (auto& drawable : Drawables) drawable->SetAlpha(alpha);
}

void TOGLmodel::SetReflectivity(float value) {
  for (auto& drawable : Drawables) drawable->SetReflectivity(value);
}

bool TOGLmodel::GetDepthRangeEnabled() const {
  // The first drawable answers for all, since the setter gives every drawable the same value.
  return !Drawables.empty() && Drawables.front()->GetDepthRangeEnabled();
}

void TOGLmodel::SetDepthRangeEnabled(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetDepthRangeEnabled(enabled);
}

void TOGLmodel::GetDepthRange(double& nearValue, double& farValue) const {
  // Without drawables the answer is 0 to 1, the default depth range of OpenGL.
  nearValue = 0;
  farValue = 1;
  if (Drawables.empty()) return;
  nearValue = Drawables.front()->GetDepthRangeNear();
  farValue = Drawables.front()->GetDepthRangeFar();
}

void TOGLmodel::SetDepthRange(double nearValue, double farValue) {
  for (auto& drawable : Drawables) drawable->SetDepthRange(nearValue, farValue);
}

bool TOGLmodel::GetPolygonOffsetEnabled() const {
  // Drawables that don't allow polygon offset are passed over, so the first one that allows it
  // decides; GetPolygonOffset chooses the same one.
  for (const auto& drawable : Drawables)
    if (drawable->GetPolygonOffsetAllowed()) return drawable->GetPolygonOffsetEnabled();
  return false;
}

void TOGLmodel::SetPolygonOffsetEnabled(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetPolygonOffsetEnabled(enabled);
}

void TOGLmodel::GetPolygonOffset(float& factor, float& units) const {
  factor = 0;
  units = 0;
  for (const auto& drawable : Drawables) {
    if (!drawable->GetPolygonOffsetAllowed()) continue;
    factor = drawable->GetPolygonOffsetFactor();
    units = drawable->GetPolygonOffsetUnits();
    return;
  }
}

void TOGLmodel::SetPolygonOffset(float factor, float units) {
  for (auto& drawable : Drawables) drawable->SetPolygonOffset(factor, units);
}

std::unique_ptr<TOGLdrawable> TOGLmodel::CreateDrawableCopy(const TOGLdrawable& drawable) const {
  const TOGLdrawableClass* drawableClass = DrawableClassOf(RenderScheme);
  return drawableClass != nullptr ? drawableClass->CreateCopy(drawable) : nullptr;
}

bool TOGLmodel::IsSupported() const {
  // The entry points are function pointers, so each is tested for nil before the model counts as
  // supported.
  return glGetString != nullptr && glGetIntegerv != nullptr && glGetError != nullptr &&
         glDepthRange != nullptr && glPolygonOffset != nullptr;
}

TOGLdrawable* TOGLmodel::GetDrawable(int32_t index) const {
  // The cast lets one comparison cover both ends: -1 becomes 4294967295 and fails like any index
  // past the end.
  if (static_cast<uint32_t>(index) >= Drawables.size()) return nullptr;
  return Drawables[static_cast<size_t>(index)].get();
}

void TOGLmodel::SetClipPlanes(const TOGLclipPlanes& planes) {
  // The counts below are only ever incremented, so without the reset a second call would add to
  // those of the first.
  ResetClipPlanes();
  for (int32_t i = 0; i < OGLClipPlaneCount; ++i) {
    const TOGLclipPlane& source = planes[i];
    TOGLmodelClipPlane& plane = ClipPlanes[i];
    // Planes that are off are copied too and keep their slot; just the count leaves them out.
    // Modes 1, 0, 2 with cap flags 1, 0, 0 give 2 planes and 1 cap.
    if (source.HalfSpaceMode != 0) ++ClipPlaneCount;
    plane.Space = source.Space;
    plane.HalfSpaceMode = source.HalfSpaceMode;
    for (int32_t k = 0; k < 4; ++k) plane.Equation[k] = static_cast<float>(source.Equation[k]);
    plane.CapColor = source.CapColor;
    if (source.CapFlag != 0) ++CapCount;
    plane.CapFlag = source.CapFlag;
  }
}

void TOGLmodel::ResetClipPlanes() {
  ClipPlanes.fill(TOGLmodelClipPlane{});
  ClipPlaneCount = 0;
  CapCount = 0;
}

void TOGLmodel::SetBoundsFromOutbox(const TOutboxRecord& box) {
  // The minimum corner comes first, then the maximum, each as x, y, z.
  Outbox = {box.Minimum.x, box.Minimum.y, box.Minimum.z,
            box.Maximum.x, box.Maximum.y, box.Maximum.z};
}

std::unique_ptr<TOGLdrawable> TOGLmodel::CreateDrawable(GLenum primitiveKind,
                                                        int32_t vertexCount) const {
  return DrawableClass->Create(primitiveKind, vertexCount);
}

void TOGLmodel::AddDrawable(std::unique_ptr<TOGLdrawable> drawable) {
  // The model takes ownership, and the position in the list becomes the index for GetDrawable.
  Drawables.push_back(std::move(drawable));
}
