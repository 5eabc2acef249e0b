// Fixed-function engine family: support test, pixel read-back and CPU picking.
#include "render/OGLreFallback.h"

#include "foundation/FastLists.h"
#include "render/OGLmeshModel.h"
#include "render/OGLmodel.h"
#include "render/OGLtriangleModel.h"
#include "render/OGLviewModels.h"
#include "render/OpenGL.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>

using namespace ogl;

namespace {

// Starting value of the smallest-so-far comparisons: an ordinary finite hit value falls below it.
// ScreenBox also uses it with both signs to begin with a reversed, empty box.
constexpr double NoHit = 1.7e308;
// Compared with different quantities: a length in Normalized, a squared pixel length in TestLine
// and a squared cross product in HitSegment. Changing it moves all three limits.
constexpr double Epsilon = 0.0001;
// Limit for the dot product of the ray direction and the unnormalized triangle normal, so it
// depends on the triangle's area and the direction's length as well as on the angle.
constexpr double ParallelDeterminant = 0.00001;
constexpr double LineTolerancePixels = 3;
// Pixels per grid cell side in a rectangle pick. It trades memory for speed only, because a
// primitive goes into each cell its box touches.
constexpr int CellSize = 8;

const TOGLreFallbackClass FallbackClass;

using V3 = TVector3d;

V3 Sub(const V3& a, const V3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Add(const V3& a, const V3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 Scale(const V3& a, double f) {
  return {a.x * f, a.y * f, a.z * f};
}
double Dot(const V3& a, const V3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const V3& a) {
  return std::sqrt(Dot(a, a));
}
// A vector no longer than Epsilon comes back unchanged instead of being divided by almost zero, so
// the result need not have length 1. PrepareRay checks for that afterwards.
V3 Normalized(const V3& a) {
  double l = Length(a);
  return l > Epsilon ? Scale(a, 1 / l) : a;
}
V3 Vertex(const float* positions, int32_t index) {
  const float* p = positions + 3 * static_cast<size_t>(index);
  return {p[0], p[1], p[2]};
}
// The scalar triple product, which HitSegment needs to solve three equations by Cramer's rule.
double Determinant(const V3& a, const V3& b, const V3& c) {
  return Dot(a, Cross(b, c));
}

// The point of a drawable's own space against the model's planes, each in its own space: 0 the
// model's (under the drawable's matrix), 1 the scene's (under the model matrix as well), 2 the
// eye's (under the camera's view as well). Half-space mode 3 clips everything, 1 keeps the
// non-negative side, 2 the non-positive side.
bool IsPointClipped(const TOGLmodel& model, const TOGLmatrix& local, const TOGLmatrix& view,
                    const V3& p) {
  // Spares the three transforms for models without planes. The loop below still walks every slot
  // and skips those whose mode is not 1, 2 or 3, so the planes in use need not come first.
  if (model.GetClipPlaneCount() == 0) return false;
  const V3 inModel = OGLTransformPoint(local, p);
  const V3 inScene = OGLTransformPoint(model.ModelMatrix, inModel);
  const V3 inEye = OGLTransformPoint(view, inScene);
  for (int32_t i = 0; i < OGLClipPlaneCount; ++i) {
    const TOGLmodelClipPlane& plane = model.GetClipPlane(i);
    if (plane.HalfSpaceMode == 3) return true;
    if (plane.HalfSpaceMode != 1 && plane.HalfSpaceMode != 2) continue;
    // Any space value other than 1 or 2 is treated as the model's own space.
    const V3& q = plane.Space == 1 ? inScene : plane.Space == 2 ? inEye : inModel;
    double value = plane.Equation[0] * q.x + plane.Equation[1] * q.y + plane.Equation[2] * q.z +
                   plane.Equation[3];
    // A point exactly on the plane is kept in both modes. With equation (0, 0, 1, -5) and mode 1,
    // z = 4 gives -1 and is clipped, while z = 5 gives 0 and stays.
    if (plane.HalfSpaceMode == 1 && value < 0) return true;
    if (plane.HalfSpaceMode == 2 && value > 0) return true;
  }
  return false;
}

// Unmaps every buffer it was given when it goes, also when a pick raised.
class TMappings {
public:
  TMappings() = default;
  // A copy would unmap the same buffers a second time.
  TMappings(const TMappings&) = delete;
  TMappings& operator=(const TMappings&) = delete;
  ~TMappings() {
    for (auto [drawable, buffer] : Mapped) {
      // Caught per buffer, so one failure does not leave the remaining buffers mapped. An
      // exception leaving the destructor would end the program.
      try {
        drawable->UnmapBuffer(buffer);
      } catch (...) {
        // The pick is over; a buffer that cannot be unmapped has nothing left to give.
      }
    }
  }
  // Returns null, with nothing recorded, when the drawable lacks the buffer. Otherwise the pointer
  // is to be used only while this object lives.
  const void* Map(TOGLdrawable* drawable, TOGLdrawable::TBuffer buffer) {
    if (!drawable->HasBuffer(buffer)) return nullptr;
    void* data = drawable->MapBuffer(buffer, GL_READ_ONLY);
    // Recorded after the call, so a MapBuffer that raises leaves no entry to unmap.
    Mapped.emplace_back(drawable, buffer);
    return data;
  }

private:
  // The drawables are not owned and must outlive this object, whose destructor calls them.
  std::vector<std::pair<TOGLdrawable*, TOGLdrawable::TBuffer>> Mapped;
};

enum class TPrimitiveKind : uint8_t { Segment, Triangle, Quad };

struct TPrimitive {
  uint32_t Drawable;  // index into the picker's drawables
  TPrimitiveKind Kind;
  int32_t A, B, C;  // vertices; a quad is A, B, C and D = C + 1
  // The vertex whose id stands for the primitive: the first one for segments, separate triangles
  // and quads, the last one for strips and fans.
  int32_t Remembered;
};

struct TPickModel {
  TOGLmodel* Model;
  bool Zoomed;  // the ray follows the zoom (use-scene-projection flag)
  // Filled in mode 3 only, in scene units. HitSegment accepts half of it to either side, so it
  // acts as a full width.
  double Radius = 0;
  // Depth range that mode 3 maps hits into; 0 to 1 unless the model has its own range enabled.
  double DepthNear = 0;
  double DepthFar = 1;
};

struct TPickDrawable {
  uint32_t ModelIndex = 0;
  // Positions and Ids point into buffers held by the picker's Mappings and are not owned here.
  const float* Positions = nullptr;
  const int32_t* Ids = nullptr;
  std::vector<double> Window;  // mode 1: window x, y of every vertex
  TOGLmatrix Transform{};      // modes 2, 3: model × local
  TOGLmatrix Local = OGLIdentityMatrix();
  // Takes scene points into the drawable's space, so the ray is transformed once instead of every
  // vertex.
  TOGLmatrix Inverse{};
  // When false, no screen box is computed and the primitive is tested at every pixel of the
  // rectangle.
  bool Binnable = true;
};

struct THit {
  // The smallest value so far. Its meaning depends on the mode: pixel distance in 1, ray parameter
  // in 2, depth within the models' depth ranges in 3.
  double Best = NoHit;
  bool Found = false;
  uint32_t Drawable = 0;
  int32_t Vertex = 0;
};

// One pick request: the primitives of the pick models gathered and mapped once, then tested
// pixel by pixel. A single pick tests every primitive; a rectangle pick tests at each pixel the
// primitives binned into its grid cell, in the same order, so it finds the same ids.
class TPicker {
public:
  TPicker(const TOGLstate& state, const std::vector<TOGLmodelBase*>& models, uint8_t mode)
      : State(state), Mode(mode) {
    // The buffers are mapped here, and the tests later read only that memory. If gathering raises,
    // the Mappings member is already built, so its destructor still unmaps what was mapped.
    if (mode == 1) GatherLines(models);
    if (mode == 2) GatherTriangles(models);
    if (mode == 3) GatherModels(models);
  }

  bool PickPixel(int32_t x, int32_t y, int32_t& id) {
    THit hit;
    for (uint32_t p = 0; p < Primitives.size(); ++p) Test(x, y, p, hit);
    return Answer(hit, id);
  }

  void PickRectangle(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax,
                     std::set<int32_t>& ids) {
    if (Primitives.empty()) return;
    // Both borders belong to the rectangle, hence the + 1: from 10 to 17 gives 7 / 8 + 1 = 1
    // column, from 10 to 18 gives 2.
    int32_t columns = (xmax - xmin) / CellSize + 1;
    int32_t rows = (ymax - ymin) / CellSize + 1;
    std::vector<std::vector<uint32_t>> cells(static_cast<size_t>(columns) * rows);
    // Ascending order keeps each cell's list in gathering order, so equal hits are decided as in
    // PickPixel, where the earlier primitive wins.
    for (uint32_t p = 0; p < Primitives.size(); ++p) {
      // Preset to the whole rectangle because ScreenBox returns true without touching the box when
      // it cannot bound the primitive.
      double x0 = xmin, y0 = ymin, x1 = xmax, y1 = ymax;
      if (!ScreenBox(p, x0, y0, x1, y1)) continue;
      x0 = std::max<double>(x0, xmin);
      y0 = std::max<double>(y0, ymin);
      x1 = std::min<double>(x1, xmax);
      y1 = std::min<double>(y1, ymax);
      // A box beside the rectangle comes out of the clamping reversed: 30 to 40 against 0 to 20
      // becomes 30 to 20. The negated form also drops NaN, which must not reach the integer casts
      // below.
      if (!(x0 <= x1 && y0 <= y1)) continue;
      // The clamping above keeps these indices inside the grid. With xmin = 10 and xmax = 18, the
      // largest x gives 8 / 8 = 1, the last of the 2 columns.
      auto c0 = static_cast<int32_t>(std::floor((x0 - xmin) / CellSize));
      auto c1 = static_cast<int32_t>(std::floor((x1 - xmin) / CellSize));
      auto r0 = static_cast<int32_t>(std::floor((y0 - ymin) / CellSize));
      auto r1 = static_cast<int32_t>(std::floor((y1 - ymin) / CellSize));
      for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) cells[static_cast<size_t>(r) * columns + c].push_back(p);
    }
    for (int32_t y = ymin; y <= ymax; ++y)
      for (int32_t x = xmin; x <= xmax; ++x) {
        const auto& cell =
            cells[static_cast<size_t>((y - ymin) / CellSize) * columns + (x - xmin) / CellSize];
        THit hit;
        for (uint32_t p : cell) Test(x, y, p, hit);
        int32_t id = -1;
        if (Answer(hit, id)) ids.insert(id);
      }
  }

private:
  void GatherLines(const std::vector<TOGLmodelBase*>& models) {
    // An empty list is an error, whereas a null first entry just leaves nothing to hit. Only the
    // first model is considered in this mode.
    if (models.empty()) throw EOGLreFallback("No models to pick.");
    if (models.front() == nullptr) return;
    // A model that is no GL model at all is of the wrong type too, not an answer of false.
    auto* model = dynamic_cast<TOGLmodel*>(models.front());
    // Visibility comes before the type check, so a hidden GL model of the wrong type gives no hit
    // instead of raising. GatherTriangles checks in the opposite order.
    if (model != nullptr && !model->Visible) return;
    if (model == nullptr || dynamic_cast<IOGLlineStyle*>(model) == nullptr)
      throw EOGLreFallback("Illegal model type.");
    TOGLmatrix projection;
    // Lines are projected to the window and compared there, so this mode works with a perspective
    // camera too, unlike the ray modes, which PrepareRay limits to projection mode 0.
    if (State.ProjectionMode == 0)
      projection = model->UseSceneProjection ? State.ComputeZoomedOrthoProjection()
                                             : State.ComputeOrthoProjection();
    else
      projection = State.ComputePerspectiveProjection();
    TOGLmatrix t0 = OGLMultiplyMatrix(OGLMultiplyMatrix(projection, State.GetModelViewMatrix()),
                                      model->ModelMatrix);
    // The zoom flag can stay false because zoom is already part of the projection above and
    // TestLine does not read the flag. This is the only model, so the drawables' default
    // ModelIndex of 0 fits.
    Models.push_back({model, false});
    const TOGLviewport& vp = State.Viewport;
    for (int32_t i = 0; i < model->GetDrawableCount(); ++i) {
      TOGLdrawable* drawable = model->GetDrawable(i);
      if (!drawable->HasSecondaryColors()) throw EOGLreFallback("Incomplete model.");
      TPickDrawable d;
      d.Positions =
          static_cast<const float*>(Mappings.Map(drawable, TOGLdrawable::BufferPositions));
      if (d.Positions == nullptr) continue;
      d.Ids = static_cast<const int32_t*>(Mappings.Map(drawable, TOGLdrawable::BufferSecondary));
      d.Local = drawable->LocalMatrix;
      TOGLmatrix t = OGLMultiplyMatrix(t0, drawable->LocalMatrix);
      int32_t count = drawable->GetVertexCount();
      d.Window.resize(2 * static_cast<size_t>(count));
      for (int32_t v = 0; v < count; ++v) {
        const float* p = d.Positions + 3 * static_cast<size_t>(v);
        // The matrices are stored by columns, with the translation in elements 12 to 14. The z row
        // is left out because depth plays no part in this mode.
        double cx = t[0] * p[0] + t[4] * p[1] + t[8] * p[2] + t[12];
        double cy = t[1] * p[0] + t[5] * p[1] + t[9] * p[2] + t[13];
        double cw = t[3] * p[0] + t[7] * p[1] + t[11] * p[2] + t[15];
        // After the division by w, -1 to 1 is spread over the viewport: 0.5 with width 800 and
        // left 0 gives 1.5 * 0.5 * 800 = 600.
        d.Window[2 * v] = (cx / cw + 1) * 0.5 * vp.Width + vp.Left;
        d.Window[2 * v + 1] = (cy / cw + 1) * 0.5 * vp.Height + vp.Top;
      }
      auto index = static_cast<uint32_t>(Drawables.size());
      Drawables.push_back(std::move(d));
      // Vertices are taken in separate pairs and an odd last one is dropped: 5 vertices give the
      // segments 0-1 and 2-3.
      for (int32_t k = 0; k + 1 < count; k += 2)
        Primitives.push_back({index, TPrimitiveKind::Segment, k, k + 1, 0, k});
    }
  }

  void GatherTriangles(const std::vector<TOGLmodelBase*>& models) {
    if (models.empty()) throw EOGLreFallback("No models to pick.");
    if (models.front() == nullptr) return;
    auto* model = dynamic_cast<TOGLmodel*>(models.front());
    if (model == nullptr || (dynamic_cast<TOGLmeshModel*>(model) == nullptr &&
                             dynamic_cast<TOGLcoordsystemModel*>(model) == nullptr &&
                             dynamic_cast<TOGLShearingModel*>(model) == nullptr &&
                             dynamic_cast<TOGLtriangleModel*>(model) == nullptr))
      throw EOGLreFallback("Illegal type.");
    if (!model->Visible) return;
    // Must run before AddSurfaceDrawable, which reads FrameOrthonormal. An empty viewport leaves
    // the picker without primitives, so the answer is no hit.
    if (!PrepareRay("Illegal projection mode")) return;
    Models.push_back({model, model->UseSceneProjection});
    for (int32_t i = 0; i < model->GetDrawableCount(); ++i) {
      TOGLdrawable* drawable = model->GetDrawable(i);
      if (!drawable->HasSecondaryColors()) throw EOGLreFallback("Incomplete model.");
      // Ids are needed because this mode answers with a vertex id. Lines and quads are left out.
      AddSurfaceDrawable(0, drawable, true, false);
    }
  }

  void GatherModels(const std::vector<TOGLmodelBase*>& models) {
    if (models.empty()) throw EOGLreFallback("No models to render.");
    for (TOGLmodelBase* base : models) {
      auto* model = dynamic_cast<TOGLmodel*>(base);
      // Null entries and models of other kinds are skipped here rather than reported, as the cast
      // yields null for both.
      if (model == nullptr || !model->Visible) continue;
      TPickModel m{model, model->UseSceneProjection};
      double pixelSize = State.GetPixelSize();
      auto* style = dynamic_cast<IOGLlineStyle*>(model);
      // Converts the pick width from pixels to scene units: width 6 at 0.5 units per pixel gives
      // 3, so a line is hit within 1.5 units. Models without a line style get one pixel.
      m.Radius = style != nullptr ? style->GetLineStyle().PickWidth * pixelSize : pixelSize;
      if (model->GetDepthRangeEnabled()) model->GetDepthRange(m.DepthNear, m.DepthFar);
      if (!PrepareRay("Illegal projection mode")) return;
      // Taken before the push, so it is the index the model is about to receive.
      auto modelIndex = static_cast<uint32_t>(Models.size());
      Models.push_back(m);
      for (int32_t i = 0; i < model->GetDrawableCount(); ++i)
        AddSurfaceDrawable(modelIndex, model->GetDrawable(i), false, true);
    }
  }

  // The camera frame of the pick rays; false for an empty viewport, where no ray can hit.
  bool PrepareRay(const char* perspectiveMessage) {
    // Tested first, so an empty viewport does not raise even under perspective, and the division
    // by the height below cannot meet zero.
    if (State.Viewport.Width == 0 || State.Viewport.Height == 0) return false;
    if (State.ProjectionMode != 0) throw EOGLstate(perspectiveMessage);
    V3 up;
    State.GetLookAt(Eye, Center, up);
    Direction = Normalized(Sub(Center, Eye));
    // The given up vector need not be perpendicular to the view, since TrueUp is rebuilt from
    // Side. If up runs along the view direction, Side stays near zero and FrameOrthonormal becomes
    // false.
    Side = Normalized(Cross(Direction, up));
    TrueUp = Normalized(Cross(Side, Direction));
    double w = State.OrthoRight - State.OrthoLeft, h = State.OrthoTop - State.OrthoBottom;
    // Viewport proportions divided by those of the view volume: 800 x 400 pixels over a square
    // volume gives 2. RayOrigin widens the axis that would otherwise be stretched.
    Aspect = (static_cast<double>(State.Viewport.Width) / State.Viewport.Height) * h / w;
    auto unit = [](const V3& v) { return std::fabs(Length(v) - 1) < 1e-9; };
    // PixelOf inverts the camera frame with plain dot products, which is right only for
    // perpendicular unit vectors.
    FrameOrthonormal = unit(Direction) && unit(Side) && unit(TrueUp);
    return true;
  }

  void AddSurfaceDrawable(uint32_t modelIndex, TOGLdrawable* drawable, bool withIds,
                          bool withSegments) {
    TPickDrawable d;
    d.ModelIndex = modelIndex;
    d.Local = drawable->LocalMatrix;
    d.Transform = OGLMultiplyMatrix(Models[modelIndex].Model->ModelMatrix, drawable->LocalMatrix);
    // A model squashed flat on one axis cannot be hit by a ray in its own space: skip it.
    if (!OGLInvertMatrix(d.Transform, d.Inverse)) return;
    d.Positions = static_cast<const float*>(Mappings.Map(drawable, TOGLdrawable::BufferPositions));
    if (d.Positions == nullptr) return;
    if (withIds)
      d.Ids = static_cast<const int32_t*>(Mappings.Map(drawable, TOGLdrawable::BufferSecondary));
    const TOGLmatrix& m = d.Transform;
    // Boxes from projected corners are used only for an affine transform, whose last row is 0 0 0
    // 1. The exact comparison can stay strict, because a refusal costs time but loses no hits.
    d.Binnable = FrameOrthonormal && m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1;
    auto index = static_cast<uint32_t>(Drawables.size());
    Drawables.push_back(std::move(d));
    int32_t count = drawable->GetVertexCount();
    switch (drawable->GetPrimitiveKind()) {
      case GL_LINES:
        if (withSegments)
          for (int32_t k = 0; k + 1 < count; k += 2)
            Primitives.push_back({index, TPrimitiveKind::Segment, k, k + 1, 0, k});
        break;
      case GL_TRIANGLES:
        // Leftover vertices are ignored: 8 vertices make 2 triangles.
        for (int32_t k = 0; k < count / 3; ++k)
          Primitives.push_back(
              {index, TPrimitiveKind::Triangle, 3 * k, 3 * k + 1, 3 * k + 2, 3 * k});
        break;
      case GL_TRIANGLE_STRIP:
        // Each further vertex closes a triangle: 5 vertices give 0-1-2, 1-2-3 and 2-3-4. The
        // alternating winding needs no swap because HitTriangle accepts both sides. Fewer than 3
        // vertices give no pass through the loop.
        for (int32_t k = 0; k <= count - 3; ++k)
          Primitives.push_back({index, TPrimitiveKind::Triangle, k, k + 1, k + 2, k + 2});
        break;
      case GL_TRIANGLE_FAN:
        // All triangles share vertex 0, so the last vertex is remembered; the first would give the
        // whole fan one id.
        for (int32_t k = 0; k <= count - 3; ++k)
          Primitives.push_back({index, TPrimitiveKind::Triangle, 0, k + 1, k + 2, k + 2});
        break;
      case GL_QUADS:
        // Quads depend on the same switch as segments, so only mode 3 picks them.
        if (withSegments)
          for (int32_t k = 0; k < count / 4; ++k)
            Primitives.push_back({index, TPrimitiveKind::Quad, 4 * k, 4 * k + 1, 4 * k + 2, 4 * k});
        break;
      default:
        break;
    }
  }

  // The scene point of a pixel on the view plane of a model's rays.
  V3 RayOrigin(const TPickModel& m, int32_t x, int32_t y) const {
    double w = State.OrthoRight - State.OrthoLeft, h = State.OrthoTop - State.OrthoBottom;
    double vw = State.Viewport.Width, vh = State.Viewport.Height;
    double sx, sy;
    // Must stay the exact counterpart of PixelOf. With a volume of -10 to 10 on both axes and 800
    // x 400 pixels, Aspect is 2 and x = 600 gives (15 - 10) * 2 = 10. Both axes then measure 0.05
    // units per pixel.
    if (Aspect < 1) {
      sx = x * w / vw + State.OrthoLeft;
      sy = (y / vh * h + State.OrthoBottom) / Aspect;
    } else {
      sx = (x / vw * w + State.OrthoLeft) * Aspect;
      sy = y * h / vh + State.OrthoBottom;
    }
    if (m.Zoomed) {
      sx *= State.Zoom;
      sy *= State.Zoom;
    }
    // The origins lie on the plane through the eye that is spanned by Side and TrueUp; the rays
    // run parallel to Direction.
    return Add(Eye, Add(Scale(Side, sx), Scale(TrueUp, sy)));
  }

  // The pixel whose ray origin lies nearest the scene point (the inverse of RayOrigin).
  void PixelOf(const TPickModel& m, const V3& scene, double& x, double& y) const {
    V3 rel = Sub(scene, Eye);
    double sx = Dot(rel, Side), sy = Dot(rel, TrueUp);
    // The zoom was applied last in RayOrigin, so it is undone first.
    if (m.Zoomed) {
      sx /= State.Zoom;
      sy /= State.Zoom;
    }
    double w = State.OrthoRight - State.OrthoLeft, h = State.OrthoTop - State.OrthoBottom;
    double vw = State.Viewport.Width, vh = State.Viewport.Height;
    // Reverses the example in RayOrigin: sx = 10 with Aspect 2 gives (10 / 2 + 10) * 800 / 20 =
    // 600.
    if (Aspect < 1) {
      x = (sx - State.OrthoLeft) * vw / w;
      y = (sy * Aspect - State.OrthoBottom) * vh / h;
    } else {
      x = (sx / Aspect - State.OrthoLeft) * vw / w;
      y = (sy - State.OrthoBottom) * vh / h;
    }
  }

  // Scene units per pixel along the smaller of the two screen axes.
  double ScenePerPixel(const TPickModel& m) const {
    double w = State.OrthoRight - State.OrthoLeft, h = State.OrthoTop - State.OrthoBottom;
    double vw = State.Viewport.Width, vh = State.Viewport.Height;
    double ax = Aspect < 1 ? w / vw : w / vw * Aspect;
    double ay = Aspect < 1 ? h / vh / Aspect : h / vh;
    // The smaller value turns a scene distance into the larger number of pixels, which keeps
    // ScreenBox's margin wide enough on both axes. The absolute values allow for swapped volume
    // borders.
    double scale = std::min(std::fabs(ax), std::fabs(ay));
    return m.Zoomed ? scale * State.Zoom : scale;
  }

  // The pixel box a primitive can be hit in; false when it can be hit nowhere. Unknown reach
  // leaves the box as given (the whole rectangle).
  bool ScreenBox(uint32_t p, double& x0, double& y0, double& x1, double& y1) const {
    const TPrimitive& prim = Primitives[p];
    const TPickDrawable& d = Drawables[prim.Drawable];
    double bx0 = NoHit, by0 = NoHit, bx1 = -NoHit, by1 = -NoHit;
    auto extend = [&](double x, double y) {
      bx0 = std::min(bx0, x);
      by0 = std::min(by0, y);
      bx1 = std::max(bx1, x);
      by1 = std::max(by1, y);
    };
    double margin;
    if (Mode == 1) {
      for (int32_t v : {prim.A, prim.B}) extend(d.Window[2 * v], d.Window[2 * v + 1]);
      // One pixel more than TestLine's limit, so rounding cannot cut off a pixel that would be
      // hit.
      margin = LineTolerancePixels + 1;
    } else {
      if (!d.Binnable) return true;
      const TPickModel& m = Models[d.ModelIndex];
      int corners = prim.Kind == TPrimitiveKind::Segment    ? 2
                    : prim.Kind == TPrimitiveKind::Triangle ? 3
                                                            : 4;
      // The fourth entry is meaningful for quads only; the corner count keeps the loop from
      // reading it for other kinds.
      const int32_t vertices[4] = {prim.A, prim.B, prim.C, prim.C + 1};
      for (int i = 0; i < corners; ++i) {
        double x, y;
        PixelOf(m, OGLTransformPoint(d.Transform, Vertex(d.Positions, vertices[i])), x, y);
        extend(x, y);
      }
      margin = 1;
      if (prim.Kind == TPrimitiveKind::Segment) {
        // A segment is hit within half the radius measured in the drawable's space, which the
        // model matrix may stretch by up to its Frobenius norm, squared for the ray direction.
        const TOGLmatrix& t = d.Transform;
        double norm2 = 0;
        for (int c = 0; c < 3; ++c)
          for (int r = 0; r < 3; ++r) norm2 += t[c * 4 + r] * t[c * 4 + r];
        // With a uniform scale of 2, norm2 is 3 * 4 = 12; radius 0.1 at 0.05 units per pixel then
        // adds 12 * 0.1 / 2 / 0.05 = 12 pixels. The true reach is 4, so the bound is generous: it
        // adds tests but loses no hits.
        margin += norm2 * m.Radius / 2 / ScenePerPixel(m);
      }
    }
    // The box is still reversed if an axis received no comparable number, for instance when its
    // corners are NaN. Such a primitive goes into no cell.
    if (!(bx0 <= bx1 && by0 <= by1)) return false;
    x0 = bx0 - margin;
    y0 = by0 - margin;
    x1 = bx1 + margin;
    y1 = by1 + margin;
    return true;
  }

  void Test(int32_t x, int32_t y, uint32_t p, THit& hit) {
    const TPrimitive& prim = Primitives[p];
    if (Mode == 1)
      TestLine(x, y, prim, hit);
    else
      TestSurface(x, y, prim, hit);
  }

  void TestLine(int32_t x, int32_t y, const TPrimitive& prim, THit& hit) const {
    const TPickDrawable& d = Drawables[prim.Drawable];
    double wx1 = d.Window[2 * prim.A], wy1 = d.Window[2 * prim.A + 1];
    double wx2 = d.Window[2 * prim.B], wy2 = d.Window[2 * prim.B + 1];
    double dx = wx2 - wx1, dy = wy2 - wy1;
    double l = dx * dx + dy * dy;
    // The value is a squared length, so segments up to 0.01 pixel long are skipped. This also
    // protects the two divisions by l and its root.
    if (l <= Epsilon) return;
    // Distance from the pixel to the infinite line. For (0, 0) to (10, 0) and pixel (4, 2) it is
    // 20 / 10 = 2, a hit, and t below becomes 40 / 100 = 0.4.
    double dist = std::fabs((wy1 - y) * dx - (wx1 - x) * dy) / std::sqrt(l);
    if (dist >= LineTolerancePixels) return;
    double t = -(dx * (wx1 - x) + dy * (wy1 - y)) / l;
    // The nearest point must lie on the segment itself, so the tolerance does not reach past its
    // ends.
    if (t < 0 || t > 1) return;
    const TOGLmodel& model = *Models[d.ModelIndex].Model;
    if (model.GetClipPlaneCount() > 0 &&
        TOGLreFallback::IsSegmentPointClipped(model, d.Local, View, d.Positions + 3 * prim.A, t,
                                              d.Positions + 3 * prim.B))
      return;
    // The line closest to the pixel wins, whatever its depth, and the earlier one wins a tie.
    if (dist < hit.Best) {
      hit.Best = dist;
      hit.Drawable = prim.Drawable;
      hit.Vertex = prim.Remembered;
      hit.Found = true;
    }
  }

  // The ray parameter of a hit on the triangle, or nothing.
  bool HitTriangle(const TOGLmodel& model, const TOGLmatrix& local, const V3& origin,
                   const V3& direction, const V3& a, const V3& b, const V3& c, double& t) const {
    // Both edges start at c, so u weighs a, v weighs b and the remainder weighs c; the clip point
    // below relies on this.
    V3 e1 = Sub(a, c), e2 = Sub(b, c);
    V3 n = Cross(e2, e1);
    double det = Dot(direction, n);
    if (std::fabs(det) <= ParallelDeterminant) return false;
    V3 w = Sub(origin, c);
    V3 q = Cross(w, direction);
    // Dividing by the signed determinant makes the test work from both sides. For a = (1, 0, 0), b
    // = (0, 1, 0), c at zero and a ray from (0.25, 0.5, 5) along -z, det is 1, u = 0.25, v = 0.5
    // and t = 5.
    double u = Dot(e2, q) / det;
    double v = -Dot(e1, q) / det;
    // Edges count as inside, so no gap opens between neighbouring triangles.
    if (u < 0 || v < 0 || u + v > 1) return false;
    if (model.GetClipPlaneCount() > 0) {
      V3 point = Add(Add(Scale(a, u), Scale(b, v)), Scale(c, 1 - u - v));
      // A clipped point is no hit at all, so a surface behind it can still be picked through the
      // cut.
      if (IsPointClipped(model, local, View, point)) return false;
    }
    t = -Dot(w, n) / det;
    return true;
  }

  // The ray parameter of a segment within half the model's radius of the ray, or nothing.
  static bool HitSegment(const TPickModel& m, const V3& origin, const V3& direction, const V3& a,
                         const V3& b, double& t) {
    V3 segment = Sub(b, a);
    V3 s = Normalized(segment);
    V3 c = Cross(direction, s);
    V3 q = a;
    // For a ray almost parallel to the segment the system below has no stable solution, so end a
    // stands in as the nearest point.
    if (Dot(c, c) >= Epsilon) {
      V3 n = Normalized(c);
      V3 minusD = Scale(direction, -1), minusN = Scale(n, -1);
      // Solves origin + t * direction + k * n = a + s0 * segment for s0 by Cramer's rule, n being
      // the common perpendicular. Below, s0 is limited to the ends: 1.3 selects b.
      double s0 =
          Determinant(Sub(origin, a), minusD, minusN) / Determinant(segment, minusD, minusN);
      q = s0 < 0 ? a : s0 > 1 ? b : Add(a, Scale(segment, s0));
    }
    V3 rel = Sub(q, origin);
    // For a unit direction the cross product's length is the distance from the ray. The negated
    // form also rejects NaN.
    if (!(Length(Cross(rel, direction)) < m.Radius / 2)) return false;
    t = Dot(rel, direction);
    return true;
  }

  void TestSurface(int32_t x, int32_t y, const TPrimitive& prim, THit& hit) {
    const TPickDrawable& d = Drawables[prim.Drawable];
    const TPickModel& m = Models[d.ModelIndex];
    // The local ray depends only on pixel and drawable. A drawable's primitives are stored one
    // after another, so the ray is computed once per run of them.
    if (CachedPixelDrawable != prim.Drawable || CachedX != x || CachedY != y) {
      V3 o = RayOrigin(m, x, y);
      CachedOrigin = OGLTransformPoint(d.Inverse, o);
      // The difference of two transformed points cancels the translation. It is deliberately left
      // unnormalized: under an affine matrix a triangle's t then equals the scene distance,
      // comparable between drawables of different scale.
      CachedDirection = Sub(OGLTransformPoint(d.Inverse, Add(o, Direction)), CachedOrigin);
      CachedPixelDrawable = prim.Drawable;
      CachedX = x;
      CachedY = y;
    }
    const V3& o = CachedOrigin;
    const V3& dir = CachedDirection;
    double t = 0;
    bool found = false;
    switch (prim.Kind) {
      case TPrimitiveKind::Segment:
        found = HitSegment(m, o, dir, Vertex(d.Positions, prim.A), Vertex(d.Positions, prim.B), t);
        break;
      case TPrimitiveKind::Triangle:
        found = HitTriangle(*m.Model, d.Local, o, dir, Vertex(d.Positions, prim.A),
                            Vertex(d.Positions, prim.B), Vertex(d.Positions, prim.C), t);
        break;
      case TPrimitiveKind::Quad: {
        V3 a = Vertex(d.Positions, prim.A), c = Vertex(d.Positions, prim.C);
        // Split along the diagonal A-C. The second half is tried only when the first is missed, so
        // t belongs to the half that was hit.
        found = HitTriangle(*m.Model, d.Local, o, dir, a, Vertex(d.Positions, prim.B), c, t) ||
                HitTriangle(*m.Model, d.Local, o, dir, a, c, Vertex(d.Positions, prim.C + 1), t);
        break;
      }
    }
    if (!found) return;
    double value = t;
    // Puts t into the model's depth range so that ranges decide what lies in front. In a volume
    // 100 deep, t = 20 in range 0 to 0.5 gives 0.1 and beats t = 15 in range 0 to 1, which gives
    // 0.15.
    if (Mode == 3)
      value = m.DepthNear + (m.DepthFar - m.DepthNear) * t / (State.OrthoFar - State.OrthoNear);
    if (value < hit.Best) {
      hit.Best = value;
      hit.Drawable = prim.Drawable;
      hit.Vertex = prim.Remembered;
      hit.Found = true;
    }
  }

  // Mode 3 answers with the model's id, the others with the id stored at the remembered vertex. A
  // hit on a drawable without an id buffer still returns true, with id -1.
  bool Answer(const THit& hit, int32_t& id) const {
    id = -1;
    if (!hit.Found) return false;
    const TPickDrawable& d = Drawables[hit.Drawable];
    if (Mode == 3)
      id = Models[d.ModelIndex].Model->GetModelId();
    else if (d.Ids != nullptr)
      id = d.Ids[hit.Vertex];
    return true;
  }

  // Held by reference, so the state must outlive the picker. It must also stay declared before
  // View, whose initializer calls it.
  const TOGLstate& State;
  const TOGLmatrix View = State.GetModelViewMatrix();
  uint8_t Mode;
  TMappings Mappings;
  std::vector<TPickModel> Models;
  std::vector<TPickDrawable> Drawables;
  std::vector<TPrimitive> Primitives;
  V3 Eye{}, Center{}, Direction{}, Side{}, TrueUp{};
  double Aspect = 1;
  bool FrameOrthonormal = false;
  // An index no drawable has, so the first surface test computes its ray.
  uint32_t CachedPixelDrawable = UINT32_MAX;
  int32_t CachedX = 0, CachedY = 0;
  V3 CachedOrigin{}, CachedDirection{};
};

// Splits at blanks and dots and drops empty pieces: "1.4.0 build" gives 1, 4, 0 and build. The
// views point into the given text, which must outlive them.
std::vector<std::string_view> VersionTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  // Runs one step past the end so that the last token is closed as well.
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == ' ' || text[i] == '.') {
      if (i > start) tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return tokens;
}

bool ReadInteger(std::string_view token, int& value) {
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The whole token must be a number that fits an int: "4x" is refused although its start can be
  // read.
  return ec == std::errc() && end == token.data() + token.size();
}

}  // namespace

bool TOGLreFallbackClass::IsVersionSupported(const std::string& version) {
  std::vector<std::string_view> tokens = VersionTokens(version);
  // Something must follow the minor number: "1.4.0" passes and "1.4" does not.
  if (tokens.size() < 3) return false;
  int major = 0, minor = 0;
  if (!ReadInteger(tokens[0], major) || !ReadInteger(tokens[1], minor)) return false;
  // Accepts 1.1 and above; the minor number matters only when the major one is 1.
  return major > 1 || (major == 1 && minor >= 1);
}

bool TOGLreFallbackClass::IsSupported() const {
  // Comes first because the next line calls through one of the checked pointers.
  if (!EntryPointsLoaded()) return false;
  const GLubyte* version = glGetString(GL_VERSION);
  return version != nullptr && IsVersionSupported(reinterpret_cast<const char*>(version));
}

bool TOGLreFallbackClass::EntryPointsLoaded() const {
  return glGetString != nullptr && glGetIntegerv != nullptr;
}

TOGLreFallback::TOGLreFallback(TOGLscreen* screen) : TOGLrenderEngine(screen) {}

const TOGLrenderEngineClass& TOGLreFallback::GetClass() const {
  return FallbackClass;
}

bool TOGLreFallback::Pick(int32_t& id, int32_t x, int32_t y, uint8_t mode) {
  if (mode < 1 || mode > 3) throw EOGLreFallback("Illegal pick mode.");
  // Set after the mode check, so an illegal mode leaves the caller's id untouched.
  id = -1;
  // Lives for this call only: its buffers are unmapped on return, also when the pick raises.
  TPicker picker(*State, PickModels, mode);
  return picker.PickPixel(x, y, id);
}

bool TOGLreFallback::PickInRectangle(TFastIntegerList& ids, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2, uint8_t mode) {
  if (mode < 1 || mode > 3) throw EOGLreFallback("Illegal pick mode.");
  auto width = static_cast<int32_t>(State->Viewport.Width);
  auto height = static_cast<int32_t>(State->Viewport.Height);
  // The corners may come in any order. The upper limit is the width itself: -5 and 900 in a
  // viewport of 800 become 0 to 800, and a rectangle wholly outside shrinks to the border column.
  int32_t xmin = std::clamp(std::min(x1, x2), 0, width);
  int32_t xmax = std::clamp(std::max(x1, x2), 0, width);
  int32_t ymin = std::clamp(std::min(y1, y2), 0, height);
  int32_t ymax = std::clamp(std::max(y1, y2), 0, height);
  std::set<int32_t> found;
  TPicker picker(*State, PickModels, mode);
  picker.PickRectangle(xmin, ymin, xmax, ymax, found);
  // Without a hit the caller's list keeps its old contents.
  if (found.empty()) return false;
  ids.SetCount(static_cast<int32_t>(found.size()));
  int32_t index = 0;
  // The set delivers each id once, in ascending order.
  for (int32_t id : found) ids.Put(index++, id);
  return true;
}

// Nothing is kept between picks, as each picker unmaps its own buffers.
void TOGLreFallback::FreePickResources() {}

// Reports the current viewport size and asks GL for no limit.
void TOGLreFallback::GetMaxViewportSize(int32_t& width, int32_t& height) {
  width = static_cast<int32_t>(State->Viewport.Width);
  height = static_cast<int32_t>(State->Viewport.Height);
}

void TOGLreFallback::ReadPixels(std::vector<uint32_t>& pixels) {
  // Draws the frame first, so that the back buffer read below holds the current scene.
  Render();
  const TOGLviewport& vp = State->Viewport;
  pixels.assign(static_cast<size_t>(vp.Width) * vp.Height, 0);
  if (pixels.empty()) return;
  glReadBuffer(GL_BACK);
  // Rows must follow each other without padding to fit the vector. An alignment of 8 would stretch
  // a row of 3 pixels from 12 to 16 bytes and write past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp.Left, vp.Top, static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height),
               GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

// Interpolates from first at t = 0 to second at t = 1 in the drawable's space, then applies the
// shared plane test.
bool TOGLreFallback::IsSegmentPointClipped(const TOGLmodel& model, const TOGLmatrix& local,
                                           const TOGLmatrix& view, const float* first, double t,
                                           const float* second) {
  V3 a{first[0], first[1], first[2]}, b{second[0], second[1], second[2]};
  return IsPointClipped(model, local, view, Add(a, Scale(Sub(b, a), t)));
}

// The weights match HitTriangle: u for the first corner, v for the second and the rest for the
// third, so u = 0.25 and v = 0.5 leave 0.25.
bool TOGLreFallback::IsTrianglePointClipped(const TOGLmodel& model, const TOGLmatrix& local,
                                            const TOGLmatrix& view, const float* first, double u,
                                            double v, const float* second, const float* third) {
  V3 a{first[0], first[1], first[2]}, b{second[0], second[1], second[2]},
      c{third[0], third[1], third[2]};
  return IsPointClipped(model, local, view,
                        Add(Add(Scale(a, u), Scale(b, v)), Scale(c, 1 - u - v)));
}
