// Shader engine base: support rule, pick targets and the identifier pick passes.
#include "render/OGLreEnhanced.h"

#include "foundation/FastLists.h"
#include "foundation/ScopeGuard.h"
#include "render/OGLmeshModel.h"
#include "render/OGLmodel.h"
#include "render/OGLshaderPrograms.h"
#include "render/OGLtriangleModel.h"
#include "render/OGLviewModels.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace ogl;

namespace {

// Decides whether a driver can run the shader engines, and answers picks by drawing identifiers
// into an integer framebuffer and reading them back. Pick and PickInRectangle first set
// projections that spread the picked box over the target, then PickInTarget binds the target, runs
// the pass and hands the values to a callback. RunPickPass checks mode and models, and PickModel
// draws one model with those projections and ViewMatrix. The value -1 means no hit, so an
// identifier must be 0 or more to be found. The projections and both targets are members reused
// from pick to pick.
const TOGLreEnhancedClass EnhancedClass;

// Half the widest pick width that line picking honours, in pixels.
constexpr float MaxLinePickMargin = 32;

// Tokens separated by any of the separators; quoted text (single or double quotes) stays one
// token with its quotes.
std::vector<std::string_view> Tokens(std::string_view text, std::string_view separators) {
  // Empty tokens are dropped and an unclosed quote runs to the end of the text. With the
  // separators " .", the text "3.3.0 x" gives "3", "3", "0" and "x". The tokens are views into the
  // text and must not outlive it.
  std::vector<std::string_view> tokens;
  size_t start = 0;
  char quote = 0;
  // The loop runs one step past the last character so that the final token is flushed without a
  // trailing separator.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && quote != 0) {
      if (text[i] == quote) quote = 0;
      continue;
    }
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      quote = text[i];
      continue;
    }
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return tokens;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The whole token has to be consumed: "3" is accepted, while "3a" and an empty token are refused.
bool ReadInteger(std::string_view token, int& value) {
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  return ec == std::errc() && end == token.data() + token.size();
}

std::string_view GLText(GLenum name) {
  const GLubyte* text = glGetString(name);
  // A string_view must not be built from a null pointer, so a string the context does not provide
  // becomes empty and then fails the token checks.
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// The types accepted by a mode-2 pick. A further model class has to be listed here, or RunPickPass
// raises "Illegal model type." for it. Casting pointers gives null for a mismatch, where casting
// references would throw.
bool IsTriangleModel(TOGLmodel& model) {
  return dynamic_cast<TOGLmeshModel*>(&model) != nullptr ||
         dynamic_cast<TOGLtriangleModel*>(&model) != nullptr ||
         dynamic_cast<TOGLcoordsystemModel*>(&model) != nullptr ||
         dynamic_cast<TOGLShearingModel*>(&model) != nullptr;
}

}  // namespace

bool TOGLreEnhancedClass::IsVersionSupported(std::string_view version) {
  std::vector<std::string_view> tokens = Tokens(version, " .");
  // A bare "3.3" gives two tokens and is refused, while "3.3.0" gives three and passes.
  if (tokens.size() < 3) return false;
  int major = 0, minor = 0;
  if (!ReadInteger(tokens[0], major) || !ReadInteger(tokens[1], minor)) return false;
  // The minor number counts only for major 3: 3.2 fails, 3.3 passes and 4.0 passes although its
  // minor number is below 3.
  return major > 3 || (major == 3 && minor >= 3);
}

bool TOGLreEnhancedClass::HasSubroutineExtension(std::string_view extensions) {
  for (std::string_view token : Tokens(extensions, " "))
    if (EqualsIgnoringCase(token, "GL_ARB_shader_subroutine")) return true;
  return false;
}

bool TOGLreEnhancedClass::IsVendorExcluded(std::string_view vendor, std::string_view version) {
  // The version is searched first because a match there overrides whatever the vendor string says.
  // This comparison is case-sensitive, unlike the vendor one.
  for (std::string_view token : Tokens(version, " "))
    if (token == "Mesa") return false;
  for (std::string_view token : Tokens(vendor, " "))
    if (EqualsIgnoringCase(token, "intel")) return true;
  return false;
}

// Works on plain strings only, so the rule can be evaluated without a current context.
bool TOGLreEnhancedClass::IsContextSupported(std::string_view version,
                                             std::string_view extensions,
                                             std::string_view vendor) {
  return IsVersionSupported(version) && HasSubroutineExtension(extensions) &&
         !IsVendorExcluded(vendor, version);
}

bool TOGLreEnhancedClass::IsSupported() const {
  // Has to come first: the next line calls glGetString through a pointer that may still be null.
  if (!EntryPointsLoaded()) return false;
  return IsContextSupported(GLText(GL_VERSION), GLText(GL_EXTENSIONS), GLText(GL_VENDOR));
}

bool TOGLreEnhancedClass::EntryPointsLoaded() const {
  // The entry points are function pointers that stay null until bound. A GL function newly called
  // by the engine, its programs or its drawables belongs in this list, otherwise a driver lacking
  // it passes the check and the call goes through null.
  const bool bound[] = {
      // The family's list.
      glGetString != nullptr, glGetError != nullptr, glEnable != nullptr, glDisable != nullptr,
      glViewport != nullptr, glDrawBuffer != nullptr, glReadBuffer != nullptr,
      glClearColor != nullptr, glClear != nullptr, glDepthMask != nullptr,
      glReadPixels != nullptr, glGenBuffers != nullptr, glBindBuffer != nullptr,
      glBufferData != nullptr, glMapBuffer != nullptr, glUnmapBuffer != nullptr,
      glDrawElements != nullptr, glDeleteBuffers != nullptr, glCreateShader != nullptr,
      glCreateProgram != nullptr, glShaderSource != nullptr, glCompileShader != nullptr,
      glAttachShader != nullptr, glLinkProgram != nullptr, glUseProgram != nullptr,
      glBindAttribLocation != nullptr, glBindFragDataLocation != nullptr,
      glGetShaderiv != nullptr, glGetShaderInfoLog != nullptr, glGetProgramiv != nullptr,
      glGetProgramInfoLog != nullptr, glValidateProgram != nullptr,
      glGetUniformLocation != nullptr, glUniform1ui != nullptr, glUniformMatrix4fv != nullptr,
      glDeleteShader != nullptr, glDeleteProgram != nullptr, glGenTextures != nullptr,
      glBindTexture != nullptr, glTexParameteri != nullptr, glTexImage2D != nullptr,
      glActiveTexture != nullptr, glDeleteTextures != nullptr, glGenFramebuffers != nullptr,
      glBindFramebuffer != nullptr, glFramebufferTexture2D != nullptr,
      glFramebufferRenderbuffer != nullptr, glCheckFramebufferStatus != nullptr,
      glGenRenderbuffers != nullptr, glBindRenderbuffer != nullptr,
      glRenderbufferStorage != nullptr, glDeleteFramebuffers != nullptr,
      glDeleteRenderbuffers != nullptr, glGetSubroutineUniformLocation != nullptr,
      glGetSubroutineIndex != nullptr, glUniformSubroutinesuiv != nullptr,
      // What the programs, pick passes and shader drawables call besides.
      glDetachShader != nullptr, glGetProgramStageiv != nullptr, glClearBufferiv != nullptr,
      glLineWidth != nullptr, glDepthRange != nullptr, glPolygonOffset != nullptr,
      glUniform1i != nullptr, glUniform1f != nullptr, glUniform4fv != nullptr,
      glUniform1iv != nullptr, glVertexAttribPointer != nullptr,
      glVertexAttribIPointer != nullptr, glEnableVertexAttribArray != nullptr,
      glDisableVertexAttribArray != nullptr, glDrawArrays != nullptr, glPixelStorei != nullptr};
  return std::all_of(std::begin(bound), std::end(bound), [](bool b) { return b; });
}

TOGLreEnhanced::TOGLreEnhanced(TOGLscreen* screen) : TOGLrenderEngine(screen) {
  PickingPrograms = std::make_unique<TOGLshaderPicking>();
  PickProgram = TOGLprogram(PickingPrograms->GetProgram(0));
  // The single-pixel target is made once and kept, whereas the rectangle target is made on first
  // use. A failure here does not throw; it leaves framebuffer 0, which PickInTarget reports at the
  // first pick.
  CreatePickTarget(PixelTarget, 1, 1);
}

TOGLreEnhanced::~TOGLreEnhanced() {
  // DeletePickTarget calls through these pointers, which are null if the entry points were never
  // bound.
  if (glDeleteTextures != nullptr && glDeleteFramebuffers != nullptr &&
      glDeleteRenderbuffers != nullptr) {
    DeletePickTarget(RectangleTarget);
    DeletePickTarget(PixelTarget);
  }
}

void TOGLreEnhanced::ClearGLErrors() {
  // A lost context may report an error on every call: do not wait for it forever.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

void TOGLreEnhanced::CreatePickTarget(TPickTarget& target, int32_t width, int32_t height) {
  // Drops older errors so that the glGetError below reports only what this method caused.
  ClearGLErrors();
  target.Width = width;
  target.Height = height;
  glGenTextures(1, &target.Texture);
  glBindTexture(GL_TEXTURE_RECTANGLE, target.Texture);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP);
  // A signed 32-bit channel stores identifiers exactly and leaves -1 free as the mark for empty
  // pixels.
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_R32I, width, height, 0, GL_RED_INTEGER, GL_INT,
               nullptr);
  glGenFramebuffers(1, &target.Framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, target.Attachment, GL_TEXTURE_RECTANGLE, target.Texture,
                         0);
  glGenRenderbuffers(1, &target.Renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, target.Renderbuffer);
  // The depth buffer lets the nearest element win a pixel, so a pick returns what lies in front.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            target.Renderbuffer);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  bool failed = glGetError() != GL_NO_ERROR;
  // The bindings are released before a failed target is deleted, and on success nothing later
  // draws into the target by accident.
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  // A half-built target is never kept: deletion sets its names to 0, and a zero Framebuffer is how
  // PickInTarget recognises the failure.
  if (!complete || failed) DeletePickTarget(target);
}

void TOGLreEnhanced::DeletePickTarget(TPickTarget& target) {
  if (target.Texture != 0) glDeleteTextures(1, &target.Texture);
  if (target.Framebuffer != 0) glDeleteFramebuffers(1, &target.Framebuffer);
  if (target.Renderbuffer != 0) glDeleteRenderbuffers(1, &target.Renderbuffer);
  // Zeroed names make a second deletion harmless, and the zero size makes the next rectangle pick
  // build a new target. Attachment keeps its value.
  target.Texture = target.Framebuffer = target.Renderbuffer = 0;
  target.Width = target.Height = 0;
}

void TOGLreEnhanced::FreePickResources() {
  // PixelTarget stays, because PickInTarget rebuilds only the rectangle target and single-pixel
  // picks would fail from then on.
  DeletePickTarget(RectangleTarget);
}

TOGLreEnhanced::TClipUniforms TOGLreEnhanced::ClipUniformsOf(const TOGLmodel& model,
                                                             const TOGLmatrix& drawableMatrix) {
  TClipUniforms u;
  for (int32_t i = 0; i < OGLClipPlaneCount; ++i) {
    const TOGLmodelClipPlane& plane = model.GetClipPlane(i);
    const size_t k = static_cast<size_t>(i);
    for (size_t j = 0; j < 4; ++j) {
      // A plane p of the model's space is the plane p · D of the drawable's space.
      double value = plane.Equation[j];
      if (plane.Space == 0) {
        value = 0;
        // Row vector times column-major matrix: element (r, j) is at 4 * j + r. For the plane (1,
        // 0, 0, -2) and a drawable shifted by 5 in x, the last term becomes 1 * 5 - 2 = 3. The
        // plane x = 2 of the model is thus x = -3 in the drawable. Planes of the other spaces pass
        // unchanged.
        for (size_t r = 0; r < 4; ++r) value += plane.Equation[r] * drawableMatrix[4 * j + r];
      }
      u.Equations[4 * k + j] = static_cast<GLfloat>(value);
    }
    u.Spaces[k] = plane.Space;
    u.HalfSpaces[k] = plane.HalfSpaceMode;
    for (size_t c = 0; c < 3; ++c) u.CapColors[3 * k + c] = plane.CapColor[c];
    u.CapFlags[k] = plane.CapFlag > 0 ? 1 : 0;
  }
  return u;
}

void TOGLreEnhanced::ComputePickProjections(double x0, double x1, double y0, double y1) {
  const TOGLstate& s = *State;
  if (s.ProjectionMode == 1) throw EOGLreEnhanced("Not implemented.");
  if (s.ProjectionMode != 0) return;
  double w = s.Viewport.Width, h = s.Viewport.Height;
  // Ratio of viewport aspect to box aspect. The mappings widen the box along one axis so that a
  // scene unit covers equally many pixels both ways. For an 800 x 400 viewport and a box of -1 to
  // 1 on both axes, a is 2, so pixel x = 800 maps to 2 while y = 400 maps to 1.
  double a = (w / h) * (s.OrthoTop - s.OrthoBottom) / (s.OrthoRight - s.OrthoLeft);
  auto mapX = [&](double x) {
    double X = x / w * (s.OrthoRight - s.OrthoLeft) + s.OrthoLeft;
    return a >= 1 ? X * a : X;
  };
  auto mapY = [&](double y) {
    double Y = y / h * (s.OrthoTop - s.OrthoBottom) + s.OrthoBottom;
    return a >= 1 ? Y : Y / a;
  };
  double left = mapX(x0), right = mapX(x1), bottom = mapY(y0), top = mapY(y1);
  UnzoomedPickProjection =
      TOGLstate::MakeOrthoMatrix(left, right, bottom, top, s.OrthoNear, s.OrthoFar);
  // Same box with its edges multiplied by Zoom, for models that follow the scene projection;
  // PickModel chooses between the two.
  ScenePickProjection = TOGLstate::MakeOrthoMatrix(left * s.Zoom, right * s.Zoom, bottom * s.Zoom,
                                                   top * s.Zoom, s.OrthoNear, s.OrthoFar);
}

void TOGLreEnhanced::RestoreWindowTargets(const TOGLviewport& viewport) {
  // Bound first, since the read and draw buffer settings belong to the bound framebuffer.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glDrawBuffer(GL_BACK);
  glViewport(viewport.Left, viewport.Top, static_cast<GLsizei>(viewport.Width),
             static_cast<GLsizei>(viewport.Height));
}

int32_t TOGLreEnhanced::LinePickMargin(uint8_t mode) const {
  // Only the first model matters, as a mode-1 pick draws no other.
  if (mode != 1 || PickModels.empty()) return 0;
  auto* style = dynamic_cast<IOGLlineStyle*>(dynamic_cast<TOGLmodel*>(PickModels.front()));
  if (style == nullptr) return 0;
  float width = style->GetLineStyle().PickWidth;
  // Written as a negation so that a NaN width also gives no margin.
  if (!(width > 1)) return 0;
  // A width of 5 gives 3, and a width of 100 is cut to 64 and gives 32.
  return static_cast<int32_t>(std::ceil(std::min(width, 2.0f * MaxLinePickMargin) / 2));
}

bool TOGLreEnhanced::PickInTarget(TPickTarget& target, int32_t width, int32_t height,
                                  uint8_t mode, const std::function<void(const GLint*)>& read) {
  // Only the rectangle target follows the requested size; PixelTarget is used as it is, so its
  // callers must ask for 1 x 1.
  if (&target == &RectangleTarget &&
      (target.Framebuffer == 0 || target.Width != width || target.Height != height)) {
    DeletePickTarget(target);
    CreatePickTarget(target, width, height);
  }
  if (target.Framebuffer == 0) throw EOGLreEnhanced("Erroneous framebuffer.");
  glViewport(0, 0, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer);
  glDrawBuffer(target.Attachment);
  RunPickPass(mode);
  glReadBuffer(target.Attachment);
  // Prefilled with -1, so a readback that writes nothing counts as no hit. The pointer given to
  // read is valid only during that call.
  std::vector<GLint> values(static_cast<size_t>(width) * static_cast<size_t>(height), -1);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RED_INTEGER, GL_INT, values.data());
  read(values.data());
  return true;
}

bool TOGLreEnhanced::Pick(int32_t& id, int32_t x, int32_t y, uint8_t mode) {
  id = -1;
  // Set up before anything that can throw, so the window's framebuffer and viewport come back on
  // errors too.
  TScopeGuard restore([vp = State->Viewport] { RestoreWindowTargets(vp); });
  // A wide line is clipped as a thin one: a line that passes beside the pick pixel would never
  // reach it. Lines are drawn into a border as wide as half their pick width around the pixel.
  const int32_t m = LinePickMargin(mode);
  ComputePickProjections(x - 0.5 - m, x + 0.5 + m, y - 0.5 - m, y + 0.5 + m);
  const int32_t size = 2 * m + 1;
  PickInTarget(m == 0 ? PixelTarget : RectangleTarget, size, size, mode, [&](const GLint* v) {
    // The picked pixel is the centre of the square. With m = 3 the size is 7 and the index is 3 *
    // 7 + 3 = 24.
    id = v[static_cast<size_t>(m) * static_cast<size_t>(size) + static_cast<size_t>(m)];
  });
  return id >= 0;
}

bool TOGLreEnhanced::PickInRectangle(TFastIntegerList& ids, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2, uint8_t mode) {
  auto width = static_cast<int32_t>(State->Viewport.Width);
  auto height = static_cast<int32_t>(State->Viewport.Height);
  int32_t xmin = std::clamp(std::min(x1, x2), 0, width);
  int32_t xmax = std::clamp(std::max(x1, x2), 0, width);
  int32_t ymin = std::clamp(std::min(y1, y2), 0, height);
  int32_t ymax = std::clamp(std::max(y1, y2), 0, height);
  int32_t w = std::abs(x1 - x2), h = std::abs(y1 - y2);
  // Returns before any GL call and leaves ids untouched, as the return for an empty result does.
  if (w == 0 || h == 0) return false;
  TScopeGuard restore([vp = State->Viewport] { RestoreWindowTargets(vp); });
  const int32_t m = LinePickMargin(mode);
  ComputePickProjections(xmin - m, xmax + m, ymin - m, ymax + m);
  std::set<int32_t> found;
  const int32_t targetWidth = w + 2 * m, targetHeight = h + 2 * m;
  PickInTarget(RectangleTarget, targetWidth, targetHeight, mode, [&](const GLint* v) {
    // Skips the border, which exists only to let wide lines reach the rectangle. With w = 4 and m
    // = 2 the target is 8 wide and columns 2 to 5 are read.
    for (int32_t row = m; row < m + h; ++row)
      for (int32_t column = m; column < m + w; ++column) {
        GLint value = v[static_cast<size_t>(row) * static_cast<size_t>(targetWidth) +
                        static_cast<size_t>(column)];
        // The set merges the many pixels of one element and makes ids ascending without
        // duplicates.
        if (value >= 0) found.insert(value);
      }
  });
  if (found.empty()) return false;
  ids.SetCount(static_cast<int32_t>(found.size()));
  int32_t index = 0;
  for (int32_t id : found) ids.Put(index++, id);
  return true;
}

void TOGLreEnhanced::RunPickPass(uint8_t mode) {
  if (mode < 1 || mode > 3) throw EOGLreEnhanced("Illegal pick mode.");
  // An integer buffer needs glClearBufferiv; the colour set by glClearColor does not apply to it.
  glClearBufferiv(GL_COLOR, 0, IdClearValue.data());
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  if (mode != 3 && PickModels.empty()) throw EOGLreEnhanced("No models to pick.");
  if (PickProgram.GetName() == 0) throw EOGLreEnhanced("Erroneous render programs.");
  // Also runs when a later check or PickModel throws, so clip distances and the program do not
  // leak into the next drawing.
  TScopeGuard reset([mode] {
    for (GLenum i = 0; i < 8; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
    glUseProgram(0);
    if (mode == 1) glLineWidth(1);
    if (mode == 3) {
      glDisable(GL_POLYGON_OFFSET_FILL);
      glDepthRange(0, 1);
    }
  });
  // Mode 3 writes one identifier for the whole model; modes 1 and 2 take it per vertex, which
  // makes single elements distinguishable.
  PickProgram.Select(GL_VERTEX_SHADER, "getPickId",
                     mode == 3 ? "getPickId_modelId" : "getPickId_in");
  PickProgram.Use();
  if (PickModels.empty()) throw EOGLreEnhanced("No models to pick.");
  // Mode 3 draws the whole list and silently skips hidden entries and those that are no TOGLmodel.
  // The other modes draw the first model only, and a hidden one yields no hit.
  if (mode == 3) {
    for (TOGLmodelBase* base : PickModels) {
      auto* model = dynamic_cast<TOGLmodel*>(base);
      if (model != nullptr && model->Visible) PickModel(*model, mode);
    }
    return;
  }
  auto* model = dynamic_cast<TOGLmodel*>(PickModels.front());
  if (model == nullptr || !model->Visible) return;
  if (mode == 1 ? dynamic_cast<IOGLlineStyle*>(model) == nullptr : !IsTriangleModel(*model))
    throw EOGLreEnhanced("Illegal model type.");
  PickModel(*model, mode);
}

void TOGLreEnhanced::PickModel(TOGLmodel& model, uint8_t mode) {
  TOGLprogram& p = PickProgram;
  bool clipped = model.GetClipPlaneCount() > 0;
  // All eight are set either way, because the previous model in the pass may have left its own
  // planes enabled.
  for (GLenum i = 0; i < 8; ++i) {
    if (clipped && model.GetClipPlane(static_cast<int32_t>(i)).HalfSpaceMode > 0)
      glEnable(GL_CLIP_DISTANCE0 + i);
    else
      glDisable(GL_CLIP_DISTANCE0 + i);
  }
  p.Select(GL_VERTEX_SHADER, "calcClipDist",
           clipped ? "calcClipDist_enabled" : "calcClipDist_disabled");
  // Must follow Use and be repeated after each Select: GL forgets subroutine choices whenever a
  // program is made current.
  p.UploadSelections();
  if (auto* style = dynamic_cast<IOGLlineStyle*>(&model); style != nullptr && mode != 2)
    glLineWidth(style->GetLineStyle().PickWidth);
  // Models whose id was never set share 0, which reads back as a valid hit.
  if (mode == 3) p.SetInt("modelId", model.GetModelId());
  const TOGLmatrix& projection =
      model.UseSceneProjection ? ScenePickProjection : UnzoomedPickProjection;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i) {
    TOGLdrawable* drawable = model.GetDrawable(i);
    if (mode != 3 && !drawable->HasSecondaryColors()) throw EOGLreEnhanced("Incomplete model.");
    // Computed per drawable, since LocalMatrix can differ between drawables of one model. Cap
    // colours and cap flags are not uploaded, so caps take no part in this pass.
    TClipUniforms clip = ClipUniformsOf(model, drawable->LocalMatrix);
    p.SetVec4s("clipPlanesHNF", clip.Equations.data(), 8);
    p.SetInts("clipPlanesSpace", clip.Spaces.data(), 8);
    p.SetInts("clipPlanesHalfspace", clip.HalfSpaces.data(), 8);
    // A vertex passes through LocalMatrix, then ModelMatrix, ViewMatrix and the projection, so the
    // products are built in that order from the right.
    TOGLmatrix modelToWorld = OGLMultiplyMatrix(model.ModelMatrix, drawable->LocalMatrix);
    TOGLmatrix modelView = OGLMultiplyMatrix(ViewMatrix, modelToWorld);
    p.SetMatrix("modelToWorld", modelToWorld);
    p.SetMatrix("modelView", modelView);
    p.SetMatrix("modelViewProj", OGLMultiplyMatrix(projection, modelView));
    p.SetVec4("uniFCol", drawable->GetColor());
    p.SetFloat("useFColAttrib", drawable->GetUseVertexColors() ? 1.0f : 0.0f);
    if (mode == 3)
      drawable->Draw();
    else
      drawable->DrawPrimitives();
  }
}
