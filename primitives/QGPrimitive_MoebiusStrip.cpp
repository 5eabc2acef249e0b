// The Moebius strip.
#include "primitives/QGPrimitive_MoebiusStrip.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Builds a twisted band around an ellipse as an open mesh and keeps its settings consistent with
// one another. BuildMesh reads the settings by name, makes one row of nodes across the band for
// each angle, joins neighbouring rows, and closes the loop straight or flipped depending on
// whether the number of half turns is even or odd. The limits depend on each other: the band width
// bounds the radii from below, the radii bound the band from above, and the turns push up the
// tangential edges. Limits are therefore recomputed when asked for or when clamping, not just
// once.
constexpr double Pi = std::numbers::pi;

// Leaves the unit kind to the caller, who sets it on the returned item.
TQGPrimitive_EntityDisplayItem* Look(TQGPrimitive_EntityDisplayItem* item, const char* icon,
                                     bool expanded) {
  item->IconName = icon;
  item->Settings.Enabled = true;
  item->Settings.Expanded = expanded;
  return item;
}

// An empty result means the row belongs to no radius; the diameter constructor then keeps the
// given parent, and SetValue does nothing.
std::string BoundRadius(const std::string& diameter) {
  if (diameter == "diameter_x") return "radius_x";
  if (diameter == "diameter_y") return "radius_y";
  return {};
}

}  // namespace

TQGPrimitive_MoebiusStrip::TQGPrimitive_MoebiusStrip(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity(owner, "moebiusstrip", "QGPRIMITIVE_TAB_MATH",
                          "QGPRIMITIVE_MOEBIUSSTRIP_CAPTION",
                          "QGPRIMITIVE_MOEBIUSSTRIP_DESCRIPTION", 0x808080) {
  SetIconName("qgprimitive_moebiusstrip");
  const char* const radii[][4] = {{"radius_x", "QGPRIMITIVE_DISPLAYITEM_RADIUS_X", "diameter_x",
                                   "QGPRIMITIVE_DISPLAYITEM_DIAMETER_X"},
                                  {"radius_y", "QGPRIMITIVE_DISPLAYITEM_RADIUS_Y", "diameter_y",
                                   "QGPRIMITIVE_DISPLAYITEM_DIAMETER_Y"}};
  const float values[] = {100.0f, 50.0f};
  for (int i = 0; i < 2; ++i) {
    auto* radius = AddSetting<TQGPrimitive_ESF_Radius_MoebiusStrip>(radii[i][0], values[i], 0.001f,
                                                                    10000.0f, 3);
    Look(radius->CreateDisplayItem("entity", radii[i][1]), "option_length", false)
        ->SetUnitKind(QGPrimitive_UnitLength);
    // The "entity" passed here is replaced in the row's constructor by the radius it belongs to.
    Look(AddDisplayItem<TQGPrimitive_EDIF_Diameter_MoebiusStrip>(radii[i][2], "entity", radii[i][3],
                                                                 3),
         "option_length", true)
        ->SetUnitKind(QGPrimitive_UnitLength);
  }
  // Added after the radii, so that its constructor can take its maximum from them: twice the
  // smaller default radius, 100.
  auto* band =
      AddSetting<TQGPrimitive_ESF_BandWidth_MoebiusStrip>("band_width", 20.0f, 0.001f, 10000.0f, 3);
  Look(band->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_BAND_WIDTH"), "option_length",
       true)
      ->SetUnitKind(QGPrimitive_UnitLength);
  auto count = [](TQGPrimitive_EntityDisplayItem* item) {
    item->SetUnitKind(QGPrimitive_UnitText);
    item->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
  };
  // The turns setting does not exist yet at this point; the minimum is worked out again at each
  // clamp or query.
  auto* tang = AddSetting<TQGPrimitive_ESI_TangEdges_MoebiusStrip>("tang_edges", 20, 3, 1500);
  count(Look(tang->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TANG_EDGES"),
             "option_general", true));
  // Counts the quads across the band, so BuildMesh needs one node more per row.
  auto* rad = AddSetting<TQGPrimitive_EntitySetting_Integer>("rad_edges", 4, 1, 1500);
  count(Look(rad->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_RAD_EDGES"),
             "option_general", true));
  auto* turns = AddSetting<TQGPrimitive_ESI_Turns_MoebiusStrip>("turns", 1, 0, 100);
  count(Look(turns->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TURNS"), "option_general",
             true));
  auto* triangles = AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  count(triangles);
}

// The matrices multiply column vectors: a quarter turn takes (1, 0, 0) to (0, 1, 0). The angle
// stays in double until the sine and cosine are taken.
TQGPrimitive_MoebiusStrip::TMatrix TQGPrimitive_MoebiusStrip::RotationMatrixZ(double angle) {
  const float c = static_cast<float>(std::cos(angle));
  const float s = static_cast<float>(std::sin(angle));
  return {{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

// A quarter turn takes (1, 0, 0) to (0, 0, -1), so a positive angle tips the outer edge of the
// band downwards.
TQGPrimitive_MoebiusStrip::TMatrix TQGPrimitive_MoebiusStrip::RotationMatrixY(double angle) {
  const float c = static_cast<float>(std::cos(angle));
  const float s = static_cast<float>(std::sin(angle));
  return {{{c, 0.0f, s}, {0.0f, 1.0f, 0.0f}, {-s, 0.0f, c}}};
}

void TQGPrimitive_MoebiusStrip::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  // Records the count on every exit, including the exception for too many triangles.
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  const float rx = GetFloatValue("radius_x", true);
  const float ry = GetFloatValue("radius_y", true);
  const float band = GetFloatValue("band_width", true);
  const int32_t nR = GetIntegerValue("rad_edges", true) + 1;
  const int32_t nT = GetIntegerValue("tang_edges", true);
  const int32_t turns = GetIntegerValue("turns", true);
  // Computed in double to avoid integer overflow; the defaults give 2 x 20 x 4 = 160.
  const double triangles = 2.0 * nT * (nR - 1);
  const int64_t cap = QGPrimitive_GetMaxTriangleCount();
  if (triangles > static_cast<double>(cap)) throw EQGPrimitiveTooManyTriangles(triangles, cap);
  // Below these counts the divisions by nT and nR - 1 would have nothing to divide by.
  if (nT < 1 || nR < 2) return;

  const double dA = 2.0 * Pi / nT;
  // The y radius goes into x and the x radius into y.
  const float ox = band + ry;
  const float oy = band + rx;
  // The band reaches at most half its width below the centre line, so z stays at or above band /
  // 2: 10 for a width of 20.
  const float oz = band;
  // Width 20 with 5 nodes gives steps of 5, and w runs through -10, -5, 0, 5, 10.
  const float dW = band / static_cast<float>(nR - 1);
  const float w0 = -band * 0.5f;
  // A half turn is half of a full one: with turns = 1 the band has rotated by pi when phi reaches
  // 2 pi.
  const double halfTurns = turns * 0.5;

  TQGPrimitive_SimpleBuilder builder(mesh);
  // Row k: the band crosses the centre line radially, turned by halfTurns x phi about the
  // line's direction.
  auto row = [&](int32_t k) {
    const double phi = k * dA;
    // The order matters: the band is first tilted in its local frame, where y is the direction of
    // travel, and then carried round to phi. Swapping the two would tilt it about the fixed y axis
    // instead.
    const TMatrix mz = RotationMatrixZ(phi);
    const TMatrix my = RotationMatrixY(halfTurns * phi);
    const float cx = static_cast<float>(rx * std::cos(phi)) + ox;
    const float cy = static_cast<float>(ry * std::sin(phi)) + oy;
    std::vector<TMeshNodeRecord*> nodes(static_cast<size_t>(nR));
    for (int32_t i = 0; i < nR; ++i) {
      const float w = w0 + static_cast<float>(i) * dW;
      // MY (w, 0, 0), then MZ of that.
      const float x = my[0][0] * w;
      const float z = my[2][0] * w;
      TMeshNodeRecord* node = mesh.AddNode();
      // The tilted point has y = 0, so the middle column of MZ drops out of all three sums.
      node->X = mz[0][0] * x + mz[0][2] * z + cx;
      node->Y = mz[1][0] * x + mz[1][2] * z + cy;
      node->Z = mz[2][0] * x + mz[2][2] * z + oz;
      nodes[i] = node;
    }
    return nodes;
  };
  const auto first = row(0);
  // Copied, not moved, because the seam needs the first row again.
  auto previous = first;
  // Row nT would lie where row 0 already is; the seam loop closes the gap with the existing nodes.
  for (int32_t k = 1; k < nT; ++k) {
    auto current = row(k);
    // No wrap-around here, unlike along the loop: the two long edges of the band stay open.
    for (int32_t i = 1; i < nR; ++i)
      builder.AddQuad(previous[i], previous[i - 1], current[i - 1], current[i]);
    previous = std::move(current);
  }
  // After an odd number of half turns the band arrives flipped: across the band the rows join
  // the other way round, and only along this seam do the faces disagree.
  for (int32_t i = 1; i < nR; ++i) {
    // After an odd number of half turns the cosine of the tilt is -1, so w changes sign and node i
    // meets node nR - 1 - i. With nR = 5, i = 1 joins previous[0] and previous[1] to first[4] and
    // first[3]. After an even number equal indices meet.
    if (turns % 2 == 0)
      builder.AddQuad(previous[i], previous[i - 1], first[i - 1], first[i]);
    else
      builder.AddQuad(previous[i - 1], previous[i], first[nR - 1 - i], first[nR - i]);
  }
}

// Rows and limits --------------------------------------------------------------------------------

TQGPrimitive_EDIF_Diameter_MoebiusStrip::TQGPrimitive_EDIF_Diameter_MoebiusStrip(
    TQGPrimitive_Entity* owner, const std::string& name, const std::string& parentName,
    std::string captionKey, int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(
          owner, name, BoundRadius(name).empty() ? parentName : BoundRadius(name),
          std::move(captionKey), decimals),
      RadiusName(BoundRadius(name)) {}

float TQGPrimitive_EDIF_Diameter_MoebiusStrip::GetValue() const {
  return 2.0f * Owner->GetFloatValue(RadiusName, false);
}

void TQGPrimitive_EDIF_Diameter_MoebiusStrip::SetValue(float value) {
  auto* radius = RadiusName.empty() ? nullptr : Owner->GetFloatSetting(RadiusName, false);
  // The lower limit follows the band: a width of 20 makes the smallest radius 10, so a diameter of
  // 15 is ignored and 20 is accepted.
  if (radius && 2.0f * radius->GetMin() <= value && value <= 2.0f * radius->GetMax())
    radius->SetValue(value / 2.0f);
}

TQGPrimitive_ESF_Radius_MoebiusStrip::TQGPrimitive_ESF_Radius_MoebiusStrip(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue,
    float maxValue, int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals),
      RegisteredMin(minValue) {
  // Kept apart from Min as the fixed floor from which the limit is later recomputed.
  RegisteredMin = ComputeMin(minValue);
  Min = ComputeMin(RegisteredMin);
}

float TQGPrimitive_ESF_Radius_MoebiusStrip::ComputeMin(float value) {
  return std::max(value, Owner->GetFloatValue("band_width", false) / 2.0f);
}

float TQGPrimitive_ESF_Radius_MoebiusStrip::Clamp(float value) {
  // Starts from RegisteredMin, so a narrower band lowers the limit again; starting from Min would
  // let it only rise.
  Min = ComputeMin(RegisteredMin);
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_Radius_MoebiusStrip::GetMin() {
  Min = ComputeMin(RegisteredMin);
  return Min;
}

TQGPrimitive_ESF_BandWidth_MoebiusStrip::TQGPrimitive_ESF_BandWidth_MoebiusStrip(
    TQGPrimitive_Entity* owner, std::string name, float defaultValue, float minValue, float,
    int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, 10000.0f,
                                       decimals) {
  // The maximum passed in is unused; the same 10000 stands here, in Clamp and in GetMax, and all
  // three must change together.
  Max = ComputeMax(10000.0f);
}

float TQGPrimitive_ESF_BandWidth_MoebiusStrip::ComputeMax(float value) {
  float result = value;
  for (const char* radius : {"radius_x", "radius_y"}) {
    const float twice = 2.0f * Owner->GetFloatValue(radius, false);
    // A radius whose double does not exceed Min is left out, so it cannot push the maximum down to
    // the minimum or below. Radii of 100 and 50 give min(10000, 200, 100) = 100.
    if (twice > Min) result = std::min(result, twice);
  }
  return result;
}

float TQGPrimitive_ESF_BandWidth_MoebiusStrip::Clamp(float value) {
  // The radii may have changed since the last call, so the maximum is refreshed before the base
  // class clamps.
  Max = ComputeMax(10000.0f);
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_BandWidth_MoebiusStrip::GetMax() {
  Max = ComputeMax(10000.0f);
  return Max;
}

TQGPrimitive_ESI_TangEdges_MoebiusStrip::TQGPrimitive_ESI_TangEdges_MoebiusStrip(
    TQGPrimitive_Entity* owner, std::string name, int32_t defaultValue, int32_t minValue,
    int32_t maxValue)
    : TQGPrimitive_EntitySetting_Integer(owner, std::move(name), defaultValue,
                                         std::max(minValue, 3), maxValue) {
  Min = ComputeMin(Min);
}

int32_t TQGPrimitive_ESI_TangEdges_MoebiusStrip::ComputeMin(int32_t value) {
  const int32_t turns = Owner->GetIntegerValue("turns", false);
  // With at least turns + 3 edges the band rotates by less than a half turn from row to row; 1
  // turn needs 4 edges. Without turns the given value is returned unchanged.
  return turns != 0 ? turns + 3 : value;
}

int32_t TQGPrimitive_ESI_TangEdges_MoebiusStrip::Clamp(int32_t value) {
  // Min feeds its own recomputation, so with 0 turns it stays as last left. Bringing it back to 3
  // is the job of the turns setting's SetValue.
  Min = ComputeMin(Min);
  return TQGPrimitive_EntitySetting_Integer::Clamp(value);
}

int32_t TQGPrimitive_ESI_TangEdges_MoebiusStrip::GetMin() {
  Min = ComputeMin(Min);
  return Min;
}

void TQGPrimitive_ESI_Turns_MoebiusStrip::SetValue(int32_t value) {
  // Stored first, because the lines below work with the accepted Value rather than the argument.
  TQGPrimitive_EntitySetting_Integer::SetValue(value);
  auto* tang = dynamic_cast<TQGPrimitive_EntitySetting_Integer*>(
      Owner->GetIntegerSetting("tang_edges", false));
  // Without a tang_edges setting the turns are still stored; there is just nothing to adjust.
  if (!tang) return;
  // Raises the edges only when they are too few: with 20 edges, 20 turns bring them to 23, while 5
  // turns leave them at 20 and set the minimum to 8.
  if (Value >= tang->Value - 3) tang->SetValue(Value + 3);
  tang->SetMin(Value + 3);
}
