// The Klein bottle.
#include "primitives/QGPrimitive_KleinBottle.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Builder.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Turns the bottle's settings into a closed triangle mesh. The constructor registers the settings
// and their rows under string names, and BuildMesh reads them back by the same names, so the two
// must agree. BuildMesh refuses an oversized mesh first, then places one ring of nodes after
// another along the spine, joins each to the ring before, and finally joins the last to the first
// with the order reversed. The diameter row keeps no number of its own: it reads and writes the
// radius setting.
constexpr double Pi = std::numbers::pi;

// Hands the item back so that a unit key can be chained on for rows shown as text.
TQGPrimitive_EntityDisplayItem* Look(TQGPrimitive_EntityDisplayItem* item, const char* icon,
                                     int unitKind, bool expanded = true) {
  item->IconName = icon;
  item->Settings.Enabled = true;
  item->Settings.Expanded = expanded;
  item->SetUnitKind(static_cast<uint8_t>(unitKind));
  return item;
}

}  // namespace

TQGPrimitive_KleinBottle::TQGPrimitive_KleinBottle(TQGPrimitive_Handler* owner)
    : TQGPrimitive_Entity(owner, "kleinbottle", "QGPRIMITIVE_TAB_MATH",
                          "QGPRIMITIVE_KLEINBOTTLE_CAPTION", "QGPRIMITIVE_KLEINBOTTLE_DESCRIPTION",
                          0x0080FF) {
  SetIconName("qgprimitive_klein_bottle");
  auto* height = AddSetting<TQGPrimitive_EntitySetting_Float>("sizez", 100.0f, 10.0f, 400.0f, 3);
  Look(height->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_SIZEZ"), "option_length",
       QGPrimitive_UnitLength);
  // A radius of up to 100 can equal or exceed a height that starts at 10; BuildMesh has to cope
  // with both.
  auto* radius = AddSetting<TQGPrimitive_EntitySetting_Float>("radius", 7.0f, 0.001f, 100.0f, 3);
  Look(radius->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_RADIUS_BOTTLE"),
       "option_length", QGPrimitive_UnitLength, false);
  Look(AddDisplayItem<TQGPrimitive_EDIF_Diameter_KleinBottle>(
           "diameter", "radius", "QGPRIMITIVE_DISPLAYITEM_DIAMETER_BOTTLE", 3),
       "option_length", QGPrimitive_UnitLength);
  // A percentage: BuildMesh turns 15 into k = 0.85.
  auto* neck =
      AddSetting<TQGPrimitive_EntitySetting_Float>("neck_thickness", 15.0f, 0.0f, 100.0f, 2);
  Look(neck->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_NECK_THICKNESS"),
       "option_general", QGPrimitive_UnitText)
      ->SetUnitKey("GENERAL_PERCENTAGE");
  auto* rad = AddSetting<TQGPrimitive_EntitySetting_Integer>("rad_edges", 50, 10, 1500);
  Look(rad->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_RAD_EDGES"), "option_general",
       QGPrimitive_UnitText)
      ->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
  auto* tang = AddSetting<TQGPrimitive_EntitySetting_Integer>("tang_edges", 70, 10, 1500);
  Look(tang->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_TANG_EDGES"), "option_general",
       QGPrimitive_UnitText)
      ->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
  auto* triangles = AddDisplayItem<TQGPrimitive_EDII_Triangles>("entity");
  triangles->IconName = "option_general";
  triangles->SetUnitKind(QGPrimitive_UnitText);
  triangles->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
}

void TQGPrimitive_KleinBottle::BuildMesh(TQGM_BasicMesh& mesh) {
  TQGPrimitive_Entity::BuildMesh(mesh);
  // The guard runs on every way out, so the count is also recorded after the early return or the
  // exception.
  const TScopeGuard recordCount([&] { TriangleCount = mesh.GetFaceCount(); });
  const float height = GetFloatValue("sizez", true);
  const float r = GetFloatValue("radius", true);
  const int32_t nT = GetIntegerValue("tang_edges", true);
  const int32_t nR = GetIntegerValue("rad_edges", true);
  const float neck = GetFloatValue("neck_thickness", true);
  // The leading 2.0 makes the whole product a double, so large edge counts cannot overflow an
  // integer. The defaults give 2 x 70 x 50 = 7000.
  const double triangles = 2.0 * nT * nR;
  const int64_t cap = QGPrimitive_GetMaxTriangleCount();
  if (triangles > static_cast<double>(cap)) throw EQGPrimitiveTooManyTriangles(triangles, cap);
  if (nT < 1 || nR < 1) return;

  // The spine runs from z = -2.5 to 2.5 in its own units: the scale makes the bottle about as
  // high as asked. A height below the radius gives a negative scale, which reflects the bottle.
  double s = (height - r) / 5.0;
  // Equal height and radius would make s zero and the division below fail; the spine then keeps
  // its own 5 units.
  if (std::abs(s) < 0.001) s = 1.0;
  // The radius in spine units, so that multiplying by s later gives r again. With height 100 and
  // radius 7, s is 18.6: the spine covers -46.5 to 46.5 and the tube adds 7 at the top.
  const double rr = r / s;
  // The tube radius swings between (1 - k) r and (1 + k) r: 1.05 to 12.95 for radius 7 and neck
  // 15. A neck of 100 gives an even tube.
  const double k = 1.0 - neck / 100.0;

  TQGPrimitive_SimpleBuilder builder(mesh);
  auto ring = [&](double u) {
    const double q = (1.0 + k * std::sin(u)) * rr;
    // (dx, dz) is the derivative of the spine point (sx, sz). Turned by a right angle to (dz, -dx)
    // and divided by its length, it is the normal in the xz-plane; the ring is spanned by that
    // normal and the y axis.
    const double dx = std::cos(u) - std::cos(2.0 * u);
    const double dz = 2.5 * std::sin(u);
    const double norm = std::sqrt(dx * dx + dz * dz);
    const double sx = std::sin(u) - 0.5 * std::sin(2.0 * u);
    const double sz = -2.5 * std::cos(u);
    std::vector<TMeshNodeRecord*> nodes(static_cast<size_t>(nR));
    // No node is made for v = 2 pi; the joins wrap round with % nR instead.
    for (int32_t i = 0; i < nR; ++i) {
      const double v = 2.0 * Pi * i / nR;
      TMeshNodeRecord* node = mesh.AddNode();
      node->X = static_cast<float>(s * (q * dz * std::cos(v) / norm + sx));
      node->Y = static_cast<float>(s * q * std::sin(v));
      node->Z =
          static_cast<float>(s * (q * (std::cos(2.0 * u) - std::cos(u)) * std::cos(v) / norm + sz));
      nodes[i] = node;
    }
    return nodes;
  };
  // The spine's normal is undefined at u = 0: the first ring lies just past it.
  const auto first = ring(0.001);
  // A copy of the pointers, because the first ring is needed again for the closing join.
  auto previous = first;
  // Stops before j = nT, where u = 2 pi would repeat the start and leave the normal undefined
  // again.
  for (int32_t j = 1; j < nT; ++j) {
    auto current = ring(2.0 * Pi * j / nT);
    for (int32_t i = 1; i <= nR; ++i)
      builder.AddQuad(previous[(i - 1) % nR], previous[i % nR], current[i % nR],
                      current[(i - 1) % nR]);
    previous = std::move(current);
  }
  // Back to the first ring with the cross-section reflected (v becomes pi - v).
  const int32_t m = nR / 2 + 2 * nR;
  // The reflection is needed because dz is positive just after u = 0 and negative just before 2
  // pi, so the normal arrives pointing the opposite way.
  for (int32_t i = 1; i <= nR; ++i)
    builder.AddQuad(first[(m - i + 1) % nR], previous[(i - 1) % nR], previous[i % nR],
                    first[(m - i) % nR]);
}

float TQGPrimitive_EDIF_Diameter_KleinBottle::GetValue() const {
  return 2.0f * Owner->GetFloatValue("radius", true);
}

void TQGPrimitive_EDIF_Diameter_KleinBottle::SetValue(float value) {
  auto* radius = Owner->GetFloatSetting("radius", true);
  // Both ends count as valid: a radius range of 0.001 to 100 accepts diameters from 0.002 to 200,
  // and 14 sets the radius to 7.
  if (2.0f * radius->GetMin() <= value && value <= 2.0f * radius->GetMax())
    radius->SetValue(0.5f * value);
}
