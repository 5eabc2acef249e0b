// The display of the up/down-skin analysis.
#include "measure/ui/PartAnalysis_GUIHandler_UpDownSkin.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLmeshModel.h"
#include "repair/QGM_TriangleClassification.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"

#include <QFontMetrics>
#include <QString>

#include <charconv>
#include <cmath>

namespace {

std::string Tr(const char* key) { return StringResources().GetString(key); }

// Formats with std::to_chars, so the decimal point does not change with the locale. 45 with one
// decimal gives "45.0"; a value whose fixed form does not fit the 64 characters, such as 1e300,
// gives "---".
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(buffer, end) : std::string("---");
}

// Leaving the colour out passes on an invalid QColor, which stands for the canvas' font colour.
TResultText Text(std::string text, int32_t x, int32_t y, TResultTextAnchor anchor,
                 QColor colour = QColor()) {
  return {std::move(text), x, y, anchor, colour, false};
}

// The packed colour (red in the low byte) of a display colour, opaque.
TOGLpackedColor Packed(const QColor& colour) {
  // Each channel is widened before its shift. The up-skin colour (220, 60, 40), in hex DC, 3C, 28,
  // becomes 0xFF283CDC.
  return static_cast<TOGLpackedColor>(colour.red()) |
         (static_cast<TOGLpackedColor>(colour.green()) << 8) |
         (static_cast<TOGLpackedColor>(colour.blue()) << 16) | (0xFFu << 24);
}

// The string keys by which one Compose serves both skins: a resource key for the heading and three
// property names of the analysis. The pointers refer to literals, so copies of the struct stay
// valid.
struct TSkinTexts {
  const char* Heading;
  const char* AngleProperty;
  const char* CountProperty;
  const char* AreaProperty;
};

// Every kind other than SkinKindUp gets the down-skin keys, so a new kind needs its own branch
// here.
TSkinTexts TextsOf(int32_t kind) {
  if (kind == SkinKindUp)
    return {"PARTANALYSIS_UPSKIN", "upskinangle", "upskincomponentcount", "upskinarea"};
  return {"PARTANALYSIS_DOWNSKIN", "downskinangle", "downskincomponentcount", "downskinarea"};
}

// Ties the analysis class to its display: the registry can match on GetAnalysisClass and have
// Create build the handler.
class THandlerClass_UpDownSkin : public TPartAnalysis_GUIHandlerClass {
public:
  TMeshAnalysisClass GetAnalysisClass() const override { return TMeshAnalysis_UpDownSkin::Class(); }
  std::unique_ptr<TPartAnalysis_GUIHandler> Create(TMeshAnalysis& analysis, TOGLstate* state,
                                                   uint8_t renderScheme) const override {
    return std::make_unique<TPartAnalysis_GUIHandler_UpDownSkin>(analysis, state, renderScheme);
  }
};

}  // namespace

// The two skins have fixed colours; any other kind, such as the 0 the handler passes, falls
// through to the configured part colour.
QColor SkinColour(int32_t kind) {
  if (kind == SkinKindUp) return QColor(220, 60, 40);
  if (kind == SkinKindDown) return QColor(40, 100, 230);
  // 0x00BBGGRR, as the colour settings keep it.
  const int32_t part = ConfigHandler().GetColorManager().GetColor("partanalysis_part");
  // The lowest byte is red: a setting of 0x00C08040 gives red 0x40, green 0x80 and blue 0xC0.
  return QColor(part & 0xFF, (part >> 8) & 0xFF, (part >> 16) & 0xFF);
}

// Lays out two rows of two cells, each with a left-anchored label and a right-anchored value. At a
// width of 480 the middle line stands at 240, the left value ends at 230, the right label starts
// at 252 and the right value ends at 465. The frame ends at top + 45, within the entry's height of
// 48.
TResultDrawing TPartAnalysis_GUIHandlerResult_UpDownSkin::Compose(int32_t top, int32_t width,
                                                                 const QFont& font) const {
  const TSkinTexts texts = TextsOf(Kind);
  const int32_t half = width / 2;
  TResultDrawing drawing;
  // A mark in the skin's colour before the heading, which keeps the list's text colour so that
  // it reads on a selected row too.
  const std::string mark = "\u25A0";
  drawing.Texts.push_back(Text(mark, 12, top + 6, TResultTextAnchor::Left, SkinColour(Kind)));
  // The mark's width depends on the font, so it is measured in the one used for painting; a fixed
  // offset could let the heading run into the mark in a large font.
  const int32_t heading =
      12 + QFontMetrics(font).horizontalAdvance(QString::fromStdString(mark)) + 2 * ResultTextGap;
  drawing.Texts.push_back(Text(Tr(texts.Heading), heading, top + 6, TResultTextAnchor::Left));
  drawing.Texts.push_back(
      Text(Tr("PARTANALYSIS_LIMITANGLE"), half + 12, top + 6, TResultTextAnchor::Left));
  drawing.Texts.push_back(Text(Fixed(Property(texts.AngleProperty), 1) + "°", width - 15,
                               top + 6, TResultTextAnchor::Right));
  drawing.Texts.push_back(
      Text(Tr("PARTANALYSIS_COMPONENTS"), 12, top + 26, TResultTextAnchor::Left));
  // Properties are floats, and to_string on a float would print 3 components as "3.000000"; llrint
  // gives a whole number first.
  drawing.Texts.push_back(Text(std::to_string(std::llrint(Property(texts.CountProperty))),
                               half - 10, top + 26, TResultTextAnchor::Right));
  drawing.Texts.push_back(Text(Tr("PARTANALYSIS_AREA"), half + 12, top + 26,
                               TResultTextAnchor::Left));
  // Shares the formatting of the volume and area entry, so both displays write areas in the same
  // units.
  drawing.Texts.push_back(
      Text(TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea::AreaText(
               Property(texts.AreaProperty)),
           width - 15, top + 26, TResultTextAnchor::Right));
  // The first point is repeated at the end because a polyline is not closed by itself.
  drawing.Lines.push_back({{5, top + 2}, {width - 5, top + 2}, {width - 5, top + 45},
                           {5, top + 45}, {5, top + 2}});
  drawing.Lines.push_back({{5, top + 22}, {width - 5, top + 22}});
  // This line also limits the left labels: PlaceResultTexts shortens a heading that would come too
  // near to it.
  drawing.Lines.push_back({{half, top + 2}, {half, top + 45}});
  return drawing;
}

// Adds both list entries, then builds one model per container entry. Slot, model id and
// classification all use the container index i, so the three must stay in step.
TPartAnalysis_GUIHandler_UpDownSkin::TPartAnalysis_GUIHandler_UpDownSkin(TMeshAnalysis& analysis,
                                                                         TOGLstate* state,
                                                                         uint8_t renderScheme)
    : TPartAnalysis_GUIHandler(analysis, state, renderScheme) {
  AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_UpDownSkin>(*this, SkinKindUp));
  AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_UpDownSkin>(*this, SkinKindDown));
  // The cast to a reference throws std::bad_cast for any other analysis class; this handler can
  // only be made for an up/down-skin analysis.
  const auto& skin = dynamic_cast<const TMeshAnalysis_UpDownSkin&>(analysis);
  const TModuleOptionMeshContainer& container = analysis.GetOwner().GetContainer();
  // Three meshes give four slots: 0 to 2 are filled below and slot 3 stays empty here.
  Models.resize(static_cast<size_t>(container.GetCount()) + 1);
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    const TModuleOptionMeshContainerEntry& entry = *container.GetEntry(i);
    auto model = std::make_unique<TOGLmappedMeshModel>(
        renderScheme, OGLLoadNormals | OGLLoadColors, entry.MeshEntry->GetMesh());
    model->SetModelId(i);
    model->SetLightingEnabled(true);
    entry.Matrix.GetDoubleArray(model->ModelMatrix);
    model->SetRenderMode(OGLModelShaded);
    // The colours are requested on loading, but a model may come without them; it is then left
    // uncoloured and vertex colours are not switched on.
    if (model->HasColors()) {
      const TOGLpackedColor other = Packed(SkinColour(0));
      // The whole model gets the part colour first and the skins are painted over it; in the
      // reverse order this call would wipe them out.
      model->SetAllColors(other, other);
      // There may be fewer classifications than meshes; a mesh beyond their count keeps the part
      // colour throughout.
      if (i < skin.GetClassificationCount())
        for (int32_t kind : {SkinKindUp, SkinKindDown})
          model->SetFacesColor(SkinFaces(skin.GetClassification(i), kind),
                               Packed(SkinColour(kind)));
      model->SetUseVertexColors(true);
    }
    Models[static_cast<size_t>(i)] = std::move(model);
  }
}

TPartAnalysis_GUIHandler_UpDownSkin::~TPartAnalysis_GUIHandler_UpDownSkin() = default;

// Collects face indices of the mesh in ascending order. Skipped faces do not shift the numbering:
// if faces 0 and 3 face up only, 1 is not live and 2 has both flags, the up-skin gives {0, 3}.
std::vector<int32_t> TPartAnalysis_GUIHandler_UpDownSkin::SkinFaces(
    const TMeshAnalysis_UpDownSkinClassification& classes, int32_t kind) {
  const TQGM_BasicMesh& mesh = classes.MeshEntry.GetMesh();
  std::vector<int32_t> faces;
  for (int32_t j = 0; j < mesh.GetFaceCount(); ++j) {
    if (!QGM_IsLiveFace(mesh.GetFace(j))) continue;
    const TTriangleClassInfo& info = classes.Classificator->GetFaceInfo(j);
    // A face flagged both ways, or neither way, belongs to no skin, so no face can be in both
    // lists.
    const bool up = info.up != 0 && info.down == 0;
    const bool down = info.down != 0 && info.up == 0;
    if ((kind == SkinKindUp && up) || (kind == SkinKindDown && down)) faces.push_back(j);
  }
  return faces;
}

const TPartAnalysis_GUIHandlerClass& TPartAnalysis_GUIHandler_UpDownSkin::Class() {
  // Built on the first call and kept until the program ends, so every caller gets the same object.
  static const THandlerClass_UpDownSkin handlerClass;
  return handlerClass;
}

void RegisterPartAnalysisGUIHandler_UpDownSkin() {
  // Looking up the type id first makes repeated calls harmless: a second one finds the class and
  // registers nothing.
  if (PartAnalysisGUIHandlers().FindByTypeID(TMeshAnalysis_UpDownSkin::TypeID) == nullptr)
    PartAnalysisGUIHandlers().RegisterClass(TPartAnalysis_GUIHandler_UpDownSkin::Class());
}
